/*
 * Joins the application's controllers to the main window in both directions. wire_shell returns a
 * function that wires the controllers and wraps them in ShellControllers, which must be called in
 * order: make_events before the window exists, attach_window once it is installed, and
 * detach_window before it goes. ShellEvents carries input from the window to the controllers and
 * the canvas, while the observers added in attach_window carry changes back. Both directions share
 * the display flags, the list of recent files and the property form, so what the user clicks
 * matches what was last sent.
 */
#include "velloran_qt/wire.hpp"

#include <utility>

#include "velloran_qt/bridge.hpp"
#include "velloran_qt/canvas/frame.hpp"
#include "velloran_qt/canvas/state.hpp"
#include "velloran_qt/canvas_events.hpp"
#include "velloran_qt/close_events.hpp"
#include "velloran_qt/controller_dialogs.hpp"
#include "velloran_qt/dialogs.hpp"
#include "velloran_qt/dispatch.hpp"
#include "velloran_qt/key_events.hpp"
#include "velloran_qt/main_window.hpp"
#include "velloran_qt/notice.hpp"
#include "velloran_qt/observers.hpp"
#include "velloran_qt/property_form.hpp"
#include "velloran_qt/shell_events.hpp"
#include "velloran_qt/tree_events.hpp"
#include "velloran_qt/tree_rows.hpp"
#include "velloran_qt/window_view.hpp"
#include "velloran_ui_app/context/context.hpp"
#include "velloran_ui_app/controllers/file_actions.hpp"
#include "velloran_ui_app/controllers/main.hpp"
#include "velloran_ui_app/controllers/operations.hpp"
#include "velloran_ui_app/prefs/preferences.hpp"
#include "velloran_ui_app/properties/executor.hpp"
#include "velloran_ui_app/selection/tree_clicks.hpp"
#include "velloran_ui_app/tasks/context.hpp"
#include "velloran_ui_app/tree/actions.hpp"
#include "velloran_ui_app/tree/reorder.hpp"

namespace velloran_qt::ui {
namespace {

namespace file_actions = velloran_ui_app::controllers::file_actions;
using velloran_ui_app::controllers::main::MainController;

// The main window's receiver over the controllers. Receivers whose work is
// not part of the window yet do nothing.
class ShellEvents final : public bridge::ffi::Events {
  public:
    // Members are initialised in the order they are declared, whatever the order of this list.
    // canvas_, properties_ and keys_ are built from shares_, property_form_ and context_, so they
    // must stay declared after them; the parameters themselves have already been moved from by
    // then.
    ShellEvents(events::ActionContext context, WindowShares shares, events::WindowState window,
                std::shared_ptr<events::ShownRecentFiles> shown,
                std::shared_ptr<PropertyForm> property_form)
        : context_(std::move(context)),
          shares_(std::move(shares)),
          window_(std::move(window)),
          shown_(std::move(shown)),
          property_form_(std::move(property_form)),
          canvas_(shares_.canvas),
          properties_(property_form_, property_edits(context_.controller)),
          keys_(key_targets()) {}

