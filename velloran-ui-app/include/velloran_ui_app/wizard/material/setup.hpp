#pragma once
// The first page of both tuning wizards: which library tool is tuned, what
// the material is called, and one depth figure (how deep the test pockets
// go for a router bit, how thick the material is for a laser).
//
// Threads: the engine calls the step on the GUI thread; the library is read
// from the replica's current snapshot, never cached.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "velloran_client/records/library.hpp"
#include "velloran_ui_app/wizard/engine.hpp"
#include "velloran_ui_app/wizard/launch_context.hpp"

namespace velloran_ui_app::wizard::material {

using engine::FieldValues;
using engine::StepCheck;
using engine::WizardContext;

enum class MaterialSetupVariant : uint8_t { Laser = 0, Router = 1 };

// One entry of the tool choice: the text shown (and stored as the field's
// text) and the tool.
struct SetupToolChoice {
    std::string text;
    velloran_client::records::ToolDto tool;
    friend bool operator==(const SetupToolChoice&, const SetupToolChoice&) = default;
};

// The tools the variant offers, in library order: a router bit is any tool
// but a laser or a drag engraver, a laser tool one of kind "laser". A name
// that an earlier entry's text begins with gets " (k+1)" after it, with k
// the number of such entries ("Diode 10W (2)").
[[nodiscard]] std::vector<SetupToolChoice> setup_tool_choices(
    std::span<const velloran_client::records::ToolDto> tools, MaterialSetupVariant variant);

class MaterialSetupStep final : public engine::WizardStep {
  public:
    MaterialSetupStep(WizardLaunchContext context, MaterialSetupVariant variant)
        : context_(std::move(context)), variant_(variant) {}

    std::string id() const override { return "material-setup"; }
    std::string title() const override { return "Setup"; }
    FieldValues load_values(const WizardContext& context) const override;
    std::vector<FormField> fields(const FieldValues& values) const override;
    StepCheck validate(FieldValues values) const override;
    void commit(const FieldValues& values, WizardContext& context) const override;

  private:
    // The choices of the library as it stands; none without a library.
    std::vector<SetupToolChoice> choices() const;

    const WizardLaunchContext context_;
    const MaterialSetupVariant variant_;
};

}  // namespace velloran_ui_app::wizard::material
