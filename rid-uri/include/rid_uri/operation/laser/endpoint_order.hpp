#pragma once
// The order in which the beam takes a set of paths (or dots): always the
// unplaced one whose nearer end lies nearest to where the last one ended,
// found in a grid ring by ring around the current point instead of by
// trying every pair.

#include <cstddef>
#include <span>
#include <vector>

#include "rid_uri/point3d.hpp"

namespace rid_uri::operation {

// Where one path starts and ends (x and y used).
struct PathEnds {
    Point3D start;
    Point3D end;
};

// One placed path: its index among the ends, and whether it is burnt from
// its end to its start.
struct OrderStep {
    size_t index = 0;
    bool reversed = false;

    friend bool operator==(const OrderStep&, const OrderStep&) = default;
};

// Every entry once, from the machine origin on: the nearest unplaced entry
// (the smaller of the squared distances to its two ends), burnt from its
// nearer end (forwards on a tie). Equal distances go to the entry met first
// in the ring scan: rings outwards, rows upwards, cells left to right, a
// cell's entries in input order. Entries no distance can be measured to
// (NaN coordinates) are left out.
std::vector<OrderStep> order_by_nearest_endpoint(std::span<const PathEnds> entries);

}  // namespace rid_uri::operation
