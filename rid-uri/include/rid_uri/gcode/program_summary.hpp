#pragma once
// What a caller checks of a written program before running it: its length,
// unit, extent, feed and S ranges and estimated run time.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "rid_uri/gcode/settings.hpp"
#include "rid_uri/project/machine.hpp"
#include "rid_uri/toolpath/plan/toolpath.hpp"

namespace rid_uri::gcode {

struct ValueRange {
    double min = 0.0;
    double max = 0.0;
    friend bool operator==(const ValueRange&, const ValueRange&) = default;
};

struct GcodeProgramSummary {
    uint64_t line_count = 0;
    // The program's numbers are inches (G20); millimetres otherwise.
    bool inches = false;
    // The toolpath's extent in the program's units and Z frame; none for a
    // program without moves.
    std::optional<ProgramBox> bounds;
    // The smallest and largest F value as written.
    std::optional<ValueRange> feed;
    // The smallest and largest nonzero S value as written.
    std::optional<ValueRange> s;
    double estimated_seconds = 0.0;

    friend bool operator==(const GcodeProgramSummary&, const GcodeProgramSummary&) = default;
};

// The summary of a program from its written lines, the moves written and
// the settings it was written with: bounds from (0, 0, safe Z) through every
// move, shifted by the settings' Z shift and given in inches on an inch
// machine; F and S ranges from the lines' words; the run time as the sum of
// the moves' times on `machine`. A caller that has estimated the moves'
// times already (`estimate_move_times` on `machine`, one per move) passes
// them as `move_seconds` and they are summed instead.
GcodeProgramSummary program_summary(std::span<const std::string> lines,
                                    std::span<const toolpath::plan::ToolMove> moves,
                                    const GcodeSettings& settings, const project::Machine& machine,
                                    std::span<const double> move_seconds = {});

}  // namespace rid_uri::gcode
