// Writing the configuration files' YAML by hand, so that the bytes of a new
// file are fixed: "key: value" lines, nested records indented by two spaces,
// texts plain unless they would read back as something else.
#pragma once

#include <string>
#include <string_view>

namespace pelmo::base {

// The text as a YAML scalar: plain when it reads back as the same text,
// otherwise double-quoted with escapes. The empty text is "".
std::string YamlScalar(std::string_view text);

// True when `text` must be quoted to read back as this text.
bool YamlNeedsQuotes(std::string_view text);

// One "key: value" line at `indent` spaces; a long plain value is folded at
// spaces onto continuation lines so no line passes 80 columns where a space
// allows it (the folded text reads back unchanged). A key too long for that
// form is written as "? key" and ": value" lines.
std::string YamlLine(int indent, std::string_view key, std::string_view rendered_value);

}  // namespace pelmo::base
