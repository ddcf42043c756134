#pragma once
// The machine a project runs on: limits, capabilities, program settings,
// tool changer, collet, travel envelope and mounted fixtures. Shared by the
// project and read without a lock of its own: a change builds a new record.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib_base/uuid.hpp"
#include "rid_uri/error.hpp"
#include "rid_uri/project/fixture.hpp"
#include "rid_uri/project/setup.hpp"
#include "rid_uri/tool/tool.hpp"
#include "rid_uri/toolpath/plan/compensation.hpp"
#include "rid_uri/toolpath/plan/move_time.hpp"
#include "rid_uri/toolpath/plan/tool_envelope.hpp"

namespace rid_uri::project {

enum class GcodeDialect : uint8_t { Grbl = 0, GrblHal = 1, LinuxCnc = 2, Haas = 3 };
std::string_view to_string(GcodeDialect dialect);  // "GRBL", "GRBLHAL", "LINUXCNC", "HAAS"
std::optional<GcodeDialect> parse_gcode_dialect(std::string_view text);
// How many motion pieces the dialect's controller plans ahead: 15 for GRBL
// and when no dialect is set, 35 for grblHAL, 200 for LinuxCNC, 80 for Haas.
uint32_t lookahead_window(std::optional<GcodeDialect> dialect);

enum class GcodeUnits : uint8_t { Mm = 0, Inch = 1 };
std::string_view to_string(GcodeUnits units);  // "MM", "INCH"

using toolpath::plan::CutterCompensation;
std::string_view to_string(CutterCompensation comp);  // "OFF", "CONTROL", "WEAR"

// The commands that switch one coolant channel.
struct CoolantConfig {
    std::string on_command;
    std::string off_command;
    // Defaulted in the source, compiled once.
    friend bool operator==(const CoolantConfig&, const CoolantConfig&);
};

// The machine's pin-row settings; an unset value takes the row's default.
struct MachinePinRow {
    std::optional<std::vector<int32_t>> holes;
    std::optional<double> row_y;
    std::optional<double> edge;
    std::optional<double> diameter;
    std::optional<double> fit;
    std::optional<double> depth;
    std::optional<double> overcut;
    // Defaulted in the source, compiled once.
    friend bool operator==(const MachinePinRow&, const MachinePinRow&);
};

// The tool changer: pocket number to tool, a tool in at most one pocket.
struct ToolTable {
    static constexpr int32_t kMaxPockets = 400;
    int32_t pockets = 1;
    std::map<int32_t, lib_base::Uuid> tools;

    // An empty changer of 1 to 400 pockets; any other count fails with
    // "A tool table has 1 to 400 pockets, not " and the count.
    [[nodiscard]] static CamResult<ToolTable> create(int64_t pockets);
    // Puts the tool into the pocket (out of any other), replacing the
    // pocket's tool; a pocket outside 1..pockets is refused.
    [[nodiscard]] CamResult<void> assign(int32_t pocket, const lib_base::Uuid& tool);
    // The pocket holding the tool, matched by the ids it was copied from and
    // its own id; when several pockets hold one of them, the pocket of the
    // smallest tool id.
    std::optional<int32_t> pocket_of(const tool::Tool& tool) const;
    // Defaulted in the source, compiled once.
    friend bool operator==(const ToolTable&, const ToolTable&);
};

// The stored text forms: hole positions joined by "," (none for no list, the
// empty text for an empty one), and "pocket=tool-uuid" per loaded pocket in
// pocket order joined by ";" (empty for no table or no tool).
std::optional<std::string> pin_holes_text(const std::optional<std::vector<int32_t>>& holes);
std::string tool_table_text(const std::optional<ToolTable>& table);

// The collet's cone (diameter of its narrow end, wall angle from vertical).
using toolpath::plan::Collet;

struct Vec3 {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    friend bool operator==(const Vec3&, const Vec3&) = default;
};

struct Machine {
    lib_base::Uuid id;
    std::string name;
    std::string manufacturer;
    int32_t min_rpm = 0;
    int32_t max_rpm = 0;            // 0 or less: no limit
    double max_feed_rate = 0.0;     // mm/min; 0 unset
    double max_cutting_rate = 0.0;  // mm/min; 0 unset
    Vec3 work_area;
    bool spindle_control = false;
    double spin_up_time = 0.0;  // seconds
    std::optional<CoolantConfig> mist_coolant;
    std::optional<CoolantConfig> air_coolant;
    std::optional<GcodeDialect> gcode_dialect;
    bool supports_tool_change = false;
    bool supports_spindle = true;
    bool supports_laser = false;
    double x_acceleration = 0.0;  // mm/s²
    double y_acceleration = 0.0;
    double z_acceleration = 0.0;
    double laser_scan_offset_mm = 0.0;
    double accuracy_mm = 0.0;  // 0 unknown
    bool emit_laser_mode_setting = false;
    bool laser_power_limit = true;
    MachinePinRow pin_row;
    GcodeUnits gcode_units = GcodeUnits::Mm;
    std::optional<ToolTable> tool_table;
    CutterCompensation cutter_comp = CutterCompensation::Off;
    std::optional<int32_t> program_number;
    std::optional<uint8_t> output_decimals;
    std::optional<Collet> collet;
    std::optional<TravelEnvelope> envelope;
    std::vector<Fixture> fixtures;

    // The placeholder machine of a new project, under a fresh id.
    static Machine create(std::string name);
    // The manufacturer trimmed of white space at both ends.
    Machine with_manufacturer(std::string_view manufacturer) const;
    Machine with_tool_table(std::optional<ToolTable> table) const;
    // The machine with its pin-row settings replaced.
    Machine with_pin_row(MachinePinRow row) const;

    // Defaulted in the source, compiled once.
    friend bool operator==(const Machine&, const Machine&);
};

// The machine's feed, accelerations and look-ahead as the move time
// estimate reads them.
toolpath::plan::MotionLimits motion_limits(const Machine& machine);

}  // namespace rid_uri::project
