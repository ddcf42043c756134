#pragma once
// The grid a face's parameter region is cut by: steps that keep every
// triangle within the tolerance of the surface, and the triangles of the
// region over it.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "face/surface.hpp"

namespace lib_step::face {

// Grid lines origin + (range · k) / count, k = first … first + cells.
struct Axis {
    double origin = 0.0;
    double range = 1.0;
    uint64_t count = 1;
    int64_t first = 0;
    uint64_t cells = 1;

    double at(int64_t k) const {
        return origin + (range * static_cast<double>(k)) / static_cast<double>(count);
    }
    double step() const { return range / static_cast<double>(count); }
    // The cell holding coordinate x, clamped to the grid.
    int64_t cell(double x) const {
        const double f = std::floor((x - origin) / step()) - static_cast<double>(first);
        return static_cast<int64_t>(std::clamp(f, 0.0, static_cast<double>(cells - 1)));
    }
};

struct Steps {
    double du = kInfinity;
    double dv = kInfinity;
    std::optional<std::pair<uint32_t, uint32_t>> aligned;
};

struct Grid {
    Axis u;
    Axis v;
    uint64_t cells() const { return u.cells * v.cells; }
};

Steps steps_for(const Surface& s, const Box& box, double tolerance);
Grid grid_for(const Surface& s, const Box& box, const Steps& st);
Box box_of(const std::vector<std::vector<Vec2>>& rings);
// Points between ring vertices so that no side spans more than a cell.
std::vector<std::vector<Vec2>> densified(const std::vector<std::vector<Vec2>>& rings,
                                         const Grid& g);
// The triangles of the region over the grid.
Result<void> mesh_region(const Surface& surface, const std::vector<std::vector<Vec2>>& rings,
                         const Grid& g, bool flip, std::vector<Triangle>& out);
double area_of(std::span<const Triangle> triangles);

}  // namespace lib_step::face
