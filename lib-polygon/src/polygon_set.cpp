/*
 * Answers where a point lies relative to a whole set of polygons. A grid over slightly enlarged
 * polygon boxes picks the candidates near the point, and exact tests then run on those alone.
 * Bounds and grid are built on first use and kept. Grid ids are indices into both the box list and
 * the polygon list, so the two must stay in the same order.
 */
#include "lib_polygon/polygon_set.hpp"

#include <algorithm>
#include <cmath>

#include "finite_input.hpp"
#include "lib_base/saturate.hpp"

namespace lib_polygon {

namespace {

// The widest the boundary test reaches beyond the polygon's bounds: the end
// overshoot of straight edges and the radial band of arcs.
BoundingBox padded_bounds(const Polygon& polygon) {
    const auto& vertices = polygon.vertices();
    const size_t n = vertices.size();
    double pad = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double d2 = length_squared(vertices[(i + 1) % n] - vertices[i]);
        // Shorter edges would make the quotient below explode or divide by zero. An edge of length
        // 0.001 pads by 1e-6.
        if (d2 >= 1e-18) {
            pad = std::fmax(pad, 1e-9 / std::sqrt(d2));
        }
    }
    for (const EdgeGeometry& edge : polygon.edges()) {
        if (edge.is_arc()) {
            pad = std::fmax(pad, (2 + edge.arc.radius) * 1e-9);
        }
    }
    // Doubling and the extra 1e-9 keep the box wider than the test's reach; a box that is too
    // tight would drop a polygon before its boundary is tested.
    const double widen = 2 * (pad + 1e-9);
    BoundingBox box = polygon.bounds();
    box.min_x -= widen;
    box.min_y -= widen;
    box.max_x += widen;
    box.max_y += widen;
    return box;
}

}  // namespace

const BoundingBox& PolygonSet::bounds() const {
    return bounds_.get_or_init([this] {
        // Merging nothing would leave the inverted box, so an empty set gets the default one.
        if (polygons_.empty()) {
            return BoundingBox{};
        }
        BoundingBox box = BoundingBox::inverted();
        for (const Polygon& p : polygons_) {
            box.merge(p.bounds());
        }
        return box;
    });
}

PolygonGrid PolygonSet::build_grid(std::span<const Polygon> polygons) {
    PolygonGrid result;
    result.boxes.reserve(polygons.size());
    BoundingBox overall = BoundingBox::inverted();
    for (const Polygon& p : polygons) {
        result.boxes.push_back(padded_bounds(p));
        overall.merge(result.boxes.back());
    }
    if (polygons.empty()) {
        overall = BoundingBox{};
    }

    // Ids stay below kNone, so no polygon can receive that reserved value.
    const uint32_t n = polygons.size() > EdgeGrid::kNone ? EdgeGrid::kNone
                                                         : static_cast<uint32_t>(polygons.size());
    result.grid = EdgeGrid::sized(overall, n);
    for (uint32_t i = 0; i < n; ++i) {
        const BoundingBox& b = result.boxes[i];
        result.grid.insert(b.min_x, b.min_y, b.max_x, b.max_y, i);
    }
    return result;
}

const PolygonGrid& PolygonSet::grid() const {
    return grid_.get_or_init([this] { return build_grid(polygons_); });
}

// Sums the winding numbers of the polygons whose padded box holds the point; the others contribute
// nothing. A non-finite point counts as 0.
int32_t PolygonSet::winding_number(double x, double y) const {
    if (!detail::is_finite({x, y})) {
        return 0;
    }
    const PolygonGrid& g = grid();
    uint32_t w = 0;  // wraps instead of overflowing
    g.grid.for_each_at(x, y, [&](uint32_t id) {
        if (id < g.boxes.size() && g.boxes[id].contains(x, y)) {
            w += static_cast<uint32_t>(polygons_[id].winding_number(x, y));
        }
    });
    return static_cast<int32_t>(w);
}

// Reports a non-finite point as an error, where locate_point answers Outside.
std::expected<PointLocation, PolygonError> PolygonSet::locate_point_checked(double x, double y,
                                                                            FillRule rule) const {
    if (auto refused = detail::check_finite("point", Vec2{x, y})) {
        return std::unexpected(std::move(*refused));
    }
    return locate_point(x, y, rule);
}

PointLocation PolygonSet::locate_point(double x, double y, FillRule rule) const {
    if (!detail::is_finite({x, y})) {
        return PointLocation::Outside;
    }
    const PolygonGrid& g = grid();
    bool on_boundary = false;
    g.grid.for_each_at(x, y, [&](uint32_t id) {
        // The visit is not stopped from in here, so once an edge has matched, the remaining
        // candidates return at once.
        if (on_boundary || id >= g.boxes.size() || !g.boxes[id].contains(x, y)) {
            return;
        }
        const Polygon& p = polygons_[id];
        for (size_t i = 0; i < p.vertices().size(); ++i) {
            if (p.point_on_edge(i, x, y)) {
                on_boundary = true;
                return;
            }
        }
    });
    if (on_boundary) {
        return PointLocation::OnBoundary;
    }
    // The winding number is consulted only after the boundary has been ruled out, so a point on an
    // edge is OnBoundary under every fill rule, even where polygons overlap.
    return is_inside(winding_number(x, y), rule) ? PointLocation::Inside : PointLocation::Outside;
}

}  // namespace lib_polygon
