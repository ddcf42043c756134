/*
 * Finds where a segment meets a circular arc by solving for the full circle and keeping the roots
 * that lie on both the segment and the sweep, at most two, in order along the segment.
 */
#include "clip/intersect.hpp"

#include <cmath>

#include "numeric.hpp"

namespace lib_polygon {

namespace clip {

namespace {

// The angle is measured from the start in the direction of the sweep, so a sweep of -1 accepts
// clockwise offsets up to 1, plus a small tolerance.
bool angle_on_arc(const CircularArc& arc, Vec2 p) {
    const double phi = std::atan2(p.y - arc.center.y, p.x - arc.center.x);
    const double s = arc.sweep;
    if (s > 0) {
        return detail::wrap_angle(phi - arc.start_angle) <= s + 1e-9;
    }
    return detail::wrap_angle(arc.start_angle - phi) <= 1e-9 - s;
}

}  // namespace

int segment_arc_crossings_into(const CircularArc& arc, Vec2 p0, Vec2 p1, Vec2 out[2]) {
    const Vec2 d = p1 - p0;
    const double e = length_squared(d);
    if (e < 1e-18) {
        return 0;
    }
    const Vec2 f = p0 - arc.center;
    const double m = 2 * dot(d, f);
    const double disc = m * m - 4 * e * (length_squared(f) - arc.radius * arc.radius);
    if (disc < 0) {
        return 0;
    }
    const double root = std::sqrt(disc);
    const double roots[2] = {(-root - m) / (2 * e), (root - m) / (2 * e)};
    int count = 0;
    bool first_kept = false;
    for (int k = 0; k < 2; ++k) {
        double t = roots[k];
        if (!(t >= -1e-9 && t <= 1.000000001)) {
            continue;
        }
        // Roots accepted just outside the segment are pulled back to its end.
        t = t < 0 ? 0.0 : (t > 1 ? 1.0 : t);
        const Vec2 p{p0.x + t * d.x, p0.y + t * d.y};
        if (!angle_on_arc(arc, p)) {
            continue;
        }
        // A tangent gives two nearly equal roots, which count as one crossing.
        if (k == 1 && first_kept && std::fabs(p.x - out[0].x) < 1e-9 &&
            std::fabs(p.y - out[0].y) < 1e-9) {
            continue;
        }
        if (k == 0) {
            first_kept = true;
        }
        out[count++] = p;
    }
    return count;
}

}  // namespace clip

std::vector<Vec2> segment_arc_crossings(const CircularArc& arc, Vec2 p0, Vec2 p1) {
    Vec2 points[2];
    const int n = clip::segment_arc_crossings_into(arc, p0, p1, points);
    return std::vector<Vec2>(points, points + n);
}

}  // namespace lib_polygon
