/*
 * Holds the checks, descriptors and footprint logic that laser operations share.
 * check_laser_tool() is meant to run before check_laser_feed(), and its result tells the caller
 * whether to go on. Problems for the user are appended to a list of issues, while geometry and
 * power failures come back as CamResult errors.
 */
#include "rid_uri/operation/laser/laser_family.hpp"

#include <fmt/format.h>

#include "rid_uri/operation/operation_geometry.hpp"
#include "rid_uri/property/property_descriptor.hpp"

namespace rid_uri::operation {
namespace {

using check::Severity;
using check::ValidationIssue;

void add_critical(const Operation& op, std::vector<ValidationIssue>& out,
                  std::string_view message) {
    out.push_back(ValidationIssue::create(Severity::Critical, op.display_name(), message));
}

}  // namespace

ToolRequirement laser_tool_requirement() {
    // The test is built on the first call and shared by all later ones. It goes by the tool's
    // dynamic power, not by a tool type.
    static const auto test = std::make_shared<const ToolRequirement::Test>(
        [](const tool::Tool& t) { return t.dynamic_power(); });
    return ToolRequirement{"Requires dynamic power tool (laser, plasma)", test};
}

// Stops at the first problem, so at most one issue is added. The order matters: an id that is set
// but leads to no preset can be reported as not found only after the missing id and missing
// project are ruled out.
bool check_laser_tool(const Operation& op, std::vector<ValidationIssue>& out) {
    if (!op.effective_tool_preset_id()) {
        add_critical(op, out, "Operation must have a tool preset");
        return false;
    }
    if (!op.project()) {
        add_critical(op, out, "Operation must be associated with a project");
        return false;
    }
    if (!op.effective_tool_preset()) {
        add_critical(op, out, "Tool preset not found in project");
        return false;
    }
    if (!op.core().tool()) {
        add_critical(op, out, "Tool preset must reference a tool");
        return false;
    }
    return true;
}

void check_laser_feed(const Operation& op, std::vector<ValidationIssue>& out) {
    const std::optional<double> feed = op.core().effective_h_feed_rate();
    if (!feed) {
        add_critical(op, out, "Horizontal feed rate must be specified");
    } else if (*feed <= 0.0) {
        add_critical(op, out, "Horizontal Feed Rate must be greater than 0");
    }
}

// Picks the descriptor by name from the common ones, so the result is empty if that name is not
// among them.
std::vector<property::PropertyDescriptor> start_depth_descriptors() {
    std::vector<property::PropertyDescriptor> out;
    for (property::PropertyDescriptor& d : property::common_property_descriptors()) {
        if (d.name == "startDepth") {
            out.push_back(std::move(d));
        }
    }
    return out;
}

// Zero is accepted. The check comes before the cast because a negative value would wrap to a huge
// unsigned one.
CamResult<uint32_t> laser_group_power(int32_t power) {
    if (power < 0) {
        return std::unexpected(
            CamError::invalid_argument(fmt::format("power must not be negative, got {}", power)));
    }
    return static_cast<uint32_t>(power);
}

CamResult<std::optional<lib_polygon::PolygonSet>> LaserPathOperation::footprint() const {
    // With a selector the region comes from the selection, and laser_paths() is not asked.
    if (has_selector()) {
        return operation_region(*this);
    }
    const std::optional<std::vector<path::PathPtr>> paths = laser_paths();
    if (!paths) {
        return std::optional<lib_polygon::PolygonSet>{};
    }
    // Without a project there are no threads to borrow, so the union runs serially.
    const auto link = project();
    return union_item_regions(*paths, tool_radius(),
                              link ? link->execution() : lib_polygon::Execution::serial());
}

CamResult<std::unique_ptr<lib_voxel::Volume>> LaserPathOperation::volume(
    const lib_voxel::VoxelGrid& grid) const {
    return operation_cut_volume(*this, grid);
}

}  // namespace rid_uri::operation
