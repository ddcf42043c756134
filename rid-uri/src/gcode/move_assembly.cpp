#include "rid_uri/gcode/move_assembly.hpp"

#include <algorithm>
#include <cassert>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "rid_uri/gcode/laser_height.hpp"
#include "rid_uri/gcode/power_limit.hpp"
#include "rid_uri/generation/toolpath_preview.hpp"
#include "rid_uri/operation/surface/surface_finish.hpp"
#include "rid_uri/operation/surface/surface_link_floor.hpp"
#include "rid_uri/operation/surface/surface_roughing.hpp"
#include "rid_uri/project/project.hpp"
#include "rid_uri/project/surface_waste.hpp"
#include "rid_uri/toolpath/plan/planner_state.hpp"
#include "rid_uri/toolpath/plan/planning_stock.hpp"
#include "rid_uri/toolpath/plan/stock_engagement.hpp"
#include "rid_uri/toolpath/planner/group_planner.hpp"

namespace rid_uri::gcode {
namespace {

using generation::GenerationProgress;
using generation::GenerationState;
using generation::GenerationStatus;
using toolpath::plan::MoveType;
using toolpath::plan::PlannerState;
using toolpath::plan::ToolMove;
using toolpath::plan::Toolpath;

// The moves of the segments planned before this one, joined: the prefix of
// every preview of this segment.
std::vector<ToolMove> moves_before(std::span<const Toolpath> planned_so_far) {
    std::vector<ToolMove> moves;
    size_t total = 0;
    for (const Toolpath& segment : planned_so_far) {
        total += segment.moves.size();
    }
    moves.reserve(total);
    for (const Toolpath& segment : planned_so_far) {
        moves.insert(moves.end(), segment.moves.begin(), segment.moves.end());
    }
    return moves;
}

// Publishes the segment planned so far behind the run's earlier segments,
// at most once per interval. Each preview shares the blocks of the one
// before and adds the moves planned since: a long segment is not copied
// whole at every preview.
class LivePreview {
  public:
    LivePreview(const std::shared_ptr<GenerationState>& state, uint64_t id, const Clock& clock,
                std::span<const Toolpath> planned_so_far, uint8_t kind)
        : state_(state),
          id_(id),
          clock_(clock),
          // The merged toolpath's kind is its first segment's.
          blocks_(moves_before(planned_so_far),
                  planned_so_far.empty() ? kind : planned_so_far.front().kind) {}

    void publish(const std::vector<ToolMove>& moves) {
        const auto now = clock_();
        // A clock that went backwards waits like one that did not move.
        if (last_ && now - *last_ < kPreviewInterval) {
            return;
        }
        last_ = now;
        state_->publish_preview(id_, blocks_.next(moves));
    }

