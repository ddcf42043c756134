#pragma once
// Whether a closed ring of lines and exact arcs runs round without meeting
// itself, told cheaply enough to decide whether a band needs a boolean run.

#include "lib_polygon/polygon.hpp"

namespace rid_uri::operation {

// True only when the ring certainly does not meet itself: no two edges cross
// or come within 1e-7 mm of each other away from the vertex they share, no
// edge folds back on its neighbour, no edge is shorter than 1e-7 mm, and at
// least three vertices. False when it meets itself, and also when telling
// would take more than a few comparisons per edge (edges whose boxes overlap
// many others): a caller falls back to the general way.
bool ring_is_simple(const lib_polygon::Polygon& ring);

}  // namespace rid_uri::operation
