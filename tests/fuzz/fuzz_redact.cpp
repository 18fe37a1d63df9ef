// Redaction: secret values taken from the input are planted, each in one of
// its forms, between pieces of the input's own text (log lines, YAML, JSON
// as the fuzzer makes them). Either the redaction refuses the text (fail
// closed) or no form of any secret value is left in what it gives back;
// and a text with no secret value planted and no credential shape in it
// comes back as it was.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "bundle/redact.hpp"
#include "fuzz_check.hpp"

namespace {

using pelmo::fuzz::Expect;

// Bytes that no key rule, URL rule or mask reads (every key holds an "a",
// an "e" or an "o"): text of these alone must come back unchanged.
bool Inert(const std::string& text) {
  for (const char c : text) {
    const bool lower = c >= 'a' && c <= 'z' && c != 'a' && c != 'e' && c != 'o';
    const bool digit = c >= '0' && c <= '9';
    if (!(lower || digit || c == ' ' || c == '\n' || c == '.' || c == '-')) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  pelmo::bundle::SecretValues secrets;
  const int count = in.ConsumeIntegralInRange<int>(1, 3);
  for (int i = 0; i < count; ++i) secrets.values.push_back(in.ConsumeRandomLengthString(24));
  std::string text;
  while (in.remaining_bytes() > 0) {
    text += in.ConsumeRandomLengthString(64);
    const std::string& value =
        secrets.values[in.ConsumeIntegralInRange<std::size_t>(0, secrets.values.size() - 1)];
    const std::vector<std::string> forms = pelmo::bundle::FormsOf(value);
    if (forms.empty()) continue;
    text += forms[in.ConsumeIntegralInRange<std::size_t>(0, forms.size() - 1)];
  }
  const auto clean = pelmo::bundle::Redact(text, secrets);
  if (clean.ok()) {
    for (const auto& value : secrets.values) {
      for (const auto& form : pelmo::bundle::FormsOf(value)) {
        if (std::string(pelmo::bundle::kMask).find(form) != std::string::npos) continue;
        Expect(clean.value().find(form) == std::string::npos, "a form of a secret is left", form);
      }
    }
  }
  // Inert text and secrets that cannot be in it (an upper-case letter each).
  std::string inert = text;
  for (char& c : inert) {
    if (!Inert(std::string(1, c))) c = ' ';
  }
  const auto same = pelmo::bundle::Redact(inert, pelmo::bundle::SecretValues{{"Q", "ZZ9"}});
  Expect(same.ok() && same.value() == inert, "inert text changed", inert);
  return 0;
}
