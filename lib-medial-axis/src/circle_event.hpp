#pragma once

#include <limits>

namespace lib_medial_axis {

// The circle touching three sites of the beach line, and the sweep position
// at which the sweep line reaches its rightmost point.
struct CircleEvent {
    double x = 0.0;
    double y = 0.0;
    // Centre x plus the radius for a proper circle.
    double event_x = -std::numeric_limits<double>::infinity();

    // The triple has no circle: (0, 0, -infinity).
    static constexpr CircleEvent none() noexcept { return CircleEvent{}; }
    bool is_none() const noexcept {
        return x == 0.0 && y == 0.0 && event_x == -std::numeric_limits<double>::infinity();
    }
};

}  // namespace lib_medial_axis
