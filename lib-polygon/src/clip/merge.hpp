#pragma once
// Merging result rings along shared edges (see merge.cpp).

#include <cstdint>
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

// Traces the straight rings of a result again so that no two edges run
// along one segment in opposite directions and rings that touch at a vertex
// are apart, appending the traced rings to `traced`. Appends nothing and
// answers false when there is nothing to merge or split (the rings stand as
// they are). Every point must be finite.
bool merge_shared_edges(const StraightRings& rings, std::vector<Polygon>& traced);

}  // namespace lib_polygon::clip
