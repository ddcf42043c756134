#pragma once
// Cleaning of a part's paths after they were loaded or imported: segments
// too short to matter dropped, gaps closed, collinear lines merged, arc runs
// on one circle merged and line runs refitted as fewer lines and arcs.

#include "rid_uri/error.hpp"
#include "rid_uri/part/part.hpp"

namespace rid_uri::part {

// Below this straight length (mm, X, Y and Z) a segment is dropped, and
// farther apart than this two ends count as a gap.
inline constexpr double kSimplifyEpsilon = 1e-4;

// A new map of the same ids with every base path cleaned; paths that are not
// base paths pass unchanged, and a base path with nothing left is left out.
// Fails only when a refit fails (InvalidArgument with the fitting error).
[[nodiscard]] CamResult<PathMap> simplify_paths(const PathMap& paths);

// The cleaned segments of one path (empty when nothing is left).
[[nodiscard]] CamResult<path::SegmentList> simplify_segments(
    std::span<const path::PathSegment> segments, bool closed);

}  // namespace rid_uri::part
