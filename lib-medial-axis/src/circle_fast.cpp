#include "circle_fast.hpp"

#include <cmath>
#include <initializer_list>

namespace lib_medial_axis {
namespace {

// The largest of the values, taken from 0 upwards (a NaN never wins).
double max_from_zero(std::initializer_list<double> values) {
    double m = 0.0;
    for (double v : values) {
        if (m < v) {
            m = v;
        }
    }
    return m;
}

// Whether a quantity is degenerate against the scale of its terms: within
// 1e-14 of it. Relative only, so that a region and its copy scaled by any
// power of ten decide alike; an exact zero is degenerate at every scale.
bool degenerate(double value, double scale) {
    return std::fabs(value) <= scale * 1e-14;
}

}  // namespace

CircleEvent two_points_segment_circle(double px, double py, double qx, double qy,
                                      const InputSegment& s, int k) {
    const double sx = s.x0 - s.x1;
    const double sy = s.y1 - s.y0;
    const double vx = qy - py;
    const double vy = px - qx;
    const double m = max_from_zero({std::fabs(sy), std::fabs(sx), std::fabs(vx), std::fabs(vy)});
    const double v = sx * vx - sy * vy;
    const double l2 = sy * sy + sx * sx;
    const double b = sy * vx + sx * vy;
    const double w = sy * (px - s.x1) - sx * (s.y1 - py);
    const double h = sy * (qx - s.x1) - sx * (s.y1 - qy);
    const double a = w + h;

    if (degenerate(v, m * m)) {
        // The segment is parallel to PQ.
        const double c = b * a;
        if (degenerate(c, m * m * m * m)) {
            return CircleEvent::none();
        }
        const double g = b * b - a * a;
        const double sum_x = px + qx;
        const double sum_y = py + qy;
        const double big_x = vx * g + (sum_x + sum_x) * c;
        const double big_y = vy * g + (sum_y + sum_y) * c;
        const double z = (a + a) * c + b * g;
        const double f = std::sqrt(l2);
        return CircleEvent{(1.0 / c) * (big_x * 0.25), (1.0 / c) * (big_y * 0.25),
                           (1.0 / c) * ((z + f * big_x) * 0.25) / f};
    }

    const double e = b * b + v * v;
    const double kk = h * (e * w) * 4.0;
    const double q = (1.0 / v) * (1.0 / v);
    const double c = b * a;
    const double d = vx * c + (px + qx) * v * v;
    const double d2 = (py + qy) * v * v + vy * c;
    const double sigma = k == 2 ? -1.0 : 1.0;
    const double root_k = std::sqrt(kk);
    const double x = q * ((root_k * sigma * vx + d) * 0.5);
    const double y = q * ((d2 + root_k * sigma * vy) * 0.5);
    const double f = std::sqrt(l2);
    const double event_x =
        q * (0.5 * (e * a + root_k * sigma * b + (f * d + sigma * vx * std::sqrt(kk * l2)))) / f;
    return CircleEvent{x, y, event_x};
}

CircleEvent point_two_segments_circle(double px, double py, const InputSegment& s,
                                      const InputSegment& t, int k) {
    const double ax = s.x0 - s.x1;
    const double ay = s.y0 - s.y1;
    const double bx = t.x1 - t.x0;
    const double by = t.y1 - t.y0;
    const double m = max_from_zero({std::fabs(ax), std::fabs(bx), std::fabs(ay), std::fabs(by)});
    const double det = ay * bx - ax * by;
    if (degenerate(det, m * m)) {
        // Parallel segments.
        const double l1 = ax * ax + ay * ay;
        if (degenerate(l1 + l1, m * m)) {
            return CircleEvent::none();
        }
        const double c0 = (t.x0 - s.x1) * ay - (t.y0 - s.y1) * ax;
        const double ey = ay * (px - t.x0) - ax * (py - t.y0);
        const double ex = ax * (py - s.y1) - ay * (px - s.x1);
        const double r = std::sqrt(ex * ey);
        const double tt = k == 2 ? 2.0 : -2.0;
        const double px2 = px + px;
        const double py2 = py + py;
        const double nx = px2 * (ax * ax) +
                          ((ay * ay) * (t.x0 + s.x1) - ax * ay * (t.y0 + s.y1 - py2)) + tt * ax * r;
        const double ny = py2 * (ay * ay) +
                          ((ax * ax) * (t.y0 + s.y1) - ax * ay * (t.x0 + s.x1 - px2)) + tt * ay * r;
        const double denom = l1 + l1;
        return CircleEvent{nx / denom, ny / denom, (std::sqrt(l1) * std::fabs(c0) + nx) / denom};
    }

    const double c1 = bx * t.y1 - by * t.x1;
    const double c0 = s.x0 * ay - s.y0 * ax;
    const double ix = ax * c1 + bx * c0;
    const double iy = ay * c1 + by * c0;
    const double dx = ix - px * det;
    const double dy = iy - py * det;
    if (degenerate(dx, m * m * m) && degenerate(dy, m * m * m)) {
        // P is the crossing itself: a circle of radius zero.
        return CircleEvent{ix / det, iy / det, ix / det};
    }
    const double sigma = det < 0 ? (k == 2 ? 1.0 : -1.0) : (k == 2 ? -1.0 : 1.0);
    const double l1 = ax * ax + ay * ay;
    const double l2 = bx * bx + by * by;
    const double g = ax * bx + ay * by;
    // A point that is an end of either segment lies on that segment's line:
    // the radicand is exactly zero, and the centre lies on the normal at
    // that end. Rounding would leave it a tiny number of either sign, whose
    // root (or NaN) moves the centre or loses the circle.
    const bool at_an_end = (px == s.x0 && py == s.y0) || (px == s.x1 && py == s.y1) ||
                           (px == t.x0 && py == t.y0) || (px == t.x1 && py == t.y1);
    const double kk =
        at_an_end ? 0.0
                  : (ax * dy - ay * dx) * (bx * dy - by * dx) * (-2.0) * (std::sqrt(l1 * l2) + g);
    const double root_l1 = std::sqrt(l1);
    const double root_l2 = std::sqrt(l2);
    const double root_k = std::sqrt(kk);
    const double temp =
        root_l1 * (-dy * by - dx * bx) + root_l2 * (-dy * ay - dx * ax) + root_k * sigma;
    const double denom = temp * det;
    if (std::isnan(denom) ||
        degenerate(denom, max_from_zero({std::fabs(dx), std::fabs(dy)}) * (m * m))) {
        return CircleEvent::none();
    }
    const double r2 = dy * dy + dx * dx;
    const double u1 = dx * bx + dy * by;
    const double u0 = dx * ax + dy * ay;
    const double cx0 = bx * r2 - ix * u1;
    const double cx1 = ax * r2 - ix * u0;
    const double cy0 = by * r2 - iy * u1;
    const double cy1 = ay * r2 - iy * u0;
    const double x = (root_l1 * cx0 + root_l2 * cx1 + root_k * sigma * ix) / denom;
    const double y = (root_l1 * cy0 + root_l2 * cy1 + root_k * sigma * iy) / denom;
    const double a3 = temp < 0 ? -(det * r2) : det * r2;
    const double event_x = (root_l1 * cx0 + a3 + root_l2 * cx1 + root_k * sigma * ix) / denom;
    return CircleEvent{x, y, event_x};
}

}  // namespace lib_medial_axis
