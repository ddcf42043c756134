#pragma once
// Every plan segment of a cut becomes exactly one machine move here: the arc
// is checked, the feed adjusted (to the engagement met in the stock, then,
// outside a laser segment, to the plunge rate on descending moves and to the
// machine's acceleration on arcs), the move appended or merged into the
// previous straight move, the bit's shank and the collet checked against the
// stock, and last the move applied to the planning stock so that the next
// segment sees the stock as this one left it.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "lib_polygon/polygon_set.hpp"
#include "rid_uri/error.hpp"
#include "rid_uri/point3d.hpp"
#include "rid_uri/property/property_value.hpp"
#include "rid_uri/toolpath/plan/cutting_group.hpp"
#include "rid_uri/toolpath/plan/planner_state.hpp"
#include "rid_uri/toolpath/plan/seg.hpp"

namespace rid_uri::toolpath::plan {

// The fewest engagement samples around the tool.
inline constexpr size_t kMinEngagementSamples = 72;
// Engagement never slows the feed below this share of the horizontal feed,
// nor does the arc acceleration limit.
inline constexpr double kMinFeedShare = 0.25;

// What the emission of one group's segments reads, built once per group.
struct EmissionSettings {
    double h_feed_rate = 0.0;
    // The plunge feed rate.
    double v_feed_rate = 0.0;
    // The engagement at which h_feed_rate applies; 0 or less: no adjustment.
    double engagement_reference = 0.0;
    std::optional<ToolShape> tool_shape;
    // cos and sin of 2πi/N, i = 0..N−1: where the engagement is sampled.
    std::vector<double> sample_cos;
    std::vector<double> sample_sin;
    std::optional<double> flute_length;
    std::optional<double> shank_radius;
    // Off, or whom the shank and collet check's events name.
    CollisionOrigin collision;
    std::vector<std::string> labels;
    std::optional<std::string> operation_name;
    // Read by links and entries.
    std::optional<uint32_t> power;
    double link_lift = 0.0;
    double overscan = 0.0;
    std::optional<property::EntryStrategy> entry_strategy;
    std::optional<lib_polygon::PolygonSet> stay_down_region;

    // The settings of a group planned on `state`: the sample count from the
    // tool's radius at the group's lowest point and the stock's voxel edge;
    // the check off outside spindle segments and for groups without a tool
    // shape or a flute length.
    static EmissionSettings for_group(const CuttingGroup& group, const PlannerState& state);
};

// max(72, ceil(2πr / voxel_edge)); 72 when that quotient is not a positive
// finite number.
size_t engagement_sample_count(double radius, double voxel_edge);

// The feed limited so that the vertical speed of a descending move stays at
// or below `plunge_feed_rate`; unchanged for a level or rising move, or when
// either rate is not above 0. An arc's horizontal length is its mean radius
// times its sweep (a closed arc a whole turn).
double limit_feed_to_plunge_rate(double feed, const Point3D& start, const Point3D& end,
                                 const std::optional<SegmentArc>& arc, double plunge_feed_rate);

// Emits one segment as one move (appended, or merged into the group's last
// LINEAR), with the power given (the segment's, else the group's). Fails with
// the arc check's error, touching nothing.
[[nodiscard]] CamResult<void> emit_cut_segment(PlannerState& state, const Point3D& start,
                                               const Point3D& end,
                                               const std::optional<SegmentArc>& arc,
                                               bool merge_allowed, const EmissionSettings& settings,
                                               std::optional<uint32_t> power);

// The end of a laser overscan after an open run: the last point moved
// `distance` further along the XY direction of the last step (Z kept); the
// last point itself when the run has one point or that step is shorter than
// 1e-9; none for an empty run.
std::optional<Point3D> overscan_end_point(std::span<const CutSegment> run, double distance);

}  // namespace rid_uri::toolpath::plan
