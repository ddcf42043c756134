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
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "canvas_test_support.hpp"
#include "lib_qt/ui_task_queue.hpp"
#include "qt_app.hpp"
#include "recording_dialogs.hpp"
#include "test_client.hpp"
#include "test_support.hpp"
#include "velloran_client/library/replica.hpp"
#include "velloran_client/project/replica.hpp"
#include "velloran_client/rest/client.hpp"
#include "velloran_client/rest/operation_calls.hpp"
#include "velloran_qt/canvas/state.hpp"
#include "velloran_qt/main_window.hpp"
#include "velloran_qt/wire.hpp"
#include "velloran_ui_app/context/context.hpp"
#include "velloran_ui_app/controllers/main.hpp"
#include "velloran_ui_app/services/version.hpp"

namespace velloran_qt::shell_window_test {
namespace {

namespace prefs = velloran_ui_app::prefs;
using lib_service::testing::TempDir;
using velloran_server::testing::HttpClient;
using velloran_server::testing::Json;
using velloran_server::testing::ServerProcess;

class ShellWindowScreenshot : public testing::QtApp {
  protected:
    // The window's canvas draws through Mesa, whose leftovers at exit are
    // suppressed by library name only while it stays loaded.
    void SetUp() override {
        lib_qt_canvas::testing::keep_gl_driver_loaded();
        QtApp::SetUp();
    }
};

TEST_F(ShellWindowScreenshot, TwoTabsAndTheTitleWithItsMark) {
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
    TempDir home;
    auto store = prefs::load_settings_store(home.path(), home.path());
    auto app = std::make_shared<velloran_ui_app::context::AppContext>(
        home.path(), store,
        std::make_shared<prefs::PreferencesController>(prefs::SettingsSection("preferences", store),
                                                       prefs::read_preferences(*store),
                                                       prefs::read_window_state(*store)));
    app->connection.set(velloran_ui_app::services::ServerConnection{client, *library});
    auto dialogs = std::make_shared<testing::RecordingDialogs>();

    auto built =
        ui::build_ui(ui::wire_shell(app, {.dialogs = dialogs, .file_dialogs = nullptr}),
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
    const std::string app_name = velloran_ui_app::services::version::app_name();
    ASSERT_TRUE(settle([&] {
        return frame->windowTitle().toStdString() == app_name + " - New Project";
    })) << frame->windowTitle().toStdString();

    // Two projects in two tabs; the second gets unsaved changes.
    HttpClient http(server->port());
    std::vector<std::string> names = {"Bracket", "Lid"};
    for (const std::string& name : names) {
        const auto created = http.post("/projects:new", Json{{"name", name}});
        ASSERT_EQ(created.status, 201u) << created.body;
        auto replica = velloran_client::project::open_project_replica(
            client, created.json()["id"].get<std::string>(), true);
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
    const auto background = built->shares.canvas->lock()->colours.background;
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
    ASSERT_TRUE(shot.save(QString::fromStdString((folder / "shell-window.png").string()), "PNG"));

    controller->shutdown();
    built->controllers->detach_window();
    for (const auto& tab : controller->tabs->tabs->items())
        controller->tabs->close_tab(tab);
    testing::run_ui_tasks();
    bridge::empty_main_window();
    built->controllers.reset();
    controller.reset();
    testing::run_ui_tasks();
    velloran_client::library::close_library_replica(**library);
    app->project_mutations.stop();
    app->library.stop();
}

}  // namespace
}  // namespace velloran_qt::shell_window_test
