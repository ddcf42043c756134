#pragma once
// Where a point lies relative to a region, and how windings make a region.

#include <cstdint>

namespace lib_polygon {

enum class PointLocation : uint8_t { Inside = 0, Outside = 1, OnBoundary = 2 };

// A point is inside when its winding number w is non-zero, odd, > 0 or < 0.
enum class FillRule : uint8_t { NonZero = 0, EvenOdd = 1, Positive = 2, Negative = 3 };

constexpr bool is_inside(int32_t winding, FillRule rule) {
    switch (rule) {
        case FillRule::NonZero:
            return winding != 0;
        case FillRule::EvenOdd:
            return (winding & 1) != 0;
        case FillRule::Positive:
            return winding > 0;
        case FillRule::Negative:
            return winding < 0;
    }
    return false;
}

}  // namespace lib_polygon
