#pragma once
// The form of a selected tool in the manager dialog: its two shelf boxes,
// its details, the dimension rows of its kind, the save button and its
// presets, each with a button that opens it. The editable rows show the
// manager's form values, not the library record.

#include <span>
#include <vector>

#include "velloran_client/records/library.hpp"
#include "velloran_ui_app/controllers/library/form_parsing.hpp"
#include "velloran_ui_app/controllers/library/tool_shelf.hpp"
#include "velloran_ui_app/form_field.hpp"

namespace velloran_ui_app::controllers::library {

// `presets` are the tool's presets in library order; they are shown in
// display order.
std::vector<FormField> tool_page_rows(
    const velloran_client::records::ToolDto& tool,
    std::span<const velloran_client::records::ToolPresetDto> presets, const ToolShelf& shelf,
    const FormValues& values);

}  // namespace velloran_ui_app::controllers::library
