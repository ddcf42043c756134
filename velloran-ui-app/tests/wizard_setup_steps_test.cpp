// The initial setup's machine pages over the built server's seeded library,
// read through the window's client and library replica: the makers page,
// the owned machines under their makers' headings, the laser modules of the
// owned routers, the default machine and the review, run in the engine as
// the user clicks through them.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "library_server_fixture.hpp"
#include "shell_fixture.hpp"
#include "velloran_ui_app/wizard/machines/setup_steps.hpp"

namespace velloran_ui_app::wizard_setup_steps_test {
namespace {

using wizard::engine::FieldValues;
using wizard::engine::WizardContext;
using wizard::engine::WizardEngine;
using namespace wizard::machines;

// The seeded library as first installed.
constexpr std::string_view kFalcon = "Creality Falcon A1 (10W)";
constexpr std::string_view kAltMill = "Sienci AltMill (4x4)";
constexpr std::string_view kLinuxCnc = "Generic LinuxCNC Router";
constexpr std::string_view kHaas = "Haas VF-4";

class SetupStepsAgainstServer : public library_server_fixture::LibraryAgainstServer {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(LibraryAgainstServer::SetUp());
        machines_->set_connection(connection());
    }

    MachineDto seeded(std::string_view name) const {
        for (const MachineDto& machine : library_.machines())
            if (machine.name == name)
                return machine;
        ADD_FAILURE() << "no seeded machine " << name;
        return {};
    }
    std::string machine_key(std::string_view name) const {
        return std::string(kMachinePrefix) + seeded(name).id;
    }

    std::shared_ptr<WizardEngine> engine() {
        return WizardEngine::create({
            .title = "Velloran Initial Setup",
            .steps = {std::make_shared<MakersStep>(machines_),
                      std::make_shared<SetupMachinesStep>(machines_),
                      std::make_shared<SetupAccessoriesStep>(machines_),
                      std::make_shared<SetupDefaultStep>(machines_),
                      std::make_shared<SetupReviewStep>(machines_)},
            .context = wizard::engine::new_wizard_context("initial-setup"),
            .sessions_folder = {},
            .dialogs = dialogs_,
            .finish_action = {},
            .close_action = {},
            .library_executor = {},
            .ui_executor = {},
        });
    }

    // Next, and the validation box's texts it raised, if any.
    std::vector<std::string> next(WizardEngine& engine) {
        const size_t before = dialogs_->messages().size();
        engine.pressed("next");
        std::vector<std::string> shown;
        for (size_t i = before; i < dialogs_->messages().size(); ++i)
            shown.push_back(dialogs_->messages()[i].informative);
        return shown;
    }

