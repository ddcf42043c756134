#pragma once
// The key=value text in which older project files kept the kind-specific
// state of laser operations (only the migration that moves that state into
// columns reads it), and the one strict Base64 decoder: of the images inside
// that text, and of the files the server's routes receive inline.

#include <cstdint>
#include <expected>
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

// Standard Base64 (A-Z a-z 0-9 + /) with canonical "=" padding, no blanks
// or line breaks, and no stray bits in the last symbol, so that one byte
// string has exactly one text. The refusal says what is wrong, checked in
// this order: "Invalid symbol B, offset I." (a byte that is no symbol, or
// the first "=" when a symbol follows it; B in decimal, I from 0),
// "Invalid input length: N" (N symbols leave one over), "Invalid padding"
// (not exactly the "=" that complete the last group of four), "Invalid
// last symbol B, offset I." (unused bits set).
[[nodiscard]] std::expected<std::vector<uint8_t>, std::string> decode_base64(std::string_view text);

}  // namespace rid_uri::persistence::properties
