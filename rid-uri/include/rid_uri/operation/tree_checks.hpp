#pragma once
// The walks of the operation tree that the project checks make: nodes of a
// two-sided project outside the side groups, the enabled operations below a
// list of nodes, and the operation checks over a whole subtree. Each group's
// children are read as one snapshot; no lock is held across the recursion.

#include <vector>

#include "rid_uri/check/validation_issue.hpp"
#include "rid_uri/operation/operation_checks.hpp"
#include "rid_uri/operation/operation_node.hpp"

namespace rid_uri::operation {

// One critical issue per node, in list order, that is not a group whose
// side is Top or Bottom, sourced by the node's display name.
std::vector<check::ValidationIssue> two_sided_placement_issues(
    const std::vector<SharedNode>& nodes);

// The enabled nodes that are not groups, among and below `nodes`, depth
// first; a disabled node hides everything below it.
std::vector<SharedNode> enabled_leaf_nodes(const std::vector<SharedNode>& nodes);

// For each enabled child of the node, in order: its check_operation issues,
// then those of its own subtree. Empty when the node is not a group; the
// node itself is not checked.
std::vector<check::ValidationIssue> check_operation_tree(const OperationNode& node,
                                                         const OperationCheckContext& context);

}  // namespace rid_uri::operation
