// The whole window under Xvfb over the built server: build_ui with the
// shell's wiring, two project tabs, the title with the unsaved mark, the
// menus, the operation buttons enabled with a project open, the machine
// button, the canvas drawing in its background colour, and a screenshot of
// the screen where the window is in the test's output folder.

#include <QGuiApplication>
#include <QImage>
#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>
#include <QTabBar>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "recording_dialogs.hpp"
#include "test_client.hpp"
#include "velloran_client/project/replica.hpp"
#include "velloran_client/rest/operation_calls.hpp"
#include "velloran_qt/canvas/state.hpp"
#include "velloran_qt/main_window.hpp"
#include "velloran_ui_app/controllers/main.hpp"
#include "velloran_ui_app/services/version.hpp"
#include "widget_lookup.hpp"
#include "wired_window.hpp"

namespace velloran_qt::shell_window_test {
namespace {

using testing::settle;
using velloran_server::testing::HttpClient;
using velloran_server::testing::Json;
using ShellWindowScreenshot = testing::WindowQtApp;

TEST_F(ShellWindowScreenshot, TwoTabsAndTheTitleWithItsMark) {
    const std::filesystem::path folder = testing::output_folder();
    ASSERT_FALSE(folder.empty());
    testing::WiredWindow window;
    ASSERT_NO_FATAL_FAILURE(
        window.open({.dialogs = std::make_shared<testing::RecordingDialogs>()}));
    QMainWindow* frame = window.frame;
    const auto& controller = window.controller;
    const std::string app_name = velloran_ui_app::services::version::app_name();
    ASSERT_TRUE(settle([&] {
        return frame->windowTitle().toStdString() == app_name + " - New Project";
    })) << frame->windowTitle().toStdString();

    // Two projects in two tabs; the second gets unsaved changes.
    HttpClient http(window.server->port());
    std::vector<std::string> names = {"Bracket", "Lid"};
    for (const std::string& name : names) {
        const auto created = http.post("/projects:new", Json{{"name", name}});
        ASSERT_EQ(created.status, 201u) << created.body;
        auto replica = velloran_client::project::open_project_replica(
            window.client, created.json()["id"].get<std::string>(), true);
        ASSERT_TRUE(replica);
        ASSERT_TRUE(controller->tabs->open_tab(std::move(*replica), std::nullopt));
    }
    auto tabs = controller->tabs->tabs->items();
    ASSERT_EQ(tabs.size(), 2u);
    velloran_client::rest::OperationCreate pause;
    pause.type = "pause";
    pause.name = "Unsaved";
    ASSERT_TRUE(velloran_client::rest::create_operation(tabs[1]->session->core().replica, pause));

    auto* tab_bar = frame->findChild<QTabBar*>();
    ASSERT_TRUE(settle([&] {
        return tab_bar->count() == 2 && tab_bar->tabText(0) == "Bracket" &&
               tab_bar->tabText(1) == "Lid" && tab_bar->currentIndex() == 1 &&
               frame->windowTitle().toStdString() == app_name + " - Lid *";
    })) << frame->windowTitle().toStdString();
    // The tool bar follows the action states once the window's view is
    // bound to the controllers; until then the machine menu shows the
    // library's enabled machines.
    ASSERT_TRUE(settle([&] {
        return frame->findChild<QToolButton*>("machine-menu")->text().startsWith("Machine");
    }));

    // The operation buttons follow the open project.
    for (const char* name : {"group", "op:Contour", "op:Pocket", "op:Drill"}) {
        const auto* button = frame->findChild<QToolButton*>(name);
        ASSERT_NE(button, nullptr) << name;
        EXPECT_TRUE(settle([&] { return button->isEnabled(); })) << name;
    }
    QStringList menus;
    for (const QAction* menu : frame->menuBar()->actions())
        menus << menu->text();
    EXPECT_EQ(menus.join(" "), "&File &Edit &View &Velloran");
    const auto* tree = frame->findChild<QTreeView*>();
    ASSERT_NE(tree, nullptr);
    EXPECT_TRUE(tree->isVisible());

    // The canvas draws: away from its rulers it shows its background, as
    // the screen shows it (the canvas is a native window of its own).
    lib_qt::CanvasWindow* canvas_window = nullptr;
    bridge::with_main_window([&](MainWindow& window) { canvas_window = window.canvas_window(); });
    ASSERT_NE(canvas_window, nullptr);
    const auto background = window.built.shares.canvas->lock()->colours.background;
    const QColor expected(background[0], background[1], background[2]);
    const auto screen_shot = [&] {
        const QPoint at = frame->mapToGlobal(QPoint(0, 0));
        return frame->screen()
            ->grabWindow(0, at.x(), at.y(), frame->width(), frame->height())
            .toImage();
    };
    QImage shot;
    QPoint corner;
    ASSERT_TRUE(settle([&] {
        shot = screen_shot();
        const QPoint origin =
            canvas_window->mapToGlobal(QPoint(0, 0)) - frame->mapToGlobal(QPoint(0, 0));
        corner = origin + QPoint(canvas_window->width() - 12, 12);
        return shot.rect().contains(corner) && QColor(shot.pixel(corner)) == expected;
    })) << QColor(shot.pixel(corner)).name().toStdString()
        << " at " << corner.x() << "," << corner.y() << ", expected "
        << expected.name().toStdString();
    ASSERT_NO_FATAL_FAILURE(testing::save_png(shot, folder / "shell-window.png"));
}

}  // namespace
}  // namespace velloran_qt::shell_window_test
