#pragma once
// run_gui: the window modes from the server to the shutdown. The server is
// attached to or started, the single-instance lock taken (or the launch
// handed off), the preferences read, the Qt application and the main window
// built, the first project opened, the window opened to later launches and
// the event loop run; then everything is taken down in a fixed order:
// listener, controllers, widgets, Qt, the library replica, the embedded
// server ("stopping the Velloran server"), the preferences save and, last,
// the lock, so a new window of this user takes it only after the
// preferences are written.
//
// Everything runs on the calling (main) thread, which becomes the GUI
// thread. The controllers come from the shell, which the run takes as a
// set of callables so that the wiring plugs in without the run knowing it.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "lib_ui_kit/task.hpp"
#include "velloran/gui/server_link.hpp"
#include "velloran/options.hpp"
#include "velloran_qt/ui.hpp"
#include "velloran_ui_app/context/context.hpp"

namespace velloran::gui {

// What the run has built when the shell wires the window.
struct RunContext {
    // The data folder, preferences.toml with the preferences controller
    // (startCount already raised), the experimental features and the
    // connection slot: the client with the library replica, empty when the
    // server did not answer the health check, the library subscription or
    // the fetch.
    std::shared_ptr<velloran_ui_app::context::AppContext> app;
    std::shared_ptr<const velloran_client::rest::ApiClient> client;
};

// The window's controllers as the run uses them. `wire` is required; a
// missing step does nothing.
struct WindowShell {
    // The controllers' wiring over the run's context, handed to build_ui.
    std::function<velloran_qt::ui::WireUi(const RunContext&)> wire;
    // GUI thread, right after the window is built: the kept file opened, or
    // the server's projects mirrored into tabs and a new project made when
    // none is open.
    std::function<void(const velloran_qt::ui::WindowHandle&,
                       const std::optional<std::filesystem::path>&)>
        open_first_project;
    // GUI thread, right after the first project: the start-up check the run
    // posts to the UI task queue, so it runs once the event loop runs and
    // before any launch or file-open request; none posts nothing.
    std::function<lib_ui_kit::Task(const velloran_qt::ui::WindowHandle&)> setup_check;
    // GUI thread: a launch handed over or a file the operating system asked
    // to open, through the file actions. The window is raised after it.
    std::function<void(const velloran_qt::ui::WindowHandle&, const std::filesystem::path&)>
        open_file;
    // GUI thread, once the event loop has returned: the background task
    // manager and the replica listeners, before the widgets go.
    std::function<void(const velloran_qt::ui::WindowHandle&)> shutdown_controllers;
};

// How the run reaches its surroundings; tests replace the environment.
struct RunEnvironment {
    std::filesystem::path data_dir;
    ServerStartEnvironment server;
    // Passed to Qt as "-platform"; empty for Qt's own choice.
    std::string qt_platform;
};

// The run's outcome: success, or the message the process entry reports
// (exit status 1): a start-up failure, "Velloran is already running.", the
// wiring's error, or "the UI stopped with status <n>".
[[nodiscard]] std::expected<void, std::string> run_gui(const WindowStartOptions& options,
                                                       const WindowShell& shell,
                                                       const RunEnvironment& environment);

}  // namespace velloran::gui
