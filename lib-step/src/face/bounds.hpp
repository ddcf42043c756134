#pragma once
// A face's bounds as closed loops of points in space, each edge sampled
// within the tolerance of its curve.

#include <vector>

#include "face/read.hpp"

namespace lib_step::face {

struct Loop {
    std::vector<Vec3> points;  // closed: the last joins the first
    bool orientation = true;   // the bound's own flag
};

Result<std::vector<Loop>> face_loops(const StepModel& model, const StepRecord& face,
                                     double tolerance);

}  // namespace lib_step::face
