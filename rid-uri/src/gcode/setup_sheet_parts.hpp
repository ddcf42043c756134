#pragma once
// The pieces of the setup sheet that its sections share: user text made
// safe for one line, column padding by characters, the step rows with their
// table and laser passes, and the turn procedure of a two-sided job.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rid_uri/gcode/exported_programs.hpp"
#include "rid_uri/project/machine.hpp"
#include "rid_uri/project/project.hpp"
#include "rid_uri/project/setup.hpp"
#include "rid_uri/toolpath/plan/toolpath.hpp"

namespace rid_uri::gcode::sheet {

// User text with every control character (C0, DEL, C1) made a space, so it
// cannot end a line early or start one of its own.
std::string one_line(std::string_view text);

// Characters as Unicode scalar values; a byte that starts no well-formed
// UTF-8 character counts as one.
std::size_t char_count(std::string_view text);

// The text left-aligned or right-aligned in `width` characters; a longer
// text is kept whole.
void append_left(std::string& out, std::string_view text, std::size_t width);
void append_right(std::string& out, std::string_view text, std::size_t width);

// One run of an operation's moves in one exported file, consecutive runs
// with the same settings merged.
struct StepRow {
    const toolpath::plan::GroupSpan* step = nullptr;  // the first step of the row
    std::size_t program = 0;                          // index into the exported files
    double seconds = 0.0;
    tool::ToolClass tool_type = tool::ToolClass::Spindle;  // the file's
};

inline bool is_pause(const toolpath::plan::GroupSpan& step) {
    return step.pause_message.has_value();
}

// The spindle speed a step's program runs: in a rotary file a positive
// speed clamped to the machine's range as the writer clamps it, any other
// speed as the step holds it.
std::optional<uint32_t> run_rpm(const toolpath::plan::GroupSpan& step, tool::ToolClass tool_type,
                                const project::Machine& machine);

// "T3", or "T3 6mm flat" with the step's tool name.
std::string tool_label(const toolpath::plan::GroupSpan& step);

// The rows of every file's steps in order. `move_seconds[p]` holds the
// estimated time of each move of file p.
std::vector<StepRow> build_step_rows(std::span<const ExportedProgram> programs,
                                     std::span<const std::vector<double>> move_seconds);

// The step table; nothing without rows.
void write_step_table(std::string& out, std::span<const StepRow> rows,
                      const project::Machine& machine);

// One line per laser contour operation the rows run, in first-run order;
// nothing when there is none.
void write_laser_passes(std::string& out, std::span<const StepRow> rows,
                        const project::Project& project);

// The turn procedure of a two-sided job.
void write_turn_steps(std::string& out, const project::TwoSided& two_sided, double stock_z,
                      std::span<const ExportedProgram> programs);

}  // namespace rid_uri::gcode::sheet
