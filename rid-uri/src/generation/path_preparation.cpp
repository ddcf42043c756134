#include "rid_uri/generation/path_preparation.hpp"

#include <optional>
#include <utility>

#include "rid_uri/generation/run_cancellation.hpp"
#include "rid_uri/operation/aggregator.hpp"
#include "rid_uri/operation/operation_group.hpp"

namespace rid_uri::generation {
namespace {

using toolpath::plan::CuttingGroup;

bool is_pause(const CuttingGroup& group) {
    return group.pause_message.has_value();
}

// The kind of a group that is no pause: its tool's, when the group names a
// tool the resolver finds, else the default.
tool::ToolClass kind_of(const CuttingGroup& group, const ToolResolver& resolve,
                        tool::ToolClass default_kind) {
    if (group.tool_id && resolve) {
        if (const tool::SharedTool found = resolve(*group.tool_id)) {
            return found->tool_class();
        }
    }
    return default_kind;
}

}  // namespace

CamResult<std::vector<CuttingGroup>> prepare_paths(
    const std::shared_ptr<GenerationState>& state,
    const std::vector<operation::SharedNode>& root_nodes, uint64_t id,
    std::vector<NodeFailure>* failed) {
    const RunCancellation cancellation(state, id);
    std::vector<CuttingGroup> out;
    const uint64_t count = root_nodes.size();
    for (uint64_t i = 0; i < count; ++i) {
        if (cancellation.is_cancelled()) {
            return std::unexpected(CamError::cancelled());
        }
        const operation::OperationNode& node = *root_nodes[i];
        state->set_progress(
            id, GenerationProgress{node.name(), i + 1, count, GenerationStatus::PreparingPaths});
        const operation::OperationGroup* group = node.as_group();
        auto planned =
            group != nullptr ? operation::collect_operations(*group, &cancellation) : node.plan();
        if (!planned) {
            if (failed == nullptr || planned.error().kind() == CamError::Kind::Cancelled ||
                cancellation.is_cancelled()) {
                return std::unexpected(std::move(planned.error()));
            }
            failed->push_back(NodeFailure{i, std::move(planned.error())});
            continue;
        }
        for (CuttingGroup& g : *planned) {
            out.push_back(std::move(g));
        }
    }
    return out;
}

std::vector<MachineBatch> split_by_machine_kind(std::vector<CuttingGroup> groups,
                                                const ToolResolver& resolve,
                                                tool::ToolClass default_kind) {
    tool::ToolClass kind = default_kind;
    for (const CuttingGroup& group : groups) {
        if (!is_pause(group)) {
            kind = kind_of(group, resolve, default_kind);
            break;
        }
    }

    std::vector<MachineBatch> batches;
    for (CuttingGroup& group : groups) {
        if (!is_pause(group)) {
            kind = kind_of(group, resolve, default_kind);
        }
        MachineBatch* batch = nullptr;
        for (MachineBatch& b : batches) {
            if (b.kind == kind) {
                batch = &b;
                break;
            }
        }
        if (batch == nullptr) {
            batch = &batches.emplace_back(MachineBatch{{}, kind});
        }
        batch->groups.push_back(std::move(group));
    }
    return batches;
}

}  // namespace rid_uri::generation
