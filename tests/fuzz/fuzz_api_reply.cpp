// The backend reply reader: any body gives a reply or the reason it is not
// one, never a crash. What the call then does with an accepted body holds
// too: the parser, the member reader and the generic reading see the same
// value, its indented form is JSON that indents to the same text, and
// "veltra_data" is kept as it came.
// Deep nesting is bounded by the run's -max_len (the reply reader's own depth
// limit is not this target's business).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "ApiRun/api_reply.hpp"
#include "ApiRun/reply_json.hpp"
#include "Requests/json_text.hpp"
#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using pelmo::fuzz::Expect;
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  pelmo::ApiRun::ApiReply plain;
  const auto plain_error = pelmo::ApiRun::ReadReply(body, false, plain);
  pelmo::ApiRun::ApiReply login;
  const auto login_error = pelmo::ApiRun::ReadReply(body, true, login);
  // The login reading asks more of a reply than the plain one, never less,
  // but for a number past the range of a double inside "veltra_data": the
  // plain reading keeps that object whole and fails on it, the login reading
  // takes only the token from it (as a Go client's record does).
  const bool overflow_in_data =
      plain_error && plain_error->find("past the range of a double in \"veltra_data\"") != std::string::npos;
  Expect(login_error.has_value() || !plain_error.has_value() || overflow_in_data,
         "login reading accepts what the plain one refuses", plain_error.value_or(""));
  if (plain_error) {
    Expect(!plain_error->empty(), "a refused reply without a reason");
    return 0;
  }
  // Bad bytes in strings read as U+FFFD: the repaired text is what parses.
  const std::string text = pelmo::ApiRun::RepairJsonStrings(body);
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(text);
  } catch (const nlohmann::json::out_of_range& e) {
    // A number past the range of a double fails the whole parse here, but
    // the reply reading accepts one under a key no field reads (as a Go
    // client does): nothing more to compare for such a reply.
    Expect(e.id == 406, "an accepted reply does not parse again", e.what());
    return 0;
  } catch (const nlohmann::json::exception& e) {
    pelmo::fuzz::Fail("an accepted reply does not parse again", e.what());
  }
  if (doc.is_object()) {
    // The parser and the member reader agree on where the object starts:
    // only JSON whitespace comes before its brace (a byte-order mark, which
    // the parser alone would pass over, is refused), and the members read
    // from the text, the later of two equal keys kept, make the parsed
    // object.
    const auto brace = text.find_first_not_of(" \t\r\n");
    Expect(brace != std::string::npos && text[brace] == '{', "an accepted object that does not start with {",
           text.substr(0, 16));
    nlohmann::json rebuilt = nlohmann::json::object();
    // Members in document order; the last one naming veltra_data in any case wins.
    std::optional<nlohmann::json> last;
    for (const auto& m : pelmo::ApiRun::ObjectMembers(text)) {
      rebuilt[m.key] = nlohmann::json::parse(m.value);
      if (pelmo::ApiRun::GoFoldEqual(m.key, "veltra_data")) last = rebuilt[m.key];
    }
    Expect(rebuilt == doc, "the member reader and the parser read different objects", text);
    if (last) Expect(plain.VeltraData == *last, "veltra_data not kept as it came");
  }
  if (!login_error && login.VeltraData.is_object()) {
    const auto token = login.VeltraData.find("token");
    if (token != login.VeltraData.end() && token->is_string() && login.VeltraData.size() == 1) {
      Expect(login.Token == token->get<std::string>(), "token not read");
    }
  }
  // The generic reading (numbers as doubles) holds the same values as the
  // parser's (which compares its integers with doubles by value).
  const nlohmann::json generic = pelmo::ApiRun::GenericValue(text);
  Expect(generic == doc, "the generic reading differs from the parsed value", text);
  const std::string indented = pelmo::Requests::IndentJson(generic);
  try {
    (void)nlohmann::json::parse(indented);
  } catch (const nlohmann::json::exception& e) {
    pelmo::fuzz::Fail("the indented reply is not JSON", indented + "\n" + e.what());
  }
  // Indenting is stable from the first round: every number is written in
  // the shortest digits of its double (a negative zero as "-0"), which read
  // back to the same double.
  Expect(pelmo::Requests::IndentJson(pelmo::ApiRun::GenericValue(indented)) == indented,
         "indenting is not stable", indented);
  return 0;
}
