#pragma once
// The checks every spindle-style kind shares: a project, a preset with a tool
// of the right sort, and depths, feeds, speed and stepover a machine can run.

#include <vector>

#include "rid_uri/check/validation_issue.hpp"

namespace rid_uri::operation {

class Operation;

// Critical issues sourced by the display name. No project, no preset, no
// tool, a drag engraver where the kind refuses one or a twist drill the kind
// cannot use each answer that one issue alone; after them every depth, feed,
// speed and stepover problem of the tool's class is collected in a fixed
// order. A value that is not a finite number fails the test it meets.
std::vector<check::ValidationIssue> validate_operation_common(const Operation& operation);

// True when the end depth lies more than 1 mm below the stock's bottom (or is
// not a number); false without a project.
bool end_depth_exceeds_stock(const Operation& operation, double end_depth);

}  // namespace rid_uri::operation
