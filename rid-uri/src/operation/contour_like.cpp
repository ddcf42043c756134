#include "rid_uri/operation/contour_like.hpp"

#include <array>
#include <utility>

namespace rid_uri::operation {
namespace {

constexpr std::array<std::string_view, 3> kTabModeNames{"OFF", "AUTO", "MANUAL"};

}  // namespace

std::string_view to_string(TabMode mode) {
    return kTabModeNames.at(static_cast<size_t>(mode));
}

std::optional<TabMode> parse_tab_mode(std::string_view text) {
    for (size_t i = 0; i < kTabModeNames.size(); ++i) {
        if (kTabModeNames[i] == text) {
            return static_cast<TabMode>(i);
        }
    }
    return std::nullopt;
}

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
