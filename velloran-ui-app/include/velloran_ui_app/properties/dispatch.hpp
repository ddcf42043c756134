#pragma once
// What one edit of the property panel means: the row's key (a button's id)
// and its value text, read against what the panel shows, become a list of
// effects, carried out afterwards in order. Deciding only: no server call,
// no lock, no message; an edit that means nothing gives an empty list.

#include <string_view>
#include <vector>

#include "velloran_ui_app/properties/effects.hpp"
#include "velloran_ui_app/properties/panel.hpp"

namespace velloran_ui_app::properties {

// Besides the list, the only change is to `draft`: a tabs mode picked on
// one operation is remembered there until the selection moves.
[[nodiscard]] std::vector<PanelEffect> dispatch_property_edit(const PanelSelection& selection,
                                                              const PanelSnapshot& snapshot,
                                                              PanelDraft& draft,
                                                              std::string_view key,
                                                              std::string_view value);

}  // namespace velloran_ui_app::properties
