#include "rid_uri/gcode/move_assembly.hpp"

#include <algorithm>
#include <cassert>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <queue>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "group_chains.hpp"
#include "rid_uri/gcode/laser_height.hpp"
#include "rid_uri/gcode/power_limit.hpp"
#include "rid_uri/generation/toolpath_preview.hpp"
#include "rid_uri/operation/surface/surface_finish.hpp"
#include "rid_uri/operation/surface/surface_link_floor.hpp"
#include "rid_uri/operation/surface/surface_roughing.hpp"
#include "rid_uri/project/project.hpp"
#include "rid_uri/project/surface_waste.hpp"
#include "rid_uri/toolpath/plan/keep_out_routing.hpp"
#include "rid_uri/toolpath/plan/planner_state.hpp"
#include "rid_uri/toolpath/plan/planning_stock.hpp"
#include "rid_uri/toolpath/plan/stock_engagement.hpp"
#include "rid_uri/toolpath/planner/group_planner.hpp"

namespace rid_uri::gcode {
namespace {

using generation::GenerationProgress;
using generation::GenerationState;
using generation::GenerationStatus;
using toolpath::plan::KeepOutIntrusion;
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

// What the segment's groups need of the project's operations, found once
// per operation: the floors of the top side's surface operations (a bottom
// side's groups are planned mirrored, where the model's floor does not
// stand) and the engagement limits of its surface finishes.
class OperationLookups {
  public:
    struct FinishLimit {
        double limit = 0.0;
        std::string name;
    };

    explicit OperationLookups(const project::Project& project)
        : nodes_(project::flatten_operation_tree(project.root_group()->children())) {}

    std::shared_ptr<const toolpath::plan::LinkFloor> floor_of(
        const std::optional<lib_base::Uuid>& operation_id) {
        if (!operation_id) {
            return nullptr;
        }
        const auto [it, fresh] = floors_.try_emplace(*operation_id);
        if (fresh) {
            for (const operation::SharedNode& node : nodes_) {
                if (node->id() == *operation_id && node->core().side() == operation::Side::Top) {
                    it->second = operation::surface_link_floor(*node);
                }
            }
        }
        return it->second;
    }

    const std::optional<FinishLimit>& finish_limit(const lib_base::Uuid& operation_id) {
        const auto [it, fresh] = limits_.try_emplace(operation_id);
        if (fresh) {
            for (const operation::SharedNode& node : nodes_) {
                if (node->id() == operation_id && node->core().side() == operation::Side::Top &&
                    dynamic_cast<const operation::SurfaceFinishOperation*>(node.get())) {
                    it->second =
                        FinishLimit{finish_engagement_limit(*node, nodes_), node->display_name()};
                }
            }
        }
        return it->second;
    }

  private:
    std::vector<operation::SharedNode> nodes_;
    std::map<lib_base::Uuid, std::shared_ptr<const toolpath::plan::LinkFloor>> floors_;
    std::map<lib_base::Uuid, std::optional<FinishLimit>> limits_;
};

// The deepest each top-side surface finish met of the stock the groups
// before it left, beyond its limit, in the order the finishes first did.
class DeepEngagements {
  public:
    void check(const toolpath::plan::PlanningStock& stock,
               const toolpath::plan::CuttingGroup& group, OperationLookups& lookups) {
        if (!group.operation_id || !group.tool_shape) {
            return;
        }
        const auto& limit = lookups.finish_limit(*group.operation_id);
        if (!limit) {
            return;
        }
        const auto found =
            toolpath::plan::deepest_stock_engagement(stock, group, *group.tool_shape);
        if (!found || !(found->depth > limit->limit)) {
            return;
        }
        const auto [at, first] = at_.try_emplace(*group.operation_id, deep_.size());
        if (first) {
            deep_.push_back({limit->name, found->depth, found->x, found->y, limit->limit});
        } else if (found->depth > deep_[at->second].depth) {
            deep_[at->second].depth = found->depth;
            deep_[at->second].x = found->x;
            deep_[at->second].y = found->y;
        }
    }

