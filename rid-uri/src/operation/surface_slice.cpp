#include "rid_uri/operation/surface_slice.hpp"

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <unordered_map>

#include "lib_base/number_text.hpp"
#include "lib_polygon/boolean.hpp"
#include "lib_polygon/polygon.hpp"
#include "lib_voxel/outline_volume.hpp"
#include "rid_uri/operation/surface/level_region.hpp"
#include "rid_uri/path/path.hpp"
#include "rid_uri/path/region.hpp"

namespace rid_uri::operation {
namespace {

using lib_polygon::Polygon;
using lib_polygon::PolygonSet;
using lib_polygon::Vec2;

// Chain ends closer than this on both axes meet (mm).
constexpr double kJoin = 1e-6;
constexpr double kMinExtent = 1e-6;

std::string too_many_samples(double step, double extent, uint64_t needed) {
    return "a sample step of " + lib_base::format_short(step) + " mm over " +
           lib_base::format_short(extent) + " mm would need " + std::to_string(needed) +
           " samples, more than the limit of " + std::to_string(kMaxSliceSamples) +
           "; raise the sample step";
}

struct PointKey {
    int64_t x = 0;
    int64_t y = 0;
    friend bool operator==(const PointKey&, const PointKey&) = default;
};

struct PointKeyHash {
    size_t operator()(const PointKey& k) const noexcept {
        return std::hash<int64_t>()(k.x * 0x9E3779B97F4A7C15ll ^ k.y);
    }
};

PointKey key_of(Vec2 p) {
    return {std::llround(p.x / kJoin), std::llround(p.y / kJoin)};
}

bool near(Vec2 a, Vec2 b) {
    return std::fabs(a.x - b.x) <= kJoin && std::fabs(a.y - b.y) <= kJoin;
}

struct Segment {
    Vec2 a;
    Vec2 b;
};

// The contour of one triangle at `level`, the up side (level ≤ height) on
// its left; each crossing placed by `crossing` when given, else by linear
// interpolation. A sample without height is where the caller's own query
// says nothing stands: interpolated against kNoHeight the crossing would
// sit next to the sample that has one, a grid step off.
void triangle_segment(const Vec2 (&p)[3], const double (&h)[3], double level,
                      const LevelCrossing* crossing, std::vector<Segment>& out) {
    const bool up[3] = {level <= h[0], level <= h[1], level <= h[2]};
    if (up[0] == up[1] && up[1] == up[2]) {
        return;
    }
    Segment s;
    for (int e = 0; e < 3; ++e) {
        const int i = e;
        const int j = (e + 1) % 3;
        if (up[i] == up[j]) {
            continue;
        }
        Vec2 c;
        if (crossing != nullptr && *crossing) {
            c = up[i] ? (*crossing)(p[j], p[i]) : (*crossing)(p[i], p[j]);
        } else {
            const double t = std::clamp((level - h[i]) / (h[j] - h[i]), 0.0, 1.0);
            c = {p[i].x + t * (p[j].x - p[i].x), p[i].y + t * (p[j].y - p[i].y)};
        }
        (up[i] ? s.a : s.b) = c;
    }
    out.push_back(s);
}

// Closed chains of the segments, each a list of its points.
std::vector<std::vector<Vec2>> chain_rings(const std::vector<Segment>& segments) {
    std::unordered_map<PointKey, std::vector<uint32_t>, PointKeyHash> by_start;
    by_start.reserve(segments.size());
    for (uint32_t i = 0; i < segments.size(); ++i) {
        by_start[key_of(segments[i].a)].push_back(i);
    }
    std::vector<bool> used(segments.size(), false);
    const auto next_from = [&](Vec2 p) -> std::optional<uint32_t> {
        const PointKey k = key_of(p);
        // The point's own key first; a point that rounds across a key edge
        // is still found in the keys around it.
        for (int ring = 0; ring < 2; ++ring) {
            for (int64_t dy = -ring; dy <= ring; ++dy) {
                for (int64_t dx = -ring; dx <= ring; ++dx) {
                    if (ring == 1 && dx == 0 && dy == 0) {
                        continue;
                    }
                    const auto it = by_start.find({k.x + dx, k.y + dy});
                    if (it == by_start.end()) {
                        continue;
                    }
                    for (const uint32_t c : it->second) {
                        if (!used[c] && near(segments[c].a, p)) {
                            return c;
                        }
                    }
                }
            }
        }
        return std::nullopt;
    };
    std::vector<std::vector<Vec2>> rings;
    for (uint32_t s = 0; s < segments.size(); ++s) {
        if (used[s]) {
            continue;
        }
        used[s] = true;
        std::vector<Vec2> chain{segments[s].a};
        uint32_t current = s;
        bool closed = false;
        for (;;) {
            const Vec2 p = segments[current].b;
            if (near(p, chain.front())) {
                closed = true;
                break;
            }
            const auto next = next_from(p);
            if (!next) {
                break;
            }
            used[*next] = true;
            chain.push_back(p);
            current = *next;
        }
        if (closed && chain.size() > 2) {
            rings.push_back(std::move(chain));
        }
    }
    return rings;
}

double signed_area(const std::vector<Vec2>& ring) {
    double sum = 0.0;
    for (size_t i = 0; i < ring.size(); ++i) {
        const Vec2 p = ring[i];
        const Vec2 q = ring[(i + 1) % ring.size()];
        sum += p.x * q.y - q.x * p.y;
    }
    return sum / 2.0;
}

std::vector<Polygon> ring_polygons(const std::vector<Vec2>& ring) {
    path::SegmentList segments;
    segments.reserve(ring.size());
    for (size_t i = 0; i < ring.size(); ++i) {
        const Vec2 p = ring[i];
        const Vec2 q = ring[(i + 1) % ring.size()];
        segments.push_back(path::PathSegment::line({p.x, p.y, 0.0}, {q.x, q.y, 0.0}));
    }
    const path::BasePath slice = path::BasePath::create("slice", std::move(segments), true);
    return path::path_to_oriented_polygons(slice);
}

}  // namespace

CamResult<std::vector<double>> stepped_positions(double start, double end, double step) {
    const double quotient = std::ceil((end - start) / step);
    uint64_t k = 1;
    if (std::isnormal(quotient) && quotient > 0.0) {
        if (!(quotient < static_cast<double>(kMaxSliceSamples))) {
            return std::unexpected(CamError::invalid_argument(
                too_many_samples(step, end - start, lib_base::to_u64(quotient) + 1)));
        }
        k = static_cast<uint64_t>(quotient);
    }
    std::vector<double> positions;
    positions.reserve(k + 1);
    for (uint64_t i = 0; i <= k; ++i) {
        const double p = start + static_cast<double>(i) * step;
        positions.push_back(p > end || std::isnan(p) ? end : p);
    }
    return positions;
}

CamResult<PolygonSet> surface_slice_region(const lib_mesh::Heightfield& surface, double z_offset,
                                           const SurfaceBounds& bounds, double step, double level,
                                           SliceEdge edge) {
    auto xs = stepped_positions(bounds.min.x, bounds.max.x, step);
    if (!xs) {
        return std::unexpected(xs.error());
    }
    auto ys = stepped_positions(bounds.min.y, bounds.max.y, step);
    if (!ys) {
        return std::unexpected(ys.error());
    }
    const double extent = std::fmax(bounds.max.x - bounds.min.x, bounds.max.y - bounds.min.y);
    if (xs->size() * ys->size() > kMaxSliceSamples) {
        return std::unexpected(
            CamError::invalid_argument(too_many_samples(step, extent, xs->size() * ys->size())));
    }
    // One ring of samples without height around the grid closes the
    // contours of a surface that still stands at the level on its bounds;
    // without it those contours end on the grid's border and are dropped.
    const size_t ring = edge == SliceEdge::Closed ? 1 : 0;
    const double pad = std::isfinite(step) && step > 0.0 ? step : 1.0;
    std::vector<double> gx = std::move(*xs);
    std::vector<double> gy = std::move(*ys);
    if (ring == 1) {
        gx.insert(gx.begin(), gx.front() - pad);
        gx.push_back(gx.back() + pad);
        gy.insert(gy.begin(), gy.front() - pad);
        gy.push_back(gy.back() + pad);
    }
    const size_t nx = gx.size();
    const size_t ny = gy.size();
    std::vector<double> h(nx * ny, kNoHeight);
    for (size_t j = ring; j + ring < ny; ++j) {
        for (size_t i = ring; i + ring < nx; ++i) {
            const double v = surface.height_at(gx[i], gy[j]) + z_offset;
            h[j * nx + i] = std::isnan(v) ? kNoHeight : v;
        }
    }
    return grid_level_region(gx, gy, h, level, nullptr);
}

CamResult<PolygonSet> grid_level_region(std::span<const double> gx, std::span<const double> gy,
                                        std::span<const double> h, double level,
                                        const LevelCrossing* crossing) {
    const size_t nx = gx.size();
    const size_t ny = gy.size();
    std::vector<Segment> segments;
    for (size_t j = 0; j + 1 < ny; ++j) {
        for (size_t i = 0; i + 1 < nx; ++i) {
            const double h00 = h[j * nx + i];
            const double h10 = h[j * nx + i + 1];
            const double h11 = h[(j + 1) * nx + i + 1];
            const double h01 = h[(j + 1) * nx + i];
            const Vec2 p00{gx[i], gy[j]};
            const Vec2 p10{gx[i + 1], gy[j]};
            const Vec2 p11{gx[i + 1], gy[j + 1]};
            const Vec2 p01{gx[i], gy[j + 1]};
            triangle_segment({p00, p10, p11}, {h00, h10, h11}, level, crossing, segments);
            triangle_segment({p00, p11, p01}, {h00, h11, h01}, level, crossing, segments);
        }
    }
    // Rings of each role united in one run, which is the union of uniting
    // them one at a time.
    std::vector<Polygon> outer;
    std::vector<Polygon> holes;
    for (const std::vector<Vec2>& ring : chain_rings(segments)) {
        std::vector<Polygon>& into = signed_area(ring) >= 0.0 ? outer : holes;
        for (Polygon& p : ring_polygons(ring)) {
            into.push_back(std::move(p));
        }
    }
    if (outer.empty()) {
        return PolygonSet();
    }
    auto outer_set = lib_polygon::polygon_union_checked(outer, {});
    if (!outer_set) {
        return std::unexpected(CamError::from_polygon_error(outer_set.error()));
    }
    if (holes.empty()) {
        return std::move(*outer_set);
    }
    auto hole_set = lib_polygon::polygon_union_checked(holes, {});
    if (!hole_set) {
        return std::unexpected(CamError::from_polygon_error(hole_set.error()));
    }
    auto result =
        lib_polygon::polygon_difference_checked(outer_set->polygons(), hole_set->polygons());
    if (!result) {
        return std::unexpected(CamError::from_polygon_error(result.error()));
    }
    return std::move(*result);
}

double slope_at(const HeightSampler& height, double sample_step, double x, double y) {
    const double d = sample_step;
    const double xp = height(x + d, y);
    const double xm = height(x - d, y);
    const double yp = height(x, y + d);
    const double ym = height(x, y - d);
    if (std::isnan(xp) || std::isnan(xm) || std::isnan(yp) || std::isnan(ym)) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    const double gx = (xp - xm) / (2.0 * d);
    const double gy = (yp - ym) / (2.0 * d);
    return std::atan(std::hypot(gx, gy)) * 180.0 / std::numbers::pi;
}

bool is_shallow_at(const HeightSampler& height, double sample_step, double steep_angle, double x,
                   double y) {
    const double d = sample_step;
    const double here = height(x, y);
    // Central where both neighbours stand on the surface, else towards the
    // one that does: a sample on the model's edge has a slope too.
    const auto gradient = [&](double plus, double minus) {
        if (!std::isnan(plus) && !std::isnan(minus)) {
            return (plus - minus) / (2.0 * d);
        }
        return std::isnan(plus) ? (here - minus) / d : (plus - here) / d;
    };
    const double gx = gradient(height(x + d, y), height(x - d, y));
    const double gy = gradient(height(x, y + d), height(x, y - d));
    // NaN compares false: no slope, not shallow.
    return std::atan(std::hypot(gx, gy)) * 180.0 / std::numbers::pi < steep_angle;
}

std::optional<PolygonSet> bounds_rectangle_region(const std::optional<SurfaceBounds>& bounds) {
    if (!bounds) {
        return std::nullopt;
    }
    const Point3D& lo = bounds->min;
    const Point3D& hi = bounds->max;
    if (!(hi.x - lo.x > kMinExtent) || !(hi.y - lo.y > kMinExtent)) {
        return std::nullopt;
    }
    auto rect = Polygon::create({{lo.x, lo.y}, {hi.x, lo.y}, {hi.x, hi.y}, {lo.x, hi.y}});
    if (!rect) {
        return std::nullopt;
    }
    return PolygonSet({std::move(*rect)});
}

std::unique_ptr<lib_voxel::Volume> surface_stock_volume(const std::optional<SurfaceBounds>& bounds,
                                                        double z_offset,
                                                        const lib_voxel::VoxelGrid& grid) {
    const std::optional<PolygonSet> rectangle = bounds_rectangle_region(bounds);
    if (!rectangle) {
        return nullptr;
    }
    const double depth = bounds->min.z + z_offset;
    if (!(depth < -kMinExtent)) {
        return nullptr;
    }
    return std::make_unique<lib_voxel::OutlineVolume>(
        lib_voxel::OutlineVolume::create(grid, rectangle->polygons(), depth, 0.0));
}

}  // namespace rid_uri::operation
