#pragma once
// What the main window's receiver does with the project tree's gestures:
// keys, check boxes, drags and context-menu commands, by the row index the
// widget stored, resolved against the rows the tree last published. A row
// that names no node (the tree changed in between) does nothing. No
// receiver waits for the server or asks for confirmation: the commands hand
// their writes to the project's task thread.
// GUI thread, like every receiver.

#include <cstdint>
#include <memory>
#include <string_view>

#include "velloran_qt/bridge.hpp"

namespace velloran_ui_app::tree::controller {
class TreeController;
}

namespace velloran_qt::dialogs {
class DialogService;
}

namespace velloran_qt::events {

using velloran_ui_app::tree::controller::TreeController;

// Up and Down select the row above or below the lowest highlighted one,
// Left collapses it or selects its parent, Right expands it or selects its
// first child. Delete and Backspace delete the selected operations, else the
// selected part, after clearing the selection. True when the key was used;
// any other key answers false, so that it reaches the main window's key
// handling.
bool tree_key(TreeController& controller, int key);

// `checked` is the state the user asks for: a part is only shown or hidden;
// a group (or an operation and the rest of its selection) is enabled or
// disabled on the server, and its operations shown or hidden.
void tree_checked(TreeController& controller, uint64_t row, bool checked);

bool tree_drag_start(TreeController& controller, uint64_t row);
DropIndicator tree_drag_over(TreeController& controller, uint64_t row, bool lower_half);
void tree_drop(TreeController& controller, uint64_t row, bool lower_half);
void tree_drag_end(TreeController& controller);

// A context-menu command; an unknown action, or one for another kind of
// row, does nothing. Names and the waste's depth are asked through
// `dialogs`, which also shows a failed waste write ("The waste was not
// marked: " and the error's text); the answers hold it weakly.
void tree_menu(TreeController& controller, const std::shared_ptr<dialogs::DialogService>& dialogs,
               uint64_t row, std::string_view action, std::string_view argument);

}  // namespace velloran_qt::events
