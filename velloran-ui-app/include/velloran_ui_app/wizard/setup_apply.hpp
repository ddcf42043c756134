#pragma once
// What the initial setup's Finish does to the machine library: the user's
// own machine created, the laser modules of the owned routers fitted or
// removed where the answer differs, the chosen machine made the default,
// and exactly the owned machines enabled. Each request waits for its
// library event (at most the client's replica sync time-out) before the
// next is sent; nothing is rolled back after a failure, and a second run
// sends only what still differs (the own machine is created again).
//
// Threads: everything here blocks on the server; it runs on the library
// executor, never on the GUI thread. The default machine reaches the
// caller's callback on the thread that runs the finish action; bringing it
// to the GUI thread is the caller's.

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "velloran_client/records/machine.hpp"
#include "velloran_ui_app/services/machine.hpp"
#include "velloran_ui_app/wizard/engine.hpp"

namespace velloran_ui_app::wizard::setup_apply {

inline constexpr std::string_view kLogTarget = "velloran_ui_app::wizard::setup_apply";

// The default machine as the library holds it after the setup, or the
// message the error box shows.
using SetupOutcome = std::expected<velloran_client::records::MachineDto, std::string>;

// Told the default machine after a successful setup.
using DefaultMachineCallback = std::function<void(const velloran_client::records::MachineDto&)>;

// The setup for a run's answers, through the machine service's connection.
[[nodiscard]] SetupOutcome apply_initial_setup(services::machine::MachineState& machines,
                                               const engine::WizardData& data);

// The initial setup's finish action: the setup, then (logged) the default
// machine to `on_default`. A refusal or a failed request comes back as the
// error box's text.
[[nodiscard]] engine::FinishResult finish_initial_setup(services::machine::MachineState& machines,
                                                        const engine::WizardContext& run,
                                                        const DefaultMachineCallback& on_default);

}  // namespace velloran_ui_app::wizard::setup_apply
