#pragma once
// Two checks of the programs of a generated job: tools loaded more than
// once in a stage, and places where planning found the bit's shank or the
// collet running into material.

#include <span>
#include <vector>

#include "rid_uri/check/validation_issue.hpp"
#include "rid_uri/toolpath/plan/toolpath.hpp"

namespace rid_uri::check {

// One issue per (stage, tool number) loaded two or more times, at its first
// load, sourced "Tool changes". A load is a tool section (cut as with
// `keep_tool_change`) whose tool differs from the previous load's or whose
// stage does; sections without a tool number are not loads. Info when the
// project orders cuts across operations (cut-outs load their tool again),
// Warning otherwise.
std::vector<ValidationIssue> tool_load_issues(std::span<const toolpath::plan::Toolpath> programs,
                                              bool keep_tool_change, bool cross_operation_ordering);

// One critical issue per operation (or none) and contact kind, at its first
// place in program order, with the count of the others.
std::vector<ValidationIssue> holder_contact_issues(
    std::span<const toolpath::plan::Toolpath> programs);

}  // namespace rid_uri::check
