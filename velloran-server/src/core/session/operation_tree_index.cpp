#include "velloran_server/core/session/operation_tree_index.hpp"

namespace velloran_server::core::session {

using rid_uri::operation::OperationGroup;
using rid_uri::operation::OperationNode;
using rid_uri::operation::SharedNode;

rid_uri::operation::SharedNode find_operation_node(const OperationGroup& group, std::string_view id,
                                                   std::vector<SharedNode>& ancestors) {
    for (const SharedNode& child : group.children()) {
        if (child->core().id().to_string() == id)
            return child;
        if (const OperationGroup* inner = child->as_group()) {
            ancestors.push_back(child);
            if (SharedNode found = find_operation_node(*inner, id, ancestors))
                return found;
            ancestors.pop_back();
        }
    }
    return nullptr;
}

void collect_subtree_ids(const OperationNode& node, IdSet& ids) {
    ids.insert(node.core().id().to_string());
    if (const OperationGroup* group = node.as_group()) {
        for (const SharedNode& child : group->children())
            collect_subtree_ids(*child, ids);
    }
}

std::optional<IdSet> OperationTreeIndex::subtree_ids(std::string_view id) const {
    std::vector<SharedNode> ancestors;
    const SharedNode node = find_operation_node(*root_, id, ancestors);
    if (!node)
        return std::nullopt;
    IdSet ids;
    for (const SharedNode& ancestor : ancestors)
        ids.insert(ancestor->core().id().to_string());
    collect_subtree_ids(*node, ids);
    return ids;
}

std::optional<IdSet> OperationTreeIndex::path_ids(std::string_view id) const {
    std::vector<SharedNode> ancestors;
    if (!find_operation_node(*root_, id, ancestors))
        return std::nullopt;
    IdSet ids;
    for (const SharedNode& ancestor : ancestors)
        ids.insert(ancestor->core().id().to_string());
    ids.insert(std::string(id));
    return ids;
}

}  // namespace velloran_server::core::session
