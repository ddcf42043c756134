/*
 * Turns the machine enums into their stored words, keeps the rules of the tool table and builds
 * machines with starting values. The texts made here for dialect, units, compensation, pin holes
 * and tool table are the ones the row readers in machine_rows.cpp parse back, so both sides must
 * change together. The with_ methods leave their machine untouched and return a changed copy.
 */
#include "rid_uri/project/machine.hpp"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "lib_base/unicode.hpp"

namespace rid_uri::project {
namespace {

// Indexed by the enumerator's value in both directions, so the order must follow GcodeDialect, and
// a new dialect needs its name at the matching place.
constexpr std::array<std::string_view, 4> kDialects = {"GRBL", "GRBLHAL", "LINUXCNC", "HAAS"};

}  // namespace

std::string_view to_string(GcodeDialect dialect) {
    return kDialects[static_cast<size_t>(dialect)];
}

std::optional<GcodeDialect> parse_gcode_dialect(std::string_view text) {
    for (size_t i = 0; i < kDialects.size(); ++i) {
        if (kDialects[i] == text) {
            return static_cast<GcodeDialect>(i);
        }
    }
    return std::nullopt;
}

std::string_view to_string(GcodeUnits units) {
    return units == GcodeUnits::Mm ? "MM" : "INCH";
}

std::string_view to_string(CutterCompensation comp) {
    switch (comp) {
        case CutterCompensation::Off:
            return "OFF";
        case CutterCompensation::Control:
            return "CONTROL";
        case CutterCompensation::Wear:
            return "WEAR";
    }
    return "OFF";
}

CamResult<ToolTable> ToolTable::create(int64_t pockets) {
    // Checked in 64 bits before narrowing: 4294967297 cast first would become 1 and pass.
    if (pockets < 1 || pockets > kMaxPockets) {
        return std::unexpected(CamError::invalid_argument(
            fmt::format("A tool table has 1 to {} pockets, not {}", kMaxPockets, pockets)));
    }
    ToolTable table;
    table.pockets = static_cast<int32_t>(pockets);
    return table;
}

// Unset stays unset, while an empty list gives an empty text, which the row reader takes as unset.
std::optional<std::string> pin_holes_text(const std::optional<std::vector<int32_t>>& holes) {
    if (!holes) {
        return std::nullopt;
    }
    return fmt::format("{}", fmt::join(*holes, ","));
}

std::string tool_table_text(const std::optional<ToolTable>& table) {
    std::string text;
    // No table and a table without tools both give an empty text; on loading, the separate pocket
    // count tells them apart.
    if (!table) {
        return text;
    }
    for (const auto& [pocket, tool] : table->tools) {
        if (!text.empty()) {
            text += ';';
        }
        text += fmt::format("{}={}", pocket, tool.to_string());
    }
    return text;
}

CamResult<void> ToolTable::assign(int32_t pocket, const lib_base::Uuid& tool) {
    if (pocket < 1 || pocket > pockets) {
        return std::unexpected(CamError::invalid_argument(
            fmt::format("Pocket {} is not on a {}-pocket tool changer", pocket, pockets)));
    }
    // A tool sits in at most one pocket, so its old place is cleared first. With 1=A and 2=B,
    // assigning A to 2 leaves only 2=A. The range check comes earlier so that a refused call
    // changes nothing.
    std::erase_if(tools, [&](const auto& entry) { return entry.second == tool; });
    tools[pocket] = tool;
    return {};
}

std::optional<int32_t> ToolTable::pocket_of(const tool::Tool& tool) const {
    std::vector<lib_base::Uuid> ids = tool.origin_ids();
    ids.push_back(tool.id());
    std::optional<std::pair<lib_base::Uuid, int32_t>> best;
    for (const auto& [pocket, id] : tools) {
        if (std::find(ids.begin(), ids.end(), id) == ids.end()) {
            continue;
        }
        // More than one pocket can match when the tool has origins. The smallest id wins, not the
        // lowest pocket, so moving tools between pockets does not change which of them is picked.
        if (!best || id < best->first) {
            best = std::pair{id, pocket};
        }
    }
    return best ? std::optional<int32_t>(best->second) : std::nullopt;
}

Machine Machine::create(std::string name) {
    Machine m;
    m.id = lib_base::Uuid::new_v4();
    m.name = std::move(name);
    m.min_rpm = 10000;
    m.max_rpm = 30000;
    m.max_feed_rate = 5000.0;
    m.max_cutting_rate = 3000.0;
    m.work_area = {300.0, 300.0, 100.0};
    m.spindle_control = true;
    m.spin_up_time = 2.0;
    m.mist_coolant = CoolantConfig{"M7", "M9"};
    m.air_coolant = CoolantConfig{"M8", "M9"};
    m.supports_tool_change = false;
    m.supports_spindle = true;
    m.supports_laser = false;
    m.emit_laser_mode_setting = false;
    m.laser_power_limit = true;
    m.gcode_dialect = GcodeDialect::Grbl;
    m.gcode_units = GcodeUnits::Mm;
    m.cutter_comp = CutterCompensation::Off;
    return m;
}

Machine Machine::with_manufacturer(std::string_view manufacturer) const {
    Machine m = *this;
    m.manufacturer = std::string(lib_base::unicode::trim_white_space(manufacturer));
    return m;
}

Machine Machine::with_pin_row(MachinePinRow row) const {
    Machine copy = *this;
    copy.pin_row = std::move(row);
    return copy;
}

Machine Machine::with_tool_table(std::optional<ToolTable> table) const {
    Machine m = *this;
    m.tool_table = std::move(table);
    return m;
}

uint32_t lookahead_window(std::optional<GcodeDialect> dialect) {
    // An unset dialect gets the same window as Grbl, the smallest one here.
    if (!dialect) {
        return 15;
    }
    switch (*dialect) {
        case GcodeDialect::Grbl:
            return 15;
        case GcodeDialect::GrblHal:
            return 35;
        case GcodeDialect::LinuxCnc:
            return 200;
        case GcodeDialect::Haas:
            return 80;
    }
    return 15;
}

toolpath::plan::MotionLimits motion_limits(const Machine& machine) {
    // Filled by position: swapping two of the accelerations would still compile, so keep the order
    // of the MotionLimits fields.
    return toolpath::plan::MotionLimits{machine.max_feed_rate, machine.x_acceleration,
                                        machine.y_acceleration, machine.z_acceleration,
                                        lookahead_window(machine.gcode_dialect)};
}

// Memberwise, defined here once rather than in every includer.
bool operator==(const CoolantConfig&, const CoolantConfig&) = default;
bool operator==(const MachinePinRow&, const MachinePinRow&) = default;
bool operator==(const ToolTable&, const ToolTable&) = default;
// The id takes part, so two machines made by separate create calls differ even when their names
// match.
bool operator==(const Machine&, const Machine&) = default;

}  // namespace rid_uri::project
