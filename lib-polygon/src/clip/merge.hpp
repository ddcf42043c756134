#pragma once
// Merging result rings along shared edges (see merge.cpp).

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "clip/large_store.hpp"
#include "lib_polygon/polygon.hpp"

namespace lib_polygon::clip {

// The straight rings of a result, vertex after vertex: ring k holds the
// points from starts[k] up to starts[k + 1] (starts begins with 0), each at
// least two.
struct StraightRings {
    LargeStore<Vec2> points;
    LargeStore<uint32_t> starts{0};

    size_t size() const { return starts.size() - 1; }
};

// An edge of a result ring between two (clustered) vertices.
struct DirectedEdge {
    uint32_t from = 0;
    uint32_t to = 0;
};

// The cells of a uniform grid that a search reaches: columns c0…c1 of rows
// r0…r1.
struct CellReach {
    uint16_t c0 = 0;
    uint16_t c1 = 0;
    uint16_t r0 = 0;
    uint16_t r1 = 0;
};

// The working stores of merge_shared_edges, for a caller that merges result
// after result (the engine keeps one across its runs): the merge sets every
// entry it reads, so what they hold between merges does not matter; only
// their room is kept.
struct MergeRoom {
    // The grid of the vertices: each one's cell and reach, the cells'
    // starts, their ids and points, and where each moves when the vertices
    // of a cluster but its first are dropped.
    LargeStore<uint32_t> cells;
    LargeStore<CellReach> reach;
    LargeStore<uint32_t> cell_start;
    LargeStore<uint32_t> cell_ids;
    LargeStore<double> cell_xs;
    LargeStore<double> cell_ys;
    LargeStore<uint32_t> moved;
    // Each vertex's cluster, the edges cut, an edge's cuts.
    LargeStore<uint32_t> id;
    LargeStore<DirectedEdge> edges;
    std::vector<std::pair<double, uint32_t>> cuts;
    // The ways on from each vertex (by its cluster, or listed), the edges
    // used, a list's fill positions.
    LargeStore<uint32_t> slot;
    LargeStore<uint32_t> slot_start;
    LargeStore<uint32_t> members;
    LargeStore<uint8_t> used;
    LargeStore<uint32_t> out_start;
    LargeStore<uint32_t> out_edges;
    LargeStore<uint32_t> out_to;
    LargeStore<uint32_t> fill;
    // The search for opposite edges: the edges by their lower vertex, and
    // the waiting ones of a group.
    LargeStore<uint32_t> low_start;
    LargeStore<uint32_t> by_low;
    std::vector<uint32_t> forward;
    std::vector<uint32_t> backward;
    // The trace: a ring gathered, and the angles of the ways on compared.
    std::vector<Vec2> ring;
    LargeStore<double> out_angle;

    // The bytes their room takes.
    size_t kept_bytes() const;
};

// Traces the straight rings of a result again so that no two edges run
// along one segment in opposite directions and rings that touch at a vertex
// are apart, appending the traced rings to `traced`. Appends nothing and
// answers false when there is nothing to merge or split (the rings stand as
// they are). Every point must be finite. The first form works in a room of
// its own.
bool merge_shared_edges(const StraightRings& rings, std::vector<Polygon>& traced);
bool merge_shared_edges(const StraightRings& rings, std::vector<Polygon>& traced, MergeRoom& room);

}  // namespace lib_polygon::clip
