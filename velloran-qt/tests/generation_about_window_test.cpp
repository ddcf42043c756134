// The whole window under Xvfb over the built server, with the window's own
// dialogs: Generate pressed in the generation panel on the plate project
// until the panel reads "Complete ✓" with its summary, then the About
// dialog after the start-up's release check failed against a closed port;
// both left as PNGs in the test's output folder.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "canvas_test_support.hpp"
#include "lib_qt/about.hpp"
#include "lib_qt/ui_task_queue.hpp"
#include "plate_project.hpp"
#include "qt_app.hpp"
#include "test_client.hpp"
#include "test_support.hpp"
#include "velloran_client/library/replica.hpp"
#include "velloran_client/project/replica.hpp"
#include "velloran_client/rest/client.hpp"
#include "velloran_qt/dialogs.hpp"
#include "velloran_qt/main_window.hpp"
#include "velloran_qt/wire.hpp"
#include "velloran_ui_app/context/context.hpp"
#include "velloran_ui_app/controllers/help_actions.hpp"
#include "velloran_ui_app/controllers/main.hpp"

namespace velloran_qt::generation_about_window_test {
namespace {

namespace prefs = velloran_ui_app::prefs;
namespace plate = velloran_server::testing::plate;
using lib_service::testing::TempDir;
using velloran_server::testing::EventStream;
using velloran_server::testing::HttpClient;
using velloran_server::testing::Json;
using velloran_server::testing::ServerProcess;
using Kind = velloran_ui_app::services::release::UpdateStatus::Kind;

class GenerationAboutScreenshot : public testing::QtApp {
  protected:
    // The window's canvas draws through Mesa, whose leftovers at exit are
    // suppressed by library name only while it stays loaded.
    void SetUp() override {
        lib_qt_canvas::testing::keep_gl_driver_loaded();
        QtApp::SetUp();
    }
    void TearDown() override {
        ::unsetenv("VELLORAN_RELEASE_FEED");
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->windowTitle() == QStringLiteral("About Velloran"))
                delete widget;
        QtApp::TearDown();
    }
};

// A port of 127.0.0.1 that nobody listens on: bound, read and let go.
uint16_t closed_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof at;
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 &&
                       ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size) == 0;
    ::close(fd);
    return bound ? ntohs(at.sin_port) : 1;
}

void save(QWidget& widget, const std::filesystem::path& path) {
    const QImage image = widget.grab().toImage();
    ASSERT_FALSE(image.isNull());
    ASSERT_TRUE(image.save(QString::fromStdString(path.string()), "PNG")) << path;
}

TEST_F(GenerationAboutScreenshot, GenerateThenTheUpdatesOfTheAboutDialog) {
    const char* output = std::getenv("VELLORAN_TEST_OUTPUT");
    ASSERT_NE(output, nullptr);
    const std::filesystem::path folder(output);
    std::filesystem::create_directories(folder);

    auto server = ServerProcess::start_server(VELLORAN_EXE);
    HttpClient http(server->port());
    const auto set = http.request(
        "PUT", "/preferences/generation",
        Json{{"auto_generate_toolpaths", false}, {"generation_debounce_ms", 0}}.dump());
    ASSERT_EQ(set.status, 200u) << set.body;
    EventStream events(server->port());
    const plate::Plate drawing;
    auto project = plate::build_plate_project(http, events, drawing);
    ASSERT_TRUE(project) << project.error();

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

    std::vector<std::string> opened;
    auto built = ui::build_ui(
        ui::wire_shell(
            app, {.dialogs = dialogs::make_dialog_service(),
                  .file_dialogs = nullptr,
                  .opener = [&](std::string_view address) -> std::expected<void, std::string> {
                      opened.emplace_back(address);
                      return {};
                  }}),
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

    // The start-up's check, against a port nobody answers on: the start
    // returns at once and the check fails on its own thread.
    const std::string feed = "https://127.0.0.1:" + std::to_string(closed_port()) + "/latest.json";
    ASSERT_EQ(::setenv("VELLORAN_RELEASE_FEED", feed.c_str(), 1), 0);
    velloran_ui_app::controllers::help_actions::start_release_check_at_startup(
        controller->release_check);

    // The plate in a tab; Generate pressed in the window.
    auto replica = velloran_client::project::open_project_replica(client, project->id, true);
    ASSERT_TRUE(replica);
    ASSERT_TRUE(controller->tabs->open_tab(std::move(*replica), std::nullopt));
    auto* generate = frame->findChild<QPushButton*>(QStringLiteral("generate-button"));
    ASSERT_NE(generate, nullptr);
    ASSERT_TRUE(settle([&] { return generate->isVisible() && generate->isEnabled(); }));
    QTest::mouseClick(generate, Qt::LeftButton);
    std::string summary;
    ASSERT_TRUE(lib_service::testing::wait_until(
        [&] {
            testing::run_ui_tasks();
            const auto panel = controller->generation.bar->panel();
            summary = panel.summary;
            return panel.status_line == "Complete \u2713" && !panel.summary.empty() &&
                   controller->generation.bar->buttons().export_enabled;
        },
        std::chrono::seconds(120)))
        << controller->generation.bar->panel().status_line.value_or("");
    // The panel shows what the bar says.
    QWidget* panel = generate->parentWidget();
    bool summary_shown = false;
    ASSERT_TRUE(settle([&] {
        for (const QLabel* label : panel->findChildren<QLabel*>())
            summary_shown =
                summary_shown ||
                (label->isVisible() && label->text().contains(QString::fromStdString(summary)));
        return summary_shown && generate->text() == QStringLiteral("Generate");
    })) << summary;
    save(*panel, folder / "generation-panel.png");

    // Help ▸ About once the check has failed: the Updates line says so and
    // offers to check again.
    ASSERT_TRUE(settle([&] { return controller->release_check->status().kind == Kind::Failed; }));
    QAction* about = nullptr;
    for (QAction* top : frame->menuBar()->actions())
        for (QAction* action : top->menu()->actions())
            if (action->text().startsWith(QStringLiteral("About Velloran")))
                about = action;
    ASSERT_NE(about, nullptr);
    about->trigger();
    ASSERT_TRUE(settle([&] {
        return lib_qt::describe_about_windows().find(
                   "line updates Updates: Could not check for updates.") != std::string::npos;
    })) << lib_qt::describe_about_windows();
    EXPECT_NE(lib_qt::describe_about_windows().find("button check Check for Updates"),
              std::string::npos)
        << lib_qt::describe_about_windows();
    QWidget* dialog = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget->windowTitle() == QStringLiteral("About Velloran"))
            dialog = widget;
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog, testing::kWindowWaitMs));
    save(*dialog, folder / "about-updates.png");
    EXPECT_TRUE(opened.empty());

    controller->shutdown();
    for (const auto& tab : controller->tabs->tabs->items())
        controller->tabs->close_tab(tab);
    testing::run_ui_tasks();
    testing::take_window_down(*built);
    controller.reset();
    testing::run_ui_tasks();
    velloran_client::library::close_library_replica(**library);
    app->project_mutations.stop();
    app->library.stop();
}

}  // namespace
}  // namespace velloran_qt::generation_about_window_test
