#pragma once
// The whole shell against the built server, as the window tests drive it:
// build_ui over wire_shell with an application context of its own (in a
// temporary home), connected to the server through
// a window client and the library replica, and taken down in the program's
// order before Qt goes.

#include <QMainWindow>
#include <QTest>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app_context_support.hpp"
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
#include "velloran_ui_app/services/server_connection.hpp"
#include "widget_lookup.hpp"

namespace velloran_qt::testing {

// The application of the tests that show the main window: its canvas draws
// through Mesa, whose leftovers at exit are suppressed by library name only
// while it stays loaded.
class WindowQtApp : public QtApp {
  protected:
    void SetUp() override {
        lib_qt_canvas::testing::keep_gl_driver_loaded();
        QtApp::SetUp();
    }
};

// Runs the GUI thread's work until `done` holds or the wait's limit passes.
inline bool settle(const std::function<bool()>& done) {
    return lib_service::testing::wait_until([&] {
        run_ui_tasks();
        return done();
    });
}

// What the window is built with: the shell's services and what quitting
// does (nothing when none is given).
struct WindowServices {
    std::shared_ptr<dialogs::DialogService> dialogs = nullptr;
    std::shared_ptr<dialogs::FileDialogService> file_dialogs = nullptr;
    velloran_ui_app::services::help::Opener opener = nullptr;
    ui::QuitCallback quit = nullptr;
};

// One main window wired by wire_shell over the built server. The steps
// assert: call them under ASSERT_NO_FATAL_FAILURE. `take_down` (or the
// destructor) must run while Qt is still there: a fixture that holds one
// calls it in TearDown before QtApp's.
struct WiredWindow {
    WiredWindow() = default;
    WiredWindow(const WiredWindow&) = delete;
    WiredWindow& operator=(const WiredWindow&) = delete;
    ~WiredWindow() { take_down(); }

    // The built server for this window alone; it stops last.
    void start_server() {
        server = velloran_server::testing::ServerProcess::start_server(VELLORAN_EXE);
    }

    // The client of the server on `port` (a window client unless one is
    // given) and the library replica over it.
    void connect(uint16_t port,
                 std::shared_ptr<const velloran_client::rest::ApiClient> given = {}) {
        client = given != nullptr ? std::move(given)
                                  : velloran_client::rest::new_api_client(
                                        "http://127.0.0.1:" + std::to_string(port),
                                        velloran_client::rest::window_client_options());
        auto replica = velloran_client::library::start_library_replica(client);
        ASSERT_TRUE(replica);
        library = *replica;
    }

    // Connected to this window's own server, started now unless it runs.
    void connect() {
        if (server == nullptr)
            start_server();
        ASSERT_NO_FATAL_FAILURE(connect(server->port()));
    }

    velloran_ui_app::services::ServerConnection connection() const { return {client, library}; }

    // The window built and shown: connected first (to a server of its own
    // when none was started) unless `connect` came before.
    void open(WindowServices services) {
        if (library == nullptr) {
            ASSERT_NO_FATAL_FAILURE(connect());
        }
        app = app_context_in(home.path());
        app->connection.set(connection());
        ui::QuitCallback quit = services.quit != nullptr
                                    ? std::move(services.quit)
                                    : std::make_shared<const std::function<void()>>([] {});
        auto wired =
            ui::build_ui(ui::wire_shell(app, {.dialogs = std::move(services.dialogs),
                                              .file_dialogs = std::move(services.file_dialogs),
                                              .opener = std::move(services.opener)}),
                         lib_qt::ui_executor(), std::move(quit));
        ASSERT_TRUE(wired.has_value()) << wired.error().message;
        built = std::move(*wired);
        controller = ui::main_controller(*built.controllers);
        ASSERT_NE(controller, nullptr);
        frame = exposed_frame();
        ASSERT_NE(frame, nullptr) << "the main window is not shown";
    }

    // The controller stopped and every tab closed, with the window still
    // up; `take_down` does it first when a test has not.
    void shut_down_controller() {
        if (controller != nullptr && !controller_shut_) {
            controller_shut_ = true;
            controller->shutdown();
            for (const auto& tab : controller->tabs->tabs->items())
                controller->tabs->close_tab(tab);
        }
        run_ui_tasks();
    }

    // The window goes, then the controller, the library replica, the
    // context's threads and, last, the window's own server.
    void take_down() {
        if (taken_down_)
            return;
        taken_down_ = true;
        shut_down_controller();
        take_window_down(built);
        frame = nullptr;
        controller.reset();
        run_ui_tasks();
        if (library != nullptr)
            velloran_client::library::close_library_replica(*library);
        if (app != nullptr) {
            app->project_mutations.stop();
            app->library.stop();
        }
        server.reset();
    }

    std::unique_ptr<velloran_server::testing::ServerProcess> server;
    std::shared_ptr<const velloran_client::rest::ApiClient> client;
    std::shared_ptr<velloran_client::library::LibraryReplica> library;
    lib_service::testing::TempDir home;
    std::shared_ptr<velloran_ui_app::context::AppContext> app;
    ui::WindowHandle built;
    std::shared_ptr<velloran_ui_app::controllers::main::MainController> controller;
    QMainWindow* frame = nullptr;

  private:
    bool controller_shut_ = false;
    bool taken_down_ = false;
};

}  // namespace velloran_qt::testing
