#pragma once
// The canvas model: keeps the canvas in step with the active project tab.
// It draws nothing itself: the view draws the tab's mirrored cells when told
// the scene changed, and its highlights from the selection. The model wires
// the cells to the view's hooks and refreshes the one layer the view cannot
// read from the cells, the generated layer: 120 ms after the last change of
// the operations or parts, and at once when a generation job of the project
// ends. A refresh copies the cells on the calling thread and builds the
// layer on the canvas fetch thread.
//
// Concurrency: the reactions run on the thread that changed their cell; the
// project-listener calls arrive on the GUI thread through the session's
// adapter; debounce checks run on the delay scheduler's thread and post the
// refresh to the GUI thread. Hooks are always called with no lock held; the
// subscriptions cell and the state's two locks are never held together.

#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "velloran_client/records/operation.hpp"
#include "velloran_ui_app/canvas/records.hpp"

namespace velloran_ui_app::canvas::model {

inline constexpr std::string_view kModelTarget = "velloran_ui_app::canvas::model";

// Copies the cells, builds the job and hands it to the fetch thread (or
// builds the layer here when that thread could not start).
void refresh_canvas_model(const CanvasBinding& binding);
// A refresh 120 ms from now, unless a later request comes first.
void schedule_canvas_refresh(const CanvasBinding& binding);
// The next build checks the toolpath status whatever its key; refreshes now.
void force_canvas_refresh(const CanvasBinding& binding);

// Ties the canvas to `binding`: unbinds the previous binding (when given)
// and the new one (clearing its hooks), installs the hooks, registers the
// binding as the session's project listener, subscribes the reactions,
// stores the subscriptions, refreshes once and asks for the highlights.
void bind_canvas(const std::optional<CanvasBinding>& previous, const CanvasBinding& binding,
                 std::shared_ptr<const CanvasViewHooks> hooks);
// Takes the subscriptions out (when there are any), clears the hooks, and
// undoes each subscription and the project listener.
void unbind_canvas(const CanvasBinding& binding);

// The binding a window's canvas holds, as `UiView::bind_session` moves it on
// from one active tab to the next. Any thread; the slot's lock is held only
// to swap the binding, never while one is bound or unbound.
class BoundCanvas {
  public:
    // Puts `binding` in place of the binding held before and binds it with
    // `hooks` (unbinding the one before); none unbinds the one held before
    // and keeps none.
    void bind_session(std::optional<CanvasBinding> binding,
                      std::shared_ptr<const CanvasViewHooks> hooks);
    std::optional<CanvasBinding> current() const;

  private:
    mutable std::mutex mutex_;
    std::optional<CanvasBinding> bound_;
};

// Every operation or group that lies, at any depth, inside the group
// `bottom_group_id` (a cycle or an unknown parent ends a walk outside it).
std::set<std::string> collect_back_side_ids(const std::vector<records::OperationDto>& operations,
                                            std::string_view bottom_group_id);

// The reactions to the cells.
void canvas_on_parts_changed(const CanvasBinding& binding);
void canvas_on_operations_changed(const CanvasBinding& binding);
void canvas_on_project_changed(const CanvasBinding& binding);
void canvas_on_selection_changed(const CanvasBinding& binding);
void canvas_on_hidden_changed(const CanvasBinding& binding);

}  // namespace velloran_ui_app::canvas::model
