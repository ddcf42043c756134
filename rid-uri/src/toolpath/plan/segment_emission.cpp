/*
 * Turns planned cut segments into machine moves in the planner state. The settings of a group are
 * gathered once, with a table of sample directions round the tool, and are then read for each
 * segment. A segment has its arc checked, its feed lowered for engagement, plunge and arc
 * acceleration, and is then appended or merged into the last straight move. After that the shank
 * and collet are tested against the stock and the cut is applied to it. That order matters, as the
 * engagement and collision tests must see the stock as it was before this segment.
 */
#include "rid_uri/toolpath/plan/segment_emission.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <span>
#include <vector>

#include "lib_base/saturate.hpp"
#include "lib_voxel/contact_search.hpp"
#include "lib_voxel/sweep_volume.hpp"
#include "lib_voxel/volume_query.hpp"
#include "rid_uri/toolpath/plan/arc_check.hpp"
#include "rid_uri/toolpath/plan/stock_probe.hpp"

namespace rid_uri::toolpath::plan {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
// Feeds closer than this (mm/min) are one feed for merging.
constexpr double kSameFeed = 0.001;
// The most ends one straight move may be extended over: each extension
// checks them all.
constexpr size_t kMaxMergedEnds = 256;

// The engagement of the tool at the chord's midpoint: the share of its
// circumference in material, as (1 − cos(θ/2)) / 2 of the longest run θ of
// samples in material; none when no sample is.
std::optional<double> engagement_at(const lib_voxel::VoxelGrid& grid, const Point3D& m, double r,
                                    const EmissionSettings& settings) {
    // Both tables are indexed by the same i, so the shorter one sets the count.
    const size_t n = std::min(settings.sample_cos.size(), settings.sample_sin.size());
    std::vector<bool> material(n);
    size_t count = 0;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t state = grid.material_at_point(m.x + r * settings.sample_cos[i],
                                                     m.y + r * settings.sample_sin[i], m.z);
        material[i] = (state & lib_voxel::kMaterialBit) != 0;
        count += material[i] ? 1 : 0;
    }
    if (count == 0) {
        return std::nullopt;
    }
    // With no sample in air there is no starting point for the walk below, and a full circle is
    // full engagement anyway.
    if (count == n) {
        return 1.0;
    }
    // Walk once round from the first sample in air, so that a run that wraps
    // past the end of the list is counted whole.
    const size_t first_air =
        static_cast<size_t>(std::find(material.begin(), material.end(), false) - material.begin());
    size_t longest = 0;
    size_t run = 0;
    // k runs to n inclusive, so the walk ends on the first air sample again, after every other
    // sample has been seen once.
    for (size_t k = 1; k <= n; ++k) {
        if (material[(first_air + k) % n]) {
            longest = std::max(longest, ++run);
        } else {
            run = 0;
        }
    }
    // With 4 of 8 samples in one run, θ is π and the result is (1 − 0) / 2 = 0.5, a tool half
    // engaged. Separate runs are not added up; the longest one decides.
    const double theta = kTwoPi * static_cast<double>(longest) / static_cast<double>(n);
    return (1.0 - std::cos(theta / 2.0)) / 2.0;
}

// Scales the feed by reference / engagement, held between kMinFeedShare and 1, so it can slow a
// cut but not speed it up. A reference of 0.25 at engagement 0.5 halves the feed, unless
// kMinFeedShare is higher. Without a reference, tool shape, stock or material at the midpoint, the
// feed comes back unchanged.
double engagement_feed(double feed, const PlannerState& state, const Point3D& start,
                       const Point3D& end, const EmissionSettings& settings) {
    if (!(settings.engagement_reference > 0.0) || !settings.tool_shape || !state.stock.stock) {
        return feed;
    }
    const Point3D m{(start.x + end.x) / 2.0, (start.y + end.y) / 2.0, (start.z + end.z) / 2.0};
    // The radius is taken at the midpoint's height, so on a sloping move it is that of the middle
    // and not of either end.
    const double r = settings.tool_shape->radius_at(m.z);
    if (!(r > 0.0)) {
        return feed;
    }
    const std::optional<double> u = engagement_at(*state.stock.stock, m, r, settings);
    if (!u || !(*u > 0.0)) {
        return feed;
    }
    return feed * std::min(1.0, std::max(kMinFeedShare, settings.engagement_reference / *u));
}

