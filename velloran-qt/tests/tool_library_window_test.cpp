// The tool library dialog from the whole window under Xvfb over the built
// server and its seeded library: the "Tool Library..." entry opens the
// manager, selecting a tool shows its page, selecting a preset its form,
// whose "Edit..." button opens the materials filter; screenshots of each are
// left in the test's output folder.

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
#include <algorithm>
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

namespace velloran_qt::tool_library_window_test {
namespace {

namespace prefs = velloran_ui_app::prefs;
using lib_service::testing::TempDir;
using velloran_server::testing::ServerProcess;

class ToolLibraryScreenshot : public testing::QtApp {
  protected:
    // The main window's canvas draws through Mesa, whose leftovers at exit
    // are suppressed by library name only while it stays loaded.
    void SetUp() override {
        lib_qt_canvas::testing::keep_gl_driver_loaded();
        QtApp::SetUp();
    }
};

QAction* menu_entry(QMainWindow& frame, const QString& text) {
    for (QAction* top : frame.menuBar()->actions())
        if (top->menu() != nullptr)
            for (QAction* action : top->menu()->actions())
                if (action->text() == text)
                    return action;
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

// How many rows the item hangs under.
int depth_of(const QTreeWidgetItem* item) {
    int depth = 0;
    for (const QTreeWidgetItem* up = item->parent(); up != nullptr; up = up->parent())
        ++depth;
    return depth;
}

QDialog* visible_dialog(const QString& title) {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(widget);
            dialog != nullptr && dialog->isVisible() && dialog->windowTitle() == title)
            return dialog;
    return nullptr;
}

QPushButton* push_button(QWidget& parent, const QString& text) {
    for (auto* button : parent.findChildren<QPushButton*>())
        if (button->text() == text && button->isVisible())
            return button;
    return nullptr;
}

TEST_F(ToolLibraryScreenshot, TheToolLibraryOpensFromTheMenuAndShowsTheSelectedToolsPage) {
    const char* output = std::getenv("VELLORAN_TEST_OUTPUT");
    ASSERT_NE(output, nullptr);
    const std::filesystem::path folder(output);
    std::filesystem::create_directories(folder);

    auto server = ServerProcess::start_server(VELLORAN_EXE);
    const auto client =
        velloran_client::rest::new_api_client("http://127.0.0.1:" + std::to_string(server->port()),
                                              velloran_client::rest::window_client_options());
    auto library = velloran_client::library::start_library_replica(client);
    ASSERT_TRUE(library);
    ASSERT_FALSE(velloran_client::library::library_snapshot(*(*library)->core())->tools.empty())
        << "the server seeds its library";
    TempDir home;
    auto store = prefs::load_settings_store(home.path(), home.path());
    auto app = std::make_shared<velloran_ui_app::context::AppContext>(
        home.path(), store,
        std::make_shared<prefs::PreferencesController>(prefs::SettingsSection("preferences", store),
                                                       prefs::read_preferences(*store),
                                                       prefs::read_window_state(*store)));
    app->connection.set(velloran_ui_app::services::ServerConnection{client, *library});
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

    QAction* entry = menu_entry(*frame, "Tool Library...");
    ASSERT_NE(entry, nullptr);
    entry->trigger();
    ASSERT_TRUE(settle([] { return manager_dialog() != nullptr; }));
    QDialog* dialog = manager_dialog();
    EXPECT_EQ(dialog->windowTitle(), "Tool Library");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog, testing::kWindowWaitMs));
    auto* list = dialog->findChild<QTreeWidget*>("velloran-list");
    ASSERT_TRUE(settle([&] { return list->topLevelItemCount() > 0; }));

    // The first tool row: a maker, a kind, then its tools.
    QTreeWidgetItem* first_tool = nullptr;
    for (QTreeWidgetItemIterator it(list); *it != nullptr && first_tool == nullptr; ++it)
        if ((*it)->parent() != nullptr && (*it)->parent()->parent() != nullptr &&
            (*it)->parent()->parent()->parent() == nullptr)
            first_tool = *it;
    ASSERT_NE(first_tool, nullptr);
    const QString tool_text = first_tool->text(0);
    list->setCurrentItem(first_tool);
    ASSERT_TRUE(settle([&] { return push_button(*dialog, "Save Tool") != nullptr; }));
    ASSERT_TRUE(settle([&] {
        return list->currentItem() != nullptr && list->currentItem()->text(0) == tool_text;
    }));
    EXPECT_TRUE(tool_text.endsWith(")")) << tool_text.toStdString();
    EXPECT_TRUE(push_button(*dialog, "Save Tool")->isEnabled());
    EXPECT_NE(push_button(*dialog, "Add Tool"), nullptr);
    testing::run_ui_tasks();
    QTest::qWait(200);

    const QImage shot = dialog->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    ASSERT_TRUE(shot.save(QString::fromStdString((folder / "tool-library.png").string()), "PNG"));

    // A preset of a tool: its form with the save button, then its
    // materials filter.
    QTreeWidgetItem* first_preset = nullptr;
    for (QTreeWidgetItemIterator it(list); *it != nullptr && first_preset == nullptr; ++it)
        if (depth_of(*it) == 3)
            first_preset = *it;
    ASSERT_NE(first_preset, nullptr) << "the seeded library has presets";
    list->setCurrentItem(first_preset);
    ASSERT_TRUE(settle([&] { return push_button(*dialog, "Save Preset") != nullptr; }));
    EXPECT_TRUE(push_button(*dialog, "Save Preset")->isEnabled());
    testing::run_ui_tasks();
    QTest::qWait(200);
    const QImage preset_shot = dialog->grab().toImage();
    ASSERT_TRUE(preset_shot.save(
        QString::fromStdString((folder / "tool-library-preset.png").string()), "PNG"));

    QPushButton* edit = push_button(*dialog, "Edit...");
    ASSERT_NE(edit, nullptr);
    edit->click();
    ASSERT_TRUE(settle([] { return visible_dialog("Materials") != nullptr; }));
    QDialog* filter = visible_dialog("Materials");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(filter, testing::kWindowWaitMs));
    const auto labels = filter->findChildren<QLabel*>();
    EXPECT_TRUE(std::ranges::any_of(
        labels, [](QLabel* label) { return label->text() == "Ticked:" && label->isVisible(); }));
    testing::run_ui_tasks();
    QTest::qWait(200);
    ASSERT_TRUE(filter->grab().toImage().save(
        QString::fromStdString((folder / "material-filter.png").string()), "PNG"));
    filter->reject();
    testing::run_ui_tasks();

    dialog->reject();
    testing::run_ui_tasks();
    controller->shutdown();
    testing::run_ui_tasks();
    testing::take_window_down(*built);
    controller.reset();
    testing::run_ui_tasks();
    velloran_client::library::close_library_replica(**library);
    app->project_mutations.stop();
    app->library.stop();
}

}  // namespace
}  // namespace velloran_qt::tool_library_window_test
