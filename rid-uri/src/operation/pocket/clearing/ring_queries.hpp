#pragma once
// ring_point_at and ring_closest_point for many queries on one ring: the
// ring's lengths summed once, in the order the one-off queries sum them, and
// its segments filed in a grid by their boxes (about two cells a segment), so that each query reads
// a few segments instead of the whole ring. Every answer is the one-off query's, bit for bit.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "lib_polygon/edge_grid.hpp"
#include "ring_geometry.hpp"

namespace rid_uri::operation::pocket::clearing {

class RingQueries {
  public:
    explicit RingQueries(const path::BasePath& ring);

    // ring_point_at(ring, distance).
    [[nodiscard]] CamResult<Point3D> point_at(double distance) const;
    // ring_closest_point(ring, p). One thread at a time.
    [[nodiscard]] CamResult<RingPoint> closest(const Point3D& p) const;

  private:
    const path::BasePath& ring_;
    std::span<const path::PathSegment> segments_;
    // walked_[i]: the lengths of the segments before segment i, summed from
    // the first; walked_[n]: the ring's length.
    std::vector<double> lengths_;
    std::vector<double> walked_;
    // Every length and box finite: otherwise the one-off queries answer.
    bool indexed_ = false;
    // The segments filed by their boxes.
    lib_polygon::EdgeGrid grid_;
    mutable std::vector<uint32_t> seen_;
    mutable uint32_t stamp_ = 0;
};

}  // namespace rid_uri::operation::pocket::clearing
