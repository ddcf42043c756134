#pragma once
// Dragging operations and groups in the tree, and Move Up and Move Down:
// what may be dragged, where it may land, the indicator the widget paints,
// and the one command a drop sends. Nothing here changes the tree: the new
// order comes back from the server through the replica.
//
// GUI thread. The tree lock is held only to read or take the drag source and
// to copy the snapshot's lists; commands are sent after it is released.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velloran_client/records/group.hpp"
#include "velloran_client/records/operation.hpp"

namespace velloran_ui_app::tree {
class TreeActions;
}
namespace velloran_ui_app::tree::controller {
class TreeController;
}

namespace velloran_ui_app::tree::reorder {

namespace records = velloran_client::records;
using IdList = std::vector<std::string>;

// What a drag-over shows on the row under the cursor.
enum class DropPosition : uint8_t {
    None = 0,
    Before = 1,
    After = 2,
    IntoGroup = 3,
    OutOfGroup = 4,
};

// True when `source` is an operation inside a group and `target` a
// top-level operation.
bool is_move_out_of_group(const std::vector<records::OperationDto>& operations,
                          std::string_view source, std::string_view target);
// `list` with every `source` taken out and one put just before (or after)
// the first `target`; none unless both occur, or when nothing would be left.
std::optional<IdList> move_id_next_to(IdList list, std::string_view source, std::string_view target,
                                      bool after);
// The top level's new order (operations and groups without a parent group);
// none for a source dropped on itself or a pair not both at the top level.
std::optional<IdList> reorder_top_level(const std::vector<records::OperationDto>& operations,
                                        std::string_view source, std::string_view target,
                                        bool after);

// The receivers of the widget's drag gesture, by published row index.
bool tree_drag_start(controller::TreeController& controller, size_t row);
DropPosition tree_drag_over(controller::TreeController& controller, size_t row, bool below);
void tree_drop(controller::TreeController& controller, size_t row, bool below);
void tree_drag_end(controller::TreeController& controller);

// Move Up (down false) and Move Down of a top-level node: swaps it with its
// neighbour and sends the whole top-level order. Nothing for the first moved
// up, the last moved down, or an operation inside a group.
void move_operation_step(TreeActions& actions, std::string_view operation_id, bool down);

}  // namespace velloran_ui_app::tree::reorder
