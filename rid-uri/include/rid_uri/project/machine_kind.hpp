#pragma once
// Which machine head a node of the operation tree needs, by the tool of its
// preset, and the tool lookup that splitting the groups into machine batches
// uses.

#include <memory>
#include <optional>
#include <vector>

#include "rid_uri/generation/path_preparation.hpp"
#include "rid_uri/operation/operation_node.hpp"
#include "rid_uri/project/project.hpp"
#include "rid_uri/tool/tool.hpp"

namespace rid_uri::project {

// An operation's kind is the kind of the tool of its effective preset; a
// group's the first of its children's (nested groups walked in order) that
// has one. None when no tool is found: no preset id, no preset of that id in
// the project, a preset without a tool, or a tool the project lacks.
std::optional<tool::ToolClass> node_machine_kind(const Project& project,
                                                 const operation::OperationNode& node);

// The kind of the first root node that has one; Spindle when none has.
tool::ToolClass default_machine_kind(const Project& project,
                                     const std::vector<operation::SharedNode>& root_nodes);

// find_tool over the project's tool list. The resolver keeps only a weak
// reference to the project, taken strong while it looks; once the project
// is gone it finds nothing.
generation::ToolResolver resolve_tool_by_id(const std::shared_ptr<Project>& project);

}  // namespace rid_uri::project
