/*
 * Makes a newly created machine the current one and then tells the change listener, through the UI
 * executor when one is set.
 */
#include "velloran_ui_app/wizard/machines/machine_created.hpp"

#include <utility>

namespace velloran_ui_app::wizard::machines {

void MachineCreatedCallback::operator()(const velloran_client::records::MachineDto& machine) const {
    // Captures copies, so the task may run after this callback is gone.
    auto apply = [machines = machines_, listener = listener_, machine] {
        if (machines)
            machines->set_current_machine(machine);
        if (listener)
            lib_bug_report::notify_change_listener(*listener);
    };
    if (ui_executor_)
        ui_executor_(std::move(apply));
    else
        apply();
}

}  // namespace velloran_ui_app::wizard::machines
