#pragma once
// The numbers the wizards show in page texts and messages: a fixed count of
// decimals rounded half up on the number's shortest decimal form, and the
// width of a tuning strip.

#include <optional>
#include <string>

namespace velloran_ui_app::wizard::format {

// `decimals` digits after the point (none and no point for 0), rounded half
// up on the shortest digits, so 2.675 gives "2.68". No minus sign when every
// digit shown is 0; "NaN", "inf" and "-inf" for values that are not finite.
[[nodiscard]] std::string format_decimals(double value, int decimals);

// "1.50 mm"; "none held" when no strip held.
[[nodiscard]] std::string format_strip_width(std::optional<double> width);

}  // namespace velloran_ui_app::wizard::format
