/*
 * Converts tools and tool presets into plain records, and records into JSON responses with status
 * 200. The converters ask the tool or preset for its property descriptors, fetch each value by
 * name and add what the caller's lookup says about the id. The response functions work from
 * finished records alone, so conversion has to come first.
 */
#include "velloran_server/http/tools/tool_records.hpp"

#include <algorithm>
#include <string>

#include "velloran_server/http/support/response.hpp"
#include "velloran_server/http/tools/property_bag.hpp"
#include "velloran_server/http/tools/tool_kinds.hpp"

namespace velloran_server::http::tools {

namespace prop = rid_uri::property;
using Json = nlohmann::ordered_json;

// Answers false to both questions for whatever kind and id it is given.
records::LibraryMeta project_meta_lookup(std::string_view, const lib_base::Uuid&) {
    return {.is_default = false, .is_user_modified = false};
}

records::ToolPresetDto tool_preset_to_json(const rid_uri::tool::ToolPreset& preset,
                                           const MetaLookup& lookup) {
    records::ToolPresetDto record;
    record.id = preset.id().to_string();
    // A preset tied to no tool gets an empty string here, not a null.
    record.tool_id = preset.tool_id() ? preset.tool_id()->to_string() : std::string();
    const auto name = preset.get_property("name");
    // The name is always present in the record, as null when the preset has none; the other
    // properties are left out when they hold no value.
    record.properties["name"] = name && *name ? tool_property_value_to_json(**name) : Json(nullptr);
    for (const prop::PropertyDescriptor& descriptor :
         rid_uri::tool::tool_preset_property_descriptors()) {
        const auto value = preset.get_property(descriptor.name);
        if (value && *value)
            record.properties[descriptor.name] = tool_property_value_to_json(**value);
    }
    record.meta = lookup("preset", preset.id());
    return record;
}

records::ToolDto tool_to_json(const rid_uri::tool::Tool& tool, const MetaLookup& lookup) {
    records::ToolDto record;
    record.id = tool.id().to_string();
    // The first row that accepts the tool wins, so the table's order matters wherever two rows
    // could accept the same one. If no row does, kind keeps its initial value.
    for (const ToolKindEntry& row : TOOL_KINDS) {
        if (row.is_kind(tool)) {
            record.kind = row.discriminator();
            break;
        }
    }
    // These descriptors set the order of the record's properties, and each one is written even
    // when empty, as null. The extra ones further down appear only when they have a value.
    const auto first = tool.property_descriptors();
    const bool lists_diameter = std::ranges::any_of(
        first, [](const prop::PropertyDescriptor& d) { return d.name == "diameter"; });
    for (const prop::PropertyDescriptor& descriptor : first) {
        const auto value = tool.get_property(descriptor.name);
        record.properties[descriptor.name] =
            value && *value ? tool_property_value_to_json(**value) : Json(nullptr);
        // A V-bit and a tapered ball end mill take no diameter when they are
        // built (they derive it), so their lists leave it out; the record
        // still shows the cutting diameter after the name, as every other
        // end mill's does.
        if (descriptor.name == "name" && !lists_diameter) {
            // Unlike the listed properties, a diameter that cannot be had is left out instead of
            // written as null.
            if (const auto diameter = tool.get_property("diameter"); diameter && *diameter)
                record.properties["diameter"] = tool_property_value_to_json(**diameter);
        }
    }
    for (const prop::PropertyDescriptor& descriptor : tool.extra_property_descriptors()) {
        const auto value = tool.get_property(descriptor.name);
        if (value && *value)
            record.properties[descriptor.name] = tool_property_value_to_json(**value);
    }
    // The word "tool" tells the lookup which sort of id it gets; presets pass "preset".
    record.meta = lookup("tool", tool.id());
    // The origins keep the tool's own order, and duplicates are not removed.
    for (const lib_base::Uuid& origin : tool.origin_ids())
        record.origin_ids.push_back(origin.to_string());
    return record;
}

server::ApiResponse tool_response(const records::ToolDto& record) {
    std::string body;
    records::write_tool_dto(body, record);
    return support::json_response(200, std::move(body));
}

// Takes a whole list and writes it into one body; an empty list still answers 200.
server::ApiResponse tool_list_response(const std::vector<records::ToolDto>& list) {
    std::string body;
    records::write_tool_dtos(body, list);
    return support::json_response(200, std::move(body));
}

server::ApiResponse tool_preset_response(const records::ToolPresetDto& record) {
    std::string body;
    records::write_tool_preset_dto(body, record);
    return support::json_response(200, std::move(body));
}

server::ApiResponse tool_preset_list_response(const std::vector<records::ToolPresetDto>& list) {
    std::string body;
    records::write_tool_preset_dtos(body, list);
    return support::json_response(200, std::move(body));
}

}  // namespace velloran_server::http::tools
