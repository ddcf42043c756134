#include "velloran_server/server/routes.hpp"

#include <string>

#include "velloran_server/http/diagnostics/debug_routes.hpp"
#include "velloran_server/http/diagnostics/diagnostics.hpp"
#include "velloran_server/http/exports/export_routes.hpp"
#include "velloran_server/http/library/library_routes.hpp"
#include "velloran_server/http/operations/edit_routes.hpp"
#include "velloran_server/http/operations/group_routes.hpp"
#include "velloran_server/http/operations/operation_routes.hpp"
#include "velloran_server/http/operations/operation_types.hpp"
#include "velloran_server/http/operations/surface_routes.hpp"
#include "velloran_server/http/paths/geometry_routes.hpp"
#include "velloran_server/http/paths/part_imports.hpp"
#include "velloran_server/http/paths/parts.hpp"
#include "velloran_server/http/preferences/preferences_routes.hpp"
#include "velloran_server/http/project/project_routes.hpp"
#include "velloran_server/http/project/setup/setup_routes.hpp"
#include "velloran_server/http/project/tools/project_tool_routes.hpp"
#include "velloran_server/http/service/service_routes.hpp"
#include "velloran_server/http/toolpaths/toolpath_routes.hpp"
#include "velloran_server/http/tuning/tuning_grid_routes.hpp"
#include "velloran_server/http/undo/undo_routes.hpp"
#include "velloran_server/server/api_document.hpp"

