// The machine manager from the whole window under Xvfb over the built
// server: the "Manage Machines..." entry opens the manager, the list marks
// the default machine, the selected machine's editor shows its travel rows,
// and a screenshot is left in the test's output folder.

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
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
#include "velloran_ui_app/controllers/library/machine_definition.hpp"
#include "velloran_ui_app/controllers/library/machine_writes.hpp"
#include "velloran_ui_app/controllers/main.hpp"

namespace velloran_qt::machine_manager_window_test {
namespace {

namespace prefs = velloran_ui_app::prefs;
namespace library = velloran_ui_app::controllers::library;
using lib_service::testing::TempDir;
using velloran_server::testing::ServerProcess;

class MachineManagerScreenshot : public testing::QtApp {
  protected:
    // The main window's canvas draws through Mesa, whose leftovers at exit
    // are suppressed by library name only while it stays loaded.
    void SetUp() override {
        lib_qt_canvas::testing::keep_gl_driver_loaded();
        QtApp::SetUp();
    }
};

// The first entry of that text in the menu bar's menus and their submenus.
QAction* menu_entry(QMenu& menu, const QString& text) {
    for (QAction* action : menu.actions()) {
        if (action->text() == text)
            return action;
        if (action->menu() != nullptr)
            if (QAction* found = menu_entry(*action->menu(), text))
                return found;
    }
    return nullptr;
}

QAction* menu_entry(QMainWindow& frame, const QString& text) {
    for (QAction* top : frame.menuBar()->actions())
        if (top->menu() != nullptr)
            if (QAction* found = menu_entry(*top->menu(), text))
                return found;
    return nullptr;
}

QDialog* manager_dialog() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(widget);
            dialog != nullptr && dialog->isVisible() &&
            dialog->findChild<QTreeWidget*>("velloran-list") != nullptr)
            return dialog;
    return nullptr;
}

QPushButton* push_button(QWidget& parent, const QString& text) {
    for (auto* button : parent.findChildren<QPushButton*>())
        if (button->text() == text)
            return button;
    return nullptr;
}

bool has_label(QWidget& parent, const QString& text) {
    for (auto* label : parent.findChildren<QLabel*>())
        if (label->text() == text)
            return true;
    return false;
}

TEST_F(MachineManagerScreenshot, ManageMachinesListsTheLibraryAndEditsTheSelectedMachine) {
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
    const velloran_ui_app::services::ServerConnection connection{client, *replica};

    // A default machine, so the list has one to mark.
    velloran_ui_app::services::machine::MachineState machines;
    machines.set_connection(connection);
    library::MachineDefinition laser = library::MachineDefinition::new_machine();
    laser.name = "Shop Laser";
    laser.supports_laser = true;
    const auto created = library::create_library_machine(
        std::make_shared<const velloran_ui_app::services::ServerConnection>(connection),
        laser.to_write());
    ASSERT_TRUE(created);
    ASSERT_TRUE(library::make_default_library_machine(machines, created->id));

    TempDir home;
    auto store = prefs::load_settings_store(home.path(), home.path());
    auto app = std::make_shared<velloran_ui_app::context::AppContext>(
        home.path(), store,
        std::make_shared<prefs::PreferencesController>(prefs::SettingsSection("preferences", store),
                                                       prefs::read_preferences(*store),
                                                       prefs::read_window_state(*store)));
    app->connection.set(connection);
    auto built = ui::build_ui(
        ui::wire_shell(app, {.dialogs = dialogs::make_dialog_service(), .file_dialogs = nullptr}),
        lib_qt::ui_executor(), std::make_shared<const std::function<void()>>([] {}));
    ASSERT_TRUE(built.has_value()) << built.error().message;
    auto controller = ui::main_controller(*built->controllers);
    ASSERT_NE(controller, nullptr);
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

    QAction* entry = menu_entry(*frame, "Manage Machines...");
    ASSERT_NE(entry, nullptr);
    entry->trigger();
    ASSERT_TRUE(settle([] { return manager_dialog() != nullptr; }));
    QDialog* dialog = manager_dialog();
    EXPECT_EQ(dialog->windowTitle(), "Machines");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog, testing::kWindowWaitMs));
    auto* list = dialog->findChild<QTreeWidget*>("velloran-list");
    ASSERT_TRUE(settle([&] { return list->topLevelItemCount() > 0; }));

    QTreeWidgetItem* marked = nullptr;
    for (QTreeWidgetItemIterator it(list); *it != nullptr; ++it)
        if ((*it)->text(0) == "Shop Laser (default)")
            marked = *it;
    ASSERT_NE(marked, nullptr) << "the default machine's row";
    list->setCurrentItem(marked);
    ASSERT_TRUE(settle([&] { return push_button(*dialog, "Save Changes") != nullptr; }));
    ASSERT_TRUE(settle([&] {
        return list->currentItem() != nullptr && list->currentItem()->text(0) == marked->text(0);
    }));
    EXPECT_TRUE(has_label(*dialog, "X (mm):"));
    EXPECT_NE(push_button(*dialog, "Make Default"), nullptr);
    EXPECT_FALSE(push_button(*dialog, "Make Default")->isEnabled());
    EXPECT_TRUE(push_button(*dialog, "Add")->isEnabled());
    testing::run_ui_tasks();
    QTest::qWait(200);

    const QImage shot = dialog->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    ASSERT_TRUE(
        shot.save(QString::fromStdString((folder / "manage-machines.png").string()), "PNG"));

    dialog->reject();
    testing::run_ui_tasks();
    controller->shutdown();
    testing::run_ui_tasks();
    bridge::empty_main_window();
    built->controllers.reset();
    controller.reset();
    testing::run_ui_tasks();
    velloran_client::library::close_library_replica(**replica);
    app->project_mutations.stop();
    app->library.stop();
}

}  // namespace
}  // namespace velloran_qt::machine_manager_window_test
