// The credentials sanitiser: userinfo goes in every form a URL or proxy
// value takes in error texts, and nothing else changes.
#include "common/credentials.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace pelmo {
namespace {

struct Case {
  const char* what;
  std::string text;
  std::string expected;
};

TEST(WithoutCredentials, RemovesUserinfoInEveryForm) {
  const std::vector<Case> cases = {
      {"libcurl quotes a proxy it cannot parse, blank and all",
       "Unsupported proxy syntax in 'http://alice:Pr0xy Pw@127.0.0.1:3128': Bad URL",
       "Unsupported proxy syntax in 'http://***@127.0.0.1:3128': Bad URL"},
      {"unquoted with a blank in the password", "proxy http://alice:Pr0xy Pw@127.0.0.1:3128 refused",
       "proxy http://***@127.0.0.1:3128 refused"},
      {"an @ in the password: up to the last one", "https://u:p@ss@host.example/x",
       "https://***@host.example/x"},
      {"encoded @ and colon", "http://alice:a%40b%3Ac@h:1/", "http://***@h:1/"},
      {"JSON-escaped slashes", R"({"proxy":"http:\/\/user:pw@host:8080"})",
       R"({"proxy":"http:\/\/***@host:8080"})"},
      {"percent-encoded, lower case", "u=http%3a%2f%2fuser%3apw%40host%2fx", "u=http%3a%2f%2f***%40host%2fx"},
      {"percent-encoded twice", "u=http%253A%252F%252Fuser%253Apw%2540host",
       "u=http%253A%252F%252F***%2540host"},
      {"without a scheme", "https_proxy=alice:secret@127.0.0.1:3128 set",
       "https_proxy=***@127.0.0.1:3128 set"},
      {"two URLs on a line", "a http://u:p@h1/ b http://v:q@h2/", "a http://***@h1/ b http://***@h2/"},
      {"a port then a mail address stays apart", "http://host.example:8080 then a@b.c",
       "http://host.example:8080 then a@b.c"},
      {"a host then a mail address", "see http://host.example and mail a@b.c",
       "see http://host.example and mail a@b.c"},
      {"mail addresses and times stay", "mail a@b.c at 10:00:00 to x@y.z", "mail a@b.c at 10:00:00 to x@y.z"},
      {"already masked", "http://***@h/", "http://***@h/"},
      {"no credentials", "GET https://cdn.example.com:443/p?q=1 503",
       "GET https://cdn.example.com:443/p?q=1 503"},
  };
  for (const auto& c : cases) EXPECT_EQ(WithoutCredentials(c.text), c.expected) << c.what;
}

TEST(WithoutCredentials, KnownValuesGoWherever) {
  EXPECT_EQ(WithoutCredentials("could not resolve proxy: Pw@x; sent Pr0xy Pw@x", {"Pr0xy Pw@x", "Pw@x"}),
            "could not resolve proxy: ***; sent ***");
}

TEST(ProxyValue, CredentialsGoWholeAndAreSecretValues) {
  EXPECT_EQ(ProxyWithoutCredentials("alice:Pr0 xy%40P:w@127.0.0.1:3128"), "***@127.0.0.1:3128");
  EXPECT_EQ(ProxyWithoutCredentials("http://alice:a b@c@10.0.0.1:3128/"), "http://***@10.0.0.1:3128/");
  EXPECT_EQ(ProxyWithoutCredentials("http://10.0.0.1:3128"), "http://10.0.0.1:3128");
  const std::vector<std::string> got = ProxyCredentials("http://alice:Pr0 xy%40P:w@127.0.0.1:3128");
  for (const char* want : {"Pr0 xy%40P:w", "Pr0 xy@P:w", "alice:Pr0 xy@P:w"}) {
    EXPECT_NE(std::find(got.begin(), got.end(), want), got.end()) << want;
  }
  EXPECT_TRUE(ProxyCredentials("http://alice@h:1").empty());
}

}  // namespace
}  // namespace pelmo
