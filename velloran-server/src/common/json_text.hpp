#pragma once
// Text helpers of the server's hand-written JSON: the lossy UTF-8 reading
// that every text from outside goes through, and the JSON string escape that
// writes the same bytes as nlohmann's compact dump.

#include <string>
#include <string_view>

namespace velloran_server::detail {

// The text with every ill-formed UTF-8 sequence (each maximal subpart)
// replaced by U+FFFD.
std::string to_valid_utf8(std::string_view text);

// Appends the text as a JSON string: quoted, with \" \\ \b \f \n \r \t and
// \u00xx (lower-case digits) for the other controls below U+0020; the solidus,
// DEL and non-ASCII characters unescaped. Ill-formed UTF-8 is written as
// U+FFFD, so the output is always valid JSON.
void append_json_string(std::string& out, std::string_view text);

}  // namespace velloran_server::detail
