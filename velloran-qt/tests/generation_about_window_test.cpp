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
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "lib_qt/about.hpp"
#include "plate_project.hpp"
#include "test_client.hpp"
#include "test_support.hpp"
#include "velloran_client/project/replica.hpp"
#include "velloran_qt/dialogs.hpp"
#include "velloran_ui_app/controllers/help_actions.hpp"
#include "velloran_ui_app/controllers/main.hpp"
#include "widget_lookup.hpp"
#include "wired_window.hpp"

namespace velloran_qt::generation_about_window_test {
namespace {

namespace plate = velloran_server::testing::plate;
using testing::settle;
using velloran_server::testing::EventStream;
using velloran_server::testing::HttpClient;
using velloran_server::testing::Json;
using Kind = velloran_ui_app::services::release::UpdateStatus::Kind;

class GenerationAboutScreenshot : public testing::WindowQtApp {
  protected:
    void TearDown() override {
        ::unsetenv("VELLORAN_RELEASE_FEED");
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->windowTitle() == QStringLiteral("About Velloran"))
                delete widget;
        WindowQtApp::TearDown();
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

TEST_F(GenerationAboutScreenshot, GenerateThenTheUpdatesOfTheAboutDialog) {
    const std::filesystem::path folder = testing::output_folder();
    ASSERT_FALSE(folder.empty());
    std::vector<std::string> opened;
    testing::WiredWindow window;
    window.start_server();
    HttpClient http(window.server->port());
    const auto set = http.request(
        "PUT", "/preferences/generation",
        Json{{"auto_generate_toolpaths", false}, {"generation_debounce_ms", 0}}.dump());
    ASSERT_EQ(set.status, 200u) << set.body;
    EventStream events(window.server->port());
    const plate::Plate drawing;
    auto project = plate::build_plate_project(http, events, drawing);
    ASSERT_TRUE(project) << project.error();

    ASSERT_NO_FATAL_FAILURE(
        window.open({.dialogs = dialogs::make_dialog_service(),
                     .opener = [&](std::string_view address) -> std::expected<void, std::string> {
                         opened.emplace_back(address);
                         return {};
                     }}));
    QMainWindow* frame = window.frame;
    const auto& controller = window.controller;

    // The start-up's check, against a port nobody answers on: the start
    // returns at once and the check fails on its own thread.
    const std::string feed = "https://127.0.0.1:" + std::to_string(closed_port()) + "/latest.json";
    ASSERT_EQ(::setenv("VELLORAN_RELEASE_FEED", feed.c_str(), 1), 0);
    velloran_ui_app::controllers::help_actions::start_release_check_at_startup(
        controller->release_check);

    // The plate in a tab; Generate pressed in the window.
    auto replica = velloran_client::project::open_project_replica(window.client, project->id, true);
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
    ASSERT_NO_FATAL_FAILURE(testing::save_grab(*panel, folder / "generation-panel.png"));

    // Help ▸ About once the check has failed: the Updates line says so and
    // offers to check again.
    ASSERT_TRUE(settle([&] { return controller->release_check->status().kind == Kind::Failed; }));
    QAction* about = testing::menu_entry_starting(*frame, QStringLiteral("About Velloran"));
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
    ASSERT_NO_FATAL_FAILURE(testing::save_grab(*dialog, folder / "about-updates.png"));
    EXPECT_TRUE(opened.empty());
}

}  // namespace
}  // namespace velloran_qt::generation_about_window_test
