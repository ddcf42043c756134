#pragma once
// The region where heights sampled on a grid reach a level, with the
// crossings of its outline placed by the caller where it can say better than
// a straight line between two samples.

#include <functional>
#include <span>

#include "lib_polygon/polygon_set.hpp"
#include "rid_uri/error.hpp"

namespace rid_uri::operation {

// A height given to grid samples that have none: below every level.
inline constexpr double kNoHeight = -1e9;

// Where a contour crosses the grid edge from a sample below the level to one
// at or above it.
using LevelCrossing =
    std::function<lib_polygon::Vec2(lib_polygon::Vec2 below, lib_polygon::Vec2 above)>;

// The region where the sampled heights `h` (row j, column i at j × |gx| + i)
// over the grid gx × gy reach `level`, as a surface slice makes it:
// counter-clockwise outer rings, clockwise holes, outlines that do not close
// inside the grid left out. Crossings are placed by `crossing` when given
// (beside a sample without height too), else linearly.
[[nodiscard]] CamResult<lib_polygon::PolygonSet> grid_level_region(std::span<const double> gx,
                                                                   std::span<const double> gy,
                                                                   std::span<const double> h,
                                                                   double level,
                                                                   const LevelCrossing* crossing);

}  // namespace rid_uri::operation
