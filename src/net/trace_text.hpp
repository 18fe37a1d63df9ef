// A connection trace as text: the one log line, the one sentence that says
// which stage failed and why, and the block of the support bundle. Traces
// hold no credentials (a proxy is host:port only), so neither does the text.
#pragma once

#include <string>

#include "net/trace.hpp"

namespace pelmo::net {

enum class TraceLanguage { Chinese, English };

// "连接诊断 HOST: 解析 3 ms [ADDRESSES]; 连接 ADDRESS:PORT 1 ms; TLS 1.3 颁发者
// ISSUER; HTTP 200 5 ms", ending at the stage that failed with its reason
// (in English words: "connection trace HOST: lookup …").
std::string TraceLine(const HostTrace& trace, TraceLanguage language);

// The stage that failed and its reason in one sentence ("The connection to
// 1.2.3.4:443 timed out: a firewall may be blocking it"); a sentence saying
// that every stage worked when none failed.
std::string TraceReason(const HostTrace& trace, TraceLanguage language);

// The name of the first stage that failed, in both languages ("连接
// connect"); empty when none failed.
std::string FailingStageName(const HostTrace& trace);

// The trace stage by stage, one stage a line, Chinese and English words,
// for the support bundle.
std::string TraceBlock(const HostTrace& trace);

}  // namespace pelmo::net
