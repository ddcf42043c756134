/*
 * Computes, in DecimalNumber arithmetic, a circle through a point that touches two lines, with one
 * function for parallel lines and one for crossing lines. Centre and event position are built as
 * numerators over one shared denominator, then divided and turned into doubles last. For crossing
 * lines, the terms that do not depend on k are built first and passed in with k, which picks one
 * of the two circles. A negligible denominator yields CircleEvent::none(), while a failed square
 * root or division is returned as an error.
 */
#include "circle_exact.hpp"

namespace lib_medial_axis {
namespace {

using decimal::DecimalResult;
using D = DecimalNumber;

D constant(int32_t n) {
    return D::from_small_int(n);
}

bool is_less_than_zero(const D& x) {
    return D::compare(x, D{}) == std::strong_ordering::less;
}

}  // namespace

namespace {

// The three roots of a nested square-root sum, taken in the order the sum
// takes them, so one set serves every sum over the same radicands.
struct NestedRoots {
    D r0;
    D r1;
    // sqrt(b3 * (sqrt(b0 * b1) + b2)), the nested root.
    D s2;
};

std::expected<NestedRoots, DecimalError> nested_roots(const std::array<D, 4>& b) {
    auto s1 = D::sqrt(b[0] * b[1]);
    if (!s1) {
        return std::unexpected(s1.error());
    }
    auto s2 = D::sqrt(b[3] * (*s1 + b[2]));
    if (!s2) {
        return std::unexpected(s2.error());
    }
    auto r0 = D::sqrt(b[0]);
    if (!r0) {
        return std::unexpected(r0.error());
    }
    auto r1 = D::sqrt(b[1]);
    if (!r1) {
        return std::unexpected(r1.error());
    }
    return NestedRoots{std::move(*r0), std::move(*r1), std::move(*s2)};
}

// Gives a0 * r0 + a1 * r1 + a2 * s2 + a3; a3 carries the part without a root, such as the radius
// in an event position.
D nested_value(const std::array<D, 4>& a, const NestedRoots& roots) {
    D t = a[3] + a[0] * roots.r0;
    t = t + a[1] * roots.r1;
    return t + a[2] * roots.s2;
}

}  // namespace

// The lines meet at (ix / o, iy / o). That point stays multiplied by o, so nothing is divided here
// and parallel lines (o = 0) need no special case; dx and dy are likewise o times the offset from
// p to the crossing. The direction of s runs from its second end to its first, that of t from
// first to second, which fixes the sign of o.
CrossingSegmentsTerms crossing_segments_terms(const D& px, const D& py, const std::array<D, 4>& s,
                                              const std::array<D, 4>& t) {
    CrossingSegmentsTerms terms;
    terms.a0 = s[0] - s[2];
    terms.b0 = s[1] - s[3];
    terms.a1 = t[2] - t[0];
    terms.b1 = t[3] - t[1];
    terms.o = terms.a1 * terms.b0 - terms.a0 * terms.b1;
    const D m = decimal::max_abs({terms.a0, terms.a1, terms.b0, terms.b1});
    terms.m2 = m * m;
    const D c0 = terms.b0 * s[0] - terms.a0 * s[1];
    const D c1 = terms.a1 * t[3] - terms.b1 * t[2];
    terms.ix = terms.a0 * c1 + terms.a1 * c0;
    terms.iy = terms.b0 * c1 + terms.b1 * c0;
    terms.dx = terms.ix - terms.o * px;
    terms.dy = terms.iy - terms.o * py;
    return terms;
}

DecimalResult nested_sqrt_sum(const std::array<D, 4>& a, const std::array<D, 4>& b) {
    auto roots = nested_roots(b);
    if (!roots) {
        return std::unexpected(roots.error());
    }
    return nested_value(a, *roots);
}

ExactCircle parallel_segments_circle_exact(const D& a0, const D& b0, const D& x1, const D& y1,
                                           const D& X0, const D& Y0, const D& px, const D& py,
                                           int k, const D& m2) {
    const D two = constant(2);
    const D one = constant(1);
    const D denom = two * D::sum_of_squares(a0, b0);
    if (decimal::is_negligible(denom, m2)) {
        return CircleEvent::none();
    }
    const D c0 = b0 * (X0 - x1) - a0 * (Y0 - y1);
    const D dx = a0 * (py - y1) - b0 * (px - x1);
    const D dy = b0 * (px - X0) - a0 * (py - Y0);
    // dx and dy are p's offsets from the two lines, signed oppositely and scaled by the
    // direction's length, so r is negative when p lies outside the strip between them.
    const D r = dx * dy;
    // k == 2 moves the centre along (a0, b0), any other k against it. For lines y = 0 and y = 2,
    // direction (1, 0) and p = (0, 1), k = 2 gives centre (1, 1) and event 2; otherwise the centre
    // is (-1, 1) and the event 0.
    const D t = constant(k == 2 ? 2 : -2);
    const D a0a0 = a0 * a0;
    const D b0b0 = b0 * b0;
    const D a0b0 = a0 * b0;

    // Every sum below takes the roots of R and of 1; each is taken once.
    auto root_r = D::sqrt(r);
    if (!root_r) {
        return std::unexpected(root_r.error());
    }
    auto root_one = D::sqrt(one);
    if (!root_one) {
        return std::unexpected(root_one.error());
    }
    auto sum2 = [&](const D& a0_, const D& a1_) { return a0_ * *root_r + a1_ * *root_one; };
    const D ny = sum2(b0 * t, a0a0 * (y1 + Y0) - a0b0 * (x1 + X0 - two * px) + b0b0 * (two * py));
    auto cy = D::div(ny, denom);
    if (!cy) {
        return std::unexpected(cy.error());
    }

    const D ax0 = a0 * t;
    const D ax1 = b0b0 * (x1 + X0) - a0b0 * (y1 + Y0 - two * py) + a0a0 * (two * px);
    const D nx = sum2(ax0, ax1);
    auto cx = D::div(nx, denom);
    if (!cx) {
        return std::unexpected(cx.error());
    }

    // |c0| over the direction's length is the gap between the lines, twice the radius; its sign
    // depends only on which line comes first.
    const D abs_c0 = is_less_than_zero(c0) ? D::neg(c0) : c0;
    auto radius_term = decimal::mul_sqrt(abs_c0, D::sum_of_squares(a0, b0));
    if (!radius_term) {
        return std::unexpected(radius_term.error());
    }
    auto event = D::div(nx + *radius_term, denom);
    if (!event) {
        return std::unexpected(event.error());
    }
    return CircleEvent{D::to_f64(*cx), D::to_f64(*cy), D::to_f64(*event)};
}

ExactCircle crossing_segments_circle_exact(const CrossingSegmentsTerms& p, int k) {
    const bool o_negative = is_less_than_zero(p.o);
    const bool sigma_positive = o_negative ? k == 2 : k != 2;
    const D sigma = constant(sigma_positive ? 1 : -1);

    const std::array<D, 4> b = {
        D::sum_of_squares(p.a0, p.b0), D::sum_of_squares(p.a1, p.b1), p.a0 * p.a1 + p.b0 * p.b1,
        (p.a0 * p.dy - p.b0 * p.dx) * (p.a1 * p.dy - p.b1 * p.dx) * constant(-2)};

    const D minus_dx = D::neg(p.dx);
    const D minus_dy = D::neg(p.dy);
    // Every nested sum below runs over the same radicands: one set of roots.
    auto roots = nested_roots(b);
    if (!roots) {
        return std::unexpected(roots.error());
    }
    const D temp = nested_value(
        {p.a1 * minus_dx + p.b1 * minus_dy, p.a0 * minus_dx + p.b0 * minus_dy, sigma, D{}}, *roots);
    const D denom = temp * p.o;
    // When p is the crossing itself, dx, dy and the scale compared against are all 0, so zero is
    // tested separately.
    if (denom.is_zero() || decimal::is_negligible(denom, decimal::max_abs({p.dx, p.dy}) * p.m2)) {
        return CircleEvent::none();
    }

    const D r2 = D::sum_of_squares(p.dx, p.dy);
    const D q0 = p.dx * p.a0 + p.dy * p.b0;
    const D q1 = p.dx * p.a1 + p.dy * p.b1;

    const D ny =
        nested_value({p.b1 * r2 - p.iy * q1, p.b0 * r2 - p.iy * q0, p.iy * sigma, D{}}, *roots);
    auto cy = D::div(ny, denom);
    if (!cy) {
        return std::unexpected(cy.error());
    }

    std::array<D, 4> ax = {p.a1 * r2 - p.ix * q1, p.a0 * r2 - p.ix * q0, p.ix * sigma, D{}};
    auto cx = D::div(nested_value(ax, *roots), denom);
    if (!cx) {
        return std::unexpected(cx.error());
    }

    // Dividing by denom = temp * o cancels o and leaves r2 / |temp|, so the radius is added
    // whatever the signs. For the axes with a0 = 1, b1 = 1, o = -1 and p = (1, 2), k = 2 gives
    // temp = -1, centre (5, 5) and event 10.
    ax[3] = p.o * r2 * constant(is_less_than_zero(temp) ? -1 : 1);
    auto event = D::div(nested_value(ax, *roots), denom);
    if (!event) {
        return std::unexpected(event.error());
    }
    return CircleEvent{D::to_f64(*cx), D::to_f64(*cy), D::to_f64(*event)};
}

}  // namespace lib_medial_axis
