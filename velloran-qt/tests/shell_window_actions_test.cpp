// The whole shell offscreen over the built server: menu entries and keys of
// the main window built by build_ui with wire_shell reach their code (a new
// project tab, undo of a rename, Ctrl+S saving a project opened from its
// file with "Project saved" in the status line, exit asking about unsaved
// work before it quits).

#include <QAction>
#include <QLabel>
#include <QMainWindow>
#include <QTabBar>
#include <QTest>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "lib_qt/ui_task_queue.hpp"
#include "qt_app.hpp"
#include "recording_dialogs.hpp"
#include "test_client.hpp"
#include "test_support.hpp"
#include "velloran_qt/canvas/state.hpp"
#include "velloran_qt/main_window.hpp"
#include "velloran_qt/wire.hpp"
#include "velloran_ui_app/context/context.hpp"
#include "velloran_ui_app/controllers/file_actions.hpp"
#include "velloran_ui_app/controllers/main.hpp"
#include "velloran_ui_app/services/version.hpp"
#include "widget_lookup.hpp"
#include "wired_window.hpp"

namespace velloran_qt::shell_window_actions_test {
namespace {

namespace prefs = velloran_ui_app::prefs;
namespace file_actions = velloran_ui_app::controllers::file_actions;
using lib_service::testing::TempDir;
using testing::settle;
using velloran_server::testing::HttpClient;
using velloran_server::testing::Json;

class ShellWindowAgainstServer : public testing::QtApp {
  protected:
    // The menu entry whose text starts with `text`; null when none.
    QAction* entry(const QString& text) { return testing::menu_entry_starting(*frame, text); }
    std::string title() const { return frame->windowTitle().toStdString(); }
    // Whether the status line shows `text`.
    bool status_shows(const QString& text) const {
        for (const QLabel* label : frame->findChildren<QLabel*>())
            if (label->text() == text)
                return true;
        return false;
    }

