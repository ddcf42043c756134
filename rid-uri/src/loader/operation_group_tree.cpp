#include "rid_uri/loader/operation_group_tree.hpp"

#include <cassert>
#include <cmath>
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

    // Where each node of Root goes, decided first; the nodes then leave
    // Root together, since moving them one at a time would walk Root's list
    // once for each.
    struct Move {
        SharedNode node;
        OperationGroup* side;
    };
    std::vector<Move> moves;
    std::vector<SharedNode> leaving;
    for (const SharedNode& node : root->children()) {
        if (is_side_group(node)) {
            continue;
        }
        const operation::NodeFaces faces = operation::node_faces(*node);
        if (!faces.back) {
            moves.push_back({node, top.get()});
        } else if (!faces.front) {
            moves.push_back({node, bottom.get()});
        } else {
            // Only a group cuts both faces.
            OperationGroup* group = node->as_group();
            if (group == nullptr) {
                continue;
            }
            const auto back = group->split_off_back();
            moves.push_back({node, top.get()});
            moves.push_back({back, bottom.get()});
            operation::reset_faces(*back);
        }
        operation::reset_faces(*node);
        leaving.push_back(node);
    }
    root->remove_children(leaving);
    for (const Move& move : moves) {
        move_into(*move.side, move.node);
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

namespace {

// Equal as numbers, or both NaN.
bool same_number(double a, double b) {
    return a == b || (std::isnan(a) && std::isnan(b));
}

bool same_setting(const project::TwoSided& a, const project::TwoSided& b) {
    for (size_t i = 0; i < a.pins.size(); ++i) {
        if (!same_number(a.pins[i].x, b.pins[i].x) || !same_number(a.pins[i].y, b.pins[i].y) ||
            !same_number(a.pins[i].z, b.pins[i].z)) {
            return false;
        }
    }
    return a.turn == b.turn && same_number(a.hole_diameter, b.hole_diameter) &&
           same_number(a.pitch, b.pitch);
}

// Every side group of Root replaced by its children, in its place.
void dissolve_side_groups(const project::Project& project) {
    const auto& root = project.root_group();
    const std::vector<SharedNode> children = root->children();
    std::vector<SharedNode> order;
    std::vector<std::shared_ptr<OperationGroup>> sides;
    for (const SharedNode& child : children) {
        if (!is_side_group(child)) {
            order.push_back(child);
            continue;
        }
        auto side = std::static_pointer_cast<OperationGroup>(child);
        for (const SharedNode& inner : side->children()) {
            order.push_back(inner);
        }
        sides.push_back(std::move(side));
    }
    for (const auto& side : sides) {
        const std::vector<SharedNode> inner = side->children();
        side->remove_children(inner);
        for (const SharedNode& node : inner) {
            // Root has no parent, so a node from below it can never be its
            // ancestor.
            const auto added = root->add_child(node);
            assert(added.has_value());
            (void)added;
        }
        root->remove_child(side);
        side->set_project(nullptr);
    }
    root->reorder_children(order);
}

}  // namespace

CamResult<void> change_two_sided(project::Project& project,
                                 std::optional<project::TwoSided> setting) {
    if (!setting) {
        if (auto one_sided = project.check_can_be_one_sided(); !one_sided) {
            return one_sided;
        }
    }
    const std::optional<project::TwoSided> old = project.set_two_sided(setting);
    if (setting) {
        load_operation_group_tree(project);
    } else {
        dissolve_side_groups(project);
    }
    const bool same = (!old && !setting) || (old && setting && same_setting(*old, *setting));
    if (!same) {
        property::PropertyChangeEvent event;
        event.name = "twoSided";
        if (old) {
            event.old_value = property::SharedValue::make<project::TwoSided>(*old);
        }
        if (setting) {
            event.new_value = property::SharedValue::make<project::TwoSided>(*setting);
        }
        project.events()->fire(event);
    }
    project.request_generation();
    return {};
}

}  // namespace rid_uri::loader