namespace velloran_server::server {

std::vector<RouteEntry> assemble_routes(const RouteComponents& components) {
    std::vector<RouteEntry> routes;
    // The service routes.
    const auto started = components.started;
    routes.push_back({"/health", "",
                      [started](const ApiRequest& request) {
                          return http::service::health_check(started, request);
                      },
                      Method::Get});
    auto document = std::make_shared<const std::string>(api_document_text());
    routes.push_back({"/openapi.json", "",
                      [document](const ApiRequest& request) {
                          return http::service::serve_api_document(document, request);
                      },
                      Method::Get});
    // The project lifecycle.
    const auto registry = components.registry;
    auto lifecycle = std::make_shared<http::project::LifecycleState>();
    lifecycle->registry = registry;
    lifecycle->loader = [store = components.store](const std::filesystem::path& path) {
        return store->load(path);
    };
    lifecycle->saver = [store = components.store](
                           const std::shared_ptr<rid_uri::project::Project>& project,
                           const std::filesystem::path& path, lib_base::Held<std::mutex>,
                           lib_base::Held<std::shared_mutex>) {
        return store->save(project, path);
    };
    lifecycle->events = components.events;
    lifecycle->library = components.library;
    const auto lifecycle_route = [&](std::string_view path, std::string_view operation,
                                     Method method, auto body) {
        routes.push_back(
            {path, operation,
             [lifecycle, body](const ApiRequest& request) { return body(*lifecycle, request); },
             method});
    };
    lifecycle_route("/projects:open", "openProject", Method::Post, http::project::open_project);
    lifecycle_route("/projects:new", "newProject", Method::Post, http::project::new_project);
    lifecycle_route("/projects:defaults", "getProjectDefaults", Method::Get,
                    http::project::get_project_defaults);
    routes.push_back({"/projects", "listOpenProjects",
                      [registry](const ApiRequest& request) {
                          return http::project::list_open_projects(*registry, request);
                      },
                      Method::Get});
    routes.push_back({"/projects/{id}", "getProject",
                      [registry](const ApiRequest& request) {
                          return http::project::get_project(*registry, request);
                      },
                      Method::Get});
    lifecycle_route("/projects/{id}:save", "saveProject", Method::Post,
                    http::project::save_project);
    lifecycle_route("/projects/{id}:close", "closeProject", Method::Post,
                    http::project::close_project);
    // The operation tree.
    auto operation_state = std::make_shared<const http::operations::OperationRoutesState>(
        http::operations::OperationRoutesState{.registry = registry,
                                               .library = components.library});
    const auto operation_route = [&](std::string_view path, std::string_view operation,
                                     Method method, auto body) {
        routes.push_back({path, operation,
                          [operation_state, body](const ApiRequest& request) {
                              return body(*operation_state, request);
                          },
                          method});
    };
    operation_route("/projects/{id}/operations", "listOperations", Method::Get,
                    http::operations::list_operations);
    operation_route("/projects/{id}/operations", "createOperation", Method::Post,
                    http::operations::create_operation);
    operation_route("/projects/{id}/operations:batch", "createOperationsBatch", Method::Post,
                    http::operations::create_operations_batch);
    operation_route("/projects/{id}/operations/{opId}", "getOperation", Method::Get,
                    http::operations::get_operation);
    operation_route("/projects/{id}/operations/{opId}", "deleteOperation", Method::Delete,
                    http::operations::delete_operation);
    operation_route("/projects/{id}/operations/{opId}/tool_preset", "setOperationToolPreset",
                    Method::Put, http::operations::set_operation_tool_preset);
    // The operation groups.
    operation_route("/projects/{id}/groups", "listGroups", Method::Get,
                    http::operations::list_groups);
    operation_route("/projects/{id}/groups", "createGroup", Method::Post,
                    http::operations::create_group);
    operation_route("/projects/{id}/groups/{groupId}", "deleteGroup", Method::Delete,
                    http::operations::delete_group);
    operation_route("/projects/{id}/groups/{groupId}/rename", "renameGroup", Method::Post,
                    http::operations::rename_group);
    operation_route("/projects/{id}/groups/{groupId}/properties", "updateGroupProperties",
                    Method::Patch, http::operations::update_group_properties);
    operation_route("/projects/{id}/operations/{opId}/group", "moveOperationToGroup", Method::Put,
                    http::operations::move_operation_to_group);
    // The parts and their imports.
    const auto part_route = [&](std::string_view path, std::string_view operation, Method method,
                                auto body) {
        routes.push_back(
            {path, operation,
             [registry, body](const ApiRequest& request) { return body(*registry, request); },
             method});
    };
    part_route("/projects/{id}/parts", "listParts", Method::Get, http::paths::list_parts);
    part_route("/projects/{id}/parts/{partId}", "getPart", Method::Get, http::paths::get_part);
    part_route("/projects/{id}/parts/{partId}", "deletePart", Method::Delete,
               http::paths::delete_part);
    auto imports = std::make_shared<const http::paths::ImportState>(
        http::paths::ImportState{registry, components.import_staging});
    const auto import_route = [&](std::string_view path, std::string_view operation, auto body) {
        routes.push_back(
            {path, operation,
             [imports, body](const ApiRequest& request) { return body(*imports, request); },
             Method::Post});
    };
    import_route("/projects/{id}/parts:import-dxf", "importDxf", http::paths::import_dxf);
    import_route("/projects/{id}/parts:import-svg", "importSvg", http::paths::import_svg);
    import_route("/projects/{id}/parts:import-step", "importStep", http::paths::import_step);
    import_route("/projects/{id}/parts:import-gerber", "importGerber", http::paths::import_gerber);
    import_route("/projects/{id}/parts:import-excellon", "importExcellon",
                 http::paths::import_excellon);
    // Paths, their modifiers, part modifier stacks and path groups.
    for (auto& entry : http::paths::geometry_routes(registry))
        routes.push_back(std::move(entry));
    // The project's setup.
    auto setup = std::make_shared<const http::project::setup::SetupRoutesState>(
        http::project::setup::SetupRoutesState{.registry = registry,
                                               .library = components.library});
    for (auto& entry : http::project::setup::setup_routes(setup))
        routes.push_back(std::move(entry));
    // The bug-report routes.
    auto diagnostics = std::make_shared<const http::diagnostics::DiagnosticsState>(
        http::diagnostics::DiagnosticsState{
            .library_db = components.library_db,
            .import_staging = components.import_staging,
            .started = components.started,
            .registry = registry,
            .exceptions = components.exceptions,
            .calls = components.call_log,
        });
    routes.push_back({"/diagnostics", "getDiagnostics",
                      [diagnostics](const ApiRequest& request) {
                          return http::diagnostics::get_diagnostics(*diagnostics, request);
                      },
                      Method::Get});
    routes.push_back({"/projects/{project_id}/diagnostics/file", "getProjectFile",
                      [diagnostics](const ApiRequest& request) {
                          return http::diagnostics::get_project_file(*diagnostics, request);
                      },
                      Method::Get});
    // The toolpath jobs, freshness and results.
    auto toolpaths = std::make_shared<const http::toolpaths::ToolpathRoutesState>(
        http::toolpaths::ToolpathRoutesState{.registry = registry, .jobs = components.jobs});
    for (auto& entry : http::toolpaths::toolpath_routes(toolpaths))
        routes.push_back(std::move(entry));
    // G-code and SVG export.
    auto exports = std::make_shared<const http::exports::ExportRoutesState>(
        http::exports::ExportRoutesState{.registry = registry, .jobs = components.jobs});
    for (auto& entry : http::exports::export_routes(exports))
        routes.push_back(std::move(entry));
    // Undo and redo, and the generation preferences of every project.
    for (auto& entry : http::undo::undo_routes(registry))
        routes.push_back(std::move(entry));
    for (auto& entry : http::preferences::preferences_routes(registry))
        routes.push_back(std::move(entry));
    // The captured exceptions.
    for (auto& entry : http::diagnostics::debug_exception_routes(components.exceptions))
        routes.push_back(std::move(entry));
    // The project's own tools and presets.
    const auto tool_route = [&](std::string_view path, std::string_view operation, Method method,
                                auto body) {
        routes.push_back(
            {path, operation,
             [registry, body](const ApiRequest& request) { return body(*registry, request); },
             method});
    };
    namespace project_tools = http::project::tools;
    tool_route("/projects/{id}/tools", "listProjectTools", Method::Get,
               project_tools::list_project_tools);
    tool_route("/projects/{id}/tools/{toolId}", "getProjectTool", Method::Get,
               project_tools::get_project_tool);
    tool_route("/projects/{id}/tool_presets", "listProjectToolPresets", Method::Get,
               project_tools::list_project_tool_presets);
    tool_route("/projects/{id}/tool_presets/{presetId}", "getProjectToolPreset", Method::Get,
               project_tools::get_project_tool_preset);
    tool_route("/projects/{id}/tool_presets/{presetId}", "updateProjectToolPreset", Method::Put,
               project_tools::update_project_tool_preset);
    // Edits of the operation tree.
    namespace operations = http::operations;
    tool_route("/projects/{id}/operations:reorder", "reorderOperations", Method::Post,
               operations::reorder_operations);
    tool_route("/projects/{id}/operations:setProperties", "setOperationsProperties", Method::Post,
               operations::set_operations_properties);
    tool_route("/projects/{id}/operations/{opId}/rename", "renameOperation", Method::Post,
               operations::rename_operation);
    tool_route("/projects/{id}/operations/{opId}/enabled", "setOperationEnabled", Method::Put,
               operations::set_operation_enabled);
    tool_route("/projects/{id}/operations/{opId}:duplicate", "duplicateOperation", Method::Post,
               operations::duplicate_operation);
    tool_route("/projects/{id}/operations/{opId}/properties", "updateOperationProperties",
               Method::Patch, operations::update_operation_properties);
    tool_route("/projects/{id}/operations/{opId}/entry_strategy", "setOperationEntryStrategy",
               Method::Put, operations::set_operation_entry_strategy);
    tool_route("/projects/{id}/operations/{opId}/entry_point", "setOperationEntryPoint",
               Method::Put, operations::set_operation_entry_point);
    tool_route("/projects/{id}/operations/{opId}/target", "setOperationTarget", Method::Put,
               operations::set_operation_target);
    tool_route("/projects/{id}/operations/{opId}/tabs", "setOperationTabs", Method::Put,
               operations::set_operation_tabs);
    tool_route("/projects/{id}/operations/{opId}/tabs/positions", "getOperationTabPositions",
               Method::Get, operations::get_operation_tab_positions);
    tool_route("/projects/{id}/operations/{opId}/selector", "setOperationSelector", Method::Put,
               operations::set_operation_selector);
    tool_route("/projects/{id}/operations/{opId}/region", "getOperationRegion", Method::Get,
               operations::get_operation_region);
    // The catalogue of operation kinds, and the surfaces and pictures of
    // operations.
    routes.push_back(
        {"/projects/{id}/operations/types", "listOperationTypes",
         [](const ApiRequest& request) { return operations::list_operation_types(request); },
         Method::Get});
    tool_route("/projects/{id}/operations/{opId}/surface", "attachSurface", Method::Post,
               operations::attach_surface);
    tool_route("/projects/{id}/operations/{opId}/surface/geometry", "getSurfaceGeometry",
               Method::Get, operations::get_surface_geometry);
    tool_route("/projects/{id}/operations/{opId}/image", "attachImage", Method::Post,
               operations::attach_image);
    // The library: machines, materials, tools and tool presets.
    if (components.library) {
        auto library = std::make_shared<const http::library::LibraryRoutesState>(
            http::library::make_library_routes_state(components.library, registry,
                                                     components.events));
        for (auto& entry : http::library::library_routes(library))
            routes.push_back(std::move(entry));
    }
    // Tuning grids, built from a library machine and tool.
    auto tuning =
        std::make_shared<const http::tuning::TuningGridState>(http::tuning::TuningGridState{
            .registry = registry, .library = components.library, .events = components.events});
    for (auto& entry : http::tuning::tuning_grid_routes(tuning))
        routes.push_back(std::move(entry));
    return routes;
}

}  // namespace velloran_server::server
