#pragma once
// The page after each grid settings page of the tuning wizards: entering it
// has the server build the test grid from the run's settings (on a thread of
// its own), it tells the user how to run the grid, and its two buttons save
// the grid project or export the grid's G-code into a file. The result page
// after it reads the grid from the slot both share.
//
// Threads: the engine calls the step on the GUI thread; on_enter reads the
// machine and the data there and never waits for the server.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "velloran_client/records/machine.hpp"
#include "velloran_client/rest/client.hpp"
#include "velloran_ui_app/wizard/engine.hpp"
#include "velloran_ui_app/wizard/launch_context.hpp"
#include "velloran_ui_app/wizard/material/data.hpp"
#include "velloran_ui_app/wizard/material/run.hpp"

namespace velloran_ui_app::wizard::material {

inline constexpr std::string_view kNoMachine =
    "No machine configured — set up a machine first, then reopen the wizard.";
inline constexpr std::string_view kGenerating = "Generating grid…";

// The server client a wizard's steps use, read once from the launch
// context: the application context's connection, else the machine
// service's; none without a server.
[[nodiscard]] std::shared_ptr<const velloran_client::rest::ApiClient> tuning_client(
    const WizardLaunchContext& launch);

// The machine a grid is built for: the current machine, else the library's
// default machine, else its first enabled one; none without any.
[[nodiscard]] std::optional<velloran_client::records::MachineDto> grid_machine(
    const WizardLaunchContext& launch);

// The grid request for `mode` from the run's data: whole-number keys read
// as whole numbers (0 or null when absent), number keys as any number.
[[nodiscard]] MaterialTuningGridRequest build_grid_request(TuningGridMode mode,
                                                           const std::string& machine_id,
                                                           const engine::WizardData& data);

class GridRunStep final : public engine::WizardStep {
  public:
    GridRunStep(WizardLaunchContext launch,
                std::shared_ptr<const velloran_client::rest::ApiClient> client,
                std::shared_ptr<TuningGridSlot> slot, std::shared_ptr<GridRunState> state,
                TuningGridMode mode)
        : launch_(std::move(launch)),
          client_(std::move(client)),
          slot_(std::move(slot)),
          state_(std::move(state)),
          mode_(mode) {}

    std::string id() const override;
    std::string title() const override;
    engine::FieldValues load_values(const engine::WizardContext&) const override { return {}; }
    std::vector<FormField> fields(const engine::FieldValues& values) const override;
    void on_enter(engine::WizardContext context, engine::WizardRefresh refresh) const override;
    bool handle_edit(std::string_view key, engine::FieldValues& values,
                     engine::WizardContext& context,
                     const engine::WizardRefresh& refresh) const override;

  private:
    const WizardLaunchContext launch_;
    const std::shared_ptr<const velloran_client::rest::ApiClient> client_;
    const std::shared_ptr<TuningGridSlot> slot_;
    const std::shared_ptr<GridRunState> state_;
    const TuningGridMode mode_;
};

}  // namespace velloran_ui_app::wizard::material
