#include "lib_polygon/fitted_path.hpp"

#include <cmath>
#include <string>

#include "fitted_path/fit.hpp"
#include "tessellation.hpp"

namespace lib_polygon {

std::expected<Polygon, PolygonError> fit_closed_polygon(std::span<const Vec2> points,
                                                        double tolerance) {
    auto path = fit_arcs(points, tolerance, true);
    if (!path) {
        return std::unexpected(path.error());
    }
    return Polygon::with_arcs(std::move(path->vertices), std::move(path->edge_arcs));
}

std::expected<Circle, PolygonError> fit_circle(std::span<const Vec2> points) {
    const std::size_t n = points.size();
    if (n < 3) {
        return std::unexpected(
            detail::invalid_argument("need at least 3 points, got " + std::to_string(n)));
    }
    // Sums relative to the centroid keep the normal equations well conditioned
    // far from the origin.
    double mx = 0;
    double my = 0;
    for (const Vec2& p : points) {
        mx += p.x;
        my += p.y;
    }
    const double count = static_cast<double>(n);
    mx /= count;
    my /= count;
    double suu = 0;
    double svv = 0;
    double suv = 0;
    double su3 = 0;
    double sv3 = 0;
    for (const Vec2& p : points) {
        const double u = p.x - mx;
        const double v = p.y - my;
        const double uv2 = u * u + v * v;
        suu += u * u;
        svv += v * v;
        suv += u * v;
        su3 += u * uv2;
        sv3 += v * uv2;
    }
    const double det = suu * svv - suv * suv;
    if (!(std::abs(det) >= 1e-18)) {
        return std::unexpected(
            detail::invalid_argument("degenerate point configuration (collinear or coincident)"));
    }
    const double uc = (svv * su3 - suv * sv3) / (2 * det);
    const double vc = (suu * sv3 - suv * su3) / (2 * det);
    const double r2 = uc * uc + vc * vc + (suu + svv) / count;
    const double r = std::sqrt(r2);
    if (!std::isfinite(r) || !(r2 > 0)) {
        return std::unexpected(
            detail::invalid_argument("degenerate fit: the radius is not positive"));
    }
    return Circle{Vec2{mx + uc, my + vc}, r};
}

std::expected<Circle, PolygonError> circle_through_points(Vec2 a, Vec2 b, Vec2 c) {
    const double d = detail::circumcentre_denominator(a, b, c);
    if (!(std::abs(d) >= 1e-9)) {
        return std::unexpected(detail::invalid_argument("points are collinear or coincident"));
    }
    const Vec2 centre = detail::circumcentre(a, b, c, d);
    return Circle{centre, detail::distance(a, centre)};
}

std::expected<CircularArc, PolygonError> CircularArc::through_points(Vec2 start, Vec2 middle,
                                                                     Vec2 end) {
    const double d = detail::circumcentre_denominator(start, middle, end);
    if (!(std::abs(d) >= 1e-9)) {
        return std::unexpected(detail::invalid_argument("Points are collinear or coincident"));
    }
    const Vec2 centre = detail::circumcentre(start, middle, end, d);
    const double radius = detail::distance(start, centre);
    const double a1 = std::atan2(start.y - centre.y, start.x - centre.x);
    const double a2 = std::atan2(middle.y - centre.y, middle.x - centre.x);
    const double a3 = std::atan2(end.y - centre.y, end.x - centre.x);
    const double m = detail::wrap_angle(a2 - a1);
    const double e = detail::wrap_angle(a3 - a1);
    double sweep;
    if (e < 1e-9 || e > kTwoPi - 1e-9) {
        // The end is the start again: a full turn in the middle point's direction.
        sweep = m > detail::kPi ? -kTwoPi : kTwoPi;
    } else if (e > m) {
        sweep = e;
    } else {
        sweep = e - kTwoPi;
    }
    return CircularArc::create(centre.x, centre.y, radius, a1, sweep);
}

}  // namespace lib_polygon
