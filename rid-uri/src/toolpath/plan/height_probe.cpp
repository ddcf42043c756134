#include "rid_uri/toolpath/plan/height_probe.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <numbers>
#include <shared_mutex>

#include "lib_base/saturate.hpp"
#include "rid_uri/toolpath/plan/keep_out_routing.hpp"

namespace rid_uri::toolpath::plan {
namespace {

using lib_polygon::Vec2;

constexpr double kMinusInfinity = -std::numeric_limits<double>::infinity();
// A column top this near 0 is the stock top's voxel.
constexpr double kTopVoxel = 1e-9;
// Region samples along a move, mm apart.
constexpr double kRegionStep = 0.1;

// The first voxel down one column whose state holds a bit of the mask, and
// that state; the column is read chunk by chunk, each under its own lock.
struct ColumnHit {
    double top = kMinusInfinity;
    uint8_t state = 0;
};

class ColumnScanner {
  public:
    explicit ColumnScanner(const lib_voxel::VoxelGrid& grid)
        : grid_(grid),
          edge_(grid.resolution()),
          per_mm_(grid.voxels_per_mm()),
          bottom_(grid.box_mm()[2]) {}

    ColumnHit scan(double x, double y, uint8_t mask) const {
        const int32_t i = index(x);
        const int32_t j = index(y);
        const auto& lo = grid_.min();
        const auto& hi = grid_.max();
        const bool column_inside = i >= lo[0] && i <= hi[0] && j >= lo[1] && j <= hi[1];
        if (!column_inside && (grid_.background() & mask) == 0) {
            return {};
        }
        std::shared_ptr<lib_voxel::VoxelChunk> chunk;
        int64_t chunk_z = std::numeric_limits<int64_t>::min();
        std::shared_lock<std::shared_mutex> lock;
        for (int64_t n = 0;; ++n) {
            const double z = -(static_cast<double>(n) + 0.5) * edge_;
            if (!(z >= bottom_)) {
                return {};
            }
            const int32_t k = index(z);
            uint8_t state = grid_.background();
            if (column_inside && k >= lo[2] && k <= hi[2]) {
                const int64_t cz = grid_.chunk_coord(2, k);
                if (cz != chunk_z) {
                    lock = {};
                    chunk_z = cz;
                    chunk = grid_.find_chunk(lib_voxel::VoxelGrid::chunk_key(
                        grid_.chunk_coord(0, i), grid_.chunk_coord(1, j), cz));
                    if (chunk) {
                        lock = std::shared_lock<std::shared_mutex>(chunk->lock);
                    }
                }
                const auto kind = chunk ? chunk->root.kind() : lib_voxel::OctreeNode::Kind::None;
                if (kind == lib_voxel::OctreeNode::Kind::None ||
                    kind == lib_voxel::OctreeNode::Kind::Uniform) {
                    // One state down the whole chunk: without a bit of the
                    // mask, go on at the chunk's lowest voxel.
                    state = !chunk                                      ? grid_.background()
                            : kind == lib_voxel::OctreeNode::Kind::None ? chunk->fill
                                                                        : chunk->root.value();
                    if ((state & mask) == 0) {
                        n = std::max(n, -grid_.chunk_origin(2, cz) - 2);
                        continue;
                    }
                } else {
                    const int32_t m = grid_.chunk_mask();
                    state = chunk->material_at(static_cast<int32_t>((int64_t{i} - lo[0]) & m),
                                               static_cast<int32_t>((int64_t{j} - lo[1]) & m),
                                               static_cast<int32_t>((int64_t{k} - lo[2]) & m));
                }
            }
            if ((state & mask) != 0) {
                return {std::min(z + edge_ / 2.0, 0.0), state};
            }
        }
    }

    double edge() const { return edge_; }

  private:
    int32_t index(double v) const { return lib_base::to_i32(std::floor(v * per_mm_ + 1e-6)); }

