#pragma once
// The window's editable copy of one library machine: everything a user sets
// about a machine and nothing the library manages itself (id, enabled and
// default state, provenance). The machine editor fills its texts from one and
// reads them back into one; every create or replace request of a machine is
// built from one. A plain value, cloned freely.
//
// Coolant: each channel is a flag plus the commands the library machine had
// for it. A channel that stays ticked is written back with its own commands,
// so renaming a machine never replaces custom coolant lines that the G-code
// writer emits; only a newly ticked channel gets the standard ones, and an
// unticked channel is written as null.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "velloran_client/records/machine.hpp"
#include "velloran_client/rest/library.hpp"

namespace velloran_ui_app::controllers::library {

using MachineWrite = velloran_client::rest::MachineWrite;

// The standard commands of a newly ticked channel.
inline constexpr std::string_view kMistOn = "M7";
inline constexpr std::string_view kAirOn = "M8";
inline constexpr std::string_view kCoolantOff = "M9";

inline constexpr std::string_view kNewMachineName = "New Machine";

struct MachineDefinition {
    std::string name;
    // Empty for a generic or home-built machine.
    std::string manufacturer;
    // Kept in the library's own type: the server judges the range.
    int32_t min_rpm = 0;
    int32_t max_rpm = 0;
    double max_feed_rate = 0.0;     // mm/min
    double max_cutting_rate = 0.0;  // mm/min
    velloran_client::records::Vec3 work_area;
    bool spindle_control = false;
    double spin_up_time = 0.0;  // s
    bool mist = false;
    bool air = false;
    // The commands the library machine had for each channel; none for a
    // channel it did not have.
    std::optional<velloran_client::records::CoolantConfigDto> mist_commands;
    std::optional<velloran_client::records::CoolantConfigDto> air_commands;
    bool supports_tool_change = false;
    bool supports_spindle = false;
    bool supports_laser = false;
    double x_acceleration = 0.0;  // mm/s², 0 unknown
    double y_acceleration = 0.0;
    double z_acceleration = 0.0;
    double laser_scan_offset_mm = 0.0;  // 0 disables it
    double accuracy_mm = 0.0;           // 0 unknown
    bool emit_laser_mode_setting = false;
    bool laser_power_limit = false;
    // "grbl", "grblhal", "linuxcnc" or "haas"; never absent here.
    std::string gcode_dialect;
    // "off", "control" or "wear".
    std::string cutter_comp;
    // "MM" or "INCH".
    std::string gcode_units;
    std::optional<int32_t> program_number;
    std::optional<uint8_t> output_decimals;
    std::optional<velloran_client::records::ColletDto> collet;
    velloran_client::records::PinRowDto pin_row;
    std::optional<velloran_client::records::ToolTableDto> tool_table;

    // The library machine's definition: a machine without a dialect gets
    // "grbl", an empty cutter compensation "off" and empty units "MM".
    static MachineDefinition from_machine(const velloran_client::records::MachineDto& machine);
    // What "Add" creates.
    static MachineDefinition new_machine();
    // The body of POST /machines or PUT /machines/<id>: the manufacturer
    // trimmed, each ticked channel with its own commands or else the
    // standard ones, an unticked one null. Enabled, default and provenance
    // are never sent.
    MachineWrite to_write() const;

    friend bool operator==(const MachineDefinition&, const MachineDefinition&) = default;
};

}  // namespace velloran_ui_app::controllers::library
