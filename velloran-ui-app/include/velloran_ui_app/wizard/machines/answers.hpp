#pragma once
// The answers about one machine that the machine pages keep in a wizard
// run's data, and the library machine they describe. The machine setup
// wizard and the initial setup's own machine share both.

#include <optional>
#include <string_view>

#include "velloran_ui_app/controllers/library/machine_definition.hpp"
#include "velloran_ui_app/wizard/engine.hpp"
#include "velloran_ui_app/wizard/machines/setup_rules.hpp"

namespace velloran_ui_app::wizard::machines {

// The data keys, each written by one machine page (the name is under
// kMachineNameKey).
inline constexpr std::string_view kWorkAreaXKey = "machine.workArea.x";
inline constexpr std::string_view kWorkAreaYKey = "machine.workArea.y";
inline constexpr std::string_view kWorkAreaZKey = "machine.workArea.z";
inline constexpr std::string_view kMaxFeedRateKey = "machine.maxFeedRate";
inline constexpr std::string_view kMaxCuttingRateKey = "machine.maxCuttingRate";
inline constexpr std::string_view kSpindleControlKey = "machine.spindleControl";
inline constexpr std::string_view kMinRpmKey = "machine.minRpm";
inline constexpr std::string_view kMaxRpmKey = "machine.maxRpm";
inline constexpr std::string_view kSpinUpTimeKey = "machine.spinUpTime";
inline constexpr std::string_view kMistCoolantKey = "machine.mistCoolant";
inline constexpr std::string_view kAirCoolantKey = "machine.airCoolant";
inline constexpr std::string_view kToolChangeKey = "machine.toolChange";
inline constexpr std::string_view kGcodeDialectKey = "machine.gcodeDialect";
inline constexpr std::string_view kGcodeUnitsKey = "machine.gcodeUnits";

// A JSON Boolean under `key`; none for any other kind or a missing key.
[[nodiscard]] std::optional<bool> data_bool(const engine::WizardData& data, std::string_view key);

// The machine the answers describe; a value of the wrong JSON kind (or a
// fractional RPM) takes its default. The name is stored as answered, or
// `default_name` without a text. Without speed control both spindle speeds
// are 0, whatever the data holds, and the machine has no spindle. No
// manufacturer, laser or coolant commands of its own: a ticked channel gets
// the standard commands when written.
[[nodiscard]] controllers::library::MachineDefinition machine_definition_from_answers(
    const engine::WizardData& data, std::string_view default_name);

}  // namespace velloran_ui_app::wizard::machines
