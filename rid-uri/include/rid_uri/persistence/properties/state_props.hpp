#pragma once
// The key=value text in which older project files kept the kind-specific
// state of laser operations, and the Base64 of the images inside it. Only the
// migration that moves that state into columns reads it.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rid_uri::persistence::properties {

// Reads a properties text: "#" and "!" comment lines, a line ending in an odd
// number of backslashes continues on the next, the key ends at the first
// unescaped "=", ":" or white space, and escapes (\t \n \r \f \uXXXX, a
// backslash before anything else) are resolved in keys and values. A repeated
// key keeps its last value.
std::map<std::string, std::string> parse_state_props(std::string_view text);

// Standard Base64 (A-Z a-z 0-9 + /, "=" padding): the length must be a
// multiple of 4, and one or two "=" may only end it. Nothing for any other
// text.
std::optional<std::vector<uint8_t>> decode_base64(std::string_view text);

}  // namespace rid_uri::persistence::properties
