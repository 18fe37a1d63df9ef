#include <random>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/base.hpp"

namespace pelmo::base {
namespace {

std::string Shown(const Result<Dsn>& r) {
  if (!r) return "invalid";
  const Dsn& d = r.value();
  return d.scheme + "|" + d.public_key + "|" + d.host + "|" + d.port + "|" + d.project;
}

TEST(Dsn, PartsOfWellFormedAndMalformedTexts) {
  struct Case {
    std::string text;
    std::string parts;  // scheme|key|host|port|project
  };
  const std::vector<Case> cases = {
      {"https://k1@errors.example:9000/17", "https|k1|errors.example|9000|17"},
      {"http://k1:secret@errors.example/sub/path/42", "http|k1|errors.example||42"},
      {"http://k@[::1]:8080/5", "http|k|[::1]|8080|5"},
      {"http://k@[::1]/5", "http|k|[::1]||5"},
      {"http://k@127.0.0.1/x/y/0", "http|k|127.0.0.1||0"},
      {"http://k:@h/1", "http|k|h||1"},
      {"http://k@h/", "invalid"},        // no project
      {"http://k@h/12a", "invalid"},     // project not a number
      {"http://k@h:/1", "invalid"},      // empty port
      {"http://k@h:8x/1", "invalid"},    // port not a number
      {"http://@h/1", "invalid"},        // no key
      {"http://k@/1", "invalid"},        // no host
      {"ftp://k@h/1", "invalid"},        // scheme
      {"HTTP://k@h/1", "invalid"},       // scheme is lower case
      {"http://k@h/a\nb/1", "invalid"},  // the path stays on one line
      {"http://k@h/a\rb/1", "invalid"},
      {"http://k@h/1\n", "invalid"},
      {"", "invalid"},
      {"http://k@h/1 ", "invalid"},
  };
  for (const auto& c : cases) EXPECT_EQ(Shown(ParseDsn(c.text)), c.parts) << c.text;
}

// The DSN's grammar, as a regular expression; the reader must agree with it
// on every text.
TEST(Dsn, ReaderAgreesWithTheGrammarOnGeneratedTexts) {
  const std::regex grammar(
      R"(^(https?)://([^@/:]+)(?::[^@/]*)?@([^/:]+|\[[^\]]+\])(?::([0-9]+))?/(?:.*/)?([0-9]+)$)");
  // Each text is made slot by slot, a slot taking a well-formed part, a
  // malformed one or a stray piece; a test of bytes alone seldom gets far.
  const std::string nul(1, '\0');
  const std::vector<std::vector<std::string>> slots = {
      {"http://", "https://", "http:/", "htps://", ""},
      {"k", "key1", "", "k:s", "k:", "k:a:b", "k/", "\xE6\xB5\x8B"},
      {"@", "", "@@", ":"},
      {"h", "errors.example", "[::1]", "[]", "[a]b", "h]", "[a:b", "", "[a/b]", "\xE6\xB5\x8B"},
      {"", ":1", ":8080", ":", ":a", "::1"},
      {"/", "/a/", "/a/b/", "//", "", "/a\n/", "/a\r/", "/" + nul + "/", "/@/"},
      {"1", "42", "", "1a", "\n", "a", "1/"},
  };
  const std::vector<std::string> strays = {"@", ":", "/", "[", "]", "1", "a", "\n", "\r", nul};
  std::mt19937 random(20261215);
  auto pick = [&random](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
  };
  int accepted = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    for (const auto& options : slots) {
      text += options[pick(options.size())];
      if (pick(8) == 0) text += strays[pick(strays.size())];
    }
    std::smatch m;
    const std::string expected = std::regex_match(text, m, grammar)
                                     ? std::string(m[1]) + "|" + std::string(m[2]) + "|" + std::string(m[3]) +
                                           "|" + std::string(m[4]) + "|" + std::string(m[5])
                                     : "invalid";
    accepted += expected != "invalid" ? 1 : 0;
    ASSERT_EQ(Shown(ParseDsn(text)), expected) << testing::PrintToString(text);
  }
  EXPECT_GT(accepted, 100) << accepted;  // the generator reaches well-formed texts too
}

}  // namespace
}  // namespace pelmo::base
