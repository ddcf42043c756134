#pragma once
// The panel of one selected part: what it is (name, size, number of paths)
// and its stack of transform and flip layers, base outward, each one
// switched on and off, moved, edited or removed from its row; and what an
// edit of those rows means. Pure: reads the records it is given only.

#include <string>
#include <string_view>
#include <vector>

#include "velloran_ui_app/form_field.hpp"
#include "velloran_ui_app/properties/effects.hpp"
#include "velloran_ui_app/properties/panel.hpp"

namespace velloran_ui_app::properties {

// "Flip — X axis", or "Transform — move (x, y), scale s, rot r°" with an
// absent move or rotation as 0 and an absent scale as 1. The layer's own
// label is not shown.
[[nodiscard]] std::string part_modifier_description(const records::PartModifierDto& modifier);

[[nodiscard]] std::vector<FormField> build_part_panel(const records::PartStateDto& part);

// An edit of the part panel: add a layer ("modifier.add_transform",
// "modifier.add_flip") or act on the layer at a position counted from the
// base ("modifier." + i + ".up", ".down", ".edit", ".remove", ".enabled").
// Empty when the part or the layer is not in the snapshot or the key means
// nothing.
[[nodiscard]] std::vector<PanelEffect> part_modifier_effect(const PanelSnapshot& snapshot,
                                                            std::string_view part_id,
                                                            std::string_view key,
                                                            std::string_view value);

}  // namespace velloran_ui_app::properties
