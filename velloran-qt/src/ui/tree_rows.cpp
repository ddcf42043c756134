/*
 * Turns the tree view the application publishes into plain rows for the window and posts them
 * there. Rows and menu descriptors are paired by their index, and the whole update is built on the
 * calling thread, so the posted call carries only finished values.
 */
#include "velloran_qt/tree_rows.hpp"

#include <algorithm>
#include <limits>
#include <string>
#include <utility>

#include "velloran_qt/bridge.hpp"
#include "velloran_qt/main_window.hpp"

namespace velloran_qt::ui {
namespace {

namespace state = velloran_ui_app::tree::state;

TreeMenuKind menu_kind(state::RowMenuKind kind) {
    switch (kind) {
        case state::RowMenuKind::Operation:
            return TreeMenuKind::Operation;
        case state::RowMenuKind::Group:
            return TreeMenuKind::Group;
        case state::RowMenuKind::Part:
            return TreeMenuKind::Part;
        case state::RowMenuKind::Path:
            return TreeMenuKind::Path;
        case state::RowMenuKind::NewGroup:
            return TreeMenuKind::NewGroup;
        case state::RowMenuKind::None:
            break;
    }
    return TreeMenuKind::None;
}

// The depth is clamped and not just narrowed: 4294967296 becomes 4294967295, where a bare cast
// would wrap to 0 and draw the row at the root.
TreeRow row_from(const state::TreeRow& row, const state::RowMenu& menu) {
    TreeRow out{
        .depth = static_cast<uint32_t>(
            std::min<uint64_t>(row.depth, std::numeric_limits<uint32_t>::max())),
        .label = row.label,
        .has_children = row.expansion != state::Expansion::Leaf,
        .expanded = row.expansion == state::Expansion::Expanded,
        .checkable = row.check != state::CheckState::None,
        .checked = row.check == state::CheckState::Checked,
        .dimmed = row.dimmed,
        .selected = row.selected,
        .menu = menu_kind(menu.kind),
        .icon = std::string(row.icon),
    };
    // The descriptor's extras belong to its own kind of row only.
    if (out.menu == TreeMenuKind::Operation) {
        out.in_group = menu.in_group;
        out.groups.reserve(menu.move_targets.size());
        for (const auto& [id, name] : menu.move_targets)
            out.groups.push_back(MoveTarget{.id = id, .name = name});
    } else if (out.menu == TreeMenuKind::Path) {
        out.waste = menu.waste;
    }
    return out;
}

}  // namespace

TreeUpdate tree_update_from(const state::TreeView& view) {
    TreeUpdate update;
    // The shorter list sets the count: with 5 rows and 4 menus the fifth row is left out, and
    // neither list is read past its end.
    const size_t count = std::min(view.rows.size(), view.menus.size());
    update.rows.reserve(count);
    for (size_t i = 0; i < count; ++i)
        update.rows.push_back(row_from(view.rows[i], view.menus[i]));
    // A target too large for int32_t leaves scroll_to at its default, since the cast would
    // otherwise give a wrong row.
    if (view.scroll_to && *view.scroll_to <= uint64_t{std::numeric_limits<int32_t>::max()})
        update.scroll_to = static_cast<int32_t>(*view.scroll_to);
    return update;
}

void refresh_tree(const state::TreeView& view) {
    // The call is mutable so that it can move the rows out of its own copy; it is good for one
    // run.
    bridge::post_window_call([update = tree_update_from(view)](MainWindow& window) mutable {
        window.set_tree(std::move(update.rows), update.scroll_to);
    });
}

}  // namespace velloran_qt::ui
