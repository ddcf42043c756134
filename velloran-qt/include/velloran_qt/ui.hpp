#pragma once
// build_ui: brings the main window up on the GUI thread. It wires the
// window's controllers, creates the view-side state that the widgets and the
// logic share (the canvas state, the status notifier), builds the main window around the
// controllers' receiver, stores it in the GUI thread's slot, lets the controllers attach to it and
// shows it at 1280 × 800.

#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "lib_ui_kit/task.hpp"

namespace velloran_qt::bridge::ffi {
class Events;
}

namespace velloran_qt::canvas {
class CanvasState;
}

namespace velloran_qt::notice {
class StatusNotifier;
}

namespace velloran_qt::ui {

inline constexpr int kMainWindowWidth = 1280;
inline constexpr int kMainWindowHeight = 800;

// The wiring's failure, handed back by build_ui unchanged.
struct WiringError {
    std::string message;
    friend bool operator==(const WiringError&, const WiringError&) = default;
};

// Asks the Qt application to quit; the receiver runs it once every tab has
// closed.
using QuitCallback = std::shared_ptr<const std::function<void()>>;

// The state of one main window that its receiver and the logic share.
struct WindowShares {
    lib_ui_kit::Executor ui_executor;
    // One per main window.
    std::shared_ptr<canvas::CanvasState> canvas;
    std::shared_ptr<notice::StatusNotifier> notifier;
    QuitCallback quit;
};

// The window's controllers, as the wiring made them.
class WiredControllers {
  public:
    virtual ~WiredControllers() = default;
    // The main window's receiver over the controllers and the shares.
    virtual std::unique_ptr<bridge::ffi::Events> make_events(const WindowShares& shares) = 0;
    // Once the window is in its slot, before it is shown: the controllers
    // install their view of it, bind it to their state and start observing.
    virtual void attach_window(const WindowShares& shares) = 0;
    // Before the window is destroyed, after the controllers' shutdown: the
    // controllers let go of their view of it and of everything else that
    // holds the canvas, so that its renderer goes with the window and never
    // outlives the Qt application, whatever still holds the controllers.
    virtual void detach_window() {}
};

// Creates the controllers, their threads and subscriptions.
using WireUi = std::function<std::expected<std::shared_ptr<WiredControllers>, WiringError>(
    const lib_ui_kit::Executor& ui_executor)>;

// What the window start-up keeps until shutdown. Dropping it releases the
// references; it does not destroy the window (emptying the slot does).
struct WindowHandle {
    std::shared_ptr<WiredControllers> controllers;
    WindowShares shares;
};

// GUI thread, after the Qt application exists. A failing wiring is returned
// unchanged, with nothing created and nothing shown. A window already in
// the slot is destroyed before the new one is stored.
[[nodiscard]] std::expected<WindowHandle, WiringError> build_ui(const WireUi& wire_ui,
                                                                lib_ui_kit::Executor ui_executor,
                                                                QuitCallback quit);

}  // namespace velloran_qt::ui
