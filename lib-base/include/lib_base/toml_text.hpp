#pragma once
// The pieces of a TOML document written by hand: writers that must keep
// their keys in an order of their own (toml++ sorts every table) render the
// layout themselves and take the value texts from here, so every TOML file
// of the program quotes and numbers alike.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lib_base::toml_text {

// A basic string ("...") with TOML's escapes; nothing for text that is not
// UTF-8, which has no TOML form.
[[nodiscard]] std::optional<std::string> basic_string(std::string_view text);

// A float: always with a fraction or an exponent (10.0, 1e-5), and "inf",
// "-inf" or "nan" for the values TOML writes so.
[[nodiscard]] std::string float_text(double value);

[[nodiscard]] std::string integer_text(int64_t value);

// A key: bare when it is made of ASCII letters, digits, "-" and "_" only,
// else quoted; nothing for a key that is not UTF-8.
[[nodiscard]] std::optional<std::string> key_text(std::string_view key);

// toml++ 3.3 reaches __builtin_unreachable on a non-ASCII character outside
// a string or a comment (a bare key such as "Größe"), so readers scan the
// text first: the parser's kind of message for the first such character,
// with its line and column, or nothing.
[[nodiscard]] std::optional<std::string> non_ascii_outside_strings(std::string_view text);

}  // namespace lib_base::toml_text
