#include "velloran_ui_app/tree/reorder.hpp"

#include <algorithm>
#include <memory>
#include <utility>

#include "velloran_ui_app/tree/actions.hpp"
#include "velloran_ui_app/tree/controller.hpp"

namespace velloran_ui_app::tree::reorder {

namespace {

using state::NodeKind;

const records::OperationDto* find_record(const std::vector<records::OperationDto>& operations,
                                         std::string_view id) {
    const auto it = std::find_if(operations.begin(), operations.end(),
                                 [&](const records::OperationDto& op) { return op.id == id; });
    return it == operations.end() ? nullptr : &*it;
}

bool is_group_record(const records::OperationDto* record) {
    return record != nullptr && record->type == "group";
}

bool is_side_group(const std::vector<records::GroupDto>& groups, std::string_view id) {
    return std::any_of(groups.begin(), groups.end(), [&](const records::GroupDto& group) {
        return group.id == id && group.side.has_value();
    });
}

DropPosition before_or_after(bool below) {
    return below ? DropPosition::After : DropPosition::Before;
}

}  // namespace

bool is_move_out_of_group(const std::vector<records::OperationDto>& operations,
                          std::string_view source, std::string_view target) {
    if (source == target)
        return false;
    const records::OperationDto* from = find_record(operations, source);
    if (from == nullptr || is_group_record(from) || !from->parent_group_id)
        return false;
    const records::OperationDto* to = find_record(operations, target);
    return to != nullptr && !is_group_record(to) && !to->parent_group_id;
}

std::optional<IdList> move_id_next_to(IdList list, std::string_view source, std::string_view target,
                                      bool after) {
    const auto has = [&](std::string_view id) {
        return std::find(list.begin(), list.end(), id) != list.end();
    };
    if (!has(source) || !has(target))
        return std::nullopt;
    std::erase(list, source);
    if (list.empty())
        return std::nullopt;
    auto at = std::find(list.begin(), list.end(), target);
    // A source that was its own target went with it.
    if (at == list.end())
        return std::nullopt;
    if (after)
        ++at;
    list.insert(at, std::string(source));
    return list;
}

std::optional<IdList> reorder_top_level(const std::vector<records::OperationDto>& operations,
                                        std::string_view source, std::string_view target,
                                        bool after) {
    if (source == target)
        return std::nullopt;
    IdList top;
    for (const records::OperationDto& op : operations)
        if (!op.parent_group_id)
            top.push_back(op.id);
    return move_id_next_to(std::move(top), source, target, after);
}

bool tree_drag_start(controller::TreeController& controller, size_t row) {
    const std::optional<state::TreeRow> node = controller.tree_node_at(row);
    if (!node || (node->key.kind != NodeKind::Operation && node->key.kind != NodeKind::Group))
        return false;
    controller.with_tree_state([&](state::TreeState& s) { s.drag_source = node->key.id; });
    return true;
}

DropPosition tree_drag_over(controller::TreeController& controller, size_t row, bool below) {
    const std::optional<state::TreeRow> node = controller.tree_node_at(row);
    return controller.with_tree_state([&](const state::TreeState& s) {
        if (!s.drag_source || !s.snapshot || !node)
            return DropPosition::None;
        const std::string& source = *s.drag_source;
        const auto& operations = s.snapshot->operations;
        const auto& groups = s.snapshot->groups;
        if (is_side_group(groups, source))
            return DropPosition::None;
        const std::string& target = node->key.id;
        switch (node->key.kind) {
            case NodeKind::Operation:
                if (is_move_out_of_group(operations, source, target))
                    return DropPosition::OutOfGroup;
                return target == source ? DropPosition::None : before_or_after(below);
            case NodeKind::Group:
                if (is_side_group(groups, target))
                    return DropPosition::IntoGroup;
                if (is_group_record(find_record(operations, source)))
                    return target == source ? DropPosition::None : before_or_after(below);
                return DropPosition::IntoGroup;
            default:
                return DropPosition::None;
        }
    });
}

void tree_drop(controller::TreeController& controller, size_t row, bool below) {
    std::optional<std::string> source;
    std::optional<std::vector<records::OperationDto>> operations;
    std::vector<records::GroupDto> groups;
    controller.with_tree_state([&](state::TreeState& s) {
        source = std::exchange(s.drag_source, std::nullopt);
        if (s.snapshot) {
            operations = s.snapshot->operations;
            groups = s.snapshot->groups;
        }
    });
    const std::optional<state::TreeRow> node = controller.tree_node_at(row);
    const std::shared_ptr<TreeActions> actions = controller.actions;
    if (!node || !operations || !source || !actions || is_side_group(groups, *source))
        return;
    const std::string& target = node->key.id;
    const auto reorder_top = [&] {
        if (auto order = reorder_top_level(*operations, *source, target, below))
            actions->reorder_operations(*order);
    };
    if (node->key.kind == NodeKind::Group) {
        if (!is_side_group(groups, target) && is_group_record(find_record(*operations, *source))) {
            reorder_top();
            return;
        }
        actions->move_operation_to_group(*source, target);
        return;
    }
    if (node->key.kind != NodeKind::Operation)
        return;
    if (is_move_out_of_group(*operations, *source, target)) {
        actions->move_operation_to_group(*source, std::nullopt);
        return;
    }
    const records::OperationDto* from = find_record(*operations, *source);
    const records::OperationDto* to = find_record(*operations, target);
    if (*source != target && from != nullptr && !is_group_record(from) && from->parent_group_id &&
        to != nullptr && !is_group_record(to) && to->parent_group_id == from->parent_group_id) {
        const std::string group = *from->parent_group_id;
        IdList children;
        for (const records::OperationDto& op : *operations)
            if (op.parent_group_id == group)
                children.push_back(op.id);
        if (auto order = move_id_next_to(std::move(children), *source, target, below)) {
            actions->reorder_operations_in_group(group, *order);
            return;
        }
    }
    reorder_top();
}

void tree_drag_end(controller::TreeController& controller) {
    controller.with_tree_state([](state::TreeState& s) { s.drag_source.reset(); });
}

void move_operation_step(TreeActions& actions, std::string_view operation_id, bool down) {
    IdList top;
    for (const records::OperationDto& op : actions.operations_snapshot())
        if (!op.parent_group_id)
            top.push_back(op.id);
    const auto at = std::find(top.begin(), top.end(), operation_id);
    if (at == top.end())
        return;
    const auto p = static_cast<size_t>(at - top.begin());
    if (down ? p + 1 >= top.size() : p == 0)
        return;
    std::swap(top[p], top[down ? p + 1 : p - 1]);
    actions.reorder_operations(top);
}

}  // namespace velloran_ui_app::tree::reorder