    void action(std::string_view name) override { events::action(context_, window_, name); }
    void canvas_exposed(bool exposed) override { canvas_.exposed(exposed); }
    void canvas_moved(double x, double y) override { canvas_.moved(x, y); }
    void canvas_pressed(double x, double y, int button, bool control, bool shift) override {
        canvas_.pressed(x, y, button, control, shift);
    }
    void canvas_released(double x, double y, int button, bool control, bool shift) override {
        canvas_.released(x, y, button, control, shift);
    }
    void canvas_resized(double width, double height, double ratio) override {
        canvas_.resized(width, height, ratio);
    }
    bool canvas_scrolled(double x, double y, double delta) override {
        return canvas_.scrolled(x, y, delta);
    }
    // Every tab closed first (a tab with unsaved changes asks), then the
    // quit; the window closes only when the application quits.
    void close_requested() override {
        events::close_all_tabs(controller().tabs, {.first = nullptr, .second = context_.quit});
    }
    // The key's text is not used: the decision goes by the key code and the modifiers.
    bool key_pressed(int key, std::string_view, bool control, bool shift, bool alt) override {
        return events::key_pressed(keys_, key, control, shift, alt);
    }
    // The new-tab control creates a project as File ▸ New Project does.
    void new_tab() override { events::action(context_, window_, "new"); }
    void open_recent(uint64_t index) override {
        // The callables below keep their own copies of the dialogs and the file controller, so
        // they do not depend on this receiver if they run later.
        const auto dialogs = context_.dialogs;
        // shown_ goes along because the index counts in the list the menu's labels were made from,
        // which need not be the controller's newest one at the moment of the click.
        events::open_recent(
            *controller().files, *shown_, index,
            [files = controller().files](const std::filesystem::path& path) {
                file_actions::open_project_from_file(files, path,
                                                     file_actions::RecoveryChoice::None);
            },
            [dialogs](std::string_view text) { dialogs->show_error(text); });
    }
    void outline_resized(int height) override {
        events::outline_resized(*controller().context->preferences, height);
    }
    void property_edited(std::string_view key, std::string_view value) override {
        properties_.property_edited(key, value);
    }
    void property_focus(std::string_view key, bool focused) override {
        properties_.property_focus(key, focused);
    }
    void scheme_changed(bool dark) override { events::scheme_changed(shares_.canvas, dark); }
    void select_machine(std::string_view id) override {
        events::select_machine(controller().machines, id, controller().library_executor);
    }
    void tab_activated(uint64_t index) override {
        events::tab_activated(*controller().tabs, index);
    }
    void tab_close_requested(uint64_t index) override {
        events::tab_close_requested(*controller().tabs, index);
    }
    // Row numbers in the tree calls are positions in the rows the window was given.
    // tree_update_from keeps the published order, so they are passed on without translation.
    void tree_checked(uint64_t row, bool checked) override {
        events::tree_checked(*controller().tree, row, checked);
    }
    void tree_clicked(uint64_t row, bool additive, bool range) override {
        velloran_ui_app::selection::tree_clicked(*controller().tree, row, additive, range);
    }
    DropIndicator tree_drag_over(uint64_t row, bool lower_half) override {
        return events::tree_drag_over(*controller().tree, row, lower_half);
    }
    bool tree_drag_start(uint64_t row) override {
        return events::tree_drag_start(*controller().tree, row);
    }
    void tree_drop(uint64_t row, bool lower_half) override {
        events::tree_drop(*controller().tree, row, lower_half);
    }
    void tree_drag_end() override { events::tree_drag_end(*controller().tree); }
    bool tree_key(int key) override { return events::tree_key(*controller().tree, key); }
    void tree_menu(uint64_t row, std::string_view action, std::string_view argument) override {
        events::tree_menu(*controller().tree, context_.dialogs, row, action, argument);
    }
    void tree_toggled(uint64_t row) override {
        velloran_ui_app::selection::tree_toggled(*controller().tree, row);
    }

  private:
    // Dereferenced without a test, so the receiver must be built with a controller.
    MainController& controller() const { return *context_.controller; }

    // The panel's edit road: decided, carried out, then the panel rebuilt.
    static PropertyEditDispatch property_edits(const std::shared_ptr<MainController>& c) {
        // The dispatcher holds the controller itself and nothing of the receiver, which is still
        // being constructed when this runs. Without a panel or its effects an edit is dropped.
        return [c](std::string_view key, std::string_view value) {
            if (c->property_panel && c->property_effects)
                velloran_ui_app::properties::edit_property(*c->property_panel, *c->property_effects,
                                                           key, value);
        };
    }

    // The keyboard's reach into the controllers. The receiver lives no
    // longer than the controller it holds, so the callables borrow it.
    events::KeyTargets key_targets() const {
        // The callables that use c each hold a shared pointer to the controller, so it lives at
        // least as long as keys_.
        const std::shared_ptr<MainController> c = context_.controller;
        return {
            .chords = c->key_chords,
            .dispatch_action =
                [context = context_](std::string_view name) {
                    return events::dispatch_action(context, name);
                },
            .current_selection = [c]() -> std::vector<std::string> {
                // With no current selection the keyboard sees an empty list, the same as when
                // nothing is selected.
                const auto current = c->tree->selection_slot->get();
                return current ? current->selected_operations->get() : std::vector<std::string>{};
            },
            .select_all = [c] { velloran_ui_app::selection::select_all_operations(*c->tree); },
            .deselect_all =
                [c] { velloran_ui_app::selection::deselect_all(*c->tree->selection_slot); },
            .delete_operation =
                [c](std::string_view id) {
                    // The tree may have no actions, and then the key does nothing.
                    if (c->tree->actions)
                        c->tree->actions->delete_operation(id);
                },
            .move_operation_step =
                [c](std::string_view id, bool up) {
                    // The two sides count the direction the opposite way: up = true arrives at the
                    // reorder function as false.
                    if (c->tree->actions)
                        velloran_ui_app::tree::reorder::move_operation_step(*c->tree->actions, id,
                                                                            !up);
                },
            .duplicate_operations =
                [c](const std::vector<std::string>& ids) {
                    velloran_ui_app::controllers::operations::duplicate_operations(
                        c->operation_commands, ids);
                },
            .canvas = shares_.canvas,
        };
    }