// Limits the speed on an arc so that v² / R stays within what the slower axis can accelerate. The
// floor of kMinFeedShare times the feed wins over that limit on very tight arcs.
double arc_acceleration_feed(double feed, const PlannerState& state, const Point3D& start,
                             const SegmentArc& arc) {
    // Written as a negated comparison so that a NaN also leaves the feed alone.
    if (!(feed > 0.0) || !(state.x_acceleration > 0.0) || !(state.y_acceleration > 0.0)) {
        return feed;
    }
    const double dx = start.x - arc.center.x;
    const double dy = start.y - arc.center.y;
    const double rr = dx * dx + dy * dy;
    if (rr == 0.0) {
        return feed;
    }
    // The inner root turns rr into the radius, and 60 turns a speed per second into a feed per
    // minute. Radius 1 and acceleration 100 give 10 per second, so 600 per minute.
    const double v =
        60.0 * std::sqrt(std::sqrt(rr) * std::min(state.x_acceleration, state.y_acceleration));
    return v < feed ? std::max(kMinFeedShare * feed, v) : feed;
}

ToolMove cut_move(MoveType type, const Point3D& target, double feed,
                  std::optional<uint32_t> power) {
    ToolMove move;
    move.type = type;
    move.target = target;
    move.feed_rate = feed;
    move.power = power;
    return move;
}

// Whether q lies within `tol` of the line through p and n (|n - p|² = nn).
bool near_line(const Point3D& p, const Point3D& n, double nn, const Point3D& q, double tol) {
    const double ux = n.x - p.x;
    const double uy = n.y - p.y;
    const double uz = n.z - p.z;
    const double qx = q.x - p.x;
    const double qy = q.y - p.y;
    const double qz = q.z - p.z;
    const double cx = qy * uz - qz * uy;
    const double cy = qz * ux - qx * uz;
    const double cz = qx * uy - qy * ux;
    // The cross product's length is the distance from the line times |n - p|, so comparing squares
    // against nn needs neither a root nor a division.
    return cx * cx + cy * cy + cz * cz <= nn * tol * tol;
}

// The ends the last move was extended over, none when the record is of
// another move.
std::span<const Point3D> merged_ends(const PlannerState& state) {
    // The record is matched by the move's index, start and end, so it goes stale by itself when
    // another move is appended or the last one is changed elsewhere. The returned span views
    // state.merged.ends and should not be kept across a new record.
    const std::vector<ToolMove>& moves = state.moves;
    const PlannerState::MergedEnds& merged = state.merged;
    if (moves.size() < 2 || merged.move != moves.size() - 1 ||
        !(merged.start == moves[moves.size() - 2].target) || !(merged.end == moves.back().target)) {
        return {};
    }
    return merged.ends;
}

// Whether a straight move to `n` at `feed` may extend the last move instead.
// Never across the start of the group (the last move would then be another
// group's, in another group's span), and never into a move that carries a
// compensation code or a programmed point, which the rewrite would drop.
// The longer move must pass within the tolerance of every end it replaces.
bool extends_last(const PlannerState& state, const Point3D& n, double feed,
                  std::optional<uint32_t> power) {
    const std::vector<ToolMove>& moves = state.moves;
    // The move before the last supplies the start point of the last one, hence at least two moves.
    if (!state.merge_collinear || moves.size() < 2 || moves.size() <= state.group_start) {
        return false;
    }
    const ToolMove& last = moves.back();
    const ToolMove& before = moves[moves.size() - 2];
    if (last.type != MoveType::Linear || last.compensation != 255 || last.programmed_point ||
        !is_positional(before.type) || std::fabs(last.feed_rate - feed) >= kSameFeed ||
        last.power != power) {
        return false;
    }
    const Point3D& p = before.target;
    const Point3D& l = last.target;
    const double lx = l.x - p.x;
    const double ly = l.y - p.y;
    const double lz = l.z - p.z;
    const double ll = lx * lx + ly * ly + lz * lz;
    const double nx = n.x - p.x;
    const double ny = n.y - p.y;
    const double nz = n.z - p.z;
    const double tol = state.collinear_tolerance;
    // A last move shorter than 1e-6 has no usable direction, so the tests against its line are
    // left out and just the checks on the longer move below apply.
    if (ll >= 1e-12) {
        const double cx = ny * lz - nz * ly;
        const double cy = nz * lx - nx * lz;
        const double cz = nx * ly - ny * lx;
        // The projection of the new step on the last move's direction; negative means doubling
        // back. From 0 to 10 and then to 8 gives 10 · (−2) = −20, which is refused, since a merged
        // move would stop at 8 and lose the stretch to 10.
        const double ahead = lx * (n.x - l.x) + ly * (n.y - l.y) + lz * (n.z - l.z);
        if (!(cx * cx + cy * cy + cz * cz < ll * tol * tol && ahead >= 0.0)) {
            return false;
        }
    }
    const std::span<const Point3D> ends = merged_ends(state);
    if (ends.size() >= kMaxMergedEnds) {
        return false;
    }
    const double nn = nx * nx + ny * ny + nz * nz;
    // The current end is not in the record yet, so it is tested apart from the older ones.
    if (!near_line(p, n, nn, l, tol)) {
        return false;
    }
    // Testing just the newest end would let small bends add up along a gentle curve until the
    // merged move strayed from its early points.
    return std::all_of(ends.begin(), ends.end(),
                       [&](const Point3D& q) { return near_line(p, n, nn, q, tol); });
}

