#pragma once
// The machine chosen in the window (the current machine), which new
// projects get and which decides the spindle and laser actions, with the
// server connection through which the library's machines are read.
//
// Concurrency: any thread. The lock guards the machine and the connection;
// listeners run on the thread that set the machine, after the lock was
// released. The machines-changed observers have a lock of their own and
// run on the thread that reports the change (the library replica's notify
// thread), after it was released, so an observer may add or remove
// observers (counted from the next change).

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "lib_ui_kit/observable.hpp"
#include "velloran_client/records/machine.hpp"
#include "velloran_ui_app/services/server_connection.hpp"

namespace velloran_ui_app::services::machine {

namespace records = velloran_client::records;

using ServerConnection = services::ServerConnection;

using MachineListener = std::function<void(const std::optional<records::MachineDto>&)>;
// Told that the library's machines changed; reads what it needs itself.
using MachinesObserver = std::function<void()>;

class MachineState {
  public:
    // A copy; none while no machine is chosen.
    std::optional<records::MachineDto> current_machine() const;
    // Replaces the machine and calls every listener with a copy of it, also
    // when it is the same machine again.
    void set_current_machine(std::optional<records::MachineDto> machine);
    // When the current machine has this id, replaces it by `machine` (none
    // leaves no current machine) without calling the listeners.
    void refresh_current_machine(std::string_view id, std::optional<records::MachineDto> machine);
    // When the current machine has this id (it left the library), leaves no
    // current machine and then calls every listener with none; true when it
    // did. Another current machine is left alone, its listeners not called.
    bool forget_current_machine(std::string_view id);
    // Calls every listener with a copy of the machine as it stands (the
    // library's machines changed).
    void notify_listeners() const;
    lib_ui_kit::SubscriptionId add_listener(MachineListener listener);
    void remove_listener(lib_ui_kit::SubscriptionId id);

    std::optional<ServerConnection> connection() const;
    void set_connection(std::optional<ServerConnection> connection);

    // Observers of the library's machines, called in the order added.
    lib_ui_kit::SubscriptionId add_machines_observer(MachinesObserver observer);
    void remove_machines_observer(lib_ui_kit::SubscriptionId id);
    // Calls the observers registered now, outside every lock.
    void notify_machines_changed() const;

  private:
    mutable std::mutex mutex_;
    std::optional<records::MachineDto> current_;
    std::optional<ServerConnection> connection_;
    lib_ui_kit::ListenerRegistry<std::optional<records::MachineDto>> listeners_;
    lib_ui_kit::ListenerRegistry<std::monostate> machines_observers_;
};

// The machine a project should be given: the current machine's id when
// the project names no machine, or one the library does not hold; none
// when the project keeps its own, or no machine is current.
std::optional<std::string> machine_to_assign(const MachineState& machines,
                                             const std::optional<std::string>& project_machine_id);

// The library's machine of that id, or none (no connection, no such
// machine).
std::optional<records::MachineDto> library_machine(const MachineState& machines,
                                                   std::string_view id);

// Whether the current machine has a spindle (a laser); false without one.
bool machine_supports_spindle(const MachineState& machines);
bool machine_supports_laser(const MachineState& machines);

}  // namespace velloran_ui_app::services::machine
