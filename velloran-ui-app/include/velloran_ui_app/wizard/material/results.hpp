#pragma once
// The pages after a grid was cut: the grid's cells as rows of buttons, laid
// out as the test piece lies on the machine seen from the front (the back
// row first), on which the user clicks the cell that came out best, or, for
// the bridges grid, the thinnest strip of each row that held. Leaving the
// page (Next or Previous) records the pick and the values it was cut with.
//
// Threads: the GUI thread. The cells are copied from the slot each time
// they are needed, so a grid the run page replaces shows at the next
// refresh.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velloran_ui_app/wizard/engine.hpp"
#include "velloran_ui_app/wizard/material/data.hpp"
#include "velloran_ui_app/wizard/material/grid.hpp"

namespace velloran_ui_app::wizard::material {

inline constexpr std::string_view kNoGridYet = "Generate the grid on the previous step first.";
inline constexpr std::string_view kCheckMark = "✓ ";

// A cell's feed as a whole number: half away from zero, saturated to the
// 32-bit range, NaN giving 0.
[[nodiscard]] int32_t cell_feed(double feed_rate);

// The winning cell page of one grid (engrave, cut, speed, depth; also
// bridges, one strip at a time).
class GridResultStep final : public engine::WizardStep {
  public:
    GridResultStep(std::shared_ptr<const TuningGridSlot> slot, TuningGridMode mode)
        : slot_(std::move(slot)), mode_(mode) {}

    std::string id() const override;
    std::string title() const override;
    engine::FieldValues load_values(const engine::WizardContext& context) const override;
    std::vector<FormField> fields(const engine::FieldValues& values) const override;
    engine::StepCheck validate(engine::FieldValues values) const override;
    void commit(const engine::FieldValues& values, engine::WizardContext& context) const override;
    bool handle_edit(std::string_view key, engine::FieldValues& values,
                     engine::WizardContext& context,
                     const engine::WizardRefresh& refresh) const override;

  private:
    const std::shared_ptr<const TuningGridSlot> slot_;
    const TuningGridMode mode_;
};

// The thinnest strip page of the bridges grid: one row of strips along X,
// one along Y, one diagonal, each with a "None held" button.
class BridgeResultStep final : public engine::WizardStep {
  public:
    explicit BridgeResultStep(std::shared_ptr<const TuningGridSlot> slot)
        : slot_(std::move(slot)) {}

    std::string id() const override { return "bridge-result"; }
    std::string title() const override { return "Bridge Results"; }
    engine::FieldValues load_values(const engine::WizardContext& context) const override;
    std::vector<FormField> fields(const engine::FieldValues& values) const override;
    engine::StepCheck validate(engine::FieldValues values) const override;
    void commit(const engine::FieldValues& values, engine::WizardContext& context) const override;
    bool handle_edit(std::string_view key, engine::FieldValues& values,
                     engine::WizardContext& context,
                     const engine::WizardRefresh& refresh) const override;

  private:
    const std::shared_ptr<const TuningGridSlot> slot_;
};

}  // namespace velloran_ui_app::wizard::material
