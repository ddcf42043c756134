/*
 * Finds the circle that touches three neighbouring sites and queues it as an event at the circle's
 * rightmost x, the centre's x plus the radius. activate_circle_event drives the work: it
 * classifies the triple, rules out those that cannot close, then tries double, wide and finally
 * decimal arithmetic until a result is accepted. The accepted circle enters CircleQueue, a binary
 * heap with a tolerant order, and its id is written to the beach line node. SweepState carries the
 * queue, the active flags and the cached wide lines between calls.
 */
#include "sweep/circle_events.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <type_traits>
#include <vector>

#include "circle_exact.hpp"
#include "circle_fast.hpp"
#include "wide_float.hpp"

namespace lib_medial_axis {
namespace {

// A bound already scaled by its caller, kept above an absolute floor.
double floored_bound(double scaled) {
    return scaled > 1e-30 ? scaled : 1e-30;
}

// Used for ties in the queue. At 1000 the tolerance is 1e-9, so 1000 and 1000.0000000005 count as
// equal.
bool relative_equal(double a, double b) {
    return std::fabs(a - b) <= relative_tolerance(a, b, 1e-12);
}

// Meets the perpendicular bisectors of the chords p1p2 and p2p3. For (0,0), (0,2), (2,0): o = -4,
// inv = -0.125, p = -4, q = 0 and cx = -8, which gives the centre (1,1); s = 4 * 4 * 8 = 128 and
// lower_x = 1 + 0.125 * sqrt(128), about 2.414.
template <typename T>
CircleEvent fast_ppp(const Site& p1, const Site& p2, const Site& p3) {
    const T x1 = p1.x0, y1 = p1.y0, x2 = p2.x0, y2 = p2.y0, x3 = p3.x0, y3 = p3.y0;
    const T dx1 = x1 - x2;
    const T dx2 = x2 - x3;
    const T dy1 = y1 - y2;
    const T dy2 = y2 - y3;
    const T m = max_from_zero<T>({abs_of(dx1), abs_of(dx2), abs_of(dy1), abs_of(dy2)});
    const T o = dx1 * dy2 - dy1 * dx2;
    // Collinear or coinciding points have no circle. The cross product o grows with the square of
    // the lengths, so it is measured against m * m; with all differences zero the test reads 0 <=
    // 0 and still returns before the division.
    if (abs_of(o) <= static_cast<T>(kNegligible<T>) * (m * m)) {
        return CircleEvent::none();
    }
    const T inv = 0.5 / o;
    const T p = dx1 * (x1 + x2) + dy1 * (y1 + y2);
    const T q = dx2 * (x2 + x3) + dy2 * (y2 + y3);
    const T cx = p * dy2 - dy1 * q;
    const T x = cx * inv;
    const T y = inv * (dx1 * q - dx2 * p);
    const T d13x = x1 - x3;
    const T d13y = y1 - y3;
    // The product of the three squared side lengths; its root times |inv| is the radius.
    const T s = (d13x * d13x + d13y * d13y) * (dx1 * dx1 + dy1 * dy1) * (dx2 * dx2 + dy2 * dy2);
    const T r = sqrt_of(s);
    T lower_x = 0.0;
    // For a negative inv, x + radius is inv * (cx - r), and this is that value multiplied out by
    // cx + r. With x negative as well, cx is positive, so cx + r adds two positive numbers.
    if (x < 0) {
        // Avoids the cancellation of x + radius.
        lower_x = inv * (cx * cx - s) / (cx + r);
    } else {
        lower_x = inv < 0 ? x - inv * r : x + inv * r;
    }
    return CircleEvent{static_cast<double>(x), static_cast<double>(y),
                       static_cast<double>(lower_x)};
}

// Solves for the point at equal signed distance from three directed lines, so swapping a segment's
// ends changes the result: e / d is the positive radius when the centre lies to the right of each.
// For (0,0)-(0,2), (0,2)-(2,2), (2,2)-(2,0): d, sx, sy and e are all -16, so the centre is (1,1)
// and the event x is 2.
template <typename T>
CircleEvent fast_sss(const Site& g1, const Site& g2, const Site& g3, WideLines* lines) {
    const Site* g[3] = {&g1, &g2, &g3};
    T a[3], b[3], c[3], root[3];
    for (int i = 0; i < 3; ++i) {
        if constexpr (std::is_same_v<T, Wide>) {
            if (lines != nullptr) {
                const WideLine l = lines->line(*g[i]);
                a[i] = l.a;
                b[i] = l.b;
                c[i] = l.c;
                root[i] = l.length;
                continue;
            }
        }
        const T x0 = g[i]->x0, y0 = g[i]->y0, x1 = g[i]->x1, y1 = g[i]->y1;
        a[i] = x1 - x0;
        b[i] = y1 - y0;
        c[i] = x0 * y1 - y0 * x1;
        root[i] = sqrt_of(a[i] * a[i] + b[i] * b[i]);
    }
    T big_a[3], big_x[3], big_y[3];
    for (int i = 0; i < 3; ++i) {
        const int j = (i + 1) % 3;
        const int k = (i + 2) % 3;
        big_a[i] = a[j] * b[k] - a[k] * b[j];
        big_y[i] = b[j] * c[k] - b[k] * c[j];
        big_x[i] = a[j] * c[k] - a[k] * c[j];
    }
    const T d = big_a[0] * root[0] + big_a[1] * root[1] + big_a[2] * root[2];
    const T m = max_from_zero<T>(
        {abs_of(a[0]), abs_of(a[1]), abs_of(a[2]), abs_of(b[0]), abs_of(b[1]), abs_of(b[2])});
    // Each term of d is a 2x2 minor of the directions times a length, so the scale to compare with
    // is m cubed. Three parallel lines make every minor zero and end here.
    if (abs_of(d) <= static_cast<T>(kNegligible<T>) * (m * m * m)) {
        return CircleEvent::none();
    }
    const T sx = big_x[0] * root[0] + big_x[1] * root[1] + big_x[2] * root[2];
    const T sy = big_y[0] * root[0] + big_y[1] * root[1] + big_y[2] * root[2];
    const T e = big_x[0] * b[0] + big_x[1] * b[1] + big_x[2] * b[2];
    return CircleEvent{static_cast<double>(sx / d), static_cast<double>(sy / d),
                       static_cast<double>((sx + e) / d)};
}

// --- decimal evaluation -----------------------------------------------------

using decimal::DecimalError;
using D = decimal::DecimalNumber;
using ExactResult = std::expected<CircleEvent, DecimalError>;

// The decimal of a coordinate. A sweep meets the same coordinates in many
// events, so the last conversions are kept per thread (keyed by the bits).
D dec(double v) {
    struct Slot {
        uint64_t bits = 0;
        // +0.0 has all-zero bits, the same as an unused slot, so the bits alone cannot tell
        // whether a slot holds a value.
        bool filled = false;
        D value;
    };
    static constexpr size_t kSlots = 1024;
    thread_local std::vector<Slot> slots(kSlots);
    const uint64_t bits = std::bit_cast<uint64_t>(v);
    // The shifts fold the exponent and high mantissa bits into the low ten that the modulus keeps.
    // Small whole numbers have zeros there and would otherwise all share one slot.
    Slot& slot = slots[(bits ^ (bits >> 29) ^ (bits >> 47)) % kSlots];
    if (!slot.filled || slot.bits != bits) {
        slot.value = D::from_f64(v);
        slot.bits = bits;
        slot.filled = true;
    }
    return slot.value;
}

D constant(int32_t n) {
    return D::from_small_int(n);
}

D tenths(int32_t n) {
    D r = D::from_small_int(n);
    r.exponent = -1;
    return r;
}

D hundredths(int32_t n) {
    D r = D::from_small_int(n);
    r.exponent = -2;
    return r;
}

// Returns the error from the enclosing function, or binds var to the value inside var_result,
// which lives to the end of the scope. It expands to several statements, so it cannot be the
// unbraced body of an if, and each name can be used once per scope.
#define TRY_DECIMAL(var, expr)                        \
    auto var##_result = (expr);                       \
    if (!var##_result) {                              \
        return std::unexpected(var##_result.error()); \
    }                                                 \
    const D& var = *var##_result

// The same formulas as fast_ppp in decimals. A failed division or root is passed to the caller as
// an error, while collinear points are a normal result, CircleEvent::none().
ExactResult exact_ppp(const Site& p1, const Site& p2, const Site& p3) {
    const D x1 = dec(p1.x0), y1 = dec(p1.y0), x2 = dec(p2.x0), y2 = dec(p2.y0);
    const D x3 = dec(p3.x0), y3 = dec(p3.y0);
    const D dx1 = x1 - x2, dx2 = x2 - x3, dx3 = x1 - x3;
    const D dy1 = y1 - y2, dy2 = y2 - y3, dy3 = y1 - y3;
    const D sx1 = x1 + x2, sx2 = x2 + x3, sy1 = y1 + y2, sy2 = y2 + y3;
    const D o = dx1 * dy2 - dx2 * dy1;
    const D m = decimal::max_abs({dx1, dx2, dy1, dy2});
    if (decimal::is_negligible(o, m * m)) {
        return CircleEvent::none();
    }
    TRY_DECIMAL(inv, D::div(tenths(5), o));
    const D alpha = dx1 * sx1 + dy1 * sy1;
    const D beta = dx2 * sx2 + dy2 * sy2;
    const D cx = alpha * dy2 - beta * dy1;
    const D cy = beta * dx1 - alpha * dx2;
    const double x = D::to_f64(cx * inv);
    const double y = D::to_f64(cy * inv);
    const D s =
        D::sum_of_squares(dx1, dy1) * D::sum_of_squares(dx2, dy2) * D::sum_of_squares(dx3, dy3);
    TRY_DECIMAL(r, D::sqrt(s));
    // The x already rounded to a double is taken back into decimals, so in the two sum branches
    // below the event x is built on the very centre that is returned.
    const D big_x = dec(x);
    double lower_x = 0.0;
    if (big_x.negative) {
        TRY_DECIMAL(q, D::div((cx * cx - s) * inv, cx + r));
        lower_x = D::to_f64(q);
    } else if (inv.negative) {
        lower_x = D::to_f64(big_x - r * inv);
    } else {
        lower_x = D::to_f64(big_x + r * inv);
    }
    return CircleEvent{x, y, lower_x};
}

// Follows fast_sss step by step, with the same signed lines and the same cubic degeneracy test.
// The test must come before the divisions by d.
ExactResult exact_sss(const Site& g1, const Site& g2, const Site& g3) {
    const Site* g[3] = {&g1, &g2, &g3};
    decimal::Decimal3 a, b, c, l;
    for (int i = 0; i < 3; ++i) {
        const D x0 = dec(g[i]->x0), y0 = dec(g[i]->y0), x1 = dec(g[i]->x1), y1 = dec(g[i]->y1);
        a.v[i] = x1 - x0;
        b.v[i] = y1 - y0;
        c.v[i] = x0 * y1 - y0 * x1;
        l.v[i] = D::sum_of_squares(a.v[i], b.v[i]);
    }
    const decimal::Decimal3 big_a = decimal::cross3(a, b);
    const decimal::Decimal3 big_y = decimal::cross3(b, c);
    const decimal::Decimal3 big_x = decimal::cross3(a, c);
    // Each root is taken once; every product with it is the one mul_sqrt forms.
    D root[3];
    for (int i = 0; i < 3; ++i) {
        auto r = D::sqrt(l.v[i]);
        if (!r) {
            return std::unexpected(r.error());
        }
        root[i] = std::move(*r);
    }
    auto sum3 = [&](const decimal::Decimal3& k) {
        return k.v[0] * root[0] + k.v[1] * root[1] + k.v[2] * root[2];
    };
    const D d = sum3(big_a);
    const D m = decimal::max_abs({a.v[0], a.v[1], a.v[2], b.v[0], b.v[1], b.v[2]});
    if (decimal::is_negligible(d, m * m * m)) {
        return CircleEvent::none();
    }
    TRY_DECIMAL(y, D::div(sum3(big_y), d));
    const D sx = sum3(big_x);
    TRY_DECIMAL(x, D::div(sx, d));
    const D e = big_x.v[0] * b.v[0] + big_x.v[1] * b.v[1] + big_x.v[2] * b.v[2];
    TRY_DECIMAL(lower, D::div(sx + e, d));
    return CircleEvent{D::to_f64(x), D::to_f64(y), D::to_f64(lower)};
}

// Points p1, p2 in the order passed, segment g at position k.
ExactResult exact_pps(const Site& p1, const Site& p2, const Site& g, int k) {
    const D p1x = dec(p1.x0), p1y = dec(p1.y0), p2x = dec(p2.x0), p2y = dec(p2.y0);
    const D gx0 = dec(g.x0), gy0 = dec(g.y0), gx1 = dec(g.x1), gy1 = dec(g.y1);
    // (la, lb) is the normal on the right of the segment and (vx, vy) that of the chord from p1 to
    // p2. The centre lies on the chord's bisector, at its midpoint plus a multiple of (vx, vy). t
    // and d are the dot and cross products of the two normals; a and b are the signed distances of
    // p1 and p2 from the segment's line times its length.
    const D la = gy1 - gy0;
    const D lb = gx0 - gx1;
    const D l = D::sum_of_squares(la, lb);
    const D vx = p2y - p1y;
    const D vy = p1x - p2x;
    const D sx = p1x + p2x;
    const D sy = p1y + p2y;
    const D t = la * vx + lb * vy;
    const D d = vx * lb - vy * la;
    const D a = la * (p1x - gx1) - lb * (gy1 - p1y);
    const D b = la * (p2x - gx1) - lb * (gy1 - p2y);
    const D c = a + b;
    const D m = decimal::max_abs({la, lb, vx, vy});
    const D m2 = m * m;
    const D two = constant(2);
    const D quarter = hundredths(25);

    // The chord between the points parallel to the segment, or so nearly
    // that the general form below cancels away more digits than the
    // decimals hold (it divides by d^2); the parallel form then differs
    // from the circle by some (d / m^2)^2 of its size, below 1e-18.
    D nearly_parallel = constant(1);
    nearly_parallel.exponent = -9;
    if (D::compare(D::abs(d), D::abs(m2 * nearly_parallel)) == std::strong_ordering::less) {
        // With d taken as zero the quadratic for the centre becomes linear, and the multiple of
        // (vx, vy) is n / (4e). For the segment (0,0)-(0,2) and the points (2,2), (2,-2): t = -8,
        // c = 8, n = 0, e = -64, so the centre is (2,0) and the event x is 4.
        const D n = t * t - c * c;
        const D e = t * c;
        if (decimal::is_negligible(e, m2 * m2)) {
            return CircleEvent::none();
        }
        const D p0 = two * e * sx + n * vx;
        const D pp1 = two * e * c + n * t;
        const D p2 = two * e * sy + n * vy;
        TRY_DECIMAL(w, D::div(constant(1), e));
        const double x = D::to_f64(quarter * p0 * w);
        const double y = D::to_f64(quarter * p2 * w);
        TRY_DECIMAL(root_l, D::sqrt(l));
        TRY_DECIMAL(root_1, D::sqrt(constant(1)));
        TRY_DECIMAL(lower, D::div(quarter * (p0 * root_l + pp1 * root_1) * w, root_l));
        return CircleEvent{x, y, D::to_f64(lower)};
    }

    const D d2 = d * d;
    const D t2 = t * t;
    // The discriminant of the quadratic. It comes from c^2 - d^2 = 4ab, since a - b = -d, and so
    // has the sign of a * b: not negative when both points lie on the same side of the line.
    const D det = constant(4) * (t2 + d2) * a * b;
    TRY_DECIMAL(w, D::div(constant(1), d2));
    // Two circles can pass through both points and touch the line. The position k of the segment
    // in the triple picks one: the minus root when it is in the middle, the plus root when it
    // comes first or last.
    const D sigma = constant(k == 2 ? -1 : 1);
    const D q0 = sx * d2 + t * c * vx;
    const D q2 = sy * d2 + t * c * vy;
    const D half = tenths(5);
    TRY_DECIMAL(root_det, D::sqrt(det));
    const double x = D::to_f64(half * (q0 + sigma * vx * root_det) * w);
    const double y = D::to_f64(half * (q2 + sigma * vy * root_det) * w);
    TRY_DECIMAL(root_l, D::sqrt(l));
    TRY_DECIMAL(root_det_l, D::sqrt(det * l));
    TRY_DECIMAL(root_1, D::sqrt(constant(1)));
    // first is the share of the centre's x and second that of the radius, both over the common
    // denominator 2 * d2 * root_l.
    const D first = q0 * root_l + sigma * vx * root_det_l;
    const D second = c * (d2 + t2) * root_1 + sigma * t * root_det;
    TRY_DECIMAL(lower, D::div(half * (first + second) * w, root_l));
    return CircleEvent{x, y, D::to_f64(lower)};
}

// Point p, segments g1 and g2 in the order passed, p at position k.
ExactResult exact_pss(const Site& p, const Site& g1, const Site& g2, int k) {
    const D px = dec(p.x0), py = dec(p.y0);
    const std::array<D, 4> s{dec(g1.x0), dec(g1.y0), dec(g1.x1), dec(g1.y1)};
    const std::array<D, 4> t{dec(g2.x0), dec(g2.y0), dec(g2.x1), dec(g2.y1)};
    const CrossingSegmentsTerms terms = crossing_segments_terms(px, py, s, t);
    // Parallel lines must be split off first: the crossing of the two lines used below is a
    // quotient by o.
    if (decimal::is_negligible(terms.o, terms.m2)) {
        return parallel_segments_circle_exact(terms.a0, terms.b0, s[2], s[3], t[0], t[1], px, py, k,
                                              terms.m2);
    }
    const D m3 = terms.m2 * decimal::max_abs({terms.a0, terms.a1, terms.b0, terms.b1});
    // The circle shrinks to a point here: the event x is the centre's own x, a radius of zero.
    if (decimal::is_negligible(terms.dx, m3) && decimal::is_negligible(terms.dy, m3)) {
        TRY_DECIMAL(x, D::div(terms.ix, terms.o));
        TRY_DECIMAL(y, D::div(terms.iy, terms.o));
        const double fx = D::to_f64(x);
        return CircleEvent{fx, D::to_f64(y), fx};
    }
    return crossing_segments_circle_exact(terms, k);
}

#undef TRY_DECIMAL

bool is_finite(const CircleEvent& c) {
    return std::isfinite(c.x) && std::isfinite(c.y) && std::isfinite(c.event_x);
}

// Whether a site starts within 1e-9 of the circle's size or place of the
// event's x. The sweep tells an event from a site there by 1e-12 of their
// x; a circle large against its own x (a centre far behind the sweep line)
// can touch its sites within its tolerance and still miss its x by more
// than that in doubles, where the three sites' normals are nearly parallel.
// The sites are sorted by x0.
bool site_near(const std::vector<Site>& sites, const CircleEvent& c) {
    if (!is_finite(c)) {
        return false;
    }
    // A centre at x = -995 with its event at x = 5 has radius 1000, so the band is 1e-6 and a site
    // starting between 4.999999 and 5.000001 counts as near.
    const double band =
        1e-9 * max_from_zero({c.event_x - c.x, std::fabs(c.x), std::fabs(c.event_x)});
    // The sites are sorted, so the first one not left of the band decides: if it lies beyond the
    // right edge, all later ones do too.
    const auto it = std::lower_bound(sites.begin(), sites.end(), c.event_x - band,
                                     [](const Site& s, double x) { return s.x0 < x; });
    return it != sites.end() && it->x0 <= c.event_x + band;
}

}  // namespace

// The bit code differs from the enum's own values, hence the table: segment, point, segment gives
// 4 | 1 = 5 and so SPS, while SPP has code 4 but value 1.
CircleKind circle_kind(const Site& s1, const Site& s2, const Site& s3) {
    const int code =
        (s1.is_segment() ? 4 : 0) | (s2.is_segment() ? 2 : 0) | (s3.is_segment() ? 1 : 0);
    // Bits S1 S2 S3 -> kind.
    constexpr CircleKind kinds[8] = {CircleKind::PPP, CircleKind::PPS, CircleKind::PSP,
                                     CircleKind::PSS, CircleKind::SPP, CircleKind::SPS,
                                     CircleKind::SSP, CircleKind::SSS};
    return kinds[code];
}

// Keeps one entry per sorted_index and checks the stored ends before using it. A site met with its
// ends swapped gets the negated terms and leaves the entry as it is; any other ends replace it.
// The reference is taken after the resize, which may move the entries.
WideLine WideLines::line(const Site& s) {
    if (entries_.size() <= s.sorted_index) {
        entries_.resize(s.sorted_index + 1);
    }
    Entry& e = entries_[s.sorted_index];
    if (e.known && same_point(e.x0, e.y0, s.x0, s.y0) && same_point(e.x1, e.y1, s.x1, s.y1)) {
        return e.line;
    }
    if (e.known && same_point(e.x0, e.y0, s.x1, s.y1) && same_point(e.x1, e.y1, s.x0, s.y0)) {
        return {-e.line.a, -e.line.b, -e.line.c, e.line.length};
    }
    const Wide x0 = s.x0, y0 = s.y0, x1 = s.x1, y1 = s.y1;
    const Wide a = x1 - x0;
    const Wide b = y1 - y0;
    e = Entry{s.x0, s.y0, s.x1, s.y1, true, {a, b, x0 * y1 - y0 * x1, sqrt_of(a * a + b * b)}};
    return e.line;
}

// Brings the mixed triples to two shapes, two points and a segment or a point and two segments.
// The points and segments keep their order, and the number passed is the position of the odd one
// out: SPS passes s2 as the point with 2. The cached lines serve only the wide SSS case.
CircleEvent fast_circle(CircleKind kind, const Site& s1, const Site& s2, const Site& s3,
                        Precision precision, WideLines* lines) {
    const bool wide = precision == Precision::Wide;
    switch (kind) {
        case CircleKind::PPP:
            return wide ? fast_ppp<Wide>(s1, s2, s3) : fast_ppp<double>(s1, s2, s3);
        case CircleKind::SPP:
            return two_points_segment_circle(s2.x0, s2.y0, s3.x0, s3.y0, s1.as_segment(), 1,
                                             precision);
        case CircleKind::PSP:
            return two_points_segment_circle(s1.x0, s1.y0, s3.x0, s3.y0, s2.as_segment(), 2,
                                             precision);
        case CircleKind::PPS:
            return two_points_segment_circle(s1.x0, s1.y0, s2.x0, s2.y0, s3.as_segment(), 3,
                                             precision);
        case CircleKind::PSS:
            return point_two_segments_circle(s1.x0, s1.y0, s2.as_segment(), s3.as_segment(), 1,
                                             precision);
        case CircleKind::SPS:
            return point_two_segments_circle(s2.x0, s2.y0, s1.as_segment(), s3.as_segment(), 2,
                                             precision);
        case CircleKind::SSP:
            return point_two_segments_circle(s3.x0, s3.y0, s1.as_segment(), s2.as_segment(), 3,
                                             precision);
        case CircleKind::SSS:
            return wide ? fast_sss<Wide>(s1, s2, s3, lines) : fast_sss<double>(s1, s2, s3, nullptr);
    }
    return CircleEvent::none();
}

std::expected<CircleEvent, decimal::DecimalError> exact_circle(CircleKind kind, const Site& s1,
                                                               const Site& s2, const Site& s3) {
    switch (kind) {
        case CircleKind::PPP:
            return exact_ppp(s1, s2, s3);
        case CircleKind::SPP:
            return exact_pps(s2, s3, s1, 1);
        case CircleKind::PSP:
            return exact_pps(s1, s3, s2, 2);
        case CircleKind::PPS:
            return exact_pps(s1, s2, s3, 3);
        case CircleKind::PSS:
            return exact_pss(s1, s2, s3, 1);
        case CircleKind::SPS:
            return exact_pss(s2, s1, s3, 2);
        case CircleKind::SSP:
            return exact_pss(s3, s1, s2, 3);
        case CircleKind::SSS:
            return exact_sss(s1, s2, s3);
    }
    return CircleEvent::none();
}

bool circle_within_vertical_segments(const CircleEvent& c, const Site& s1, const Site& s2,
                                     const Site& s3) {
    if (c.event_x == -std::numeric_limits<double>::infinity()) {
        return false;
    }
    const double y = c.y;
    for (const Site* s : {&s1, &s2, &s3}) {
        // is_vertical also holds for points, so they are left out explicitly.
        if (s->is_point() || !is_vertical(*s, 1e-10)) {
            continue;
        }
        const double lo = std::min(s->y0, s->y1);
        const double hi = std::max(s->y0, s->y1);
        // Relative to the largest magnitude of the centre, the segment's
        // ends and the radius, which bounds the rounding of the centre: a
        // circle through the end of a segment ending at y = 0 has its
        // centre level with that end, up to that rounding.
        const double m = max_from_zero(
            {std::fabs(y), std::fabs(s->y0), std::fabs(s->y1), std::fabs(c.event_x - c.x)});
        const double tol = floored_bound(1e-10 * m);
        // For a segment from y = 0 to 10 and a small circle the tolerance is 1e-9, so a centre at
        // y = -1e-10 still passes and one at -0.01 does not. A NaN centre fails neither
        // comparison; activate_circle_event drops it later by is_finite.
        if (lo - y > tol || y - hi > tol) {
            return false;
        }
    }
    return true;
}

bool circle_touches_sites(const CircleEvent& c, const Site& s1, const Site& s2, const Site& s3,
                          double k) {
    if (c.is_none() || !is_finite(c)) {
        return false;
    }
    const double r = c.event_x - c.x;
    if (!(r >= 0)) {
        return false;
    }
    double lo_x = c.x, hi_x = c.x, lo_y = c.y, hi_y = c.y;
    double magnitude = std::max(std::fabs(c.x), std::fabs(c.y));
    for (const Site* s : {&s1, &s2, &s3}) {
        lo_x = std::min({lo_x, s->x0, s->x1});
        hi_x = std::max({hi_x, s->x0, s->x1});
        lo_y = std::min({lo_y, s->y0, s->y1});
        hi_y = std::max({hi_y, s->y0, s->y1});
        magnitude = std::max(
            {magnitude, std::fabs(s->x0), std::fabs(s->y0), std::fabs(s->x1), std::fabs(s->y1)});
    }
    // The span of the sites and the circle, and some hundred units in the
    // last place of the largest coordinate (the centre and radius cannot be
    // nearer than their own rounding).
    const double size = std::max({r, hi_x - lo_x, hi_y - lo_y});
    // With k = 1e-13, a size of 10 and coordinates near 1000 this is 1e-12 + 1e-11, so far from
    // the origin the rounding term outweighs k.
    const double tolerance = k * size + 1e-14 * magnitude;
    for (const Site* s : {&s1, &s2, &s3}) {
        double d = 0.0;
        if (s->is_point()) {
            d = std::hypot(c.x - s->x0, c.y - s->y0);
        } else {
            const double dx = s->x1 - s->x0;
            const double dy = s->y1 - s->y0;
            // The distance to the whole line through the segment: a circle touching the line
            // beyond the segment's ends passes too.
            d = std::fabs(dx * (c.y - s->y0) - dy * (c.x - s->x0)) / std::hypot(dx, dy);
        }
        // Written as a negated <= so that a NaN distance is refused.
        if (!(std::fabs(d - r) <= tolerance)) {
            return false;
        }
    }
    return true;
}

// Events whose lower_x differ only within the tolerance are ordered by y: 1.0 and 1.0 + 1e-13 tie
// on x. When y ties as well, neither comes before the other.
bool CircleQueue::before(const CircleQueueEntry& a, const CircleQueueEntry& b) {
    if (!relative_equal(a.lower_x, b.lower_x)) {
        return a.lower_x < b.lower_x;
    }
    return a.y < b.y && !relative_equal(a.y, b.y);
}

// Both sifts keep the moving entry aside and shift the others into its
// place, making the same comparisons as swapping it along its way.
void CircleQueue::push(const CircleQueueEntry& entry) {
    size_t i = heap_.size();
    heap_.push_back(entry);
    while (i > 0) {
        const size_t parent = (i - 1) / 2;
        if (!before(entry, heap_[parent])) {
            break;
        }
        heap_[i] = heap_[parent];
        i = parent;
    }
    heap_[i] = entry;
}

// The queue must not be empty. The last entry is copied before pop_back and then sinks from the
// root: at each level the hole takes the earlier child if that comes before the moved entry, else
// the moved entry settles there.
CircleQueueEntry CircleQueue::pop() {
    const CircleQueueEntry top = heap_.front();
    const CircleQueueEntry moved = heap_.back();
    heap_.pop_back();
    const size_t n = heap_.size();
    if (n == 0) {
        return top;
    }
    size_t i = 0;
    for (;;) {
        const size_t l = 2 * i + 1;
        const size_t r = l + 1;
        const CircleQueueEntry* best = &moved;
        size_t at = i;
        if (l < n && before(heap_[l], *best)) {
            best = &heap_[l];
            at = l;
        }
        if (r < n && before(heap_[r], *best)) {
            best = &heap_[r];
            at = r;
        }
        if (at == i) {
            break;
        }
        heap_[i] = *best;
        i = at;
    }
    heap_[i] = moved;
    return top;
}

// An empty success means either that an event was queued or that the triple has none; only a
// failed decimal step or an invalid node is an error. s1, s2 and s3 must be in beach line order,
// as the turn tests below depend on it.
std::expected<void, MedialAxisError> activate_circle_event(SweepState& state, const Site& s1,
                                                           const Site& s2, const Site& s3,
                                                           uint64_t node) {
    const CircleKind kind = circle_kind(s1, s2, s3);
    auto right = [](const Site& a, const Site& b, double x, double y) {
        return orientation(a.x0, a.y0, b.x0, b.y0, x, y) == Orientation::Right;
    };
    bool exists = true;
    switch (kind) {
        case CircleKind::PPP:
            exists = right(s1, s2, s3.x0, s3.y0);
            break;
        case CircleKind::SPP: {
            const bool a = right(s2, s3, s1.x0, s1.y0);
            const bool b = right(s2, s3, s1.x1, s1.y1);
            // a tests the segment's start and b its end. When s2 does not lie left of s3 the start
            // alone decides, otherwise either end suffices; PPS below mirrors this with the
            // segment's end.
            exists = s2.x0 >= s3.x0 ? a : (a || b);
            break;
        }
        case CircleKind::PPS: {
            const bool a = right(s1, s2, s3.x0, s3.y0);
            const bool b = right(s1, s2, s3.x1, s3.y1);
            exists = s2.x0 >= s1.x0 ? b : (a || b);
            break;
        }
        case CircleKind::PSP:
            // A segment between its own start and end points has no event: no circle through both
            // ends touches the line between them.
            exists =
                !(same_point(s2.x0, s2.y0, s1.x0, s1.y0) && same_point(s2.x1, s2.y1, s3.x0, s3.y0));
            break;
        case CircleKind::PSS:
            // Inverting a site keeps its sorted_index, so equal indices mean the same segment on
            // both sides, whichever way each is directed.
            exists = s2.sorted_index != s3.sorted_index;
            break;
        case CircleKind::SSP:
            exists = s1.sorted_index != s2.sorted_index;
            break;
        case CircleKind::SSS:
            exists = s1.sorted_index != s2.sorted_index && s2.sorted_index != s3.sorted_index;
            break;
        case CircleKind::SPS:
            if (s1.sorted_index == s3.sorted_index) {
                exists = false;
            } else if (s1.is_inverse() != s3.is_inverse()) {
                exists = s1.is_inverse();
            } else {
                exists =
                    orientation(s1.x0, s1.y0, s2.x0, s2.y0, s3.x1, s3.y1) == Orientation::Right;
            }
            break;
    }
    if (!exists) {
        return {};
    }

    auto stands = [&](const CircleEvent& e) {
        return circle_within_vertical_segments(e, s1, s2, s3);
    };
    // Fast and Hybrid take the double circle when it touches the three
    // sites within their tolerance (relative to the size of the circle and
    // its sites, so the same at every scale and offset), else the same
    // formula in wide binary arithmetic under the same test (triples near a
    // degeneracy: nearly parallel chords of a round outline); otherwise, and
    // in Exact, the decimal circle decides.
    CircleEvent c;
    bool decided = false;
    if (state.mode != CircleMode::Exact) {
        const double k = state.mode == CircleMode::Fast ? kFastTangency : kHybridTangency;
        for (Precision precision : {Precision::Double, Precision::Wide}) {
            const CircleEvent f = fast_circle(kind, s1, s2, s3, precision, &state.wide_lines);
            // A double circle close to the start of a site is not even tested, since its rounding
            // could put the event on the wrong side of that site. The wide pass is exempt from
            // this check and is judged by tangency alone.
            if (precision == Precision::Double && site_near(state.sites, f)) {
                continue;
            }
            if (circle_touches_sites(f, s1, s2, s3, k)) {
                c = f;
                decided = true;
                break;
            }
        }
        if (!decided) {
            ++state.exact_fallbacks;
        }
    }
    if (!decided) {
        auto e = exact_circle(kind, s1, s2, s3);
        if (!e) {
            return std::unexpected(MedialAxisError::of_decimal(e.error()));
        }
        c = *e;
    }
    // Applied to whichever arithmetic gave the circle, the decimal one included.
    if (!stands(c)) {
        return {};
    }
    // A NaN or infinite circle would break the queue's order: never queued.
    if (!is_finite(c)) {
        return {};
    }

    // The id is the index of the flag pushed next, so the two pushes belong together and flags
    // must not be removed from active while ids are in use.
    const uint64_t id = state.active.size();
    state.active.push_back(1);
    state.circles.push({c.x, c.y, c.event_x, id, node});
    // A node number too large for 32 bits becomes kNone instead of wrapping round to another
    // node's number.
    if (!state.beach.valid(node < UINT32_MAX ? static_cast<uint32_t>(node) : kNone)) {
        return std::unexpected(MedialAxisError::of(MedialAxisError::Kind::StaleNode));
    }
    state.beach.nodes[node].circle_event = id;
    return {};
}

}  // namespace lib_medial_axis
