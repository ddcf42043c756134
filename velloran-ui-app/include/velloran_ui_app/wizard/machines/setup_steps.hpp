#pragma once
// The pages of the initial setup that choose among the library's machines:
// the makers ("setup-makers"), the owned machines of the ticked makers
// ("setup-machines"), the laser modules on the owned routers
// ("setup-accessories"), the default machine ("setup-default") and the
// review of it all ("setup-review"). What the pages offer comes from the
// library replica each time a page is built; nothing is sent before Finish.
//
// Threads: the engine calls the steps on the GUI thread. Each step reads
// the replica's snapshot under the replica's own lock and keeps what its
// page was built from (makers, rows, candidates) behind a lock of its own,
// filled by load_values and read by fields and validate.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "velloran_ui_app/services/machine.hpp"
#include "velloran_ui_app/wizard/engine.hpp"
#include "velloran_ui_app/wizard/machines/setup_rules.hpp"

namespace velloran_ui_app::wizard::machines {

using engine::StepCheck;
using MachinesHandle = std::shared_ptr<services::machine::MachineState>;

// The label of the own machine's accessory row when it has no name yet.
inline constexpr std::string_view kUnnamedOwnMachine = "My Machine";

// What the steps read the library through: the window's machine service
// and its server connection.
class SetupLibrary {
  public:
    explicit SetupLibrary(MachinesHandle machines) : machines_(std::move(machines)) {}
    // The replica's machines in its own order; empty without a replica.
    [[nodiscard]] LibraryMachines machines() const;
    // The same machines sorted by name.
    [[nodiscard]] LibraryMachines machines_by_name() const;
    [[nodiscard]] bool has_replica() const;

  private:
    [[nodiscard]] controllers::library::OptionalConnection connection() const;
    const MachinesHandle machines_;
};

// The name of a router's laser module as its maker sells it.
[[nodiscard]] std::string laser_module_name(std::string_view maker);

class MakersStep final : public engine::WizardStep {
  public:
    explicit MakersStep(MachinesHandle machines) : library_(std::move(machines)) {}

    std::string id() const override { return "setup-makers"; }
    std::string title() const override { return "Manufacturers"; }
    FieldValues load_values(const WizardContext& context) const override;
    std::vector<FormField> fields(const FieldValues& values) const override;
    StepCheck validate(FieldValues values) const override;
    void commit(const FieldValues& values, WizardContext& context) const override;

  private:
    const SetupLibrary library_;
};

class SetupMachinesStep final : public engine::WizardStep {
  public:
    explicit SetupMachinesStep(MachinesHandle machines) : library_(std::move(machines)) {}

    std::string id() const override { return "setup-machines"; }
    std::string title() const override { return "Your Machines"; }
    bool is_visible(const WizardContext& context) const override;
    FieldValues load_values(const WizardContext& context) const override;
    std::vector<FormField> fields(const FieldValues& values) const override;
    StepCheck validate(FieldValues values) const override;
    void commit(const FieldValues& values, WizardContext& context) const override;

  private:
    const SetupLibrary library_;
    mutable std::mutex mutex_;
    // The ticked makers, in maker order.
    mutable std::vector<std::string> makers_;
};

class SetupAccessoriesStep final : public engine::WizardStep {
  public:
    explicit SetupAccessoriesStep(MachinesHandle machines) : library_(std::move(machines)) {}

    std::string id() const override { return "setup-accessories"; }
    std::string title() const override { return "Accessories"; }
    bool is_visible(const WizardContext& context) const override;
    FieldValues load_values(const WizardContext& context) const override;
    std::vector<FormField> fields(const FieldValues& values) const override;
    void commit(const FieldValues& values, WizardContext& context) const override;

  private:
    struct Row {
        std::string key;
        std::string label;
    };
    const SetupLibrary library_;
    mutable std::mutex mutex_;
    // The owned routers in name order, then the own machine.
    mutable std::vector<Row> rows_;
};

class SetupDefaultStep final : public engine::WizardStep {
  public:
    explicit SetupDefaultStep(MachinesHandle machines) : library_(std::move(machines)) {}

    std::string id() const override { return "setup-default"; }
    std::string title() const override { return "Default Machine"; }
    FieldValues load_values(const WizardContext& context) const override;
    std::vector<FormField> fields(const FieldValues& values) const override;
    StepCheck validate(FieldValues values) const override;
    void commit(const FieldValues& values, WizardContext& context) const override;

  private:
    const SetupLibrary library_;
    mutable std::mutex mutex_;
    mutable std::vector<std::string> candidates_;
};

class SetupReviewStep final : public engine::WizardStep {
  public:
    explicit SetupReviewStep(MachinesHandle machines) : library_(std::move(machines)) {}

    std::string id() const override { return "setup-review"; }
    std::string title() const override { return "Review & Finish"; }
    FieldValues load_values(const WizardContext& context) const override;
    std::vector<FormField> fields(const FieldValues& values) const override;

  private:
    const SetupLibrary library_;
};

}  // namespace velloran_ui_app::wizard::machines
