#include "velloran_ui_app/form_number.hpp"

#include <fmt/format.h>

#include <cmath>

#include "lib_base/number_text.hpp"
#include "lib_base/quoted_text.hpp"
#include "lib_base/unicode.hpp"

namespace velloran_ui_app {

std::optional<double> parse_finite_number(std::string_view text) {
    // parse_decimal reads no words; an overflow gives an infinity, refused
    // here with them.
    const std::optional<double> number =
        lib_base::parse_decimal(lib_base::unicode::trim_white_space(text));
    if (!number || !std::isfinite(*number))
        return std::nullopt;
    return number;
}

std::expected<double, std::string> read_number_field(
    const std::map<std::string, std::string, std::less<>>& values, std::string_view key,
    std::string_view field) {
    const auto found = values.find(key);
    const std::string_view text = found == values.end() ? std::string_view() : found->second;
    if (const std::optional<double> number = parse_finite_number(text))
        return *number;
    return std::unexpected(
        fmt::format("{} must be a finite number, got {}", field, lib_base::quoted_text(text)));
}

}  // namespace velloran_ui_app
