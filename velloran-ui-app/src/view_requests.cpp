#include "velloran_ui_app/view_requests.hpp"

namespace velloran_ui_app::view {

void view_zoom_in(const ViewSlot& slot) {
    if (const auto view = slot.get())
        view->zoom_in();
}

void view_zoom_to_fit(const ViewSlot& slot) {
    if (const auto view = slot.get())
        view->zoom_to_fit();
}

void view_reset(const ViewSlot& slot) {
    if (const auto view = slot.get())
        view->reset_view();
}

}  // namespace velloran_ui_app::view
