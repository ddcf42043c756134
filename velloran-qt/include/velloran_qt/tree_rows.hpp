#pragma once
// The project tree's published view turned into the rows the tree widget
// draws, and the listener that posts them: the tree controller publishes a
// TreeView (rows with node keys, one menu descriptor per row, an optional
// scroll request); the widget takes plain TreeRows and a signed row index.

#include <cstdint>
#include <vector>

#include "velloran_qt/tree_row.hpp"
#include "velloran_ui_app/tree/view.hpp"

namespace velloran_qt::ui {

struct TreeUpdate {
    std::vector<TreeRow> rows;
    // -1: scroll nowhere.
    int32_t scroll_to = -1;
    friend bool operator==(const TreeUpdate&, const TreeUpdate&) = default;
};

// As many rows as the view has both rows and menus. Depths beyond 32 bits
// read 2^32 - 1; a scroll request at row 2^31 or beyond reads -1, as does
// none.
TreeUpdate tree_update_from(const velloran_ui_app::tree::state::TreeView& view);

// Any thread: the tree controller's listener. Posts set_tree with a
// complete copy of the view's rows, so the last one posted decides.
void refresh_tree(const velloran_ui_app::tree::state::TreeView& view);

}  // namespace velloran_qt::ui
