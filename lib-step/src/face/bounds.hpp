#pragma once
// A face's bounds as closed loops of points in space, each edge sampled
// within the tolerance of its curve.

#include <cstdint>
#include <vector>

#include "face/read.hpp"

namespace lib_step::face {

struct Loop {
    std::vector<Vec3> points;  // closed: the last joins the first
    bool orientation = true;   // the bound's own flag
};

// The points of an EDGE_CURVE from its start vertex to its end vertex,
// each chord within `tolerance` of the curve; `budget` is the most points
// it may add, counted down.
Result<std::vector<Vec3>> edge_points(const StepModel& model, const StepEntity& edge,
                                      double tolerance, uint64_t& budget);

Result<std::vector<Loop>> face_loops(const StepModel& model, const StepRecord& face,
                                     double tolerance);

}  // namespace lib_step::face
