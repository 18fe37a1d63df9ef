// Reading of backend replies as the backend's Go client library reads them
// (encoding/json). Each row names the rule of Go's decoder it follows.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ApiRun/api_reply.hpp"

namespace pelmo::ApiRun {
namespace {

// Feeds literal reply bodies to ReadReply and compares the reason it returns and the fields it
// fills in. No reason means that the reply was accepted; a text means that it was refused. The
// login flag selects the reading that also takes the token out of veltra_data. The first table
// covers bad bytes, key matching and syntax and looks at the fields of accepted replies only; the
// second covers members of the wrong kind, where the fields count although the reply is refused.
// Each row starts with a new ApiReply, so nothing carries over from the row before.
const std::string kFffd = "\xEF\xBF\xBD";  // U+FFFD

struct Row {
  // The defaults describe an accepted reply without content, so a row names only what differs from
  // that, up to its last argument of interest.
  Row(const char* rule, std::string text, bool login_reading = false, bool refused_reply = false,
      std::int64_t code = 0, std::string message_text = {}, std::string token_text = {},
      std::optional<nlohmann::json> data = std::nullopt)
      : go_rule(rule),
        body(std::move(text)),
        login(login_reading),
        refused(refused_reply),
        errcode(code),
        message(std::move(message_text)),
        token(std::move(token_text)),
        veltra_data(std::move(data)) {}
  // Also the trace text, so a failing row is reported by its rule.
  const char* go_rule;
  std::string body;
  bool login;
  bool refused;  // ReadReply gives a reason
  std::int64_t errcode;
  std::string message;
  std::string token;
  // Empty means that VeltraData is not compared, not that it has to be empty.
  std::optional<nlohmann::json> veltra_data;
};

TEST(ReplyReading, FollowsGoDecoderRules) {
  const std::vector<Row> rows = {
      // Invalid UTF-8 inside strings.
      {"unquote: a byte that utf8.DecodeRune reads as (RuneError, 1) becomes U+FFFD",
       "{\"errcode\":0,\"message\":\"a\xFF"
       "b\"}",
       false, false, 0, "a" + kFffd + "b"},
      {"a cut sequence: DecodeRune gives size 1 for its lead, then for each continuation byte",
       "{\"message\":\"\xE4\xB8\"}", false, false, 0, kFffd + kFffd},
      {"an overlong form (C0 AF) is invalid: one U+FFFD per byte", "{\"message\":\"\xC0\xAF\"}", false, false,
       0, kFffd + kFffd},
      {"an encoded surrogate (ED A0 80) is invalid UTF-8: one U+FFFD per byte",
       "{\"message\":\"\xED\xA0\x80\"}", false, false, 0, kFffd + kFffd + kFffd},
      {"a code point past U+10FFFF (F4 90 80 80) is invalid: one U+FFFD per byte",
       "{\"message\":\"\xF4\x90\x80\x80\"}", false, false, 0, kFffd + kFffd + kFffd + kFffd},
      {"valid sequences, U+FFFD itself included, stay as they are",
       "{\"message\":\"\xE4\xB8\xAD\xEF\xBF\xBD\"}", false, false, 0, "\xE4\xB8\xAD\xEF\xBF\xBD"},
      {"\\u escape of a high surrogate without its low half: unquote writes unicode.ReplacementChar",
       R"({"message":"\ud800x"})", false, false, 0, kFffd + "x"},
      {"two high surrogates: utf16.DecodeRune fails for the first, the second is read on its own",
       R"({"message":"\ud800\ud800"})", false, false, 0, kFffd + kFffd},
      {"a lone low surrogate is no pair either", R"({"message":"\udc00"})", false, false, 0, kFffd},
      {"a valid surrogate pair decodes to its code point", R"({"message":"\ud83d\ude00"})", false, false, 0,
       "\xF0\x9F\x98\x80"},
      {"the reply is classified by its errcode whatever bad bytes a text holds",
       "{\"errcode\":7,\"message\":\"\xFF\"}", false, false, 7, kFffd},
      {"keys are unquoted the same way: a key with a bad byte names no field", "{\"errc\xFFode\":5}", false,
       false, 0},
      {"outside strings a byte >= 0x80 is a syntax error (the scanner rejects it)", "{\"errcode\":0}\xFF",
       false, true},
      // Keys: every key, in document order, goes into the field it selects.
      {"a later key that folds to the same field overwrites the earlier one", R"({"errcode":0,"Errcode":5})",
       false, false, 5},
      {"document order, not key order", R"({"Errcode":5,"errcode":0})", false, false, 0},
      {"the exact name again later wins in its turn", R"({"errcode":1,"ERRCODE":5,"errcode":0})", false,
       false, 0},
      {"texts the same way", R"({"MESSAGE":"a","message":"b"})", false, false, 0, "b"},
      {"an escaped key is unquoted before it is matched", R"({"err\u0063ode":5})", false, false, 5},
      {"names fold with Unicode simple folding: the long s (U+017F) stands for s",
       "{\"me\xC5\xBF\xC5\xBF"
       "age\":\"x\"}",
       false, false, 0, "x"},
      {"no other non-ASCII letter folds to an ASCII one", "{\"errcod\xC3\xA9\":5}", false, false, 0},
      {"the Kelvin sign (U+212A) stands for k, in the login's token too",
       "{\"veltra_data\":{\"to\xE2\x84\xAA"
       "en\":\"t\"}}",
       true, false, 0, "", "t"},
      {"the login's token: the later of two keys folding to token wins",
       R"({"veltra_data":{"token":"a","TOKEN":"b"}})", true, false, 0, "", "b"},
      {"veltra_data into an empty interface: the later member replaces the value whole",
       R"({"veltra_data":{"a":1},"VELTRA_DATA":{"b":2}})", false, false, 0, "", "", nlohmann::json{{"b", 2}}},
      {"a wrong kind still refuses the reply (UnmarshalTypeError)", R"({"errcode":"0"})", false, true},
      // Numbers past float64: converted only where a field reads them.
      {"a number past float64 under a key no field reads is scanned, never converted",
       R"({"errcode":0,"n":1e400,"message":"ok"})", false, false, 0, "ok"},
      {"nested in an unread value too", R"({"x":{"y":[-1e999,2]},"errcode":3})", false, false, 3},
      {"the login's record reads only the token of veltra_data", R"({"veltra_data":{"token":"t","n":1e400}})",
       true, false, 0, "", "t"},
      {"an int64 field cannot take it (UnmarshalTypeError)", R"({"errcode":1e400})", false, true},
      {"nor a string field", R"({"message":1e400})", false, true},
      {"an empty interface converts every number: veltra_data fails", R"({"veltra_data":{"a":[0,1e400]}})",
       false, true},
      {"a malformed number stays a syntax error", R"({"n":01e400})", false, true},
      // The scanner takes only blanks, tabs, carriage returns and line feeds
      // before the value: a byte-order mark is a syntax error, and no member
      // is read.
      {"a leading byte-order mark is a syntax error", "\xEF\xBB\xBF{\"errcode\":5,\"message\":\"no\"}", false,
       true},
      {"the login reading refuses it too", "\xEF\xBB\xBF{\"veltra_data\":{\"token\":\"t\"}}", true, true},
      {"after whitespace as well", " \xEF\xBB\xBF{}", false, true},
      {"a byte-order mark inside a text is a character like any other", "{\"message\":\"\xEF\xBB\xBFx\"}",
       false, false, 0, "\xEF\xBB\xBFx"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.go_rule);
    ApiReply reply;
    const auto reason = ReadReply(row.body, row.login, reply);
    EXPECT_EQ(reason.has_value(), row.refused) << reason.value_or("");
    if (reason.has_value() || row.refused) continue;
    EXPECT_EQ(reply.Errcode, row.errcode);
    EXPECT_EQ(reply.Message, row.message);
    EXPECT_EQ(reply.Token, row.token);
    if (row.veltra_data) {
      EXPECT_EQ(reply.VeltraData, *row.veltra_data);
    }
  }
}

// The decoder goes on after a member of the wrong kind (it only saves the
// error): every later member is still read into its field, and the first
// error is the reason.
TEST(ReplyReading, WrongKindsKeepReadingAndReportTheFirstError) {
  struct Case {
    const char* what;
    std::string body;
    bool login;
    // The key with its quotes, so the reason has to name the member itself and not merely contain
    // the word.
    std::string reason_names;  // a text of the first error's reason
    std::int64_t errcode;
    std::string message;
    std::string token;
  };
  // A member of the wrong kind leaves its field as it was: errcode "5" keeps Errcode at 0, and the
  // message after it is still read. In the row with Errcode 7 there are two errors, the text and
  // the array in tag; the field takes the 7, while the reason stays with the first error. In the
  // last row the token 5 is rejected and TOKEN, which folds to the same name, fills the field with
  // b.
  const Case cases[] = {
      {"a text errcode, then the message", R"({"errcode":"5","message":"x"})", false, "\"errcode\"", 0, "x",
       ""},
      {"the login reading the same way", R"({"errcode":"5","message":"x"})", true, "\"errcode\"", 0, "x", ""},
      {"the first of two errors is the reason", R"({"message":1,"errcode":"5","message":"x"})", false,
       "\"message\"", 0, "x", ""},
      {"a later valid member of the same field still lands", R"({"errcode":"5","Errcode":7,"tag":[]})", false,
       "\"errcode\"", 7, "", ""},
      {"veltra_data of the wrong kind for the login", R"({"veltra_data":"t","message":"m","errcode":3})",
       true, "\"veltra_data\"", 3, "m", ""},
      {"a token of the wrong kind, then one that reads",
       R"({"veltra_data":{"token":5,"TOKEN":"b"},"message":"m"})", true, "\"token\"", 0, "m", "b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ApiReply reply;
    const auto reason = ReadReply(c.body, c.login, reply);
    // Has to end the test on failure, because the next check dereferences the reason.
    ASSERT_TRUE(reason.has_value());
    EXPECT_NE(reason->find(c.reason_names), std::string::npos) << *reason;
    // The fields are compared although the reply was refused: a caller finds in them whatever
    // could be read.
    EXPECT_EQ(reply.Errcode, c.errcode);
    EXPECT_EQ(reply.Message, c.message);
    EXPECT_EQ(reply.Token, c.token);
  }
}

}  // namespace
}  // namespace pelmo::ApiRun