    std::vector<generation::DeepEngagement> take() { return std::move(deep_); }

  private:
    std::map<lib_base::Uuid, size_t> at_;
    std::vector<generation::DeepEngagement> deep_;
};

// The top of the stock in the planner's frame: no material stands above it.
constexpr double kStockTop = 0.0;

// Chains a worker may start past the one joined next, per thread: the bound
// on the planned chains held for the join (and on how far the preview lags
// the planning).
constexpr size_t kChainsAheadPerThread = 8;

// Which chain of a segment a worker plans next and which planned chain is
// joined next; the caller guards it with its lock. A chain may start once
// every chain in its `after` is planned and when it is fewer than `ahead`
// past the next to join; the lowest such index starts first. After a chain
// fails, no chain after it starts.
class ChainSchedule {
  public:
    ChainSchedule(std::span<const GroupChain> chains, size_t ahead)
        : waiting_(chains.size()),
          waited_by_(chains.size()),
          planned_(chains.size()),
          ahead_(ahead),
          end_(chains.size()) {
        for (size_t c = 0; c < chains.size(); ++c) {
            waiting_[c] = chains[c].after.size();
            for (const size_t before : chains[c].after) {
                assert(before < c);
                waited_by_[before].push_back(c);
            }
            if (waiting_[c] == 0) {
                ready_.push(c);
            }
        }
    }

    bool all_joined() const { return next_join_ == planned_.size(); }

    // The next chain's plan, when it is planned and no join is under way;
    // joining() names it until joined() is called.
    std::optional<CamResult<PlannerState>> take_joinable() {
        if (joining_ || all_joined() || !planned_[next_join_]) {
            return std::nullopt;
        }
        joining_ = true;
        std::optional<CamResult<PlannerState>> out = std::move(planned_[next_join_]);
        planned_[next_join_].reset();
        return out;
    }
    size_t joining() const { return next_join_; }
    void joined() {
        assert(joining_);
        joining_ = false;
        ++next_join_;
    }

    // The chain to plan now, if one may start.
    std::optional<size_t> start() {
        if (ready_.empty() || ready_.top() >= std::min(end_, next_join_ + ahead_)) {
            return std::nullopt;
        }
        const size_t c = ready_.top();
        ready_.pop();
        ++running_;
        return c;
    }
    // Whether the chains being planned and those free to start are at least
    // `workers`.
    bool crowded(size_t workers) const { return running_ + ready_.size() >= workers; }

    void planned(size_t c, CamResult<PlannerState> part) {
        assert(running_ > 0);
        --running_;
        if (!part) {
            end_ = std::min(end_, c + 1);
        }
        for (const size_t later : waited_by_[c]) {
            if (--waiting_[later] == 0) {
                ready_.push(later);
            }
        }
        planned_[c].emplace(std::move(part));
    }

