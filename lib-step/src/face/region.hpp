#pragma once
// A face's region in its surface's parameter plane: the bounds carried onto
// the parameters, unwrapped across the seams of a closed surface, and made
// into rings (outer counter-clockwise, holes clockwise).

#include <optional>
#include <string>
#include <vector>

#include "face/bounds.hpp"
#include "face/surface.hpp"

namespace lib_step::face {

// A loop in the parameter plane, unwrapped along itself: the closing step
// from the last point back to the first is `wrap` (0 or ±2π per direction)
// away from where the loop began.
struct ParamLoop {
    std::vector<Vec2> points;
    Vec2 wrap;
    bool orientation = true;
};

// How near the loop's points must come to the surface and to its poles.
struct Reach {
    // `off` says how far a point of the loop lies off the surface, for the
    // first point more than this off.
    double off = 0.0;
    // A point this near a pole is taken as at the pole.
    double pole = 0.0;
};

ParamLoop to_parameters(const Surface& s, const Loop& loop, Reach reach,
                        std::optional<std::string>& off);

double signed_area(const std::vector<Vec2>& ring);

// A face's region: outer rings counter-clockwise, holes clockwise, and
// each hole that reaches past a seam of a closed surface once more on the
// seam's other side.
struct Region {
    std::vector<std::vector<Vec2>> rings;
    // The region's area in the parameter plane (the copies left out).
    double area = 0.0;
};

// A loop with the face on its left in the parameter plane when the face's
// normal is the surface's (`face_on_left`).
Result<Region> parameter_region(const Surface& s, std::vector<ParamLoop> loops, bool face_on_left);

}  // namespace lib_step::face
