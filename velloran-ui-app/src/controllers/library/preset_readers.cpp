#include "velloran_ui_app/controllers/library/preset_readers.hpp"

#include "property_json.hpp"
#include "velloran_client/records/preset.hpp"

namespace velloran_ui_app::controllers::library {

namespace records = velloran_client::records;

std::vector<records::ToolPresetDto> library_presets_for_tool(
    const std::shared_ptr<velloran_client::library::LibraryReplica>& replica,
    std::string_view tool_id) {
    std::vector<records::ToolPresetDto> presets;
    if (!replica) {
        return presets;
    }
    const auto snapshot = velloran_client::library::library_snapshot(*replica->core());
    for (const records::ToolPresetDto& preset : snapshot->tool_presets) {
        if (preset.tool_id == tool_id) {
            presets.push_back(preset);
        }
    }
    return presets;
}

std::vector<std::string> preset_materials(const records::ToolPresetDto& preset) {
    std::vector<std::string> names;
    const auto text = property_json::text(preset.properties, "materials");
    if (!text) {
        return names;
    }
    for (const std::string_view name : records::split_comma_list(*text)) {
        names.emplace_back(name);
    }
    return names;
}

}  // namespace velloran_ui_app::controllers::library
