#pragma once
// The last page of the machine setup wizard, which shows every answer as
// text, and its finish: the machine created in the library and made the
// window's current machine.
//
// Threads: the engine calls the step on the GUI thread and the finish on
// the library executor (it blocks on the server and the library replica).

#include <string>
#include <vector>

#include "velloran_ui_app/services/machine.hpp"
#include "velloran_ui_app/wizard/engine.hpp"
#include "velloran_ui_app/wizard/machines/machine_created.hpp"

namespace velloran_ui_app::wizard::machines {

// The name of a machine whose answers hold none.
inline constexpr std::string_view kUnnamedMachine = "Unnamed Machine";
inline constexpr std::string_view kSummaryKey = "summary";

// The review's text, a line feed after every line: name, work area, feed
// rates, spindle (the RPM range only with speed control), coolant and
// controller. Travel and spin-up with one decimal, feeds with none.
[[nodiscard]] std::string machine_review_summary(const engine::WizardData& data);

class MachineReviewStep final : public engine::WizardStep {
  public:
    std::string id() const override { return "review"; }
    std::string title() const override { return "Review & Finish"; }
    engine::FieldValues load_values(const engine::WizardContext& context) const override;
    // A heading, a note and the summary, read only.
    std::vector<FormField> fields(const engine::FieldValues& values) const override;
};

// Creates the machine the answers describe (POST /machines, then its
// library event, waited for within the client's replica sync time-out) and
// hands the created machine to `created`. A failure is the error's text;
// nothing else happens then, and a new press sends a new request.
[[nodiscard]] engine::FinishResult finish_machine_setup(
    const services::machine::MachineState& machines, const MachineCreatedCallback& created,
    const engine::WizardContext& context);

}  // namespace velloran_ui_app::wizard::machines
