/*
 * Builds a machine definition from the wizard's stored answers, filling in a default where an
 * answer is absent. The readers hand back an empty optional and machine_definition_from_answers
 * picks the default, so a partly answered wizard still gives a complete definition. The spindle
 * answer is read first because it decides several fields at once.
 */
#include "velloran_ui_app/wizard/machines/answers.hpp"

#include <string>

#include "velloran_ui_app/wizard/material/data.hpp"

namespace velloran_ui_app::wizard::machines {
namespace {

using controllers::library::MachineDefinition;
using material::data_number;
using material::data_text;
using material::data_whole;

// Speeds of a machine whose answers name none.
constexpr int32_t kMinRpm = 10000;
constexpr int32_t kMaxRpm = 30000;

}  // namespace

// Tells an answer that is absent or not a Boolean from a stored false: a text "true" or the number
// 1 gives nullopt, and the caller picks the default.
std::optional<bool> data_bool(const engine::WizardData& data, std::string_view key) {
    const auto found = data.find(key);
    if (found == data.end() || !found->second.is_boolean())
        return std::nullopt;
    return found->second.get<bool>();
}

MachineDefinition machine_definition_from_answers(const engine::WizardData& data,
                                                  std::string_view default_name) {
    // One answer sets spindle_control, supports_spindle and both RPM bounds. When it is false,
    // stored bounds of 8000 and 24000 are ignored and both come out as 0; when it is true without
    // stored bounds they are 10000 and 30000.
    const bool spindle = data_bool(data, kSpindleControlKey).value_or(true);
    return MachineDefinition{
        .name = data_text(data, kMachineNameKey).value_or(std::string(default_name)),
        .manufacturer = {},
        .min_rpm = spindle ? data_whole(data, kMinRpmKey).value_or(kMinRpm) : 0,
        .max_rpm = spindle ? data_whole(data, kMaxRpmKey).value_or(kMaxRpm) : 0,
        .max_feed_rate = data_number(data, kMaxFeedRateKey).value_or(5000.0),
        .max_cutting_rate = data_number(data, kMaxCuttingRateKey).value_or(3000.0),
        .work_area = {data_number(data, kWorkAreaXKey).value_or(300.0),
                      data_number(data, kWorkAreaYKey).value_or(300.0),
                      data_number(data, kWorkAreaZKey).value_or(100.0)},
        .spindle_control = spindle,
        .spin_up_time = data_number(data, kSpinUpTimeKey).value_or(2.0),
        .mist = data_bool(data, kMistCoolantKey).value_or(false),
        .air = data_bool(data, kAirCoolantKey).value_or(false),
        .mist_commands = std::nullopt,
        .air_commands = std::nullopt,
        .supports_tool_change = data_bool(data, kToolChangeKey).value_or(false),
        .supports_spindle = spindle,
        .supports_laser = false,
        .x_acceleration = 0.0,
        .y_acceleration = 0.0,
        .z_acceleration = 0.0,
        .laser_scan_offset_mm = 0.0,
        .accuracy_mm = 0.0,
        .emit_laser_mode_setting = false,
        .laser_power_limit = true,
        .gcode_dialect = data_text(data, kGcodeDialectKey).value_or("grbl"),
        .cutter_comp = "off",
        .gcode_units = data_text(data, kGcodeUnitsKey).value_or("MM"),
        .program_number = std::nullopt,
        .output_decimals = std::nullopt,
        .collet = std::nullopt,
        .pin_row = {},
        .tool_table = std::nullopt,
    };
}

}  // namespace velloran_ui_app::wizard::machines
