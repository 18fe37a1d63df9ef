// The JSON text of a backend reply read the way the backend's own Go client
// library reads it (encoding/json), where that differs from a strict reader.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace pelmo::ApiRun {

// `text` with every string literal made valid as Go's decoder makes it:
// each byte that does not start a well-formed UTF-8 sequence (a stray
// continuation byte, a cut or overlong sequence, an encoded surrogate, a
// code point past U+10FFFF) becomes U+FFFD, byte by byte, and a \u escape
// of a surrogate that is not the first half of a valid pair becomes \ufffd.
// Everything outside string literals is left as it is.
std::string RepairJsonStrings(std::string_view text);

// `text` with every number past the range of a double (outside string
// literals) written as null instead, so that a strict reader can check the
// syntax of a text Go's scanner accepts: Go converts a number only when a
// field reads it, and skips the value of a key no field reads.
std::string NumbersPastDoubleAsNull(std::string_view text);

// One member of a JSON object as it stands in the text.
struct JsonMember {
  std::string key;         // decoded
  std::string_view value;  // the value's JSON text
};

// The members of the JSON object `object_text`, in document order, repeated
// keys included. `object_text` must already have parsed as an object.
std::vector<JsonMember> ObjectMembers(std::string_view object_text);

// The JSON text `text` read into a generic value as Go's decoder reads into
// an empty interface: every number becomes a double-precision value (a
// negative zero such as "-0" keeps its sign, an integer too large for 53
// bits is rounded, a value too small for a double becomes zero), and of two
// equal keys in one object the later one is kept. `text` must already have
// parsed as JSON without a number beyond the range of a double (the reply
// reader refuses those); such a number would read as null.
nlohmann::json GenericValue(std::string_view text);

// Whether an object key selects the field named `field` (ASCII) as Go's
// decoder matches names: letter case ignored, with the Kelvin sign (U+212A)
// standing for "k" and the long s (U+017F) for "s", the two non-ASCII
// letters whose simple case folding reaches an ASCII letter.
bool GoFoldEqual(std::string_view key, std::string_view field);

}  // namespace pelmo::ApiRun