// Records that the last move is about to be extended to `n` over its end.
void record_merged_end(PlannerState& state, const Point3D& n) {
    const std::vector<ToolMove>& moves = state.moves;
    const Point3D& p = moves[moves.size() - 2].target;
    const Point3D& l = moves.back().target;
    PlannerState::MergedEnds& merged = state.merged;
    // An empty result means the record belongs to another move or to none, so it is started afresh
    // for this one.
    if (merged_ends(state).empty()) {
        merged.move = moves.size() - 1;
        merged.start = p;
        merged.ends.clear();
    }
    merged.ends.push_back(l);
    merged.end = n;
}

// Whether a voxel with a bit of `mask` lies inside the band swept along the
// move as the machine cuts it, and the same with marking: an arc move is
// searched along its arc, not its chord, which would cut across the material
// a corner's arc goes round and miss what the arc's outer side reaches.
bool band_meets_material(lib_voxel::VoxelGrid& grid, const Point3D& start, const Point3D& end,
                         const std::optional<MoveArc>& arc, const lib_voxel::SweepProfile& band,
                         bool mark) {
    const std::unique_ptr<lib_voxel::Volume> volume =
        lib_voxel::sweep_volume(move_sweep(grid, start, end, arc, band, start.z, end.z));
    const lib_voxel::VolumeQuery query = lib_voxel::VolumeQuery::in_grid(*volume, grid);
    return mark ? lib_voxel::mark_met_in_volume(grid, query, lib_voxel::kMaterialBit)
                : lib_voxel::volume_meets_material(
                      grid, query, lib_voxel::StateSet::any_bit(lib_voxel::kMaterialBit));
}

// The shank (and collet) check of one move; records an event for the first
// move of each run of meeting moves.
void check_shank_and_collet(PlannerState& state, const Point3D& start, const Point3D& end,
                            const std::optional<MoveArc>& arc, const EmissionSettings& settings) {
    if (settings.collision.is_off() || !settings.flute_length || !settings.tool_shape ||
        !state.stock.stock) {
        return;
    }
    lib_voxel::VoxelGrid& grid = *state.stock.stock;
    const double flutes = *settings.flute_length;
    // Depth is measured down from z = 0 to the lower end of the move: ends at −5 and −15 give 15.
    const double depth = -std::fmin(start.z, end.z);
    // With flutes of 20 and a depth of 15 nothing above the flutes is below z = 0. The run is
    // reset so that a later contact counts as a new one.
    if (flutes >= depth) {
        state.collision_run.reset();
        return;
    }
    const ToolShape& tool = *settings.tool_shape;
    const double e = grid.resolution();
    const double top = tool.radius_above_flutes(flutes, settings.shank_radius);
    // The radius is drawn in by one voxel, so that touching the wall the tool has just cut does
    // not count as a contact, but it never falls below one voxel. At a resolution of 0.5, a radius
    // of 3 is tested as 2.5 and one of 0.6 as 0.5.
    const double k = std::max(top - e, e);
    const lib_voxel::SweepProfile shank{flutes, depth, k, k, 0.0};
    std::optional<uint8_t> kind;
    if (state.collet) {
        const double half = state.collet->diameter / 2.0;
        // The collet's wall angle is in degrees. At 45°, 4 units between flute length and depth
        // widen the radius by 4.
        const double widening =
            (depth - flutes) * std::tan(state.collet->wall_angle * std::numbers::pi / 180.0);
        const lib_voxel::SweepProfile cone{flutes, depth, std::max(k, half),
                                           std::max(k, half + widening), 0.0};
        // The cone is at least as wide as the shank at both heights, so if it meets nothing the
        // shank cannot either. It has done the marking, so the narrower search just tells kind 0,
        // shank contact, from kind 1, contact of the cone alone.
        if (band_meets_material(grid, start, end, arc, cone, true)) {
            kind = band_meets_material(grid, start, end, arc, shank, false) ? 0 : 1;
        }
    } else if (band_meets_material(grid, start, end, arc, shank, true)) {
        kind = 0;
    }
    if (!kind) {
        state.collision_run.reset();
        return;
    }
    const CollisionRun run{settings.collision, *kind};
    // A run is the collision origin together with the kind, so a change from collet to shank
    // contact reports a second event even with no clear move between them.
    if (state.collision_run != run) {
        CollisionEvent event;
        event.labels = settings.labels;
        event.operation_name = settings.operation_name;
        event.position = end;
        if (settings.collision.check == CollisionOrigin::Check::OnWithOperation) {
            event.has_operation_id = 1;
            event.operation_id = settings.collision.operation_id.bytes();
        }
        event.kind = *kind;
        state.collision_events.push_back(std::move(event));
    }
    state.collision_run = run;
}

}  // namespace

