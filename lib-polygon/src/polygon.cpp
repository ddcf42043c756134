/*
 * Builds closed rings whose edges are straight or circular arcs, and derives their edge geometry,
 * bounds and signed area. Slot i of the arc list describes the edge from vertex i to the next,
 * wrapping at the end, so both lists must keep the same length and order. The checked constructors
 * return an error for bad input, while the unchecked one trusts its caller and only sorts out the
 * arc flags. Derived values are built on request from the stored lists, and turning a ring around
 * produces a new polygon from its reversed lists.
 */
#include "lib_polygon/polygon.hpp"

#include <cmath>
#include <string>

#include "finite_input.hpp"
#include "lib_base/number_text.hpp"

namespace lib_polygon {

namespace {

// Active arcs give curved geometry. Flattened ones do not, but they still cause the slots to be
// kept.
struct Flags {
    bool active = false;
    bool flattened = false;
    bool any_arc() const { return active || flattened; }
};

Flags scan_flags(const std::vector<EdgeArc>& arcs) {
    Flags f;
    for (const EdgeArc& a : arcs) {
        f.active = f.active || a.is_active();
        f.flattened = f.flattened || a.is_flattened();
    }
    return f;
}

PolygonError too_few_vertices(size_t count) {
    return PolygonError::invalid_argument("Polygon requires at least 2 vertices, got " +
                                          std::to_string(count));
}

// Falls back to a straight line when the slot is absent or not active, when the ends lie within
// 1e-9 of each other, or when the start sits on the centre. A full circle therefore cannot be one
// edge. The radius is measured from the start vertex.
EdgeGeometry edge_geometry(const std::vector<Vec2>& vertices, const std::vector<EdgeArc>& arcs,
                           size_t i) {
    if (i >= arcs.size() || !arcs[i].is_active()) {
        return EdgeGeometry::line();
    }
    const Vec2 a = vertices[i];
    const Vec2 b = vertices[(i + 1) % vertices.size()];
    const Vec2 c = arcs[i].center;
    if (length_squared(b - a) <= 1e-18) {
        return EdgeGeometry::line();
    }
    const double r2 = length_squared(a - c);
    if (r2 <= 1e-18) {
        return EdgeGeometry::line();
    }
    CircularArc arc;
    arc.center = c;
    arc.radius = std::sqrt(r2);
    arc.start_angle = std::atan2(a.y - c.y, a.x - c.x);
    arc.sweep = sweep_angle(a, b, c, arcs[i].clockwise);
    return EdgeGeometry::of_arc(arc);
}

PolygonDerived build_derived(const std::vector<Vec2>& vertices, const std::vector<EdgeArc>& arcs,
                             bool has_active_arcs) {
    PolygonDerived d;
    const size_t n = vertices.size();
    // `edges` stays empty for a ring without active arcs, so the loop below tests the flag before
    // it indexes the list.
    if (has_active_arcs) {
        d.edges.reserve(n);
        for (size_t i = 0; i < n; ++i) {
            d.edges.push_back(edge_geometry(vertices, arcs, i));
        }
    }
    BoundingBox box = BoundingBox::inverted();
    double area = 0.0;
    for (size_t i = 0; i < n; ++i) {
        if (has_active_arcs && d.edges[i].is_arc()) {
            const CircularArc& arc = d.edges[i].arc;
            box.merge(arc.bounds());
            const Vec2 s = arc.start_point();
            const Vec2 e = arc.end_point();
            const double r = arc.radius;
            // The circular segment between arc and chord plus the chord's shoelace term. A quarter
            // of the unit circle about the origin gives 0.285 + 0.5 = 0.785, and four of them give
            // pi. A clockwise arc has a negative sweep, which makes its segment negative too.
            area += 0.5 * r * r * (arc.sweep - std::sin(arc.sweep)) + 0.5 * (s.x * e.y - e.x * s.y);
        } else {
            const Vec2 p = vertices[i];
            const Vec2 q = vertices[(i + 1) % n];
            // The start is enough, since q is the start of the following edge.
            box.include(p);
            area += 0.5 * (p.x * q.y - q.x * p.y);
        }
    }
    d.bounds = box;
    d.signed_area = area;
    return d;
}

}  // namespace

std::expected<Polygon, PolygonError> Polygon::create(std::vector<Vec2> vertices) {
    if (vertices.size() < 2) {
        return std::unexpected(too_few_vertices(vertices.size()));
    }
    Polygon p;
    p.vertices_ = std::move(vertices);
    if (auto refused = detail::check_finite(p)) {
        return std::unexpected(std::move(*refused));
    }
    return p;
}

std::expected<Polygon, PolygonError> Polygon::with_arcs(std::vector<Vec2> vertices,
                                                        std::vector<EdgeArc> edge_arcs) {
    if (vertices.size() < 2) {
        return std::unexpected(too_few_vertices(vertices.size()));
    }
    // A shorter or longer list would shift or lose arcs, because slots are matched to edges by
    // index alone.
    if (edge_arcs.size() != vertices.size()) {
        return std::unexpected(PolygonError::invalid_argument(
            "edgeArcs size (" + std::to_string(edge_arcs.size()) + ") must match vertices size (" +
            std::to_string(vertices.size()) + ")"));
    }
    Polygon p = from_parts_unchecked(std::move(vertices), std::move(edge_arcs));
    if (auto refused = detail::check_finite(p)) {
        return std::unexpected(std::move(*refused));
    }
    return p;
}

std::expected<Polygon, PolygonError> Polygon::circle(double center_x, double center_y,
                                                     double radius) {
    // Written as a negation so that NaN is refused here as well; infinity passes and is caught by
    // the next check.
    if (!(radius > 0)) {
        return std::unexpected(PolygonError::invalid_argument("radius must be > 0, got " +
                                                              lib_base::format_short(radius)));
    }
    if (auto refused = detail::check_finite("radius", radius)) {
        return std::unexpected(std::move(*refused));
    }
    if (auto refused = detail::check_finite("circle centre", Vec2{center_x, center_y})) {
        return std::unexpected(std::move(*refused));
    }
    const Vec2 c{center_x, center_y};
    // Counter-clockwise from the rightmost point, so the area is positive: centre (0, 0) and
    // radius 1 give (1, 0), (0, 1), (-1, 0), (0, -1), joined by quarter arcs.
    std::vector<Vec2> vertices{{center_x + radius, center_y},
                               {center_x, center_y + radius},
                               {center_x - radius, center_y},
                               {center_x, center_y - radius}};
    std::vector<EdgeArc> arcs(4, EdgeArc::active(c, false));
    return from_parts_unchecked(std::move(vertices), std::move(arcs));
}

// The caller must supply one slot per vertex, or none. Slots are stored only if at least one is an
// arc, so an empty edge_arcs_ means that all edges are straight.
Polygon Polygon::from_parts_unchecked(std::vector<Vec2> vertices, std::vector<EdgeArc> edge_arcs) {
    Polygon p;
    const Flags f = scan_flags(edge_arcs);
    p.vertices_ = std::move(vertices);
    if (f.any_arc()) {
        p.edge_arcs_ = std::move(edge_arcs);
    }
    p.has_active_arcs_ = f.active;
    p.has_flattened_arcs_ = f.flattened;
    return p;
}

// The result is kept after the first request, so vertices_ and the arc members must be final by
// then; a later change would not show in it.
const PolygonDerived& Polygon::derived() const {
    return derived_.get_or_init(
        [this] { return build_derived(vertices_, edge_arcs_, has_active_arcs_); });
}

Polygon Polygon::reversed() const {
    const size_t n = vertices_.size();
    std::vector<Vec2> vertices(vertices_.rbegin(), vertices_.rend());
    std::vector<EdgeArc> arcs;
    if (!edge_arcs_.empty() && n > 0) {
        arcs.reserve(n);
        // With n = 4 the new vertices are 3, 2, 1, 0, and new edge 0 (3 to 2) takes old slot (8 -
        // 2 - 0) % 4 = 2. Adding 2n keeps the unsigned subtraction from wrapping.
        for (size_t k = 0; k < n; ++k) {
            // New edge k joins the vertices of old edge (n − 2 − k) mod n.
            const size_t old = (2 * n - 2 - k) % n;
            EdgeArc slot = edge_arc(old);
            // Walked backwards, an arc keeps its centre but turns the other way.
            if (!slot.is_straight()) {
                slot.clockwise = !slot.clockwise;
            }
            arcs.push_back(slot);
        }
    }
    return from_parts_unchecked(std::move(vertices), std::move(arcs));
}

// Consumes the polygon: it is moved out when the orientation already fits. A ring of zero area is
// returned unchanged.
Polygon Polygon::into_ccw() && {
    if (signed_area() < 0) {
        return reversed();
    }
    return std::move(*this);
}

}  // namespace lib_polygon
