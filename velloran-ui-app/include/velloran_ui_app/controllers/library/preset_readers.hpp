#pragma once
// Two reads of library presets shared by the editors and the window's other
// preset views.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "velloran_client/library/replica.hpp"
#include "velloran_client/records/library.hpp"

namespace velloran_ui_app::controllers::library {

// Copies of the presets of the replica's current snapshot whose tool id is
// `tool_id` byte for byte, in snapshot order; empty without a replica. The
// replica's lock is held only to take the snapshot.
std::vector<velloran_client::records::ToolPresetDto> library_presets_for_tool(
    const std::shared_ptr<velloran_client::library::LibraryReplica>& replica,
    std::string_view tool_id);

// The names in the preset's "materials" string, in the order written,
// trimmed, blank ones dropped, repeats kept; empty when the property is
// missing or not a string (an array of names included).
std::vector<std::string> preset_materials(const velloran_client::records::ToolPresetDto& preset);

}  // namespace velloran_ui_app::controllers::library