    QMainWindow* frame = nullptr;
};

TEST_F(ShellWindowAgainstServer, MenuEntriesReachTheirCode) {
    auto dialogs = std::make_shared<testing::RecordingDialogs>();
    int quits = 0;
    testing::WiredWindow window;
    ASSERT_NO_FATAL_FAILURE(
        window.open({.dialogs = dialogs,
                     .quit = std::make_shared<const std::function<void()>>([&] { ++quits; })}));
    frame = window.frame;
    const auto& controller = window.controller;
    auto* tab_bar = frame->findChild<QTabBar*>();
    const std::string app_name = velloran_ui_app::services::version::app_name();

    // File ▸ New Project: a tab, active, named in the title.
    ASSERT_NE(entry("New Project"), nullptr);
    entry("New Project")->trigger();
    ASSERT_TRUE(settle([&] {
        return tab_bar->count() == 1 && title().starts_with(app_name + " - New Project");
    })) << title();
    const auto tab = controller->tabs->tabs->items().at(0);

    // Edit ▸ Undo, once the menu offers it, takes a rename back.
    ASSERT_TRUE(tab->session->rename("Bracket"));
    ASSERT_TRUE(settle([&] {
        return title() == app_name + " - Bracket *" && entry("Undo")->isEnabled();
    })) << title();
    entry("Undo")->trigger();
    ASSERT_TRUE(settle([&] { return tab->name->get() == "New Project"; })) << tab->name->get();

    // Ctrl+S on a project opened from its file saves it there: the status
    // line says so, and the file heads the recent files.
    const std::filesystem::path saved = window.home.path() / "plate.vlrn";
    {
        HttpClient http(window.server->port());
        const auto created = http.post("/projects:new", Json{{"name", "Plate"}});
        ASSERT_EQ(created.status, 201u) << created.body;
        const std::string id = created.json()["id"];
        ASSERT_EQ(http.post("/projects/" + id + ":save", Json{{"path", saved.string()}}).status,
                  200u);
        ASSERT_EQ(http.post("/projects/" + id + ":close").status, 204u);
    }
    file_actions::open_project_from_file(controller->files, saved,
                                         file_actions::RecoveryChoice::None);
    ASSERT_TRUE(settle([&] { return tab_bar->count() == 2 && title() == app_name + " - Plate"; }))
        << title();
    ASSERT_FALSE(status_shows("Project saved"));
    QTest::keyClick(frame, Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(settle([&] { return status_shows("Project saved"); }));
    {
        std::lock_guard lock(controller->files->recent_mutex);
        ASSERT_FALSE(controller->files->recent_files.empty());
        EXPECT_EQ(controller->files->recent_files.front().filename(), "plate.vlrn");
    }
    controller->tabs->close_tab(controller->tabs->tabs->items().at(1));
    ASSERT_TRUE(settle([&] {
        return tab_bar->count() == 1 && title().starts_with(app_name + " - New Project");
    })) << title();

    // File ▸ Exit with unsaved work asks first; Cancel keeps everything,
    // Discard closes the tab and quits.
    ASSERT_TRUE(tab->session->rename("Lid"));
    ASSERT_TRUE(settle([&] { return tab->modified->get() && tab->name->get() == "Lid"; }));
    entry("Exit")->trigger();
    testing::run_ui_tasks();
    ASSERT_EQ(dialogs->calls().back(), "unsaved \"Lid\" has unsaved changes");
    dialogs->take_decision()(dialogs::SaveDecision::Cancel);
    ASSERT_TRUE(settle([&] { return quits == 0 && tab_bar->count() == 1; }));
    entry("Exit")->trigger();
    testing::run_ui_tasks();
    dialogs->take_decision()(dialogs::SaveDecision::Discard);
    EXPECT_TRUE(settle([&] { return quits == 1 && tab_bar->count() == 0; }))
        << quits << " " << tab_bar->count();
}

// A window built with wire_shell over an application context of its own,
// with no server.
class ShellWindowLifetime : public testing::QtApp {
  protected:
    std::unique_ptr<ui::WindowHandle> build_window() {
        auto built = ui::build_ui(
            ui::wire_shell(app_, {.dialogs = std::make_shared<testing::RecordingDialogs>(),
                                  .file_dialogs = nullptr}),
            lib_qt::ui_executor(), std::make_shared<const std::function<void()>>([] {}));
        if (!built)
            ADD_FAILURE() << built.error().message;
        return built ? std::make_unique<ui::WindowHandle>(std::move(*built)) : nullptr;
    }
    // The context goes with the test body, before Qt.
    void drop_context() {
        app_->project_mutations.stop();
        app_->library.stop();
        app_.reset();
        preferences_.reset();
    }

    TempDir home_;
    std::shared_ptr<velloran_ui_app::context::AppContext> app_ =
        testing::app_context_in(home_.path());
    std::shared_ptr<prefs::PreferencesController> preferences_ = app_->preferences;
};

// The canvas (and the renderer it would hold) goes with the window and its
// handle, even while something still holds the controllers: the view
// leaves the controller, and nothing the controller keeps holds the canvas.
TEST_F(ShellWindowLifetime, TheCanvasGoesWithTheWindowWhileTheControllerLives) {
    auto handle = build_window();
    ASSERT_NE(handle, nullptr);
    auto controller = ui::main_controller(*handle->controllers);
    ASSERT_NE(controller, nullptr);
    testing::run_ui_tasks();
    ASSERT_NE(controller->view->get(), nullptr);
    // A repaint still queued when the window goes holds nothing either.
    controller->view->get()->request_repaint();
    const std::weak_ptr<canvas::CanvasState> canvas = handle->shares.canvas;

    controller->shutdown();
    handle->controllers->detach_window();
    EXPECT_EQ(controller->view->get(), nullptr);
    bridge::empty_main_window();
    handle.reset();
    EXPECT_TRUE(canvas.expired());
    testing::run_ui_tasks();

    controller.reset();
    drop_context();
}

// The window takes the stored preferences when it is built and follows
// each saved change while it is attached; detached, a change reaches
// nothing.
TEST_F(ShellWindowLifetime, TheViewTakesThePreferencesAndFollowsTheirChanges) {
    preferences_->set_grid_spacing(25.0);
    auto handle = build_window();
    ASSERT_NE(handle, nullptr);
    auto controller = ui::main_controller(*handle->controllers);
    ASSERT_NE(controller, nullptr);
    std::shared_ptr<canvas::CanvasState> canvas = handle->shares.canvas;
    EXPECT_EQ(canvas->lock()->grid_spacing, 25.0);

    preferences_->set_grid_spacing(5.0);
    EXPECT_EQ(canvas->lock()->grid_spacing, 5.0);
    testing::run_ui_tasks();

    controller->shutdown();
    handle->controllers->detach_window();
    preferences_->set_grid_spacing(7.0);
    EXPECT_EQ(canvas->lock()->grid_spacing, 5.0);
    canvas.reset();
    bridge::empty_main_window();
    handle.reset();
    testing::run_ui_tasks();

    controller.reset();
    drop_context();
}

}  // namespace
}  // namespace velloran_qt::shell_window_actions_test