  private:
    // Per chain, the chains it waits for that are not planned yet, and the
    // later chains that wait for it.
    std::vector<size_t> waiting_;
    std::vector<std::vector<size_t>> waited_by_;
    std::priority_queue<size_t, std::vector<size_t>, std::greater<>> ready_;
    std::vector<std::optional<CamResult<PlannerState>>> planned_;
    const size_t ahead_;
    // Chains from here on do not start: one before it failed.
    size_t end_;
    size_t next_join_ = 0;
    size_t running_ = 0;
    bool joining_ = false;
};

bool has_positional_move(const std::vector<ToolMove>& moves) {
    return std::any_of(moves.begin(), moves.end(),
                       [](const ToolMove& m) { return toolpath::plan::is_positional(m.type); });
}

// The first point of the group's first cut (group_chains keeps groups
// without one in a single chain).
Point3D first_point(const toolpath::plan::CuttingGroup& group) {
    for (const toolpath::plan::CuttingPath& path : group.paths) {
        if (!path.segments().empty()) {
            return path.segments().front().start;
        }
    }
    assert(false && "a group planned apart has a cut");
    return {};
}

// Where the group's cuts end, as the cross-operation order takes it: a
// line at its last end, a loop at its last vertex; none without a cut.
std::optional<Point3D> end_of_cuts(const toolpath::plan::CuttingGroup& group) {
    for (auto path = group.paths.rbegin(); path != group.paths.rend(); ++path) {
        if (!path->segments().empty()) {
            const toolpath::plan::CutSegment& last = path->segments().back();
            return path->is_loop() ? last.start : last.end;
        }
    }
    return std::nullopt;
}

ToolMove rapid_to(const Point3D& target) {
    ToolMove move;
    move.type = MoveType::Rapid;
    move.target = target;
    return move;
}

// One machine batch planned into one program segment: the groups in chains
// (group_chains.hpp), each chain on a planner of its own, joined in batch
// order into the segment's planner.
class SegmentAssembly {
  public:
    SegmentAssembly(const std::shared_ptr<GenerationState>& state, uint64_t id,
                    const std::shared_ptr<project::Project>& project, const PassRecord& pass,
                    const generation::MachineBatch& batch, std::span<const Toolpath> planned_so_far,
                    const Clock& clock)
        : state_(state),
          id_(id),
          project_(*project),
          machine_(project->machine()),
          pass_(pass),
          batch_(batch),
          laser_(batch.kind == tool::ToolClass::Laser),
          fixed_height_(laser_ && !has_z_travel(*machine_)),
          lookups_(*project),
          preview_(state, id, clock, planned_so_far, static_cast<uint8_t>(batch.kind)),
          start_(fresh_planner()),
          segment_(start_) {}

    [[nodiscard]] CamResult<AssembledSegment> run() {
        const std::vector<HolderState> holders = holder_states(batch_.groups);
        const std::vector<GroupChain> chains =
            group_chains(batch_.groups, holders, machine_->collet,
                         pass_.stock ? pass_.stock->resolution() : 0.0, plan_apart());
        if (auto planned = chains.size() < 2 ? plan_in_order() : plan_chains(chains, holders);
            !planned) {
            return std::unexpected(std::move(planned.error()));
        }
        return finish();
    }

  private:
    // The planner every chain starts from: the segment's settings, the tool
    // at the pass's origin at the safe Z.
    PlannerState fresh_planner() const {
        const double safe_z = fixed_height_ ? 0.0 : project_.safe_z();
        const auto kind = static_cast<int32_t>(batch_.kind);
        assert(machine_ != nullptr);  // every project holds a machine
        PlannerState planner;
        planner.obstacles = project_.keep_out_obstacles();
        planner.batch_kind = kind;
        planner.collet = machine_->collet;
        planner.supports_tool_change = machine_->supports_tool_change;
        planner.cutter_comp = project_.cutter_compensation();
        planner.x_acceleration = machine_->x_acceleration;
        planner.y_acceleration = machine_->y_acceleration;
        planner.collinear_tolerance = project_.optimization().collinear_tolerance;
        planner.merge_collinear = true;
        planner.safe_z = safe_z;
        planner.travel_height = safe_z;
        planner.clearance = laser_ ? 0.0 : project_.clearance();
        planner.skim_lifts = laser_ ? false : project_.skim_lifts();
        planner.drop_air_cuts = true;
        planner.first_cut = true;
        planner.position = {pass_.start_x, pass_.start_y, safe_z};
        planner.stock =
            toolpath::plan::PlanningStock::create(pass_.stock, static_cast<uint8_t>(kind), safe_z);
        planner.stock.execution = project_.execution();
        return planner;
    }

    // Groups may be planned apart in a spindle segment without keep-outs to
    // route round, whose groups machine no model and check no finish.
    bool plan_apart() {
        if (batch_.kind != tool::ToolClass::Spindle || !segment_.obstacles.empty() ||
            !pass_.stock) {
            return false;
        }
        return std::all_of(batch_.groups.begin(), batch_.groups.end(), [&](const auto& group) {
            return !lookups_.floor_of(group.operation_id) &&
                   !(group.operation_id && lookups_.finish_limit(*group.operation_id));
        });
    }

    CamResult<void> cancelled() const { return check_generation_cancelled(*state_, id_); }