    std::shared_ptr<services::machine::MachineState> machines_ =
        std::make_shared<services::machine::MachineState>();
    SetupLibrary library_{machines_};
    std::shared_ptr<shell_fixture::RecordingDialogs> dialogs_ =
        std::make_shared<shell_fixture::RecordingDialogs>();
};

// (key, label, value, checked) of the rows that are not headings or notes,
// and the headings' labels, in page order.
struct PageRows {
    std::vector<std::string> headings;
    std::vector<std::string> boxes;
    std::vector<std::string> ticked;
};

PageRows rows_of(const std::vector<FormField>& fields) {
    PageRows out;
    for (const FormField& field : fields) {
        if (field.kind == FieldKind::Heading)
            out.headings.push_back(field.label);
        if (field.kind == FieldKind::CheckBox) {
            out.boxes.push_back(field.value);
            if (field.checked)
                out.ticked.push_back(field.value);
        }
    }
    return out;
}

TEST_F(SetupStepsAgainstServer, TheSeededLibraryPageByPage) {
    auto wizard = engine();
    auto page = wizard->page();
    EXPECT_EQ(page.title, "Manufacturers");
    // Which pages follow depends on the makers ticked: no total yet.
    EXPECT_EQ(page.step, "Step 1");
    PageRows makers = rows_of(page.fields);
    EXPECT_EQ(makers.headings, std::vector<std::string>{"Manufacturers"});
    EXPECT_EQ(makers.boxes,
              (std::vector<std::string>{"Creality", "Haas Automation", "Sienci Labs", "Generic",
                                        "Other: a machine that is not listed, set up by hand"}));
    ASSERT_GE(page.fields.size(), 2u);
    EXPECT_TRUE(page.fields[1].muted);
    // A maker starts ticked when the library offers one of its machines.
    for (const std::string& maker : machine_makers(library_.machines_by_name())) {
        const bool offered = std::ranges::any_of(library_.machines(), [&](const MachineDto& m) {
            return m.enabled && machine_maker(m) == maker;
        });
        EXPECT_EQ(std::ranges::count(makers.ticked, maker), offered ? 1 : 0) << maker;
    }
    EXPECT_EQ(std::ranges::count(makers.ticked, makers.boxes.back()), 0);

    // Nothing ticked stays on the page with the makers' message.
    for (const std::string& maker : machine_makers(library_.machines_by_name()))
        wizard->edited(std::string(kMakerPrefix) + maker, "false");
    EXPECT_EQ(next(*wizard), std::vector<std::string>{"- Tick a manufacturer, or Other."});
    EXPECT_EQ(wizard->page().title, "Manufacturers");

    // Makers without a router and no Other: the accessories page is left
    // out of the run and its count.
    // While a later page may still come in, no total is named; once one is
    // named it stays as the user ticks and walks on.
    wizard->edited("setup.maker.Creality", "true");
    EXPECT_EQ(wizard->page().step, "Step 1");
    ASSERT_TRUE(next(*wizard).empty());
    page = wizard->page();
    EXPECT_EQ(page.title, "Your Machines");
    EXPECT_EQ(page.step, "Step 2");
    wizard->pressed("previous");

    wizard->edited("setup.maker.Sienci Labs", "true");
    wizard->edited("setup.maker.Generic", "true");
    EXPECT_EQ(wizard->page().step, "Step 1 of 5");
    ASSERT_TRUE(next(*wizard).empty());
    page = wizard->page();
    EXPECT_EQ(page.step, "Step 2 of 5");
    PageRows owned = rows_of(page.fields);
    EXPECT_EQ(owned.headings, (std::vector<std::string>{"Creality", "Generic", "Sienci Labs"}));
    EXPECT_EQ(owned.boxes.front(), kFalcon);
    EXPECT_TRUE(std::ranges::find(owned.boxes, kAltMill) != owned.boxes.end());
    EXPECT_TRUE(std::ranges::find(owned.boxes, kLinuxCnc) != owned.boxes.end());
    EXPECT_TRUE(std::ranges::find(owned.boxes, kHaas) == owned.boxes.end());
    EXPECT_EQ(page.fields[0].value,
              "Tick each machine, in each size, that you own. Only these are offered in Velloran; "
              "you can change the choice later in Manage Machines.");

    for (const FormField& field : page.fields)
        if (field.kind == FieldKind::CheckBox)
            wizard->edited(field.key, "false");
    EXPECT_EQ(next(*wizard), std::vector<std::string>{"- Tick at least one machine."});
    for (std::string_view name : {kFalcon, kAltMill, kLinuxCnc})
        wizard->edited(machine_key(name), "true");
    ASSERT_TRUE(next(*wizard).empty());

    // Only the owned routers, each with its maker's module; the laser-only
    // engraver has no row.
    page = wizard->page();
    EXPECT_EQ(page.title, "Accessories");
    const PageRows lasers = rows_of(page.fields);
    EXPECT_EQ(lasers.boxes,
              (std::vector<std::string>{std::string(kLinuxCnc) + ": Laser module",
                                        std::string(kAltMill) + ": LaserBeam laser module"}));
    // Each starts as the machine has it now.
    EXPECT_EQ(lasers.ticked.size(), static_cast<size_t>(seeded(kLinuxCnc).supports_laser) +
                                        static_cast<size_t>(seeded(kAltMill).supports_laser));
    wizard->edited(std::string(kLaserPrefix) + seeded(kAltMill).id, "false");
    wizard->edited(std::string(kLaserPrefix) + seeded(kLinuxCnc).id, "true");
    ASSERT_TRUE(next(*wizard).empty());

    page = wizard->page();
    EXPECT_EQ(page.title, "Default Machine");
    const auto choice = std::ranges::find(page.fields, kDefaultMachineKey, &FormField::key);
    ASSERT_NE(choice, page.fields.end());
    EXPECT_EQ(choice->label, "Default machine:");
    EXPECT_EQ(choice->options,
              (std::vector<std::string>{std::string(kFalcon), std::string(kLinuxCnc),
                                        std::string(kAltMill)}));
    EXPECT_EQ(choice->value, kFalcon);
    wizard->edited(kDefaultMachineKey, "No such machine");
    EXPECT_EQ(next(*wizard), std::vector<std::string>{"- Choose the default machine"});
    wizard->edited(kDefaultMachineKey, kAltMill);
    ASSERT_TRUE(next(*wizard).empty());

    page = wizard->page();
    EXPECT_EQ(page.title, "Review & Finish");
    EXPECT_EQ(page.next_text, "Finish");
    ASSERT_EQ(page.fields.size(), 4u);
    EXPECT_EQ(page.fields[0].label, "Review Your Setup");
    EXPECT_EQ(page.fields[2].label, "Machines:");
    EXPECT_EQ(page.fields[2].value, std::string(kFalcon) + " (laser module)\n" +
                                        std::string(kLinuxCnc) + " (laser module)\n" +
                                        std::string(kAltMill));
    EXPECT_EQ(page.fields[3].label, "Default machine:");
    EXPECT_EQ(page.fields[3].value, kAltMill);
    const WizardContext run = wizard->context();
    EXPECT_EQ(run.data.at(std::string(kDefaultMachineKey)), kAltMill);
    EXPECT_FALSE(run.data.contains(machine_key(kHaas))) << "never shown, never written";
}

TEST_F(SetupStepsAgainstServer, AnOwnMachineWithoutANameAndAnEmptyLibrary) {
    // Only Other, with a blank name: the accessory row has the stand-in
    // label, and nothing can be the default.
    WizardContext run = wizard::engine::new_wizard_context("initial-setup");
    run.data["setup.other"] = true;
    run.data["machine.name"] = "   ";
    const SetupMachinesStep owned(machines_);
    EXPECT_FALSE(owned.is_visible(run));
    const SetupAccessoriesStep accessories(machines_);
    ASSERT_TRUE(accessories.is_visible(run));
    const FieldValues laser = accessories.load_values(run);
    EXPECT_EQ(laser, (FieldValues{{"setup.laser.other", "false"}}));
    EXPECT_EQ(rows_of(accessories.fields(laser)).boxes,
              std::vector<std::string>{"My Machine: Laser module"});
    const SetupDefaultStep choice(machines_);
    const FieldValues chosen = choice.load_values(run);
    EXPECT_EQ(chosen, (FieldValues{{"setup.defaultMachine", ""}}));
    EXPECT_EQ(choice.validate(chosen),
              wizard::engine::one_step_error("Default machine", "Choose the default machine"));
    const SetupReviewStep review(machines_);
    EXPECT_EQ(review.load_values(run),
              (FieldValues{{"review.default", ""}, {"review.machines", ""}}));

    // Named, with a module: its own lines.
    run.data["machine.name"] = " Shop Router ";
    run.data["setup.laser.other"] = true;
    EXPECT_EQ(rows_of(accessories.fields(accessories.load_values(run))).boxes,
              std::vector<std::string>{"Shop Router: Laser module"});
    EXPECT_EQ(review.load_values(run),
              (FieldValues{{"review.default", "Shop Router"},
                           {"review.machines", "Shop Router (new) (laser module)"}}));

    // Without a library replica: only the heading, the note and Other.
    const auto alone = std::make_shared<services::machine::MachineState>();
    const MakersStep makers(alone);
    EXPECT_EQ(rows_of(makers.fields(makers.load_values(run))).boxes,
              std::vector<std::string>{"Other: a machine that is not listed, set up by hand"});
    run.data["setup.other"] = false;
    run.data["setup.maker.Sienci Labs"] = true;
    EXPECT_FALSE(SetupAccessoriesStep(alone).is_visible(run));
    EXPECT_FALSE(SetupMachinesStep(alone).is_visible(run));
}

}  // namespace
}  // namespace velloran_ui_app::wizard_setup_steps_test
