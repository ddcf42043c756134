#include "velloran_ui_app/tree/view.hpp"

#include <algorithm>
#include <set>
#include <unordered_map>

#include <fmt/format.h>

namespace velloran_ui_app::tree::state {

namespace {

bool contains(const std::vector<TreeNodeKey>& keys, const TreeNodeKey& key) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

bool is_expanded(const TreeState& state, const TreeNode& node) {
    const auto found = state.expanded.find(node.key);
    if (found != state.expanded.end())
        return found->second;
    return node.key.kind != NodeKind::Part;
}

void flatten(const TreeState& state, const TreeNode& node, uint64_t depth,
             const std::vector<TreeNodeKey>& selected, std::vector<TreeRow>& rows) {
    const bool expanded = is_expanded(state, node);
    rows.push_back(TreeRow{
        node.label,
        node.key,
        node.icon,
        depth,
        node.dimmed,
        contains(selected, node.key) || (state.focused_node && *state.focused_node == node.key),
        node.children.empty() ? Expansion::Leaf
                              : (expanded ? Expansion::Expanded : Expansion::Collapsed),
        node.check,
    });
    if (node.children.empty() || !expanded)
        return;
    for (const TreeNode& child : node.children)
        flatten(state, child, depth + 1, selected, rows);
}

// Changes whenever one of the four parts changes: each part is written
// with its length, so no id can pass for a separator.
std::string fingerprint(const Selection& selection) {
    std::string text;
    const auto add = [&](std::string_view id) { text += fmt::format("{}:{};", id.size(), id); };
    const auto add_optional = [&](const std::optional<std::string>& id) {
        if (id)
            add(*id);
        text += '|';
    };
    add_optional(selection.selected_part->get());
    for (const std::string& id : selection.selected_operations->get())
        add(id);
    text += '|';
    add_optional(selection.selected_group->get());
    std::vector<std::string> paths = selection.selected_paths->get();
    std::sort(paths.begin(), paths.end());
    for (const std::string& id : paths)
        add(id);
    return text;
}

// The first operations-list record of each id, so that every operation row
// finds its parent group without a walk of the whole list.
using OperationIndex = std::unordered_map<std::string_view, const records::OperationDto*>;

OperationIndex index_operations(const TreeState& state) {
    OperationIndex index;
    if (!state.snapshot)
        return index;
    index.reserve(state.snapshot->operations.size());
    for (const records::OperationDto& op : state.snapshot->operations)
        index.emplace(op.id, &op);
    return index;
}

const records::GroupDto* find_group(const TreeSnapshot& snapshot, std::string_view id) {
    for (const records::GroupDto& group : snapshot.groups)
        if (group.id == id)
            return &group;
    return nullptr;
}

RowMenu operation_menu(const TreeSnapshot* snapshot, const OperationIndex& operations,
                       const std::string& operation_id) {
    RowMenu menu{RowMenuKind::Operation, {}, false, false};
    if (!snapshot)
        return menu;
    std::optional<std::string> parent;
    if (const auto found = operations.find(operation_id); found != operations.end())
        parent = found->second->parent_group_id;
    for (const records::GroupDto& group : snapshot->groups) {
        if (parent && group.id == *parent)
            continue;
        menu.move_targets.emplace_back(group.id, group_label(snapshot->operations, group.id));
    }
    if (parent) {
        const records::GroupDto* group = find_group(*snapshot, *parent);
        menu.in_group = !(group && group->side);
    }
    return menu;
}

RowMenu row_menu(const TreeState& state, const OperationIndex& operations, const TreeNodeKey& key) {
    const TreeSnapshot* snapshot = state.snapshot ? &*state.snapshot : nullptr;
    switch (key.kind) {
        case NodeKind::Operation:
            return operation_menu(snapshot, operations, key.id);
        case NodeKind::Group: {
            const records::GroupDto* group = snapshot ? find_group(*snapshot, key.id) : nullptr;
            if (group && group->side)
                return {};
            return RowMenu{RowMenuKind::Group, {}, false, false};
        }
        case NodeKind::Part:
            return RowMenu{RowMenuKind::Part, {}, false, false};
        case NodeKind::Path:
            return RowMenu{RowMenuKind::Path,
                           {},
                           false,
                           snapshot && snapshot->waste_path_ids.contains(key.second)};
        case NodeKind::Section:
            if (key.section == TreeSection::Operations)
                return RowMenu{RowMenuKind::NewGroup, {}, false, false};
            return {};
        case NodeKind::Project:
        case NodeKind::PathGroup:
        case NodeKind::Tool:
            return {};
    }
    return {};
}

}  // namespace

std::vector<TreeNodeKey> selected_node_keys(const TreeState& state, const Selection& selection) {
    std::vector<TreeNodeKey> keys;
    const std::vector<std::string> paths_list = selection.selected_paths->get();
    const std::set<std::string> paths(paths_list.begin(), paths_list.end());
    const std::optional<std::string> part = selection.selected_part->get();
    for (const auto& [key, parent] : state.parent_map) {
        if ((key.kind == NodeKind::Path && paths.contains(key.second)) ||
            (key.kind == NodeKind::Part && part && key.id == *part))
            keys.push_back(key);
    }
    if (!keys.empty())
        return keys;

    const std::vector<std::string> operations = selection.selected_operations->get();
    if (operations.empty()) {
        if (const std::optional<std::string> group = selection.selected_group->get()) {
            TreeNodeKey key = TreeNodeKey::group(*group);
            if (state.parent_map.contains(key))
                keys.push_back(std::move(key));
        }
    }
    for (const std::string& id : operations) {
        TreeNodeKey key = TreeNodeKey::operation(id);
        if (state.parent_map.contains(key))
            keys.push_back(std::move(key));
    }
    if (!keys.empty())
        return keys;

    if (const std::optional<std::string> current = selection.current_operation->get()) {
        TreeNodeKey key = TreeNodeKey::operation(*current);
        if (state.parent_map.contains(key))
            keys.push_back(std::move(key));
    }
    return keys;
}

std::vector<TreeRow> flatten_tree_rows(const TreeState& state,
                                       const std::vector<TreeNodeKey>& selected) {
    std::vector<TreeRow> rows;
    flatten(state, state.model, 0, selected, rows);
    return rows;
}

void reveal_selection(TreeState& state, const Selection* selection) {
    if (!selection)
        return;
    const std::vector<TreeNodeKey> keys = selected_node_keys(state, *selection);
    if (!keys.empty())
        state.focused_node.reset();
    for (const TreeNodeKey& key : keys) {
        for (auto up = state.parent_map.find(key); up != state.parent_map.end();
             up = state.parent_map.find(up->second))
            state.expanded[up->second] = true;
    }
    std::string print = fingerprint(*selection);
    const bool unchanged = print == state.selection_fingerprint;
    state.selection_fingerprint = std::move(print);

    std::optional<TreeNodeKey> target;
    for (const TreeRow& row : flatten_tree_rows(state, {}))
        if (contains(keys, row.key))
            target = row.key;
    if (!target || unchanged || state.tree_click) {
        state.reveal_key.reset();
        return;
    }
    ++state.reveal_serial;
    state.reveal_key = std::move(target);
}

TreeView compose_tree_view(TreeState& state, const Selection* selection) {
    const std::vector<TreeNodeKey> keys =
        selection ? selected_node_keys(state, *selection) : std::vector<TreeNodeKey>{};
    TreeView view;
    view.rows = flatten_tree_rows(state, keys);
    if (const std::optional<TreeNodeKey> reveal = std::exchange(state.reveal_key, std::nullopt)) {
        for (size_t i = 0; i < view.rows.size(); ++i) {
            if (view.rows[i].key == *reveal) {
                view.scroll_to = i;
                break;
            }
        }
    }
    const OperationIndex operations = index_operations(state);
    view.menus.reserve(view.rows.size());
    for (const TreeRow& row : view.rows)
        view.menus.push_back(row_menu(state, operations, row.key));
    view.reveal_serial = state.reveal_serial;
    return view;
}

}  // namespace velloran_ui_app::tree::state