    // The groups one after another on the segment's planner, each reported
    // before and previewed after it is planned.
    CamResult<void> plan_in_order() {
        const toolpath::planner::CancelCheck cancel = [this] { return cancelled(); };
        DeepEngagements deep;
        for (size_t i = 0; i < batch_.groups.size(); ++i) {
            if (auto go_on = cancelled(); !go_on) {
                return go_on;
            }
            report_group_progress(*state_, id_, i + 1, batch_.groups.size());
            std::optional<toolpath::plan::CuttingGroup> flat;
            if (fixed_height_) {
                auto made = at_fixed_height(batch_.groups[i]);
                if (!made) {
                    return std::unexpected(std::move(made.error()));
                }
                flat = std::move(*made);
            }
            const toolpath::plan::CuttingGroup& group = flat ? *flat : batch_.groups[i];
            segment_.stock.entries_in_waste = group.entries_in_waste ? 1 : 0;
            segment_.link_floor = laser_ ? nullptr : lookups_.floor_of(group.operation_id);
            if (!laser_) {
                deep.check(segment_.stock, group, lookups_);
            }
            if (auto planned = toolpath::planner::plan_cutting_group(segment_, group, cancel);
                !planned) {
                return planned;
            }
            preview_.publish(segment_.moves);
        }
        deep_ = deep.take();
        return {};
    }

    // Where a chain after the first starts: its first group's first cut,
    // chosen and started as though the tool came from where the group before
    // ends its cuts, is entered from over its start at the height links
    // cross the stock at; the holder holds what the groups before leave in
    // it (no change: group_chains joins a group the holder changes for to
    // the chain before).
    PlannerState chain_start(const GroupChain& chain, const HolderState& holder) const {
        PlannerState planner = start_;
        if (chain.first == 0) {
            return planner;
        }
        const toolpath::plan::CuttingGroup& group = batch_.groups[chain.first];
        assert(!holder_changes(holder, group));
        planner.current_tool = holder.tool;
        planner.spindle_known = holder.spindle_known;
        planner.spindle_rpm = holder.spindle_rpm;
        planner.coolant = holder.coolant;
        const double lift = std::fmax(planner.clearance, group.link_lift);
        const double height =
            lift > 0.0 ? std::fmin(planner.safe_z, kStockTop + lift) : planner.safe_z;
        const Point3D from =
            end_of_cuts(batch_.groups[chain.first - 1]).value_or(first_point(group));
        planner.position = {from.x, from.y, height};
        planner.detached_entry = PlannerState::DetachedEntry{height, std::nullopt};
        return planner;
    }

    // The chain's groups on a planner of its own, whose stock updates walk
    // on `walks`. Called on several threads at once for chains that meet
    // none of each other.
    CamResult<PlannerState> plan_chain(const GroupChain& chain,
                                       const std::vector<HolderState>& holders,
                                       const lib_polygon::Execution& walks) const {
        PlannerState planner = chain_start(chain, holders[chain.first]);
        planner.stock.execution = walks;
        const toolpath::planner::CancelCheck cancel = [this] { return cancelled(); };
        for (size_t i = chain.first; i < chain.end; ++i) {
            const toolpath::plan::CuttingGroup& group = batch_.groups[i];
            planner.stock.entries_in_waste = group.entries_in_waste ? 1 : 0;
            if (auto planned = toolpath::planner::plan_cutting_group(planner, group, cancel);
                !planned) {
                return std::unexpected(std::move(planned.error()));
            }
        }
        return planner;
    }

