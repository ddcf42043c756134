#pragma once
// Wire records of a tool and of a tool preset, and the library meta member
// that every library-style record (tool, preset, machine, material) ends
// with. Their property bags are descriptor-driven JSON objects, filled by
// the builders of http/tools/tool_records.hpp; these writers only write
// what a record holds, in both forms (compact text for an answer, a value
// for event data), member for member the same.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace velloran_server::records {

// `meta` of a library-style record.
struct LibraryMeta {
    bool is_default = false;
    bool is_user_modified = false;
};

// One tool preset: `id`, `tool_id` ("" when the preset names no tool),
// `properties` (`name` first, then the preset's values in descriptor
// order), `meta`.
struct ToolPresetDto {
    std::string id;
    std::string tool_id;
    nlohmann::ordered_json properties = nlohmann::ordered_json::object();
    LibraryMeta meta;
};

// One tool (the schema `Tool`): `id`, `kind` (the kind's wire word),
// `properties` (the tool's descriptors in its order), `meta`, `origin_ids`.
struct ToolDto {
    std::string id;
    std::string kind;
    nlohmann::ordered_json properties = nlohmann::ordered_json::object();
    LibraryMeta meta;
    std::vector<std::string> origin_ids;
};

nlohmann::ordered_json tool_preset_dto_to_value(const ToolPresetDto& record);
void write_tool_preset_dto(std::string& out, const ToolPresetDto& record);
void write_tool_preset_dtos(std::string& out, const std::vector<ToolPresetDto>& records);

nlohmann::ordered_json tool_dto_to_value(const ToolDto& record);
void write_tool_dto(std::string& out, const ToolDto& record);
void write_tool_dtos(std::string& out, const std::vector<ToolDto>& records);

}  // namespace velloran_server::records
