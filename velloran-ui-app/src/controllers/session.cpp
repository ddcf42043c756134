#include "velloran_ui_app/controllers/session.hpp"

#include <set>
#include <utility>

#include "lib_base/log.hpp"
#include "velloran_client/client_error.hpp"
#include "velloran_client/project/replica.hpp"
#include "velloran_ui_app/services/version.hpp"

namespace velloran_ui_app::controllers::session {

namespace log = lib_base::log;
namespace records = velloran_client::records;
using velloran_client::fmt_client_error;

std::vector<velloran_client::records::OperationTypeDto> OperationTypes::get() const {
    std::lock_guard lock(mutex_);
    return types_;
}

void OperationTypes::set(std::vector<velloran_client::records::OperationTypeDto> types) {
    std::vector<velloran_client::records::OperationTypeDto> old;
    std::lock_guard lock(mutex_);
    old = std::exchange(types_, std::move(types));
}

void OperationTypes::bind(const std::shared_ptr<SessionHandle>& session) {
    std::vector<velloran_client::records::OperationTypeDto> old;
    std::lock_guard lock(mutex_);
    bound_ = session;
    if (!session)
        old = std::exchange(types_, {});
}

bool OperationTypes::set_for(const std::shared_ptr<SessionHandle>& session,
                             std::vector<velloran_client::records::OperationTypeDto> types) {
    std::vector<velloran_client::records::OperationTypeDto> old;
    std::lock_guard lock(mutex_);
    // Compared by owner, so a session freed since its bind never matches.
    const bool bound = session && !bound_.owner_before(session) && !session.owner_before(bound_);
    if (!bound)
        return false;
    old = std::exchange(types_, std::move(types));
    return true;
}

void CloseCompletion::take(bool close) {
    std::optional<CloseDone> done;
    {
        std::lock_guard lock(mutex_);
        done = std::exchange(done_, std::nullopt);
    }
    if (done && *done)
        (*done)(close);
}

void refresh_window_title(const lib_ui_kit::Observable<std::string>& name,
                          const lib_ui_kit::Observable<bool>& dirty, const std::string& app_name,
                          ActiveSessionSlot& active) {
    std::string title = app_name + " - " + name.get();
    if (dirty.get())
        title += " *";
    active.title->set(std::move(title));
    active.modified->set(dirty.get());
}

void unbind_window_title(ActiveSessionSlot& active) {
    const auto binding = active.take_title_binding();
    if (!binding)
        return;
    binding->session->name->unsubscribe(binding->name_listener);
    binding->session->dirty->unsubscribe(binding->dirty_listener);
}

// The window's machine goes to a project that has none, or another: an
// untouched project (the one open behind the first start's setup) takes it
// as how it starts, with no undo entry, and stays unmodified.
void give_project_machine(SessionHandle& session, const std::string& machine_id) {
    if (auto given = session.set_starting_machine(machine_id); !given) {
        log::warn(kLogTarget, "cannot give the project machine {}: {}", machine_id,
                  fmt_client_error(given.error()));
    }
}

void load_operation_types(const std::shared_ptr<SessionHandle>& session, OperationTypes& cache) {
    auto types = session->operation_types();
    if (!types) {
        log::debug(kOperationsTarget, "cannot read the operation types: {}",
                   fmt_client_error(types.error()));
        return;
    }
    cache.set_for(session, std::move(*types));
}

std::shared_ptr<SessionController> SessionController::create(SessionControllerParts parts) {
    return std::make_shared<SessionController>(Private{}, std::move(parts));
}

SessionController::SessionController(Private, SessionControllerParts parts)
    : tabs(std::move(parts.tabs)),
      active(std::move(parts.active)),
      machines(std::move(parts.machines)),
      dialogs(std::move(parts.dialogs)),
      file_controller(std::move(parts.file_controller)),
      view(std::move(parts.view)),
      tree(std::move(parts.tree)),
      action_states(std::move(parts.action_states)),
      operation_types(std::move(parts.operation_types)),
      active_changed(std::move(parts.active_changed)),
      property_panel(std::move(parts.property_panel)),
      app_name_(services::version::app_name()),
      selection_(selection::Selection::create()) {}

void SessionController::install_hooks() {
    const std::weak_ptr<SessionController> weak = weak_from_this();
    tabs->update_hooks([&](services::tabs::TabHooks& hooks) {
        hooks.on_tab_activated =
            std::make_shared<const services::tabs::TabHook>([weak](const TabHandle& tab) {
                if (auto strong = weak.lock())
                    strong->bind_tab(tab);
            });
        hooks.confirm_tab_close = std::make_shared<const services::tabs::ConfirmCloseHook>(
            [weak](const TabHandle& tab, CloseDone done) {
                if (auto strong = weak.lock())
                    strong->confirm_close_tab(tab, std::move(done));
            });
    });
    tabs->active->subscribe([weak](const services::tabs::OptionalTab& tab) {
        if (auto strong = weak.lock())
            strong->unbind_tab(tab);
    });
    machines->add_listener([weak](const std::optional<records::MachineDto>& machine) {
        if (auto strong = weak.lock())
            strong->give_current_machine(machine);
    });
}

void SessionController::adopt_project_machine(const records::ProjectDto& project) const {
    if (!project.machine_id)
        return;
    const std::optional<records::MachineDto> current = machines->current_machine();
    if (current && current->id == *project.machine_id)
        return;
    std::optional<records::MachineDto> machine =
        services::machine::library_machine(*machines, *project.machine_id);
    // A machine the user has not taken into use, switched off and not the
    // default (as every machine of a fresh library is, the router a new
    // project naming none starts on among them), is not made the window's:
    // the first start's setup still asks which machine is the user's.
    if (machine && (machine->enabled || machine->is_default_machine))
        machines->set_current_machine(std::move(*machine));
}

void SessionController::give_current_machine(
    const std::optional<records::MachineDto>& machine) const {
    if (!machine)
        return;
    const std::shared_ptr<SessionHandle> session = active->session();
    if (!session || session->project->get().machine_id == machine->id)
        return;
    run_mutation([session, id = machine->id] { give_project_machine(*session, id); });
}

void SessionController::follow_project_machine(const std::shared_ptr<SessionHandle>& session) {
    std::optional<ProjectMachineFollow> previous;
    {
        std::lock_guard lock(machine_follow_mutex_);
        previous = std::exchange(machine_follow_, std::nullopt);
        if (session) {
            // Held weakly: the session keeps its listeners, and the
            // controller must be able to go.
            const auto listener = session->project->subscribe(
                [weak = weak_from_this(),
                 held = std::weak_ptr(session)](const records::ProjectDto& project) {
                    const auto strong = weak.lock();
                    const auto followed = held.lock();
                    if (strong && followed && strong->active->session() == followed)
                        strong->adopt_project_machine(project);
                });
            machine_follow_ = ProjectMachineFollow{session, listener};
        }
    }
    if (previous)
        previous->session->project->unsubscribe(previous->listener);
}

selection::Selection SessionController::current_selection() const {
    std::lock_guard lock(selection_mutex_);
    return selection_;
}

void SessionController::run_mutation(lib_ui_kit::Task task) const {
    if (tabs->mutations_executor)
        (*tabs->mutations_executor)(std::move(task));
    else
        task();
}

void SessionController::bind_tab(const TabHandle& tab) {
    log::info(kLogTarget, "active project changed to {}", tab->name->get());
    const std::shared_ptr<SessionHandle>& session = tab->session;
    active->set_session(session);
    if (active_changed)
        active_changed();

    unbind_window_title(*active);
    refresh_window_title(*session->name, *session->dirty, app_name_, *active);
    // Each listener holds the two session observables and the slot, not
    // the session, so a closed tab's handle is not kept by the title.
    const auto retitle = [name = session->name, dirty = session->dirty, app = app_name_,
                          slot = active](const auto&) {
        refresh_window_title(*name, *dirty, app, *slot);
    };
    ActiveSessionSlot::TitleBinding title_binding{session, 0, 0};
    title_binding.name_listener = session->name->subscribe(retitle);
    title_binding.dirty_listener = session->dirty->subscribe(retitle);
    active->set_title_binding(std::move(title_binding));

    // The project's library machine becomes current; a project without
    // one gets the current machine.
    const records::ProjectDto project = session->project->get();
    adopt_project_machine(project);
    const std::optional<std::string> machine_id =
        services::machine::machine_to_assign(*machines, project.machine_id);
    if (machine_id) {
        run_mutation([session, id = *machine_id] { give_project_machine(*session, id); });
    }
    follow_project_machine(session);

    if (file_controller) {
        std::optional<std::filesystem::path> path;
        if (std::optional<std::string> text = tab->path())
            path = std::filesystem::path(std::move(*text));
        tasks::set_save_path(*file_controller->tasks->save_path, std::move(path));
    }

    {
        selection::Selection previous;
        std::lock_guard lock(selection_mutex_);
        previous = std::exchange(selection_, tab->selection);
    }
    tree->hidden_ids->set({});
    tree->bind_tree_session(tree::controller::TreeBinding::of_session(*session, tab->selection));
    selection::set_active_selection(*tree->selection_slot, tab->selection);
    action_states->bind_action_states(
        action_states::ActionStateController::Binding{tab->selection, session});
    if (property_panel)
        property_panel->bind_session(
            tree::controller::TreeBinding::of_session(*session, tab->selection));
    operation_types->bind(session);
    // The panel's property rows come from the types: once they are read it
    // is built again.
    run_mutation([session, cache = operation_types, panel = std::weak_ptr(property_panel)] {
        load_operation_types(session, *cache);
        if (auto held = panel.lock())
            held->request_panel_refresh();
    });

    bind_view(tab);
}

void SessionController::bind_view(const TabHandle& tab) {
    const std::shared_ptr<view::UiView> bound = view->get();
    if (!bound)
        return;
    const std::shared_ptr<SessionHandle>& session = tab->session;
    bound->before_bind(tab->selection);
    bound->bind_session(canvas::make_canvas_binding(session, tab->selection, tree->hidden_ids));
    {
        std::lock_guard lock(view_subscriptions_mutex_);
        if (view_subscriptions_) {
            view_subscriptions_->session->undo_state->unsubscribe(
                view_subscriptions_->undo_listener);
            view_subscriptions_->session->pending_refreshes->unsubscribe(
                view_subscriptions_->pending_listener);
        }
        // The session's listeners hold the view weakly: a session that
        // outlives the window must not keep the view and its canvas.
        ViewSubscriptions next{session, 0, 0};
        next.undo_listener = session->undo_state->subscribe(
            [weak = std::weak_ptr(bound)](const std::optional<view::UndoRedoState>& state) {
                if (const auto held = weak.lock())
                    held->show_undo_redo(state);
            });
        next.pending_listener = session->pending_refreshes->subscribe(
            [weak = std::weak_ptr(bound)](const uint64_t& count) {
                if (const auto held = weak.lock())
                    held->set_pending_changes(count);
            });
        bound->show_undo_redo(session->undo_state->get());
        bound->set_pending_changes(session->pending_refreshes->get());
        view_subscriptions_ = std::move(next);
    }
    bound->after_bind();
    bound->request_repaint();
}

void SessionController::unbind_tab(const services::tabs::OptionalTab& active_tab) {
    if (active_tab)
        return;
    active->set_session(nullptr);
    if (active_changed)
        active_changed();
    follow_project_machine(nullptr);
    unbind_window_title(*active);
    active->modified->set(false);
    active->title->set(app_name_ + " - " + std::string(kNewProjectName));
    if (file_controller)
        tasks::set_save_path(*file_controller->tasks->save_path, std::nullopt);

    current_selection().clear_selection();
    tree->hidden_ids->set({});
    tree->bind_tree_session(std::nullopt);
    selection::set_active_selection(*tree->selection_slot, std::nullopt);
    action_states->bind_action_states(std::nullopt);
    operation_types->bind(nullptr);
    if (property_panel)
        property_panel->bind_session(std::nullopt);

    if (const std::shared_ptr<view::UiView> bound = view->get()) {
        bound->bind_session(std::nullopt);
        bound->show_undo_redo(std::nullopt);
        bound->set_pending_changes(0);
        bound->reset_view();
    }
}

void SessionController::confirm_close_tab(const TabHandle& tab, CloseDone done) {
    if (!tab->modified->get()) {
        done(true);
        return;
    }
    const std::string text = "\"" + tab->name->get() + "\" has unsaved changes";
    auto completion = std::make_shared<CloseCompletion>(std::move(done));
    dialogs->ask_unsaved_changes(
        text, kClosePromptInformative,
        [weak = weak_from_this(), tab, completion](uint32_t answer) mutable {
            if (auto strong = weak.lock())
                strong->answer_close_prompt(tab, std::move(completion), answer);
        });
}

void SessionController::answer_close_prompt(const TabHandle& tab,
                                            std::shared_ptr<CloseCompletion> completion,
                                            uint32_t answer) {
    switch (answer) {
        case 0:
            if (!velloran_client::project::replica_project(*tab->session->core().replica.core)
                     .path &&
                file_controller) {
                // The Save As dialog belongs to the project the user sees.
                tabs->activate_tab(tab);
                file_actions::ask_save_project_as(
                    file_controller->tasks,
                    [completion = std::move(completion)](bool saved) { completion->take(saved); });
                return;
            }
            save_then_close(tab->session, std::move(completion));
            return;
        case 1:
            completion->take(true);
            return;
        default:
            completion->take(false);
            return;
    }
}

void SessionController::save_then_close(const std::shared_ptr<SessionHandle>& session,
                                        std::shared_ptr<CloseCompletion> completion) {
    run_mutation([session, completion = std::move(completion), dialogs = dialogs]() mutable {
        auto saved = session->save();
        if (saved) {
            session->ui_executor([completion = std::move(completion)] { completion->take(true); });
            return;
        }
        session->ui_executor(
            [text = fmt_client_error(saved.error()), dialogs, completion = std::move(completion)] {
                log::error(kLogTarget, "failed to save project on tab close: {}", text);
                dialogs->show_error(kCloseSaveFailed);
                completion->take(false);
            });
    });
}

}  // namespace velloran_ui_app::controllers::session
