/*
 * Answers the window view calls with empty bodies and keeps no state, so calls can come in any
 * order and any number of times. The two calls that return something give an empty result.
 */
#pragma once
// A window view that does nothing: a test derives from it and overrides
// only the calls it watches (the window's tests use it too).

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "velloran_ui_app/view.hpp"

namespace velloran_ui_app::view::testing {

// Each method is marked override, so a signature changed in UiView stops the build here instead of
// leaving a method that is never called.
class QuietView : public velloran_ui_app::view::UiView {
  public:
    // The binding is taken by value and dropped when the call returns; a test that wants to look
    // at it must store it in its own override.
    void bind_session(std::optional<velloran_ui_app::canvas::CanvasBinding>) override {}
    void show_undo_redo(const std::optional<velloran_ui_app::view::UndoRedoState>&) override {}
    void set_pending_changes(uint64_t) override {}
    void bind_task_status(std::shared_ptr<velloran_ui_app::tasks::TaskStatusSource>) override {}
    void before_bind(const velloran_ui_app::selection::Selection&) override {}
    void after_bind() override {}
    void request_repaint() override {}
    void request_redraw() override {}
    void show_notice(std::string_view) override {}
    void refresh_machine(std::string_view) override {}
    void update_machine(std::string_view) override {}
    void apply_preferences(std::shared_ptr<velloran_ui_app::prefs::Preferences>) override {}
    void zoom_in() override {}
    void zoom_out() override {}
    void zoom_to_fit() override {}
    void reset_view() override {}
    std::optional<velloran_ui_app::view::RenderingReport> rendering_report() override {
        return std::nullopt;
    }
    // Callers get a list with no captures, which they must be able to handle.
    std::vector<velloran_ui_app::view::WindowCapture> capture_windows() override { return {}; }
    void set_pick_request(velloran_ui_app::view::PickRequestUpdate) override {}
    void show_action_states(velloran_ui_app::view::ActionStates) override {}
    void show_generation_buttons(std::string_view, uint8_t) override {}
    void show_generation_panel(const velloran_ui_app::generation::GenerationPanel&) override {}
    void shutdown() override {}
};

}  // namespace velloran_ui_app::view::testing
