/*
 * Fits circles and arcs to points, by least squares over many points or exactly through three. The
 * least-squares fits gather sums about the centroid and hand them to one shared solver, whether
 * for a single list or for several prefixes of one list, which are worked on four at a time.
 * Degenerate input comes back as an error instead of a circle. The closed polygon takes its
 * vertices and edge arcs from fit_arcs.
 */
#include "lib_polygon/fitted_path.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <string>

#include "fitted_path/fit.hpp"
#include "lib_polygon/prefix_circles.hpp"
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

namespace {

std::expected<Circle, PolygonError> too_few_points(std::size_t n) {
    return std::unexpected(
        detail::invalid_argument("need at least 3 points, got " + std::to_string(n)));
}

// The circle of n points from their centroid (mx, my) and their sums about
// it; fit_circle and fit_prefix_circles end alike here.
std::expected<Circle, PolygonError> circle_from_sums(double mx, double my, double count, double suu,
                                                     double svv, double suv, double su3,
                                                     double sv3) {
    // The determinant of the 2 by 2 normal equations is zero when the points lie on one line. The
    // negated comparison also refuses a NaN.
    const double det = suu * svv - suv * suv;
    if (!(std::abs(det) >= 1e-18)) {
        return std::unexpected(
            detail::invalid_argument("degenerate point configuration (collinear or coincident)"));
    }
    // Cramer's rule gives the centre relative to the centroid. For (1, 0), (0, 1), (-1, 0) and (0,
    // -1), suu = svv = 2 and the other sums are 0, so the centre offset is 0 and r2 = (2 + 2) / 4
    // = 1.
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

}  // namespace

std::expected<Circle, PolygonError> fit_circle(std::span<const Vec2> points) {
    const std::size_t n = points.size();
    if (n < 3) {
        return too_few_points(n);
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
    return circle_from_sums(mx, my, count, suu, svv, suv, su3, sv3);
}

namespace {

// Runs fitted side by side: one lane of a vector per run, each lane doing
// fit_circle's arithmetic in fit_circle's order (plain IEEE per lane, no
// contraction), so every lane's sums are fit_circle's to the bit.
constexpr std::size_t kPrefixLanes = 4;
using Lanes = double __attribute__((vector_size(kPrefixLanes * sizeof(double))));

// Fits up to kPrefixLanes prefixes of the points, writing the result of counts[k] to out[k].
// Points shared by all the runs are summed in vector lanes, and each longer run finishes alone.
// With counts 3, 5 and 8, points 0 to 2 go through the lanes, then the second run adds points 3
// and 4 and the third adds 3 to 7.
void fit_prefix_lanes(std::span<const Vec2> points, std::span<const std::size_t> counts,
                      std::span<std::expected<Circle, PolygonError>> out) {
    const std::size_t lanes = counts.size();
    std::size_t longest = 0;
    std::size_t shortest = points.size();
    for (std::size_t k = 0; k < lanes; ++k) {
        assert(counts[k] <= points.size() && "a run lies within the points");
        // A short run gets its error here and stays out of shortest and longest, so it neither
        // cuts the shared part down nor reaches the solver.
        if (counts[k] < 3) {
            out[k] = too_few_points(counts[k]);
            continue;
        }
        longest = std::max(longest, counts[k]);
        shortest = std::min(shortest, counts[k]);
    }
    if (longest == 0) {
        return;
    }
    // The centroid of a run is the running sum at its length over its length.
    Lanes mx{};
    Lanes my{};
    double sx = 0;
    double sy = 0;
    // Stops one point before the shortest run ends, since no run's length is reached earlier.
    // shortest is at least 3 here, so shortest - 1 below cannot wrap around.
    for (std::size_t i = 0; i + 1 < shortest; ++i) {
        sx += points[i].x;
        sy += points[i].y;
    }
    for (std::size_t i = shortest - 1; i < longest; ++i) {
        sx += points[i].x;
        sy += points[i].y;
        for (std::size_t k = 0; k < lanes; ++k) {
            // Runs of equal length each take the same sum, so counts need be neither sorted nor
            // distinct.
            if (counts[k] == i + 1) {
                mx[k] = sx;
                my[k] = sy;
            }
        }
    }
    Lanes count{};
    for (std::size_t k = 0; k < lanes; ++k) {
        // A short run divides by 1 instead of its own count, which may be 0. Lanes past the last
        // run do hold 0 / 0, but a NaN stays in its lane and those lanes are not read.
        count[k] = static_cast<double>(counts[k] < 3 ? 1 : counts[k]);
    }
    mx /= count;
    my /= count;
    Lanes suu{};
    Lanes svv{};
    Lanes suv{};
    Lanes su3{};
    Lanes sv3{};
    for (std::size_t i = 0; i < shortest; ++i) {
        const Lanes u = points[i].x - mx;
        const Lanes v = points[i].y - my;
        const Lanes uv2 = u * u + v * v;
        suu += u * u;
        svv += v * v;
        suv += u * v;
        su3 += u * uv2;
        sv3 += v * uv2;
    }
    for (std::size_t k = 0; k < lanes; ++k) {
        if (counts[k] < 3) {
            continue;
        }
        double kuu = suu[k];
        double kvv = svv[k];
        double kuv = suv[k];
        double ku3 = su3[k];
        double kv3 = sv3[k];
        // Continues in point order from the lane's sums. Another order of additions could round
        // differently and break the bitwise match with fit_circle.
        for (std::size_t i = shortest; i < counts[k]; ++i) {
            const double u = points[i].x - mx[k];
            const double v = points[i].y - my[k];
            const double uv2 = u * u + v * v;
            kuu += u * u;
            kvv += v * v;
            kuv += u * v;
            ku3 += u * uv2;
            kv3 += v * uv2;
        }
        out[k] = circle_from_sums(mx[k], my[k], count[k], kuu, kvv, kuv, ku3, kv3);
    }
}

}  // namespace

void fit_prefix_circles(std::span<const Vec2> points, std::span<const std::size_t> counts,
                        std::span<std::expected<Circle, PolygonError>> out) {
    assert(counts.size() == out.size() && "one circle per run");
    // The last group may hold fewer than kPrefixLanes runs: 10 runs go as 4, 4 and 2.
    for (std::size_t k = 0; k < counts.size(); k += kPrefixLanes) {
        const std::size_t lanes = std::min(kPrefixLanes, counts.size() - k);
        fit_prefix_lanes(points, counts.subspan(k, lanes), out.subspan(k, lanes));
    }
}

std::expected<Circle, PolygonError> circle_through_points(Vec2 a, Vec2 b, Vec2 c) {
    const double d = detail::circumcentre_denominator(a, b, c);
    // Written so that a NaN from the coordinates is refused along with a denominator near zero.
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
    // Both angles are measured from the start in the same turning sense, so comparing them tells
    // whether the middle point comes before the end.
    const double m = detail::wrap_angle(a2 - a1);
    const double e = detail::wrap_angle(a3 - a1);
    double sweep;
    if (e < 1e-9 || e > kTwoPi - 1e-9) {
        // The end is the start again: a full turn in the middle point's direction.
        sweep = m > detail::kPi ? -kTwoPi : kTwoPi;
    } else if (e > m) {
        // With the start at 0, the middle at 90 and the end at 180 degrees, the end comes after
        // the middle and the sweep is 180.
        sweep = e;
    } else {
        // With the middle at 270 degrees instead, the end comes first, so the arc runs the other
        // way: 180 - 360 = -180.
        sweep = e - kTwoPi;
    }
    return CircularArc::create(centre.x, centre.y, radius, a1, sweep);
}

}  // namespace lib_polygon
