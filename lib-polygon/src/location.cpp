// Point location against single polygons: the boundary test per edge and the
// winding number with exact arc edges.

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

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
    // d − r² is (|v| − r)(|v| + r), close to 2r times the distance from the circle, so this bound
    // accepts about 1e-9 on either side without a square root.
    if (std::fabs(d - r * r) > 2e-9 * r) {
        return false;
    }
    // For a counterclockwise arc, ka is positive when p lies less than half a turn past the start,
    // and kb when the end lies less than half a turn past p.
    double ka = cross(a - c, v);
    double kb = cross(v, b - c);
    // Each bound is relative to the two lengths, so it means a sine of at most 1e-6 whatever the
    // radius.
    if (std::fabs(ka) <= 1e-6 * std::sqrt(length_squared(a - c) * d) ||
        std::fabs(kb) <= 1e-6 * std::sqrt(length_squared(b - c) * d)) {
        // Nearly along (or against) an end direction the sign tests are
        // unreliable; measure the angle instead.
        const double phi = std::atan2(v.y, v.x);
        return angular_distance(arc.start_angle, phi, s) <= std::fabs(s) + 1e-9;
    }
    // A clockwise arc is the mirror image, so both signs flip and the tests below serve either
    // direction.
    if (s < 0) {
        ka = -ka;
        kb = -kb;
    }
    if (std::fabs(s) <= std::numbers::pi) {
        return ka > 0 && kb > 0;
    }
    // Past half a turn the uncovered wedge is the narrow one, and p is off the arc when both tests
    // fail. For 270° from 0°, p at 200° passes through kb, while p at 315° fails both.
    return ka > 0 || kb > 0;
}

bool on_segment(Vec2 a, Vec2 b, Vec2 p) {
    const Vec2 e = b - a;
    const double l = length_squared(e);
    const Vec2 w = p - a;
    // Without a usable direction the edge counts as a single point.
    if (l < 1e-18) {
        return length_squared(w) < 1e-18;
    }
    const double c = cross(w, e);
    const double along = dot(w, e);
    // The first term bounds the distance from the line by 1e-9, squared and scaled by l to avoid a
    // division. `along` runs from 0 at a to l at b.
    return c * c <= 1e-18 * l && -1e-9 <= along && along <= l + 1e-9;
}

// Counts the edge when it lies to the right of p: +1 going up, −1 going down. The height range
// includes the lower end and leaves out the upper, so a vertex between two rising edges counts
// once and a horizontal edge adds nothing. For a = (2, 0), b = (2, 4), p = (0, 0) gives 1 and p =
// (0, 4) gives 0.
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
    // Pairs of sweep fraction and height. The ends take their height from the vertices, not from
    // the angle, so the neighbouring edges compare p.y with exactly the same numbers.
    breaks[count++] = {0.0, a.y};
    breaks[count++] = {1.0, b.y};
    const double span = std::fabs(s);
    for (const auto& [theta, y] :
         {std::pair{std::numbers::pi / 2, c.y + r}, std::pair{-std::numbers::pi / 2, c.y - r}}) {
        const double t = angular_distance(arc.start_angle, theta, s) / span;
        // The top or bottom cuts the arc only when strictly inside the sweep.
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
    // The clamp covers a p.y that the tolerance above let through slightly beyond the circle.
    const double h = std::sqrt(std::fmax(0.0, r * r - dy * dy));
    int32_t w = 0;
    for (size_t i = 0; i + 1 < count; ++i) {
        const auto [t0, y0] = breaks[i];
        const auto [t1, y1] = breaks[i + 1];
        // The middle angle picks the half circle. From −90° to 90° with radius 1 about the origin
        // it is 0°, so x = 1 and p = (0, 0) counts +1.
        const bool right = std::cos(arc.start_angle + s * (t0 + t1) / 2) >= 0;
        const double x = right ? c.x + h : c.x - h;
        if (!(p.x < x)) {
            continue;
        }
        // Same half-open range as straight_winding, so arcs and straight edges agree at a shared
        // vertex.
        if (y0 <= p.y && p.y < y1) {
            w += 1;
        } else if (y1 <= p.y && p.y < y0) {
            w -= 1;
        }
    }
    return w;
}

