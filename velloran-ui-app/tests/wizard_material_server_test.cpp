// The setup and engrave settings pages over the built server's library
// (tools added by POST /tools and seen through the window's library
// replica), driven through the wizard engine.

#include <algorithm>

#include <gtest/gtest.h>

#include "library_server_fixture.hpp"
#include "rest_support.hpp"
#include "shell_fixture.hpp"
#include "test_client.hpp"
#include "test_support.hpp"
#include "velloran_client/client_error.hpp"
#include "velloran_client/library/replica.hpp"
#include "velloran_client/rest/library.hpp"
#include "velloran_ui_app/wizard/material/settings.hpp"
#include "velloran_ui_app/wizard/material/setup.hpp"

namespace velloran_ui_app::wizard_material_server_test {
namespace {

using velloran_server::testing::Json;
using wizard::engine::FieldValues;
using wizard::engine::WizardContext;
using wizard::engine::WizardEngine;
using wizard::material::MaterialSetupStep;
using wizard::material::MaterialSetupVariant;
namespace client_lib = velloran_client::library;
namespace material = wizard::material;

// Steps built from launch_ reach the library through the connected machines, while dialogs_ keeps
// each message the engine raises, so a test can check what the user would have been shown.
class MaterialSetupAgainstServer : public library_server_fixture::LibraryAgainstServer {
  protected:
    void SetUp() override {
        // A fatal assertion inside the base SetUp only leaves that function. The wrapper makes
        // this override return as well, so connected_machines() is not called on a half-built
        // fixture.
        ASSERT_NO_FATAL_FAILURE(LibraryAgainstServer::SetUp());
        launch_.machines = connected_machines();
        launch_.dialogs = dialogs_;
    }

    // Adds a tool through the server and waits until the replica has it;
    // its id.
    std::string create_tool(std::string kind, Json properties) {
        // This helper hides the base one of the same name, so the call has to be qualified;
        // without the prefix it would call itself without end.
        const std::string id =
            LibraryAgainstServer::create_tool(std::move(kind), std::move(properties));
        // The tool reaches the replica separately from the server's answer, so each poll takes a
        // new snapshot. EXPECT is used because an ASSERT cannot sit in a function that returns a
        // value.
        EXPECT_TRUE(lib_service::testing::wait_until([&] {
            const auto snapshot = client_lib::library_snapshot(library());
            return std::ranges::any_of(snapshot->tools, [&](const auto& t) { return t.id == id; });
        }));
        return id;
    }

    std::vector<material::SetupToolChoice> choices(MaterialSetupVariant variant) {
        // The temporary snapshot lives until the end of the full expression, so its tools stay
        // valid for the whole call.
        return material::setup_tool_choices(client_lib::library_snapshot(library())->tools,
                                            variant);
    }

