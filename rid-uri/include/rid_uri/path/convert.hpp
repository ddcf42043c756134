#pragma once
// Fitted point runs turned into path segments: lines and exact arcs, as the
// drawing importers and path simplification need them.

#include <span>

#include "lib_polygon/fitted_path.hpp"
#include "lib_polygon/vec2.hpp"
#include "rid_uri/error.hpp"
#include "rid_uri/path/path.hpp"

namespace rid_uri::path {

// Tolerance (mm) within which point runs are fitted.
inline constexpr double kFitTolerance = 0.005;

// The points fitted into lines and arcs within 0.005 mm; a fitting failure is
// InvalidArgument carrying its text.
[[nodiscard]] CamResult<path::SegmentList> fit_points_to_segments(
    std::span<const lib_polygon::Vec2> points, bool closed);

// A chain of segments fitted afresh through its end points; the fit is kept
// only when it needs fewer segments. Fewer than three segments come back as
// they are.
[[nodiscard]] CamResult<path::SegmentList> refit_segments(
    std::span<const path::PathSegment> segments);

// One segment per edge of the fitted polyline (n for a closed one, n - 1 for
// an open one), Z 0, lines or arcs as each edge's arc slot says.
[[nodiscard]] CamResult<path::SegmentList> path_segments_from_polygon(
    const lib_polygon::FittedPath& polyline, bool closed);

}  // namespace rid_uri::path
