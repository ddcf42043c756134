#pragma once
// The form texts of the library editors and the one set of rules that turns
// them into values: trimmed of Unicode white space, blank is absent, the
// point is the only decimal separator, whole numbers are 32-bit signed, and
// a text that does not read gives "Invalid number format: " and the trimmed
// text in double quotes. Pure: no library, lock or window.

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velloran_ui_app::controllers::library {

// The texts of one form by row key, in key order.
using FormValues = std::map<std::string, std::string, std::less<>>;

// A failed reading: the message the editor shows as it is.
template <class T>
using FormResult = std::expected<T, std::string>;

// The text under the key; empty when the map lacks it.
std::string form_text(const FormValues& values, std::string_view key);

// True only for exactly "true" (what a ticked check box stores).
bool form_flag(std::string_view text);

// Absent for no text or a blank one; otherwise an optional sign and one or
// more decimal digits in the 32-bit signed range.
[[nodiscard]] FormResult<std::optional<int32_t>> parse_optional_whole_number(
    std::optional<std::string_view> text);

// Absent for no text or a blank one; otherwise a decimal number (point
// only, optional exponent) or inf, infinity, nan in any case with an
// optional sign. Too large reads as infinity; no range is checked.
[[nodiscard]] FormResult<std::optional<double>> parse_optional_number(
    std::optional<std::string_view> text);

// The three in order; the first failure is the result.
[[nodiscard]] FormResult<std::array<std::optional<double>, 3>> parse_optional_number_triple(
    std::optional<std::string_view> first, std::optional<std::string_view> second,
    std::optional<std::string_view> third);

// Absent for no text or a blank one; otherwise the text as typed, not
// trimmed.
std::optional<std::string> optional_text(std::optional<std::string_view> text);

// Absent for exactly "none"; anything else unchanged.
std::optional<std::string> none_as_absent(std::optional<std::string_view> text);

// The names between commas, trimmed, blanks dropped, and a name already
// kept (byte for byte, so letter case counts) dropped again.
std::vector<std::string> split_material_list(std::string_view text);

// The names with ", " between them.
std::string join_material_list(const std::vector<std::string>& names);

}  // namespace velloran_ui_app::controllers::library