  private:
    const std::shared_ptr<GenerationState>& state_;
    uint64_t id_;
    const Clock& clock_;
    generation::PreviewBlocks blocks_;
    std::optional<std::chrono::steady_clock::time_point> last_;
};

// The group's 1-based index n of `count` in the batch, counted on from the
// groups the run planned before this batch.
void report_group_progress(GenerationState& state, uint64_t id, uint64_t n, uint64_t count) {
    const auto [done, total] = state.planned_groups();
    state.set_progress(id, GenerationProgress{std::nullopt, done + n, std::max(total, done + count),
                                              GenerationStatus::PlanningToolpath});
}

// Each span ends where the next begins; the last at the end of the moves.
void close_spans(std::vector<toolpath::plan::GroupSpan>& spans, uint64_t move_count) {
    for (size_t i = 0; i < spans.size(); ++i) {
        spans[i].end_move = i + 1 < spans.size() ? spans[i + 1].first_move : move_count;
        assert(spans[i].first_move <= spans[i].end_move && spans[i].end_move <= move_count);
    }
}

// A laser on a machine without Z travel burns at the one height it stands at:
// every cut and pulse at Z 0, each cut started where it begins, with no ramp
// or helix down to it.
CamResult<toolpath::plan::CuttingGroup> at_fixed_height(const toolpath::plan::CuttingGroup& group) {
    using toolpath::plan::CuttingLoop;
    using toolpath::plan::CuttingPath;
    toolpath::plan::CuttingGroup out = group;
    for (CuttingPath& cut : out.paths) {
        if (const auto line = cut.as_line()) {
            cut = toolpath::plan::line_segments_at_depth(*line, 0.0);
            continue;
        }
        const toolpath::plan::CutRun flat =
            toolpath::plan::plan_segments_at_depth(cut.segments(), 0.0);
        auto loop = CuttingLoop::create(*flat);
        if (!loop) {
            return std::unexpected(std::move(loop.error()));
        }
        cut = *loop;
    }
    if (out.pulses) {
        for (Point3D& p : out.pulses->points) {
            p.z = 0.0;
        }
    }
    if (out.entry_strategy) {
        out.entry_strategy = property::EntryStrategy::none();
    }
    return out;
}

// The depth step a finish is taken to step by where it meets left stock: its
// own depth of cut, or the waterlines' spacing without one.
constexpr double kDefaultFinishStep = 1.0;

// The most stock a surface finish is meant to meet: the allowance the
// project's surface roughing leaves (the largest of them; none without one)
// and a depth of cut of its own.
double finish_engagement_limit(const operation::OperationNode& finish,
                               const std::vector<operation::SharedNode>& nodes) {
    double allowance = 0.0;
    for (const operation::SharedNode& node : nodes) {
        const auto* roughing = dynamic_cast<const operation::SurfaceRoughingOperation*>(node.get());
        if (roughing && roughing->effective_enabled()) {
            allowance = std::fmax(allowance, roughing->roughing_state().finish_allowance);
        }
    }
    const std::optional<double> step = finish.core().effective_depth_of_cut();
    return allowance + (step && *step > 0.0 ? *step : kDefaultFinishStep);
}

}  // namespace

CamResult<void> check_generation_cancelled(const GenerationState& state, uint64_t id) {
    if (state.is_cancelled(id)) {
        return std::unexpected(CamError::cancelled());
    }
    return {};
}

CamResult<AssembledSegment> assemble_operation_moves(
    const std::shared_ptr<GenerationState>& state, uint64_t id,
    const std::shared_ptr<project::Project>& project, const PassRecord& pass,
    const generation::MachineBatch& batch, std::span<const Toolpath> planned_so_far,
    const Clock& clock) {
    const double collinear_tolerance = project->optimization().collinear_tolerance;
    const project::SharedMachine machine = project->machine();
    assert(machine != nullptr);  // every project holds a machine
    const bool laser = batch.kind == tool::ToolClass::Laser;
    const bool fixed_height = laser && !has_z_travel(*machine);
    const double safe_z = fixed_height ? 0.0 : project->safe_z();
    const double clearance = project->clearance();
    const bool skim_lifts = project->skim_lifts();
    const toolpath::plan::CutterCompensation cutter_comp = project->cutter_compensation();

    const auto kind = static_cast<int32_t>(batch.kind);
    LivePreview preview(state, id, clock, planned_so_far, static_cast<uint8_t>(kind));

    PlannerState planner;
    planner.obstacles = project->keep_out_obstacles();
    planner.batch_kind = kind;
    planner.collet = machine->collet;
    planner.supports_tool_change = machine->supports_tool_change;
    planner.cutter_comp = cutter_comp;
    planner.x_acceleration = machine->x_acceleration;
    planner.y_acceleration = machine->y_acceleration;
    planner.collinear_tolerance = collinear_tolerance;
    planner.merge_collinear = true;
    planner.safe_z = safe_z;
    planner.travel_height = safe_z;
    planner.clearance = laser ? 0.0 : clearance;
    planner.skim_lifts = laser ? false : skim_lifts;
    planner.drop_air_cuts = true;
    planner.first_cut = true;
    planner.position = {pass.start_x, pass.start_y, safe_z};
    planner.stock =
        toolpath::plan::PlanningStock::create(pass.stock, static_cast<uint8_t>(kind), safe_z);
    planner.stock.execution = project->execution();

    const toolpath::planner::CancelCheck cancel = [&] {
        return check_generation_cancelled(*state, id);
    };
    // The floors of the surface operations among the batch's groups, made
    // once each; a group of another operation has none. A bottom side's
    // groups are planned mirrored, where the model's floor does not stand.
    std::map<lib_base::Uuid, std::shared_ptr<const toolpath::plan::LinkFloor>> floors;
    const std::vector<operation::SharedNode> nodes =
        project::flatten_operation_tree(project->root_group()->children());
    const auto floor_of = [&](const std::optional<lib_base::Uuid>& operation_id) {
        std::shared_ptr<const toolpath::plan::LinkFloor> floor;
        if (!operation_id) {
            return floor;
        }
        if (const auto it = floors.find(*operation_id); it != floors.end()) {
            return it->second;
        }
        for (const operation::SharedNode& node : nodes) {
            if (node->id() == *operation_id && node->core().side() == operation::Side::Top) {
                floor = operation::surface_link_floor(*node);
            }
        }
        floors.emplace(*operation_id, floor);
        return floor;
    };
    // The limits of the top side's surface finishes among the groups, and
    // the deepest each met beyond its limit.
    struct FinishLimit {
        double limit = 0.0;
        std::string name;
    };
    std::map<lib_base::Uuid, std::optional<FinishLimit>> limits;
    std::map<lib_base::Uuid, size_t> deep_at;
    std::vector<generation::DeepEngagement> deep;
    const auto check_engagement = [&](const toolpath::plan::CuttingGroup& group) {
        if (laser || !group.operation_id || !group.tool_shape) {
            return;
        }
        auto [limit, fresh] = limits.try_emplace(*group.operation_id);
        if (fresh) {
            for (const operation::SharedNode& node : nodes) {
                if (node->id() == *group.operation_id &&
                    node->core().side() == operation::Side::Top &&
                    dynamic_cast<const operation::SurfaceFinishOperation*>(node.get())) {
                    limit->second =
                        FinishLimit{finish_engagement_limit(*node, nodes), node->display_name()};
                }
            }
        }
        if (!limit->second) {
            return;
        }
        const auto found =
            toolpath::plan::deepest_stock_engagement(planner.stock, group, *group.tool_shape);
        if (!found || !(found->depth > limit->second->limit)) {
            return;
        }
        const auto [at, first] = deep_at.try_emplace(*group.operation_id, deep.size());
        if (first) {
            deep.push_back(
                {limit->second->name, found->depth, found->x, found->y, limit->second->limit});
        } else if (found->depth > deep[at->second].depth) {
            deep[at->second].depth = found->depth;
            deep[at->second].x = found->x;
            deep[at->second].y = found->y;
        }
    };
    const uint64_t count = batch.groups.size();
    for (uint64_t n = 1; n <= count; ++n) {
        if (auto cancelled = cancel(); !cancelled) {
            return std::unexpected(std::move(cancelled.error()));
        }
        report_group_progress(*state, id, n, count);
        std::optional<toolpath::plan::CuttingGroup> flat;
        if (fixed_height) {
            auto made = at_fixed_height(batch.groups[n - 1]);
            if (!made) {
                return std::unexpected(std::move(made.error()));
            }
            flat = std::move(*made);
        }
        const toolpath::plan::CuttingGroup& group = flat ? *flat : batch.groups[n - 1];
        planner.stock.entries_in_waste = group.entries_in_waste ? 1 : 0;
        planner.link_floor = laser ? nullptr : floor_of(group.operation_id);
        check_engagement(group);
        if (auto planned = toolpath::planner::plan_cutting_group(planner, group, cancel);
            !planned) {
            return std::unexpected(std::move(planned.error()));
        }
        preview.publish(planner.moves);
    }

    if (!planner.moves.empty() && safe_z > planner.position.z) {
        ToolMove retract;
        retract.type = MoveType::Rapid;
        retract.target = {planner.position.x, planner.position.y, safe_z};
        planner.moves.push_back(retract);
        planner.position.z = safe_z;
    }
    close_spans(planner.spans, planner.moves.size());

    AssembledSegment out;
    out.toolpath.moves = std::move(planner.moves);
    out.toolpath.group_spans = std::move(planner.spans);
    out.toolpath.collision_events = std::move(planner.collision_events);
    out.toolpath.keep_out_intrusions = std::move(planner.intrusions);
    out.toolpath.kind = static_cast<uint8_t>(kind);
    // A laser burns a surface, it cuts nothing past a target volume: its
    // spot reaching over a shape's outline is how the edge gets marked.
    out.overcut_part_voxels = laser ? 0 : planner.stock.overcut_part_voxels;
    out.overcut_waste_voxels = laser ? 0 : planner.stock.overcut_waste_voxels;
    out.deep_engagements = std::move(deep);

    const auto [done, total] = state->planned_groups();
    state->set_planned_groups(id, done + count, total);

    if (laser) {
        apply_laser_power_limit(out.toolpath, batch.groups, *project->tool_list(), *machine);
    }
    return out;
}

}  // namespace rid_uri::gcode
