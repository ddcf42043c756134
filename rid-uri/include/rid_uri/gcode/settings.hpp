#pragma once
// The vocabulary of every G-code program: the dialect's comment syntax and
// end word, the settings record the program writer takes, and the number
// forms of program words, the bounds comment and messages.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "rid_uri/project/machine.hpp"
#include "rid_uri/project/setup.hpp"
#include "rid_uri/tool/tool.hpp"

namespace rid_uri::gcode {

using project::GcodeDialect;

// Comment framing and end word of one dialect.
struct DialectStyle {
    std::string_view comment_open;   // "; " or "("
    std::string_view comment_close;  // "" or ")"
    std::string_view inline_open;    // " ; " or " ("
    std::string_view end_word;       // "M30" or "M2"
    bool writes_compensation = false;
};
const DialectStyle& dialect_style(GcodeDialect dialect);

// The machine positions that let a program set its own work offset (mm,
// machine coordinates).
struct MachineFrame {
    double work_zero_x = 0.0;
    double work_zero_y = 0.0;
    double home_x = 0.0;
    double home_y = 0.0;
    double top_z = 0.0;
};

// Everything the program writer takes for one program; the writer changes
// nothing in it.
struct GcodeSettings {
    std::optional<MachineFrame> machine_frame;
    // Absent: MM, 4 decimals, default coolant commands, no clamps, no
    // spindle control.
    std::optional<project::Machine> machine;
    std::optional<std::string> time_stamp;  // absent: the local time now
    std::optional<uint32_t> program_number;
    // LinuxCNC path blending: below 0 no line, 0 (or NaN) "G64", above 0 "G64 P".
    double blend_tolerance = 0.0;
    bool percent_wrapper = false;
    tool::ToolClass tool_type = tool::ToolClass::Spindle;
    std::optional<int32_t> start_rpm;  // spindle programs only
    double z_shift = 0.0;              // added to every Z written
    bool spoilboard_datum = false;
    double safe_z = 0.0;
    GcodeDialect dialect = GcodeDialect::Grbl;
    std::optional<project::WorkOffset> work_offset;
};

// Comment text as the dialect can carry it: HAAS turns non-ASCII into "?"
// (the en and em dash into "-"); LINUXCNC and HAAS turn "(" and ")" into
// "[" and "]". Every dialect turns CR, LF and the other control characters
// into a space, so no comment can start a line of its own.
std::string sanitize_comment(std::string_view text, GcodeDialect dialect);

// A whole comment line, and a comment appended to a word on its line.
std::string comment_line(GcodeDialect dialect, std::string_view text);
std::string inline_comment(GcodeDialect dialect, std::string_view text);

// The number of decimals of program words: the machine's output decimals, else 4.
int program_decimals(const GcodeSettings& settings);

// Lengths, feeds and times in program words: rounded half away from zero to
// the program's decimals, trailing zeros and point removed, never "-0",
// HAAS always with a point ("12.").
std::string format_program_number(const GcodeSettings& settings, double value);

struct ProgramBox {
    double min_x = 0.0;
    double max_x = 0.0;
    double min_y = 0.0;
    double max_y = 0.0;
    double min_z = 0.0;
    double max_z = 0.0;

    friend bool operator==(const ProgramBox&, const ProgramBox&) = default;
};

// "X[min, max] Y[min, max] Z[min, max]", each with four decimals; without
// the Z part when not `with_z`.
std::string format_bounds(const ProgramBox& box, bool with_z = true);

// Numbers in messages: plain with at least one decimal for 0 and
// 0.001 <= |v| < 1e7 ("100.0"), else scientific ("1.0E7", "9.99E-4").
std::string number_to_text(double value);

// A coolant channel switched on by `on_command` and off by "M9".
project::CoolantConfig default_coolant_config(std::string_view on_command);

// Whether programs carry lengths and feeds in inches.
bool uses_inches(const GcodeSettings& settings);

// Millimetres in one inch: lengths and feeds shown in inches are divided by it.
inline constexpr double kMmPerInch = 25.4;

}  // namespace rid_uri::gcode
