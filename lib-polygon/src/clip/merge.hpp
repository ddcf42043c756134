#pragma once
// Merging result rings along shared edges (see merge.cpp).

#include <vector>

#include "lib_polygon/polygon.hpp"

namespace lib_polygon::clip {

// Rebuilds the straight rings of a result so that no two edges run along one
// segment in opposite directions and rings that touch at a vertex are apart;
// rings with arcs are kept as they are. Leaves the rings untouched when
// there is nothing to merge or split.
void merge_shared_edges(std::vector<Polygon>& rings);

}  // namespace lib_polygon::clip