    // The chains on the run's workers, each started as soon as the earlier
    // chains it meets are planned (group_chains.hpp: it reads the stock they
    // leave, and no chain planned beside it changes that), the lowest
    // index first, and joined in batch order by the worker that finds the
    // next one planned. A chain that fails stops the start of the chains
    // after it, not of those before: the join meets the failure the batch
    // order meets first.
    CamResult<void> plan_chains(const std::vector<GroupChain>& chains,
                                const std::vector<HolderState>& holders) {
        const lib_polygon::Execution execution = project_.execution();
        const size_t workers = std::max<size_t>(1, execution.requested_workers());
        ChainSchedule schedule(chains, workers * kChainsAheadPerThread);
        std::mutex mutex;
        std::condition_variable changed;
        std::optional<CamResult<void>> failed;
        bool stop = false;
        const auto work = [&](size_t) {
            std::unique_lock lock(mutex);
            try {
                while (!stop && !schedule.all_joined()) {
                    if (std::optional<CamResult<PlannerState>> next = schedule.take_joinable()) {
                        const size_t c = schedule.joining();
                        lock.unlock();
                        CamResult<void> joined = join(chains[c], *next);
                        lock.lock();
                        schedule.joined();
                        if (!joined) {
                            failed.emplace(std::move(joined));
                            stop = true;
                        }
                        changed.notify_all();
                        continue;
                    }
                    if (const std::optional<size_t> c = schedule.start()) {
                        // With a chain for every worker, each chain's stock
                        // updates walk on its own thread: a walk spread over
                        // threads busy with other chains waits for them.
                        const lib_polygon::Execution walks = schedule.crowded(workers)
                                                                 ? lib_polygon::Execution::serial()
                                                                 : execution;
                        lock.unlock();
                        CamResult<PlannerState> part = plan_chain(chains[*c], holders, walks);
                        lock.lock();
                        schedule.planned(*c, std::move(part));
                        changed.notify_all();
                        continue;
                    }
                    changed.wait(lock);
                }
            } catch (...) {
                if (!lock.owns_lock()) {
                    lock.lock();
                }
                stop = true;
                changed.notify_all();
                throw;
            }
            return true;
        };
        std::vector<size_t> seats(std::min(workers, chains.size()));
        std::iota(seats.begin(), seats.end(), size_t{0});
        execution.map(seats, work);
        if (failed) {
            return std::move(*failed);
        }
        assert(schedule.all_joined());
        return {};
    }

    // Appends a planned chain to the segment, after the link from where the
    // segment leaves the tool to where the chain starts: up to the chain's
    // height (or level at the tool's, when higher), across, and down. The
    // link crosses the stock above its top, which no group changes. Each
    // group is reported as it joins, and the segment previewed after.
    CamResult<void> join(const GroupChain& chain, CamResult<PlannerState>& planned) {
        for (size_t i = chain.first; i < chain.end; ++i) {
            if (auto go_on = cancelled(); !go_on) {
                return go_on;
            }
            if (!planned) {
                return std::unexpected(std::move(planned.error()));
            }
            report_group_progress(*state_, id_, i + 1, batch_.groups.size());
        }
        PlannerState& part = *planned;
        const size_t base = segment_.moves.size();
        if (chain.first > 0 && has_positional_move(part.moves)) {
            assert(part.detached_entry && part.detached_entry->start);
            const Point3D from = segment_.position;
            const Point3D start = part.detached_entry->start.value_or(part.position);
            const double level = std::fmax(from.z, start.z);
            if (from.z < level) {
                segment_.moves.push_back(rapid_to({from.x, from.y, level}));
            }
            // A part that travels on level from its start (to a helix's
            // entry) is met on the way: the link goes straight there.
            const auto first =
                std::find_if(part.moves.begin(), part.moves.end(),
                             [](const auto& m) { return toolpath::plan::is_positional(m.type); });
            const bool travels_on =
                level == start.z && first->type == MoveType::Rapid && first->target.z == start.z;
            if (!travels_on && (from.x != start.x || from.y != start.y)) {
                segment_.moves.push_back(rapid_to({start.x, start.y, level}));
            }
            if (level > start.z) {
                segment_.moves.push_back(rapid_to(start));
            }
        }
        const size_t link = segment_.moves.size() - base;
        for (toolpath::plan::GroupSpan& span : part.spans) {
            span.first_move = span.first_move == 0 ? base : span.first_move + base + link;
            segment_.spans.push_back(std::move(span));
        }
        segment_.moves.insert(segment_.moves.end(), part.moves.begin(), part.moves.end());
        segment_.collision_events.insert(segment_.collision_events.end(),
                                         part.collision_events.begin(),
                                         part.collision_events.end());
        segment_.intrusions.insert(segment_.intrusions.end(), part.intrusions.begin(),
                                   part.intrusions.end());
        if (chain.first == 0 || has_positional_move(part.moves)) {
            segment_.position = part.position;
        }
        segment_.stock.overcut_part_voxels += part.stock.overcut_part_voxels;
        segment_.stock.overcut_waste_voxels += part.stock.overcut_waste_voxels;
        preview_.publish(segment_.moves);
        return {};
    }

