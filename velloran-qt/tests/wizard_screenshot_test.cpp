// Runs under Xvfb (CTest label gui): the material setup page and the
// engrave settings page of a tuning wizard, over the built server's library,
// and a speed grid's run page once the server built the grid with its
// result page after a cell was clicked, and the machine setup wizard's
// spindle page, in the real wizard dialog; each page left as a PNG in the
// test's output folder.

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>

#include <gtest/gtest.h>

#include "dialog_support.hpp"
#include "qt_app.hpp"
#include "rest_support.hpp"
#include "test_client.hpp"
#include "test_support.hpp"
#include "velloran_client/client_error.hpp"
#include "velloran_client/library/replica.hpp"
#include "velloran_client/rest/library.hpp"
#include "velloran_qt/controller_dialogs.hpp"
#include "velloran_qt/dialogs.hpp"
#include "velloran_ui_app/controllers/wizards/launcher.hpp"
#include "velloran_ui_app/controllers/wizards/machine_setup.hpp"
#include "velloran_ui_app/wizard/material/grid_run_step.hpp"
#include "velloran_ui_app/wizard/material/results.hpp"
#include "velloran_ui_app/wizard/material/settings.hpp"
#include "velloran_ui_app/wizard/material/setup.hpp"
#include "widget_lookup.hpp"
#include "wizard_fixture.hpp"

namespace velloran_qt::wizard_screenshot_test {
namespace {

using testing::run_ui_tasks;
using testing::ShownDialogs;
using velloran_server::testing::Json;
using velloran_server::testing::ServerProcess;
namespace client_lib = velloran_client::library;
namespace material = velloran_ui_app::wizard::material;
namespace rest = velloran_client::rest;

// Each test gets a server, a client and a library replica of its own, so a tool or machine made in
// one test cannot show up in another's pictures. The pages are real dialogs, and their events are
// handled when a test calls run_ui_tasks().
class WizardScreenshot : public testing::ScreenshotApp {
  protected:
    void SetUp() override {
        // A fatal assertion in a called function returns from that function alone, so the wrapper
        // is needed to stop here when the base setup fails.
        ASSERT_NO_FATAL_FAILURE(testing::ScreenshotApp::SetUp());
        server = ServerProcess::start_server(VELLORAN_EXE);
        auto made = rest::new_api_client("http://127.0.0.1:" + std::to_string(server->port()),
                                         rest::window_client_options());
        ASSERT_TRUE(made);
        // Shared, because the replica and the launch contexts hold the same client.
        client = std::make_shared<rest::ApiClient>(*made);
        auto replica = client_lib::start_library_replica(client);
        ASSERT_TRUE(replica) << velloran_client::fmt_client_error(replica.error());
        library = *replica;
    }
    // Goes in the reverse order of SetUp: pending GUI work first, then the replica while its
    // server still answers, then the server, and Qt last.
    void TearDown() override {
        run_ui_tasks();
        // GoogleTest calls TearDown even after a fatal failure in SetUp, so the library may never
        // have been set.
        if (library)
            client_lib::close_library_replica(*library);
        server.reset();
        testing::ScreenshotApp::TearDown();
    }

    // Creates the tool on the server, then waits for the replica to have it. The server's answer
    // alone is not enough, because the wizard reads the library through the replica, which learns
    // of the tool separately.
    void add_laser(const std::string& name) {
        rest::ToolWriteDto tool;
        tool.kind = "laser";
        tool.properties = Json{{"name", name}};
        auto request = rest::new_tool_write_request(*client, "POST", rest::kTools, tool);
        ASSERT_TRUE(request);
        const auto answer = rest::send_with_retries(*client, *request);
        // Checks that there is an answer before reading its status, and prints the body when the
        // server refused.
        ASSERT_TRUE(answer && rest::is_success(answer->status)) << (answer ? answer->body : "");
        ASSERT_TRUE(lib_service::testing::wait_until([&] {
            // Takes a new snapshot on each try, as one taken earlier would not gain the tool.
            const auto snapshot = client_lib::library_snapshot(*library->core());
            return std::ranges::any_of(snapshot->tools, [&](const auto& t) {
                return t.properties.value("name", std::string()) == name;
            });
        }));
    }

    // Saves the picture of `dialog` as `name`, once it is on screen.
    void save_picture(QDialog* dialog, const std::string& name) {
        testing::save_dialog_picture(*dialog, folder / name);
    }

    // A launch context over the server's library, with the window's real
    // dialogs.
    velloran_ui_app::wizard::WizardLaunchContext launch_context() const {
        // A new machine state comes with each context, so a test that needs a current machine sets
        // it itself.
        velloran_ui_app::wizard::WizardLaunchContext launch;
        launch.machines = std::make_shared<velloran_ui_app::services::machine::MachineState>();
        launch.machines->set_connection(
            velloran_ui_app::services::ServerConnection{client, library});
        // Tasks given to this executor run at once in the caller, not through a queue.
        launch.dialogs = dialogs::controller_dialogs(dialogs::make_dialog_service(), nullptr,
                                                     [](lib_ui_kit::Task task) { task(); });
        return launch;
    }

