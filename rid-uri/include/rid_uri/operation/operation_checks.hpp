#pragma once
// The checks of one node of the operation tree against its tool and the
// machine the programs are for: laser images and focal reach, spindle speed,
// feed against chipload, coolant, depth against the voxel size, dogbone
// reliefs and the room for lead moves.

#include <cstdint>
#include <vector>

#include "rid_uri/check/validation_issue.hpp"

namespace rid_uri::operation {

class OperationNode;

// What the checks read of the machine and of the project's stock model.
// The project checks build it from the machine record they were given.
struct OperationCheckContext {
    int32_t min_rpm = 0;
    // 0 or less: the machine sets no maximum.
    int32_t max_rpm = 0;
    // Whether the machine can switch mist and air coolant.
    bool mist_coolant = false;
    bool air_coolant = false;
    // The voxel edge (mm) of the next generation of the nodes' project; 0
    // or less counts as 0.2 mm.
    double voxel_resolution = 0.0;
};

// The node's issues in a fixed order, each sourced by its display name;
// empty when the node has no tool preset in force or uses none (a pause). Never fails: a step
// whose input is missing, or whose own call fails (the tool profile, the
// generation of the cuts for the lead check), adds nothing. Holds no lock
// from one read to the next.
std::vector<check::ValidationIssue> check_operation(const OperationNode& node,
                                                    const OperationCheckContext& context);

}  // namespace rid_uri::operation
