#pragma once
// What a setup wizard does with the machine its finish made: it becomes the
// window's current machine, and then the launch context's change listener,
// when one is attached, is told.
//
// Threads: called from any thread (the finish actions run on the library
// executor); the current machine and the listener are set and told on the
// GUI executor, so they come before the engine's own outcome, which is
// posted after the finish action returns.

#include <memory>

#include "lib_bug_report/change_listener.hpp"
#include "lib_ui_kit/task.hpp"
#include "velloran_client/records/machine.hpp"
#include "velloran_ui_app/services/machine.hpp"
#include "velloran_ui_app/wizard/launch_context.hpp"

namespace velloran_ui_app::wizard::machines {

class MachineCreatedCallback {
  public:
    // An empty executor makes the machine current at once, on the caller's
    // thread.
    MachineCreatedCallback(std::shared_ptr<services::machine::MachineState> machines,
                           std::shared_ptr<lib_bug_report::ChangeListenerSlot> listener,
                           lib_ui_kit::Executor ui_executor)
        : machines_(std::move(machines)),
          listener_(std::move(listener)),
          ui_executor_(std::move(ui_executor)) {}
    // The launch context's current-machine cell, listener slot and GUI
    // executor.
    explicit MachineCreatedCallback(const WizardLaunchContext& launch)
        : MachineCreatedCallback(launch.machines, launch.presets_saved, launch.ui_executor) {}

    void operator()(const velloran_client::records::MachineDto& machine) const;

  private:
    std::shared_ptr<services::machine::MachineState> machines_;
    std::shared_ptr<lib_bug_report::ChangeListenerSlot> listener_;
    lib_ui_kit::Executor ui_executor_;
};

}  // namespace velloran_ui_app::wizard::machines
