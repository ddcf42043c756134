#pragma once
// The back side of a two-sided job: turning the stock over its pins reflects
// the XY plane, which reverses the sense of every closed cut and arc and
// swaps left and right for cutter compensation.

#include <functional>

#include "rid_uri/point3d.hpp"
#include "rid_uri/toolpath/plan/cutting_group.hpp"
#include "rid_uri/toolpath/plan/toolpath.hpp"

namespace rid_uri::toolpath::plan {

// Maps a point of one side to the other (the project's mirror across the
// pins' middle line).
using PointMap = std::function<Point3D(const Point3D&)>;

// A copy of the group whose closed cuts run the other way from the same
// start: segments last to first, each reversed (an arc keeps its centre and
// turns the other way). Open cuts keep sharing their runs; coordinates are
// not changed.
CuttingGroup back_side_group(const CuttingGroup& group);

// A copy of the segment with every position mapped: targets, arc centres,
// programmed points, collision and keep-out positions. Arcs change
// direction and compensation 0 and 1 swap; moves without a position are
// copied as they are.
Toolpath mirror_toolpath(const Toolpath& segment, const PointMap& map);

}  // namespace rid_uri::toolpath::plan
