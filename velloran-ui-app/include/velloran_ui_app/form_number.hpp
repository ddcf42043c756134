#pragma once
// How the window's forms read a number a user typed: the text trimmed of
// Unicode white space at both ends, then read whole as a decimal number (an
// optional sign, digits with at most one point, an optional exponent).
// Anything else is refused: an empty text, words ("inf", "nan"), and a
// number too large to hold, so that no form sends an infinity or a NaN.

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace velloran_ui_app {

// The finite number the text reads as; none otherwise.
[[nodiscard]] std::optional<double> parse_finite_number(std::string_view text);

// The number of the form field `key` (a missing key reads as an empty
// text), or the message that names the field and quotes what it holds:
// "Margin must be a finite number, got \"inf\"".
[[nodiscard]] std::expected<double, std::string> read_number_field(
    const std::map<std::string, std::string, std::less<>>& values, std::string_view key,
    std::string_view field);

}  // namespace velloran_ui_app
