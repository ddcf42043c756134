#pragma once
// The panel of one selected path: what it is (name, closed, direction,
// length) and the dogbone layers of its chain, innermost first, each with
// pick, reset and remove buttons, and the form that adds one more; and what
// an edit of those rows means. Pure apart from the form's texts, which live
// in the panel's draft.

#include <string_view>
#include <vector>

#include "velloran_ui_app/form_field.hpp"
#include "velloran_ui_app/properties/effects.hpp"
#include "velloran_ui_app/properties/panel.hpp"

namespace velloran_ui_app::properties {

// "Long wall — Ø3.175, Inside, All corners".
[[nodiscard]] std::string dogbone_entry_text(const records::PathModifierDto& dogbone);

[[nodiscard]] std::vector<FormField> build_path_panel(const records::PathDto& path,
                                                      const PanelDraft& draft);

// An edit of the path panel. The path is looked up by its id alone (in
// whichever part holds it first); the writes carry the selection's part id.
// The add form's rows only store their text in `draft` (one Nothing);
// "dogbone.add" appends the form's dogbone as the outermost layer, and
// "dogbone." + i + ".pick", ".reset", ".remove" act on the entry at i.
[[nodiscard]] std::vector<PanelEffect> path_dogbone_effect(const PanelSnapshot& snapshot,
                                                           std::string_view part_id,
                                                           std::string_view path_id,
                                                           PanelDraft& draft, std::string_view key,
                                                           std::string_view value);

}  // namespace velloran_ui_app::properties
