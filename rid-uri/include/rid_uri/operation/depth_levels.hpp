#pragma once
// The Z levels at which an operation cuts between a start and an end depth,
// no pass deeper than the depth per pass (mm, negative into the stock).

#include <cstddef>
#include <vector>

#include "rid_uri/error.hpp"

namespace rid_uri::operation {

// Levels one operation cuts at most.
inline constexpr std::size_t kMaxDepthLevels = 100'000;

// start − c, start − 2c, … strictly above `end`, then `end` itself; only
// `end` when one pass reaches it (or the count is not finite).
// InvalidArgument, checked in this order: "End depth must be negative (below
// stock surface)", "Depth per pass must be positive", "End depth must be
// below start depth", and a count above kMaxDepthLevels.
[[nodiscard]] CamResult<std::vector<double>> depth_levels(double start, double end,
                                                          double depth_per_pass);

// With a finishing allowance f (0 < f < start − end): the levels down to
// end + f, then those from there to the end; otherwise depth_levels.
[[nodiscard]] CamResult<std::vector<double>> depth_levels_with_finish(double start, double end,
                                                                      double depth_per_pass,
                                                                      double finish);

}  // namespace rid_uri::operation