    // The travel back to where the segment started, which the program's
    // closing lines make, kept out of the keep-outs with the envelope of the
    // tool the segment ends with.
    CamResult<void> plan_return() {
        PlannerState& planner = segment_;
        const bool spindle = batch_.kind == tool::ToolClass::Spindle;
        for (auto group = batch_.groups.rbegin(); group != batch_.groups.rend(); ++group) {
            if (const std::optional<toolpath::plan::ToolEnvelope> envelope =
                    toolpath::plan::tool_envelope(*group, planner.collet, spindle)) {
                return toolpath::plan::plan_return_travel(planner, *group, envelope,
                                                          {pass_.start_x, pass_.start_y});
            }
        }
        return {};
    }

    // The group of the batch a span records: the first with its operation
    // and tool number (an operation's groups share their tool).
    const toolpath::plan::CuttingGroup* group_of(const toolpath::plan::GroupSpan& span) const {
        for (const toolpath::plan::CuttingGroup& group : batch_.groups) {
            const bool same_operation = group.operation_id
                                            ? span.operation_id == group.operation_id->bytes()
                                            : !span.operation_id;
            if (same_operation && group.tool_number == span.tool_number) {
                return &group;
            }
        }
        return nullptr;
    }

    // The rapids the return from `from` to the pass's start makes round the
    // keep-outs with `group`'s tool (its last leg, which a program's closing
    // lines make, left out); what still enters one is added to `intrusions`.
    CamResult<std::vector<Point3D>> travel_home(const toolpath::plan::CuttingGroup& group,
                                                const Point3D& from,
                                                std::vector<KeepOutIntrusion>& intrusions) const {
        const std::optional<toolpath::plan::ToolEnvelope> envelope = toolpath::plan::tool_envelope(
            group, segment_.collet, batch_.kind == tool::ToolClass::Spindle);
        PlannerState travel;
        travel.collet = segment_.collet;
        travel.batch_kind = segment_.batch_kind;
        travel.obstacles = segment_.obstacles;
        travel.moves.push_back(rapid_to(from));
        travel.position = from;
        if (auto planned = toolpath::plan::plan_return_travel(travel, group, envelope,
                                                              {pass_.start_x, pass_.start_y});
            !planned) {
            return std::unexpected(std::move(planned.error()));
        }
        intrusions.insert(intrusions.end(), travel.intrusions.begin(), travel.intrusions.end());
        std::vector<Point3D> out;
        for (size_t i = 1; i < travel.moves.size(); ++i) {
            out.push_back(travel.moves[i].target);
        }
        return out;
    }