    events::ActionContext context_;
    WindowShares shares_;
    events::WindowState window_;
    std::shared_ptr<events::ShownRecentFiles> shown_;
    std::shared_ptr<PropertyForm> property_form_;
    events::CanvasInput canvas_;
    PropertyEvents properties_;
    events::KeyTargets keys_;
};

class ShellControllers final : public WiredControllers {
  public:
    ShellControllers(std::shared_ptr<MainController> controller, ShellServices services)
        : controller_(std::move(controller)), services_(std::move(services)) {}

    // The window's view is made here, before the window exists, so that the
    // receiver shares its display flags; it reaches the window only through
    // the slot.
    std::unique_ptr<bridge::ffi::Events> make_events(const WindowShares& shares) override {
        // Kept weakly and used only by detach_window, so that this object does not hold the canvas
        // beyond the window.
        canvas_ = shares.canvas;
        // The null post function leaves WindowView on its default, the bridge's window slot, which
        // can be named before there is a window.
        view_ = std::make_shared<WindowView>(WindowViewSetup{
            .canvas = shares.canvas,
            .notifier = shares.notifier,
            .toggles = toggles_,
            .post_window_call = nullptr,
            .menus = main_window_menus(),
            .refresh_machines =
                [machines = std::weak_ptr(controller_->machines),
                 canvas = std::weak_ptr(shares.canvas)] {
                    // Without the machine state nothing is refreshed. If only the canvas has gone,
                    // refresh_machines gets a null pointer, skips the work area and still updates
                    // the menu.
                    if (auto state = machines.lock())
                        refresh_machines(*state, canvas.lock());
                },
        });
        // The receiver gets the very objects kept here, not copies of their contents: the toggles
        // the view writes, the recent list the observers refresh and the form the panel publishes
        // to.
        return std::make_unique<ShellEvents>(
            events::ActionContext{controller_, services_.dialogs, services_.file_dialogs,
                                  shares.quit},
            shares, events::WindowState{shares.canvas, toggles_, view_}, shown_, property_form_);
    }

