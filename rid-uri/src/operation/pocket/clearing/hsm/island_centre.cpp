/*
 * Searches for a start point inside an island by laying a square grid over its bounds and
 * measuring paths that stay inside. centre_search_grid marks the cells whose centre lies in the
 * island and picks a spread of sample cells. It then runs inside_distances from each sample,
 * adding the results into a total and a farthest distance per cell. find_island_centre reads those
 * two tables and returns the centre of a cell with a nearly least total and the smallest farthest
 * distance.
 */
#include "rid_uri/operation/pocket/clearing/hsm/island_centre.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <queue>
#include <utility>

#include "centre_grid.hpp"
#include "lib_base/saturate.hpp"

namespace rid_uri::operation::pocket::clearing::hsm {

using lib_polygon::Vec2;

namespace {

// The longer side of the grid holds about this many cells.
constexpr double kGridCellsPerSide = 200.0;
// About this many samples are spread over the inside cells.
constexpr double kTargetSamples = 48.0;
// Cells within this factor of the least total are nearly best.
constexpr double kNearlyBest = 1.01;
constexpr double kSqrt2 = 1.4142135623730951;

// A zero extent gives 0, and zero over zero gives NaN; both become one cell, so a flat or
// single-point island still gets a grid.
size_t cells_along(double extent, double cell) {
    const double n = std::ceil(extent / cell);
    if (!std::isfinite(n) || n <= 0.0) {
        return 1;
    }
    return std::max<size_t>(1, lib_base::to_usize(n));
}

// The branch keeps the unsigned subtraction from wrapping. For n = 5 the results are 2, 1, 0, 1,
// 2.
size_t distance_from_middle(size_t i, size_t n) {
    const size_t mid = n / 2;
    return i > mid ? i - mid : mid - i;
}

// Shortest inside paths from `source` over the 8-connected inside cells.
void inside_distances(const CentreGrid& g, size_t source, std::vector<double>& dist) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    std::fill(dist.begin(), dist.end(), inf);
    using Entry = std::pair<double, size_t>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> queue;
    dist[source] = 0.0;
    queue.push({0.0, source});
    const double axis = g.cell * 1.0;
    const double diagonal = g.cell * kSqrt2;
    while (!queue.empty()) {
        const auto [t, index] = queue.top();
        queue.pop();
        // A cell is queued again whenever its distance improves, so older, longer entries are
        // dropped here.
        if (t > dist[index]) {
            continue;
        }
        const size_t ix = index % g.nx;
        const size_t iy = index / g.nx;
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                if (dx == 0 && dy == 0) {
                    continue;
                }
                // This must come before the index is formed: dx and dy turn unsigned in the sum,
                // and -1 only works out as "one less" when ix or iy is above zero.
                if ((dx < 0 && ix == 0) || (dx > 0 && ix + 1 >= g.nx) || (dy < 0 && iy == 0) ||
                    (dy > 0 && iy + 1 >= g.ny)) {
                    continue;
                }
                const size_t next = (iy + dy) * g.nx + (ix + dx);
                if (!g.inside[next]) {
                    continue;
                }
                const double candidate = t + (dx != 0 && dy != 0 ? diagonal : axis);
                if (candidate < dist[next]) {
                    dist[next] = candidate;
                    queue.push({candidate, next});
                }
            }
        }
    }
}

}  // namespace

Vec2 CentreGrid::centre_of(size_t index) const {
    const double ix = static_cast<double>(index % nx);
    const double iy = static_cast<double>(index / nx);
    return {std::fma(ix + 0.5, cell, min_x), std::fma(iy + 0.5, cell, min_y)};
}

