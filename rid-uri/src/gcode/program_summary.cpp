#include "rid_uri/gcode/program_summary.hpp"

#include <cmath>
#include <functional>
#include <vector>

#include "rid_uri/gcode/export_support.hpp"
#include "rid_uri/gcode/program.hpp"
#include "rid_uri/toolpath/plan/move_time.hpp"

namespace rid_uri::gcode {
namespace {

// The range of the letter's values over every line; zeros left out when
// asked.
std::optional<ValueRange> word_range(std::span<const std::string> lines, char letter,
                                     bool skip_zero) {
    std::optional<ValueRange> range;
    const std::function<void(double)> add = [&](double v) {
        if (skip_zero && v == 0.0) {
            return;
        }
        if (!range) {
            range = ValueRange{v, v};
        } else {
            range->min = std::fmin(range->min, v);
            range->max = std::fmax(range->max, v);
        }
    };
    for (const std::string& line : lines) {
        for_each_gcode_word_value(letter, line, add);
    }
    return range;
}

}  // namespace

GcodeProgramSummary program_summary(std::span<const std::string> lines,
                                    std::span<const toolpath::plan::ToolMove> moves,
                                    const GcodeSettings& settings, const project::Machine& machine,
                                    std::span<const double> move_seconds) {
    GcodeProgramSummary summary;
    summary.line_count = lines.size();
    summary.inches = uses_inches(settings);
    const double u = summary.inches ? kMmPerInch : 1.0;
    if (const std::optional<ProgramBox> box =
            program_bounds(moves, Point3D{0.0, 0.0, settings.safe_z})) {
        summary.bounds = ProgramBox{box->min_x / u,
                                    box->max_x / u,
                                    box->min_y / u,
                                    box->max_y / u,
                                    (box->min_z + settings.z_shift) / u,
                                    (box->max_z + settings.z_shift) / u};
    }
    summary.feed = word_range(lines, 'F', false);
    summary.s = word_range(lines, 'S', true);
    std::vector<double> estimated;
    if (move_seconds.size() != moves.size()) {
        estimated.assign(moves.size(), 0.0);
        toolpath::plan::estimate_move_times(moves, project::motion_limits(machine), estimated);
        move_seconds = estimated;
    }
    for (const double t : move_seconds) {
        summary.estimated_seconds += t;
    }
    return summary;
}

}  // namespace rid_uri::gcode
