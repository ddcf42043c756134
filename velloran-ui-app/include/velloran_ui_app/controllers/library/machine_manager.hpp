#pragma once
// The machine manager: the model behind the window's "Machines" dialog. It
// lists every library machine (the default, the enabled and the disabled
// ones), keeps the selected machine's editor texts, and changes the library
// only through machine requests that run on the library thread: each sends
// one write, waits for the replica to apply its machine event (bounded by
// the client's replica sync time-out) and posts exactly one continuation to
// the GUI thread, a success continuation or the failure report, so the busy
// flag set before the posting is always cleared.
//
// Ownership: the dialog holds a MachineManager, which holds the state; each
// running request and its continuation hold the state too. The
// machines-changed hook and the failure reporter hold it weakly.
//
// Threads and locks: every ManagerModel operation, question answer and
// continuation runs on the GUI thread; the hook runs on the library
// replica's notify thread and only posts to the GUI thread. The state lock
// guards the selection, the texts and the busy flag; the page is built with
// it held, taking the replica's own lock inside it (state lock first). The
// selection and the save read the replica before or after holding it. The
// hook id has a lock of its own. The change listener is always called
// after the state lock is released.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "lib_bug_report/change_listener.hpp"
#include "lib_ui_kit/observable.hpp"
#include "lib_ui_kit/task.hpp"
#include "velloran_client/records/machine.hpp"
#include "velloran_ui_app/controllers/library/form_parsing.hpp"
#include "velloran_ui_app/controllers/library/machine_definition.hpp"
#include "velloran_ui_app/controllers/library/manager.hpp"
#include "velloran_ui_app/services/dialogs.hpp"
#include "velloran_ui_app/services/machine.hpp"

namespace velloran_ui_app::controllers::library {

inline constexpr std::string_view kMachinesTitle = "Machines";
inline constexpr std::string_view kSelectMachineHelp = "Select a machine to edit it.";
inline constexpr std::string_view kNoMachinesHelp = "No machines defined";

// What every opening of the machine manager shares.
struct MachineManagerServices {
    // The current machine, the server connection (its library replica) and
    // the machines-changed hooks.
    std::shared_ptr<services::machine::MachineState> machines;
    // Runs the requests on "velloran-library".
    lib_ui_kit::Executor library_executor;
    // Runs work on the GUI thread.
    lib_ui_kit::Executor ui_executor;
    std::shared_ptr<services::dialogs::Dialogs> dialogs;
};

// The list row of a library machine: "<name> (default)", "<name>", or
// "<name> (off)" in italics for a disabled machine.
ListItem machine_list_item(const velloran_client::records::MachineDto& machine);

class MachineManagerState : public std::enable_shared_from_this<MachineManagerState> {
  public:
    struct Snapshot {
        std::optional<std::string> selected;
        FormValues texts;
        bool busy = false;
    };

    static std::shared_ptr<MachineManagerState> create(MachineManagerServices services);
    MachineManagerState(const MachineManagerState&) = delete;
    MachineManagerState& operator=(const MachineManagerState&) = delete;

    ManagerPage page() const;
    // Selects the library machine of that id and fills its texts; none, or
    // an id the library does not hold, selects nothing and empties them.
    // The busy flag is left alone.
    void select_machine(std::optional<std::string> id);
    // The selected machine as the library holds it; none when nothing is
    // selected or the library no longer holds it.
    std::optional<velloran_client::records::MachineDto> selected_machine() const;
    void edited(std::string_view key, std::string_view value);
    void pressed(std::string_view id);
    void set_listener(services::dialogs::ManagerListener listener);
    // The listener dropped and the hook removed.
    void closed();

    // The continuations of the requests, on the GUI thread.
    void finish_and_select(const std::string& id);
    void finish_and_reload(const std::string& id);
    void after_machine_deleted();
    void report_request_failure(const std::string& text);
    // The GUI thread's part of a machines change.
    void on_machines_changed();

    // Puts the hook into the machines' observers; once.
    void register_hook();
    Snapshot snapshot() const;
    const std::shared_ptr<WriteErrorSink>& failure_reporter() const { return failure_reporter_; }
    const MachineManagerServices& services() const { return services_; }

  private:
    explicit MachineManagerState(MachineManagerServices services);

    // Sets busy, notifies, then posts the request.
    enum class Continuation { Select, Reload, Deleted };
    void start_request(Continuation continuation,
                       std::move_only_function<velloran_client::rest::ClientResult<std::string>(
                           services::machine::MachineState&)>
                           request);
    void set_busy(bool busy);
    void notify() const;
    OptionalConnection connection() const;

    const MachineManagerServices services_;
    const std::shared_ptr<lib_bug_report::ChangeListenerSlot> listener_ =
        std::make_shared<lib_bug_report::ChangeListenerSlot>();
    const std::shared_ptr<WriteErrorSink> failure_reporter_ = std::make_shared<WriteErrorSink>();
    mutable std::mutex mutex_;
    std::optional<std::string> selected_;
    FormValues texts_;
    bool busy_ = false;
    // The machine a running delete request removes: the refresh leaves its
    // selection to the request's continuation, so the window's current
    // machine is always cleared first.
    std::optional<std::string> deleting_;
    std::mutex hook_mutex_;
    std::optional<lib_ui_kit::SubscriptionId> hook_id_;
};

// The dialog's handle on a manager's state.
class MachineManager final : public services::dialogs::ManagerModel {
  public:
    explicit MachineManager(std::shared_ptr<MachineManagerState> state)
        : state_(std::move(state)) {}

    std::string title() override;
    ManagerPage page() override;
    void select(std::string_view id) override;
    void edited(std::string_view key, std::string_view value) override;
    void pressed(std::string_view id) override;
    // The machine list has no search.
    void searched(std::string_view text) override;
    void set_listener(services::dialogs::ManagerListener listener) override;
    void closed() override;

    const std::shared_ptr<MachineManagerState>& state() const { return state_; }

  private:
    const std::shared_ptr<MachineManagerState> state_;
};

// The "manage-machines" action, on the GUI thread: a new state with its
// failure reporter and its machines-changed hook, the first library machine
// selected, and the manager dialog asked to open. Returns the dialog's
// model (tests hold it).
std::shared_ptr<MachineManager> open_machine_manager(const MachineManagerServices& services);

}  // namespace velloran_ui_app::controllers::library
