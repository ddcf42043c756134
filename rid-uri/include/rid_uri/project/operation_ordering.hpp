#pragma once
// The ordering step of a generation run: when the project allows it, one
// program's cutting groups are reordered across operations before planning
// (cross_operation_ordering), with the project's cut-outs and the machine's
// collet.

#include <vector>

#include "rid_uri/project/project.hpp"
#include "rid_uri/toolpath/plan/cutting_group.hpp"

namespace rid_uri::project {

// Where a program's tool starts: the work origin in the program's
// coordinates ((0, 0) on the front; mirrored across the pins on the back of
// a two-sided job), at the safe Z.
struct PlanOffsets {
    double start_x = 0.0;
    double start_y = 0.0;
    double safe_z = 0.0;
};

// The groups in machining order; unchanged, without looking at a single
// operation, when the project's optimisation settings turn cross-operation
// ordering off (a project without optimisation settings orders). The
// cut-outs are the enabled operations that are outside contours or cut
// through the stock.
std::vector<toolpath::plan::CuttingGroup> order_across_operations(
    const Project& project, std::vector<toolpath::plan::CuttingGroup> groups,
    const PlanOffsets& offsets);

}  // namespace rid_uri::project
