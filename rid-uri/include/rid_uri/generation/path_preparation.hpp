#pragma once
// From the collected operation tree to the planner's work: every collected
// root node yields its cutting groups in tree order, and the ordered groups
// are split by the machine head their tools need, since a program segment is
// planned in one mode (spindle, laser or drag knife).

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "lib_base/uuid.hpp"
#include "lib_polygon/execution.hpp"
#include "rid_uri/error.hpp"
#include "rid_uri/generation/generation_state.hpp"
#include "rid_uri/operation/operation_node.hpp"
#include "rid_uri/tool/tool.hpp"
#include "rid_uri/toolpath/plan/cutting_group.hpp"

namespace rid_uri::generation {

// The groups of one machine kind, in the order the ordering gave them.
struct MachineBatch {
    std::vector<toolpath::plan::CuttingGroup> groups;
    tool::ToolClass kind = tool::ToolClass::Spindle;
};

// The project's tool of an id (its own id, else one of its origin ids); null
// when there is none.
using ToolResolver = std::function<tool::SharedTool(const lib_base::Uuid&)>;

// The PREPARING_PATHS stage of run `id`: for each root node in order, the
// cancellation check (Cancelled, the groups so far dropped), a progress
// report {node name, i, n}, then the node's groups (a group's collected
// groups with the run's cancellation, an operation's plan) appended in
// order. The node is planned with the run's check installed on its thread
// (CancellationScope), and a node the run was cancelled during ends the
// stage Cancelled, whatever it returned. A node's planning error ends the
// stage with it; given `failed`, the node's error (but a cancellation) is
// recorded there with the node's index instead, the node adds no groups and
// the stage goes on.
// With an execution of several workers the nodes are prepared on them, each
// on its own, one node a claim in tree order: the report of a node is made
// as it is claimed (its count is the number claimed so far), and the groups,
// the error and the failures are those of the serial stage. Nodes after a
// failing one may have been prepared; their groups are dropped.
struct NodeFailure {
    size_t index = 0;
    CamError error;
};
[[nodiscard]] CamResult<std::vector<toolpath::plan::CuttingGroup>> prepare_paths(
    const std::shared_ptr<GenerationState>& state,
    const std::vector<operation::SharedNode>& root_nodes, uint64_t id,
    std::vector<NodeFailure>* failed = nullptr,
    const lib_polygon::Execution& execution = lib_polygon::Execution::serial());

// The batches of the ordered groups, in the order their kinds first appear,
// at most one per kind; the groups keep their order within a batch. A group
// takes its tool's kind when the resolver finds its tool, else
// `default_kind`; a pause group takes the kind of the group before it (a
// leading pause the kind of the first group that is no pause).
std::vector<MachineBatch> split_by_machine_kind(std::vector<toolpath::plan::CuttingGroup> groups,
                                                const ToolResolver& resolve,
                                                tool::ToolClass default_kind);

}  // namespace rid_uri::generation
