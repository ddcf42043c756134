/*
 * Builds two kinds of warnings about tools: laser operations driven close to their diode's full
 * power, and tool numbers held by more than one tool. The power check goes from each enabled leaf
 * operation through its effective preset to the project's tool, and drops out silently wherever
 * that chain breaks. The number check relies on groups its caller has already gathered. Neither
 * changes the project; both return an empty list when nothing is found.
 */
#include "rid_uri/check/project/laser_power_checks.hpp"

#include <cmath>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "lib_base/saturate.hpp"
#include "rid_uri/operation/laser/laser_operation.hpp"
#include "rid_uri/operation/tree_checks.hpp"

namespace rid_uri::check {
namespace {

// A diode run above this share of its full power on a job over 15 minutes
// wears out.
constexpr double kLaserPowerShare = 0.8;

}  // namespace

// The job's length is not tested here: the caller calls this only for long jobs, and minutes goes
// no further than the message text.
std::vector<ValidationIssue> laser_power_issues(const std::vector<operation::SharedNode>& nodes,
                                                const project::Project& project, int64_t minutes) {
    std::vector<ValidationIssue> out;
    // Every enabled operation, not only the root's direct children: in a
    // two-sided project every operation sits inside a side group.
    for (const operation::SharedNode& node : operation::enabled_leaf_nodes(nodes)) {
        const operation::LaserOperation* laser_operation = node->as_laser();
        if (laser_operation == nullptr) {
            continue;
        }
        const tool::SharedToolPreset preset = node->effective_tool_preset();
        // The id is dereferenced for the lookup below, so a preset tied to no tool has to drop out
        // first.
        if (preset == nullptr || !preset->tool_id()) {
            continue;
        }
        const tool::SharedTool tool = project.find_tool(*preset->tool_id());
        const tool::LaserTool* laser = tool ? tool->as<tool::LaserTool>() : nullptr;
        // Without a positive full power there is no share to work out, and the division for the
        // percentage needs it non-zero.
        if (laser == nullptr || laser->spec().max_power <= 0) {
            continue;
        }
        const double power = laser_operation->power();
        const double max_power = laser->spec().max_power;
        // Exactly the share still passes: with a full power of 10, a power of 8 is accepted, while
        // 8.5 is reported as floor(0.5 + 85) = 85%.
        if (power <= kLaserPowerShare * max_power) {
            continue;
        }
        const int64_t percent = lib_base::to_i64(std::floor(0.5 + 100.0 * power / max_power));
        const std::string name = node->name();
        out.push_back(
            ValidationIssue::create(
                Severity::Warning, name.empty() ? "Laser operation" : name,
                fmt::format("Laser power is {}%, but this job runs about {} min — keeping it at or "
                            "below 80% on jobs over 15 minutes protects the diode",
                            percent, minutes))
                .with_suggestion(
                    "Lower the laser power to 80% or below, or split the job into shorter runs"));
    }
    return out;
}

std::vector<ValidationIssue> shared_tool_number_issues(std::span<const ToolNumberGroup> groups,
                                                       std::string_view noun) {
    std::vector<ValidationIssue> out;
    for (const ToolNumberGroup& group : groups) {
        // A number with one name is not shared. Tools A and B both numbered 3 give a single
        // warning that lists "A, B".
        if (group.names.size() < 2) {
            continue;
        }
        out.push_back(
            ValidationIssue::create(Severity::Warning, fmt::format("Tool {}", group.number),
                                    fmt::format("Tool number {} is shared by multiple {}: {}",
                                                group.number, noun, fmt::join(group.names, ", ")))
                .with_suggestion("Give each tool a unique tool number"));
    }
    return out;
}

}  // namespace rid_uri::check
