#include "velloran_server/http/project/tools/project_tool_routes.hpp"

#include <cassert>
#include <expected>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "http/support/path_params.hpp"
#include "lib_base/uuid.hpp"
#include "rid_uri/project/project.hpp"
#include "velloran_server/core/events.hpp"
#include "velloran_server/http/support/commands.hpp"
#include "velloran_server/http/support/project_access.hpp"
#include "velloran_server/http/support/request.hpp"
#include "velloran_server/http/support/response.hpp"
#include "velloran_server/http/support/revision.hpp"
#include "velloran_server/http/tools/property_bag.hpp"
#include "velloran_server/http/tools/tool_records.hpp"

namespace velloran_server::http::project::tools {

namespace {

namespace support = http::support;
namespace tool_records = http::tools;
using server::ApiRequest;
using server::ApiResponse;
using support::ErrorCode;

ApiResponse no_such_tool(const std::string& text) {
    return support::no_such("tool in project", text);
}

ApiResponse no_such_preset(const std::string& text) {
    return support::no_such("preset in project", text);
}

// The preset named by `presetId`, with its id; the 404 answer when the text
// is no UUID or no preset of the project has it.
struct PresetFromPath {
    lib_base::Uuid id;
    rid_uri::tool::SharedToolPreset preset;
};

std::expected<PresetFromPath, ApiResponse> preset_from_path(
    const rid_uri::project::Project& project, const ApiRequest& request) {
    const std::string text = support::path_param(request, "presetId");
    const auto id = lib_base::Uuid::parse(text);
    if (!id)
        return std::unexpected(no_such_preset(text));
    auto preset = project.find_tool_preset(*id);
    if (!preset)
        return std::unexpected(no_such_preset(text));
    return PresetFromPath{*id, std::move(preset)};
}

}  // namespace

ApiResponse list_project_tools(core::registry::ProjectRegistry& registry,
                               const ApiRequest& request) {
    const auto found = support::project_from_path(registry, request);
    if (!found)
        return found.error();
    std::vector<rid_uri::tool::SharedTool> pool = found->session->project()->tools();
    rid_uri::tool::sort_tools_by_number(pool);
    std::vector<records::ToolDto> list;
    list.reserve(pool.size());
    for (const auto& tool : pool)
        list.push_back(tool_records::tool_to_json(*tool, tool_records::project_meta_lookup));
    return tool_records::tool_list_response(list);
}

ApiResponse get_project_tool(core::registry::ProjectRegistry& registry, const ApiRequest& request) {
    const auto found = support::project_from_path(registry, request);
    if (!found)
        return found.error();
    const std::string text = support::path_param(request, "toolId");
    const auto id = lib_base::Uuid::parse(text);
    if (!id)
        return no_such_tool(text);
    const auto tool = found->session->project()->find_tool(*id);
    if (!tool)
        return no_such_tool(text);
    return tool_records::tool_response(
        tool_records::tool_to_json(*tool, tool_records::project_meta_lookup));
}

ApiResponse list_project_tool_presets(core::registry::ProjectRegistry& registry,
                                      const ApiRequest& request) {
    const auto found = support::project_from_path(registry, request);
    if (!found)
        return found.error();
    const auto presets = found->session->project()->tool_preset_snapshot();
    std::vector<records::ToolPresetDto> list;
    list.reserve(presets.size());
    for (const auto& preset : presets)
        list.push_back(
            tool_records::tool_preset_to_json(*preset, tool_records::project_meta_lookup));
    return tool_records::tool_preset_list_response(list);
}

ApiResponse get_project_tool_preset(core::registry::ProjectRegistry& registry,
                                    const ApiRequest& request) {
    const auto found = support::project_from_path(registry, request);
    if (!found)
        return found.error();
    const auto preset = preset_from_path(*found->session->project(), request);
    if (!preset)
        return preset.error();
    return tool_records::tool_preset_response(
        tool_records::tool_preset_to_json(*preset->preset, tool_records::project_meta_lookup));
}

ApiResponse update_project_tool_preset(core::registry::ProjectRegistry& registry,
                                       const ApiRequest& request) {
    const auto found = support::project_from_path(registry, request);
    if (!found)
        return found.error();
    core::session::ProjectSession& session = *found->session;
    const std::shared_ptr<rid_uri::project::Project>& project = session.project();
    // Every check comes before the write lock: a refusal changes nothing.
    const auto existing = preset_from_path(*project, request);
    if (!existing)
        return existing.error();
    const auto body = support::parse_json_object_body(request.body);
    if (!body)
        return support::invalid_body_response();
    auto replacement = tool_records::tool_preset_from_request(*body, existing->id);
    if (!replacement)
        return support::error_response(422, ErrorCode::ValidationFailed, replacement.error());
    // A preset read from a request always names a tool.
    const lib_base::Uuid tool_id = *(*replacement)->tool_id();
    if (!project->find_tool(tool_id))
        return support::error_response(
            422, ErrorCode::ValidationFailed,
            "tool_id is not in the project's pool: " + tool_id.to_string());

    std::unique_lock write(session.write_lock);
    const bool was_dirty = session.dirty.exchange(true);
    project->remove_tool_preset(existing->id);
    const auto adopted =
        rid_uri::project::Project::adopt_tool_preset(project->downgrade(), *replacement);
    // Only a null preset is refused.
    assert(adopted.has_value());
    const auto record =
        tool_records::tool_preset_to_json(**replacement, tool_records::project_meta_lookup);
    auto changed =
        support::publish_event(session, core::ProjectEvent(core::events::ProjectToolPresetChanged{
                                            records::tool_preset_dto_to_value(record)}));
    std::expected<std::optional<support::LoggedEvent>, core::session::ServerError> persistence =
        changed ? support::announce_became_dirty(session, was_dirty)
                : std::unexpected(changed.error());
    if (!persistence) {
        // The replacement stays; the flag goes back to what it was and no
        // listener hears of it.
        session.dirty.store(was_dirty);
        write.unlock();
        return support::internal_error_response(request, persistence.error());
    }
    const int64_t last = *persistence ? (*persistence)->revision : changed->revision;
    write.unlock();
    support::notify_dirty_listener(session);
    return support::ack_with_revision(last);
}

}  // namespace velloran_server::http::project::tools
