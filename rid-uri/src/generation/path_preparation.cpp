#include "rid_uri/generation/path_preparation.hpp"

#include <atomic>
#include <cassert>
#include <mutex>
#include <numeric>
#include <optional>
#include <utility>

#include "rid_uri/cancellation.hpp"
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
    std::vector<NodeFailure>* failed, const lib_polygon::Execution& execution) {
    const RunCancellation cancellation(state, id);
    const uint64_t count = root_nodes.size();
    // What one node came to: its groups, its error, or nothing when the
    // stage had ended before it started (cancelled, or a node before it
    // ended the stage with its error).
    struct Prepared {
        enum class Kind : uint8_t { Planned, Failed, Cancelled, NotStarted };
        Kind kind = Kind::NotStarted;
        CamResult<std::vector<CuttingGroup>> planned;
        // The error ends the stage instead of leaving the node out.
        bool ends_stage = false;
    };
    // The index of the first node whose outcome ends the stage; the nodes
    // after it are not started.
    std::atomic<uint64_t> end_at{count};
    const auto end_stage_at = [&](uint64_t i) {
        uint64_t seen = end_at.load();
        while (i < seen && !end_at.compare_exchange_weak(seen, i)) {
        }
    };
    std::mutex report_mutex;
    uint64_t reported = 0;
    std::vector<uint64_t> indices(count);
    std::iota(indices.begin(), indices.end(), uint64_t{0});
    std::vector<Prepared> prepared = execution.map(indices, [&](uint64_t i) {
        Prepared out;
        if (i > end_at.load()) {
            return out;
        }
        if (cancellation.is_cancelled()) {
            out.kind = Prepared::Kind::Cancelled;
            end_stage_at(i);
            return out;
        }
        const operation::OperationNode& node = *root_nodes[i];
        {
            const std::lock_guard lock(report_mutex);
            ++reported;
            state->set_progress(id, GenerationProgress{node.name(), reported, count,
                                                       GenerationStatus::PreparingPaths});
        }
        const operation::OperationGroup* group = node.as_group();
        {
            // The node's own loops ask the run's check between their steps.
            const CancellationScope asked(&cancellation);
            out.planned = group != nullptr ? operation::collect_operations(*group, &cancellation)
                                           : node.plan();
        }
        // A node the cancellation reached may have stopped part way, with
        // an error of its own or with what it had so far: neither is its
        // plan.
        if (cancellation.is_cancelled()) {
            out.kind = Prepared::Kind::Cancelled;
            end_stage_at(i);
            return out;
        }
        if (out.planned) {
            out.kind = Prepared::Kind::Planned;
            return out;
        }
        out.kind = Prepared::Kind::Failed;
        out.ends_stage =
            failed == nullptr || out.planned.error().kind() == CamError::Kind::Cancelled;
        if (out.ends_stage) {
            end_stage_at(i);
        }
        return out;
    });

    std::vector<CuttingGroup> out;
    for (uint64_t i = 0; i < count; ++i) {
        Prepared& node = prepared[i];
        switch (node.kind) {
            case Prepared::Kind::Planned:
                for (CuttingGroup& g : *node.planned) {
                    out.push_back(std::move(g));
                }
                break;
            case Prepared::Kind::Failed:
                if (node.ends_stage) {
                    return std::unexpected(std::move(node.planned.error()));
                }
                failed->push_back(NodeFailure{i, std::move(node.planned.error())});
                break;
            case Prepared::Kind::Cancelled:
                return std::unexpected(CamError::cancelled());
            case Prepared::Kind::NotStarted:
                // Only the nodes after one that ended the stage are skipped,
                // and the loop returned at that one.
                assert(false && "a root node was skipped before the stage ended");
                return std::unexpected(CamError::invalid_state("a root node was not prepared"));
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
