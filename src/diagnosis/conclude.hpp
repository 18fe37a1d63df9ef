// The diagnosis's conclusion over every finding (of this module and of the
// proxy and machine-network findings): ordered lowest layer first, the moot
// ones dropped, and one "none" when nothing is left. Runs in microseconds.
#pragma once

#include <string>
#include <vector>

#include "diagnosis/verdict.hpp"

namespace pelmo::diagnosis {

// Orders by layer (a clock verdict before any TLS verdict), within a layer
// the finding with more hosts first (machine-wide first), else as given.
// Drops a finding whose hosts a lower-layer finding covers, and every
// finding above a machine-wide one (no hosts). A clock finding explains
// certificate failures only: it covers TLS findings, nothing else.
std::vector<Verdict> Conclude(std::vector<Verdict> findings);

// The verdict when nothing was found.
Verdict NoneVerdict();

// "诊断结论 [CODE] sentence 建议：fix" / "Diagnosis [CODE] sentence Fix: fix".
std::string VerdictLine(const Verdict& verdict, bool chinese);

// The verdicts as the bundle's diagnosis.json: each with its code, layer,
// hosts, both sentences, both fixes and its facts.
std::string DiagnosisJson(const std::vector<Verdict>& verdicts);

// The first verdict that names `host`, or nullptr.
const Verdict* VerdictFor(const std::vector<Verdict>& verdicts, const std::string& host);

}  // namespace pelmo::diagnosis
