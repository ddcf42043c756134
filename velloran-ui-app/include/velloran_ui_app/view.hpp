#pragma once
// How the window's logic drives the window's view without touching a
// widget: one interface whose operations keep a fixed order, implemented by
// the main window's view object. Controllers, background tasks and replica
// listeners call it from any thread; every operation returns without
// waiting for the GUI thread (only capture_windows reads widgets, and its
// caller runs on the GUI thread).

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velloran_client/records/undo_state.hpp"
#include "velloran_ui_app/canvas/records.hpp"
#include "velloran_ui_app/selection/selection.hpp"

namespace velloran_ui_app::tasks {
// The background task manager's busy flag, progress fraction and text.
struct TaskStatusSource;
}  // namespace velloran_ui_app::tasks

namespace velloran_ui_app::prefs {
// The shared preferences record.
class Preferences;
}  // namespace velloran_ui_app::prefs

namespace velloran_ui_app::generation {
// The generation panel as the generation control builds it.
struct GenerationPanel;
}  // namespace velloran_ui_app::generation

namespace velloran_ui_app::view {

// Which project actions the window enables and which machine groups it
// shows: six flags, each 0 or 1, in the order the view receives them.
struct ActionStates {
    uint8_t project_open = 0;
    uint8_t path_current = 0;
    uint8_t part_selected = 0;
    uint8_t machine_spindle = 0;
    uint8_t machine_laser = 0;
    uint8_t waste_selected = 0;
    friend bool operator==(const ActionStates&, const ActionStates&) = default;
};

// The Undo and Redo captions' source; none disables both.
using UndoRedoState = velloran_client::records::UndoStateDto;

struct ReportScreenshot {
    // Red, green, blue, alpha per pixel, rows top to bottom.
    std::vector<uint8_t> rgba;
    uint32_t width = 0;
    uint32_t height = 0;
};

struct RenderingReport {
    std::string text;
    std::optional<ReportScreenshot> screenshot;
};

struct WindowCapture {
    // The window title, else its object name, else "window".
    std::string name;
    std::vector<uint8_t> png;
};

// The complete new value of one of the canvas's pick requests.
struct PickRequestUpdate {
    enum class Kind : uint8_t {
        EntryPoint = 0,
        Paths = 1,
        PathsOnce = 2,
        Dogbone = 3,
        Tab = 4,
    };
    Kind kind = Kind::EntryPoint;
    std::optional<std::string> id;
    // Dogbone only; passed on unchanged.
    uint64_t dogbone_value = 0;
    // Tab only; passed on unchanged.
    double tab_first = 0.0;
    double tab_second = 0.0;
};

class UiView {
  public:
    virtual ~UiView() = default;

    // 0: binds the canvas and every per-project view part; none unbinds.
    virtual void bind_session(std::optional<canvas::CanvasBinding> binding) = 0;
    // 1
    virtual void show_undo_redo(const std::optional<UndoRedoState>& state) = 0;
    // 2: the number of change events the session still has to apply.
    virtual void set_pending_changes(uint64_t count) = 0;
    // 3
    virtual void bind_task_status(std::shared_ptr<tasks::TaskStatusSource> source) = 0;
    // 4 and 5: around a session bind; the window's view does nothing.
    virtual void before_bind(const selection::Selection& selection) = 0;
    virtual void after_bind() = 0;
    // 6 and 7: one coalesced canvas repaint; the session controller asks
    // for a repaint, the generation control for a redraw.
    virtual void request_repaint() = 0;
    virtual void request_redraw() = 0;
    // 8: a timed notice in the status line.
    virtual void show_notice(std::string_view text) = 0;
    // 9 and 10: the machine lists and canvas follow the current machine
    // (the argument, the machine's display name, is not used).
    virtual void refresh_machine(std::string_view machine_name) = 0;
    virtual void update_machine(std::string_view machine_name) = 0;
    // 11
    virtual void apply_preferences(std::shared_ptr<prefs::Preferences> preferences) = 0;
    // 12 to 15
    virtual void zoom_in() = 0;
    virtual void zoom_out() = 0;
    virtual void zoom_to_fit() = 0;
    virtual void reset_view() = 0;
    // 16: none when the canvas is not drawing.
    virtual std::optional<RenderingReport> rendering_report() = 0;
    // 17: GUI thread only.
    virtual std::vector<WindowCapture> capture_windows() = 0;
    // 18
    virtual void set_pick_request(PickRequestUpdate update) = 0;
    // 19
    virtual void show_action_states(ActionStates states) = 0;
    // 20
    virtual void show_generation_buttons(std::string_view caption, uint8_t export_enabled) = 0;
    // 21
    virtual void show_generation_panel(const generation::GenerationPanel& state) = 0;
    // 22: the end of the controllers' shutdown; the window's view does
    // nothing.
    virtual void shutdown() = 0;
};

// The window's view once it exists; empty until then. Shared by the
// controllers that call the view.
class ViewSlot {
  public:
    std::shared_ptr<UiView> get() const {
        std::lock_guard lock(mutex_);
        return view_;
    }
    void set(std::shared_ptr<UiView> view) {
        std::lock_guard lock(mutex_);
        view_ = std::move(view);
    }

  private:
    mutable std::mutex mutex_;
    std::shared_ptr<UiView> view_;
};

}  // namespace velloran_ui_app::view
