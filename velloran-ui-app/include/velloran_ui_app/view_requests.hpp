#pragma once
// The window actions that change the canvas view rather than the project:
// "zoom-in", "zoom-to-fit" and "reset-view", each forwarded to the bound
// window view. Before the window has bound its view they do nothing.
//
// Concurrency: the dispatcher calls them on the GUI thread. The slot's lock
// is held only to copy the reference, never during the view call.

#include "velloran_ui_app/view.hpp"

namespace velloran_ui_app::view {

void view_zoom_in(const ViewSlot& slot);
void view_zoom_to_fit(const ViewSlot& slot);
void view_reset(const ViewSlot& slot);

}  // namespace velloran_ui_app::view