    std::shared_ptr<shell_fixture::RecordingDialogs> dialogs_ =
        std::make_shared<shell_fixture::RecordingDialogs>();
    wizard::WizardLaunchContext launch_;
};

// The result refers into the vector passed in, so that vector has to be kept in a variable for as
// long as the row is read.
const FormField& row(const std::vector<FormField>& rows, std::string_view key) {
    const auto found = std::ranges::find(rows, key, &FormField::key);
    EXPECT_NE(found, rows.end()) << key;
    return *found;
}

TEST_F(MaterialSetupAgainstServer, ToolsAreListedByVariantWithRepeatedNamesCounted) {
    // The ids are kept in creation order, because the numbers expected below follow that order.
    std::vector<std::string> lasers;
    for (int i = 0; i < 3; ++i)
        lasers.push_back(create_tool("laser", Json{{"name", "Diode 10W"}}));
    // A drag engraver belongs to neither variant: the checks below want only lasers in the laser
    // list and no drag engraver in the router list.
    const std::string drag =
        create_tool("drag_engraver", Json{{"name", "Drag tip"}, {"shankWidth", 3.175}});
    const std::string bit = create_tool("flat_endmill", Json{{"name", "Setup bit"},
                                                             {"diameter", 3.175},
                                                             {"height", 20.0},
                                                             {"shankWidth", 6.0},
                                                             {"flutes", 2}});

    const auto laser = choices(MaterialSetupVariant::Laser);
    std::vector<std::string> texts;
    for (const std::string& id : lasers) {
        // Searching by id rather than by position keeps the check independent of where other tools
        // stand in the list.
        const auto found = std::ranges::find(laser, id, [](const auto& c) { return c.tool.id; });
        ASSERT_NE(found, laser.end());
        texts.push_back(found->text);
    }
    // The first tool keeps its bare name and numbering starts at 2 with the second one.
    EXPECT_EQ(texts, (std::vector<std::string>{"Diode 10W", "Diode 10W (2)", "Diode 10W (3)"}));
    EXPECT_TRUE(std::ranges::all_of(laser, [](const auto& c) { return c.tool.kind == "laser"; }));

    const auto router = choices(MaterialSetupVariant::Router);
    EXPECT_TRUE(std::ranges::none_of(router, [](const auto& c) {
        return c.tool.kind == "laser" || c.tool.kind == "drag_engraver";
    }));
    EXPECT_TRUE(std::ranges::any_of(router, [&](const auto& c) { return c.tool.id == bit; }));
    EXPECT_TRUE(std::ranges::none_of(router, [&](const auto& c) { return c.tool.id == drag; }));

    // The step reads the same list, through the current-machine service's
    // connection.
    const MaterialSetupStep step(launch_, MaterialSetupVariant::Laser);
    WizardContext context = wizard::engine::new_wizard_context("material-tuning");
    // A stored id that matches no tool must not leave the field blank: the page falls back to the
    // first entry of the list.
    context.data.emplace("material.toolId", "a tool that left the library");
    const FieldValues values = step.load_values(context);
    EXPECT_EQ(values.at("tool"), laser.front().text);
    const auto rows = step.fields(values);
    EXPECT_EQ(row(rows, "tool").label, "Laser tool:");
    EXPECT_EQ(row(rows, "tool").options.size(), laser.size());
    EXPECT_EQ(row(rows, "thickness").label, "Material thickness (mm):");
}

TEST_F(MaterialSetupAgainstServer, TheSetupAndEngravePagesRunInTheEngine) {
    // The two tools differ only by id, so the page can tell them apart only by the added number.
    const std::string first = create_tool("laser", Json{{"name", "Engine laser"}});
    const std::string second = create_tool("laser", Json{{"name", "Engine laser"}});
    // The finish action can stay empty because the run ends on the second page with a failed check
    // and never finishes the wizard.
    auto engine = WizardEngine::create(
        {.title = "Material Tuning Wizard",
         .steps = {std::make_shared<MaterialSetupStep>(launch_, MaterialSetupVariant::Laser),
                   std::make_shared<material::GridSettingsStep>(material::TuningGridMode::Engrave)},
         .context = wizard::engine::new_wizard_context("material-tuning"),
         .sessions_folder = {},
         .dialogs = dialogs_,
         .finish_action = {},
         .close_action = {},
         .library_executor = {},
         .ui_executor = {}});
    EXPECT_EQ(engine->page().step, "Step 1 of 2");
    // The tool field holds the shown text, not an id. Picking the entry with (2) must therefore
    // resolve to the id of the second tool when the page commits.
    engine->edited("tool", "Engine laser (2)");
    engine->edited("name", "  Birch ply ");
    engine->edited("thickness", "3.2");
    engine->pressed("next");
    // The index in the streamed text is evaluated only when the assertion fails, which is exactly
    // when there is at least one message.
    ASSERT_TRUE(dialogs_->messages().empty()) << dialogs_->messages()[0].informative;
    const auto page = engine->page();
    EXPECT_EQ(page.step, "Step 2 of 2");
    EXPECT_EQ(page.next_text, "Finish");
    std::vector<std::string> shown;
    // The heading and the note have no key, so skipping empty keys leaves the six settings in page
    // order: rows, columns, min and max feed, min and max power.
    for (const FormField& field : page.fields)
        if (!field.key.empty())
            shown.push_back(field.value);
    EXPECT_EQ(shown, (std::vector<std::string>{"5", "5", "500", "3000", "64", "255"}));
    const WizardContext run = engine->context();
    // Moving on committed the first page: the text became an id, the name lost its outer spaces
    // and "3.2" became a number.
    EXPECT_EQ(run.data.at("material.toolId"), second);
    EXPECT_NE(second, first);
    EXPECT_EQ(run.data.at("material.name"), "Birch ply");
    EXPECT_EQ(run.data.at("material.thickness"), 3.2);

    // Both feeds are within their own limits, but the maximum has to be strictly greater, so 1000
    // against 1000 fails.
    engine->edited("engrave.feedMin", "1000");
    engine->edited("engrave.feedMax", "1000");
    engine->pressed("next");
    // No message was recorded before this press, so a count of one means the failed check raised a
    // single dialog. The wizard stays open for a correction.
    ASSERT_EQ(dialogs_->messages().size(), 1U);
    EXPECT_EQ(dialogs_->messages()[0].informative, "- Max feed must exceed min feed");
    EXPECT_FALSE(engine->is_closed());
}

TEST_F(MaterialSetupAgainstServer, TheDepthRangeDependsOnTheVariant) {
    create_tool("laser", Json{{"name", "Range laser"}});
    create_tool("flat_endmill", Json{{"name", "Range bit"},
                                     {"diameter", 3.175},
                                     {"height", 20.0},
                                     {"shankWidth", 6.0},
                                     {"flutes", 2}});
    const WizardContext context = wizard::engine::new_wizard_context("bit-tuning");
    for (const auto variant : {MaterialSetupVariant::Router, MaterialSetupVariant::Laser}) {
        const MaterialSetupStep step(launch_, variant);
        // Loading also selects a tool of the right kind, which the checks expecting "passed"
        // depend on; that is why one laser and one bit were created above.
        FieldValues values = step.load_values(context);
        EXPECT_EQ(values.at("thickness"), "3");
        values["name"] = "Oak";
        // The lambda changes the shared values, so the last depth tried stays in them after it
        // returns.
        const auto check_with = [&](std::string depth) {
            values["thickness"] = std::move(depth);
            const auto check = step.validate(values);
            return check.passed ? std::string("passed") : check.errors.at(0).message;
        };
        const bool router = variant == MaterialSetupVariant::Router;
        // 0.4 lies between the two lower limits, 0.1 for a laser and 0.5 for a router, so it
        // separates the variants. The upper limit of 25 is shared and inclusive.
        EXPECT_EQ(check_with("0.4"),
                  router ? "Pocket depth must be between 0.5 and 25" : std::string("passed"));
        EXPECT_EQ(check_with("25"), "passed");
        EXPECT_EQ(check_with("25.01"), router ? "Pocket depth must be between 0.5 and 25"
                                              : "Thickness must be between 0.1 and 25");
        EXPECT_EQ(check_with("thick"),
                  router ? "Pocket depth must be a number" : "Thickness must be a number");
        // The last call left "thick" behind. A valid thickness has to be put back, so that the
        // blank name is the only error in the exact comparison below.
        values["thickness"] = "2";
        values["name"] = "   ";
        EXPECT_EQ(step.validate(values),
                  wizard::engine::one_step_error("Material name", "Material name is required"));
        values["tool"] = values["tool"] + " ";
        EXPECT_FALSE(step.validate(values).passed);
    }
}

}  // namespace
}  // namespace velloran_ui_app::wizard_material_server_test
