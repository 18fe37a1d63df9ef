// JSON writing of parameter maps and replies.
#include "Requests/json_text.hpp"

#include <gtest/gtest.h>

namespace pelmo::test {
namespace {

// Compares the text of CompactJson and IndentJson with literals, down to digits, escapes and
// layout.
TEST(CompactJson, NumbersInShortestDigitsAndStringsEscaped) {
  const std::pair<AnyValue, std::string> cases[] = {
      {1.2345678901234567e19, "12345678901234567000"},
      {1e20, "100000000000000000000"},
      {1e21, "1e+21"},
      {0.000001, "0.000001"},
      {1e-7, "1e-7"},
      {1.5e-7, "1.5e-7"},
      {-2.5, "-2.5"},
      {0.0012, "0.0012"},
      {123.456, "123.456"},
      {0.0, "0"},
      {std::int64_t{-42}, "-42"},
      {AnyValue(), "null"},
      {std::string("a\"b\\c\n\t\x01"), R"("a\"b\\c\n\t\u0001")"},
      {std::string("<&>\xE2\x80\xA8\xE2\x80\xA9"), R"("\u003c\u0026\u003e\u2028\u2029")"},
      {std::string("ok\xFF\xC3"), R"("ok\ufffd\ufffd")"},
      {std::string("网络"), "\"网络\""},
      {AnyMap{{"b", AnyList{1, "x"}}, {"a", true}}, R"({"a":true,"b":[1,"x"]})"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(Requests::CompactJson(value), text) << text;
}

TEST(IndentJson, TabsOneMemberPerLineAndDoubles) {
  const auto doc = nlohmann::json::parse(R"({"b":{"c":[]},"a":12345678901234567890})");
  // The integer goes through a double, whose shortest digits are 12345678901234567 followed by
  // zeros. Members come out sorted, and an empty array stays on one line.
  EXPECT_EQ(Requests::IndentJson(doc),
            "{\n\t\"a\": 12345678901234567000,\n\t\"b\": {\n\t\t\"c\": []\n\t}\n}");
  EXPECT_EQ(Requests::IndentJson(nlohmann::json::parse("null")), "null");
}

}  // namespace
}  // namespace pelmo::test
