/*
 * Turns the text of wizard form fields into numbers, or into a step error that carries the field's
 * label. Each parser trims the text, reads it and then tests the inclusive bounds, so unreadable
 * text and a value out of range give different messages. A field with no entry is treated as empty
 * text.
 */
#include "velloran_ui_app/wizard/material/fields.hpp"

#include <charconv>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "lib_base/number_text.hpp"
#include "lib_base/unicode.hpp"
#include "velloran_ui_app/controllers/library/tool_form.hpp"

namespace velloran_ui_app::wizard::material {
namespace {

std::string_view field_text(const FieldValues& values, std::string_view key) {
    const auto found = values.find(key);
    return lib_base::unicode::trim_white_space(found == values.end() ? std::string_view()
                                                                     : found->second);
}

std::optional<int32_t> read_whole(std::string_view text) {
    const bool negative = text.starts_with('-');
    std::string_view digits = text;
    // std::from_chars takes a minus sign but no plus, so the sign is cut off here and only a minus
    // is put back: "+12" is read as "12".
    if (negative || text.starts_with('+'))
        digits.remove_prefix(1);
    if (digits.empty())
        return std::nullopt;
    // Signs are gone by now, so "--5", "1 000" and "3.0" all stop here.
    for (char c : digits)
        if (c < '0' || c > '9')
            return std::nullopt;
    // Read with the sign so that the lowest value still fits.
    const std::string signed_digits = negative ? "-" + std::string(digits) : std::string(digits);
    int32_t value = 0;
    const auto [end, error] =
        std::from_chars(signed_digits.data(), signed_digits.data() + signed_digits.size(), value);
    // Digits alone can still overflow: "2147483648" does not fit and yields no value, while
    // "-2147483648" does fit.
    if (error != std::errc() || end != signed_digits.data() + signed_digits.size())
        return std::nullopt;
    return value;
}

}  // namespace

std::expected<int32_t, StepCheck> parse_whole_field(const FieldValues& values, std::string_view key,
                                                    std::string_view label, int32_t min,
                                                    int32_t max) {
    const auto value = read_whole(field_text(values, key));
    if (!value)
        return std::unexpected(engine::one_step_error(
            std::string(label), fmt::format("{} must be a whole number", label)));
    if (*value < min || *value > max)
        return std::unexpected(engine::one_step_error(
            std::string(label), fmt::format("{} must be between {} and {}", label, min, max)));
    return *value;
}

std::expected<double, StepCheck> parse_decimal_field(const FieldValues& values,
                                                     std::string_view key, std::string_view label,
                                                     double min, double max) {
    const auto value = lib_base::parse_decimal_or_non_finite(field_text(values, key));
    if (!value)
        return std::unexpected(
            engine::one_step_error(std::string(label), fmt::format("{} must be a number", label)));
    // NaN compares false with both bounds and would pass as in range without the finite test. A
    // non-finite value gets the range message.
    if (!std::isfinite(*value) || *value < min || *value > max) {
        using controllers::library::format_field_number;
        return std::unexpected(engine::one_step_error(
            std::string(label), fmt::format("{} must be between {} and {}", label,
                                            format_field_number(min), format_field_number(max))));
    }
    return *value;
}

}  // namespace velloran_ui_app::wizard::material
