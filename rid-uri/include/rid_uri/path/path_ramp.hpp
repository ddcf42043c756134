#pragma once
// Entries along the cut itself: a ramp that follows a path while it descends,
// the test whether a path's beginning stays near its start, and the lowest
// start height of a closed cut.

#include <vector>

#include "rid_uri/error.hpp"
#include "rid_uri/path/path.hpp"
#include "rid_uri/toolpath/plan/seg.hpp"

namespace rid_uri::path {

// The stretch of `path` from distance `from` to distance `to` as segments
// (arcs kept exact), its height falling linearly from `z_start` to `z_end`
// with the distance covered but never below the path's own Z. A closed path
// is followed the shorter way round (forward on a tie); an open path
// backwards when `to` lies before `from`.
[[nodiscard]] CamResult<std::vector<PathSegment>> ramp_along_path(const Path& path, double from,
                                                                  double to, double z_start,
                                                                  double z_end);

// Whether the first min(length, 2r) of the path, sampled 16 times, stays
// strictly within r of its start, r being the larger of the two radii. Any
// failure answers false.
bool path_start_within_radius(const Path& path, double radius_a, double radius_b);

// The lowest start Z of a closed cut's pieces; `fallback` for an open cut.
double cut_lowest_start_z(const toolpath::plan::CuttingLoop& loop, double fallback);
double cut_lowest_start_z(const toolpath::plan::CuttingLine& line, double fallback);

}  // namespace rid_uri::path
