// What the fuzz targets share: a failed expectation prints what differed and
// aborts, which libFuzzer reports as a finding with the input that caused it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace pelmo::fuzz {

[[noreturn]] inline void Fail(const char* what, const std::string& detail = {}) {
  std::fprintf(stderr, "fuzz check failed: %s\n%s\n", what, detail.c_str());
  std::abort();
}

inline void Expect(bool condition, const char* what, const std::string& detail = {}) {
  if (!condition) Fail(what, detail);
}

}  // namespace pelmo::fuzz
