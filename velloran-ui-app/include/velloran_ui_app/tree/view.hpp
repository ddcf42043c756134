#pragma once
// What the tree widget receives: the visible rows of the model given which
// nodes are expanded, which are highlighted, each row's context menu and a
// one-off scroll request. Composed from the tree state and the active
// project's selection, under the tree lock, on the GUI thread.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "velloran_ui_app/selection/selection.hpp"
#include "velloran_ui_app/tree/state.hpp"

namespace velloran_ui_app::tree::state {

enum class RowMenuKind : uint8_t {
    None = 0,
    Operation = 1,
    Group = 2,
    Part = 3,
    Path = 4,
    NewGroup = 5
};

// What a row's context menu offers; the fields beyond the kind belong to
// Operation (move targets, in-group) and Path (waste) menus.
struct RowMenu {
    RowMenuKind kind = RowMenuKind::None;
    // (group id, label) of every group the operation may move to.
    std::vector<std::pair<std::string, std::string>> move_targets;
    bool in_group = false;
    bool waste = false;
    friend bool operator==(const RowMenu&, const RowMenu&) = default;
};

struct TreeView {
    std::vector<TreeRow> rows;
    // One per row, in the same order.
    std::vector<RowMenu> menus;
    std::optional<uint64_t> scroll_to;
    // Raised by every scroll request, so two requests for one row differ.
    uint64_t reveal_serial = 0;
    friend bool operator==(const TreeView&, const TreeView&) = default;
};

using selection::Selection;

// The keys standing for the selection: selected paths and part, else the
// group and the selected operations, else the current operation.
std::vector<TreeNodeKey> selected_node_keys(const TreeState& state, const Selection& selection);

// The visible rows: pre-order over expanded nodes, parts collapsed unless
// the expanded map says otherwise. A row is selected when its key is in
// `selected` or is the focused node.
std::vector<TreeRow> flatten_tree_rows(const TreeState& state,
                                       const std::vector<TreeNodeKey>& selected);

// Expands the ancestors of the selected nodes and, for a selection that
// changed and was not made by a click in the tree, asks for a scroll to the
// lowest selected row.
void reveal_selection(TreeState& state, const Selection* selection);

// The rows, menus and scroll request; consumes the reveal key.
TreeView compose_tree_view(TreeState& state, const Selection* selection);

}  // namespace velloran_ui_app::tree::state
