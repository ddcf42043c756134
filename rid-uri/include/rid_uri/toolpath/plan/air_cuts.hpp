#pragma once
// Dropping the cuts of a group that would remove no material. A spindle cut
// loses the segments at its lowest level whose swept tool (grown by one
// voxel) meets no material in the planning stock, and is split into the
// stretches that still cut, so that the planner lifts over the empty ones. A
// burn removes nothing a later burn depends on: a laser cut is dropped only
// when all of it passes over marked stock already gone and clear of every
// earlier burn; a laser cut with per-segment powers keeps its motion but
// turns the beam off (power 0) over stretches clear of every burn.

#include <optional>
#include <span>
#include <vector>

#include "rid_uri/error.hpp"
#include "rid_uri/point3d.hpp"
#include "rid_uri/toolpath/plan/cutting_group.hpp"
#include "rid_uri/toolpath/plan/planning_stock.hpp"
#include "rid_uri/toolpath/plan/seg.hpp"

namespace rid_uri::toolpath::plan {

// A stretch [t0, t1] of a segment's parameter.
struct ParameterInterval {
    double t0 = 0.0;
    double t1 = 0.0;
    friend bool operator==(const ParameterInterval&, const ParameterInterval&) = default;
};

// The ordered cuts with the air cut out; without a tool shape the list as it
// is. Fails with the first arc check's error.
[[nodiscard]] CamResult<std::vector<CuttingPath>> remove_air_cuts(
    const PlanningStock& stock, std::span<const CuttingPath> cuts,
    const std::optional<ToolShape>& shape);

// Whether the segment's swept tool meets material: outside laser mode with
// the tool grown by one voxel edge (the test errs towards meeting); in laser
// mode a move that meets no material but lies over marked stock (already
// gone) does not meet. True when the move sweeps nothing.
[[nodiscard]] CamResult<bool> segment_meets_material(const PlanningStock& stock,
                                                     const Point3D& start, const Point3D& end,
                                                     const std::optional<SegmentArc>& arc,
                                                     const ToolShape& shape);

// The stretches of the segment over which a beam of `spot_radius` may be off:
// clear of every earlier burn by more than the spot radius (over or beside a
// burn it stays on); in order along the segment. The whole segment when the
// radius is not above 0 or nothing was burnt yet.
std::vector<ParameterInterval> laser_off_intervals(const PlanningStock& stock, const Point3D& start,
                                                   const Point3D& end,
                                                   const std::optional<SegmentArc>& arc,
                                                   double spot_radius);

}  // namespace rid_uri::toolpath::plan
