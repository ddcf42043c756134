#pragma once
// The working records of the ear-clipping triangulation (see triangulate):
// holes are bridged into the outer ring until a single ring remains, then
// ears are clipped off that ring. Two uniform grids keep the searches local:
// one of the ring's edges, one of its vertices.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "lib_polygon/bounding_box.hpp"
#include "lib_polygon/edge_grid.hpp"
#include "lib_polygon/vec2.hpp"

namespace lib_polygon::detail {

// An unlinked slot of `prev`/`next`, and what an index outside a list reads as.
inline constexpr std::size_t kNoPoint = std::numeric_limits<std::size_t>::max();

// The ring while holes are bridged into it.
struct BridgedRing {
    // The outer ring's points first; each bridged hole appends its points and
    // then two bridge points. Only grows.
    std::vector<Vec2> points;
    std::vector<std::size_t> prev;
    std::vector<std::size_t> next;
    // Entry i stands for the edge from point i to next(i), whatever next(i)
    // is when the entry is read. Entries are never removed.
    EdgeGrid edges;
    // Point indices, each registered with its point's degenerate box.
    EdgeGrid vertices;
    // Widening of the boxes in both grids.
    double epsilon = 0.0;

    // The outer ring alone, with both grids sized for `expected_points`
    // (the outer ring's and every hole's points with two bridge points each)
    // over `box`, the box of all of them.
    static BridgedRing around(std::span<const Vec2> outer, const BoundingBox& box,
                              std::size_t expected_points);

    // The points of the ring from point 0 round to point 0 again (never more
    // than `points` holds).
    std::vector<Vec2> read_out() const;

    // Registers edge i (point i to next(i)) in `edges`, widened in x only.
    void register_edge(std::size_t i);

    // Splices a clockwise hole into the ring through a bridge from its
    // rightmost point to a visible ring vertex. A hole that no edge lies to
    // the right of is left out and the ring stays unchanged.
    void bridge_hole(std::span<const Vec2> hole);
};

// The bridging order of holes: true when `a` must be bridged before `b`
// (the greater rightmost x first; use with a stable sort so that equal keys
// keep their input order).
bool hole_precedes(std::span<const Vec2> a, std::span<const Vec2> b);

// The state of clipping ears off one counter-clockwise ring.
struct EarClipper {
    std::vector<Vec2> points;
    std::vector<std::size_t> prev;
    std::vector<std::size_t> next;
    std::vector<bool> removed;
    // (before, ear, after), in clipping order.
    std::vector<std::array<std::size_t, 3>> triangles;
    // Point indices; without it the ear test walks the ring.
    std::optional<EdgeGrid> vertices;

    // Rings of more points than this get the vertex grid.
    static constexpr std::size_t kWalkedRingPoints = 80;

    // The clipper over one whole ring, nothing clipped yet.
    static EarClipper over(std::vector<Vec2> ring);

    // Clips ears from `start` on. Returns nothing once fewer than three
    // vertices remain, else the vertex where a whole circuit of the ring found
    // no ear; the state stays consistent so that clipping can resume.
    std::optional<std::size_t> clip_ears(std::size_t start);

    // Unlinks repeated points and flat corners from the stall vertex on,
    // until a whole circuit removes nothing or one vertex is left; returns
    // where it stopped.
    std::size_t drop_degenerate(std::size_t stall);

    // Whether vertex v prevents clipping the triangle (before, ear, after)
    // whose bounding box is `box`: only a vertex that is not convex, lies in
    // the triangle or on its boundary and is none of its corners.
    bool blocks_ear(std::size_t v, const std::array<std::size_t, 3>& triangle,
                    const BoundingBox& box) const;
};

}  // namespace lib_polygon::detail