    // With a file for each tool the machine goes home at the end of each
    // file and comes back at the start of the next: at every tool change
    // after the first move, the way home from over the change with the tool
    // before it and the way back with the tool after it, planned as the
    // segment's own return is (the way back is the way home reversed). What
    // they leave in a keep-out is the segment's, as its return's is.
    CamResult<std::vector<toolpath::plan::SectionTravel>> plan_section_travels() {
        std::vector<toolpath::plan::SectionTravel> out;
        const PlannerState& planner = segment_;
        if (planner.obstacles.empty()) {
            return out;
        }
        std::vector<KeepOutIntrusion> found;
        bool moved = false;
        for (size_t i = 0; i < planner.moves.size(); ++i) {
            const ToolMove& move = planner.moves[i];
            if (move.type == MoveType::ToolChange && moved) {
                // The group that ends before the change, and the one the
                // change opens.
                const toolpath::plan::CuttingGroup* old_group = nullptr;
                const toolpath::plan::CuttingGroup* new_group = nullptr;
                for (const toolpath::plan::GroupSpan& span : planner.spans) {
                    if (span.first_move < i && span.first_move < span.end_move) {
                        old_group = group_of(span);
                    } else if (span.first_move == i) {
                        new_group = group_of(span);
                    }
                }
                toolpath::plan::SectionTravel travel;
                travel.tool_change = i;
                if (old_group) {
                    auto leaving = travel_home(*old_group, move.target, found);
                    if (!leaving) {
                        return std::unexpected(std::move(leaving.error()));
                    }
                    travel.leaving = std::move(*leaving);
                }
                if (new_group) {
                    auto coming = travel_home(*new_group, move.target, found);
                    if (!coming) {
                        return std::unexpected(std::move(coming.error()));
                    }
                    travel.arriving.assign(coming->rbegin(), coming->rend());
                }
                if (!travel.leaving.empty() || !travel.arriving.empty()) {
                    out.push_back(std::move(travel));
                }
            }
            moved = moved || toolpath::plan::is_positional(move.type);
        }
        for (KeepOutIntrusion& intrusion : found) {
            const bool known = std::any_of(
                planner.intrusions.begin(), planner.intrusions.end(),
                [&](const KeepOutIntrusion& k) { return k.keep_out_id == intrusion.keep_out_id; });
            if (!known) {
                segment_.intrusions.push_back(std::move(intrusion));
            }
        }
        return out;
    }

    // The final retract and return, the spans closed, the counts, and a
    // laser's power limit.
    CamResult<AssembledSegment> finish() {
        PlannerState& planner = segment_;
        if (!planner.moves.empty() && planner.safe_z > planner.position.z) {
            planner.moves.push_back(
                rapid_to({planner.position.x, planner.position.y, planner.safe_z}));
            planner.position.z = planner.safe_z;
        }
        if (auto returned = plan_return(); !returned) {
            return std::unexpected(std::move(returned.error()));
        }
        close_spans(planner.spans, planner.moves.size());
        CamResult<std::vector<toolpath::plan::SectionTravel>> travels = plan_section_travels();
        if (!travels) {
            return std::unexpected(std::move(travels.error()));
        }

        AssembledSegment out;
        out.toolpath.section_travels = std::move(*travels);
        out.toolpath.moves = std::move(planner.moves);
        out.toolpath.group_spans = std::move(planner.spans);
        out.toolpath.collision_events = std::move(planner.collision_events);
        out.toolpath.keep_out_intrusions = std::move(planner.intrusions);
        out.toolpath.kind = static_cast<uint8_t>(batch_.kind);
        // A laser burns a surface, it cuts nothing past a target volume: its
        // spot reaching over a shape's outline is how the edge gets marked.
        out.overcut_part_voxels = laser_ ? 0 : planner.stock.overcut_part_voxels;
        out.overcut_waste_voxels = laser_ ? 0 : planner.stock.overcut_waste_voxels;
        out.deep_engagements = std::move(deep_);

        const auto [done, total] = state_->planned_groups();
        state_->set_planned_groups(id_, done + batch_.groups.size(), total);
        if (laser_) {
            apply_laser_power_limit(out.toolpath, batch_.groups, *project_.tool_list(), *machine_);
        }
        return out;
    }

    const std::shared_ptr<GenerationState>& state_;
    uint64_t id_;
    const project::Project& project_;
    const project::SharedMachine machine_;
    const PassRecord& pass_;
    const generation::MachineBatch& batch_;
    const bool laser_;
    const bool fixed_height_;
    OperationLookups lookups_;
    LivePreview preview_;
    // What every chain's planner starts from, and the segment's.
    const PlannerState start_;
    PlannerState segment_;
    std::vector<generation::DeepEngagement> deep_;
};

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
    return SegmentAssembly(state, id, project, pass, batch, planned_so_far, clock).run();
}

}  // namespace rid_uri::gcode
