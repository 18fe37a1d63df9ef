// The GET and download answer-header parser: header lines as curl hands
// them over, split at line feeds. Any lines give a sane final status: never
// an interim 1xx, never a number past three digits, and a final answer only
// when a line completed it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.hpp"
#include "net/answer_headers.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using pelmo::fuzz::Expect;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  pelmo::net::AnswerHeaders headers;
  bool completed = false;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    const std::size_t take = end == std::string_view::npos ? rest.size() : end + 1;
    const bool done = headers.Feed(rest.substr(0, take));
    rest.remove_prefix(take);
    if (done) {
      completed = true;
      Expect(headers.final_seen(), "completed without a final answer");
    }
  }
  Expect(headers.final_seen() == completed, "final answer seen without a completing line");
  const int status = headers.status();
  Expect(status >= 0 && status <= 999, "status out of range");
  Expect(!headers.final_seen() || status < 100 || status >= 200, "an interim answer taken as final");
  return 0;
}
