#pragma once
// The window's side of UiView: the one object through which the
// controllers drive the main window. Each operation changes state that the
// canvas reads (the bound project, zoom and pan, pick requests, display
// flags, grid spacing) or posts one view call to the main window, or both.
//
// Concurrency: every operation may be called from any thread and returns
// without waiting for the GUI thread; only capture_windows reads widgets,
// and its caller runs on the GUI thread. Locks are short and never nested:
// the display-toggle cell is taken and released before the canvas lock; the
// canvas lock is released before any listener is touched or any callback
// runs.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib_ui_kit/task.hpp"
#include "velloran_qt/bridge.hpp"
#include "velloran_ui_app/view.hpp"

namespace velloran_qt::canvas {
class CanvasState;
}

namespace velloran_qt::notice {
class StatusNotifier;
}

namespace velloran_qt::ui {

namespace view = velloran_ui_app::view;

// What the canvas shows besides the project, each 0 or 1.
struct DisplayToggles {
    uint8_t toolpaths = 1;
    uint8_t rapids = 1;
    uint8_t cut_areas = 1;
    friend bool operator==(const DisplayToggles&, const DisplayToggles&) = default;
};

// Shared by the window view and the main window's receiver, which changes
// one flag at a time.
struct DisplayToggleCell {
    std::mutex mutex;
    DisplayToggles value;
};

struct UndoRedoCaptions {
    bool can_undo = false;
    std::string undo;
    bool can_redo = false;
    std::string redo;
    friend bool operator==(const UndoRedoCaptions&, const UndoRedoCaptions&) = default;
};

// "Undo" or "Undo <description>" when there is a description and the
// command can be undone; likewise "Redo". None gives both plain, disabled.
UndoRedoCaptions undo_redo_captions(const std::optional<view::UndoRedoState>& state);

// The view calls of the menu bar and tool bar, which their owner supplies;
// each runs on the GUI thread with the main window. An empty one is skipped.
struct MenuViewCalls {
    std::function<void(MainWindow&, const UndoRedoCaptions&)> set_undo_redo;
    std::function<void(MainWindow&, view::ActionStates)> set_action_states;
    std::function<void(MainWindow&, DisplayToggles)> set_display_toggles;
};

struct WindowViewSetup {
    std::shared_ptr<canvas::CanvasState> canvas;
    std::shared_ptr<notice::StatusNotifier> notifier;
    std::shared_ptr<DisplayToggleCell> toggles;
    // Carries a view call to the GUI thread, where it goes through
    // with_main_window; bridge::post_window_call when empty.
    std::function<void(bridge::WindowCall)> post_window_call;
    MenuViewCalls menus;
    // The window observers' refresh of the machine menu and the canvas's
    // work area; nothing when empty.
    std::function<void()> refresh_machines;
};

class WindowView final : public view::UiView {
  public:
    explicit WindowView(WindowViewSetup setup);
    // Leaves the followed task status source.
    ~WindowView() override;
    WindowView(const WindowView&) = delete;
    WindowView& operator=(const WindowView&) = delete;

    void bind_session(std::optional<velloran_ui_app::canvas::CanvasBinding> binding) override;
    void show_undo_redo(const std::optional<view::UndoRedoState>& state) override;
    void set_pending_changes(uint64_t count) override;
    void bind_task_status(
        std::shared_ptr<velloran_ui_app::tasks::TaskStatusSource> source) override;
    void before_bind(const velloran_ui_app::selection::Selection& selection) override;
    void after_bind() override;
    void request_repaint() override;
    void request_redraw() override;
    void show_notice(std::string_view text) override;
    void refresh_machine(std::string_view machine_name) override;
    void update_machine(std::string_view machine_name) override;
    void apply_preferences(
        std::shared_ptr<velloran_ui_app::prefs::Preferences> preferences) override;
    void zoom_in() override;
    void zoom_out() override;
    void zoom_to_fit() override;
    void reset_view() override;
    std::optional<view::RenderingReport> rendering_report() override;
    std::vector<view::WindowCapture> capture_windows() override;
    void set_pick_request(view::PickRequestUpdate update) override;
    void show_action_states(view::ActionStates states) override;
    void show_generation_buttons(std::string_view caption, uint8_t export_enabled) override;
    void show_generation_panel(const velloran_ui_app::generation::GenerationPanel& state) override;
    void shutdown() override;

    // Stores the flags in the cell and the canvas, asks for a repaint and
    // posts them to the menus. Also the receiver's toggle actions.
    void apply_display_toggles(DisplayToggles toggles);

  private:
    // The task status source the status line follows, with the ids of the
    // three listeners registered on it.
    struct FollowedTaskStatus {
        std::shared_ptr<velloran_ui_app::tasks::TaskStatusSource> source;
        uint64_t busy_listener = 0;
        uint64_t fraction_listener = 0;
        uint64_t text_listener = 0;
    };

    void post(bridge::WindowCall call) const;
    static void leave_task_status(const FollowedTaskStatus& followed);

    const std::shared_ptr<canvas::CanvasState> canvas_;
    const std::shared_ptr<notice::StatusNotifier> notifier_;
    const std::shared_ptr<DisplayToggleCell> toggles_;
    const std::function<void(bridge::WindowCall)> post_window_call_;
    const MenuViewCalls menus_;
    const std::function<void()> refresh_machines_;
    std::mutex task_status_mutex_;
    std::optional<FollowedTaskStatus> task_status_;
};

// GUI thread: raises the main window, trying again later while a view call
// holds it; nothing without a window.
void raise_main_window();

}  // namespace velloran_qt::ui