// The heights at which edge a–b can hold a point on its boundary or count
// in its winding: the edge's own span, widened by the boundary tests'
// tolerances (a segment's along-tolerance reaches 1e-9 / length past its
// ends). Inverted when an end is not finite.
std::pair<double, double> edge_height_band(const EdgeGeometry* geometry, Vec2 a, Vec2 b) {
    // Takes the height of the full circle rather than of the sweep: wider than needed, but it
    // can't leave out a point of the arc.
    if (geometry != nullptr && geometry->is_arc()) {
        const CircularArc& arc = geometry->arc;
        const double pad = 1e-8 + 1e-9 * arc.radius;
        return {arc.center.y - arc.radius - pad, arc.center.y + arc.radius + pad};
    }
    const double l = length_squared(b - a);
    const double pad = l < 1e-18 ? 2e-9 : 2e-9 + 2e-9 / std::sqrt(l);
    return {std::fmin(a.y, b.y) - pad, std::fmax(a.y, b.y) + pad};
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

// The boundary goes first because the winding number's half-open rule would put points on an edge
// on either side. A winding of 2 is inside by the non-zero rule and outside by even-odd.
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

// Gives the answers of locate_point, but walks the edges once for all points: with the points
// sorted by height, two binary searches find those each edge can affect.
std::vector<PointLocation> Polygon::locate_points(std::span<const Vec2> points,
                                                  bool even_odd) const {
    std::vector<PointLocation> result(points.size(), PointLocation::Outside);
    // The finite points in order of height; any other point is located
    // alone (it is outside, as locate_point finds).
    std::vector<uint32_t> order;
    order.reserve(points.size());
    for (size_t k = 0; k < points.size(); ++k) {
        if (std::isfinite(points[k].x) && std::isfinite(points[k].y)) {
            order.push_back(static_cast<uint32_t>(k));
        } else {
            result[k] = locate_point(points[k].x, points[k].y, even_odd);
        }
    }
    if (order.empty()) {
        return result;
    }
    // Sorts indices, not points, so results can go back to their input positions. A NaN height
    // would break the ordering, which is why such points were set aside.
    std::ranges::stable_sort(order,
                             [&](uint32_t i, uint32_t j) { return points[i].y < points[j].y; });
    std::vector<double> heights(order.size());
    for (size_t k = 0; k < order.size(); ++k) {
        heights[k] = points[order[k]].y;
    }

    std::vector<uint32_t> winding(order.size(), 0);  // wraps as winding_number does
    std::vector<char> on_boundary(order.size(), 0);
    const size_t n = vertices_.size();
    const std::span<const EdgeGeometry> geometry =
        has_active_arcs_ ? std::span<const EdgeGeometry>(derived().edges)
                         : std::span<const EdgeGeometry>();
    for (size_t i = 0; i < n; ++i) {
        const Vec2 a = vertices_[i];
        const Vec2 b = vertices_[(i + 1) % n];
        const EdgeGeometry* g = i < geometry.size() ? &geometry[i] : nullptr;
        const bool arc = g != nullptr && g->is_arc();
        auto [low, high] = edge_height_band(g, a, b);
        // An inverted band leaves the full range, so that edge is tested against every point
        // instead of none.
        size_t first = 0;
        size_t last = heights.size();
        if (low <= high) {
            first = static_cast<size_t>(std::ranges::lower_bound(heights, low) - heights.begin());
            last = static_cast<size_t>(std::ranges::upper_bound(heights, high) - heights.begin());
        }
        for (size_t k = first; k < last; ++k) {
            const Vec2 p = points[order[k]];
            // A point found on an edge needs no further boundary tests; its winding still adds up
            // but is ignored below.
            if (on_boundary[k] == 0 && (arc ? on_arc(g->arc, a, b, p) : on_segment(a, b, p))) {
                on_boundary[k] = 1;
            }
            const int32_t contribution =
                arc ? arc_winding(g->arc, a, b, p) : straight_winding(a, b, p);
            winding[k] += static_cast<uint32_t>(contribution);
        }
    }
    for (size_t k = 0; k < order.size(); ++k) {
        const auto w = static_cast<int32_t>(winding[k]);
        const bool inside = even_odd ? (w & 1) != 0 : w != 0;
        result[order[k]] = on_boundary[k] != 0 ? PointLocation::OnBoundary
                           : inside            ? PointLocation::Inside
                                               : PointLocation::Outside;
    }
    return result;
}

}  // namespace lib_polygon
