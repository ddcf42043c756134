#pragma once
// The five pages that describe one machine: its name, work area and feed
// limits, spindle, coolant and tool changer, and controller. They keep
// nothing of their own: a page's texts come from the run's data (defaults
// fill the gaps) and go back into it on commit, under the keys of
// answers.hpp. The machine setup wizard always shows them; the initial
// setup shows them only for a machine the user sets up by hand.
//
// Threads: the engine calls them on the GUI thread.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "velloran_ui_app/wizard/engine.hpp"

namespace velloran_ui_app::wizard::machines {

using engine::FieldValues;
using engine::StepCheck;
using engine::WizardContext;

// Which wizard a page serves; it decides is_visible and nothing else.
enum class MachineStepHost : uint8_t {
    // Shown while the run's data holds "setup.other" as JSON true.
    InitialSetup = 0,
    // Always shown.
    MachineSetup = 1,
};

class MachineDetailStep : public engine::WizardStep {
  public:
    explicit MachineDetailStep(MachineStepHost host) : host_(host) {}
    bool is_visible(const WizardContext& context) const override;

  private:
    const MachineStepHost host_;
};

class BasicInfoStep final : public MachineDetailStep {
  public:
    using MachineDetailStep::MachineDetailStep;
    std::string id() const override { return "basic-info"; }
    std::string title() const override { return "Basic Information"; }
    FieldValues load_values(const WizardContext& context) const override;
    std::vector<FormField> fields(const FieldValues& values) const override;
    StepCheck validate(FieldValues values) const override;
    void commit(const FieldValues& values, WizardContext& context) const override;
};

class WorkAreaStep final : public MachineDetailStep {
  public:
    using MachineDetailStep::MachineDetailStep;
    std::string id() const override { return "work-area"; }
    std::string title() const override { return "Work Area & Rates"; }
    FieldValues load_values(const WizardContext& context) const override;
    std::vector<FormField> fields(const FieldValues& values) const override;
    StepCheck validate(FieldValues values) const override;
    // Each field that reads within its range; the others keep their data.
    void commit(const FieldValues& values, WizardContext& context) const override;
};

class SpindleStep final : public MachineDetailStep {
  public:
    using MachineDetailStep::MachineDetailStep;
    std::string id() const override { return "spindle-config"; }
    std::string title() const override { return "Spindle Configuration"; }
    FieldValues load_values(const WizardContext& context) const override;
    // The RPM rows are enabled only while speed control is ticked.
    std::vector<FormField> fields(const FieldValues& values) const override;
    // The RPM range only with speed control; the spin-up time always.
    StepCheck validate(FieldValues values) const override;
    // The flag, and each number that reads within its range, ticked or not.
    void commit(const FieldValues& values, WizardContext& context) const override;
};

class CoolantStep final : public MachineDetailStep {
  public:
    using MachineDetailStep::MachineDetailStep;
    std::string id() const override { return "coolant-config"; }
    std::string title() const override { return "Coolant Options"; }
    FieldValues load_values(const WizardContext& context) const override;
    std::vector<FormField> fields(const FieldValues& values) const override;
    void commit(const FieldValues& values, WizardContext& context) const override;
};

class ControllerStep final : public MachineDetailStep {
  public:
    using MachineDetailStep::MachineDetailStep;
    std::string id() const override { return "controller"; }
    std::string title() const override { return "Controller"; }
    FieldValues load_values(const WizardContext& context) const override;
    std::vector<FormField> fields(const FieldValues& values) const override;
    // Exactly one of the dialects and units, case and spaces kept.
    StepCheck validate(FieldValues values) const override;
    void commit(const FieldValues& values, WizardContext& context) const override;
};

// The five pages in wizard order, for one host.
[[nodiscard]] std::vector<std::shared_ptr<const engine::WizardStep>> machine_detail_steps(
    MachineStepHost host);

}  // namespace velloran_ui_app::wizard::machines
