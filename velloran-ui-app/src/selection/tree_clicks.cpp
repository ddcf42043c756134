/*
 * Turns clicks, toggles and cursor keys in the tree into selection changes. select_tree_node is
 * the common path: it gathers the visible operations, lets decide update anchors and clicked nodes
 * under the tree lock, runs the returned action on the bound selection after the lock is released,
 * and refreshes the view. Anchors kept in the tree state give range clicks their starting point.
 * Cursor moves act as plain clicks on another row or open and close a node. Clicks without a bound
 * selection do nothing.
 */
#include "velloran_ui_app/selection/tree_clicks.hpp"

#include <algorithm>
#include <functional>

namespace velloran_ui_app::selection {

namespace {

using tree::state::Expansion;
using tree::state::NodeKind;
using tree::state::TreeState;
using Action = std::function<void(const Selection&)>;

// Searches depth first, a group before its children. The result points into groups and is valid
// only as long as they are.
const records::PathGroupDto* find_path_group(const std::vector<records::PathGroupDto>& groups,
                                             std::string_view id) {
    for (const records::PathGroupDto& group : groups) {
        if (group.id == id)
            return &group;
        if (const records::PathGroupDto* found = find_path_group(group.children, id))
            return found;
    }
    return nullptr;
}

// The key's id names the part and its second the group within it. With no snapshot, part or group
// found the list is empty, and the click then leaves no path selected.
IdList path_group_paths(const TreeState& state, const TreeNodeKey& key) {
    if (!state.snapshot)
        return {};
    for (const records::PartStateDto& part : state.snapshot->parts) {
        if (part.part.id != key.id)
            continue;
        if (const records::PathGroupDto* group = find_path_group(part.part.path_groups, key.second))
            return tree::state::collect_group_paths(*group);
        return {};
    }
    return {};
}

// Decides what a click does, updating anchors and clicked nodes; runs under
// the tree lock.
Action decide(TreeState& state, const TreeNodeKey& key, bool additive, bool range,
              const IdList& visible_operations, const OptionalId& current_operation) {
    // The returned action runs after the lock is gone, so it captures copies of ids and lists,
    // never references into state.
    state.last_clicked_node = key;
    const bool modified = additive || range;
    if (key.kind == NodeKind::PathGroup) {
        state.path_anchor.reset();
        return
            [paths = path_group_paths(state, key)](const Selection& s) { s.select_paths(paths); };
    }
    if (key.kind == NodeKind::Path && modified) {
        const std::string& id = key.second;
        // A range click leaves the anchor where it is, so later ones start from the same path.
        // With p1 to p5 and the anchor at p2, a range click on p4 selects p2 to p4, and one on p1
        // then selects p1 to p2. Without an anchor the click acts as a toggle and sets it.
        if (range && state.path_anchor) {
            return [paths = range_between(state.tree_order_paths, *state.path_anchor, id)](
                       const Selection& s) { s.select_paths(paths); };
        }
        state.path_anchor = id;
        return [id](const Selection& s) { s.toggle_path(id); };
    }
    if (key.kind == NodeKind::Operation && modified) {
        const std::string& id = key.id;
        state.path_anchor.reset();
        // With no anchor set, a range starts from the current operation, which may have been
        // selected by something other than a tree click.
        const OptionalId anchor =
            state.operation_anchor ? state.operation_anchor : current_operation;
        if (range && anchor) {
            return [ids = range_between(visible_operations, *anchor, id)](const Selection& s) {
                s.select_operations(ids);
            };
        }
        state.operation_anchor = id;
        return [id](const Selection& s) { s.toggle_operation(id); };
    }

    // Reached by plain clicks and by kinds for which the modifiers have no meaning, such as parts.
    // Each anchor is set if its own kind was clicked and dropped otherwise, so a later range
    // cannot start from an outdated place.
    state.operation_anchor =
        key.kind == NodeKind::Operation ? OptionalId(key.id) : OptionalId(std::nullopt);
    state.path_anchor =
        key.kind == NodeKind::Path ? OptionalId(key.second) : OptionalId(std::nullopt);
    switch (key.kind) {
        case NodeKind::Part:
            state.focused_node.reset();
            return [id = key.id](const Selection& s) { s.select_part(id); };
        case NodeKind::Path:
            state.focused_node.reset();
            return [id = key.second](const Selection& s) { s.select_path(id); };
        case NodeKind::Operation:
            state.focused_node.reset();
            return [id = key.id](const Selection& s) { s.select_operation(id); };
        case NodeKind::Group:
            state.focused_node.reset();
            return [id = key.id](const Selection& s) { s.select_group(id); };
        case NodeKind::Project:
        case NodeKind::Section:
        case NodeKind::PathGroup:
        case NodeKind::Tool:
            break;
    }
    // These kinds have no selection of their own, so the node is remembered as focused and the
    // selection is cleared. The kinds that can be selected reset the focus instead.
    state.focused_node = key;
    return [](const Selection& s) { s.clear_selection(); };
}

}  // namespace

// Both ends are included and either may come first: in {a, b, c, d}, anchor c and target a give
// {a, b, c}. If either id is not in the order, for instance an anchor whose row is no longer
// visible, only the target is returned.
IdList range_between(const IdList& order, const std::string& anchor, const std::string& target) {
    const auto from = std::find(order.begin(), order.end(), anchor);
    const auto to = std::find(order.begin(), order.end(), target);
    if (from == order.end() || to == order.end())
        return {target};
    if (from <= to)
        return IdList(from, to + 1);
    return IdList(to, from + 1);
}

void select_tree_node(TreeController& controller, const TreeNodeKey& key, bool additive,
                      bool range) {
    const std::optional<Selection> selection = controller.bound_selection();
    if (!selection)
        return;
    IdList visible_operations;
    // Only operations that have a row in the present view are collected, so a range covers what
    // the user sees. This and the current operation are read before the tree lock is taken.
    for (const tree::state::TreeRow& row : controller.tree_view->get().rows)
        if (row.key.kind == NodeKind::Operation)
            visible_operations.push_back(row.key.id);
    const OptionalId current = selection->current_operation->get();
    const Action action = controller.with_tree_state([&](TreeState& state) {
        return decide(state, key, additive, range, visible_operations, current);
    });
    // Run outside with_tree_state, so that changing the selection cells does not happen under the
    // tree lock.
    action(*selection);
    controller.refresh_tree_view();
}

void select_all_operations(TreeController& controller) {
    const std::optional<Selection> selection = controller.bound_selection();
    if (!selection)
        return;
    // Taken from the snapshot instead of the rows, so operations without a visible row are
    // included. Entries of type "group" are left out.
    const IdList ids = controller.with_tree_state([](TreeState& state) {
        IdList out;
        if (state.snapshot)
            for (const records::OperationDto& op : state.snapshot->operations)
                if (op.type != "group")
                    out.push_back(op.id);
        return out;
    });
    selection->select_operations(ids);
    controller.with_tree_state([](TreeState& state) { state.last_clicked_node.reset(); });
}

// Returns whether the key did something; false means that no row is selected or there is nowhere
// to go. Up and Down stop at the ends without wrapping round.
bool move_tree_cursor(TreeController& controller, CursorMove direction) {
    const std::vector<tree::state::TreeRow> rows = controller.tree_view->get().rows;
    std::optional<size_t> found;
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].selected)
            found = i;
    // With several rows selected the last one serves as the cursor: if rows 2 and 5 are selected,
    // Down goes to 6 and Up to 4.
    if (!found)
        return false;
    const size_t i = *found;
    const auto click = [&](size_t index) {
        select_tree_node(controller, rows[index].key, false, false);
        return true;
    };
    switch (direction) {
        case CursorMove::Up:
            return i > 0 && click(i - 1);
        case CursorMove::Down:
            return i + 1 < rows.size() && click(i + 1);
        case CursorMove::Left:
            if (rows[i].expansion == Expansion::Expanded) {
                controller.set_node_expanded(rows[i].key, false);
                return true;
            }
            // On a row that isn't expanded, Left goes to the nearest row above with a smaller
            // depth, its parent. With depths 0, 1, 2, 2, row 3 goes to row 1. A top row has none,
            // so the key does nothing.
            for (size_t j = i; j-- > 0;)
                if (rows[j].depth < rows[i].depth)
                    return click(j);
            return false;
        case CursorMove::Right:
            if (rows[i].expansion == Expansion::Collapsed) {
                controller.set_node_expanded(rows[i].key, true);
                return true;
            }
            // Right on an open node steps to the next row; on a leaf it does nothing.
            return rows[i].expansion == Expansion::Expanded && i + 1 < rows.size() && click(i + 1);
    }
    return false;
}

std::optional<TreeNodeKey> last_clicked_node(TreeController& controller) {
    return controller.with_tree_state([](TreeState& state) { return state.last_clicked_node; });
}

void tree_clicked(TreeController& controller, size_t row, bool additive, bool range) {
    const std::optional<tree::state::TreeRow> node = controller.tree_node_at(row);
    if (!node)
        return;
    // The flag is set for the whole of the click, including the refresh, and tells clicks in the
    // tree apart from cursor moves, which call select_tree_node directly. It is changed in locked
    // steps of its own because select_tree_node enters the tree state itself.
    controller.with_tree_state([](TreeState& state) { state.tree_click = true; });
    select_tree_node(controller, node->key, additive, range);
    controller.with_tree_state([](TreeState& state) { state.tree_click = false; });
}

void tree_toggled(TreeController& controller, size_t row) {
    const std::optional<tree::state::TreeRow> node = controller.tree_node_at(row);
    if (!node || node->expansion == Expansion::Leaf)
        return;
    controller.set_node_expanded(node->key, node->expansion != Expansion::Expanded);
}

}  // namespace velloran_ui_app::selection
