#include "rid_uri/loader/operation_group_tree.hpp"

#include <cassert>
#include <memory>
#include <vector>

namespace rid_uri::loader {
namespace {

using operation::OperationGroup;
using operation::SharedNode;

bool is_side_group(const SharedNode& node) {
    const OperationGroup* group = node->as_group();
    return group != nullptr && group->side().has_value();
}

// A side group sits directly under Root and the node comes from Root, so
// the node can never be an ancestor of the side group.
void move_into(OperationGroup& side, const SharedNode& node) {
    const auto added = side.add_child(node);
    assert(added.has_value());
    (void)added;
}

}  // namespace

void load_operation_group_tree(const project::Project& project) {
    if (!project.two_sided()) {
        return;
    }
    const auto top = project::ensure_side_group(project, operation::Side::Top);
    const auto bottom = project::ensure_side_group(project, operation::Side::Bottom);
    const auto& root = project.root_group();

    for (const SharedNode& node : root->children()) {
        if (is_side_group(node)) {
            continue;
        }
        const operation::NodeFaces faces = operation::node_faces(*node);
        if (!faces.back) {
            move_into(*top, node);
        } else if (!faces.front) {
            move_into(*bottom, node);
        } else {
            // Only a group cuts both faces.
            OperationGroup* group = node->as_group();
            if (group == nullptr) {
                continue;
            }
            const auto back = group->split_off_back();
            move_into(*top, node);
            move_into(*bottom, back);
            operation::reset_faces(*back);
        }
        operation::reset_faces(*node);
    }

    std::vector<SharedNode> order{top, bottom};
    for (const SharedNode& node : root->children()) {
        if (!is_side_group(node)) {
            order.push_back(node);
        }
    }
    // Refused when Root holds a second group of one side; its order stays.
    (void)root->reorder_children(order);
}

}  // namespace rid_uri::loader
