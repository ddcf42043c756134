#include "lib_mesh/heightfield.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "lib_base/saturate.hpp"

namespace lib_mesh {
namespace {

// Lower with NaN sticking and -0 below +0.
double lower(double current, double v) {
    if (std::isnan(current) || std::isnan(v))
        return std::numeric_limits<double>::quiet_NaN();
    if (v < current || (v == current && std::signbit(v) && !std::signbit(current)))
        return v;
    return current;
}

double raise(double current, double v) {
    if (std::isnan(current) || std::isnan(v))
        return std::numeric_limits<double>::quiet_NaN();
    if (v > current || (v == current && !std::signbit(v) && std::signbit(current)))
        return v;
    return current;
}

int32_t cell_index(double offset, double cell, int32_t grid) {
    return std::clamp(lib_base::to_i32(offset / cell), 0, grid - 1);
}

// The grid over the triangles' XY bounds: about one cell per triangle.
struct Layout {
    double min_x = 0.0;
    double min_y = 0.0;
    double cell_x = 1.0;
    double cell_y = 1.0;
    int32_t grid = 0;
};

Layout layout_of(const Bounds3& bounds, size_t n) {
    Layout l;
    l.min_x = bounds.min.x;
    l.min_y = bounds.min.y;
    if (n <= 4294967295ull) {
        l.grid = std::max<int32_t>(
            1, static_cast<int32_t>(std::round(std::sqrt(static_cast<double>(n)))));
    } else {
        l.grid = 65536;
    }
    l.cell_x = bounds.min.x < bounds.max.x ? (bounds.max.x - bounds.min.x) / l.grid : 1.0;
    l.cell_y = bounds.min.y < bounds.max.y ? (bounds.max.y - bounds.min.y) / l.grid : 1.0;
    return l;
}

struct Range {
    int32_t c0, c1, r0, r1;
};

// The cells a triangle's XY box touches; none for vertical walls and
// degenerate triangles, which never answer a query.
std::optional<Range> cell_range(const Triangle& t, const Layout& l) {
    const double x0 = t[0].x, y0 = t[0].y, x1 = t[1].x, y1 = t[1].y, x2 = t[2].x, y2 = t[2].y;
    const double area = std::fabs((y2 - y0) * (x1 - x0) - (y1 - y0) * (x2 - x0)) / 2.0;
    if (area < 1e-12) {
        return std::nullopt;
    }
    const double bx0 = std::min({x0, x1, x2}), bx1 = std::max({x0, x1, x2});
    const double by0 = std::min({y0, y1, y2}), by1 = std::max({y0, y1, y2});
    return Range{
        cell_index(bx0 - l.min_x, l.cell_x, l.grid), cell_index(bx1 - l.min_x, l.cell_x, l.grid),
        cell_index(by0 - l.min_y, l.cell_y, l.grid), cell_index(by1 - l.min_y, l.cell_y, l.grid)};
}

}  // namespace

std::optional<Bounds3> triangle_bounds(std::span<const Triangle> triangles) {
    if (triangles.empty()) {
        return std::nullopt;
    }
    Bounds3 b{triangles[0][0], triangles[0][0]};
    for (const Triangle& t : triangles) {
        for (const Vec3& p : t) {
            b.min = {lower(b.min.x, p.x), lower(b.min.y, p.y), lower(b.min.z, p.z)};
            b.max = {raise(b.max.x, p.x), raise(b.max.y, p.y), raise(b.max.z, p.z)};
        }
    }
    return b;
}

Heightfield::Heightfield(std::span<const Triangle> triangles)
    : triangles_(triangles.begin(), triangles.end()) {
    build();
}

Heightfield::Heightfield(TakeTriangles, std::vector<Triangle>&& triangles)
    : triangles_(std::move(triangles)) {
    build();
}

void Heightfield::build() {
    const std::span<const Triangle> triangles = triangles_;
    const auto bounds = triangle_bounds(triangles);
    if (!bounds) {
        return;
    }
    min_x_ = bounds->min.x;
    min_y_ = bounds->min.y;
    max_x_ = bounds->max.x;
    max_y_ = bounds->max.y;
    const size_t n = triangles.size();
    const Layout layout = layout_of(*bounds, n);
    grid_ = layout.grid;
    cell_x_ = layout.cell_x;
    cell_y_ = layout.cell_y;

    std::vector<std::optional<Range>> ranges(n);
    const size_t cells = static_cast<size_t>(grid_) * static_cast<size_t>(grid_);
    std::vector<uint64_t> counts(cells + 1, 0);
    for (size_t i = 0; i < n; ++i) {
        ranges[i] = cell_range(triangles[i], layout);
        if (!ranges[i]) {
            continue;
        }
        const Range& r = *ranges[i];
        for (int32_t row = r.r0; row <= r.r1; ++row) {
            for (int32_t col = r.c0; col <= r.c1; ++col) {
                ++counts[static_cast<size_t>(row) * grid_ + col];
            }
        }
    }
    cell_start_.assign(cells + 1, 0);
    for (size_t k = 0; k < cells; ++k) {
        cell_start_[k + 1] = cell_start_[k] + counts[k];
    }
    cell_triangles_.resize(cell_start_[cells]);
    std::vector<uint64_t> fill(cell_start_.begin(), cell_start_.end() - 1);
    for (size_t i = 0; i < n; ++i) {
        if (!ranges[i])
            continue;
        const Range& r = *ranges[i];
        for (int32_t row = r.r0; row <= r.r1; ++row) {
            for (int32_t col = r.c0; col <= r.c1; ++col) {
                cell_triangles_[fill[static_cast<size_t>(row) * grid_ + col]++] =
                    static_cast<uint32_t>(i);
            }
        }
    }
}

HeightfieldBytes Heightfield::bytes_for(std::span<const Triangle> triangles) {
    const uint64_t n = triangles.size();
    HeightfieldBytes bytes;
    bytes.kept = sizeof(Heightfield) + n * sizeof(Triangle);
    const auto bounds = triangle_bounds(triangles);
    if (!bounds) {
        bytes.peak = bytes.kept;
        return bytes;
    }
    const Layout layout = layout_of(*bounds, triangles.size());
    const uint64_t cells = uint64_t(layout.grid) * uint64_t(layout.grid);
    // The cell starts and the entries stay; the triangles' cell ranges, the
    // counts per cell and the fill positions live while the index is made.
    bytes.kept += (cells + 1) * sizeof(uint64_t) + index_entries(triangles) * sizeof(uint32_t);
    bytes.peak = bytes.kept + n * sizeof(std::optional<Range>) + (cells + 1) * sizeof(uint64_t) +
                 cells * sizeof(uint64_t);
    return bytes;
}

uint64_t Heightfield::triangles_within(uint64_t peak) {
    // A triangle, its cell range, and about one cell's start, count and fill.
    return peak / (sizeof(Triangle) + sizeof(std::optional<Range>) + 3 * sizeof(uint64_t));
}

uint64_t Heightfield::bytes() const {
    return sizeof(Heightfield) + triangles_.capacity() * sizeof(Triangle) +
           cell_start_.capacity() * sizeof(uint64_t) +
           cell_triangles_.capacity() * sizeof(uint32_t);
}

uint64_t Heightfield::index_entries(std::span<const Triangle> triangles) {
    const auto bounds = triangle_bounds(triangles);
    if (!bounds) {
        return 0;
    }
    const Layout layout = layout_of(*bounds, triangles.size());
    uint64_t entries = 0;
    for (const Triangle& t : triangles) {
        if (const auto r = cell_range(t, layout)) {
            entries +=
                static_cast<uint64_t>(r->c1 - r->c0 + 1) * static_cast<uint64_t>(r->r1 - r->r0 + 1);
        }
    }
    return entries;
}

double Heightfield::height_at(double x, double y) const {
    constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
    if (x < min_x_ || x > max_x_ || y < min_y_ || y > max_y_ || grid_ <= 0) {
        return kNan;
    }
    const int32_t column = cell_index(x - min_x_, cell_x_, grid_);
    const int32_t row = cell_index(y - min_y_, cell_y_, grid_);
    const int64_t cell = static_cast<int64_t>(row) * grid_ + column;
    if (cell < 0 || static_cast<size_t>(cell) + 1 >= cell_start_.size()) {
        return kNan;
    }
    const uint64_t begin = cell_start_[static_cast<size_t>(cell)];
    const uint64_t end = cell_start_[static_cast<size_t>(cell) + 1];
    if (begin > end || end > cell_triangles_.size()) {
        return kNan;
    }
    double result = kNan;
    for (uint64_t k = begin; k < end; ++k) {
        const uint32_t index = cell_triangles_[k];
        if (index >= triangles_.size())
            continue;
        const Triangle& t = triangles_[index];
        const double x0 = t[0].x, y0 = t[0].y, z0 = t[0].z;
        const double x1 = t[1].x, y1 = t[1].y, z1 = t[1].z;
        const double x2 = t[2].x, y2 = t[2].y, z2 = t[2].z;
        const double e0 = (y - y0) * (x1 - x0) - (x - x0) * (y1 - y0);
        const double e1 = (y - y1) * (x2 - x1) - (x - x1) * (y2 - y1);
        const double e2 = (y - y2) * (x0 - x2) - (x - x2) * (y0 - y2);
        const bool negative = e0 < 0 || e1 < 0 || e2 < 0;
        const bool positive = e0 > 0 || e1 > 0 || e2 > 0;
        if (negative && positive)
            continue;
        const double d = (y1 - y2) * (x0 - x2) + (x2 - x1) * (y0 - y2);
        const double l0 = ((y1 - y2) * (x - x2) + (x2 - x1) * (y - y2)) / d;
        const double l1 = ((y2 - y0) * (x - x2) + (x0 - x2) * (y - y2)) / d;
        const double l2 = 1.0 - l0 - l1;
        double h = (l0 * z0 + l1 * z1) + l2 * z2;
        // Inside the triangle its plane lies between the corners' heights;
        // the rounded weights of a sliver can carry h far past them.
        if (!std::isnan(h)) {
            h = std::clamp(h, std::min({z0, z1, z2}), std::max({z0, z1, z2}));
        }
        if (std::isnan(result) || h > result) {
            result = h;
        }
    }
    return result;
}

}  // namespace lib_mesh
