#pragma once
// The refusal of regions the medial axis cannot mean: coordinates that are
// not finite, rings that cross themselves or each other, edges that overlap,
// and holes that are not inside the outer ring or lie inside another hole.

#include <expected>

#include "lib_medial_axis/error.hpp"
#include "lib_medial_axis/input.hpp"

namespace lib_medial_axis {

// Success for a valid region; otherwise an InvalidArgument naming the ring
// ("boundary" or "hole N", counted from 1) and the first offending vertex,
// crossing or overlap (vertices and edges counted from 1, edge N running
// from vertex N to the next). Crossings are found by one sweep over every
// edge, O(n log n); rings may touch one another at points.
std::expected<void, MedialAxisApiError> check_region(const MedialAxisInput& input);

}  // namespace lib_medial_axis
