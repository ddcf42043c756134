#include "circle_exact.hpp"

namespace lib_medial_axis {
namespace {

using decimal::DecimalResult;
using D = DecimalNumber;

D constant(int32_t n) { return D::from_small_int(n); }

bool is_less_than_zero(const D& x) {
    return D::compare(x, D{}) == std::strong_ordering::less;
}

}  // namespace

DecimalResult nested_sqrt_sum(const std::array<D, 4>& a, const std::array<D, 4>& b) {
    auto s1 = D::sqrt(b[0] * b[1]);
    if (!s1) {
        return s1;
    }
    auto s2 = D::sqrt(b[3] * (*s1 + b[2]));
    if (!s2) {
        return s2;
    }
    auto r0 = D::sqrt(b[0]);
    if (!r0) {
        return r0;
    }
    D t = a[3] + a[0] * *r0;
    auto r1 = D::sqrt(b[1]);
    if (!r1) {
        return r1;
    }
    t = t + a[1] * *r1;
    return t + a[2] * *s2;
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
    const D r = dx * dy;
    const D t = constant(k == 2 ? 2 : -2);
    const D a0a0 = a0 * a0;
    const D b0b0 = b0 * b0;
    const D a0b0 = a0 * b0;

    auto ny = decimal::mul_sqrt_sum2(
        b0 * t, r, a0a0 * (y1 + Y0) - a0b0 * (x1 + X0 - two * px) + b0b0 * (two * py), one);
    if (!ny) {
        return std::unexpected(ny.error());
    }
    auto cy = D::div(*ny, denom);
    if (!cy) {
        return std::unexpected(cy.error());
    }

    const D ax0 = a0 * t;
    const D ax1 = b0b0 * (x1 + X0) - a0b0 * (y1 + Y0 - two * py) + a0a0 * (two * px);
    auto nx = decimal::mul_sqrt_sum2(ax0, r, ax1, one);
    if (!nx) {
        return std::unexpected(nx.error());
    }
    auto cx = D::div(*nx, denom);
    if (!cx) {
        return std::unexpected(cx.error());
    }

    const D abs_c0 = is_less_than_zero(c0) ? D::neg(c0) : c0;
    auto centre_term = decimal::mul_sqrt_sum2(ax0, r, ax1, one);
    if (!centre_term) {
        return std::unexpected(centre_term.error());
    }
    auto radius_term = decimal::mul_sqrt(abs_c0, D::sum_of_squares(a0, b0));
    if (!radius_term) {
        return std::unexpected(radius_term.error());
    }
    auto event = D::div(*centre_term + *radius_term, denom);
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
        D::sum_of_squares(p.a0, p.b0), D::sum_of_squares(p.a1, p.b1),
        p.a0 * p.a1 + p.b0 * p.b1,
        (p.a0 * p.dy - p.b0 * p.dx) * (p.a1 * p.dy - p.b1 * p.dx) * constant(-2)};

    const D minus_dx = D::neg(p.dx);
    const D minus_dy = D::neg(p.dy);
    auto temp = nested_sqrt_sum(
        {p.a1 * minus_dx + p.b1 * minus_dy, p.a0 * minus_dx + p.b0 * minus_dy, sigma, D{}}, b);
    if (!temp) {
        return std::unexpected(temp.error());
    }
    const D denom = *temp * p.o;
    if (denom.is_zero() || decimal::is_negligible(denom, decimal::max_abs({p.dx, p.dy}) * p.m2)) {
        return CircleEvent::none();
    }

    const D r2 = D::sum_of_squares(p.dx, p.dy);
    const D q0 = p.dx * p.a0 + p.dy * p.b0;
    const D q1 = p.dx * p.a1 + p.dy * p.b1;

    auto ny = nested_sqrt_sum({p.b1 * r2 - p.iy * q1, p.b0 * r2 - p.iy * q0, p.iy * sigma, D{}}, b);
    if (!ny) {
        return std::unexpected(ny.error());
    }
    auto cy = D::div(*ny, denom);
    if (!cy) {
        return std::unexpected(cy.error());
    }

    std::array<D, 4> ax = {p.a1 * r2 - p.ix * q1, p.a0 * r2 - p.ix * q0, p.ix * sigma, D{}};
    auto nx = nested_sqrt_sum(ax, b);
    if (!nx) {
        return std::unexpected(nx.error());
    }
    auto cx = D::div(*nx, denom);
    if (!cx) {
        return std::unexpected(cx.error());
    }

    ax[3] = p.o * r2 * constant(is_less_than_zero(*temp) ? -1 : 1);
    auto ne = nested_sqrt_sum(ax, b);
    if (!ne) {
        return std::unexpected(ne.error());
    }
    auto event = D::div(*ne, denom);
    if (!event) {
        return std::unexpected(event.error());
    }
    return CircleEvent{D::to_f64(*cx), D::to_f64(*cy), D::to_f64(*event)};
}

}  // namespace lib_medial_axis
