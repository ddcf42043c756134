// The initial setup from the whole window under Xvfb over the built
// server's fresh library: the start-up check finds no current machine and
// opens the wizard on its makers page; a maker and one of its machines
// ticked through the dialog's own check boxes, Next through the pages and
// Finish make that machine the window's current machine. A screenshot of
// the first page is left in the test's output folder.

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "canvas_test_support.hpp"
#include "lib_qt/ui_task_queue.hpp"
#include "qt_app.hpp"
#include "test_client.hpp"
#include "test_support.hpp"
#include "velloran_client/library/replica.hpp"
#include "velloran_client/rest/client.hpp"
#include "velloran_qt/dialogs.hpp"
#include "velloran_qt/main_window.hpp"
#include "velloran_qt/wire.hpp"
#include "velloran_ui_app/context/context.hpp"
#include "velloran_ui_app/controllers/main.hpp"
#include "velloran_ui_app/controllers/wizards/initial_setup.hpp"

namespace velloran_qt::initial_setup_window_test {
namespace {

namespace prefs = velloran_ui_app::prefs;
using lib_service::testing::TempDir;
using velloran_server::testing::ServerProcess;

class InitialSetupScreenshot : public testing::QtApp {
  protected:
    // The main window's canvas draws through Mesa, whose leftovers at exit
    // are suppressed by library name only while it stays loaded.
    void SetUp() override {
        lib_qt_canvas::testing::keep_gl_driver_loaded();
        QtApp::SetUp();
    }
};

QDialog* wizard_dialog() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(widget);
            dialog != nullptr && dialog->isVisible() &&
            dialog->windowTitle() == "Velloran Initial Setup")
            return dialog;
    return nullptr;
}

template <class Widget>
Widget* with_text(QWidget& parent, const QString& text) {
    for (auto* widget : parent.findChildren<Widget*>())
        if (widget->text() == text && widget->isVisible())
            return widget;
    return nullptr;
}

// A click on the box's indicator: the box spans the form's width, and only
// its indicator and text take a click.
void tick(QCheckBox* box) {
    ASSERT_NE(box, nullptr);
    const int middle = box->height() / 2;
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(middle, middle));
}

QString label_text(QWidget& parent, const char* name) {
    auto* label = parent.findChild<QLabel*>(name);
    return label != nullptr ? label->text() : QString();
}

TEST_F(InitialSetupScreenshot, AFirstStartTicksAMakerAndAMachineAndFinishMakesItCurrent) {
    const char* output = std::getenv("VELLORAN_TEST_OUTPUT");
    ASSERT_NE(output, nullptr);
    const std::filesystem::path folder(output);
    std::filesystem::create_directories(folder);

    auto server = ServerProcess::start_server(VELLORAN_EXE);
    const auto client =
        velloran_client::rest::new_api_client("http://127.0.0.1:" + std::to_string(server->port()),
                                              velloran_client::rest::window_client_options());
    auto replica = velloran_client::library::start_library_replica(client);
    ASSERT_TRUE(replica);
    TempDir home;
    auto store = prefs::load_settings_store(home.path(), home.path());
    auto app = std::make_shared<velloran_ui_app::context::AppContext>(
        home.path(), store,
        std::make_shared<prefs::PreferencesController>(prefs::SettingsSection("preferences", store),
                                                       prefs::read_preferences(*store),
                                                       prefs::read_window_state(*store)));
    app->connection.set(velloran_ui_app::services::ServerConnection{client, *replica});
    auto built = ui::build_ui(
        ui::wire_shell(app, {.dialogs = dialogs::make_dialog_service(), .file_dialogs = nullptr}),
        lib_qt::ui_executor(), std::make_shared<const std::function<void()>>([] {}));
    ASSERT_TRUE(built.has_value()) << built.error().message;
    auto controller = ui::main_controller(*built->controllers);
    ASSERT_NE(controller, nullptr);
    ASSERT_TRUE(controller->wizard_launch.has_value());
    QMainWindow* frame = nullptr;
    bridge::with_main_window([&](MainWindow& window) { frame = window.frame(); });
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame, testing::kWindowWaitMs));
    const auto settle = [&](const std::function<bool()>& done) {
        return lib_service::testing::wait_until([&] {
            testing::run_ui_tasks();
            return done();
        });
    };

    // The fresh library enables no machine, so none is current.
    EXPECT_FALSE(controller->machines->current_machine().has_value());
    ASSERT_TRUE(
        velloran_ui_app::controllers::wizards::first_start_setup_check(*controller->wizard_launch));
    ASSERT_TRUE(settle([] { return wizard_dialog() != nullptr; }));
    QDialog* dialog = wizard_dialog();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog, testing::kWindowWaitMs));
    ASSERT_TRUE(settle([&] { return with_text<QCheckBox>(*dialog, "Sienci Labs") != nullptr; }));
    EXPECT_TRUE(label_text(*dialog, "velloran-step").startsWith("Step 1 of "))
        << label_text(*dialog, "velloran-step").toStdString();
    EXPECT_EQ(label_text(*dialog, "velloran-step-title"), "Manufacturers");
    QCheckBox* maker = with_text<QCheckBox>(*dialog, "Sienci Labs");
    EXPECT_FALSE(maker->isChecked());
    EXPECT_NE(with_text<QCheckBox>(*dialog, "Other: a machine that is not listed, set up by hand"),
              nullptr);
    testing::run_ui_tasks();
    QTest::qWait(200);
    const QImage shot = dialog->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    ASSERT_TRUE(shot.save(QString::fromStdString((folder / "initial-setup.png").string()), "PNG"));

    // Through the pages as a user clicks them.
    const auto next_to = [&](const QString& title) {
        QPushButton* next = with_text<QPushButton>(*dialog, "Next");
        EXPECT_NE(next, nullptr);
        if (next == nullptr)
            return false;
        QTest::mouseClick(next, Qt::LeftButton);
        return settle([&] { return label_text(*dialog, "velloran-step-title") == title; });
    };
    tick(maker);
    EXPECT_TRUE(maker->isChecked());
    ASSERT_TRUE(next_to("Your Machines"));
    ASSERT_TRUE(
        settle([&] { return with_text<QCheckBox>(*dialog, "Sienci AltMill (4x4)") != nullptr; }));
    tick(with_text<QCheckBox>(*dialog, "Sienci AltMill (4x4)"));
    ASSERT_TRUE(next_to("Accessories"));
    ASSERT_TRUE(next_to("Default Machine"));
    ASSERT_TRUE(next_to("Review & Finish"));
    QPushButton* finish = nullptr;
    ASSERT_TRUE(settle([&] { return (finish = with_text<QPushButton>(*dialog, "Finish")); }));
    QTest::mouseClick(finish, Qt::LeftButton);
    ASSERT_TRUE(settle([&] {
        const auto current = controller->machines->current_machine();
        return current && current->name == "Sienci AltMill (4x4)";
    }));
    EXPECT_TRUE(controller->machines->current_machine()->is_default_machine);
    ASSERT_TRUE(settle([] { return wizard_dialog() == nullptr; }));

    testing::run_ui_tasks();
    controller->shutdown();
    testing::run_ui_tasks();
    testing::take_window_down(*built);
    controller.reset();
    testing::run_ui_tasks();
    velloran_client::library::close_library_replica(**replica);
    app->project_mutations.stop();
    app->library.stop();
}

}  // namespace
}  // namespace velloran_qt::initial_setup_window_test