// Gives about one sample per voxel edge along the tool's circumference: radius 3 and edge 0.5 give
// 37.7, rounded up to 38, unless kMinEngagementSamples is higher. A zero edge makes the quotient
// infinite or NaN, and that falls back to the minimum.
size_t engagement_sample_count(double radius, double voxel_edge) {
    const double q = std::ceil(kTwoPi * radius / voxel_edge);
    if (!(q > 0.0) || !std::isfinite(q)) {
        return kMinEngagementSamples;
    }
    return std::max(kMinEngagementSamples, static_cast<size_t>(lib_base::to_u64(q)));
}

// Copies the group's values and prepares what would be wasteful to work out again for each
// segment. The state supplies the voxel size and the batch kind, so both must be set before this
// is called.
EmissionSettings EmissionSettings::for_group(const CuttingGroup& group, const PlannerState& state) {
    EmissionSettings s;
    s.h_feed_rate = group.h_feed_rate;
    s.v_feed_rate = group.v_feed_rate;
    s.engagement_reference = group.engagement_reference;
    s.tool_shape = group.tool_shape;
    s.flute_length = group.flute_length;
    s.shank_radius = group.shank_radius;
    s.power = group.power;
    s.link_lift = group.link_lift;
    s.overscan = group.overscan;
    s.entry_strategy = group.entry_strategy;
    s.stay_down_region = group.stay_down_region;

    // Starting from 0 means that a group lying wholly above z = 0 is sampled for the radius at 0.
    // One table, sized at the lowest point, serves all moves of the group.
    double z_min = 0.0;
    for (const CuttingPath& cut : group.paths) {
        for (const Point3D& p : plan_segments_points(cut.segments())) {
            z_min = std::fmin(z_min, p.z);
        }
    }
    const double r = group.tool_shape ? group.tool_shape->radius_at(z_min) : 0.0;
    const double edge = state.stock.stock ? state.stock.stock->resolution() : 0.0;
    const size_t n = engagement_sample_count(r, edge);
    s.sample_cos.resize(n);
    s.sample_sin.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const double a = kTwoPi * static_cast<double>(i) / static_cast<double>(n);
        s.sample_cos[i] = std::cos(a);
        s.sample_sin[i] = std::sin(a);
    }

    // Outside a spindle batch, or without a tool shape or flute length, the collision origin keeps
    // its default and the labels and operation name stay unset.
    if (state.batch_kind == kSpindleBatch && group.tool_shape && group.flute_length) {
        s.collision.check = group.operation_id ? CollisionOrigin::Check::OnWithOperation
                                               : CollisionOrigin::Check::On;
        // The default id is just a filler; `check` tells whether there is a real one, and the
        // event copies the id in that case alone.
        s.collision.operation_id = group.operation_id.value_or(lib_base::Uuid());
        s.labels = group.labels;
        s.operation_name = group.operation_name;
    }
    return s;
}

