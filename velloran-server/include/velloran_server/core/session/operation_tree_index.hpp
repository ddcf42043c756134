#pragma once
// Which operation-tree nodes an event about one node concerns: its
// enclosing groups, itself and, for a group, everything below it. Ids are
// the nodes' lower-case hyphenated UUID texts, compared exactly.
//
// Concurrency: no lock of its own; each group's child list is read through a
// snapshot taken under that group's lock, one group at a time.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "rid_uri/operation/operation_group.hpp"

namespace velloran_server::core::session {

using IdSet = std::unordered_set<std::string>;

class OperationTreeIndex {
  public:
    explicit OperationTreeIndex(std::shared_ptr<rid_uri::operation::OperationGroup> root)
        : root_(std::move(root)) {}

    // The node's ancestors (Root excluded), the node and every node below
    // it; nothing when no node below Root has that id.
    std::optional<IdSet> subtree_ids(std::string_view id) const;
    // The node's ancestors and the given text; nothing when no node has it.
    std::optional<IdSet> path_ids(std::string_view id) const;

  private:
    std::shared_ptr<rid_uri::operation::OperationGroup> root_;
};

// The first node below `group` (depth first in child order, a group before
// its children) whose id text is exactly `id`; the groups passed on the way
// down are appended to `ancestors`.
rid_uri::operation::SharedNode find_operation_node(
    const rid_uri::operation::OperationGroup& group, std::string_view id,
    std::vector<rid_uri::operation::SharedNode>& ancestors);

// Adds the node's id text and those of everything below it.
void collect_subtree_ids(const rid_uri::operation::OperationNode& node, IdSet& ids);

}  // namespace velloran_server::core::session
