#pragma once
// Two warnings of the project checks: laser operations run above 80 % of
// the laser's full power on a long job, and tool numbers held by more than
// one tool.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rid_uri/check/validation_issue.hpp"
#include "rid_uri/operation/operation_node.hpp"
#include "rid_uri/project/project.hpp"

namespace rid_uri::check {

// One tool number and the names of the tools that carry it, in tool order.
struct ToolNumberGroup {
    int32_t number = 0;
    std::vector<std::string> names;
    friend bool operator==(const ToolNumberGroup&, const ToolNumberGroup&) = default;
};

// One warning per enabled laser operation among and below `nodes` (inside
// enabled groups too), in tree order, whose power is above 80 % of its
// laser's full power; `minutes` is the job's estimated run time.
std::vector<ValidationIssue> laser_power_issues(const std::vector<operation::SharedNode>& nodes,
                                                const project::Project& project, int64_t minutes);

// One warning per group, in order, whose number two or more names share;
// `noun` names what shares it ("tools").
std::vector<ValidationIssue> shared_tool_number_issues(std::span<const ToolNumberGroup> groups,
                                                       std::string_view noun);

}  // namespace rid_uri::check
