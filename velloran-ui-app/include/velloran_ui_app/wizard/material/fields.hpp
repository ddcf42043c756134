#pragma once
// The wizard pages' number fields: a page text read as a number within a
// range, or the one error the page shows ("Rows must be a whole number",
// "Pocket depth must be between 0.5 and 25").

#include <cstdint>
#include <expected>
#include <string_view>

#include "velloran_ui_app/wizard/engine.hpp"

namespace velloran_ui_app::wizard::material {

using engine::FieldValues;
using engine::StepCheck;

// The text under `key` (white space at both ends removed) as a 32-bit whole
// number: an optional "+" or "-" and ASCII digits, nothing else. Bounds are
// inclusive.
[[nodiscard]] std::expected<int32_t, StepCheck> parse_whole_field(const FieldValues& values,
                                                                  std::string_view key,
                                                                  std::string_view label,
                                                                  int32_t min, int32_t max);

// The text under `key` as a decimal number ("2.5", ".5", "1e3"); the words
// for infinity and not-a-number read but are out of every range.
[[nodiscard]] std::expected<double, StepCheck> parse_decimal_field(const FieldValues& values,
                                                                   std::string_view key,
                                                                   std::string_view label,
                                                                   double min, double max);

}  // namespace velloran_ui_app::wizard::material
