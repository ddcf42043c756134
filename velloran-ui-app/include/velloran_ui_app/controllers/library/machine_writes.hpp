#pragma once
// The machine writes of the machine editors and the setup wizards, and the
// lookups they read. Each write sends one request, then waits until the
// library replica has applied the machine event it caused, as the tool
// library's writes do, but returns its outcome to its caller. All block:
// never on the GUI thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velloran_client/records/library.hpp"
#include "velloran_client/records/machine.hpp"
#include "velloran_client/rest/library.hpp"
#include "velloran_ui_app/controllers/library/writes.hpp"
#include "velloran_ui_app/services/machine.hpp"

namespace velloran_ui_app::controllers::library {

using MachineWrite = velloran_client::rest::MachineWrite;

// The machine service's connection, shared; none without a server.
OptionalConnection machines_connection(const services::machine::MachineState& machines);

// The library's machines in the replica's order; empty without a connection.
std::vector<velloran_client::records::MachineDto> library_machines(
    const OptionalConnection& connection);

// A copy of the first library machine of that id; none without one or
// without a connection.
std::optional<velloran_client::records::MachineDto> find_library_machine(
    const OptionalConnection& connection, std::string_view machine_id);

// The library's tools in their order, those of kind exactly "laser" left
// out; empty without a connection.
std::vector<velloran_client::records::ToolDto> library_tools_without_lasers(
    const OptionalConnection& connection);

// POST /machines: the machine its created event carries.
[[nodiscard]] ClientResult<velloran_client::records::MachineDto> create_library_machine(
    const OptionalConnection& connection, const MachineWrite& machine);

// PUT /machines/<id>: the machine as the library then holds it (none when
// it is gone). The current machine, when it is this one, is replaced by
// that copy (or by none), its listeners not called.
[[nodiscard]] ClientResult<std::optional<velloran_client::records::MachineDto>>
update_library_machine(services::machine::MachineState& machines, std::string_view machine_id,
                       const MachineWrite& machine);

// POST /machines/<id>:enable (:disable): the machine as the library then
// holds it, or "the machine is not in the library".
[[nodiscard]] ClientResult<velloran_client::records::MachineDto> set_library_machine_enabled(
    const services::machine::MachineState& machines, std::string_view machine_id, bool enabled);

// POST /machines/<id>:make-default, likewise.
[[nodiscard]] ClientResult<velloran_client::records::MachineDto> make_default_library_machine(
    const services::machine::MachineState& machines, std::string_view machine_id);

// POST /machines/<id>:reset, then its updated event: the machine as the
// library then holds it, or "the machine is not in the library".
[[nodiscard]] ClientResult<velloran_client::records::MachineDto> reset_library_machine(
    const services::machine::MachineState& machines, std::string_view machine_id);

// DELETE /machines/<id>?force=true, then its deleted event. Forced: the
// server breaks the open projects' references to it instead of refusing.
// When it was the current machine, none is current afterwards and the
// current machine's listeners have been told so before this returns.
[[nodiscard]] ClientResult<void> delete_library_machine(services::machine::MachineState& machines,
                                                        std::string_view machine_id);

}  // namespace velloran_ui_app::controllers::library
