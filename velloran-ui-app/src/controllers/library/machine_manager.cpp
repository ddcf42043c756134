/*
 * Drives the machine library's manager page, keeping the selection and the form's unsaved texts in
 * one shared state. Presses and saves become requests that run on library_executor, and their
 * outcomes return through ui_executor to refresh the selection or report the failure. The
 * selection, texts, busy flag and pending delete are guarded by mutex_, which is released before
 * the listener is notified. Opening sets the failure handler, registers the library observer and
 * selects a machine before the dialog is shown; closing removes the listener and the observer.
 */
#include "velloran_ui_app/controllers/library/machine_manager.hpp"

#include <fmt/format.h>
#include <utility>

#include "lib_base/log.hpp"
#include "velloran_client/client_error.hpp"
#include "velloran_ui_app/controllers/library/machine_editor.hpp"
#include "velloran_ui_app/controllers/library/machine_writes.hpp"
#include "velloran_ui_app/controllers/library/tool_kind.hpp"

namespace velloran_ui_app::controllers::library {
namespace {

namespace records = velloran_client::records;
using MachineState = services::machine::MachineState;

constexpr std::string_view kCopySuffix = " (Copy)";

// Both flags live in the record's meta part. meta.is_default is a different field from
// is_default_machine, which drives the list suffix and the toggle button.
bool is_resettable(const records::MachineDto& machine) {
    return machine.meta.is_default && machine.meta.is_user_modified;
}

// A question whose first button confirms; any other way out declines.
void confirm(services::dialogs::Dialogs& dialogs, std::string_view title, std::string text,
             std::string_view detail, std::string_view confirm_label,
             std::move_only_function<void()> confirmed) {
    dialogs.ask_choice(title, text, detail, {std::string(confirm_label), "Cancel"},
                       [confirmed = std::move(confirmed)](std::optional<uint32_t> index) mutable {
                           // An empty index compares unequal to 0, so closing the dialog without a
                           // choice declines just as "Cancel" (index 1) does.
                           if (index == 0u)
                               confirmed();
                       });
}

}  // namespace

ListItem machine_list_item(const records::MachineDto& machine) {
    // The default test comes first, so a default machine is never listed as off. A machine named
    // "Router" shows as "Router (default)", plain "Router" when enabled, or italic "Router (off)".
    if (machine.is_default_machine)
        return services::dialogs::list_item_new(machine.id, machine.name + " (default)");
    if (machine.enabled)
        return services::dialogs::list_item_new(machine.id, machine.name);
    ListItem item = services::dialogs::list_item_new(machine.id, machine.name + " (off)");
    item.italic = true;
    return item;
}

MachineManagerState::MachineManagerState(MachineManagerServices services)
    : services_(std::move(services)) {}

std::shared_ptr<MachineManagerState> MachineManagerState::create(MachineManagerServices services) {
    // The state must be owned by a shared_ptr from the start, because requests, dialogs and the
    // observer take shared_from_this or weak_from_this.
    return std::shared_ptr<MachineManagerState>(new MachineManagerState(std::move(services)));
}

// Yields no connection when there is no machine service. The result is not kept, so each caller
// works with the connection as it is at that moment.
OptionalConnection MachineManagerState::connection() const {
    return services_.machines ? machines_connection(*services_.machines) : std::nullopt;
}

// Call this without holding mutex_: a listener that reads page() or snapshot() in response locks
// it again.
void MachineManagerState::notify() const {
    lib_bug_report::notify_change_listener(*listener_);
}

void MachineManagerState::set_busy(bool busy) {
    {
        std::lock_guard lock(mutex_);
        busy_ = busy;
    }
    notify();
}

MachineManagerState::Snapshot MachineManagerState::snapshot() const {
    // One lock covers all three copies, so the selection, its texts and the busy flag belong to
    // the same moment.
    std::lock_guard lock(mutex_);
    return Snapshot{.selected = selected_, .texts = texts_, .busy = busy_};
}

ManagerPage MachineManagerState::page() const {
    const OptionalConnection live = connection();
    std::lock_guard lock(mutex_);
    ManagerPage page;
    const std::vector<records::MachineDto> machines = library_machines(live);
    for (const records::MachineDto& machine : machines)
        page.items.push_back(machine_list_item(machine));

    std::optional<records::MachineDto> selected;
    if (selected_)
        selected = find_library_machine(live, *selected_);
    const bool idle = !busy_;
    // The default machine can be neither disabled nor made default again, so both buttons need a
    // selected machine that is not the default.
    const bool switchable = idle && selected && !selected->is_default_machine;
    page.buttons = {
        {"add", "Add", idle},
        {"duplicate", "Duplicate", idle},
        {"delete", "Delete", idle},
        {"toggle", selected && selected->enabled ? "Disable" : "Enable", switchable},
        {"default", "Make Default", switchable},
        {"reset", "Reset", idle && selected && is_resettable(*selected)},
    };

    // The form depends on the selected id, not on the record being found. The texts therefore stay
    // on screen while a machine being deleted has already left the library.
    if (selected_)
        page.form = build_machine_editor(texts_, library_tools_without_lasers(live));
    page.help = std::string(page.items.empty() ? kNoMachinesHelp : kSelectMachineHelp);
    page.selected_id = selected_;
    return page;
}

std::optional<records::MachineDto> MachineManagerState::selected_machine() const {
    std::optional<std::string> id;
    {
        // Only the id is copied under the lock; the library lookup then runs with mutex_ free.
        std::lock_guard lock(mutex_);
        id = selected_;
    }
    if (!id)
        return std::nullopt;
    return find_library_machine(connection(), *id);
}

// Replaces the selection and its texts together, so the form never shows one machine's texts under
// another's id. An id the library does not hold clears both. Selecting the current machine again
// overwrites its unsaved texts, which is how a finished save refreshes the form.
void MachineManagerState::select_machine(std::optional<std::string> id) {
    // Read before the lock: the machine and the tools its pockets name.
    std::optional<FormValues> texts;
    if (id) {
        const OptionalConnection live = connection();
        if (const auto machine = find_library_machine(live, *id))
            texts = machine_editor_texts(MachineDefinition::from_machine(*machine),
                                         library_tools_without_lasers(live));
    }
    {
        std::lock_guard lock(mutex_);
        if (texts) {
            selected_ = std::move(id);
            texts_ = std::move(*texts);
        } else {
            selected_.reset();
            texts_.clear();
        }
    }
    notify();
}

// Any key but kSaveKey just stores a text, without checking it. Validation waits for the save, so
// half-typed values are allowed in between.
void MachineManagerState::edited(std::string_view key, std::string_view value) {
    if (key != kSaveKey) {
        {
            std::lock_guard lock(mutex_);
            texts_.insert_or_assign(std::string(key), std::string(value));
        }
        notify();
        return;
    }
    // Not held back by a running request: the server orders the writes.
    const auto machine = selected_machine();
    if (!machine)
        return;
    FormValues texts;
    {
        std::lock_guard lock(mutex_);
        texts = texts_;
    }
    auto definition =
        machine_definition_from_texts(texts, library_tools_without_lasers(connection()), *machine);
    // A text that does not parse stops the save before any request starts. The user's texts are
    // left as typed so they can be corrected.
    if (!definition) {
        if (services_.dialogs)
            services_.dialogs->show_error(definition.error());
        return;
    }
    start_request(Continuation::Reload,
                  [id = machine->id, write = definition->to_write()](
                      MachineState& machines) -> ClientResult<std::string> {
                      auto saved = update_library_machine(machines, id, write);
                      if (!saved)
                          return std::unexpected(std::move(saved.error()));
                      // The reply has two layers: the outer one fails when the request fails,
                      // while an empty inner one means the machine no longer exists. Both become
                      // an error here, so the success path always has an id.
                      if (!*saved)
                          return std::unexpected(write_failure(kMachineGone));
                      return (*saved)->id;
                  });
}

void MachineManagerState::pressed(std::string_view id) {
    // Adding comes before the selection check because it must also work with an empty library or
    // nothing selected.
    if (id == "add") {
        start_request(Continuation::Select,
                      [write = MachineDefinition::new_machine().to_write()](
                          MachineState& machines) -> ClientResult<std::string> {
                          auto created =
                              create_library_machine(machines_connection(machines), write);
                          if (!created)
                              return std::unexpected(std::move(created.error()));
                          return created->id;
                      });
        return;
    }
    if (id != "duplicate" && id != "delete" && id != "toggle" && id != "default" && id != "reset")
        return;
    const auto machine = selected_machine();
    if (!machine)
        return;

    if (id == "duplicate") {
        // The machine as the library holds it, not the unsaved texts.
        MachineDefinition copy = MachineDefinition::from_machine(*machine);
        // A copy of "Router" is named "Router (Copy)", and a copy of that one "Router (Copy)
        // (Copy)".
        copy.name = machine->name + std::string(kCopySuffix);
        start_request(
            Continuation::Select,
            [write = copy.to_write()](MachineState& machines) -> ClientResult<std::string> {
                auto created = create_library_machine(machines_connection(machines), write);
                if (!created)
                    return std::unexpected(std::move(created.error()));
                return created->id;
            });
    } else if (id == "toggle") {
        // The wanted state is fixed at the time of the press and sent as an explicit value. If the
        // machine changes before the request runs, the user still gets what the button offered.
        start_request(Continuation::Reload,
                      [id = machine->id, enable = !machine->enabled](
                          MachineState& machines) -> ClientResult<std::string> {
                          auto switched = set_library_machine_enabled(machines, id, enable);
                          if (!switched)
                              return std::unexpected(std::move(switched.error()));
                          return switched->id;
                      });
    } else if (id == "default") {
        start_request(Continuation::Reload,
                      [id = machine->id](MachineState& machines) -> ClientResult<std::string> {
                          auto made = make_default_library_machine(machines, id);
                          if (!made)
                              return std::unexpected(std::move(made.error()));
                          return made->id;
                      });
    } else if (id == "delete") {
        if (!services_.dialogs)
            return;
        confirm(*services_.dialogs, "Delete Machine", fmt::format("Delete \"{}\"?", machine->name),
                "This cannot be undone.", "Delete", [self = shared_from_this(), id = machine->id] {
                    {
                        // Marked before the request starts, so that a library change arriving
                        // ahead of the reply is recognised as this delete and does not clear the
                        // selection early.
                        std::lock_guard lock(self->mutex_);
                        self->deleting_ = id;
                    }
                    self->start_request(Continuation::Deleted,
                                        [id](MachineState& machines) -> ClientResult<std::string> {
                                            auto deleted = delete_library_machine(machines, id);
                                            if (!deleted)
                                                return std::unexpected(std::move(deleted.error()));
                                            return id;
                                        });
                });
    } else if (id == "reset") {
        // Checked here as well as in page(), since the record may have changed after the button
        // was drawn.
        if (!is_resettable(*machine) || !services_.dialogs)
            return;
        confirm(*services_.dialogs, "Reset Machine",
                fmt::format("Reset \"{}\" to its defaults?", machine->name),
                "Your changes to it are discarded.", "Reset",
                [self = shared_from_this(), id = machine->id] {
                    // Reset continues with Select, so the form moves to the restored machine even
                    // if the user has picked another one meanwhile.
                    self->start_request(Continuation::Select,
                                        [id](MachineState& machines) -> ClientResult<std::string> {
                                            auto reset = reset_library_machine(machines, id);
                                            if (!reset)
                                                return std::unexpected(std::move(reset.error()));
                                            return reset->id;
                                        });
                });
    }
}

// Runs the request on library_executor and posts the outcome to ui_executor, so the state's
// follow-up work happens there. The request returns the id of the machine it concerned, which the
// continuation then uses.
void MachineManagerState::start_request(
    Continuation continuation,
    std::move_only_function<ClientResult<std::string>(MachineState&)> request) {
    set_busy(true);
    services_.library_executor([self = shared_from_this(), continuation,
                                request = std::move(request)]() mutable {
        const std::shared_ptr<MachineState> machines = self->services_.machines;
        // Without a machine service the request is never called. The failure takes the same path
        // as a server error, so the busy flag is still cleared.
        ClientResult<std::string> outcome =
            machines ? request(*machines)
                     : ClientResult<std::string>(std::unexpected(write_failure(kServerNotRunning)));
        // Frees what the request captured now, on this executor, before anything is posted to the
        // UI.
        request = nullptr;
        // Copied out first because self is given up below on both paths, and services_ could not
        // be reached through it afterwards.
        const lib_ui_kit::Executor ui = self->services_.ui_executor;
        if (outcome) {
            // Moving self leaves no reference in this task. If it is the last one, the state is
            // destroyed with the UI task and not on the library executor.
            ui([self = std::move(self), continuation, id = std::move(*outcome)] {
                switch (continuation) {
                    case Continuation::Select:
                        self->finish_and_select(id);
                        break;
                    case Continuation::Reload:
                        self->finish_and_reload(id);
                        break;
                    case Continuation::Deleted:
                        self->after_machine_deleted();
                        break;
                }
            });
            return;
        }
        std::string text = velloran_client::fmt_client_error(outcome.error());
        lib_base::log::error(kLogTarget, "library write failed: {}", text);
        // The failure report reaches the state only through its reporter,
        // which holds it weakly.
        std::shared_ptr<WriteErrorSink> reporter = self->failure_reporter_;
        self.reset();
        ui([reporter = std::move(reporter), text = std::move(text)] {
            report_write_failure(*reporter, text);
        });
    });
}

// Busy is cleared first, so the notification from the selection already finds the buttons enabled.
void MachineManagerState::finish_and_select(const std::string& id) {
    set_busy(false);
    select_machine(id);
}

void MachineManagerState::finish_and_reload(const std::string& id) {
    set_busy(false);
    bool still_selected = false;
    {
        std::lock_guard lock(mutex_);
        // The user may have moved on during the request. If a save of machine A finishes while B
        // is selected, reloading would throw away B's unsaved texts, so nothing is selected again.
        still_selected = selected_ == id;
    }
    if (still_selected)
        select_machine(id);
}

// Completes what on_machines_changed postponed: the delete mark goes first, then the selection and
// its texts.
void MachineManagerState::after_machine_deleted() {
    {
        std::lock_guard lock(mutex_);
        deleting_.reset();
    }
    set_busy(false);
    select_machine(std::nullopt);
}

// Removing the delete mark lets later library changes be handled normally again. The selection and
// texts are not touched, so a failed save can be retried.
void MachineManagerState::report_request_failure(const std::string& text) {
    {
        std::lock_guard lock(mutex_);
        deleting_.reset();
    }
    set_busy(false);
    if (services_.dialogs)
        services_.dialogs->show_error(text);
}

void MachineManagerState::on_machines_changed() {
    std::optional<std::string> selected;
    bool being_deleted = false;
    {
        std::lock_guard lock(mutex_);
        selected = selected_;
        // The first test matters because two empty optionals compare equal, and no selection with
        // no pending delete would otherwise count as a delete.
        being_deleted = selected && selected == deleting_;
    }
    if (being_deleted) {
        notify();
        return;
    }
    // A machine removed elsewhere takes its form with it. With nothing selected, this call just
    // clears what is already empty and notifies the listener.
    if (!selected || !find_library_machine(connection(), *selected)) {
        select_machine(std::nullopt);
        return;
    }
    // The user's texts stay, even when the machine changed on the server.
    notify();
}

void MachineManagerState::set_listener(services::dialogs::ManagerListener listener) {
    lib_bug_report::set_change_listener(*listener_, std::move(listener));
}

void MachineManagerState::register_hook() {
    if (!services_.machines)
        return;
    // The lock is held through the registration, so two calls cannot both find hook_id_ empty and
    // add two observers.
    std::lock_guard lock(hook_mutex_);
    if (hook_id_)
        return;
    // Runs on the replica's notify thread: only a post, and only while the
    // state lives.
    hook_id_ = services_.machines->add_machines_observer(
        [weak = weak_from_this(), ui = services_.ui_executor] {
            if (!ui)
                return;
            ui([weak] {
                if (auto live = weak.lock())
                    live->on_machines_changed();
            });
        });
}

void MachineManagerState::closed() {
    lib_bug_report::clear_change_listener(*listener_);
    std::optional<lib_ui_kit::SubscriptionId> id;
    {
        std::lock_guard lock(hook_mutex_);
        // Taking the id out under the lock makes a second close harmless: it finds nothing to
        // remove. The removal itself runs after hook_mutex_ is released.
        id = std::exchange(hook_id_, std::nullopt);
    }
    if (id && services_.machines)
        services_.machines->remove_machines_observer(*id);
}

std::string MachineManager::title() {
    return std::string(kMachinesTitle);
}
ManagerPage MachineManager::page() {
    return state_->page();
}
void MachineManager::select(std::string_view id) {
    state_->select_machine(std::string(id));
}
void MachineManager::edited(std::string_view key, std::string_view value) {
    state_->edited(key, value);
}
void MachineManager::pressed(std::string_view id) {
    state_->pressed(id);
}
// The list is not filtered, so search text has no effect.
void MachineManager::searched(std::string_view /*text*/) {}
void MachineManager::set_listener(services::dialogs::ManagerListener listener) {
    state_->set_listener(std::move(listener));
}
void MachineManager::closed() {
    state_->closed();
}

std::shared_ptr<MachineManager> open_machine_manager(const MachineManagerServices& services) {
    auto state = MachineManagerState::create(services);
    // The handler holds the state weakly because the state owns the reporter; a strong reference
    // would form a cycle and keep both alive.
    state->failure_reporter()->set_handler(
        std::make_shared<const std::function<void(const std::string&)>>(
            [weak = std::weak_ptr(state)](const std::string& text) {
                if (auto live = weak.lock())
                    live->report_request_failure(text);
            }));
    // Registered before the first read, so a change that lands between the two still triggers an
    // update.
    state->register_hook();
    const std::vector<records::MachineDto> machines = library_machines(
        services.machines ? machines_connection(*services.machines) : OptionalConnection());
    state->select_machine(machines.empty() ? std::nullopt
                                           : std::optional<std::string>(machines.front().id));
    // The model takes over this function's reference to the state. Without a dialogs service it is
    // still returned, just not shown.
    auto model = std::make_shared<MachineManager>(std::move(state));
    if (services.dialogs)
        services.dialogs->open_manager(model);
    return model;
}

}  // namespace velloran_ui_app::controllers::library
