/*
 * Builds and sends the REST calls for machines, tool presets and tools, and returns their outcomes
 * as ClientResult values. A typed write becomes a JSON object through declared_body and the field
 * tuple for its type, then a PreparedRequest, and goes out through send_with_retries. Creates and
 * updates in the shared library finish in created_id or done, while a preset update inside a
 * project finishes in finish_project_write with a revision. Errors travel as values: the helpers
 * take the previous step's result and hand its error on without doing more work. No state is kept
 * here between calls.
 */
#include "velloran_client/rest/library.hpp"

#include <string>
#include <tuple>
#include <utility>

#include "lib_base/ascii.hpp"
#include "velloran_client/rest/bodies.hpp"
#include "velloran_client/rest/write.hpp"
#include "velloran_wire/machine.hpp"
#include "velloran_wire/tool.hpp"

namespace velloran_client::rest {

namespace wire = velloran_wire;

namespace {

using records::JsonValue;

// A body of its declared fields in order, each as the editor holds it.
template <class R, class Fields>
JsonValue declared_body(const R& r, const Fields& fields);

// A member of a library body as the request carries it: an unset optional
// as null, the equipment records as objects of their declared fields.
template <class T>
JsonValue body_value(const T& value) {
    // Serves the types that JsonValue can be built from directly. A new record type without an
    // overload of its own also lands here, and then compiles only if such a conversion exists.
    return value;
}
// For an exact match a plain function beats the template above, so a point takes its form from
// vec3_value.
JsonValue body_value(const records::Vec3& point) {
    return vec3_value(point);
}
JsonValue body_value(const records::CoolantConfigDto& coolant) {
    return declared_body(coolant, wire::coolant_config_fields<records::CoolantConfigDto>());
}
JsonValue body_value(const records::PinRowDto& pins) {
    return declared_body(pins, wire::pin_row_fields<records::PinRowDto>());
}
JsonValue body_value(const records::ToolPocketDto& pocket) {
    return declared_body(pocket, wire::tool_pocket_fields<records::ToolPocketDto>());
}
JsonValue body_value(const std::vector<records::ToolPocketDto>& pockets) {
    // Starting from an array and not a default value keeps an empty pocket list as [] in the body.
    JsonValue out = JsonValue::array();
    for (const records::ToolPocketDto& pocket : pockets) {
        out.push_back(body_value(pocket));
    }
    return out;
}
JsonValue body_value(const records::ToolTableDto& table) {
    return declared_body(table, wire::tool_table_fields<records::ToolTableDto>());
}
JsonValue body_value(const records::ColletDto& collet) {
    return declared_body(collet, wire::collet_fields<records::ColletDto>());
}
// Wins over the general template for optionals because it is more specialised, then picks an
// overload again for the value inside: a set optional ToolTableDto becomes an object, an unset one
// null. It has to stay below the record overloads, since its inner call finds only those declared
// before it; argument-dependent lookup does not search this unnamed namespace.
template <class T>
JsonValue body_value(const std::optional<T>& value) {
    if (!value) {
        return nullptr;
    }
    return body_value(*value);
}

// Recurses through body_value, so a record nested in a record becomes a nested object. It is
// declared at the top because the overloads call it, and defined here, below them, so that its own
// call to body_value can see each of them. A new overload belongs above this point.
template <class R, class Fields>
JsonValue declared_body(const R& r, const Fields& fields) {
    JsonValue out = JsonValue::object();
    // The fold over the comma operator runs left to right, so keys are assigned in the order of
    // the field tuple. Each field supplies its JSON name and a member pointer that is applied to
    // r.
    std::apply(
        [&](const auto&... field) {
            ((out[std::string(field.info.name)] = body_value(r.*field.member)), ...);
        },
        fields);
    return out;
}

// Puts exactly one slash between the two parts and adds none in front, so the collection brings
// its own leading slash: "/machines" and "m1" give "/machines/m1".
std::string item_path(std::string_view collection, std::string_view id) {
    std::string path(collection);
    path.append("/").append(id);
    return path;
}

// The write of a typed library body: any 2xx is success, the body unread.
ClientResult<HttpResponse> send_library_write(const ApiClient& client,
                                              ClientResult<PreparedRequest> request) {
    // The request arrives as a result so that callers can nest the builder call directly. If
    // building failed, nothing is sent.
    if (!request) {
        return std::unexpected(std::move(request.error()));
    }
    auto response = send_with_retries(client, *request);
    if (!response) {
        return std::unexpected(std::move(response.error()));
    }
    if (!is_success(response->status)) {
        return std::unexpected(read_api_error(*response));
    }
    return response;
}

// An empty optional inside a successful result means the write went through but the answer named
// no usable id. Callers must not take it for a failed create.
ClientResult<std::optional<std::string>> created_id(ClientResult<HttpResponse> response) {
    if (!response) {
        return std::unexpected(std::move(response.error()));
    }
    return created_id_from_location(response->headers);
}

// Keeps only success or error of an update, whose response has nothing further to give.
ClientResult<void> done(ClientResult<HttpResponse> response) {
    if (!response) {
        return std::unexpected(std::move(response.error()));
    }
    return {};
}

// Separates three outcomes: an error, an answer that read_optional_answer takes as absent, and a
// list, which may itself be empty.
template <class T>
ClientResult<std::optional<std::vector<T>>> fetch_list(const ApiClient& client,
                                                       std::string_view path) {
    auto response = send_get(client, path);
    if (!response) {
        return std::unexpected(std::move(response.error()));
    }
    return read_optional_answer<std::vector<T>>(*response);
}

// Folds the absent case of fetch_list into an empty vector for callers that need no distinction
// between the two. Errors still pass through.
template <class T>
ClientResult<std::vector<T>> or_empty(ClientResult<std::optional<std::vector<T>>> list) {
    if (!list) {
        return std::unexpected(std::move(list.error()));
    }
    // The first star reaches the optional and the second the vector, which is moved out because
    // list is this function's own copy.
    return *list ? std::move(**list) : std::vector<T>();
}

}  // namespace

JsonValue machine_write_body(const MachineWrite& m) {
    return declared_body(m, wire::machine_body_fields<MachineWrite>());
}

JsonValue tool_preset_write_body(const ToolPresetWrite& preset) {
    return declared_body(preset, wire::tool_preset_body_fields<ToolPresetWrite>());
}

// Tools the editor gives no origins go as null, which the server reads as
// none.
JsonValue tool_write_body(const ToolWriteDto& tool) {
    return declared_body(tool, wire::tool_body_fields<ToolWriteDto>());
}

// The action is joined to the item with a colon, not a slash, so "/machines" and "m1" give
// "/machines/m1:reset". The request has no body.
ClientResult<void> reset_library_item(const ApiClient& client, std::string_view collection,
                                      std::string_view id) {
    return send_write_no_content(client, "POST", item_path(collection, id) + ":reset",
                                 std::nullopt);
}

ClientResult<void> delete_library_item(const ApiClient& client, std::string_view collection,
                                       std::string_view id, bool force) {
    std::string path = item_path(collection, id);
    // Without force the query is left off altogether; there is no "force=false" form.
    if (force) {
        path += "?force=true";
    }
    return send_write_no_content(client, "DELETE", path, std::nullopt);
}

// The action is the bare word: the colon is added here, so passing ":home" would double it.
ClientResult<void> request_machine_action(const ApiClient& client, std::string_view machine_id,
                                          std::string_view action) {
    std::string path = item_path(kMachines, machine_id);
    path.append(":").append(action);
    return send_write_no_content(client, "POST", path, std::nullopt);
}

// Only prepares the request and leaves sending to the caller. The method and path are parameters
// so that create and update share one body.
ClientResult<PreparedRequest> write_machine_request_body(const ApiClient& client,
                                                         std::string_view method,
                                                         std::string_view path,
                                                         const MachineWrite& machine) {
    return new_write_request(client, method, path, machine_write_body(machine));
}

ClientResult<PreparedRequest> new_tool_write_request(const ApiClient& client,
                                                     std::string_view method, std::string_view path,
                                                     const ToolWriteDto& tool) {
    return new_write_request(client, method, path, tool_write_body(tool));
}

ClientResult<PreparedRequest> new_tool_preset_write_request(const ApiClient& client,
                                                            std::string_view method,
                                                            std::string_view path,
                                                            const ToolPresetWrite& preset) {
    return new_write_request(client, method, path, tool_preset_write_body(preset));
}

// The id is whatever follows the last slash, which covers both a path and a full URL:
// "/machines/42" has its last slash at index 9 and gives "42". A value without a slash is taken
// whole, and "/machines/" gives no id. The first Location header decides; later ones are not
// looked at.
std::optional<std::string> created_id_from_location(std::span<const Header> headers) {
    for (const auto& [name, value] : headers) {
        if (!lib_base::ascii::equal_ignoring_case(name, "Location")) {
            continue;
        }
        const size_t slash = value.rfind('/');
        std::string id = slash == std::string::npos ? value : value.substr(slash + 1);
        if (id.empty()) {
            return std::nullopt;
        }
        return id;
    }
    return std::nullopt;
}

// Posts to the collection itself and takes the new id from the Location header, not from the
// response body.
ClientResult<std::optional<std::string>> create_machine(const ApiClient& client,
                                                        const MachineWrite& machine) {
    return created_id(
        send_library_write(client, write_machine_request_body(client, "POST", kMachines, machine)));
}

ClientResult<std::optional<std::string>> create_tool_preset(const ApiClient& client,
                                                            const ToolPresetWrite& preset) {
    return created_id(send_library_write(
        client, new_tool_preset_write_request(client, "POST", kToolPresets, preset)));
}

// Sends the full machine body, unset optionals included as null, to the item's own path.
ClientResult<void> update_machine(const ApiClient& client, std::string_view machine_id,
                                  const MachineWrite& machine) {
    return done(send_library_write(
        client,
        write_machine_request_body(client, "PUT", item_path(kMachines, machine_id), machine)));
}

ClientResult<void> update_tool_preset(const ApiClient& client, std::string_view preset_id,
                                      const ToolPresetWrite& preset) {
    return done(send_library_write(
        client,
        new_tool_preset_write_request(client, "PUT", item_path(kToolPresets, preset_id), preset)));
}

// Unlike update_tool_preset this write changes a project, so its answer is read as a revision
// acknowledgement and goes through finish_project_write, not through send_library_write.
ClientResult<uint64_t> update_project_tool_preset(const ProjectScope& scope,
                                                  std::string_view preset_id,
                                                  const ToolPresetWrite& preset) {
    std::string path = "/projects/";
    // kToolPresets follows the project id directly, so the constant has to begin with a slash.
    path.append(scope.project_id).append(kToolPresets).append("/").append(preset_id);
    auto request = new_tool_preset_write_request(scope.client, "PUT", path, preset);
    if (!request) {
        return std::unexpected(std::move(request.error()));
    }
    auto response = send_with_retries(scope.client, *request);
    if (!response) {
        return std::unexpected(std::move(response.error()));
    }
    return finish_project_write(scope, read_revision_ack(*response));
}

// The path comes from the caller, which lets the same reader serve the shared collection and the
// one inside a project.
ClientResult<std::optional<std::vector<records::ToolPresetDto>>> fetch_tool_presets(
    const ApiClient& client, std::string_view path) {
    return fetch_list<records::ToolPresetDto>(client, path);
}

ClientResult<std::optional<std::vector<records::ToolDto>>> fetch_tools(const ApiClient& client,
                                                                       std::string_view path) {
    return fetch_list<records::ToolDto>(client, path);
}

// Callers get an empty vector both for an absent list and for an empty one; fetch_tool_presets
// keeps the two apart.
ClientResult<std::vector<records::ToolPresetDto>> fetch_project_tool_presets(
    const ApiClient& client, std::string_view project_id) {
    return or_empty(
        fetch_tool_presets(client, "/projects/" + std::string(project_id) + "/tool_presets"));
}

ClientResult<std::vector<records::ToolDto>> fetch_project_tools(const ApiClient& client,
                                                                std::string_view project_id) {
    return or_empty(fetch_tools(client, "/projects/" + std::string(project_id) + "/tools"));
}

}  // namespace velloran_client::rest
