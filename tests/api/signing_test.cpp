// Public parameters, environments, random texts and the signature, checked
// against an independent MD5 (the openssl command).
#include <set>

#include <gtest/gtest.h>

#include "ApiRun/api_run.hpp"
#include "Encryption/xor_enc.hpp"
#include "base/rand.hpp"
#include "support/api_fixture.hpp"

namespace pelmo::test {
namespace {

Settings PlainSettings() {
  Settings s;
  s.ApiTest = "http://api-test.lab";
  s.ApiStaging = "http://api-staging.lab";
  s.ApiProduction = "https://api.lab";
  s.FontlibApiTest = "http://zk-test.lab";
  s.FontlibApiStaging = "http://zk-staging.lab";
  s.FontlibApiProduction = "https://zk.lab";
  s.DeviceId = "0123456789abcdef";
  s.SigningKey = Secret("Ab,cd!ef;g");
  return s;
}

TEST(Gmd5, MatchesTheOpensslCommandOnAsciiChineseAndEmptyTexts) {
  for (const std::string text : {"", "abc", "网络检测", "a&b = c\n"}) {
    EXPECT_EQ(Encryption::Gmd5(text), OpensslMd5(text)) << text;
  }
}

TEST(Signature, WorkedExampleIsDoubleMd5WithTheKey) {
  const AnyMap m{{"tag", "120"}, {"is_x86", 0}, {"token", ""}, {"error_level", "info"}};
  const std::string canonical = ApiRun::CanonicalText(m);
  EXPECT_EQ(canonical, "error_level=info&is_x86=0&tag=120&token=");
  const std::string key = "Ab,cd!ef;g";
  EXPECT_EQ(ApiRun::Signature(canonical, key), OpensslMd5(OpensslMd5(canonical) + key));
  EXPECT_EQ(ApiRun::Mapsort(AnyMap{{"b", 1}, {"a", 1}, {"SystemVersion", 1}, {"1x", 1}}),
            (std::vector<std::string>{"1x", "SystemVersion", "a", "b"}));
}

TEST(GetPar, MergesCaseParametersSignsRawValuesAndAddsSecret) {
  const Settings s = PlainSettings();
  ApiRun::ApiContext ctx{&s, nullptr, {}};
  ApiRun::ApiStr api;
  api.Tag = "120";
  api.CasePar = {
      {"version", "0.9.9.40_beta"}, {"note", "a&b = c"}, {"error_tag", "网络检测"}, {"secret", "mine"}};
  api.GetPar(ctx);

  // 11 public keys + "note", "error_tag" and "secret" ("version" replaces a
  // public value); the case "secret" was signed like any other key and then
  // replaced by the signature.
  EXPECT_EQ(api.Par.size(), 14U);
  EXPECT_EQ(DefaultText(api.Par.at("version")), "0.9.9.40_beta");
  EXPECT_EQ(api.Par.at("is_x86"), AnyValue(0));
  const std::string mac = DefaultText(api.Par.at("mac"));

  const std::string expected_canonical =
      "SystemVersion=Microsoft Windows 11 专业版-XTZJ-20220426ER&browser_version=0.9.9.37_beta"
      "&data_version=S20240228060001&error_tag=网络检测&is_x86=0&mac=" +
      mac +
      "&note=a&b = c&platform=pl_windows&secret=mine&source_type=veltratype&system=windows"
      "&tag=120&version=0.9.9.40_beta&web_version=0.9.9.37_beta";
  EXPECT_EQ(DefaultText(api.Par.at("secret")), OpensslMd5(OpensslMd5(expected_canonical) + "Ab,cd!ef;g"));

  // A second signing draws a new device value and so a new signature.
  ApiRun::ApiStr again = api;
  again.GetPar(ctx);
  EXPECT_NE(DefaultText(again.Par.at("secret")), DefaultText(api.Par.at("secret")));
  EXPECT_NE(DefaultText(again.Par.at("mac")), mac);
  EXPECT_EQ(DefaultText(again.Par.at("mac")).substr(0, 16), mac.substr(0, 16));
}

TEST(PublicPar, VariantsOfClientAndSource) {
  const Settings s = PlainSettings();
  ApiRun::ApiContext ctx{&s, nullptr, {}};
  struct Case {
    bool ios, zk;
    std::string source;
    std::string system, system_version, version, platform, source_type;
  };
  const Case cases[] = {
      {false, false, "", "windows", "Microsoft Windows 11 专业版-XTZJ-20220426ER", "0.9.9.37_beta",
       "pl_windows", "veltratype"},
      {true, false, "", "mac", "13.3", "0.9.9.37_beta", "pl_mac", "veltratype"},
      {false, true, "", "windows", "Microsoft Windows 11 专业版-XTZJ-20220426ER", "1.1.3", "vt_windows",
       "veltratype"},
      {true, true, "", "mac", "13.3", "1.1.3", "vt_mac", "veltratype"},
      {false, false, "fontlib", "windows", "Microsoft Windows 11 专业版-XTZJ-20220426ER", "0.9.9.37_beta",
       "pl_windows", "fontlib"},
  };
  for (const auto& c : cases) {
    ApiRun::ApiStr api;
    api.IOS = c.ios;
    api.ZK = c.zk;
    api.Source = c.source;
    api.Tag = "114";
    const AnyMap m = api.PublicPar(ctx);
    SCOPED_TRACE(c.platform + " " + c.source_type);
    EXPECT_EQ(m.size(), 11U);
    EXPECT_EQ(m.count("token"), 0U);
    EXPECT_EQ(DefaultText(m.at("system")), c.system);
    EXPECT_EQ(DefaultText(m.at("SystemVersion")), c.system_version);
    EXPECT_EQ(DefaultText(m.at("version")), c.version);
    EXPECT_EQ(DefaultText(m.at("web_version")), c.version);
    EXPECT_EQ(DefaultText(m.at("browser_version")), c.version);
    EXPECT_EQ(DefaultText(m.at("platform")), c.platform);
    EXPECT_EQ(DefaultText(m.at("source_type")), c.source_type);
    EXPECT_EQ(DefaultText(m.at("tag")), "114");
    EXPECT_EQ(DefaultText(m.at("data_version")), "S20240228060001");
    EXPECT_EQ(m.at("is_x86"), AnyValue(0));
    const std::string mac = DefaultText(m.at("mac"));
    EXPECT_EQ(mac.size(), 21U);
    EXPECT_EQ(mac.substr(0, 16), "0123456789abcdef");
  }
}

TEST(PublicPar, LoginAddsTheProcessWideToken) {
  const Settings s = PlainSettings();
  ApiRun::ApiContext ctx{&s, nullptr, {}};
  ApiRun::Token = "t0ken";  // already logged in: no login call is made
  ApiRun::ApiStr api;
  api.Login = true;
  const AnyMap m = api.PublicPar(ctx);
  ApiRun::Token.clear();
  EXPECT_EQ(m.size(), 12U);
  EXPECT_EQ(DefaultText(m.at("token")), "t0ken");
  EXPECT_EQ(api.ApiErr, 0);
}

TEST(GetApiBase, SixBaseUrlsAndUnknownService) {
  const Settings s = PlainSettings();
  struct Case {
    std::int64_t service;
    bool zk;
    std::string base;
  };
  const Case cases[] = {{1, false, s.ApiTest},
                        {2, false, s.ApiStaging},
                        {3, false, s.ApiProduction},
                        {1, true, s.FontlibApiTest},
                        {2, true, s.FontlibApiStaging},
                        {3, true, s.FontlibApiProduction},
                        {0, false, ""},
                        {4, true, ""}};
  for (const auto& c : cases) {
    ApiRun::ApiStr api;
    api.Service = c.service;
    api.ZK = c.zk;
    api.ApiPath = "clientError";
    api.GetApiBase(s);
    EXPECT_EQ(api.BASEURL, c.base) << c.service << " " << c.zk;
    EXPECT_EQ(api.URL, c.base + "/clientError");
  }
}

TEST(RandStr, AlphabetNoLeadingANoRepeatsAndFreshEachCall) {
  const std::string alphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::set<std::string> seen;
  std::set<char> symbols;
  for (int i = 0; i < 300; ++i) {
    const std::string s = base::RandStr(5);
    ASSERT_EQ(s.size(), 5U);
    EXPECT_NE(s[0], 'a');
    for (std::size_t k = 0; k < s.size(); ++k) {
      EXPECT_NE(alphabet.find(s[k]), std::string::npos) << s;
      if (k > 0) {
        EXPECT_NE(s[k], s[k - 1]) << s;
      }
      symbols.insert(s[k]);
    }
    seen.insert(s);
  }
  EXPECT_GT(seen.size(), 290U);    // 36^5 possibilities: repeats are rare
  EXPECT_EQ(symbols.size(), 36U);  // "a" still appears after the first place
}

TEST(RandInt, StaysInTheHalfOpenRange) {
  std::set<std::int64_t> seen;
  for (int i = 0; i < 2000; ++i) {
    const auto v = base::RandInt(-3, 4);
    EXPECT_GE(v, -3);
    EXPECT_LT(v, 4);
    seen.insert(v);
  }
  EXPECT_EQ(seen.size(), 7U);
}

}  // namespace
}  // namespace pelmo::test
