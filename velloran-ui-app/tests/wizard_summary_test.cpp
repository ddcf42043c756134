// The tuning wizards' summaries and preset requests from a run's data (no
// server: the tool names fall back to the id), and the grid requests the
// grid run pages build from the settings and earlier results.

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "velloran_client/rest/tuning_grid.hpp"
#include "velloran_ui_app/wizard/material/grid_run_step.hpp"
#include "velloran_ui_app/wizard/material/summary.hpp"
#include "wizard_fixture.hpp"

namespace velloran_ui_app::wizard_summary_test {
namespace {

namespace material = wizard::material;
using material::TuningGridMode;
using wizard::engine::JsonValue;
using wizard::engine::WizardContext;
using wizard::engine::WizardData;

// Oak, tuned at feed 1000, 18000 rpm and a 1.5 mm depth of cut, with
// bridges along X and diagonally.
WizardData oak() {
    WizardData data = wizard_fixture::oak_run("bit-1");
    data.insert_or_assign("depth.result.feed", JsonValue(1000));
    return data;
}

TEST(BitSummary, TheTunedPresetAndItsTexts) {
    const WizardData data = oak();
    const auto values = material::bit_summary_values(data, std::nullopt);
    EXPECT_EQ(values.at("tool"), "Bit: bit-1\nMaterial: Oak");
    EXPECT_EQ(values.at("preset"),
              "Preset \"Oak — Tuned\":  feed = 1000 mm/min,  plunge = 300 mm/min,  18000 RPM,  "
              "depth of cut = 1.50 mm,  stepover = 40%");
    EXPECT_EQ(values.at("bridges"),
              "Thinnest bridges:  along X 0.80 mm,  along Y none held,  diagonal 1.25 mm");

    const auto preset = material::tuned_router_preset(data);
    ASSERT_TRUE(preset);
    EXPECT_EQ(preset->tool_id, "bit-1");
    EXPECT_EQ(
        preset->properties.dump(),
        R"({"name":"Oak — Tuned","materials":"Oak","hFeedRate":1000.0,"vFeedRate":300.0,)"
        R"("rpm":18000,"depthOfCut":1.5,"stepover":0.4,"minBridgeX":0.8,"minBridgeXY":1.25})");
}

TEST(BitSummary, MissingResultsFallBack) {
    WizardContext run = wizard::engine::new_wizard_context("bit-tuning");
    run.data = oak();
    run.set_number("depth.result.feed", 1000.5);
    EXPECT_FALSE(material::tuned_router_preset(run.data));
    EXPECT_EQ(material::bit_summary_values(run.data, std::nullopt).at("preset"),
              "Preset: (skipped — pick a winning cell on both grids)");
    // Nothing to create: the finish succeeds and reports no preset.
    std::optional<size_t> reported;
    EXPECT_TRUE(material::bit_tuning_finish(std::nullopt, run,
                                            [&](auto presets) { reported = presets.size(); }));
    EXPECT_EQ(reported, 0U);

    run.data = oak();
    run.remove("material.name");
    run.remove("material.toolId");
    EXPECT_EQ(material::tuned_router_preset(run.data)->properties.at("name"), "Material — Tuned");
    EXPECT_EQ(material::bit_summary_values(run.data, std::nullopt).at("tool"),
              "Bit: (no bit selected)\nMaterial: (unnamed)");
}

TEST(BitSummary, AFinishWithoutAServerFailsAndReportsNothing) {
    WizardContext run = wizard::engine::new_wizard_context("bit-tuning");
    run.data = oak();
    bool reported = false;
    const auto finished =
        material::bit_tuning_finish(std::nullopt, run, [&](auto) { reported = true; });
    ASSERT_FALSE(finished);
    EXPECT_EQ(finished.error(), "the Velloran server is not running");
    EXPECT_FALSE(reported);
}

// Birch 3mm: engrave at 1500 and S300, cut at 300 in 4 passes at S255.
WizardData birch() {
    return wizard_fixture::birch_run("laser-1");
}

TEST(MaterialSummary, EngraveThenCutPresetsAndTheirTexts) {
    const WizardData data = birch();
    const auto values = material::material_summary_values(data, std::nullopt);
    EXPECT_EQ(values.at("tool"), "Tool: laser-1\nMaterial: Birch 3mm");
    EXPECT_EQ(values.at("engrave"),
              "ENGRAVE preset \"Birch 3mm — Engrave\":  feed = 1500 mm/min,  power = S300, 1 pass "
              "at Z=0");
    EXPECT_EQ(values.at("cut"),
              "CUT preset \"Birch 3mm — Cut\":  feed = 300 mm/min,  power = S255,  4 passes,  "
              "zStep = 1.00 mm  (terminates at Z=-3.00)");

    const auto presets = material::tuned_laser_presets(data);
    ASSERT_EQ(presets.size(), 2U);
    EXPECT_EQ(presets[0].tool_id, "laser-1");
    EXPECT_EQ(presets[0].properties.dump(),
              R"({"name":"Birch 3mm — Engrave","materials":"Birch 3mm","hFeedRate":1500.0,)"
              R"("laserMode":"engrave","power":300,"numPasses":1,"zStep":0.0})");
    EXPECT_EQ(presets[1].properties.dump(),
              R"({"name":"Birch 3mm — Cut","materials":"Birch 3mm","hFeedRate":300.0,)"
              R"("laserMode":"cut","power":255,"numPasses":4,"zStep":1.0})");
}

TEST(MaterialSummary, MissingOrOddResultsSkipTheirPreset) {
    struct Case {
        const char* what;
        std::function<void(WizardContext&)> change;
        std::string engrave_prefix;
        std::string cut;
        size_t presets;
    };
    const std::string skipped_cut = "CUT preset: (skipped — no winning cell selected)";
    const std::vector<Case> cases = {
        {"one pass", [](WizardContext& r) { r.set_whole("cut.result.passes", 1); },
         "ENGRAVE preset \"", "", 2},
        {"engrave feed with a fraction",
         [](WizardContext& r) { r.set_number("engrave.result.feed", 3000.5); },
         "ENGRAVE preset: (skipped", "", 1},
        {"no cut power", [](WizardContext& r) { r.remove("cut.power"); }, "ENGRAVE preset \"",
         skipped_cut, 1},
        {"thickness not finite",
         [](WizardContext& r) { r.set_number("material.thickness", INFINITY); },
         "ENGRAVE preset \"", skipped_cut, 1},
    };
    for (const Case& c : cases) {
        WizardContext run = wizard::engine::new_wizard_context("material-tuning");
        run.data = birch();
        c.change(run);
        const auto values = material::material_summary_values(run.data, std::nullopt);
        EXPECT_TRUE(values.at("engrave").starts_with(c.engrave_prefix)) << c.what;
        if (!c.cut.empty()) {
            EXPECT_EQ(values.at("cut"), c.cut) << c.what;
        }
        EXPECT_EQ(material::tuned_laser_presets(run.data).size(), c.presets) << c.what;
    }
    WizardContext one = wizard::engine::new_wizard_context("material-tuning");
    one.data = birch();
    one.set_whole("cut.result.passes", 1);
    EXPECT_TRUE(material::material_summary_values(one.data, std::nullopt)
                    .at("cut")
                    .ends_with("1 passes,  zStep = 0.00 mm  (terminates at Z=-0.00)"));
    EXPECT_EQ(material::tuned_laser_presets(one.data)[1].properties.at("zStep"), JsonValue(0.0));

    const WizardContext empty = wizard::engine::new_wizard_context("material-tuning");
    const auto values = material::material_summary_values(empty.data, std::nullopt);
    EXPECT_EQ(values.at("tool"), "Tool: (no tool selected)\nMaterial: (unnamed)");
    EXPECT_EQ(values.at("engrave"), "ENGRAVE preset: (skipped — no winning cell selected)");
    EXPECT_EQ(values.at("cut"), skipped_cut);
}

TEST(MaterialSummary, LaserPresetRequestsKeepSignsAndNullTheInfinite) {
    const auto preset = material::build_laser_preset_request(
        "N", "", "M", {"cut", std::numeric_limits<double>::infinity(), -1, 2, std::nan("")});
    EXPECT_EQ(preset.tool_id, "");
    EXPECT_EQ(preset.properties.dump(),
              R"({"name":"N","materials":"M","hFeedRate":null,"laserMode":"cut","power":-1,)"
              R"("numPasses":2,"zStep":null})");
}

TEST(GridRequests, EachModeReadsItsSettingsAndEarlierResults) {
    WizardContext run = wizard::engine::new_wizard_context("bit-tuning");
    run.set_text("material.name", "MDF");
    run.set_number("material.toolId", 4.0);
    run.set_number("material.pocketDepth", 2.0);
    run.set_number("material.thickness", 3.0);
    run.set_whole("bridges.cols", 6);
    run.set_number("bridges.widthMin", 0.5);
    run.set_number("bridges.widthMax", 3.0);
    run.set_number("speed.rows", 3.0);
    run.set_number("depth.rows", 2.5);
    run.set_whole("speed.result.rpm", 16000);
    run.set_whole("cut.power", 255);
    run.set_whole("engrave.powerMin", 64);

    const auto bridges = material::build_grid_request(TuningGridMode::Bridges, "m1", run.data);
    EXPECT_EQ(bridges.machine_id, "m1");
    EXPECT_EQ(bridges.tool_id, "");
    EXPECT_EQ(bridges.material_name, "MDF");
    EXPECT_EQ(bridges.rows, 0);
    EXPECT_EQ(bridges.cols, 6);
    EXPECT_EQ(bridges.feed_min, std::nullopt) << "the bridge grid reads its one feed";
    EXPECT_EQ(bridges.feed_max, std::nullopt);
    EXPECT_EQ(bridges.rpm, 16000);
    EXPECT_FALSE(bridges.feed);
    EXPECT_FALSE(bridges.depth_of_cut);
    EXPECT_EQ(bridges.pocket_depth, 2.0);
    EXPECT_EQ(bridges.bridge_max, 3.0);

    run.set_whole("depth.result.feed", 900);
    run.set_number("depth.result.depthOfCut", 1.0);
    const auto later = material::build_grid_request(TuningGridMode::Bridges, "m1", run.data);
    EXPECT_EQ(later.feed, 900.0);
    EXPECT_EQ(later.depth_of_cut, 1.0);

    EXPECT_EQ(material::build_grid_request(TuningGridMode::Speed, "m1", run.data).rows, 3);
    EXPECT_EQ(material::build_grid_request(TuningGridMode::Depth, "m1", run.data).rows, 0);

    const auto cut = material::build_grid_request(TuningGridMode::Cut, "m1", run.data);
    EXPECT_EQ(cut.material_thickness, 3.0);
    EXPECT_EQ(cut.power, 255);
    EXPECT_FALSE(cut.power_min);
    EXPECT_FALSE(cut.pocket_depth);
    const auto engrave = material::build_grid_request(TuningGridMode::Engrave, "m1", run.data);
    EXPECT_EQ(engrave.power_min, 64);
    EXPECT_FALSE(engrave.material_thickness);
    EXPECT_FALSE(engrave.power);
    // Every member goes out, the absent ones as null.
    const auto body = velloran_client::rest::material_tuning_grid_body(engrave);
    EXPECT_EQ(body.at("mode"), "engrave");
    EXPECT_TRUE(body.at("power_max").is_null());
    EXPECT_TRUE(body.at("origin").is_null());
}

}  // namespace
}  // namespace velloran_ui_app::wizard_summary_test
