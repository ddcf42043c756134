#include "velloran_ui_app/services/machine.hpp"

#include <utility>

namespace velloran_ui_app::services::machine {

std::optional<records::MachineDto> MachineState::current_machine() const {
    std::lock_guard lock(mutex_);
    return current_;
}

void MachineState::set_current_machine(std::optional<records::MachineDto> machine) {
    std::optional<records::MachineDto> copy;
    {
        std::lock_guard lock(mutex_);
        current_ = std::move(machine);
        copy = current_;
    }
    listeners_.notify(copy);
}

void MachineState::refresh_current_machine(std::string_view id,
                                           std::optional<records::MachineDto> machine) {
    std::lock_guard lock(mutex_);
    if (current_ && current_->id == id)
        current_ = std::move(machine);
}

bool MachineState::forget_current_machine(std::string_view id) {
    {
        std::lock_guard lock(mutex_);
        if (!current_ || current_->id != id)
            return false;
        current_.reset();
    }
    listeners_.notify(std::optional<records::MachineDto>());
    return true;
}

void MachineState::notify_listeners() const {
    listeners_.notify(current_machine());
}

lib_ui_kit::SubscriptionId MachineState::add_listener(MachineListener listener) {
    return listeners_.subscribe(std::move(listener));
}

void MachineState::remove_listener(lib_ui_kit::SubscriptionId id) {
    listeners_.unsubscribe(id);
}

std::optional<ServerConnection> MachineState::connection() const {
    std::lock_guard lock(mutex_);
    return connection_;
}

void MachineState::set_connection(std::optional<ServerConnection> connection) {
    std::lock_guard lock(mutex_);
    connection_ = std::move(connection);
}

lib_ui_kit::SubscriptionId MachineState::add_machines_observer(MachinesObserver observer) {
    return machines_observers_.subscribe(
        [observer = std::move(observer)](const std::monostate&) { observer(); });
}

void MachineState::remove_machines_observer(lib_ui_kit::SubscriptionId id) {
    machines_observers_.unsubscribe(id);
}

void MachineState::notify_machines_changed() const {
    machines_observers_.notify(std::monostate{});
}

std::optional<records::MachineDto> library_machine(const MachineState& machines,
                                                   std::string_view id) {
    const std::optional<ServerConnection> connection = machines.connection();
    if (!connection || !connection->library)
        return std::nullopt;
    const auto snapshot = velloran_client::library::library_snapshot(*connection->library->core());
    if (!snapshot)
        return std::nullopt;
    for (const records::MachineDto& machine : snapshot->machines) {
        if (machine.id == id)
            return machine;
    }
    return std::nullopt;
}

std::optional<std::string> machine_to_assign(const MachineState& machines,
                                             const std::optional<std::string>& project_machine_id) {
    const std::optional<records::MachineDto> current = machines.current_machine();
    if (!current)
        return std::nullopt;
    if (project_machine_id && library_machine(machines, *project_machine_id))
        return std::nullopt;
    return current->id;
}

bool machine_supports_spindle(const MachineState& machines) {
    const auto machine = machines.current_machine();
    return machine && machine->supports_spindle;
}

bool machine_supports_laser(const MachineState& machines) {
    const auto machine = machines.current_machine();
    return machine && machine->supports_laser;
}

}  // namespace velloran_ui_app::services::machine
