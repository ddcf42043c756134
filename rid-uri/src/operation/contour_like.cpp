#include "rid_uri/operation/contour_like.hpp"

#include <utility>

namespace rid_uri::operation {

void fire_tabs_change(const property::PropertyChangeSupport& events, std::optional<Tabs> old_value,
                      std::optional<Tabs> new_value) {
    if (old_value == new_value) {
        return;
    }
    property::PropertyChangeEvent event;
    event.name = "tabs";
    if (old_value) {
        event.old_value = property::SharedValue::make<Tabs>(std::move(*old_value));
    }
    if (new_value) {
        event.new_value = property::SharedValue::make<Tabs>(std::move(*new_value));
    }
    events.fire(event);
}

}  // namespace rid_uri::operation
