#pragma once
// Clicks, Shift- and Ctrl-clicks, select-all and the arrow keys in the
// project tree, turned into operations on the active project's selection.
// All run on the GUI thread; the tree lock is held only while anchors and
// clicked nodes are read and written, and released before any selection
// cell is set, so the listeners that refresh the tree may take it again.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "velloran_ui_app/tree/controller.hpp"

namespace velloran_ui_app::selection {

using tree::controller::TreeController;
using tree::state::TreeNodeKey;

enum class CursorMove : uint8_t { Up = 0, Down = 1, Left = 2, Right = 3 };

// Applies a click on a node: `additive` with Ctrl (or Meta), `range` with
// Shift. Nothing without a bound project.
void select_tree_node(TreeController& controller, const TreeNodeKey& key, bool additive,
                      bool range);
// Selects every operation of the last snapshot (groups excepted).
void select_all_operations(TreeController& controller);
// Walks the visible rows from the lowest highlighted one; whether the key
// was used.
bool move_tree_cursor(TreeController& controller, CursorMove direction);
std::optional<TreeNodeKey> last_clicked_node(TreeController& controller);

// What the widget's click and toggle report by row index, resolved against
// the rows it last received; an index beyond them does nothing. A click
// from the tree never scrolls the tree.
void tree_clicked(TreeController& controller, size_t row, bool additive, bool range);
void tree_toggled(TreeController& controller, size_t row);

// The ids from the anchor's place to the target's, inclusive, in list
// order; [target] when either is missing.
IdList range_between(const IdList& order, const std::string& anchor, const std::string& target);

}  // namespace velloran_ui_app::selection
