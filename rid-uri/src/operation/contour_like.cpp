/*
 * Maps tab modes to and from their text names, builds tab sets and reports changes to them. The
 * factory and the modifier return fresh values, so a caller swaps a whole Tabs and then passes the
 * old and new ones to fire_tabs_change.
 */
#include "rid_uri/operation/contour_like.hpp"

#include <array>
#include <utility>

namespace rid_uri::operation {
namespace {

// Indexed by the numeric value of TabMode in both directions, so the order here must match the
// enum.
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

CamResult<Tabs> Tabs::manual(std::vector<rid_uri::Point3D> positions, double width, double height) {
    if (positions.empty()) {
        return std::unexpected(
            CamError::invalid_argument("Manual tabs require at least one position"));
    }
    Tabs tabs;
    tabs.mode = TabMode::Manual;
    // Read before the move further down, which takes the contents of positions.
    tabs.auto_count = positions.size();
    tabs.width = width;
    tabs.height = height;
    tabs.manual_positions = std::move(positions);
    return tabs;
}

Tabs Tabs::with_split_faces(bool split) const {
    Tabs copy = *this;
    copy.split_faces = split;
    return copy;
}

void fire_tabs_change(const property::PropertyChangeSupport& events, std::optional<Tabs> old_value,
                      std::optional<Tabs> new_value) {
    // Two empty optionals also compare equal, so removing tabs that were not there fires nothing.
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
