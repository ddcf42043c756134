#pragma once
// The settings page before each test grid: rows, columns and the range of
// each axis of the grid. One step type serves the five grids, chosen by the
// grid's mode.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velloran_ui_app/wizard/engine.hpp"
#include "velloran_ui_app/wizard/material/data.hpp"

namespace velloran_ui_app::wizard::material {

// One number field of a settings page; its key is also the data key.
struct GridSetting {
    TuningGridMode mode;
    std::string_view key;
    std::string_view label;
    double default_value;
    // Both inclusive.
    double min;
    double max;
    // Read as a whole number and stored as a JSON integer.
    bool whole;
};

// A rule between two settings of a page, checked after every field read.
struct GridSettingPair {
    TuningGridMode mode;
    std::string_view low_key;
    std::string_view high_key;
    std::string_view field;
    std::string_view message;
    bool allow_equal;
};

// Every setting of the five pages, in page order.
[[nodiscard]] std::span<const GridSetting> grid_settings();
// Every pair rule, in the order they are checked.
[[nodiscard]] std::span<const GridSettingPair> grid_setting_pairs();

class GridSettingsStep final : public engine::WizardStep {
  public:
    explicit GridSettingsStep(TuningGridMode mode) : mode_(mode) {}

    std::string id() const override;
    std::string title() const override;
    engine::FieldValues load_values(const engine::WizardContext& context) const override;
    std::vector<FormField> fields(const engine::FieldValues& values) const override;
    engine::StepCheck validate(engine::FieldValues values) const override;
    void commit(const engine::FieldValues& values, engine::WizardContext& context) const override;

  private:
    const TuningGridMode mode_;
};

}  // namespace velloran_ui_app::wizard::material
