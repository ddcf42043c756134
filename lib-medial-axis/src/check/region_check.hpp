#pragma once
// The refusal of regions the medial axis cannot mean: coordinates that are
// not finite or too large to square, rings that cross themselves or each
// other, edges that overlap, and holes that are not inside the outer ring or
// lie inside another hole.

#include <cstdint>
#include <expected>
#include <string>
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
[[nodiscard]] std::expected<void, MedialAxisApiError> check_region(
    const MedialAxisInput& input, std::vector<RingTouch>* touches = nullptr);

// How the rings of a changed copy of a region are named in messages: per
// ring, the number of the caller's ring it came from (0 the boundary) and,
// per edge, the index of the caller's edge it lies along; the amount the
// copy was moved by, and what the messages add about the change.
struct RingNames {
    std::vector<uint32_t> ring;
    std::vector<std::vector<uint32_t>> edge;
    lib_polygon::Vec2 origin{};
    std::string note;
};

// The crossing and overlap search alone over such a copy, its failures
// named as the caller's region has its rings, edges and points.
[[nodiscard]] std::expected<void, MedialAxisApiError> check_crossings(const MedialAxisInput& copy,
                                                                      const RingNames& names);

// The refusal of two edges of one ring (the caller's numbers) that overlap
// from `at` on, with a note added.
MedialAxisApiError overlap_error(uint32_t ring, uint32_t edge, uint32_t other, lib_polygon::Vec2 at,
                                 const std::string& note);

}  // namespace lib_medial_axis
