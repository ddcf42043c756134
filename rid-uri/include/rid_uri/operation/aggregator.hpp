#pragma once
// Walks over the operation tree: the enabled operations in display order, and
// the cutting groups that a group's enabled children plan, in child order or,
// for a group that optimises its order, nearest start first between the
// entries that must keep their place (pauses).

#include <vector>

#include "rid_uri/cancellation.hpp"
#include "rid_uri/error.hpp"
#include "rid_uri/operation/operation_node.hpp"
#include "rid_uri/toolpath/plan/cutting_group.hpp"

namespace rid_uri::operation {

class OperationGroup;

// Appends the enabled operations under `nodes`, depth first: a disabled node
// hides its subtree, an enabled group adds its enabled operations and never
// itself.
void flatten_enabled_operations(const std::vector<SharedNode>& nodes, std::vector<SharedNode>& out);

// The cutting groups of the group's enabled children, nested groups
// collected (and ordered) on their own. With `auto_optimize` each child's
// groups stay one block and the movable blocks are visited nearest start
// first from (0, 0); blocks made only of pause groups keep their place. The
// cancellation check runs before each enabled child (Cancelled); a child's
// error is returned as it came, the groups so far dropped.
[[nodiscard]] CamResult<std::vector<toolpath::plan::CuttingGroup>> collect_operations(
    const OperationGroup& group, const CancellationContext* cancellation = nullptr);

}  // namespace rid_uri::operation