    // Looks a button up by its caption and gives null when there is none, so callers assert before
    // they click.
    static QPushButton* button(QDialog* dialog, const QString& text) {
        return testing::child_with_text<QPushButton>(*dialog, text);
    }
    static bool has_label(QDialog* dialog, const QString& text) {
        return testing::child_with_text<QLabel>(*dialog, text) != nullptr;
    }

    std::unique_ptr<ServerProcess> server;
    std::shared_ptr<rest::ApiClient> client;
    std::shared_ptr<client_lib::LibraryReplica> library;
};

TEST_F(WizardScreenshot, TheSetupAndEngravePagesInTheWizardDialog) {
    // Added before the wizard opens, so that the setup page finds a laser in the library.
    add_laser("Diode 10W");
    ShownDialogs shown;
    velloran_ui_app::wizard::WizardLaunchContext launch = launch_context();
    // Two steps are passed, which is where "Step 1 of 2" comes from. The empty braces at the end
    // leave out the actions for finishing and closing.
    auto engine = velloran_ui_app::controllers::wizards::show_wizard(
        launch, "Material Tuning Wizard",
        {std::make_shared<material::MaterialSetupStep>(launch,
                                                       material::MaterialSetupVariant::Laser),
         std::make_shared<material::GridSettingsStep>(material::TuningGridMode::Engrave)},
        velloran_ui_app::wizard::engine::new_wizard_context("material-tuning"), {}, {});
    run_ui_tasks();
    QDialog* dialog = shown.newest();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Material Tuning Wizard");
    EXPECT_EQ(dialog->findChild<QLabel*>("velloran-step")->text(), "Step 1 of 2");
    EXPECT_TRUE(has_label(dialog, "Laser tool:"));
    // Enters the name through the engine, not by typing into the widget. The page shows it after
    // the GUI tasks have run.
    engine->edited("name", "Birch ply");
    run_ui_tasks();
    save_picture(dialog, "wizard-material-setup.png");

    QPushButton* next = button(dialog, "Next");
    ASSERT_NE(next, nullptr);
    next->click();
    run_ui_tasks();
    EXPECT_EQ(dialog->findChild<QLabel*>("velloran-step")->text(), "Step 2 of 2");
    EXPECT_TRUE(has_label(dialog, "Min power (S value):"));
    // The dialog keeps the same button from page to page and changes its caption on the last one,
    // so the pointer found on the first page is still good.
    EXPECT_EQ(next->text(), "Finish");
    save_picture(dialog, "wizard-engrave-settings.png");

    // Finish without an action: the run is over and the dialog closes.
    QPointer<QDialog> watched(dialog);
    next->click();
    run_ui_tasks();
    // The engine reports the end of the run, and the null QPointer shows that the dialog was
    // destroyed, not merely hidden. The plain dialog pointer must not be used from here on.
    EXPECT_TRUE(engine->is_closed());
    EXPECT_TRUE(watched.isNull());
}

TEST_F(WizardScreenshot, TheReadyGridRunPageAndAMarkedResultPage) {
    namespace engine = velloran_ui_app::wizard::engine;
    ShownDialogs shown;
    velloran_ui_app::wizard::WizardLaunchContext launch = launch_context();
    // The seeded router and its 1/8" flat end mill.
    velloran_client::records::MachineDto router;
    // The id is enough here; the other fields of the record keep their defaults.
    router.id = "d0000002-0000-0000-0000-000000000001";
    launch.machines->set_current_machine(router);
    engine::WizardContext run =
        velloran_ui_app::wizard_fixture::speed_run("d0000003-0000-0000-0000-000000000002");

    // One slot is shared by the run page, the result page and the closing callback. The callback
    // captures it by value, so it lives until the wizard has let go of it.
    auto slot = std::make_shared<material::TuningGridSlot>();
    auto state = std::make_shared<material::GridRunState>();
    auto wizard = velloran_ui_app::controllers::wizards::show_wizard(
        launch, "Bit Tuning Wizard",
        {std::make_shared<material::GridRunStep>(launch, material::tuning_client(launch), slot,
                                                 state, material::TuningGridMode::Speed),
         std::make_shared<material::GridResultStep>(slot, material::TuningGridMode::Speed)},
        run, {}, [slot] { material::close_tuning_grid_project(*slot); });
    run_ui_tasks();
    QDialog* dialog = shown.newest();
    ASSERT_NE(dialog, nullptr);
    const QString ready = QString::fromUtf8("Grid ready: 9 cells. Save/run it, then click Next.");
    // Each try runs the GUI tasks first, because the page is updated through them; without that
    // the label would never appear. The long limit leaves the server time to build the grid, and a
    // timeout prints the last status.
    ASSERT_TRUE(lib_service::testing::wait_until(
        [&] {
            run_ui_tasks();
            return has_label(dialog, ready);
        },
        std::chrono::seconds(120)))
        << state->view().status;
    QPushButton* save_project = button(dialog, QString::fromUtf8("Save Project (.vlrn)…"));
    QPushButton* save_gcode = button(dialog, QString::fromUtf8("Save G-code (.nc)…"));
    ASSERT_NE(save_project, nullptr);
    ASSERT_NE(save_gcode, nullptr);
    // The save buttons must be usable once the grid is ready.
    EXPECT_TRUE(save_project->isEnabled());
    EXPECT_TRUE(save_gcode->isEnabled());
    save_picture(dialog, "wizard-speed-grid-ready.png");

    QPushButton* next = button(dialog, "Next");
    ASSERT_NE(next, nullptr);
    next->click();
    run_ui_tasks();
    EXPECT_EQ(dialog->findChild<QLabel*>("velloran-step-title")->text(), "Speed Results");
    // The cell on row 1, column 2, found by the text the page gives its
    // button, then clicked.
    std::string cell_text;
    // Searches the page's own description for the button with the id "cell:1,2" and takes its
    // caption, so the test does not have to spell out the cell's values. No match leaves the text
    // empty, which the assertion after the loop catches.
    for (const auto& field : wizard->page().fields)
        for (const auto& spec : field.buttons)
            if (spec.id == "cell:1,2")
                cell_text = spec.text;
    ASSERT_FALSE(cell_text.empty());
    QPushButton* cell = button(dialog, QString::fromStdString(cell_text));
    ASSERT_NE(cell, nullptr);
    cell->click();
    run_ui_tasks();
    // Marking a cell puts a tick before its caption, so the button has to be looked up again under
    // the new text.
    const QString marked = QString::fromUtf8("✓ ") + QString::fromStdString(cell_text);
    ASSERT_NE(button(dialog, marked), nullptr);
    // Finding the marked cell does not show that it is the only one, so the ticks are counted over
    // the buttons. Hidden buttons are left out, since findChildren returns those too.
    int marks = 0;
    for (auto* found : dialog->findChildren<QPushButton*>())
        marks += found->isVisible() && found->text().startsWith(QString::fromUtf8("✓ ")) ? 1 : 0;
    EXPECT_EQ(marks, 1);
    // Cell ids count from zero and the page counts from one, so row 1 of "cell:1,2" is shown as
    // "Row 2".
    EXPECT_TRUE(has_label(dialog, "Row 2"));
    EXPECT_EQ(next->text(), "Finish");
    save_picture(dialog, "wizard-speed-result-marked.png");

    // Finish commits the cell and closes the wizard and its grid.
    next->click();
    run_ui_tasks();
    EXPECT_TRUE(wizard->is_closed());
    // An empty slot shows that the closing callback ran and gave up the grid project.
    EXPECT_FALSE(slot->current());
}

// The machine setup wizard's spindle page with speed control off: the two
// RPM rows are shown but cannot be edited; ticking the box enables them,
// and Finish from the dialog creates the machine.
TEST_F(WizardScreenshot, TheSpindlePageDisablesTheRpmRowsWithoutSpeedControl) {
    ShownDialogs shown;
    velloran_ui_app::wizard::WizardLaunchContext launch = launch_context();
    // The run is filled in by hand to open the wizard in the middle, without going through the
    // first two pages.
    auto run = velloran_ui_app::wizard::engine::new_wizard_context("machine-setup");
    run.data.emplace("machine.name", "Garage router");
    // Set as a bool here, while an edit further down passes the text "true" for the same key.
    run.data.emplace("machine.spindleControl", false);
    // Steps count from zero, so 2 opens the page titled "Step 3 of 6".
    run.current_step = 2;
    auto engine = velloran_ui_app::controllers::wizards::show_machine_setup_wizard(launch, run);
    run_ui_tasks();
    QDialog* dialog = shown.newest();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Machine Setup Wizard");
    EXPECT_EQ(dialog->findChild<QLabel*>("velloran-step")->text(), "Step 3 of 6");
    EXPECT_TRUE(has_label(dialog, "Min RPM:"));
    // Counts the line edits that are visible but disabled. It looks at the dialog anew on each
    // call, so the same check serves before and after the box is ticked.
    const auto disabled_edits = [&] {
        int count = 0;
        for (auto* edit : dialog->findChildren<QLineEdit*>())
            if (edit->isVisible() && !edit->isEnabled())
                ++count;
        return count;
    };
    // The two are the RPM rows; the count would also rise if another field on the page were
    // disabled.
    EXPECT_EQ(disabled_edits(), 2);
    save_picture(dialog, "wizard-machine-spindle.png");

    engine->edited("machine.spindleControl", "true");
    run_ui_tasks();
    EXPECT_EQ(disabled_edits(), 0);

    // Through to Finish: the machine is created on the server and becomes
    // current, and the dialog closes.
    for (int i = 0; i < 4; ++i)
        engine->pressed("next");
    // Four presses are exact: from step 3 of 6, three reach step 6 and the fourth is Finish. A
    // step added to the wizard changes this number.
    run_ui_tasks();
    EXPECT_TRUE(engine->is_closed());
    // May be empty when no machine was made, so it is asserted before the name is read.
    const auto current = launch.machines->current_machine();
    ASSERT_TRUE(current);
    EXPECT_EQ(current->name, "Garage router");
}

}  // namespace
}  // namespace velloran_qt::wizard_screenshot_test
