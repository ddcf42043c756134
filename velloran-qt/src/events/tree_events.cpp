#include "velloran_qt/tree_events.hpp"

#include <Qt>

#include "velloran_ui_app/selection/tree_clicks.hpp"

namespace velloran_qt::events {

bool tree_key(velloran_ui_app::tree::controller::TreeController& controller, int key) {
    using velloran_ui_app::selection::CursorMove;
    using velloran_ui_app::selection::move_tree_cursor;
    switch (key) {
        case Qt::Key_Up:
            return move_tree_cursor(controller, CursorMove::Up);
        case Qt::Key_Down:
            return move_tree_cursor(controller, CursorMove::Down);
        case Qt::Key_Left:
            return move_tree_cursor(controller, CursorMove::Left);
        case Qt::Key_Right:
            return move_tree_cursor(controller, CursorMove::Right);
        default:
            return false;
    }
}

}  // namespace velloran_qt::events
