/*
 * Carries the application's view requests out on the canvas state, the status notifier and the
 * main window. Canvas changes are made under the canvas lock, and the repaint or refresh that
 * follows is asked for after that lock is released. Window changes travel as calls through post,
 * which by default leads to the window slot. Some requests leave state behind for later ones: the
 * binding stored in the canvas, the followed task source under its own mutex, and the display
 * flags in a cell that others may share.
 */
#include "velloran_qt/window_view.hpp"

#include <algorithm>
#include <utility>

#include "lib_qt/application.hpp"
#include "lib_qt/ui_task_queue.hpp"
#include "velloran_qt/canvas/highlights.hpp"
#include "velloran_qt/canvas/project_layers.hpp"
#include "velloran_qt/canvas/report.hpp"
#include "velloran_qt/canvas/scene.hpp"
#include "velloran_qt/canvas/state.hpp"
#include "velloran_qt/main_window.hpp"
#include "velloran_qt/notice.hpp"
#include "velloran_ui_app/canvas/generated.hpp"
#include "velloran_ui_app/canvas/model.hpp"
#include "velloran_ui_app/generation/panel.hpp"
#include "velloran_ui_app/prefs/preferences.hpp"
#include "velloran_ui_app/tasks/context.hpp"

namespace velloran_qt::ui {
namespace {

using velloran_ui_app::canvas::CanvasBinding;

// The two factors undo each other, 1.25 * 0.8 = 1, so a step in and a step out return to the same
// zoom unless a limit cut one of them short.
constexpr double kZoomInFactor = 1.25;
constexpr double kZoomOutFactor = 0.8;

// "Undo" with the description "Move" gives "Undo Move". A disabled entry keeps the bare verb even
// if a description is present, as does one whose description is missing or empty.
std::string caption(std::string_view verb, bool enabled,
                    const std::optional<std::string>& description) {
    std::string text(verb);
    if (enabled && description && !description->empty())
        text += " " + *description;
    return text;
}

// A product beyond a limit becomes that limit, so further steps at the end of the range leave the
// zoom where it is.
void scale_zoom(const std::shared_ptr<canvas::CanvasState>& state, double factor) {
    {
        auto content = state->lock();
        content->view.zoom =
            std::min(canvas::kMaxZoom, std::max(canvas::kMinZoom, content->view.zoom * factor));
    }
    canvas::request_canvas_repaint(state);
}

// The names differ between the two sides: the binding's selected_paths become selected_ids, and
// its current_path becomes path_cell.
canvas::CanvasProject canvas_project_of(const CanvasBinding& binding) {
    return {
        .session = binding.session,
        .selected_ids = binding.selection.selected_paths,
        .selected_operation_ids = binding.selection.selected_operations,
        .path_cell = binding.selection.current_path,
        .hidden_ids = binding.hidden_ids,
    };
}

// The scene is built whole and handed out as const: a new layer makes a new scene and does not
// alter one that is already in use.
std::shared_ptr<const canvas::CanvasScene> scene_of(
    const velloran_ui_app::canvas::generated::GeneratedLayer& layer) {
    return std::make_shared<const canvas::CanvasScene>(canvas::CanvasScene{
        .front_toolpath = layer.front_moves,
        .front_collisions = layer.front_collisions,
        .back_toolpath = layer.back_moves,
        .back_collisions = layer.back_collisions,
        .cut_areas = layer.regions,
        .back_side_ids = layer.back_side_ids,
        .tabs = layer.tab_markers,
        .surfaces = layer.surface_rasters,
    });
}

// The canvas model's callbacks into this canvas. They hold the canvas
// weakly: the binding they are stored in is itself held by the canvas.
std::shared_ptr<const velloran_ui_app::canvas::CanvasViewHooks> canvas_hooks(
    const std::shared_ptr<canvas::CanvasState>& state) {
    const std::weak_ptr<canvas::CanvasState> weak = state;
    return std::make_shared<const velloran_ui_app::canvas::CanvasViewHooks>(
        velloran_ui_app::canvas::CanvasViewHooks{
            .scene_changed =
                [weak] {
                    auto canvas = weak.lock();
                    if (!canvas)
                        return;
                    // Only the flag is set here; no project data is read inside the model's
                    // callback. The lock is a temporary and ends with this statement, before the
                    // repaint is asked for.
                    canvas->lock()->project_sources_dirty = true;
                    canvas::request_canvas_repaint(canvas);
                },
            .highlights_changed =
                [weak] {
                    if (auto canvas = weak.lock())
                        canvas::refresh_canvas_highlights(canvas);
                },
            .layer_ready =
                [weak](std::shared_ptr<const velloran_ui_app::canvas::GeneratedLayer> layer) {
                    // An empty layer is ignored, so the scene already applied stays in place.
                    auto canvas = weak.lock();
                    if (canvas && layer)
                        canvas::apply_canvas_scene(canvas, scene_of(*layer));
                },
        });
}

}  // namespace

// Without a state both entries are off under their bare captions. With can_undo set and "Move" as
// the next undo, but can_redo unset, the result is true, "Undo Move", false, "Redo".
UndoRedoCaptions undo_redo_captions(const std::optional<view::UndoRedoState>& state) {
    if (!state)
        return {false, "Undo", false, "Redo"};
    return {state->can_undo, caption("Undo", state->can_undo, state->next_undo_description),
            state->can_redo, caption("Redo", state->can_redo, state->next_redo_description)};
}

// The canvas and the notifier are used below without a test, so the setup must supply both. The
// rest may be empty: missing toggles get a cell private to this view, a missing post function
// becomes the bridge's, and the menu callables and refresh_machines are tested where they are
// used.
WindowView::WindowView(WindowViewSetup setup)
    : canvas_(std::move(setup.canvas)),
      notifier_(std::move(setup.notifier)),
      toggles_(setup.toggles ? std::move(setup.toggles) : std::make_shared<DisplayToggleCell>()),
      post_window_call_(setup.post_window_call
                            ? std::move(setup.post_window_call)
                            : std::function<void(bridge::WindowCall)>(bridge::post_window_call)),
      menus_(std::move(setup.menus)),
      refresh_machines_(std::move(setup.refresh_machines)) {}

void WindowView::post(bridge::WindowCall call) const {
    post_window_call_(std::move(call));
}

// Every bind first resets the canvas (the old project's scene and its
// listeners go), then reaches its new state; both paths end with a repaint.
void WindowView::bind_session(std::optional<CanvasBinding> binding) {
    std::optional<CanvasBinding> previous;
    {
        // The dirty flag, the project and the binding change in one locked step, so a reader under
        // the lock cannot meet the new project with the old binding. The lock ends before the
        // model is called, because the hooks given to it lock the canvas themselves.
        auto content = canvas_->lock();
        content->project_sources_dirty = true;
        content->project = binding ? std::optional(canvas_project_of(*binding)) : std::nullopt;
        previous = std::exchange(content->binding, binding);
    }
    // Cleared before the model is bound: a layer delivered through layer_ready during the binding
    // then lands on the empty scene, where the other order would wipe it.
    canvas::apply_canvas_scene(canvas_, std::make_shared<const canvas::CanvasScene>());
    if (binding) {
        velloran_ui_app::canvas::model::bind_canvas(previous, *binding, canvas_hooks(canvas_));
    } else {
        // A second unbind in a row finds no previous binding and skips this call.
        if (previous)
            velloran_ui_app::canvas::model::unbind_canvas(*previous);
        canvas::refresh_canvas_highlights(canvas_);
    }
    canvas::request_canvas_repaint(canvas_);
}

void WindowView::show_undo_redo(const std::optional<view::UndoRedoState>& state) {
    if (!menus_.set_undo_redo)
        return;
    // The captions are worked out now, on the calling thread, so the posted call owns finished
    // strings and does not depend on the state passed in.
    post([set = menus_.set_undo_redo, captions = undo_redo_captions(state)](MainWindow& window) {
        set(window, captions);
    });
}

void WindowView::set_pending_changes(uint64_t count) {
    notifier_->set_pending_changes(count);
}

// The source may outlive this view, so its listeners are removed here, by the ids kept since they
// were added.
WindowView::~WindowView() {
    std::lock_guard lock(task_status_mutex_);
    if (task_status_)
        leave_task_status(*task_status_);
}

// Tests the same members that bind_task_status tested when it subscribed: an absent one left its
// id at 0, which names no listener. Callers hold task_status_mutex_.
void WindowView::leave_task_status(const FollowedTaskStatus& followed) {
    const auto& source = *followed.source;
    if (source.busy)
        source.busy->unsubscribe(followed.busy_listener);
    if (source.fraction)
        source.fraction->unsubscribe(followed.fraction_listener);
    if (source.text)
        source.text->unsubscribe(followed.text_listener);
}

// The status line follows the source from its next change on: nothing is
// read now. The listeners hold the notifier weakly, so a source that
// outlives the window keeps nothing of it.
void WindowView::bind_task_status(
    std::shared_ptr<velloran_ui_app::tasks::TaskStatusSource> source) {
    // Held from leaving the old source until the new one is stored; otherwise two binds at once
    // could both subscribe, and the ids of one would be lost.
    std::lock_guard lock(task_status_mutex_);
    // Leaving comes before subscribing, so binding the same source again does not double its
    // messages.
    if (auto previous = std::exchange(task_status_, std::nullopt))
        leave_task_status(*previous);
    if (!source)
        return;
    const std::weak_ptr<notice::StatusNotifier> notifier = notifier_;
    FollowedTaskStatus followed{source, 0, 0, 0};
    if (source->busy)
        followed.busy_listener = source->busy->subscribe([notifier](const bool& busy) {
            if (auto held = notifier.lock())
                held->set_busy(busy);
        });
    if (source->fraction)
        followed.fraction_listener = source->fraction->subscribe([notifier](const float& fraction) {
            if (auto held = notifier.lock())
                held->set_fraction(fraction);
        });
    if (source->text)
        followed.text_listener = source->text->subscribe([notifier](const std::string& text) {
            // A task's running text is passed with false, where show_notice passes true for a
            // notice.
            if (auto held = notifier.lock())
                held->show_text(text, false);
        });
    task_status_ = std::move(followed);
}

// Both hooks are empty: the whole change of binding happens in bind_session.
void WindowView::before_bind(const velloran_ui_app::selection::Selection&) {}
void WindowView::after_bind() {}

void WindowView::request_repaint() {
    canvas::request_canvas_repaint(canvas_);
}
void WindowView::request_redraw() {
    canvas::request_canvas_repaint(canvas_);
}

void WindowView::show_notice(std::string_view text) {
    notifier_->show_text(text, true);
}

// The name is not needed, since the callable takes no argument and finds the current machine
// itself.
void WindowView::refresh_machine(std::string_view) {
    if (refresh_machines_)
        refresh_machines_();
}
void WindowView::update_machine(std::string_view machine_name) {
    refresh_machine(machine_name);
}

void WindowView::apply_preferences(
    std::shared_ptr<velloran_ui_app::prefs::Preferences> preferences) {
    if (!preferences)
        return;
    // One copy serves all the lines below, so they do not go back to the shared object.
    const velloran_ui_app::prefs::Preferences snapshot = *preferences;
    canvas_->lock()->grid_spacing = snapshot.grid_spacing;
    canvas::request_canvas_repaint(canvas_);
    // Cut areas are not taken from the preferences: the flag in the shared cell is carried over,
    // so saving some other preference does not undo a choice made in the menu. The block that
    // reads it must end before apply_display_toggles, which locks the same mutex.
    uint8_t cut_areas = 1;
    {
        std::lock_guard lock(toggles_->mutex);
        cut_areas = toggles_->value.cut_areas;
    }
    apply_display_toggles({static_cast<uint8_t>(snapshot.show_toolpaths ? 1 : 0),
                           static_cast<uint8_t>(snapshot.show_rapids ? 1 : 0), cut_areas});
    // Only two integers are captured, so the posted call can run after both this view and the
    // preferences are gone.
    const int scheme = static_cast<int>(snapshot.theme);
    const int outline_height = snapshot.outline_height;
    post([scheme, outline_height](MainWindow& window) {
        lib_qt::set_color_scheme(scheme);
        window.set_outline_height(outline_height);
    });
}

// Keeps three holders of the flags in step: the shared cell, the canvas view and the menu. The two
// locks are taken one after the other and never nested, so no lock order has to be kept between
// them here. A nonzero byte counts as on.
void WindowView::apply_display_toggles(DisplayToggles toggles) {
    {
        std::lock_guard lock(toggles_->mutex);
        toggles_->value = toggles;
    }
    {
        auto content = canvas_->lock();
        content->view.show_toolpaths = toggles.toolpaths != 0;
        content->view.show_rapids = toggles.rapids != 0;
        content->view.show_cut_areas = toggles.cut_areas != 0;
    }
    canvas::request_canvas_repaint(canvas_);
    if (menus_.set_display_toggles) {
        post([set = menus_.set_display_toggles, toggles](MainWindow& window) {
            set(window, toggles);
        });
    }
}

// Neither pivots about the window centre or the pointer: the project origin
// keeps its place on the screen.
void WindowView::zoom_in() {
    scale_zoom(canvas_, kZoomInFactor);
}
void WindowView::zoom_out() {
    scale_zoom(canvas_, kZoomOutFactor);
}

void WindowView::zoom_to_fit() {
    // The sources are brought up to date first, so that the fit measures the drawing as the
    // project stands now and not as it was last read.
    canvas::refresh_canvas_sources(canvas_);
    canvas::fit_view_to_drawing(*canvas_->lock());
    canvas::request_canvas_repaint(canvas_);
}

void WindowView::reset_view() {
    {
        auto content = canvas_->lock();
        canvas::place_view_at_origin(content->view);
        // A fit that is still pending would otherwise replace the view just reset.
        content->view.fit_pending = false;
    }
    canvas::request_canvas_repaint(canvas_);
}

std::optional<view::RenderingReport> WindowView::rendering_report() {
    auto report = canvas::render_canvas_report(canvas_);
    if (!report)
        return std::nullopt;
    view::RenderingReport out{.text = std::move(report->text), .screenshot = std::nullopt};
    // A report without an image still goes out, with its text and an empty screenshot.
    if (report->image) {
        out.screenshot = view::ReportScreenshot{.rgba = std::move(report->image->pixels),
                                                .width = report->image->width,
                                                .height = report->image->height};
    }
    return out;
}

std::vector<view::WindowCapture> WindowView::capture_windows() {
    std::vector<view::WindowCapture> out;
    // The loop keeps the returned list alive and takes its entries by reference, so names and
    // image data are moved out and not copied.
    for (lib_qt::WindowCapture& capture : lib_qt::grab_window_png(""))
        out.push_back({std::move(capture.name), std::move(capture.png)});
    return out;
}

// Changed on the GUI thread, between two frames and two input events.
void WindowView::set_pick_request(view::PickRequestUpdate update) {
    // The queued task may run after the canvas has gone, so it holds it weakly and then does
    // nothing.
    canvas_->ui_executor([weak = std::weak_ptr(canvas_), update = std::move(update)]() mutable {
        const std::shared_ptr<canvas::CanvasState> canvas = weak.lock();
        if (!canvas)
            return;
        {
            auto content = canvas->lock();
            canvas::CanvasPickRequests& picks = content->picks;
            using Kind = view::PickRequestUpdate::Kind;
            // Each kind writes its own slot and leaves the other requests standing. An update
            // without an id clears that slot: a Tab update with no id ends tab picking but keeps a
            // pending Paths request.
            switch (update.kind) {
                case Kind::EntryPoint:
                    picks.entry_point = std::move(update.id);
                    break;
                case Kind::Paths:
                    picks.paths = std::move(update.id);
                    break;
                case Kind::PathsOnce:
                    picks.paths_once = std::move(update.id);
                    break;
                case Kind::Dogbone:
                    picks.dogbone.reset();
                    if (update.id)
                        picks.dogbone =
                            canvas::DogbonePickRequest{std::move(*update.id), update.dogbone_value};
                    break;
                case Kind::Tab:
                    picks.tab.reset();
                    if (update.id)
                        picks.tab = canvas::TabPickRequest{std::move(*update.id), update.tab_first,
                                                           update.tab_second};
                    break;
            }
        }
        // Runs after the canvas lock has ended, and for a cleared request as well as a new one, so
        // that marks belonging to the old request do not linger.
        canvas::refresh_canvas_highlights(canvas);
    });
}

void WindowView::show_action_states(view::ActionStates states) {
    if (!menus_.set_action_states)
        return;
    post([set = menus_.set_action_states, states](MainWindow& window) { set(window, states); });
}

void WindowView::show_generation_buttons(std::string_view caption_text, uint8_t export_enabled) {
    // The caption is copied because the text behind the string_view may be gone by the time the
    // call runs.
    post([text = std::string(caption_text), enabled = export_enabled != 0](MainWindow& window) {
        window.set_generation_buttons(text, enabled);
    });
}

// The panel shows the status line coloured by its kind (the kinds are the
// panel's tones), the summary below it and the issues; not the rows.
void WindowView::show_generation_panel(const velloran_ui_app::generation::GenerationPanel& panel) {
    GenerationPanelState state;
    state.title = panel.status_line.value_or(std::string());
    // The cast goes by number, so a value inserted or moved in either enumeration would change the
    // colours without a compile error.
    state.title_tone = static_cast<Tone>(panel.status_kind);
    state.detail = panel.summary;
    for (const velloran_ui_app::generation::PanelIssue& issue : panel.issues) {
        state.issues.push_back({issue.text, static_cast<uint8_t>(issue.critical ? 1 : 0)});
        // One critical issue is enough, and later ordinary issues do not set this back.
        if (issue.critical)
            state.any_critical = 1;
    }
    post([state = std::move(state)](MainWindow& window) { window.set_generation_panel(state); });
}

void WindowView::shutdown() {}

void raise_main_window() {
    // This test ends the retries: with_main_window_now also fails when there is no window, and
    // without the test the task below would post itself again and again after the window has gone.
    if (!bridge::has_main_window())
        return;
    // A failure here means the window is held by another call, so the raise is tried again as a
    // later UI task.
    if (!bridge::with_main_window_now([](MainWindow& window) { window.raise_window(); }))
        lib_qt::post_ui_task([] { raise_main_window(); });
}

}  // namespace velloran_qt::ui
