#pragma once
// Routines the G-code export and its setup sheet share: the machine frame a
// program sets its own work offset from, the warnings about a tool spread
// over several files, the values of one word in a written line, and the
// number forms of the setup sheet.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rid_uri/check/tool_sections.hpp"
#include "rid_uri/gcode/settings.hpp"
#include "rid_uri/project/project.hpp"
#include "rid_uri/toolpath/plan/program_stage.hpp"

namespace rid_uri::gcode {

using toolpath::plan::ProgramStage;

// The work zero, parking point and top of travel of a program of `stage`
// in machine coordinates: none while the work zero's machine position is
// unknown, and none without a travel to park in (the machine's envelope, or
// for a GRBL-like machine its work area below the machine zero). An envelope
// whose minimum lies above its maximum on X or Y, or that is not a number
// there, gives none.
std::optional<MachineFrame> machine_frame_for_side(const project::Project& project,
                                                   std::optional<ProgramStage> stage);

// One tool of a per-tool export: its number and the run-order positions of
// its sections.
struct ToolBlocks {
    int32_t tool_number = 0;
    std::vector<std::size_t> positions;
};

// One warning per tool whose sections lie in more than one file, in the
// given order: "Tool T3 (6mm flat) runs in 3 separate blocks (files 01, 04
// and 06). Enable cross-operation ordering, or reorder operations, to put
// each tool in one file." With `cross_operation_ordering` already on, the
// advice is to reorder operations alone. `sections` and `file_labels` are
// indexed by position.
std::vector<std::string> tool_split_warnings(std::span<const ToolBlocks> tools,
                                             std::span<const check::ToolSection* const> sections,
                                             std::span<const std::string> file_labels,
                                             bool cross_operation_ordering);

// The numbers after `letter` in one program line, in line order: comments
// ("(...)" and from ";") and lines starting with "$" or "%" left out; a
// number is the run of digits, signs and points after the letter ("F 100"
// has none).
std::vector<double> gcode_word_values(char letter, std::string_view line);
// The same numbers handed to `visit` one by one, in line order, with nothing
// allocated.
void for_each_gcode_word_value(char letter, std::string_view line,
                               const std::function<void(double)>& visit);

// The setup sheet's number forms: 4 decimals; 3 decimals with trailing
// zeros and point dropped; 2 decimals with ties away from zero; the length
// unit; and a time as m:ss or h:mm:ss of whole seconds.
std::string format_fixed4(double value);
std::string short_number(double value);
std::string format_round2(double value);
std::string_view length_unit(const project::Machine& machine);  // "in" or "mm"
// A length or feed in millimetres in the machine's unit.
double in_length_unit(const project::Machine& machine, double mm);
// `value` with exactly `decimals` digits, a tie of the last place rounded
// away from zero; "NaN", "Infinity" and "-Infinity" for the others.
std::string format_fixed_away(double value, int decimals);
std::string format_run_time(double seconds);

}  // namespace rid_uri::gcode
