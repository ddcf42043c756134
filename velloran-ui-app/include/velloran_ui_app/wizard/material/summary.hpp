#pragma once
// The last pages of the tuning wizards and their finish actions: each page
// shows the presets Finish will create from the run's results, and Finish
// creates them in the library under the tuned tool, one request after the
// other, each waiting until the library replica has the new preset.
//
// Threads: the pages run on the GUI thread (the library is read from the
// replica's snapshot); the finish actions block on the server and run on
// the engine's library executor. What they report when presets were saved
// is the caller's to bring to the GUI thread.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velloran_client/records/library.hpp"
#include "velloran_client/rest/library.hpp"
#include "velloran_ui_app/controllers/library/library_link.hpp"
#include "velloran_ui_app/wizard/engine.hpp"
#include "velloran_ui_app/wizard/launch_context.hpp"

namespace velloran_ui_app::wizard::material {

using velloran_client::rest::ToolPresetWrite;

// Told the presets a finish action created (possibly none).
using PresetsSaved = std::function<void(std::vector<velloran_client::records::ToolPresetDto>)>;

// The window's server connection as the library writes take it, read from
// the launch context; none without a server.
[[nodiscard]] controllers::library::OptionalConnection tuning_connection(
    const WizardLaunchContext& launch);

// The library tool's "name" when the replica holds the tool and the name is
// a text; the id itself otherwise.
[[nodiscard]] std::string tool_display_name(
    const controllers::library::OptionalConnection& connection, const std::string& tool_id);

// The router bit's tuned preset, when the run holds a whole depth feed, a
// whole spindle speed and a depth of cut: "<material> — Tuned".
[[nodiscard]] std::optional<ToolPresetWrite> tuned_router_preset(const engine::WizardData& data);

// The three texts of the bit tuning summary: "tool", "preset", "bridges".
[[nodiscard]] engine::FieldValues bit_summary_values(
    const engine::WizardData& data, const controllers::library::OptionalConnection& connection);

class BitSummaryStep final : public engine::WizardStep {
  public:
    explicit BitSummaryStep(WizardLaunchContext launch) : launch_(std::move(launch)) {}

    std::string id() const override { return "summary"; }
    std::string title() const override { return "Save Preset"; }
    engine::FieldValues load_values(const engine::WizardContext& context) const override;
    std::vector<FormField> fields(const engine::FieldValues& values) const override;

  private:
    const WizardLaunchContext launch_;
};

// Creates the tuned router preset, if the run has one; the first error's
// text stops it. Logs the count and reports the created presets.
[[nodiscard]] engine::FinishResult bit_tuning_finish(
    const controllers::library::OptionalConnection& connection, const engine::WizardContext& run,
    const PresetsSaved& saved);

// What one laser preset is cut with.
struct LaserPresetSettings {
    std::string mode;
    double feed = 0.0;
    int32_t power = 0;
    int32_t passes = 0;
    double z_step = 0.0;
};

// The preset write: "name", "materials", "hFeedRate", "laserMode", "power",
// "numPasses", "zStep" in this order; a number that is not finite is null.
[[nodiscard]] ToolPresetWrite build_laser_preset_request(std::string_view name,
                                                         std::string_view tool_id,
                                                         std::string_view material,
                                                         const LaserPresetSettings& settings);

// The laser presets the run's results make, engrave before cut; a preset
// whose results are missing is left out.
[[nodiscard]] std::vector<ToolPresetWrite> tuned_laser_presets(const engine::WizardData& data);

// The three texts of the material tuning summary: "tool", "engrave", "cut".
[[nodiscard]] engine::FieldValues material_summary_values(
    const engine::WizardData& data, const controllers::library::OptionalConnection& connection);

class MaterialTuningSummaryStep final : public engine::WizardStep {
  public:
    explicit MaterialTuningSummaryStep(WizardLaunchContext launch) : launch_(std::move(launch)) {}

    std::string id() const override { return "summary"; }
    std::string title() const override { return "Save Presets"; }
    engine::FieldValues load_values(const engine::WizardContext& context) const override;
    std::vector<FormField> fields(const engine::FieldValues& values) const override;

  private:
    const WizardLaunchContext launch_;
};

// Creates the tuned laser presets in order; the first error's text stops
// it (a preset created before stays). Logs the count and reports the
// created presets.
[[nodiscard]] engine::FinishResult material_tuning_finish(
    const controllers::library::OptionalConnection& connection, const engine::WizardContext& run,
    const PresetsSaved& saved);

}  // namespace velloran_ui_app::wizard::material