    const lib_voxel::VoxelGrid& grid_;
    double edge_;
    double per_mm_;
    double bottom_;
};

}  // namespace

double stock_top_under_disc(const lib_voxel::VoxelGrid& grid, uint8_t mask, double x, double y,
                            double radius) {
    const ColumnScanner scanner(grid);
    const double c = scanner.edge();
    const double g = std::max(radius - c, 0.0);
    const double s = c / 2.0;
    double best = scanner.scan(x, y, mask).top;
    const double ratio = g / s;
    const double circles = std::isfinite(ratio) && ratio > 0.0 ? std::ceil(ratio) : 0.0;
    const auto k = static_cast<int64_t>(circles);
    for (int64_t i = 1; i <= k; ++i) {
        const double a = static_cast<double>(i) * g / static_cast<double>(k);
        const double raw = std::ceil(2.0 * std::numbers::pi * a / s);
        const int64_t n = std::isfinite(raw) && raw > 0.0 ? static_cast<int64_t>(raw) : 1;
        for (int64_t j = 0; j < n; ++j) {
            const double angle =
                2.0 * std::numbers::pi * static_cast<double>(j) / static_cast<double>(n);
            best = std::fmax(
                best, scanner.scan(x + a * std::cos(angle), y + a * std::sin(angle), mask).top);
        }
    }
    return best;
}

double highest_obstacle_along(const PlanningStock& stock, Vec2 p0, Vec2 p1, double r1, double r2,
                              bool marked_counts) {
    const ColumnScanner scanner(*stock.stock);
    const double c = scanner.edge();
    const double reach = std::isnan(r2) ? r1 : std::max(r1, r2);
    const double a = std::max(reach - c, 0.0);
    const double b = 2.0 * a;
    const double dx = p1.x - p0.x;
    const double dy = p1.y - p0.y;
    const double w = std::hypot(dx, dy);
    const double length = b + w;
    const double s = std::max(c / 2.0, 1e-6);
    const auto count = [](double v) {
        const double n = std::ceil(v);
        return std::isfinite(n) && n >= 1.0 ? static_cast<int64_t>(n) : int64_t{1};
    };
    const int64_t n_along = count(length / s);
    const int64_t n_across = count(b / s);
    const Vec2 u = w < 1e-9 ? Vec2{1.0, 0.0} : Vec2{dx / w, dy / w};
    const Vec2 v{-u.y, u.x};
    double best = kMinusInfinity;
    for (int64_t i = 0; i <= n_along; ++i) {
        const double along = static_cast<double>(i) * length / static_cast<double>(n_along) - a;
        const double beyond = along < 0.0 ? -along : std::max(along - w, 0.0);
        const Vec2 k{p0.x + along * u.x, p0.y + along * u.y};
        for (int64_t j = 0; j <= n_across; ++j) {
            const double across = b * static_cast<double>(j) / static_cast<double>(n_across) - a;
            if (!(std::hypot(beyond, across) <= a + 1e-9)) {
                continue;
            }
            const Vec2 p{k.x + across * v.x, k.y + across * v.y};
            double height = kMinusInfinity;
            for (const ObstacleRegion& region : stock.obstacle_regions) {
                if (region.z_top > height && region_contains(region.region, p)) {
                    height = region.z_top;
                }
            }
            ColumnHit hit = scanner.scan(p.x, p.y, stock.material_bit);
            if (hit.top >= -kTopVoxel) {
                if ((hit.state & stock.material_bit) == 0) {
                    hit.top = kMinusInfinity;
                } else if (!marked_counts && (hit.state & stock.marked_bit) != 0) {
                    hit.top = kMinusInfinity;
                } else {
                    hit.top = 0.0;
                }
            }
            height = std::fmax(height, hit.top);
            best = std::fmax(best, height);
        }
    }
    return best;
}

bool segment_inside_region(Vec2 p0, Vec2 p1, double half_width,
                           const std::optional<lib_polygon::PolygonSet>& region) {
    if (!region) {
        return true;
    }
    const auto outside = [&](double x, double y) {
        return region->locate_point(x, y, lib_polygon::FillRule::EvenOdd) ==
               lib_polygon::PointLocation::Outside;
    };
    const double dx = p1.x - p0.x;
    const double dy = p1.y - p0.y;
    const double l = std::hypot(dx, dy);
    if (l < 1e-9) {
        return !outside(p0.x, p0.y);
    }
    const double raw = std::ceil(l / kRegionStep);
    const int64_t k = std::isfinite(raw) && raw > 0.0 ? static_cast<int64_t>(raw) : 1;
    const double hw = std::max(half_width, 0.0);
    const double ox = -dy / l * hw;
    const double oy = dx / l * hw;
    for (int64_t i = 0; i <= k; ++i) {
        const double f = static_cast<double>(i) / static_cast<double>(k);
        const double qx = i == k ? p1.x : p0.x + dx * f;
        const double qy = i == k ? p1.y : p0.y + dy * f;
        if (outside(qx, qy)) {
            return false;
        }
        if (hw > 0.0 && (outside(qx + ox, qy + oy) || outside(qx - ox, qy - oy))) {
            return false;
        }
    }
    return true;
}

}  // namespace rid_uri::toolpath::plan
