// Point location against single polygons: the boundary test per edge and the
// winding number with exact arc edges.

#include <array>
#include <cmath>
#include <numbers>
#include <utility>

#include "lib_polygon/polygon.hpp"
#include "numeric.hpp"

namespace lib_polygon {

namespace {

bool on_arc(const CircularArc& arc, Vec2 a, Vec2 b, Vec2 p) {
    const Vec2 c = arc.center;
    const double r = arc.radius;
    const double s = arc.sweep;
    const Vec2 v = p - c;
    const double d = length_squared(v);
    if (std::fabs(d - r * r) > 2e-9 * r) {
        return false;
    }
    double ka = cross(a - c, v);
    double kb = cross(v, b - c);
    if (std::fabs(ka) <= 1e-6 * std::sqrt(length_squared(a - c) * d) ||
        std::fabs(kb) <= 1e-6 * std::sqrt(length_squared(b - c) * d)) {
        // Nearly along (or against) an end direction the sign tests are
        // unreliable; measure the angle instead.
        const double phi = std::atan2(v.y, v.x);
        return angular_distance(arc.start_angle, phi, s) <= std::fabs(s) + 1e-9;
    }
    if (s < 0) {
        ka = -ka;
        kb = -kb;
    }
    if (std::fabs(s) <= std::numbers::pi) {
        return ka > 0 && kb > 0;
    }
    return ka > 0 || kb > 0;
}

bool on_segment(Vec2 a, Vec2 b, Vec2 p) {
    const Vec2 e = b - a;
    const double l = length_squared(e);
    const Vec2 w = p - a;
    if (l < 1e-18) {
        return length_squared(w) < 1e-18;
    }
    const double c = cross(w, e);
    const double along = dot(w, e);
    return c * c <= 1e-18 * l && -1e-9 <= along && along <= l + 1e-9;
}

int32_t straight_winding(Vec2 a, Vec2 b, Vec2 p) {
    const double lhs = (b.x - a.x) * (p.y - a.y);
    const double rhs = (b.y - a.y) * (p.x - a.x);
    if (a.y <= p.y && p.y < b.y) {
        return lhs > rhs ? 1 : 0;
    }
    if (b.y <= p.y && p.y < a.y) {
        return lhs < rhs ? -1 : 0;
    }
    return 0;
}

// The arc is cut at its top and bottom into y-monotone pieces; each piece
// lies on one half of the circle, where the horizontal through p meets it at
// a known x.
int32_t arc_winding(const CircularArc& arc, Vec2 a, Vec2 b, Vec2 p) {
    const Vec2 c = arc.center;
    const double r = arc.radius;
    const double s = arc.sweep;
    if (std::fabs(p.y - c.y) > r + 1e-9) {
        return 0;
    }
    std::array<std::pair<double, double>, 4> breaks{};
    size_t count = 0;
    breaks[count++] = {0.0, a.y};
    breaks[count++] = {1.0, b.y};
    const double span = std::fabs(s);
    for (const auto& [theta, y] :
         {std::pair{std::numbers::pi / 2, c.y + r}, std::pair{-std::numbers::pi / 2, c.y - r}}) {
        const double t = angular_distance(arc.start_angle, theta, s) / span;
        if (t > 0 && t < 1) {
            breaks[count++] = {t, y};
        }
    }
    // Insertion sort: stable, at most four entries.
    for (size_t i = 1; i < count; ++i) {
        for (size_t j = i; j > 0 && detail::total_less(breaks[j].first, breaks[j - 1].first); --j) {
            std::swap(breaks[j], breaks[j - 1]);
        }
    }
    const double dy = p.y - c.y;
    const double h = std::sqrt(std::fmax(0.0, r * r - dy * dy));
    int32_t w = 0;
    for (size_t i = 0; i + 1 < count; ++i) {
        const auto [t0, y0] = breaks[i];
        const auto [t1, y1] = breaks[i + 1];
        const bool right = std::cos(arc.start_angle + s * (t0 + t1) / 2) >= 0;
        const double x = right ? c.x + h : c.x - h;
        if (!(p.x < x)) {
            continue;
        }
        if (y0 <= p.y && p.y < y1) {
            w += 1;
        } else if (y1 <= p.y && p.y < y0) {
            w -= 1;
        }
    }
    return w;
}

}  // namespace

bool Polygon::point_on_edge(size_t i, double x, double y) const {
    const size_t n = vertices_.size();
    if (i >= n) {
        return false;
    }
    const Vec2 a = vertices_[i];
    const Vec2 b = vertices_[(i + 1) % n];
    const Vec2 p{x, y};
    if (has_active_arcs_) {
        const EdgeGeometry& g = derived().edges[i];
        if (g.is_arc()) {
            return on_arc(g.arc, a, b, p);
        }
    }
    return on_segment(a, b, p);
}

int32_t Polygon::winding_number(double x, double y) const {
    const size_t n = vertices_.size();
    const Vec2 p{x, y};
    const std::span<const EdgeGeometry> geometry =
        has_active_arcs_ ? std::span<const EdgeGeometry>(derived().edges)
                         : std::span<const EdgeGeometry>();
    uint32_t w = 0;  // wraps instead of overflowing
    for (size_t i = 0; i < n; ++i) {
        const Vec2 a = vertices_[i];
        const Vec2 b = vertices_[(i + 1) % n];
        const int32_t contribution = i < geometry.size() && geometry[i].is_arc()
                                         ? arc_winding(geometry[i].arc, a, b, p)
                                         : straight_winding(a, b, p);
        w += static_cast<uint32_t>(contribution);
    }
    return static_cast<int32_t>(w);
}

PointLocation Polygon::locate_point(double x, double y, bool even_odd) const {
    for (size_t i = 0; i < vertices_.size(); ++i) {
        if (point_on_edge(i, x, y)) {
            return PointLocation::OnBoundary;
        }
    }
    const int32_t w = winding_number(x, y);
    const bool inside = even_odd ? (w & 1) != 0 : w != 0;
    return inside ? PointLocation::Inside : PointLocation::Outside;
}

}  // namespace lib_polygon
