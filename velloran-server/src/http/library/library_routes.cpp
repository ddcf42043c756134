#include "velloran_server/http/library/library_routes.hpp"

#include "velloran_server/http/library/machine_routes.hpp"
#include "velloran_server/http/library/material_routes.hpp"

namespace velloran_server::http::library {

using server::ApiRequest;
using server::ApiResponse;
using server::Method;

std::vector<server::RouteEntry> library_routes(std::shared_ptr<const LibraryRoutesState> state) {
    std::vector<server::RouteEntry> routes;
    using Body = ApiResponse (*)(const LibraryRoutesState&, const ApiRequest&);
    const auto add = [&](std::string_view path, std::string_view operation, Method method,
                         Body body) {
        routes.push_back(
            {path, operation,
             [state, body](const ApiRequest& request) { return body(*state, request); }, method});
    };
    add("/machines", "listMachines", Method::Get, list_machines);
    add("/machines", "createMachine", Method::Post, create_machine);
    add("/machines/{id}", "getMachine", Method::Get, get_machine);
    add("/machines/{id}", "updateMachine", Method::Put, update_machine);
    add("/machines/{id}", "deleteMachine", Method::Delete, delete_machine);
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
    return routes;
}

}  // namespace velloran_server::http::library
