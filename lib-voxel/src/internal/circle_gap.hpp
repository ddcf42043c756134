#pragma once
// The test of a point against a band round a circle that a level arc's rows
// make at every mark: whether the point lies within a squared distance of the
// circle, as square(hypot(dx, dy) - radius) <= r2 answers it, with hypot
// (several times dearer than the rest of the test) taken only where a plain
// root cannot settle it.

#include <cmath>

namespace lib_voxel {

// Whether the point (dx, dy) from a circle's centre lies within r2 of the
// circle of `radius`, exactly as square(std::hypot(dx, dy) - radius) <= r2.
// The plain root of dx² + dy² lies within a few units in the last place of
// hypot, so that the two squared gaps differ by less than 3e-15 (q + |radius|)²:
// a squared gap farther than 300 times that from r2 settles the answer. Only
// points so near the band's edge, and sums that could overflow or lose bits
// below the normal range, are asked of hypot.
inline bool circle_gap_within(double dx, double dy, double radius, double r2) {
    const double q2 = dx * dx + dy * dy;
    if (q2 > 1e-280 && q2 < 1e280) {
        const double q = std::sqrt(q2);
        const double gap = q - radius;
        const double reach = q + std::fabs(radius);
        const double slack = 1e-12 * (reach * reach);
        if (gap * gap + slack < r2) {
            return true;
        }
        if (gap * gap - slack > r2) {
            return false;
        }
    }
    const double gap = std::hypot(dx, dy) - radius;
    return gap * gap <= r2;
}

}  // namespace lib_voxel
