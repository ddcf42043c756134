#pragma once
// The refusal of regions the medial axis cannot mean: coordinates that are
// not finite, rings that cross themselves or each other, edges that overlap,
// and holes that are not inside the outer ring or lie inside another hole.

#include <cstdint>
#include <expected>
#include <vector>

#include "lib_medial_axis/error.hpp"
#include "lib_medial_axis/input.hpp"

namespace lib_medial_axis {

// Success for a valid region; otherwise an InvalidArgument naming the ring
// ("boundary" or "hole N", counted from 1) and the first offending vertex,
// crossing or overlap (vertices and edges counted from 1, edge N running
// from vertex N to the next). Crossings are found by one sweep over every
// edge, O(n log n); rings may touch one another at points.
//
// `touches`, when given, receives the vertices found lying inside an edge of
// a ring (a hole touching the boundary): ring (0 the boundary, then the
// holes), the edge's index in its ring, and the vertex.
struct RingTouch {
    uint32_t ring = 0;
    uint32_t edge = 0;
    lib_polygon::Vec2 point{};
};
std::expected<void, MedialAxisApiError> check_region(const MedialAxisInput& input,
                                                     std::vector<RingTouch>* touches = nullptr);

}  // namespace lib_medial_axis
