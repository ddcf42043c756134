#pragma once
// The keep-out, fixture and vise checks of a project: every keep-out can be
// placed and drawn, the machine's fixtures can be placed relative to the
// work, the vise holding the stock is usable, and no move of the last
// generated job enters a keep-out. Every finding is critical.

#include <span>
#include <vector>

#include "rid_uri/check/validation_issue.hpp"
#include "rid_uri/project/project.hpp"
#include "rid_uri/toolpath/plan/toolpath.hpp"

namespace rid_uri::check {

// The four checks in order: keep-out definitions, fixtures, the locating
// vise, then one issue per operation (or none) and keep-out entered, at its
// first entry in program order, with the count of the others. A keep-out
// whose top stands at least safe Z above the stock suggests raising safe Z.
std::vector<ValidationIssue> keep_out_issues(const project::Project& project,
                                             std::span<const toolpath::plan::Toolpath> programs);

}  // namespace rid_uri::check
