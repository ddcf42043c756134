#include "circle_fast.hpp"

#include <cmath>
#include <initializer_list>

#include "wide_float.hpp"

namespace lib_medial_axis {
namespace {

// Whether a quantity is degenerate against the scale of its terms: within
// some fifty units in the last place of it. Relative only, so that a region
// and its copy scaled by any power of ten decide alike; an exact zero is
// degenerate at every scale.
template <typename T>
bool degenerate(T value, T scale) {
    return abs_of(value) <= scale * static_cast<T>(kNegligible<T>);
}

template <typename T>
CircleEvent rounded(T x, T y, T event_x) {
    return CircleEvent{static_cast<double>(x), static_cast<double>(y),
                       static_cast<double>(event_x)};
}

template <typename T>
struct Segment {
    T x0, y0, x1, y1;
    explicit Segment(const InputSegment& s) : x0(s.x0), y0(s.y0), x1(s.x1), y1(s.y1) {}
};

template <typename T>
CircleEvent two_points_segment_circle_in(T px, T py, T qx, T qy, const Segment<T>& s, int k) {
    const T sx = s.x0 - s.x1;
    const T sy = s.y1 - s.y0;
    const T vx = qy - py;
    const T vy = px - qx;
    const T m = max_from_zero<T>({abs_of(sy), abs_of(sx), abs_of(vx), abs_of(vy)});
    const T v = sx * vx - sy * vy;
    const T l2 = sy * sy + sx * sx;
    const T b = sy * vx + sx * vy;
    const T w = sy * (px - s.x1) - sx * (s.y1 - py);
    const T h = sy * (qx - s.x1) - sx * (s.y1 - qy);
    const T a = w + h;

    if (degenerate(v, m * m)) {
        // The segment is parallel to PQ.
        const T c = b * a;
        if (degenerate(c, m * m * m * m)) {
            return CircleEvent::none();
        }
        const T g = b * b - a * a;
        const T sum_x = px + qx;
        const T sum_y = py + qy;
        const T big_x = vx * g + (sum_x + sum_x) * c;
        const T big_y = vy * g + (sum_y + sum_y) * c;
        const T z = (a + a) * c + b * g;
        const T f = sqrt_of(l2);
        return rounded<T>((1.0 / c) * (big_x * 0.25), (1.0 / c) * (big_y * 0.25),
                          (1.0 / c) * ((z + f * big_x) * 0.25) / f);
    }

    const T e = b * b + v * v;
    const T kk = h * (e * w) * 4.0;
    const T q = (1.0 / v) * (1.0 / v);
    const T c = b * a;
    const T d = vx * c + (px + qx) * v * v;
    const T d2 = (py + qy) * v * v + vy * c;
    const T sigma = k == 2 ? -1.0 : 1.0;
    const T root_k = sqrt_of(kk);
    const T x = q * ((root_k * sigma * vx + d) * 0.5);
    const T y = q * ((d2 + root_k * sigma * vy) * 0.5);
    const T f = sqrt_of(l2);
    const T event_x =
        q * (0.5 * (e * a + root_k * sigma * b + (f * d + sigma * vx * sqrt_of(kk * l2)))) / f;
    return rounded<T>(x, y, event_x);
}

template <typename T>
CircleEvent point_two_segments_circle_in(T px, T py, const Segment<T>& s, const Segment<T>& t,
                                         int k) {
    const T ax = s.x0 - s.x1;
    const T ay = s.y0 - s.y1;
    const T bx = t.x1 - t.x0;
    const T by = t.y1 - t.y0;
    const T m = max_from_zero<T>({abs_of(ax), abs_of(bx), abs_of(ay), abs_of(by)});
    const T det = ay * bx - ax * by;
    if (degenerate(det, m * m)) {
        // Parallel segments.
        const T l1 = ax * ax + ay * ay;
        if (degenerate(l1 + l1, m * m)) {
            return CircleEvent::none();
        }
        const T c0 = (t.x0 - s.x1) * ay - (t.y0 - s.y1) * ax;
        const T ey = ay * (px - t.x0) - ax * (py - t.y0);
        const T ex = ax * (py - s.y1) - ay * (px - s.x1);
        const T r = sqrt_of(ex * ey);
        const T tt = k == 2 ? 2.0 : -2.0;
        const T px2 = px + px;
        const T py2 = py + py;
        const T nx = px2 * (ax * ax) + ((ay * ay) * (t.x0 + s.x1) - ax * ay * (t.y0 + s.y1 - py2)) +
                     tt * ax * r;
        const T ny = py2 * (ay * ay) + ((ax * ax) * (t.y0 + s.y1) - ax * ay * (t.x0 + s.x1 - px2)) +
                     tt * ay * r;
        const T denom = l1 + l1;
        return rounded<T>(nx / denom, ny / denom, (sqrt_of(l1) * abs_of(c0) + nx) / denom);
    }

    // P is an end of both segments: the lines cross exactly there, a circle
    // of radius zero. The crossing computed from the lines would be P only
    // up to rounding against the segments' lengths, which near x = 0 is
    // large against P's own x and would put the event after sites P comes
    // before.
    const bool end_of_s = (px == s.x0 && py == s.y0) || (px == s.x1 && py == s.y1);
    const bool end_of_t = (px == t.x0 && py == t.y0) || (px == t.x1 && py == t.y1);
    if (end_of_s && end_of_t) {
        return rounded<T>(px, py, px);
    }
    const T c1 = bx * t.y1 - by * t.x1;
    const T c0 = s.x0 * ay - s.y0 * ax;
    const T ix = ax * c1 + bx * c0;
    const T iy = ay * c1 + by * c0;
    const T dx = ix - px * det;
    const T dy = iy - py * det;
    if (degenerate(dx, m * m * m) && degenerate(dy, m * m * m)) {
        // P is the crossing itself: a circle of radius zero.
        return rounded<T>(ix / det, iy / det, ix / det);
    }
    const T sigma = det < 0 ? (k == 2 ? 1.0 : -1.0) : (k == 2 ? -1.0 : 1.0);
    const T l1 = ax * ax + ay * ay;
    const T l2 = bx * bx + by * by;
    const T g = ax * bx + ay * by;
    // A point that is an end of either segment lies on that segment's line:
    // the radicand is exactly zero, and the centre lies on the normal at
    // that end. Rounding would leave it a tiny number of either sign, whose
    // root (or NaN) moves the centre or loses the circle.
    const bool at_an_end = end_of_s || end_of_t;
    const T kk = at_an_end
                     ? 0.0
                     : (ax * dy - ay * dx) * (bx * dy - by * dx) * (-2.0) * (sqrt_of(l1 * l2) + g);
    const T root_l1 = sqrt_of(l1);
    const T root_l2 = sqrt_of(l2);
    const T root_k = sqrt_of(kk);
    const T temp = root_l1 * (-dy * by - dx * bx) + root_l2 * (-dy * ay - dx * ax) + root_k * sigma;
    const T denom = temp * det;
    if (is_nan(denom) || degenerate(denom, max_from_zero<T>({abs_of(dx), abs_of(dy)}) * (m * m))) {
        return CircleEvent::none();
    }
    const T r2 = dy * dy + dx * dx;
    const T u1 = dx * bx + dy * by;
    const T u0 = dx * ax + dy * ay;
    const T cx0 = bx * r2 - ix * u1;
    const T cx1 = ax * r2 - ix * u0;
    const T cy0 = by * r2 - iy * u1;
    const T cy1 = ay * r2 - iy * u0;
    const T x = (root_l1 * cx0 + root_l2 * cx1 + root_k * sigma * ix) / denom;
    const T y = (root_l1 * cy0 + root_l2 * cy1 + root_k * sigma * iy) / denom;
    const T a3 = temp < 0 ? -(det * r2) : det * r2;
    const T event_x = (root_l1 * cx0 + a3 + root_l2 * cx1 + root_k * sigma * ix) / denom;
    return rounded<T>(x, y, event_x);
}

}  // namespace

CircleEvent two_points_segment_circle(double px, double py, double qx, double qy,
                                      const InputSegment& s, int k, Precision precision) {
    if (precision == Precision::Wide) {
        return two_points_segment_circle_in<Wide>(px, py, qx, qy, Segment<Wide>(s), k);
    }
    return two_points_segment_circle_in<double>(px, py, qx, qy, Segment<double>(s), k);
}

CircleEvent point_two_segments_circle(double px, double py, const InputSegment& s,
                                      const InputSegment& t, int k, Precision precision) {
    if (precision == Precision::Wide) {
        return point_two_segments_circle_in<Wide>(px, py, Segment<Wide>(s), Segment<Wide>(t), k);
    }
    return point_two_segments_circle_in<double>(px, py, Segment<double>(s), Segment<double>(t), k);
}

}  // namespace lib_medial_axis
