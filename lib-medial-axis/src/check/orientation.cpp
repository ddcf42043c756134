#include "check/orientation.hpp"

#include <array>
#include <cmath>

namespace lib_medial_axis {
namespace {

// (3 + 16 eps) eps: the bound of the rounding error of the double turn,
// relative to the sum of the magnitudes of its two products.
constexpr double kTurnErrorBound = 3.3306690738754716e-16;

// a + b = s + e exactly.
void two_sum(double a, double b, double& s, double& e) {
    s = a + b;
    const double bv = s - a;
    const double av = s - bv;
    e = (a - av) + (b - bv);
}

}  // namespace

int exact_turn(lib_polygon::Vec2 a, lib_polygon::Vec2 b, lib_polygon::Vec2 c) {
    const double left = (a.x - c.x) * (b.y - c.y);
    const double right = (a.y - c.y) * (b.x - c.x);
    const double det = left - right;
    const double bound = kTurnErrorBound * (std::fabs(left) + std::fabs(right));
    if (det > bound) {
        return 1;
    }
    if (-det > bound) {
        return -1;
    }
    // Both products with an exactly zero factor (a difference of doubles is
    // zero only when they are equal): c at a or at b, or the three on one
    // axis-parallel line, the common case of a ring's neighbouring edges.
    if ((a.x == c.x || b.y == c.y) && (a.y == c.y || b.x == c.x)) {
        return 0;
    }
    // cross(b - a, c - a) as six exact products, each a head and a tail,
    // summed into a non-overlapping expansion whose largest non-zero
    // component carries the sign.
    const std::array<std::array<double, 2>, 6> products{{
        {b.x, c.y},
        {-b.x, a.y},
        {-a.x, c.y},
        {-b.y, c.x},
        {b.y, a.x},
        {a.y, c.x},
    }};
    std::array<double, 12> expansion{};
    size_t length = 0;
    auto grow = [&](double v) {
        double q = v;
        for (size_t i = 0; i < length; ++i) {
            double s = 0.0;
            double e = 0.0;
            two_sum(q, expansion[i], s, e);
            expansion[i] = e;
            q = s;
        }
        expansion[length++] = q;
    };
    for (const auto& p : products) {
        const double head = p[0] * p[1];
        const double tail = std::fma(p[0], p[1], -head);
        grow(tail);
        grow(head);
    }
    for (size_t i = length; i-- > 0;) {
        if (expansion[i] > 0) {
            return 1;
        }
        if (expansion[i] < 0) {
            return -1;
        }
    }
    return 0;
}

}  // namespace lib_medial_axis
