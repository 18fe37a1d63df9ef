#include "app/core/check_record.hpp"

#include <gtest/gtest.h>

#include "common/json_string.hpp"

namespace pelmo::app {
namespace {

TEST(CheckRecordJson, EmptyRecordIsBraces) { EXPECT_EQ(CheckRecord().ToJson(), "{}"); }

TEST(CheckRecordJson, KeysSortedAtEveryLevelAndDrivesInDeclaredOrder) {
  CheckRecord r;
  r.Set("pl_ping", "通过");
  r.Set("diskCheck", std::vector<std::string>{"磁盘 C: 不足1GB", "磁盘 D: 不足1GB"});
  r.Set("DNS_Clear", "未通过");
  r.Set(".net", "v4.0.30319");
  Snapshot snap;
  snap["os"] = std::string("windows");
  snap["CpuNum"] = std::int64_t{8};
  snap["Mempry"] = std::uint64_t{17179869184ULL};
  snap["disk"] = std::optional<std::vector<diskusage>>(std::vector<diskusage>{{"C:", 100, 40}});
  snap["buffers"] = std::uint64_t{0};
  r.Set("system", snap);
  EXPECT_EQ(r.ToJson(),
            R"({".net":"v4.0.30319","DNS_Clear":"未通过","diskCheck":["磁盘 C: 不足1GB","磁盘 D: 不足1GB"],)"
            R"("pl_ping":"通过","system":{"CpuNum":8,"Mempry":17179869184,"buffers":0,)"
            R"("disk":[{"path":"C:","total":100,"free":40}],"os":"windows"}})");
}

TEST(CheckRecordJson, EmptyDriveSurveyIsNull) {
  CheckRecord r;
  r.Set("system", Snapshot{{"disk", std::optional<std::vector<diskusage>>()}});
  EXPECT_EQ(r.ToJson(), R"({"system":{"disk":null}})");
}

TEST(CheckRecordJson, EscapesHtmlSeparatorsAndInvalidUtf8) {
  struct Case {
    std::string in;
    std::string out;
  };
  for (const Case& c :
       {Case{"a<b>&c", R"("a\u003cb\u003e\u0026c")"}, Case{"x\u2028y\u2029", R"("x\u2028y\u2029")"},
        Case{"q\"\\\n\t\x01", R"("q\"\\\n\t\u0001")"}, Case{"bad\xff\xfe", R"("bad\ufffd\ufffd")"},
        Case{"cut\xe9\x80", R"("cut\ufffd\ufffd")"}, Case{"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},
        Case{"访问", "\"访问\""}}) {
    EXPECT_EQ(JsonString(c.in), c.out) << c.in;
  }
}

TEST(CheckRecord, WritingReplacesAndResetEmpties) {
  CheckRecord r;
  r.Set("diskCheck", std::vector<std::string>{"w"});
  r.Set("diskCheck", "通过");
  EXPECT_EQ(r.ToJson(), R"({"diskCheck":"通过"})");
  r.Reset();
  EXPECT_FALSE(r.Contains("diskCheck"));
}

}  // namespace
}  // namespace pelmo::app
