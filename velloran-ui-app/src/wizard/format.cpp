/*
 * Turns numbers into display text, with fixed words for a width that is not held and for values
 * that are not finite.
 */
#include "velloran_ui_app/wizard/format.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "lib_base/number_text.hpp"

namespace velloran_ui_app::wizard::format {

std::string format_decimals(double value, int decimals) {
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
    // With two decimals, "-0.00" holds no digit from 1 to 9 and becomes "0.00", while "-0.01"
    // keeps its sign.
    std::string text = lib_base::format_fixed_half_up(value, decimals);
    // A value that rounds to zero shows no sign.
    if (text.starts_with('-') &&
        std::ranges::none_of(text, [](char c) { return c >= '1' && c <= '9'; }))
        text.erase(0, 1);
    return text;
}

std::string format_strip_width(std::optional<double> width) {
    if (!width)
        return "none held";
    return fmt::format("{} mm", format_decimals(*width, 2));
}

}  // namespace velloran_ui_app::wizard::format
