#pragma once
// The checks of a whole project before it is run or exported: its settings,
// tools and presets, operation tree, two-sided setup, the programs of the
// last generated job against the machine, and its keep-outs and fixtures.

#include <vector>

#include "rid_uri/check/validation_issue.hpp"
#include "rid_uri/operation/operation_checks.hpp"
#include "rid_uri/project/machine.hpp"
#include "rid_uri/project/project.hpp"

namespace rid_uri::check {

// What the operation checks read of the machine, with the project's
// effective voxel size.
operation::OperationCheckContext operation_check_context(const project::Project& project,
                                                         const project::Machine& machine);

// Every finding in a fixed order of steps (safe Z, Z datum, presets, shared
// tool numbers, tools in no pocket, operations, missing edges, the shapes
// V-carves would refuse, parts off the stock, two-sided and pins,
// tool loads, travel, holder contacts, keep-outs, long laser jobs); nothing
// is sorted, merged or removed. `machine` is the caller's snapshot of the
// project's machine. Reads only, takes each lock for one read, never fails;
// the steps over the generated job add nothing before a job exists.
std::vector<ValidationIssue> check_project(const project::Project& project,
                                           const project::Machine& machine);

}  // namespace rid_uri::check
