#pragma once
// The planning step every machining kind shares: run the kind's generate,
// fit arcs to its cuts, open wall passes with their leads, and stamp each
// cutting group with the operation's identity, feeds, entry, tool, spindle,
// laser and coolant settings and footprint.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "lib_base/uuid.hpp"
#include "rid_uri/error.hpp"
#include "rid_uri/toolpath/plan/cutting_group.hpp"

namespace rid_uri::operation {

class Operation;

// The tool facts copied into every group of a plan.
struct PlannedTool {
    // A spindle tool's cutting height when above 0, and its shank's width
    // when that is a positive number.
    std::optional<double> cutting_height;
    std::optional<double> shank_width;
    std::optional<std::string> name;
    int32_t tool_number = 0;
    std::optional<lib_base::Uuid> tool_id;
    bool manual_tool_change = false;

    friend bool operator==(const PlannedTool&, const PlannedTool&) = default;
};

// The operation's tool facts; empty without a tool or a project.
PlannedTool planned_tool(const Operation& operation);

// generate, then finish_cutting_groups of a non-empty answer; an empty plan
// raises none of the required-value errors.
[[nodiscard]] CamResult<std::vector<toolpath::plan::CuttingGroup>> plan_operation(
    const Operation& operation);

// Requires the feeds, entry and tool, fits arcs, runs the lead moves of the
// wall passes (refusing passes without lead room under controller
// compensation) and stamps every group. The first failure drops the groups.
[[nodiscard]] CamResult<std::vector<toolpath::plan::CuttingGroup>> finish_cutting_groups(
    const Operation& operation, std::vector<toolpath::plan::CuttingGroup> groups);

// The plans of an operation's per-path copies, in match order, as one plan:
// empty plans dropped; blocks of several groups (or of ordered groups) put
// in a short tour of their centres from the origin; blocks of one free
// group each merged by name. Every group then carries `operation_id`.
std::vector<toolpath::plan::CuttingGroup> combine_copy_plans(
    std::vector<std::vector<toolpath::plan::CuttingGroup>> plans,
    const lib_base::Uuid& operation_id);

// The order in which to visit points from the origin: nearest neighbour
// (lower index on ties), then 2-opt on the open path while a reversal gains
// more than 1e-9, at most 40 passes.
std::vector<size_t> centre_tour(std::span<const lib_polygon::Vec2> centres);

}  // namespace rid_uri::operation
