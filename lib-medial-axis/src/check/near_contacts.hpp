#pragma once
// The places where a region's rings come closer to themselves or to one
// another than a tolerance without meeting exactly: two vertices nearly at
// one point, and a vertex nearly on the inside of an edge it does not end.
// The sweep's predicates cannot tell such sites apart from sites that meet,
// nor order them, so the preparation makes each contact exact.

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "lib_polygon/vec2.hpp"

namespace lib_medial_axis {

// Vertices are numbered through the rings in order (the first ring's, then
// the next ring's, ...); edge k runs from vertex k to the next vertex of
// its ring.
struct NearContacts {
    // Per vertex, the lowest-numbered vertex of its group: the vertices
    // linked by distances below the tolerance (itself when it has none).
    std::vector<uint32_t> group;
    // A vertex below the tolerance from the inside of an edge and not below
    // it from either of the edge's ends: (vertex, edge).
    std::vector<std::pair<uint32_t, uint32_t>> on_edge;
    // Whether some vertex lies near a point other than its own: a group
    // holds two different points, or a vertex lies near an edge.
    bool any = false;
};

// The near contacts of the rings under `tolerance` (no contacts when it is
// not a positive finite number). About linear in the number of vertices:
// the vertices are sorted into cells of the tolerance's size and the edges
// into a grid of about one edge per cell.
NearContacts find_near_contacts(std::span<const std::vector<lib_polygon::Vec2>> rings,
                                double tolerance);

}  // namespace lib_medial_axis
