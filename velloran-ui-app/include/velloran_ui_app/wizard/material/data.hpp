#pragma once
// The data of the tuning wizards: the grid modes, the data keys the setup
// and settings pages write, and how the tuning steps read values from a
// run's data (the writes are the WizardContext's).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "velloran_ui_app/wizard/engine.hpp"

namespace velloran_ui_app::wizard::material {

inline constexpr std::string_view kLogTarget = "velloran_ui_app::wizard::material";

using engine::WizardData;

// The grid a step works on; the text travels as `mode` in the grid request
// and answer.
enum class TuningGridMode : uint8_t { Engrave = 0, Cut = 1, Speed = 2, Depth = 3, Bridges = 4 };

[[nodiscard]] std::string_view to_string(TuningGridMode mode);
[[nodiscard]] std::optional<TuningGridMode> parse_tuning_grid_mode(std::string_view text);

// The setup page's keys (the settings keys are in the settings table).
inline constexpr std::string_view kToolIdKey = "material.toolId";
inline constexpr std::string_view kNameKey = "material.name";
inline constexpr std::string_view kPocketDepthKey = "material.pocketDepth";
inline constexpr std::string_view kThicknessKey = "material.thickness";

// A whole number: a JSON integer in the 32-bit range, or a floating value
// without a fraction that fits; none otherwise.
[[nodiscard]] std::optional<int32_t> data_whole(const WizardData& data, std::string_view key);
// Any JSON number (integers converted); none for null or another kind.
[[nodiscard]] std::optional<double> data_number(const WizardData& data, std::string_view key);
// A JSON string; none for any other kind.
[[nodiscard]] std::optional<std::string> data_text(const WizardData& data, std::string_view key);

}  // namespace velloran_ui_app::wizard::material
