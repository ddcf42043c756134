#include "rid_uri/toolpath/planner/group_planner.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <span>
#include <utility>
#include <vector>

#include "lib_base/saturate.hpp"
#include "lib_polygon/offset.hpp"
#include "rid_uri/path/cut_geometry.hpp"
#include "rid_uri/path/path_orderer.hpp"
#include "rid_uri/toolpath/plan/air_cuts.hpp"
#include "rid_uri/toolpath/plan/arc_check.hpp"
#include "rid_uri/toolpath/plan/height_probe.hpp"
#include "rid_uri/toolpath/plan/keep_out_check.hpp"
#include "rid_uri/toolpath/plan/keep_out_routing.hpp"
#include "rid_uri/toolpath/plan/laser_pulses.hpp"
#include "rid_uri/toolpath/plan/link.hpp"
#include "rid_uri/toolpath/plan/segment_emission.hpp"
#include "rid_uri/toolpath/planner/entry_moves.hpp"
#include "travel_move.hpp"

namespace rid_uri::toolpath::planner {
namespace {

using lib_polygon::Vec2;
using plan::CutSegment;
using plan::CuttingLine;
using plan::CuttingLoop;
using plan::EmissionSettings;
using plan::LinkDecision;
using plan::MoveType;
using plan::ToolMove;
using plan::ToolShape;
using property::EntryStrategy;

// The run with each whole-circle arc cut into two half circles; empty when
// it holds none.
std::vector<CutSegment> halved_circles(std::span<const CutSegment> run) {
    const auto whole = [](const CutSegment& s) {
        return s.is_arc() && std::hypot(s.end.x - s.start.x, s.end.y - s.start.y) < 1e-9;
    };
    if (std::none_of(run.begin(), run.end(), whole)) {
        return {};
    }
    std::vector<CutSegment> out;
    out.reserve(run.size() + 1);
    for (const CutSegment& s : run) {
        if (!whole(s)) {
            out.push_back(s);
            continue;
        }
        const Point3D opposite{2.0 * s.center.x - s.start.x, 2.0 * s.center.y - s.start.y,
                               std::midpoint(s.start.z, s.end.z)};
        out.push_back(CutSegment::arc(s.start, opposite, s.center, s.clockwise, s.power));
        out.push_back(CutSegment::arc(opposite, s.end, s.center, s.clockwise, s.power));
    }
    return out;
}

constexpr double kSamePoint = 1e-6;
// A closed cut is restarted at its point nearest the tool only when that is
// nearer than its start by this share of the tool's diameter.
constexpr double kRestartShare = 0.1;
// The link may follow the previous loop to its point nearest the next start
// for at most this many tool diameters.
constexpr double kLinkAlongShare = 1.5;
constexpr double kMinOverscanStep = 1e-9;

ToolMove move_of(MoveType type, const Point3D& target, double feed = 0.0) {
    ToolMove move;
    move.type = type;
    move.target = target;
    move.feed_rate = feed;
    return move;
}

double distance_xy(const Point3D& a, const Point3D& b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

bool same_point(const Point3D& a, const Point3D& b) {
    return distance_xy(a, b) < kSamePoint && std::fabs(a.z - b.z) < kSamePoint;
}

// Everything one group's cuts share while they are planned.
class GroupPlanner {
  public:
    GroupPlanner(PlannerState& state, const CuttingGroup& group)
        : state_(state),
          group_(group),
          settings_(EmissionSettings::for_group(group, state)),
          laser_(state.batch_kind == plan::kLaserBatch) {}

    [[nodiscard]] CamResult<void> plan_cut(CuttingPath cut);

  private:
    double diameter(double z) const { return tool_diameter_at(group_.tool_shape, z); }
    double link_clearance() const { return std::fmax(state_.clearance, group_.link_lift); }

    void append(const ToolMove& move) {
        state_.moves.push_back(move);
        if (plan::is_positional(move.type)) {
            state_.position = move.target;
        }
    }
    void cut_stock(const Point3D& from, const Point3D& to) {
        state_.stock.apply_move(from, to, std::nullopt, group_.tool_shape, false, 0);
    }
    bool emission_reads_stock(std::span<const CutSegment> segments) const;

    EntrySettings entry_settings(bool skim) const {
        EntrySettings s;
        s.skim = skim;
        s.skim_clearance = link_clearance();
        s.strategy = *group_.entry_strategy;
        s.feed_rate = group_.h_feed_rate;
        s.plunge_feed_rate = group_.v_feed_rate;
        s.tool_shape = group_.tool_shape;
        s.entry_region = group_.entry_region ? &*group_.entry_region : nullptr;
        s.safe_z = state_.safe_z;
        s.floor = state_.link_floor.get();
        return s;
    }

    [[nodiscard]] CamResult<CuttingPath> start_of(const CuttingPath& cut) const;
    [[nodiscard]] CamResult<CuttingPath> restart_near(const CuttingPath& cut, const Point3D& to,
                                                      const Point3D& start) const;
    [[nodiscard]] CamResult<CuttingPath> approach(CuttingPath cut);
    [[nodiscard]] CamResult<CuttingPath> link_to(CuttingPath cut);
    [[nodiscard]] CamResult<void> follow_previous_to(const path::CutPoint& q, double height);
    [[nodiscard]] CamResult<void> emit(const CuttingPath& cut);

    PlannerState& state_;
    const CuttingGroup& group_;
    EmissionSettings settings_;
    bool laser_;
    // No cut of this group planned yet: the tool stands where the previous
    // group left it.
    bool first_of_group_ = true;
};

// The cut turned to start where it should: an open cut at its first point, a
// loop at the vertex on its lowest level nearest the tool.
CamResult<CuttingPath> GroupPlanner::start_of(const CuttingPath& cut) const {
    const auto segments = cut.segments();
    if (!cut.is_loop()) {
        if (segments.empty()) {
            return std::unexpected(CamError::invalid_state("empty cutting line"));
        }
        return cut;
    }
    double lowest = std::numeric_limits<double>::infinity();
    for (const CutSegment& s : segments) {
        lowest = std::fmin(lowest, s.start.z);
    }
    const Point3D& at = state_.position;
    std::optional<size_t> best;
    double best_distance = std::numeric_limits<double>::infinity();
    for (size_t i = 0; i < segments.size(); ++i) {
        const double d = distance_xy(segments[i].start, at);
        if (std::fabs(segments[i].start.z - lowest) <= kLoopLowestLevel &&
            (!best || d < best_distance)) {
            best = i;
            best_distance = d;
        }
    }
    if (!best) {
        for (size_t i = 0; i < segments.size(); ++i) {
            const double d = distance_xy(segments[i].start, at);
            if (!best || d < best_distance) {
                best = i;
                best_distance = d;
            }
        }
    }
    if (!best) {
        return std::unexpected(CamError::invalid_state("empty cutting loop"));
    }
    auto rotated = path::rotate_loop_to(*cut.as_loop(), *best);
    if (!rotated) {
        return std::unexpected(rotated.error());
    }
    if (rotated->segments().empty()) {
        return std::unexpected(CamError::invalid_state("empty cutting loop"));
    }
    return CuttingPath(*rotated);
}

// A loop restarted at its point nearest `to` when that point is nearer than
// `start` by more than a tenth of the tool's diameter and lies on a straight
// segment; else the cut as it is.
CamResult<CuttingPath> GroupPlanner::restart_near(const CuttingPath& cut, const Point3D& to,
                                                  const Point3D& start) const {
    if (!cut.is_loop()) {
        return cut;
    }
    auto nearest = path::closest_point_on_cut(cut, to.x, to.y);
    if (!nearest) {
        return std::unexpected(nearest.error());
    }
    const bool nearer = std::sqrt(nearest->distance_squared) <
                        distance_xy(start, to) - kRestartShare * diameter(start.z);
    if (!nearer || cut.segments()[nearest->segment_index].is_arc()) {
        return cut;
    }
    auto restarted =
        path::restart_loop_at_point(*cut.as_loop(), nearest->segment_index, nearest->point);
    if (!restarted) {
        return std::unexpected(restarted.error());
    }
    return CuttingPath(*restarted);
}

CamResult<CuttingPath> GroupPlanner::approach(CuttingPath cut) {
    const Point3D s = cut.segments().front().start;
    if (!cut.is_loop() && settings_.overscan > 0.0) {
        const std::vector<Point3D> points = plan::plan_segments_points(cut.segments());
        Point3D a = s;
        if (points.size() >= 2) {
            const double dx = points[1].x - points[0].x;
            const double dy = points[1].y - points[0].y;
            const double l = std::hypot(dx, dy);
            if (l >= kMinOverscanStep) {
                a = {s.x - dx / l * settings_.overscan, s.y - dy / l * settings_.overscan, s.z};
            }
        }
        const double travel = state_.travel_height;
        if (!state_.first_cut && state_.position.z < travel) {
            append(move_of(MoveType::Rapid, {state_.position.x, state_.position.y, travel}));
        }
        append(move_of(MoveType::Rapid, {a.x, a.y, travel}));
        append(move_of(MoveType::Rapid, {a.x, a.y, s.z}));
        append(move_of(MoveType::Rapid, s));
        return cut;
    }
    if (state_.first_cut) {
        std::optional<double> link_height;
        if (auto& detached = state_.detached_entry) {
            state_.position = {s.x, s.y, detached->height};
            detached->start = state_.position;
            link_height = detached->height;
        }
        auto end =
            plan_entry_moves(state_.travel_height, state_.clearance, state_.moves, state_.stock,
                             cut, s, state_.position, link_height, entry_settings(false));
        if (!end) {
            return std::unexpected(end.error());
        }
        state_.position = *end;
        return path::restart_at_entry_end(cut, *end);
    }
    return link_to(std::move(cut));
}

CamResult<void> GroupPlanner::follow_previous_to(const path::CutPoint& q, double height) {
    const auto previous = state_.previous_cut->segments();
    for (size_t i = 0; i < q.segment_index && i < previous.size(); ++i) {
        const CutSegment& seg = previous[i];
        const Point3D from{seg.start.x, seg.start.y, height};
        const Point3D to{seg.end.x, seg.end.y, height};
        std::optional<plan::SegmentArc> arc;
        if (seg.is_arc()) {
            auto checked =
                plan::check_arc_center(from, to, plan::SegmentArc{seg.center, seg.clockwise});
            if (!checked) {
                return std::unexpected(checked.error());
            }
            arc = *checked;
        }
        ToolMove move = move_of(
            !arc ? MoveType::Traverse : (arc->clockwise ? MoveType::ArcCw : MoveType::ArcCcw), to,
            group_.h_feed_rate);
        if (arc) {
            move.arc_center = arc->center;
        }
        append(move);
    }
    const CutSegment& holder = previous[std::min(q.segment_index, previous.size() - 1)];
    if (distance_xy(holder.start, q.point) < kSamePoint) {
        return {};
    }
    const Point3D to{q.point.x, q.point.y, height};
    if (!holder.is_arc()) {
        append(move_of(MoveType::Traverse, to, group_.h_feed_rate));
        return {};
    }
    // Part of an arc is followed round it: its chord would cut across the
    // corner the arc rounds.
    auto checked = plan::check_arc_center({holder.start.x, holder.start.y, height}, to,
                                          plan::SegmentArc{holder.center, holder.clockwise});
    if (!checked) {
        return std::unexpected(checked.error());
    }
    if (!*checked) {
        append(move_of(MoveType::Traverse, to, group_.h_feed_rate));
        return {};
    }
    ToolMove move =
        move_of((*checked)->clockwise ? MoveType::ArcCw : MoveType::ArcCcw, to, group_.h_feed_rate);
    move.arc_center = (*checked)->center;
    append(move);
    return {};
}

CamResult<CuttingPath> GroupPlanner::link_to(CuttingPath cut) {
    const Point3D here = state_.position;
    if (cut.is_loop()) {
        auto restarted = restart_near(cut, here, cut.segments().front().start);
        if (!restarted) {
            return std::unexpected(restarted.error());
        }
        cut = std::move(*restarted);
    }
    Point3D s = cut.segments().front().start;
    if (same_point(s, here)) {
        return cut;
    }
    // A lift of 0 joins adjacent cuts of one group. A spindle tool coming
    // from another group may stand at the bottom of other work: its link
    // is chosen against the stock like any lifted one, never one straight
    // move through the material in between.
    // Below the stock top a spindle tool joins them straight only where
    // that move stays inside what the group cuts anyway (its stay-down
    // region); across material it keeps it lifts like any other link.
    const bool joins_group = !first_of_group_ || state_.batch_kind != plan::kSpindleBatch;
    // Over a machined model it must keep above the model besides.
    const bool straight_is_cut =
        (laser_ || std::fmin(here.z, s.z) >= 0.0 ||
         plan::segment_inside_region({here.x, here.y}, {s.x, s.y},
                                     diameter(std::fmin(here.z, s.z)) / 2.0,
                                     group_.stay_down_region)) &&
        (!state_.link_floor || state_.link_floor->clears(here, s));
    if (group_.link_lift == 0.0 && joins_group && straight_is_cut) {
        append(laser_ ? move_of(MoveType::Rapid, s)
                      : move_of(MoveType::Traverse, s, group_.h_feed_rate));
        cut_stock(here, s);
        return cut;
    }
    const double h = here.z + group_.link_lift;
    const double w = diameter(h) / 2.0;

    // The link point: the previous loop's point nearest the next start, when
    // it lies a little along that loop.
    std::optional<path::CutPoint> q;
    if (state_.previous_cut && state_.previous_cut->is_loop()) {
        auto nearest = path::closest_point_on_cut(*state_.previous_cut, s.x, s.y);
        if (!nearest) {
            return std::unexpected(nearest.error());
        }
        const double dx = nearest->point.x - here.x;
        const double dy = nearest->point.y - here.y;
        const double along =
            path::distance_along_cut(state_.previous_cut->segments(), nearest->segment_index,
                                     nearest->point.x, nearest->point.y);
        if (dx * dx + dy * dy >= kSamePoint && along <= kLinkAlongShare * diameter(here.z)) {
            q = *nearest;
            auto restarted = restart_near(cut, q->point, s);
            if (!restarted) {
                return std::unexpected(restarted.error());
            }
            cut = std::move(*restarted);
            s = cut.segments().front().start;
        }
    }

    const auto kind = group_.entry_strategy->kind;
    bool material_above = false;
    if (kind != EntryStrategy::Kind::None && kind != EntryStrategy::Kind::Plunge) {
        double radius = 0.0;
        if (group_.tool_shape) {
            radius = std::fmax(group_.tool_shape->radius_at(s.z), group_.tool_shape->corner_radius);
        }
        material_above =
            plan::stock_top_under_disc(state_.stock, s.x, s.y, radius) > s.z + kSamePoint;
    }
    const Vec2 target{s.x, s.y};
    const auto from_point = [&] { return q ? Vec2{q->point.x, q->point.y} : Vec2{here.x, here.y}; };
    LinkDecision decision = plan::choose_link(state_, from_point(), target, h, w, group_);
    if (q && (material_above || decision.code == LinkDecision::Code::Lift)) {
        q.reset();
        decision = plan::choose_link(state_, from_point(), target, h, w, group_);
    }

    if (!material_above && decision.code != LinkDecision::Code::Retract) {
        const double height = decision.height;
        const Vec2 at{here.x, here.y};
        // A skim follows the stock's voxels, not a model's surface: over a
        // model the link lifts level instead.
        const bool skim = !q && state_.skim_lifts && group_.tool_shape && !state_.link_floor &&
                          plan::segment_inside_region(at, target, diameter(height) / 2.0,
                                                      group_.stay_down_region);
        Point3D stock_from{from_point().x, from_point().y, height};
        if (skim) {
            const ToolShape& tool = *group_.tool_shape;
            Point3D last = here;
            for (const Point3D& p : plan::skim_link_profile(state_.stock, here, s, link_clearance(),
                                                            tool.tip_radius, tool.corner_radius)) {
                append(travel_move(last, p, group_.h_feed_rate));
                cut_stock(last, p);
                last = p;
            }
            stock_from = last;
        } else {
            // Below the stock top the level travel may pass through stock the
            // operation is to remove: it is fed, never a rapid.
            if (q) {
                append(move_of(MoveType::Traverse, {here.x, here.y, height}, group_.h_feed_rate));
                if (auto followed = follow_previous_to(*q, height); !followed) {
                    return std::unexpected(followed.error());
                }
            } else {
                append(move_of(MoveType::Rapid, {here.x, here.y, height}));
            }
            append(travel_move(state_.position, {s.x, s.y, height}, group_.h_feed_rate));
            // The stock loses what the tool sweeps where it goes: level to
            // over the start, then straight down, never the diagonal between.
            cut_stock(stock_from, {s.x, s.y, height});
            stock_from = {s.x, s.y, height};
        }
        const double clearance = state_.clearance;
        if (clearance > 0.0 && state_.position.z > s.z + clearance + kSamePoint) {
            append(move_of(MoveType::Rapid, {s.x, s.y, s.z + clearance}));
        }
        append(move_of(MoveType::Linear, s, group_.v_feed_rate));
        cut_stock(stock_from, s);
        return cut;
    }

    double link_height = state_.safe_z;
    if (decision.code != LinkDecision::Code::Retract && group_.tool_shape) {
        const ToolShape& tool = *group_.tool_shape;
        const double highest = plan::highest_obstacle_along(
            state_.stock, from_point(), target, tool.tip_radius, tool.corner_radius, true);
        link_height =
            std::fmin(state_.safe_z, std::fmax(decision.height, link_clearance() + highest));
    }
    const bool skim = group_.tool_shape && state_.skim_lifts && !state_.link_floor &&
                      plan::segment_inside_region(from_point(), target, w, group_.stay_down_region);
    auto end = plan_entry_moves(state_.travel_height, state_.clearance, state_.moves, state_.stock,
                                cut, s, state_.position, link_height, entry_settings(skim));
    if (!end) {
        return std::unexpected(end.error());
    }
    state_.position = *end;
    return path::restart_at_entry_end(cut, *end);
}

// Whether emitting the segments reads the stock between their moves: the
// feed that follows the tool's engagement samples the stock round each
// segment, and the shank check searches it wherever a segment goes deeper
// than the flutes (as emit_cut_segment does them).
bool GroupPlanner::emission_reads_stock(std::span<const CutSegment> segments) const {
    if (!state_.stock.stock) {
        return false;
    }
    if (settings_.engagement_reference > 0.0 && settings_.tool_shape) {
        return true;
    }
    if (settings_.collision.is_off() || !settings_.flute_length || !settings_.tool_shape) {
        return false;
    }
    const double flutes = *settings_.flute_length;
    return std::any_of(segments.begin(), segments.end(), [&](const CutSegment& seg) {
        return !(flutes >= -std::fmin(seg.start.z, seg.end.z));
    });
}

// Each segment as one move; an open cut the machine may compensate carries
// the compensation codes and, when the controller offsets the tool itself,
// the part edge as programmed points.
CamResult<void> GroupPlanner::emit(const CuttingPath& cut) {
    const std::optional<uint8_t> side = cut.compensation_side();
    std::span<const CutSegment> segments = cut.segments();
    // Under the controller's compensation a whole circle would be programmed
    // as an arc from one edge point back to itself, which has no length to
    // cut: it goes as two half circles.
    std::vector<CutSegment> halves;
    if (side && *side <= 1 && state_.cutter_comp == plan::CutterCompensation::Control) {
        halves = halved_circles(segments);
        if (!halves.empty()) {
            segments = halves;
        }
    }
    // The feeds and checks that read the grid between the segments' moves
    // see each move cleared at once: the group's batch is closed while they
    // are emitted.
    const bool reads = emission_reads_stock(segments);
    if (reads) {
        state_.stock.close_batch();
    }
    const size_t n = segments.size();
    const bool compensated = side && *side <= 1 && group_.tool_shape &&
                             group_.tool_shape->radius_growth <= 0.0 &&
                             state_.batch_kind == plan::kSpindleBatch &&
                             state_.cutter_comp != plan::CutterCompensation::Off && n >= 3 &&
                             !segments.front().is_arc() && !segments.back().is_arc();
    std::vector<std::optional<Point3D>> programmed;
    if (compensated && state_.cutter_comp == plan::CutterCompensation::Control) {
        const ToolShape& tool = *group_.tool_shape;
        const double offset =
            std::fmax(tool.radius_at(segments.front().start.z), tool.corner_radius);
        // The programmed path is the part edge: the tool centre moved towards
        // the part, which lies left of a cut compensated to the right (G42).
        path::OffsetVertexIter it(segments, *side == 1, n, offset, 0, n - 1);
        while (auto step = it.next()) {
            programmed.push_back(step->point);
        }
    }
    for (size_t i = 0; i < n; ++i) {
        const CutSegment& seg = segments[i];
        std::optional<plan::SegmentArc> arc;
        if (seg.is_arc()) {
            arc = plan::SegmentArc{seg.center, seg.clockwise};
        }
        const std::optional<uint32_t> power = seg.power ? seg.power : group_.power;
        if (auto emitted = plan::emit_cut_segment(state_, seg.start, seg.end, arc, !compensated,
                                                  settings_, power);
            !emitted) {
            return std::unexpected(emitted.error());
        }
        if (!compensated) {
            continue;
        }
        ToolMove& move = state_.moves.back();
        const bool last = i + 1 == n;
        if (i == 0) {
            move.compensation = *side == 0 ? 1 : 0;
        } else {
            move.compensation = last ? 2 : 255;
        }
        if (!last && i < programmed.size()) {
            move.programmed_point = programmed[i];
        }
    }
    if (reads && !laser_) {
        state_.stock.open_batch();
    }
    return {};
}

CamResult<void> GroupPlanner::plan_cut(CuttingPath cut) {
    auto started = start_of(cut);
    if (!started) {
        return std::unexpected(started.error());
    }
    auto approached = approach(std::move(*started));
    if (!approached) {
        return std::unexpected(approached.error());
    }
    const CuttingPath& ready = *approached;
    if (auto emitted = emit(ready); !emitted) {
        return std::unexpected(emitted.error());
    }
    const auto segments = ready.segments();
    std::optional<Point3D> overscan_end;
    if (!ready.is_loop() && settings_.overscan > 0.0) {
        overscan_end = plan::overscan_end_point(segments, settings_.overscan);
        if (overscan_end) {
            append(move_of(MoveType::Rapid, *overscan_end));
        }
    }
    if (ready.is_loop()) {
        state_.position = segments.front().start;
    } else {
        state_.position = overscan_end ? *overscan_end : segments.back().end;
    }
    state_.first_cut = false;
    first_of_group_ = false;
    state_.previous_cut = ready;
    return {};
}

void retract(PlannerState& state) {
    if (state.position.z < state.safe_z) {
        state.moves.push_back(
            move_of(MoveType::Rapid, {state.position.x, state.position.y, state.safe_z}));
        state.position.z = state.safe_z;
    }
}

// The cuts in the order they are cut.
CamResult<std::vector<CuttingPath>> ordered_cuts(const PlannerState& state,
                                                 const CuttingGroup& group) {
    const std::vector<CuttingPath>& paths = group.paths;
    // A clearing's own order makes the cut inside out or outside in: it is
    // kept whatever the order mode says.
    if (group.keep_order || group.clearing_order) {
        return paths;
    }
    const Vec2 from{state.position.x, state.position.y};
    const double snap = group.power && group.tool_shape ? group.tool_shape->tip_radius : 0.0;
    if (!group.order_mode || paths.size() < 2) {
        return path::order_paths(paths, from, state.obstacles, snap);
    }
    std::vector<CuttingPath> out = paths;
    if (*group.order_mode == plan::kReversibleOrder &&
        path::distance_to_start(out.back(), from.x, from.y) <
            path::distance_to_start(out.front(), from.x, from.y)) {
        std::reverse(out.begin(), out.end());
    }
    return out;
}

}  // namespace

double tool_diameter_at(const std::optional<ToolShape>& tool, double z) {
    if (!tool) {
        return 1.0;
    }
    const double r = z < 0.0 ? tool->tip_radius + (-z) * tool->radius_growth : tool->tip_radius;
    return std::max(1.0, 2.0 * r);
}

std::vector<plan::ObstacleRegion> grow_obstacles(
    std::span<const plan::KeepOutObstacle> obstacles,
    const std::optional<plan::ToolEnvelope>& envelope) {
    std::vector<plan::ObstacleRegion> out;
    out.reserve(obstacles.size());
    lib_polygon::OffsetOptions options;
    options.execution = lib_polygon::Execution::serial();
    options.miter_limit = 2.0;
    options.verify = false;
    for (const plan::KeepOutObstacle& obstacle : obstacles) {
        const double r =
            envelope ? plan::tool_assembly_radius(*envelope, obstacle.z_top - obstacle.z_bottom)
                     : 0.0;
        if (!(r > 0.0)) {
            out.push_back({obstacle.region, obstacle.z_top});
            continue;
        }
        auto grown = lib_polygon::polygon_offset(obstacle.region, r, options);
        if (grown) {
            out.push_back({std::move(*grown), obstacle.z_top});
        }
    }
    return out;
}

void record_group_span(PlannerState& state, const CuttingGroup& group, bool planned) {
    if (!planned) {
        return;
    }
    plan::GroupSpan span;
    span.operation_name = group.operation_name;
    span.comment = group.comment;
    span.tool_label = group.tool_label;
    span.pause_message = group.pause_message;
    span.rpm = group.rpm;
    if (group.power) {
        span.power = lib_base::saturating_cast<int32_t>(static_cast<double>(*group.power));
    }
    span.h_feed_rate = group.h_feed_rate;
    span.v_feed_rate = group.v_feed_rate;
    span.first_move = state.group_start;
    span.end_move = state.group_start;
    span.tool_number = group.tool_number;
    if (group.operation_id) {
        span.operation_id = group.operation_id->bytes();
    }
    if (state.batch_kind == plan::kSpindleBatch) {
        span.coolant = group.coolant;
    }
    state.spans.push_back(std::move(span));
}

CamResult<void> plan_cutting_group(PlannerState& state, const CuttingGroup& group,
                                   const CancelCheck& cancel) {
    if (group.pause_message) {
        state.group_start = state.moves.size();
        retract(state);
        ToolMove pause = move_of(MoveType::Pause, {0, 0, 0});
        pause.comment = group.pause_message;
        state.moves.push_back(std::move(pause));
        record_group_span(state, group, true);
        return {};
    }
    if (!group.has_cut_settings()) {
        return std::unexpected(CamError::invalid_state("Group must have settings populated"));
    }
    const bool spindle = state.batch_kind == plan::kSpindleBatch;
    const std::optional<plan::ToolEnvelope> envelope =
        plan::tool_envelope(group, state.collet, spindle);
    state.stock.obstacle_regions = grow_obstacles(state.obstacles, envelope);

    const size_t first_move = state.moves.size();
    const Point3D before = state.position;
    const bool tool_changes =
        group.tool_id && state.current_tool && *group.tool_id != *state.current_tool;
    const bool speed_changes =
        spindle && state.spindle_known && group.rpm && state.spindle_rpm != *group.rpm;
    if (tool_changes || speed_changes) {
        retract(state);
        state.previous_cut.reset();
    }
    state.group_start = state.moves.size();

    if (group.tool_id && (!state.current_tool || *state.current_tool != *group.tool_id)) {
        ToolMove change =
            move_of(MoveType::ToolChange, {state.position.x, state.position.y, state.safe_z});
        change.comment = group.tool_label;
        change.number = group.tool_number;
        change.manual = group.manual_tool_change;
        change.silent =
            !state.current_tool && !state.supports_tool_change && !group.manual_tool_change;
        state.moves.push_back(std::move(change));
        state.current_tool = group.tool_id;
        state.spindle_known = false;
    }
    if (group.rpm && (!state.spindle_known || state.spindle_rpm != *group.rpm)) {
        ToolMove speed = move_of(MoveType::SpindleSpeed, {0, 0, 0});
        speed.number = *group.rpm;
        state.moves.push_back(std::move(speed));
        state.spindle_known = true;
        state.spindle_rpm = *group.rpm;
    }
    if (spindle && group.coolant && *group.coolant != state.coolant) {
        ToolMove coolant = move_of(MoveType::Coolant, {0, 0, 0});
        coolant.coolant = group.coolant;
        state.moves.push_back(std::move(coolant));
        state.coolant = *group.coolant;
    }

    auto cuts = ordered_cuts(state, group);
    if (!cuts) {
        return std::unexpected(cuts.error());
    }
    if (state.drop_air_cuts && group.pass_kind == plan::kNormalPass) {
        auto kept = plan::remove_air_cuts(state.stock, *cuts, group.tool_shape);
        if (!kept) {
            return std::unexpected(kept.error());
        }
        cuts = std::move(kept);
    }
    // The comment titles what the group cuts: a group left with nothing to
    // cut (every cut in air, as a clearing pass over stock an earlier pass
    // took) writes no title over nothing.
    if (group.comment && (!cuts->empty() || group.pulses)) {
        ToolMove comment = move_of(MoveType::Comment, {0, 0, 0});
        comment.comment = group.comment;
        state.moves.push_back(std::move(comment));
    }
    GroupPlanner planner(state, group);
    // The cuts' moves are held and cleared together between the steps that
    // read the stock (their probes clear what is held first); a laser's
    // burns change it at once.
    if (state.batch_kind != plan::kLaserBatch) {
        state.stock.open_batch();
    }
    const auto plan_cuts = [&]() -> CamResult<void> {
        for (const CuttingPath& cut : *cuts) {
            if (cancel) {
                if (auto go_on = cancel(); !go_on) {
                    return std::unexpected(go_on.error());
                }
            }
            if (auto planned = planner.plan_cut(cut); !planned) {
                return std::unexpected(planned.error());
            }
        }
        return {};
    };
    const CamResult<void> planned = plan_cuts();
    // What the batch still holds is cleared before anything reads the grid
    // again, a failed group's moves among them.
    state.stock.close_batch();
    if (!planned) {
        return std::unexpected(planned.error());
    }
    auto pulses = plan::plan_laser_pulses(state, group);
    if (!pulses) {
        return std::unexpected(pulses.error());
    }
    if (auto routed = plan::route_rapids_around_keep_outs(state, envelope, first_move, before);
        !routed) {
        return std::unexpected(routed.error());
    }
    plan::check_keep_out_intrusions(state, group, envelope, first_move, before);
    record_group_span(state, group, !cuts->empty() || *pulses);
    return {};
}

}  // namespace rid_uri::toolpath::planner
