#pragma once
// The tool library as the manager dialog lists it: makers, under each the
// kinds it makes, under each kind its tools and under each tool its
// presets, as a flat list of rows with depths. It shows every tool, hidden
// or not, and only marks favourites and hidden entries. Rebuilt from
// scratch for every page; it reads, and keeps nothing.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velloran_client/library/snapshot.hpp"
#include "velloran_client/records/library.hpp"
#include "velloran_ui_app/controllers/library/library_link.hpp"
#include "velloran_ui_app/controllers/library/tool_shelf.hpp"
#include "velloran_ui_app/services/dialogs.hpp"

namespace velloran_ui_app::controllers::library {

// The tool's "manufacturer" trimmed of white space; "No Manufacturer" when
// it is missing, not a text or blank.
std::string tool_maker_label(const velloran_client::records::ToolDto& tool);

// The preset's material names joined with ", " ("Any" without one), the
// middle dot between blanks, and its name (empty when it has none); the
// names alone when the name is theirs: its list row, and its note on the
// tool page.
std::string preset_line(const velloran_client::records::ToolPresetDto& preset);

// The rows for the snapshot's tools and presets, the shelf and the search
// text (every white-space separated word must occur, case ignored, in a
// tool's name, kind, manufacturer, part number or diameter).
std::vector<services::dialogs::ListItem> tool_library_rows(
    const velloran_client::library::LibrarySnapshot& library, const ToolShelf& shelf,
    std::string_view search);

// The same over the connection's current snapshot (no rows without one)
// and a copy of the shared shelf, each taken under its own lock alone.
std::vector<services::dialogs::ListItem> build_tool_library_list(
    const OptionalConnection& connection, const SharedToolShelf* shelf, std::string_view search);

}  // namespace velloran_ui_app::controllers::library
