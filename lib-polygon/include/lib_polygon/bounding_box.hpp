#pragma once
// Axis-aligned bounding boxes.

#include <cmath>
#include <limits>

#include "lib_polygon/vec2.hpp"

namespace lib_polygon {

struct BoundingBox {
    double min_x = 0.0;
    double min_y = 0.0;
    double max_x = 0.0;
    double max_y = 0.0;

    // The start of a merge: +inf minima and −inf maxima, so that the first
    // merged point or box replaces it.
    static constexpr BoundingBox inverted() {
        constexpr double inf = std::numeric_limits<double>::infinity();
        return {inf, inf, -inf, -inf};
    }

    // Minimum and maximum ignore NaN operands (std::fmin/std::fmax).
    void include(double x, double y) {
        min_x = std::fmin(min_x, x);
        min_y = std::fmin(min_y, y);
        max_x = std::fmax(max_x, x);
        max_y = std::fmax(max_y, y);
    }
    void include(Vec2 p) { include(p.x, p.y); }
    void merge(const BoundingBox& other) {
        min_x = std::fmin(min_x, other.min_x);
        min_y = std::fmin(min_y, other.min_y);
        max_x = std::fmax(max_x, other.max_x);
        max_y = std::fmax(max_y, other.max_y);
    }

    double width() const { return max_x - min_x; }
    double height() const { return max_y - min_y; }

    // Inclusive on every side.
    bool contains(double x, double y) const {
        return min_x <= x && x <= max_x && min_y <= y && y <= max_y;
    }

    friend constexpr bool operator==(const BoundingBox&, const BoundingBox&) = default;
};

}  // namespace lib_polygon
