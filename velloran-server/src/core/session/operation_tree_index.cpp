#include "velloran_server/core/session/operation_tree_index.hpp"

#include "lib_base/uuid.hpp"

namespace velloran_server::core::session {

using rid_uri::operation::OperationGroup;
using rid_uri::operation::OperationNode;
using rid_uri::operation::SharedNode;

namespace {

SharedNode find_node(const OperationGroup& group, const lib_base::Uuid& id,
                     std::vector<SharedNode>& ancestors) {
    for (const SharedNode& child : group.children()) {
        if (child->core().id() == id)
            return child;
        if (const OperationGroup* inner = child->as_group()) {
            ancestors.push_back(child);
            if (SharedNode found = find_node(*inner, id, ancestors))
                return found;
            ancestors.pop_back();
        }
    }
    return nullptr;
}

}  // namespace

rid_uri::operation::SharedNode find_operation_node(const OperationGroup& group, std::string_view id,
                                                   std::vector<SharedNode>& ancestors) {
    // The text is read once and the walk compares ids, not their texts: an
    // event about one node of a long list costs no text per node. Only the
    // exact text of an id names it.
    const auto parsed = lib_base::Uuid::parse(id);
    if (!parsed || parsed->to_string() != id)
        return nullptr;
    return find_node(group, *parsed, ancestors);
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