    // The view goes into the controller first; then, in order: tabs, tree,
    // action states, title, recent files, machines. Each observer runs once
    // now and on every change.
    void attach_window(const WindowShares& shares) override {
        const auto& c = *controller_;
        // Empty if make_events has not run or detach_window already has; the observers further
        // down are added all the same.
        if (view_) {
            c.view->set(view_);
            // The status line follows the background file tasks.
            if (c.files && c.files->tasks)
                view_->bind_task_status(
                    velloran_ui_app::tasks::task_status_source(*c.files->tasks));
            // The stored preferences now (grid, display flags, colour scheme,
            // outline height), and each saved change from here on, reach the
            // view the controller holds at that time.
            if (c.context && c.context->preferences) {
                const auto& preferences = c.context->preferences;
                // A new copy is made for each call, so a later change in the store does not alter
                // what the view was given.
                view_->apply_preferences(std::make_shared<velloran_ui_app::prefs::Preferences>(
                    preferences->current_preferences()));
                // Set after the first apply, as it reports only later changes. It looks the view
                // up in the slot each time and does not capture view_, so once detach_window has
                // emptied the slot a saved change reaches no view.
                preferences->set_listener(
                    [slot = std::weak_ptr(c.view), held = std::weak_ptr(preferences)] {
                        const auto view_slot = slot.lock();
                        const auto current = held.lock();
                        if (!view_slot || !current)
                            return;
                        if (const auto bound = view_slot->get())
                            bound->apply_preferences(
                                std::make_shared<velloran_ui_app::prefs::Preferences>(
                                    current->current_preferences()));
                    });
            }
        }
        // The observers hold their sources weakly: each source keeps its
        // observers, and the controller must be able to go.
        // A tab's title follows its project's name (a Save As renames it);
        // the name lives as long as its tab.
        const auto follow_name = [tabs = std::weak_ptr(c.tabs)](const auto& tab) {
            tab->name->subscribe([tabs](const std::string&) {
                if (auto held = tabs.lock())
                    refresh_tabs(*held);
            });
        };
        // Tabs that are already open are followed here, because the subscription below reports
        // only later insertions; without this loop, renaming one of them would leave its old title
        // on screen.
        for (const auto& tab : c.tabs->tabs->items())
            follow_name(tab);
        c.tabs->tabs->subscribe([tabs = std::weak_ptr(c.tabs), follow_name](const auto& change) {
            // Only an insertion brings a new name to follow. A removal needs no unsubscribing, as
            // the listener goes with the tab's name, but the titles are sent again after every
            // kind of change.
            if (change.kind == lib_ui_kit::ListChangeKind::Inserted && change.item)
                follow_name(*change.item);
            if (auto held = tabs.lock())
                refresh_tabs(*held);
        });
        // Only the current index has changed, yet the titles go along, since the window takes both
        // in one call. Titles can also depend on each other, as two files of one name show their
        // folders.
        c.tabs->active->subscribe([tabs = std::weak_ptr(c.tabs)](const auto&) {
            if (auto held = tabs.lock())
                refresh_tabs(*held);
        });
        // Sent once after subscribing, so a change that falls between the two steps is not missed.
        refresh_tabs(*c.tabs);

        c.tree->tree_view->subscribe([](const auto& view) { refresh_tree(view); });
        refresh_tree(c.tree->tree_view->get());

        c.action_states->refresh_action_states();

        post_window_title(c.active->title->get());
        c.active->title->subscribe([](const std::string& title) { post_window_title(title); });

        // The listener shares shown_ with the receiver: the paths stored at a refresh are those
        // open_recent is given with the clicked index.
        c.files->recent_listener.set([files = std::weak_ptr(c.files), shown = shown_] {
            if (auto held = files.lock())
                refresh_recent_files(*held, *shown);
        });
        refresh_recent_files(*c.files, *shown_);

        // The canvas, too, is held weakly: its renderer must go with the
        // window, before Qt does, whatever still holds the controller.
        c.machines->add_listener([machines = std::weak_ptr(c.machines),
                                  canvas = std::weak_ptr(shares.canvas)](const auto&) {
            if (auto held = machines.lock())
                refresh_machines(*held, canvas.lock());
        });
        refresh_machines(*c.machines, shares.canvas);

        // A finished task's message and the controllers' status texts show
        // as notices in the status line.
        if (c.message_sink) {
            // Goes through the view's show_notice. The weak pointer covers a message already under
            // way when the view goes, and detach_window empties the target for later ones.
            c.message_sink->set_target([view = std::weak_ptr(view_)](const std::string& text) {
                if (auto held = view.lock())
                    held->show_notice(text);
            });
        }
        if (c.status_sink) {
            // Goes straight to the notifier and not through the view; true marks the text as a
            // notice, as in show_notice.
            c.status_sink->set_sink(
                [notifier = std::weak_ptr(shares.notifier)](std::string_view text) {
                    if (auto held = notifier.lock())
                        held->show_text(text, true);
                });
        }

        // The Properties area shows every list the panel publishes; the
        // panel's rows as they stand now first.
        if (c.property_panel) {
            c.property_panel->subscribe_rows(
                [form = std::weak_ptr(property_form_)](const auto& rows) {
                    if (auto held = form.lock())
                        held->publish(rows);
                });
            // The form has shown nothing yet, so its first list is sent as a rebuild. Later lists
            // of the same shape only update the fields in place of building them again.
            property_form_->publish(c.property_panel->rows());
        }
    }