// Caps the feed so that its vertical share stays within the plunge rate: feed · drop / length ≤
// plunge. Going 30 across and 40 down is 50 long, so a plunge rate of 100 allows 125. Level and
// rising moves are left alone, and a straight drop gets the plunge rate itself.
double limit_feed_to_plunge_rate(double feed, const Point3D& start, const Point3D& end,
                                 const std::optional<SegmentArc>& arc, double plunge_feed_rate) {
    const double drop = start.z - end.z;
    if (!(feed > 0.0) || !(plunge_feed_rate > 0.0) || !(drop > 0.0)) {
        return feed;
    }
    double h = std::hypot(end.x - start.x, end.y - start.y);
    if (arc) {
        const double cx = arc->center.x;
        const double cy = arc->center.y;
        // The difference of two angles may point the wrong way round, so a full turn is added or
        // taken off to match the arc's direction. Counter-clockwise from 90° to −90° gives −180°,
        // corrected to 180°; equal start and end angles become a full circle and not a zero sweep.
        double s = std::atan2(end.y - cy, end.x - cx) - std::atan2(start.y - cy, start.x - cx);
        if (arc->clockwise && s >= 0.0) {
            s -= kTwoPi;
        } else if (!arc->clockwise && s <= 0.0) {
            s += kTwoPi;
        }
        const double radius =
            (std::hypot(start.x - cx, start.y - cy) + std::hypot(end.x - cx, end.y - cy)) / 2.0;
        // The arc's length as if unrolled, so that a helix is treated as one long slope; its chord
        // would be too short and slow the move more than needed.
        h = radius * std::fabs(s);
    }
    return std::min(feed, plunge_feed_rate * std::hypot(h, drop) / drop);
}

CamResult<void> emit_cut_segment(PlannerState& state, const Point3D& start, const Point3D& end,
                                 const std::optional<SegmentArc>& arc, bool merge_allowed,
                                 const EmissionSettings& settings, std::optional<uint32_t> power) {
    // Comes before any change to the state, so a refused arc leaves moves, events and stock as
    // they were. What follows uses the checked arc in place of the argument, and cuts a straight
    // line if it is empty.
    auto checked = check_arc_center(start, end, arc);
    if (!checked) {
        return std::unexpected(std::move(checked.error()));
    }
    const std::optional<SegmentArc>& cut_arc = *checked;

    // The feed must be final before the merge test below, which compares it with that of the last
    // move.
    double feed = engagement_feed(settings.h_feed_rate, state, start, end, settings);
    // Laser batches skip the plunge and arc acceleration limits.
    if (state.batch_kind != kLaserBatch) {
        feed = limit_feed_to_plunge_rate(feed, start, end, cut_arc, settings.v_feed_rate);
        if (cut_arc) {
            feed = arc_acceleration_feed(feed, state, start, *cut_arc);
        }
    }

    if (cut_arc) {
        ToolMove move =
            cut_move(cut_arc->clockwise ? MoveType::ArcCw : MoveType::ArcCcw, end, feed, power);
        move.arc_center = cut_arc->center;
        state.moves.push_back(std::move(move));
    } else if (merge_allowed && extends_last(state, end, feed, power)) {
        // Recording first keeps the old end, which the assignment after it destroys.
        record_merged_end(state, end);
        state.moves.back() = cut_move(MoveType::Linear, end, feed, power);
    } else {
        state.moves.push_back(cut_move(MoveType::Linear, end, feed, power));
    }

    std::optional<MoveArc> move_arc;
    if (cut_arc) {
        move_arc = MoveArc{cut_arc->center.x, cut_arc->center.y, cut_arc->clockwise};
    }
    // Uses this segment's own start and end even when the move was merged, so the part already
    // handled is not tested or applied to the stock a second time.
    check_shank_and_collet(state, start, end, move_arc, settings);

    if (state.stock.stock) {
        // Whether power is set goes in as its own flag, so a power of 0 differs from none. Values
        // too large for a signed 32-bit integer are clamped to its maximum and do not wrap to
        // negative.
        state.stock.apply_move(start, end, move_arc, settings.tool_shape, power.has_value(),
                               lib_base::saturating_cast<int32_t>(power.value_or(0)));
    }
    return {};
}

// Carries the run on past its last point by `distance` in XY, keeping z. Ending with (0, 0) to (3,
// 4) and a distance of 5 gives (6, 8). The direction is that of the last two points, so for a
// closing arc it is the chord's. An empty run gives none.
std::optional<Point3D> overscan_end_point(std::span<const CutSegment> run, double distance) {
    const std::vector<Point3D> points = plan_segments_points(run);
    if (points.empty()) {
        return std::nullopt;
    }
    const Point3D& last = points.back();
    if (points.size() < 2) {
        return last;
    }
    const Point3D& before = points[points.size() - 2];
    const double dx = last.x - before.x;
    const double dy = last.y - before.y;
    const double length = std::hypot(dx, dy);
    // Two coinciding points, or a purely vertical last segment, have no XY direction, and dividing
    // by their length would give huge or NaN coordinates.
    if (length < 1e-9) {
        return last;
    }
    return Point3D{last.x + dx / length * distance, last.y + dy / length * distance, last.z};
}

}  // namespace rid_uri::toolpath::plan
