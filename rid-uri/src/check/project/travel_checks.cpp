/*
 * Checks whether the cutting programs, or the region a job covers, fit the travel of the machine,
 * and gives a critical issue with the offending axes when they don't. Where the machine position
 * of the work zero and the travel box are both known, X and Y are judged as machine coordinates;
 * otherwise only the size of the motion is compared with the work area. Z is judged by size in
 * both cases. Programs and regions follow the same order of tests, so a change to one path usually
 * belongs in the other too. The travel box itself can come from the machine's settings or be
 * derived from its work area.
 */
#include "rid_uri/check/project/travel_checks.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "rid_uri/toolpath/plan/program_stage.hpp"

namespace rid_uri::check {
namespace {

using toolpath::plan::ProgramStage;
using toolpath::plan::Toolpath;

// Coordinates this close beyond a limit still fit.
constexpr double kTravelSlack = 0.000001;

std::string tenths(double value) {
    return format_fixed(value, 1);
}

std::string program_name(std::optional<ProgramStage> stage) {
    if (stage == ProgramStage::Front) {
        return "The front program";
    }
    if (stage == ProgramStage::Back) {
        return "The back program";
    }
    return "The program";
}

// Axis 0 is X and 1 is Y; any other value gives Z.
double axis_of(const Point3D& p, int axis) {
    return axis == 0 ? p.x : (axis == 1 ? p.y : p.z);
}

// The first move of the program whose machine coordinate on the axis lies
// outside [min, max], as a violation text.
std::optional<std::string> position_violation(const Toolpath& program, int axis, double zero,
                                              double min, double max) {
    const char letter = "XYZ"[axis];
    for (std::size_t i = 0; i < program.moves.size(); ++i) {
        const toolpath::plan::ToolMove& move = program.moves[i];
        if (!toolpath::plan::is_positional(move.type)) {
            continue;
        }
        // Targets are relative to the work zero, so its machine position is added first. With the
        // zero at -300 and a travel of -400 to 0, a target of 310 lands at 10 and is reported,
        // while 290 lands at -10 and fits.
        const double coordinate = zero + axis_of(move.target, axis);
        if (coordinate < min - kTravelSlack || coordinate > max + kTravelSlack) {
            // The move number starts at 1 and counts all moves of the program, including the
            // non-positional ones skipped above.
            return fmt::format("{}{} at move {} (travel {}{} to {}{})", letter, tenths(coordinate),
                               i + 1, letter, tenths(min), letter, tenths(max));
        }
    }
    return std::nullopt;
}

// Compares the span of the positional targets with the limits, wherever that span lies. A limit of
// zero or less switches its axis off. For a limit of 300, targets from -5 to 310 span 315 and are
// reported, though neither the zero nor the travel is known.
std::vector<std::string> extent_violations(const Toolpath& program, const project::Vec3& limits) {
    bool any = false;
    Point3D low;
    Point3D high;
    for (const toolpath::plan::ToolMove& move : program.moves) {
        if (!toolpath::plan::is_positional(move.type)) {
            continue;
        }
        const Point3D& t = move.target;
        // The first positional target seeds both corners. Starting from a default point instead
        // would pull that point into the span of a program that never goes there.
        if (!any) {
            low = t;
            high = t;
            any = true;
            continue;
        }
        low = Point3D{std::min(low.x, t.x), std::min(low.y, t.y), std::min(low.z, t.z)};
        high = Point3D{std::max(high.x, t.x), std::max(high.y, t.y), std::max(high.z, t.z)};
    }
    std::vector<std::string> texts;
    if (!any) {
        return texts;
    }
    const Point3D limit{limits.x, limits.y, limits.z};
    for (int axis = 0; axis < 3; ++axis) {
        const double size = axis_of(limit, axis);
        const double extent = axis_of(high, axis) - axis_of(low, axis);
        if (size > 0.0 && size + kTravelSlack < extent) {
            texts.push_back(
                fmt::format("{} {} mm of {} mm", "XYZ"[axis], tenths(extent), tenths(size)));
        }
    }
    return texts;
}

std::vector<std::string> program_violations(const Toolpath& program,
                                            const project::Project& project,
                                            const std::optional<project::TravelEnvelope>& travel,
                                            const project::Vec3& work_area,
                                            std::optional<ProgramStage> stage) {
    // Only the back program asks for the zero of the bottom side; front programs and those without
    // a stage pass no side.
    const std::optional<operation::Side> side =
        stage == ProgramStage::Back ? std::optional(operation::Side::Bottom) : std::nullopt;
    const std::optional<project::Xy> zero = project.work_zero_machine_position(side);
    // Both values are needed to place a target within the travel. If either is missing, all three
    // axes fall back to the size test.
    if (!zero || !travel) {
        return extent_violations(program, work_area);
    }
    std::vector<std::string> texts;
    if (auto x = position_violation(program, 0, zero->x, travel->min.x, travel->max.x)) {
        texts.push_back(std::move(*x));
    }
    if (auto y = position_violation(program, 1, zero->y, travel->min.y, travel->max.y)) {
        texts.push_back(std::move(*y));
    }
    // A position violation ends the check, so Z is looked at only once X and Y fit.
    if (!texts.empty()) {
        return texts;
    }
    // The zero limits for X and Y turn those axes off in the size test, as their positions have
    // already passed.
    return extent_violations(program, project::Vec3{0.0, 0.0, work_area.z});
}

// The reach's violation texts: in machine coordinates when the work zero's
// machine position and the travel are known (Z by extent), else its extent
// against the work area, as a program's are judged.
std::vector<std::string> region_violations(const JobReach& reach, const project::Project& project,
                                           const std::optional<project::TravelEnvelope>& travel,
                                           const project::Vec3& work_area) {
    std::vector<std::string> texts;
    const lib_polygon::BoundingBox& box = reach.box;
    const std::optional<project::Xy> zero = project.work_zero_machine_position(std::nullopt);
    const double lows[3] = {box.min_x, box.min_y, reach.z_low};
    const double highs[3] = {box.max_x, box.max_y, reach.z_high};
    const double sizes[3] = {work_area.x, work_area.y, work_area.z};
    int first_by_extent = 0;
    if (zero && travel) {
        const double zeros[2] = {zero->x, zero->y};
        const double mins[2] = {travel->min.x, travel->min.y};
        const double maxs[2] = {travel->max.x, travel->max.y};
        for (int axis = 0; axis < 2; ++axis) {
            const char letter = "XY"[axis];
            const double low = zeros[axis] + lows[axis];
            const double high = zeros[axis] + highs[axis];
            // NaN marks an axis that fits. The low end is tested first, so an axis that overruns
            // at both ends reports only its low coordinate.
            const double beyond = low < mins[axis] - kTravelSlack    ? low
                                  : high > maxs[axis] + kTravelSlack ? high
                                                                     : std::nan("");
            if (!std::isnan(beyond)) {
                texts.push_back(fmt::format("{}{} (travel {}{} to {}{})", letter, tenths(beyond),
                                            letter, tenths(mins[axis]), letter,
                                            tenths(maxs[axis])));
            }
        }
        if (!texts.empty()) {
            return texts;
        }
        // X and Y have passed by position, so the size test below starts at Z; without a zero or
        // travel it starts at X.
        first_by_extent = 2;
    }
    for (int axis = first_by_extent; axis < 3; ++axis) {
        const double extent = highs[axis] - lows[axis];
        if (sizes[axis] > 0.0 && sizes[axis] + kTravelSlack < extent) {
            texts.push_back(
                fmt::format("{} {} mm of {} mm", "XYZ"[axis], tenths(extent), tenths(sizes[axis])));
        }
    }
    return texts;
}

constexpr const char* kTravelSuggestion =
    "Split the job or use a larger machine. A job within the travel fits only if the work "
    "zero leaves room for it on every side.";

}  // namespace

// An absent reach gives no issue, and all violated axes are joined into a single one.
std::vector<ValidationIssue> region_travel_issues(
    const std::optional<JobReach>& reach, const project::Project& project,
    const std::optional<project::TravelEnvelope>& travel, const project::Vec3& work_area) {
    std::vector<ValidationIssue> out;
    if (!reach) {
        return out;
    }
    const std::vector<std::string> texts = region_violations(*reach, project, travel, work_area);
    if (texts.empty()) {
        return out;
    }
    out.push_back(ValidationIssue::create(Severity::Critical, "Work area",
                                          fmt::format("The parts reach past the machine's "
                                                      "travel: {}",
                                                      fmt::join(texts, ", ")))
                      .with_suggestion(kTravelSuggestion));
    return out;
}

// Gives at most one issue per program, in program order.
std::vector<ValidationIssue> program_travel_issues(
    std::span<const Toolpath> programs, const project::Project& project,
    const std::optional<project::TravelEnvelope>& travel, const project::Vec3& work_area) {
    std::vector<ValidationIssue> out;
    for (const Toolpath& program : programs) {
        const std::optional<ProgramStage> stage = toolpath::plan::program_stage(program.pass);
        const std::vector<std::string> texts =
            program_violations(program, project, travel, work_area, stage);
        if (texts.empty()) {
            continue;
        }
        out.push_back(
            ValidationIssue::create(Severity::Critical, "Work area",
                                    fmt::format("{} reaches past the machine's travel: {}",
                                                program_name(stage), fmt::join(texts, ", ")))
                .with_suggestion(kTravelSuggestion));
    }
    return out;
}

// An explicit envelope wins. Without one, a box is derived only for the Grbl dialects or an unset
// dialect, and the result is empty otherwise, which sends the checks above to the size test.
std::optional<project::TravelEnvelope> machine_travel_box(const project::Machine& machine) {
    if (machine.envelope) {
        return machine.envelope;
    }
    const std::optional<project::GcodeDialect> dialect = machine.gcode_dialect;
    const bool grbl_family = !dialect || *dialect == project::GcodeDialect::Grbl ||
                             *dialect == project::GcodeDialect::GrblHal;
    const project::Vec3& area = machine.work_area;
    // Written as a negated "all positive" so that a NaN size is refused along with zero and
    // negative ones.
    if (!grbl_family || !(area.x > 0.0 && area.y > 0.0 && area.z > 0.0)) {
        return std::nullopt;
    }
    // The box lies on the negative side, with machine zero at its upper corner. A work area of 300
    // by 200 by 80 gives X -300 to 0, Y -200 to 0 and Z -80 to 0.
    return project::TravelEnvelope{Point3D{-area.x, -area.y, -area.z}, Point3D{0.0, 0.0, 0.0}};
}

}  // namespace rid_uri::check
