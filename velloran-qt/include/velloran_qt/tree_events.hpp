#pragma once
// What the main window's receiver does with the project tree's keys: the
// arrow keys walk the rows the tree last published, through the tree
// controller. GUI thread, like every receiver.

namespace velloran_ui_app::tree::controller {
class TreeController;
}

namespace velloran_qt::events {

// Up and Down select the row above or below the lowest highlighted one,
// Left collapses it or selects its parent, Right expands it or selects its
// first child; true when the key was used. Any other key: false, so that
// it reaches the main window's key handling. Backspace and Delete are the
// tree's delete commands, which answer here once they exist.
bool tree_key(velloran_ui_app::tree::controller::TreeController& controller, int key);

}  // namespace velloran_qt::events
