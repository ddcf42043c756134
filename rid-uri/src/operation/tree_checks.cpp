#include "rid_uri/operation/tree_checks.hpp"

#include <optional>

#include "rid_uri/operation/aggregator.hpp"
#include "rid_uri/operation/operation_group.hpp"

namespace rid_uri::operation {
namespace {

void append_subtree_checks(const OperationNode& node, const OperationCheckContext& context,
                           std::vector<check::ValidationIssue>& out) {
    const OperationGroup* group = node.as_group();
    if (group == nullptr) {
        return;
    }
    for (const SharedNode& child : group->children()) {
        if (!child->enabled()) {
            continue;
        }
        std::vector<check::ValidationIssue> own = check_operation(*child, context);
        out.insert(out.end(), std::make_move_iterator(own.begin()),
                   std::make_move_iterator(own.end()));
        append_subtree_checks(*child, context, out);
    }
}

}  // namespace

std::vector<check::ValidationIssue> two_sided_placement_issues(
    const std::vector<SharedNode>& nodes) {
    std::vector<check::ValidationIssue> out;
    for (const SharedNode& node : nodes) {
        if (const OperationGroup* group = node->as_group(); group && group->side().has_value()) {
            continue;
        }
        out.push_back(
            check::ValidationIssue::create(
                check::Severity::Critical, node->display_name(),
                "The operations of a two-sided project belong in Top or Bottom")
                .with_suggestion("Move it into Top for the front, or Bottom for the back"));
    }
    return out;
}

std::vector<SharedNode> enabled_leaf_nodes(const std::vector<SharedNode>& nodes) {
    std::vector<SharedNode> out;
    flatten_enabled_operations(nodes, out);
    return out;
}

std::vector<check::ValidationIssue> check_operation_tree(const OperationNode& node,
                                                         const OperationCheckContext& context) {
    std::vector<check::ValidationIssue> out;
    append_subtree_checks(node, context, out);
    return out;
}

}  // namespace rid_uri::operation
