/*
 * Converts a stored machine record into an editable definition and a definition into the data for
 * a save, and supplies the starting values of a new machine. Each coolant channel is split into a
 * tick and its stored commands, which to_write joins again through channel. That split lets a
 * channel be unticked and ticked again without losing its own commands.
 */
#include "velloran_ui_app/controllers/library/machine_definition.hpp"

#include "lib_base/unicode.hpp"

namespace velloran_ui_app::controllers::library {
namespace {

namespace records = velloran_client::records;

// These three texts are also among the options of the machine editor's choice rows, so a change
// here has to be matched there.
constexpr std::string_view kDefaultDialect = "grbl";
constexpr std::string_view kDefaultCutterComp = "off";
constexpr std::string_view kDefaultUnits = "MM";

// Used for fields where an empty text means not set. The dialect is an optional instead, so
// from_machine replaces it only when it is absent; a present but empty dialect stays empty.
std::string or_default(const std::string& text, std::string_view fallback) {
    return text.empty() ? std::string(fallback) : text;
}

// A ticked channel keeps what it had; only a channel ticked here for the
// first time gets the standard commands.
std::optional<records::CoolantConfigDto> channel(
    bool ticked, const std::optional<records::CoolantConfigDto>& stored, std::string_view on) {
    // An unticked channel is written as absent, even when commands are stored for it.
    if (!ticked)
        return std::nullopt;
    if (stored)
        return stored;
    // Reached for a ticked channel without stored commands, as with both channels of new_machine.
    // Mist then gets kMistOn and kCoolantOff.
    return records::CoolantConfigDto{.on_command = std::string(on),
                                     .off_command = std::string(kCoolantOff)};
}

}  // namespace

// A field added to the definition has to be set here, in new_machine and in to_write. One left out
// still compiles and silently takes its default, and the initialisers have to keep the order in
// which the members are declared.
MachineDefinition MachineDefinition::from_machine(const records::MachineDto& machine) {
    return MachineDefinition{
        .name = machine.name,
        .manufacturer = machine.manufacturer,
        .min_rpm = machine.min_rpm,
        .max_rpm = machine.max_rpm,
        .max_feed_rate = machine.max_feed_rate,
        .max_cutting_rate = machine.max_cutting_rate,
        .work_area = machine.work_area,
        .spindle_control = machine.spindle_control,
        .spin_up_time = machine.spin_up_time,
        .mist = machine.mist_coolant.has_value(),
        .air = machine.air_coolant.has_value(),
        .mist_commands = machine.mist_coolant,
        .air_commands = machine.air_coolant,
        .supports_tool_change = machine.supports_tool_change,
        .supports_spindle = machine.supports_spindle,
        .supports_laser = machine.supports_laser,
        .x_acceleration = machine.x_acceleration,
        .y_acceleration = machine.y_acceleration,
        .z_acceleration = machine.z_acceleration,
        .laser_scan_offset_mm = machine.laser_scan_offset_mm,
        .accuracy_mm = machine.accuracy_mm,
        .emit_laser_mode_setting = machine.emit_laser_mode_setting,
        .laser_power_limit = machine.laser_power_limit,
        .gcode_dialect = machine.gcode_dialect.value_or(std::string(kDefaultDialect)),
        .cutter_comp = or_default(machine.cutter_comp, kDefaultCutterComp),
        .gcode_units = or_default(machine.gcode_units, kDefaultUnits),
        .program_number = machine.program_number,
        .output_decimals = machine.output_decimals,
        .collet = machine.collet,
        .pin_row = machine.pin_row,
        .tool_table = machine.tool_table,
    };
}

// Both coolant channels start ticked but without commands, so the first to_write fills in the
// standard ones. The empty program number, decimals and collet show as blank fields in the editor,
// and an accuracy of 0 is labelled there as unknown.
MachineDefinition MachineDefinition::new_machine() {
    return MachineDefinition{
        .name = std::string(kNewMachineName),
        .manufacturer = {},
        .min_rpm = 10000,
        .max_rpm = 30000,
        .max_feed_rate = 5000.0,
        .max_cutting_rate = 3000.0,
        .work_area = {300.0, 300.0, 100.0},
        .spindle_control = true,
        .spin_up_time = 2.0,
        .mist = true,
        .air = true,
        .mist_commands = std::nullopt,
        .air_commands = std::nullopt,
        .supports_tool_change = false,
        .supports_spindle = true,
        .supports_laser = false,
        .x_acceleration = 0.0,
        .y_acceleration = 0.0,
        .z_acceleration = 0.0,
        .laser_scan_offset_mm = 0.0,
        .accuracy_mm = 0.0,
        .emit_laser_mode_setting = false,
        .laser_power_limit = true,
        .gcode_dialect = std::string(kDefaultDialect),
        .cutter_comp = std::string(kDefaultCutterComp),
        .gcode_units = std::string(kDefaultUnits),
        .program_number = std::nullopt,
        .output_decimals = std::nullopt,
        .collet = std::nullopt,
        .pin_row = {},
        .tool_table = std::nullopt,
    };
}

// Checks nothing and changes only the manufacturer, which is trimmed, and the coolant channels,
// which are joined. A name typed in the editor has been trimmed and tested for emptiness by
// machine_definition_from_texts before it gets here.
MachineWrite MachineDefinition::to_write() const {
    return MachineWrite{
        .name = name,
        .manufacturer = std::string(lib_base::unicode::trim_white_space(manufacturer)),
        .min_rpm = min_rpm,
        .max_rpm = max_rpm,
        .max_feed_rate = max_feed_rate,
        .max_cutting_rate = max_cutting_rate,
        .work_area = work_area,
        .spindle_control = spindle_control,
        .spin_up_time = spin_up_time,
        .mist_coolant = channel(mist, mist_commands, kMistOn),
        .air_coolant = channel(air, air_commands, kAirOn),
        .supports_tool_change = supports_tool_change,
        .supports_spindle = supports_spindle,
        .supports_laser = supports_laser,
        .x_acceleration = x_acceleration,
        .y_acceleration = y_acceleration,
        .z_acceleration = z_acceleration,
        .laser_scan_offset_mm = laser_scan_offset_mm,
        .accuracy_mm = accuracy_mm,
        .emit_laser_mode_setting = emit_laser_mode_setting,
        .laser_power_limit = laser_power_limit,
        .gcode_dialect = gcode_dialect,
        .pin_row = pin_row,
        .tool_table = tool_table,
        .cutter_comp = cutter_comp,
        .gcode_units = gcode_units,
        .program_number = program_number,
        .output_decimals = output_decimals,
        .collet = collet,
    };
}

}  // namespace velloran_ui_app::controllers::library
