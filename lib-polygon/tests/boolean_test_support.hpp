/*
 * Loads both families into a fresh Clipper, runs one operation and returns the set together with
 * the success flag, leaving it to the calling test to check the outcome.
 */
#pragma once
// Running one boolean operation in the tests, with the run's outcome.

#include <vector>

#include "lib_polygon/boolean.hpp"

namespace lib_polygon::testing {

inline constexpr BooleanOp kOps[] = {BooleanOp::Union, BooleanOp::Intersection,
                                     BooleanOp::Difference, BooleanOp::Xor};

struct RunResult {
    PolygonSet set;
    bool succeeded = false;
};

inline RunResult run(const std::vector<Polygon>& subject, const std::vector<Polygon>& clip,
                     BooleanOp op, FillRule rule = FillRule::NonZero) {
    Clipper c;
    c.add_paths(subject, PathRole::Subject);
    c.add_paths(clip, PathRole::Clip);
    RunResult r;
    r.set = polygon_boolean(c, op, rule);
    // Read after the operation, whose outcome it reports.
    r.succeeded = c.succeeded();
    return r;
}

}  // namespace lib_polygon::testing
