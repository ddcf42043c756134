#pragma once
// Holding tabs and the view of the kinds that leave them (contour, laser
// contour): the tab settings are read and replaced only through this view.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "rid_uri/error.hpp"
#include "rid_uri/point3d.hpp"
#include "rid_uri/property/property_change.hpp"

namespace rid_uri::operation {

enum class TabMode : uint8_t { Off = 0, Auto = 1, Manual = 2 };
// "OFF", "AUTO", "MANUAL".
std::string_view to_string(TabMode mode);
std::optional<TabMode> parse_tab_mode(std::string_view text);

struct Tabs {
    TabMode mode = TabMode::Off;
    uint64_t auto_count = 0;  // tabs placed automatically (mode Auto)
    double width = 0.0;       // mm along the path
    double height = 0.0;      // mm above the bottom of the cut
    // Mode Manual: x and y used, in the order the user placed them.
    std::vector<rid_uri::Point3D> manual_positions{};
    // On a two-sided project: cut a through-cut from each face and deal the
    // tabs out to the two passes.
    bool split_faces = false;

    // MANUAL tabs at the positions (the count is their number), not split:
    // InvalidArgument "Manual tabs require at least one position" for none.
    [[nodiscard]] static CamResult<Tabs> manual(std::vector<rid_uri::Point3D> positions,
                                                double width, double height);
    // A copy with split_faces replaced.
    Tabs with_split_faces(bool split) const;

    // Every field, the manual positions in order.
    friend bool operator==(const Tabs&, const Tabs&) = default;
};

class ContourLike {
  public:
    virtual ~ContourLike() = default;

    // A copy of the tab settings; none when unset (no tabs).
    virtual std::optional<Tabs> tabs() const = 0;
    // Replaces them under the kind's lock and fires "tabs" (fire_tabs_change).
    virtual void set_tabs(std::optional<Tabs> tabs) = 0;
};

// "tabs" with the old and new settings, unless they are equal (both unset,
// or both set with every field equal).
void fire_tabs_change(const property::PropertyChangeSupport& events, std::optional<Tabs> old_value,
                      std::optional<Tabs> new_value);

}  // namespace rid_uri::operation