    // The view leaves the controller, and the sinks that reach the window
    // are emptied, so that nothing the controller keeps holds the canvas.
    void detach_window() override {
        const auto& c = *controller_;
        // Emptied before the view is taken apart, so a message arriving during the teardown finds
        // no target.
        if (c.message_sink)
            c.message_sink->set_target(nullptr);
        if (c.status_sink)
            c.status_sink->set_sink(nullptr);
        // Only this window's own view is taken out; if another view has been set in the meantime,
        // it stays.
        if (view_ && c.view->get() == view_)
            c.view->set(nullptr);
        // The canvas lets go of the session it was bound to: its listeners
        // on the session's lists hold the binding, so a tab closed after
        // this point could otherwise never be freed.
        if (view_)
            view_->bind_session(std::nullopt);
        // Dropped only after the unbinding, which runs through the view. A second detach_window
        // finds it empty and skips the steps on the view.
        view_.reset();
        // Comes last, because unbinding the session above still asks the canvas for refreshes and
        // a repaint. If the canvas has already gone there is nothing to release.
        if (auto canvas = canvas_.lock())
            canvas::release_canvas_window(*canvas);
    }

    const std::shared_ptr<MainController>& controller() const { return controller_; }

  private:
    std::shared_ptr<MainController> controller_;
    ShellServices services_;
    // One cell for the view and the receiver, made together with this object so that it exists
    // before either. Left out of the setup, WindowView would make its own, and the flags read by
    // the menu actions would drift from those on the canvas.
    std::shared_ptr<DisplayToggleCell> toggles_ = std::make_shared<DisplayToggleCell>();
    // Set by make_events and emptied by detach_window; in between it is shared with the
    // controller's view slot.
    std::shared_ptr<WindowView> view_;
    std::weak_ptr<canvas::CanvasState> canvas_;
    std::shared_ptr<events::ShownRecentFiles> shown_ = std::make_shared<events::ShownRecentFiles>();
    // Shared by the receiver and the panel's rows observer: the focus reported through the one
    // decides whether a list published through the other has to wait.
    std::shared_ptr<PropertyForm> property_form_ = std::make_shared<PropertyForm>();
};

}  // namespace

// The callables take the window as an argument and hold none, so WindowView can carry them before
// the window exists and run them later through the slot.
MenuViewCalls main_window_menus() {
    return {
        .set_undo_redo =
            [](MainWindow& window, const UndoRedoCaptions& captions) {
                window.set_undo_redo(captions.can_undo, captions.undo, captions.can_redo,
                                     captions.redo);
            },
        .set_action_states = [](MainWindow& window,
                                view::ActionStates states) { window.set_action_states(states); },
        .set_display_toggles =
            [](MainWindow& window, DisplayToggles toggles) {
                // The flags are bytes, and a nonzero one counts as on, as it does for the canvas
                // in apply_display_toggles.
                window.set_display_toggles(toggles.toolpaths != 0, toggles.rapids != 0,
                                           toggles.cut_areas != 0);
            },
    };
}

// Nothing is wired yet: the work is done when the returned function is called with the UI
// executor, as build_ui does. It keeps app and services and copies from them, so another call
// would wire a separate set of controllers.
WireUi wire_shell(std::shared_ptr<velloran_ui_app::context::AppContext> app,
                  ShellServices services) {
    return [app = std::move(app),
            services = std::move(services)](const lib_ui_kit::Executor& ui_executor)
               -> std::expected<std::shared_ptr<WiredControllers>, WiringError> {
        // An opener given in the services is used as it is; the default is made only when there is
        // none.
        auto wired = velloran_ui_app::controllers::main::wire_ui(
            app, {.ui_executor = ui_executor,
                  .dialogs = dialogs::controller_dialogs(services.dialogs, services.file_dialogs,
                                                         ui_executor),
                  .opener = services.opener ? services.opener : dialogs::make_url_opener()});
        // Only the message crosses over, so callers of WireUi need not know the application's
        // error type. No ShellControllers is made in this case.
        if (!wired)
            return std::unexpected(WiringError{wired.error().message()});
        return std::make_shared<ShellControllers>(std::move(*wired), services);
    };
}

// ShellControllers is local to this source, so this cast is how other code reaches its controller.
// The pointer form of dynamic_cast gives null for controllers of another type, where the reference
// form would throw, and null is then returned.
std::shared_ptr<MainController> main_controller(const WiredControllers& controllers) {
    const auto* shell = dynamic_cast<const ShellControllers*>(&controllers);
    return shell ? shell->controller() : nullptr;
}

}  // namespace velloran_qt::ui