// Without inside cells the grid comes back early, with `total` and `farthest` not filled, so
// callers must check `cells` first.
CentreGrid centre_search_grid(const lib_polygon::PolygonSet& island, double d) {
    CentreGrid g;
    double min_x = std::numeric_limits<double>::infinity();
    double min_y = min_x;
    double max_x = -min_x;
    double max_y = -min_x;
    for (const auto& polygon : island.polygons()) {
        for (const Vec2 v : polygon.vertices()) {
            min_x = std::min(min_x, v.x);
            min_y = std::min(min_y, v.y);
            max_x = std::max(max_x, v.x);
            max_y = std::max(max_y, v.y);
        }
    }
    if (max_x < min_x) {
        return g;
    }
    const double w = max_x - min_x;
    const double h = max_y - min_y;
    g.min_x = min_x;
    g.min_y = min_y;
    // The cell is never smaller than a quarter of d. A 100 by 50 island with d = 4 gets max(0.5,
    // 1) = 1, hence 100 by 50 cells.
    g.cell = std::max(std::max(w, h) / kGridCellsPerSide, d * 0.25);
    g.nx = cells_along(w, g.cell);
    g.ny = cells_along(h, g.cell);
    const size_t count = g.nx * g.ny;
    g.inside.assign(count, 0);
    const lib_polygon::BoundingBox& box = island.bounds();
    for (size_t i = 0; i < count; ++i) {
        const Vec2 c = g.centre_of(i);
        if (box.contains(c.x, c.y) && island.winding_number(c.x, c.y) != 0) {
            g.inside[i] = 1;
            g.cells.push_back(i);
        }
    }
    if (g.cells.empty()) {
        return g;
    }
    // One cell in stride² is sampled: 4800 inside cells give sqrt(4800 / 48) = 10, so about 48
    // samples. Small counts round to 0 and are raised to 1, which also keeps the modulo below
    // valid.
    const double rounded =
        std::round(std::sqrt(static_cast<double>(g.cells.size()) / kTargetSamples));
    const size_t stride = std::max<size_t>(1, lib_base::to_usize(rounded));
    for (const size_t i : g.cells) {
        if (distance_from_middle(i % g.nx, g.nx) % stride == 0 &&
            distance_from_middle(i / g.nx, g.ny) % stride == 0) {
            g.samples.push_back(i);
        }
    }
    // A narrow island can miss every sampled row or column; then all inside cells serve as
    // samples.
    if (g.samples.empty()) {
        g.samples = g.cells;
    }
    g.total.assign(count, 0.0);
    g.farthest.assign(count, 0.0);
    std::vector<double> dist(count);
    for (const size_t s : g.samples) {
        inside_distances(g, s, dist);
        const Vec2 source = g.centre_of(s);
        for (size_t i = 0; i < count; ++i) {
            double value = dist[i];
            // Outside cells and separate parts of the island are unreachable. The straight
            // distance keeps their sums finite and comparable.
            if (std::isinf(value)) {
                value = lib_polygon::length(g.centre_of(i) - source);
            }
            g.total[i] += value;
            g.farthest[i] = std::max(g.farthest[i], value);
        }
    }
    return g;
}

std::optional<Vec2> find_island_centre(const lib_polygon::PolygonSet& island, double d) {
    const CentreGrid g = centre_search_grid(island, d);
    if (g.cells.empty()) {
        return std::nullopt;
    }
    double least = std::numeric_limits<double>::infinity();
    for (const size_t i : g.cells) {
        least = std::min(least, g.total[i]);
    }
    // With a least total of 1000, a cell at 1005 still competes, and wins if its farthest distance
    // is 40 against 45.
    const double threshold = kNearlyBest * least;
    std::optional<size_t> chosen;
    for (const size_t i : g.cells) {
        if (!(g.total[i] <= threshold)) {
            continue;
        }
        // The strict comparison keeps the lowest cell index on a tie, so the result is repeatable.
        if (!chosen || g.farthest[i] < g.farthest[*chosen]) {
            chosen = i;
        }
    }
    if (!chosen) {
        return std::nullopt;
    }
    return g.centre_of(*chosen);
}

}  // namespace rid_uri::operation::pocket::clearing::hsm
