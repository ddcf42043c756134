#pragma once

namespace lib_medial_axis {

// One straight boundary segment (mm), from (x0, y0) to (x1, y1).
struct InputSegment {
    double x0 = 0.0;
    double y0 = 0.0;
    double x1 = 0.0;
    double y1 = 0.0;

    friend bool operator==(const InputSegment&, const InputSegment&) = default;
};

}  // namespace lib_medial_axis
