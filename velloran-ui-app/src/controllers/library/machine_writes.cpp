#include "velloran_ui_app/controllers/library/machine_writes.hpp"

#include <utility>

namespace velloran_ui_app::controllers::library {
namespace {

namespace records = velloran_client::records;
namespace rest = velloran_client::rest;
namespace client_library = velloran_client::library;

constexpr std::string_view kCreated = "created";
constexpr std::string_view kUpdated = "updated";
constexpr std::string_view kDeleted = "deleted";

// A request that names no created item.
template <class Send>
SendRequest plain(Send send) {
    return [send = std::move(send)](
               const rest::ApiClient& client) -> ClientResult<std::optional<std::string>> {
        if (auto sent = send(client); !sent)
            return std::unexpected(std::move(sent.error()));
        return std::nullopt;
    };
}

client_library::SharedSnapshot snapshot_of(const OptionalConnection& connection) {
    if (!connection || !*connection || !(*connection)->library)
        return nullptr;
    return client_library::library_snapshot(*(*connection)->library->core());
}

// A machine action (enable, disable, make-default) and the machine as the
// library then holds it.
ClientResult<records::MachineDto> machine_action(const services::machine::MachineState& machines,
                                                 std::string_view machine_id,
                                                 std::string_view action) {
    const OptionalConnection connection = machines_connection(machines);
    auto live = require_server_connection(connection);
    if (!live)
        return std::unexpected(std::move(live.error()));
    auto entity = request_and_wait(
        **live, kMachineEvent, kUpdated, std::string(machine_id),
        [&](const rest::ApiClient& client) -> ClientResult<std::optional<std::string>> {
            if (auto sent = rest::request_machine_action(client, machine_id, action); !sent)
                return std::unexpected(std::move(sent.error()));
            return std::nullopt;
        });
    if (!entity)
        return std::unexpected(std::move(entity.error()));
    auto found = find_library_machine(connection, machine_id);
    if (!found)
        return std::unexpected(write_failure(kMachineGone));
    return std::move(*found);
}

}  // namespace

OptionalConnection machines_connection(const services::machine::MachineState& machines) {
    std::optional<ServerConnection> connection = machines.connection();
    if (!connection)
        return std::nullopt;
    return std::make_shared<const ServerConnection>(std::move(*connection));
}

std::vector<records::MachineDto> library_machines(const OptionalConnection& connection) {
    const client_library::SharedSnapshot snapshot = snapshot_of(connection);
    if (!snapshot)
        return {};
    return snapshot->machines;
}

std::optional<records::MachineDto> find_library_machine(const OptionalConnection& connection,
                                                        std::string_view machine_id) {
    const client_library::SharedSnapshot snapshot = snapshot_of(connection);
    if (!snapshot)
        return std::nullopt;
    for (const records::MachineDto& machine : snapshot->machines)
        if (machine.id == machine_id)
            return machine;
    return std::nullopt;
}

std::vector<records::ToolDto> library_tools_without_lasers(const OptionalConnection& connection) {
    const client_library::SharedSnapshot snapshot = snapshot_of(connection);
    if (!snapshot)
        return {};
    std::vector<records::ToolDto> tools = snapshot->tools;
    std::erase_if(tools, [](const records::ToolDto& tool) { return tool.kind == "laser"; });
    return tools;
}

ClientResult<records::MachineDto> create_library_machine(const OptionalConnection& connection,
                                                         const MachineWrite& machine) {
    auto live = require_server_connection(connection);
    if (!live)
        return std::unexpected(std::move(live.error()));
    auto entity = request_and_wait(
        **live, kMachineEvent, kCreated, std::nullopt,
        [&](const rest::ApiClient& client) { return rest::create_machine(client, machine); });
    if (!entity)
        return std::unexpected(std::move(entity.error()));
    return created_entity<records::MachineDto>(std::move(*entity), kMachineEvent);
}

ClientResult<std::optional<records::MachineDto>> update_library_machine(
    services::machine::MachineState& machines, std::string_view machine_id,
    const MachineWrite& machine) {
    const OptionalConnection connection = machines_connection(machines);
    auto live = require_server_connection(connection);
    if (!live)
        return std::unexpected(std::move(live.error()));
    auto entity = request_and_wait(
        **live, kMachineEvent, kUpdated, std::string(machine_id),
        [&](const rest::ApiClient& client) -> ClientResult<std::optional<std::string>> {
            if (auto sent = rest::update_machine(client, machine_id, machine); !sent)
                return std::unexpected(std::move(sent.error()));
            return std::nullopt;
        });
    if (!entity)
        return std::unexpected(std::move(entity.error()));
    std::optional<records::MachineDto> found = find_library_machine(connection, machine_id);
    machines.refresh_current_machine(machine_id, found);
    return found;
}

ClientResult<records::MachineDto> set_library_machine_enabled(
    const services::machine::MachineState& machines, std::string_view machine_id, bool enabled) {
    return machine_action(machines, machine_id, enabled ? "enable" : "disable");
}

ClientResult<records::MachineDto> make_default_library_machine(
    const services::machine::MachineState& machines, std::string_view machine_id) {
    return machine_action(machines, machine_id, "make-default");
}

ClientResult<records::MachineDto> reset_library_machine(
    const services::machine::MachineState& machines, std::string_view machine_id) {
    const OptionalConnection connection = machines_connection(machines);
    auto live = require_server_connection(connection);
    if (!live)
        return std::unexpected(std::move(live.error()));
    auto entity =
        request_and_wait(**live, kMachineEvent, kUpdated, std::string(machine_id),
                         plain([&](const rest::ApiClient& client) {
                             return rest::reset_library_item(client, rest::kMachines, machine_id);
                         }));
    if (!entity)
        return std::unexpected(std::move(entity.error()));
    auto found = find_library_machine(connection, machine_id);
    if (!found)
        return std::unexpected(write_failure(kMachineGone));
    return std::move(*found);
}

ClientResult<void> delete_library_machine(services::machine::MachineState& machines,
                                          std::string_view machine_id) {
    const OptionalConnection connection = machines_connection(machines);
    auto live = require_server_connection(connection);
    if (!live)
        return std::unexpected(std::move(live.error()));
    auto entity = request_and_wait(**live, kMachineEvent, kDeleted, std::string(machine_id),
                                   plain([&](const rest::ApiClient& client) {
                                       return rest::delete_library_item(client, rest::kMachines,
                                                                        machine_id, true);
                                   }));
    if (!entity)
        return std::unexpected(std::move(entity.error()));
    machines.forget_current_machine(machine_id);
    return {};
}

}  // namespace velloran_ui_app::controllers::library
