#pragma once
// The check every arc of a cut passes before it becomes a move.

#include <optional>

#include "rid_uri/error.hpp"
#include "rid_uri/point3d.hpp"
#include "rid_uri/toolpath/plan/seg.hpp"

namespace rid_uri::toolpath::plan {

// The largest distance an arc centre is moved onto the bisector of its chord.
inline constexpr double kMaxArcCenterAdjustment = 0.1;
// An arc whose start lies this close to its centre is cut straight.
inline constexpr double kDegenerateArc = 0.001;

// The arc of a segment from `start` to `end` made consistent before it is
// cut: the centre moved onto the perpendicular bisector of the chord (its Z
// kept), or none (straight) for a degenerate arc. An arc whose start is its
// end is a whole turn and keeps its centre. InvalidState "Arc center
// adjustment …mm exceeds maximum 0.1000mm — arc geometry is invalid (…)" when
// the centre would move more than 0.1 mm. None in gives none out.
[[nodiscard]] CamResult<std::optional<SegmentArc>> check_arc_center(
    const Point3D& start, const Point3D& end, const std::optional<SegmentArc>& arc);

}  // namespace rid_uri::toolpath::plan
