#pragma once
// The grid and distance sums behind the island centre search.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "lib_polygon/polygon_set.hpp"
#include "lib_polygon/vec2.hpp"

namespace rid_uri::operation::pocket::clearing::hsm {

struct CentreGrid {
    double min_x = 0.0;
    double min_y = 0.0;
    double cell = 0.0;
    size_t nx = 0;
    size_t ny = 0;
    // One flag per grid cell, row by row.
    std::vector<uint8_t> inside;
    // Inside cells in index order.
    std::vector<size_t> cells;
    std::vector<size_t> samples;
    // Per grid cell over all samples: total and largest distance.
    std::vector<double> total;
    std::vector<double> farthest;

    lib_polygon::Vec2 centre_of(size_t index) const;
};

// The grid with its sums; no cells when the island has no vertices or no
// cell centre inside it.
CentreGrid centre_search_grid(const lib_polygon::PolygonSet& island, double d);

}  // namespace rid_uri::operation::pocket::clearing::hsm
