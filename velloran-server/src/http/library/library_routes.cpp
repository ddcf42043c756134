/*
 * Builds the table that ties the library's paths and methods to their handler functions. Each
 * entry wraps a plain function in a closure that supplies the shared state, so the handlers need
 * no globals. The entries share ownership of that state, which therefore lives as long as any of
 * them does.
 */
#include "velloran_server/http/library/library_routes.hpp"

#include "velloran_server/http/library/machine_routes.hpp"
#include "velloran_server/http/library/material_routes.hpp"
#include "velloran_server/http/library/tool_preset_routes.hpp"
#include "velloran_server/http/library/tool_routes.hpp"

namespace velloran_server::http::library {

using server::ApiRequest;
using server::ApiResponse;
using server::Method;

// The state must not be null: the pointer is dereferenced when a request arrives, not while the
// table is built.
std::vector<server::RouteEntry> library_routes(std::shared_ptr<const LibraryRoutesState> state) {
    std::vector<server::RouteEntry> routes;
    using Body = ApiResponse (*)(const LibraryRoutesState&, const ApiRequest&);
    // Paths and operation names are taken as views. The literals used below live for the whole
    // program, whatever an entry keeps of them.
    const auto add = [&](std::string_view path, std::string_view operation, Method method,
                         Body body) {
        // The inner closure copies the shared pointer and the function pointer. It must not
        // capture them by reference, because it outlives this function.
        routes.push_back(
            {path, operation,
             [state, body](const ApiRequest& request) { return body(*state, request); }, method});
    };
    // A path appears once for each method it supports, so the path and the method together pick
    // out an entry.
    add("/machines", "listMachines", Method::Get, list_machines);
    add("/machines", "createMachine", Method::Post, create_machine);
    add("/machines/{id}", "getMachine", Method::Get, get_machine);
    add("/machines/{id}", "updateMachine", Method::Put, update_machine);
    add("/machines/{id}", "deleteMachine", Method::Delete, delete_machine);
    // A colon suffix names an action on one item and uses Post. None of these suffixes is ":query"
    // or ":validate", so a request to them with an Idempotency-Key still qualifies for replay.
    add("/machines/{id}:reset", "resetMachine", Method::Post, reset_machine);
    add("/machines/{id}:enable", "enableMachine", Method::Post, enable_machine);
    add("/machines/{id}:disable", "disableMachine", Method::Post, disable_machine);
    add("/machines/{id}:make-default", "makeDefaultMachine", Method::Post, make_default_machine);
    add("/materials", "listMaterials", Method::Get, list_materials);
    add("/materials", "createMaterial", Method::Post, create_material);
    add("/materials/{id}", "getMaterial", Method::Get, get_material);
    add("/materials/{id}", "updateMaterial", Method::Put, update_material);
    add("/materials/{id}", "deleteMaterial", Method::Delete, delete_material);
    add("/materials/{id}:reset", "resetMaterial", Method::Post, reset_material);
    // This fixed path also has the shape of "/tool_presets/{id}" under Get and stands ahead of it,
    // just as "/tools/kinds" stands ahead of "/tools/{id}". Keep that order when adding fixed
    // paths.
    add("/tool_presets/descriptors", "listToolPresetDescriptors", Method::Get,
        list_tool_preset_descriptors);
    add("/tool_presets", "listToolPresets", Method::Get, list_tool_presets);
    add("/tool_presets", "createToolPreset", Method::Post, create_tool_preset);
    add("/tool_presets/{id}", "getToolPreset", Method::Get, get_tool_preset);
    add("/tool_presets/{id}", "updateToolPreset", Method::Put, update_tool_preset);
    add("/tool_presets/{id}", "deleteToolPreset", Method::Delete, delete_tool_preset);
    add("/tool_presets/{id}:reset", "resetToolPreset", Method::Post, reset_tool_preset);
    add("/tools/kinds", "listToolKinds", Method::Get, list_tool_kinds);
    add("/tools", "listTools", Method::Get, list_tools);
    add("/tools", "createTool", Method::Post, create_tool);
    // The import acts on the whole collection, so its suffix follows "/tools" directly and there
    // is no id to read from the path.
    add("/tools:import-vtdb", "importToolsVtdb", Method::Post, import_tools_vtdb);
    add("/tools/{id}", "getTool", Method::Get, get_tool);
    add("/tools/{id}", "updateTool", Method::Put, update_tool);
    add("/tools/{id}", "deleteTool", Method::Delete, delete_tool);
    add("/tools/{id}:reset", "resetTool", Method::Post, reset_tool);
    return routes;
}

}  // namespace velloran_server::http::library
