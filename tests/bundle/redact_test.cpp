// Redaction of bundle entries: every kind of secret is hidden wherever it
// stands, and the facts support needs (hosts, addresses, statuses) stay.
#include "bundle/redact.hpp"

#include <random>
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

// The forms that once passed through untouched.
TEST(Redact, HidesTheFormsSecretsTakeElsewhere) {
  const SecretValues secrets{{"Pr0xy Pw", "alice:Pr0xy Pw", "tok/en"}};
  const std::vector<Case> cases = {
      {"a proxy value without a scheme", "https_proxy=bob:hunter2@127.0.0.1:3128\n",
       "https_proxy=***@127.0.0.1:3128\n"},
      {"JSON-escaped slashes", R"({"u":"http:\/\/bob:hunter2@host\/x"})", R"({"u":"http:\/\/***@host\/x"})"},
      {"percent-encoded, lower case", "p=Pr0xy%20Pw&x=1", "p=***&x=1"},
      {"percent-encoded twice", "q=tok%252Fen", "q=***"},
      {"percent-encoded twice, lower case", "q=tok%252fen", "q=***"},
      {"base64 of a Basic header's pair", "sent YWxpY2U6UHIweHkgUHc= on", "sent *** on"},
      {"password in a YAML flow map", "auth: [{id: a, password: x}]\n", "auth: [{id: a, password: ***}]\n"},
      {"token in a YAML flow map, more keys after", "{token: abc, host: h.example}",
       "{token: ***, host: h.example}"},
      {"Proxy-Authorization without a colon", "> Proxy-Authorization Basic dXNlcjpwYXNz\n",
       "> Proxy-Authorization ***\n"},
      {"secret key in a form body", "a=1&secret=abcdef&b=2", "a=1&secret=***&b=2"},
      {"JSON inside a JSON string", R"({"error_info":"{\"password\":\"x y\",\"n\":1}"})",
       R"({"error_info":"{\"password\":\"***\",\"n\":1}"})"},
      {"libcurl's quoted proxy", "Unsupported proxy syntax in 'http://carol:a b@h:1'",
       "Unsupported proxy syntax in 'http://***@h:1'"},
      {"facts around a key stay", "token_count: 3\nsecrets: 0\ntokens=4",
       "token_count: 3\nsecrets: 0\ntokens=4"},
  };
  for (const auto& c : cases) {
    auto got = Redact(c.text, secrets);
    ASSERT_TRUE(got.ok()) << c.what << ": " << got.error().text;
    EXPECT_EQ(got.value(), c.expected) << c.what;
  }
}

// Each secret planted in a random form at random places of random log,
// YAML and JSON text: no form is left, and all else is as it was.
TEST(Redact, PlantedSecretsGoInEveryFormAndNothingElseChanges) {
  const std::vector<std::string> values = {"Pr0xy Pw%40:x", "K3Y/with\\slash\"q", "P@ss:W0RD+&=", "密码Q1",
                                           "Short"};
  const SecretValues secrets{values};
  std::mt19937 random(35);
  auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
  // Filler of lower-case words, digits and punctuation: it can hold no
  // secret form (each has an upper-case letter or a byte the filler lacks).
  const std::string alphabet = "abcdefghijklmnopqrstuvwxyz0123456789 .,-\n";
  auto filler = [&] {
    std::string out;
    for (std::size_t n = pick(40); n > 0; --n) out += alphabet[pick(alphabet.size())];
    return out;
  };
  for (int round = 0; round < 300; ++round) {
    std::string text, expected;
    for (int piece = 0; piece < 6; ++piece) {
      const std::string f = filler() + " ";
      text += f;
      expected += f;
      const std::string& value = values[pick(values.size())];
      const std::vector<std::string> forms = FormsOf(value);
      const std::string& form = forms[pick(forms.size())];
      switch (pick(3)) {
        case 0:  // a log line
          text += form + " ";
          expected += "*** ";
          break;
        case 1:  // a JSON member of another name
          text += "{\"v\":\"" + form + "\"} ";
          expected += "{\"v\":\"***\"} ";
          break;
        default:  // a YAML value of another name
          text += "\nvalue: " + form + "\n";
          expected += "\nvalue: ***\n";
          break;
      }
    }
    auto got = Redact(text, secrets);
    ASSERT_TRUE(got.ok()) << text;
    EXPECT_EQ(got.value(), expected) << text;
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
