// Redaction of bundle entries: every kind of secret is hidden wherever it
// stands, and the facts support needs (hosts, addresses, statuses) stay.
#include "bundle/redact.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace pelmo::bundle {
namespace {

const SecretValues kSecrets{
    {"K3y-of-signing", "pelmo-account", "p@ss word+&=", "tok.en/42", "mail pass with blanks"}};

struct Case {
  const char* what;
  std::string text;
  std::string expected;
};

TEST(Redact, HidesEverySecretAndKeepsTheFacts) {
  const std::vector<Case> cases = {
      {"signing key in a log line", "Info: 2026/12/16 key K3y-of-signing used\n",
       "Info: 2026/12/16 key *** used\n"},
      {"account and password in a form body", "name=pelmo-account&password=p%40ss+word%2B%26%3D&x=1",
       "name=***&password=***&x=1"},
      {"token inside JSON", R"({"token":"tok.en\/42","status":200})", R"({"token":"***","status":200})"},
      {"token as it is", "token tok.en/42 for host api.example.com", "token *** for host api.example.com"},
      {"mail password with blanks", "password: mail pass with blanks\n", "password: \"***\"\n"},
      {"proxy URL credentials", "proxy http://user:secret@10.1.2.3:3128 used",
       "proxy http://***@10.1.2.3:3128 used"},
      {"URL credentials with an @ in the password", "https://u:p@ss@host.example/x",
       "https://***@host.example/x"},
      {"Authorization header", "Authorization: Bearer abc.def\r\nHost: a.example\r\n",
       "Authorization: ***\r\nHost: a.example\r\n"},
      {"Cookie header and JSON form", "cookie: sid=1; b=2\n{\"Set-Cookie\":\"sid=9; Path=/\"}",
       "cookie: ***\n{\"Set-Cookie\":\"***\"}"},
      {"Proxy-Authorization", "Proxy-Authorization: Basic dXNlcjpwYXNz\n", "Proxy-Authorization: ***\n"},
      {"YAML password of another value, quoted, CRLF",
       "host: smtp.example.com\r\npassword: \"other secret\"\r\nport: 465\r\n",
       "host: smtp.example.com\r\npassword: \"***\"\r\nport: 465\r\n"},
      {"YAML block password", "password: |\n  line one\n  line two\nfrom: a@b.c\n",
       "password: \"***\"\nfrom: a@b.c\n"},
      {"facts stay", "GET https://cdn.example.com/p 503 from 192.0.2.7:443; errcode 5; cookie_jar.hpp",
       "GET https://cdn.example.com/p 503 from 192.0.2.7:443; errcode 5; cookie_jar.hpp"},
      {"an address with no credentials", "mail to a@b.c via smtp://smtp.example.com:25/",
       "mail to a@b.c via smtp://smtp.example.com:25/"},
  };
  for (const auto& c : cases) {
    auto got = Redact(c.text, kSecrets);
    ASSERT_TRUE(got.ok()) << c.what << ": " << got.error().text;
    EXPECT_EQ(got.value(), c.expected) << c.what;
  }
}

TEST(Redact, EmptySecretsHideNothingAndTheMaskIsNotASecret) {
  EXPECT_EQ(Redact("status 200", SecretValues{{"", ""}}).value(), "status 200");
  // A value that is part of the mask cannot be found again after masking.
  EXPECT_EQ(Redact("a*b", SecretValues{{"*"}}).value(), "a***b");
}

// A secret that the masking itself puts back (it holds the mask and is
// found again) is refused, so the entry is left out: fail closed.
TEST(Redact, FailsClosedWhenASecretRemains) {
  // "x**" masked in "x**x" gives "***x", which is the other secret.
  const SecretValues tricky{{"***x", "x**"}};
  EXPECT_FALSE(Redact("x**x", tricky).ok());
}

}  // namespace
}  // namespace pelmo::bundle
