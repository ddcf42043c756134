#pragma once
// The G-code program writer: one program's moves become the lines of one
// program for one controller dialect, or an error and no lines at all.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rid_uri/error.hpp"
#include "rid_uri/gcode/settings.hpp"
#include "rid_uri/point3d.hpp"
#include "rid_uri/toolpath/plan/toolpath.hpp"

namespace rid_uri::gcode {

// The lines of one program (no line terminators). Fails with
// InvalidArgument for a Haas tool numbered below 1, a Haas move before the
// first tool, a Haas cut without a running spindle, a feed that is not
// finite, not positive or below 20 mm/min, and a coordinate that is not
// finite; with InvalidState for an arc without centre.
[[nodiscard]] CamResult<std::vector<std::string>> write_gcode_program(
    const GcodeSettings& settings, std::span<const toolpath::plan::ToolMove> moves);

// Appends the header comments (generator and time, dialect, Z datum), the
// generator text followed by `extra` when one is given.
void write_gcode_header(const GcodeSettings& settings, std::vector<std::string>& lines,
                        std::optional<std::string_view> extra);

// The extent of the moves' tool motion from `start`, through the swept
// extremes of arcs; none for an empty list.
std::optional<ProgramBox> program_bounds(std::span<const toolpath::plan::ToolMove> moves,
                                         const Point3D& start);

// The coolant on and off commands of a mode; none for Off. A machine's own
// mist and air commands are used as stored, even when empty.
std::optional<std::pair<std::string, std::string>> coolant_commands(const GcodeSettings& settings,
                                                                    property::Coolant mode);

// The speed dial of a trim router without spindle control (dial 1 at 10000
// to 6 at 30000 RPM): the label ("3⅓") and the speed of that mark; none for
// a speed of 0 or below.
std::optional<std::pair<std::string, uint32_t>> router_dial_setting(int32_t rpm);

// The speed a program runs for a requested one: raised to the machine's
// min_rpm, then lowered to its max_rpm when that is above 0.
int32_t clamped_spindle_rpm(const project::Machine& machine, int32_t rpm);

// "Makita dial 3" when the mark's speed is the speed, else
// "Makita dial 3⅓, ~18667 RPM"; none when the dial has no answer.
std::optional<std::string> dial_note(int32_t rpm);

}  // namespace rid_uri::gcode
