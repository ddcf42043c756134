// The machine manager's model with a recording dialog host: without a
// server, and against the built server with the window's client, library
// replica, machine service, library thread and a GUI thread pumped by hand.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "lib_ui_kit/task_thread.hpp"
#include "library_server_fixture.hpp"
#include "session_support.hpp"
#include "shell_fixture.hpp"
#include "test_client.hpp"
#include "test_support.hpp"
#include "velloran_client/library/replica.hpp"
#include "velloran_client/rest/library.hpp"
#include "velloran_ui_app/controllers/library/library_link.hpp"
#include "velloran_ui_app/controllers/library/machine_editor.hpp"
#include "velloran_ui_app/controllers/library/machine_manager.hpp"
#include "velloran_ui_app/controllers/library/machine_writes.hpp"

namespace velloran_ui_app::machine_manager_test {
namespace {

using namespace controllers::library;
using velloran_client::fmt_client_error;
using velloran_ui_session::testing::ManualGui;
namespace client_lib = velloran_client::library;
namespace records = velloran_client::records;
namespace rest = velloran_client::rest;
using RecordingDialogs = shell_fixture::RecordingDialogs;

// Expected both from the errors the dialog host records and from the formatted errors of direct
// writes, so the two paths have to keep the same wording.
constexpr std::string_view kNotRunning = "the Velloran server is not running";

// Counts how often a manager asks to be redrawn. The counter is atomic and shared, so a
// notification may come from another thread and may outlive this object.
struct Redraws {
    std::shared_ptr<std::atomic<int>> count = std::make_shared<std::atomic<int>>(0);
    services::dialogs::ManagerListener listener() {
        // Copies the shared pointer into the listener instead of capturing this, so a model that
        // keeps the listener never points back at a Redraws that has gone out of scope.
        return [count = count] { ++*count; };
    }
};

// Each button's enabled flag, in the page's order.
std::vector<bool> enabled_buttons(const ManagerPage& page) {
    // The tests compare these flags by position, so reordering the page's buttons breaks them. The
    // fourth and fifth are the ones that change between the default machine and another one.
    std::vector<bool> out;
    for (const ManagerButton& button : page.buttons)
        out.push_back(button.enabled);
    return out;
}

// The result refers into the page passed in. When that page is a temporary, as in
// button(model->page(), "toggle").label, the field has to be read within the same expression.
const ManagerButton& button(const ManagerPage& page, std::string_view id) {
    for (const ManagerButton& b : page.buttons)
        if (b.id == id)
            return b;
    // FAIL() would return without a value, which a function returning a reference cannot do. The
    // failure is recorded instead and the first button is returned, so the page needs at least one
    // button.
    ADD_FAILURE() << "no button " << id;
    return page.buttons.front();
}

// One machine is reused for the three cases; only its two flags change, so each difference in the
// row comes from them. A disabled machine gets "(off)" and italics, while the default one gets its
// suffix without italics.
TEST(MachineManagerRows, RowTextsAndItalics) {
    records::MachineDto machine;
    machine.id = "m1";
    machine.name = "Router";
    struct Case {
        bool enabled;
        bool is_default;
        ListItem row;
    };
    const Case cases[] = {
        {true, false, {"m1", "Router", 0, false, false}},
        {false, false, {"m1", "Router (off)", 0, false, true}},
        {true, true, {"m1", "Router (default)", 0, false, false}},
    };
    for (const Case& c : cases) {
        machine.enabled = c.enabled;
        machine.is_default_machine = c.is_default;
        EXPECT_EQ(machine_list_item(machine), c.row) << c.row.text;
    }
}

// The library executor only collects tasks, and the GUI queue is pumped by hand. The test
// therefore decides what happens between a press, the request's run and the arrival of its
// outcome. The machine state is never given a connection, which is what makes each request fail.
TEST(MachineManagerRows, WithoutAServerEveryRequestFailsAndTheButtonsComeBack) {
    auto machines = std::make_shared<services::machine::MachineState>();
    auto dialogs = std::make_shared<RecordingDialogs>();
    ManualGui gui;
    std::vector<lib_ui_kit::Task> queue;
    auto model = open_machine_manager({
        .machines = machines,
        .library_executor = [&](lib_ui_kit::Task task) { queue.push_back(std::move(task)); },
        .ui_executor = gui.executor(),
        .dialogs = dialogs,
    });
    // Opening does two things with one model: it shows it through the dialog host and returns it
    // to the caller. The next check compares the two pointers.
    ASSERT_EQ(dialogs->managers().size(), 1u);
    EXPECT_EQ(dialogs->managers()[0], model);
    EXPECT_EQ(model->title(), "Machines");
    ManagerPage page = model->page();
    EXPECT_TRUE(page.items.empty());
    EXPECT_TRUE(page.form.empty());
    EXPECT_EQ(page.help, "No machines defined");
    EXPECT_EQ(page.selected_id, std::nullopt);
    EXPECT_EQ(page.search_text, std::nullopt);
    // Three buttons are enabled although no machine is selected, so an enabled flag does not
    // promise that a press will act. The handler has to check the selection itself, which the
    // presses below exercise.
    EXPECT_EQ(enabled_buttons(page), (std::vector<bool>{true, true, true, false, false, false}));
    EXPECT_EQ(button(page, "toggle").label, "Enable");

    // Nothing selected: the buttons that need a machine do nothing.
    for (const char* id : {"duplicate", "delete", "toggle", "default", "reset", "other"})
        model->pressed(id);
    // Saving comes in as an edit of the form key "save", not as a button press, so it needs its
    // own check that nothing happens without a selection.
    model->edited("save", "");
    EXPECT_TRUE(queue.empty());
    EXPECT_EQ(dialogs->choice_count(), 0u);

    Redraws redraws;
    // Set before the press so that both changes are counted: the buttons going off when the
    // request starts and coming back when its outcome arrives.
    model->set_listener(redraws.listener());
    model->pressed("add");
    // The whole row goes off as soon as the request is queued, before it has run, so a second
    // request cannot be started from a button meanwhile.
    EXPECT_EQ(enabled_buttons(model->page()), std::vector<bool>(6, false));
    ASSERT_EQ(queue.size(), 1u);
    // Takes the tasks out of the queue before running the first, so a task queued during the run
    // would land in a fresh vector. The run only posts its outcome; the page changes when the GUI
    // queue is pumped.
    std::exchange(queue, {})[0]();
    gui.pump();
    EXPECT_EQ(enabled_buttons(model->page()),
              (std::vector<bool>{true, true, true, false, false, false}));
    EXPECT_EQ(dialogs->errors(), std::vector<std::string>{std::string(kNotRunning)});
    // A lower bound, one redraw for the start and one for the outcome; extra redraws are allowed.
    EXPECT_GE(*redraws.count, 2);

    // The writes themselves, likewise.
    EXPECT_EQ(fmt_client_error(reset_library_machine(*machines, "m").error()), kNotRunning);
    // Called directly, a write hands its error back to the caller. Showing it in a dialog is the
    // model's part.
    EXPECT_EQ(fmt_client_error(delete_library_machine(*machines, "m").error()), kNotRunning);

    // A closed dialog whose request still runs: the request holds the
    // state, and the failure is only logged once it is gone.
    model->pressed("add");
    model->closed();
    // Watches the state without owning it, so the checks below can tell exactly when the last
    // owner lets go.
    const std::weak_ptr<MachineManagerState> weak = model->state();
    // The test drops its model and its dialog host, which leaves the queued request as the owner
    // of the state.
    model.reset();
    dialogs.reset();
    EXPECT_FALSE(weak.expired());
    // The exchanged vector is a temporary, so the task and what it captured are destroyed at the
    // end of this statement. Running queue[0] in place would leave the state owned by the queue
    // and the next check would fail.
    std::exchange(queue, {})[0]();
    EXPECT_TRUE(weak.expired());
    // The outcome is still posted after the state has gone, and running it must cope with that.
    // The state had already expired before this pump, so the posted task cannot own it.
    EXPECT_EQ(gui.pump(), 1u);
}

// The built server, the window's client and library replica with the
// machine service listening, the library thread and a hand-pumped GUI.
class MachineManagerAgainstServer : public library_server_fixture::LibraryAgainstServer {
  protected:
    // A fatal assertion in the base SetUp only leaves that function. Without this wrapper the rest
    // would go on with a server that never started.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(LibraryAgainstServer::SetUp());
        connection_ = std::make_shared<const ServerConnection>(connection());
        machines_->set_connection(*connection_);
        // The fixture keeps its own reference to the listener, so it lives as long as the test
        // whatever the replica does with the pointer.
        listener_ = std::make_shared<MachineStateListener>(machines_);
        client_lib::add_library_listener(*connection_->library->core(), listener_);
        auto thread = lib_ui_kit::spawn_task_thread("velloran-library");
        ASSERT_TRUE(thread);
        // Stored only once the spawn has succeeded, so an empty pointer tells TearDown that there
        // is no thread to stop.
        library_thread_ = *thread;
    }
    void TearDown() override {
        // TearDown also runs when SetUp failed, hence the check. The order matters: first the
        // thread stops, so nothing more is posted from it, then the outcomes already posted run
        // while the server fixture still stands, and the base goes last.
        if (library_thread_)
            lib_ui_kit::stop_task_thread(*library_thread_);
        gui_.pump();
        LibraryAgainstServer::TearDown();
    }

    // Built anew on each call from the same members, so two managers opened in one test share the
    // machine state, the library thread, the GUI queue and the dialog host.
    MachineManagerServices services() {
        return {.machines = machines_,
                .library_executor = lib_ui_kit::background_executor(library_thread_),
                .ui_executor = gui_.executor(),
                .dialogs = dialogs_};
    }

    // Waits until the library thread has run what it was given (a request
    // posts its outcome before its task ends), then runs the GUI's queue.
    void settle(const std::shared_ptr<MachineManager>& model) {
        // Shared with the marker task rather than captured by reference: if the wait below gives
        // up, the task may still run after this function has returned.
        auto done = std::make_shared<std::atomic<bool>>(false);
        // The marker is queued behind the request, so once it has run the request has run too and
        // its outcome is waiting for the GUI.
        lib_ui_kit::background_executor(library_thread_)([done] { done->store(true); });
        ASSERT_TRUE(gui_.pump_until([&] { return done->load(); }));
        // The wait may end as soon as the marker is seen, with the outcome still queued. This pump
        // applies it, and only then can the state stop being busy.
        gui_.pump();
        EXPECT_FALSE(model->state()->snapshot().busy);
    }

    // Writes through the library helper and not through a dialog, so tests can prepare machines
    // before a manager exists. All but the name comes from the new machine's defaults.
    records::MachineDto create(std::string name) {
        MachineDefinition definition = MachineDefinition::new_machine();
        definition.name = std::move(name);
        auto created = create_library_machine(connection_, definition.to_write());
        EXPECT_TRUE(created) << fmt_client_error(created.error());
        return *created;
    }

    // Reads what the library holds, not what a dialog shows, so a test can tell a stored value
    // from an unsaved text. It is empty once the machine has been deleted.
    std::optional<records::MachineDto> machine(const std::string& id) const {
        return find_library_machine(connection_, id);
    }

    // The name as it stands in the form, which may be an unsaved edit; compare machine(id)->name
    // for the stored one.
    static std::string selected_name(const std::shared_ptr<MachineManager>& model) {
        return model->state()->snapshot().texts.at("name");
    }

    SharedConnection connection_;
    std::shared_ptr<services::machine::MachineState> machines_ =
        std::make_shared<services::machine::MachineState>();
    std::shared_ptr<MachineStateListener> listener_;
    std::shared_ptr<lib_ui_kit::TaskThread> library_thread_;
    ManualGui gui_;
    std::shared_ptr<RecordingDialogs> dialogs_ = std::make_shared<RecordingDialogs>();
};

// Router is switched off and Laser made default beforehand, so the list holds both special rows.
// The steps after that build on each other: Router later takes the default from Laser, which is
// what allows Laser to be switched off.
TEST_F(MachineManagerAgainstServer, TheListAndEachRequestKeepTheSelectionWhereItBelongs) {
    const records::MachineDto router = create("Router");
    ASSERT_TRUE(set_library_machine_enabled(*machines_, router.id, false));
    const records::MachineDto laser = create("Laser");
    ASSERT_TRUE(make_default_library_machine(*machines_, laser.id));

    auto model = open_machine_manager(services());
    const auto listed = library_machines(connection_);
    ASSERT_FALSE(listed.empty());
    // The library may ship machines of its own, so the first row need not be one created here. The
    // expectation is taken from the library's own order.
    EXPECT_EQ(model->page().selected_id, listed.front().id) << "the first machine is selected";
    EXPECT_EQ(model->page().help, "Select a machine to edit it.");
    const auto items = model->page().items;
    ASSERT_EQ(items.size(), listed.size());
    // Looks rows up by id because their position depends on which other machines the library
    // holds.
    const auto row = [&](const std::string& id) {
        return *std::ranges::find(items, id, &ListItem::id);
    };
    EXPECT_EQ(row(router.id).text, "Router (off)");
    EXPECT_TRUE(row(router.id).italic);
    EXPECT_EQ(row(laser.id).text, "Laser (default)");
    EXPECT_FALSE(row(laser.id).italic);

    // The default machine can be neither switched nor made default again.
    model->select(laser.id);
    EXPECT_EQ(enabled_buttons(model->page()),
              (std::vector<bool>{true, true, true, false, false, false}));
    // Laser is enabled, so the label reads "Disable" even though the button itself is off: the
    // label follows the machine, the flag follows what is allowed.
    EXPECT_EQ(button(model->page(), "toggle").label, "Disable");
    model->select(router.id);
    EXPECT_EQ(enabled_buttons(model->page()),
              (std::vector<bool>{true, true, true, true, true, false}));
    EXPECT_EQ(button(model->page(), "toggle").label, "Enable");
    EXPECT_EQ(model->page().form[3].label, "X (mm):");

    // Add selects the new machine with its texts.
    model->pressed("add");
    // This cannot race with the library thread. The outcome is applied only when the GUI queue is
    // pumped, and settle does that.
    EXPECT_TRUE(model->state()->snapshot().busy);
    settle(model);
    EXPECT_EQ(selected_name(model), "New Machine");
    const std::string added = *model->page().selected_id;
    EXPECT_EQ(machine(added)->name, "New Machine");

    // Duplicate copies the stored machine, not the unsaved texts.
    model->select(router.id);
    model->edited("name", "Unsaved name");
    model->pressed("duplicate");
    settle(model);
    // Had the form been copied, this would read "Unsaved name (Copy)".
    EXPECT_EQ(selected_name(model), "Router (Copy)");
    EXPECT_NE(*model->page().selected_id, router.id);

    // Enable and make default keep the selection and refill its texts.
    model->select(router.id);
    model->edited("name", "Scratch");
    model->pressed("toggle");
    settle(model);
    EXPECT_EQ(model->page().selected_id, router.id);
    // The typed "Scratch" is gone: the outcome of a request on the selected machine refills the
    // form from the stored one. A change made elsewhere keeps the typed texts instead, as the last
    // test shows.
    EXPECT_EQ(selected_name(model), "Router");
    EXPECT_TRUE(machine(router.id)->enabled);
    model->pressed("default");
    settle(model);
    EXPECT_EQ(model->page().selected_id, router.id);
    EXPECT_TRUE(machine(router.id)->is_default_machine);
    // There is one default at a time, so giving it to Router takes it from Laser, whose row loses
    // its suffix.
    EXPECT_EQ(machine_list_item(*machine(laser.id)).text, "Laser");

    // A request whose machine is no longer selected leaves the selection.
    model->select(laser.id);
    model->pressed("toggle");
    // The selection moves while the request is under way. The order is certain, since the outcome
    // has to wait for the pump in settle.
    model->select(router.id);
    model->edited("name", "Kept while another machine changes");
    settle(model);
    EXPECT_FALSE(machine(laser.id)->enabled);
    EXPECT_EQ(model->page().selected_id, router.id);
    EXPECT_EQ(selected_name(model), "Kept while another machine changes");

    // Save: the converted texts reach the library; the selection stays.
    model->select(router.id);
    model->edited("max_feed", " 4321 ");
    model->edited("name", "Router Mk2");
    model->edited("save", "");
    settle(model);
    EXPECT_EQ(machine(router.id)->max_feed_rate, 4321.0);
    EXPECT_EQ(machine(router.id)->name, "Router Mk2");
    EXPECT_EQ(model->page().selected_id, router.id);
    // The form is refilled from the saved number, so the spaces typed around 4321 are gone.
    EXPECT_EQ(model->state()->snapshot().texts.at("max_feed"), "4321");
    EXPECT_TRUE(dialogs_->errors().empty()) << dialogs_->errors().front();

    // A save the editor refuses sends nothing; one the server refuses
    // shows its text; both keep the texts as typed.
    model->edited("work_x", "5");
    model->edited("save", "");
    // The editor refuses 5 before any request is made, so there is nothing to settle and the state
    // never becomes busy.
    EXPECT_FALSE(model->state()->snapshot().busy);
    ASSERT_EQ(dialogs_->errors().size(), 1u);
    EXPECT_EQ(dialogs_->errors()[0], "X Travel (mm) must be between 10 and 5000");
    // Back within the allowed range of 10 to 5000, so that the dialect alone is left for the
    // server to refuse.
    model->edited("work_x", "600");
    model->edited("dialect", "fanuc");
    model->edited("save", "");
    settle(model);
    ASSERT_EQ(dialogs_->errors().size(), 2u);
    // Only the separator between the error's parts is checked, which leaves the server free to
    // word the rest.
    EXPECT_NE(dialogs_->errors()[1].find(": "), std::string::npos) << dialogs_->errors()[1];
    EXPECT_EQ(model->state()->snapshot().texts.at("dialect"), "fanuc");
    EXPECT_EQ(machine(router.id)->gcode_dialect, "grbl");
    EXPECT_EQ(enabled_buttons(model->page())[0], true);
}

TEST_F(MachineManagerAgainstServer, DeletingTheCurrentMachineClearsItBeforeTheSelection) {
    const records::MachineDto doomed = create("Doomed");
    const records::MachineDto other = create("Kept");
    // The current machine belongs to the shared machine state and is separate from the dialog's
    // selection. Both point at the same machine here, so the delete has to clear both.
    machines_->set_current_machine(doomed);
    auto model = open_machine_manager(services());
    model->select(doomed.id);

    // What the manager had selected when the current machine was cleared.
    std::mutex mutex;
    std::vector<std::optional<std::string>> selected_when_cleared;
    // Holds the state weakly, because the listener stays registered with the machine state and
    // would otherwise keep the dialog's state alive.
    machines_->add_listener([&, state = std::weak_ptr(model->state())](
                                const std::optional<records::MachineDto>& current) {
        if (current)
            return;
        std::lock_guard lock(mutex);
        selected_when_cleared.push_back(state.lock()->snapshot().selected);
    });

    // Declined: nothing runs.
    model->pressed("delete");
    ASSERT_EQ(dialogs_->choice_count(), 1u);
    const auto [title, text, detail, buttons] = dialogs_->choice(0);
    EXPECT_EQ(title, "Delete Machine");
    EXPECT_EQ(text, "Delete \"Doomed\"?");
    EXPECT_EQ(detail, "This cannot be undone.");
    EXPECT_EQ(buttons.front(), "Delete");
    // Answers are given by question and button index. Button 0 is "Delete", so 1 declines, and no
    // request is started that would need settling.
    dialogs_->answer_choice(0, 1);
    EXPECT_FALSE(model->state()->snapshot().busy);
    EXPECT_TRUE(machine(doomed.id));

    // An open project that uses it does not stop a delete: it is forced.
    velloran_server::testing::HttpClient http(server_->port());
    const auto project = http.post("/projects:new", records::JsonValue{{"name", "Uses Doomed"}});
    ASSERT_EQ(project.status, 201u) << project.body;
    const auto uses = http.request(
        "PUT", "/projects/" + project.json()["id"].get<std::string>() + "/setup/machine",
        records::JsonValue{{"machine_id", doomed.id}}.dump());
    ASSERT_LT(uses.status, 300u) << uses.body;
    // Shows that the project really does hold the machine: an unforced delete is refused. Without
    // this the dialog's delete could succeed merely because nothing referred to the machine.
    const auto unforced = rest::delete_library_item(*client_, rest::kMachines, doomed.id, false);
    ASSERT_FALSE(unforced);
    EXPECT_TRUE(fmt_client_error(unforced.error()).starts_with("referential_conflict: "))
        << fmt_client_error(unforced.error());

    model->pressed("delete");
    ASSERT_EQ(dialogs_->choice_count(), 2u);
    dialogs_->answer_choice(1, 0);
    EXPECT_TRUE(model->state()->snapshot().busy);
    settle(model);
    EXPECT_FALSE(machine(doomed.id));
    EXPECT_EQ(machines_->current_machine(), std::nullopt);
    {
        std::lock_guard lock(mutex);
        // One entry proves two things: the current machine was cleared once, and the dialog still
        // had the deleted machine selected at that moment.
        EXPECT_EQ(selected_when_cleared, (std::vector<std::optional<std::string>>{doomed.id}));
    }
    // The selection becomes empty and does not move on to a neighbouring row.
    EXPECT_EQ(model->page().selected_id, std::nullopt);
    EXPECT_TRUE(model->page().form.empty());
    EXPECT_TRUE(dialogs_->errors().empty()) << dialogs_->errors().front();

    // Deleting another machine leaves the current one alone.
    machines_->set_current_machine(other);
    const records::MachineDto spare = create("Spare");
    ASSERT_TRUE(delete_library_machine(*machines_, spare.id));
    EXPECT_EQ(machines_->current_machine()->id, other.id);
}

TEST_F(MachineManagerAgainstServer, ResetBringsBackAShippedMachine) {
    const auto listed = library_machines(connection_);
    // The flag in meta marks a machine that ships with the library; is_default_machine, used in
    // the other tests, is the user's choice of default. The iterator points into the local list,
    // so it keeps the original name for the comparison after the reset.
    const auto shipped = std::ranges::find_if(
        listed, [](const records::MachineDto& m) { return m.meta.is_default; });
    if (shipped == listed.end())
        GTEST_SKIP() << "this library ships no machine";
    auto model = open_machine_manager(services());
    model->select(shipped->id);
    EXPECT_FALSE(button(model->page(), "reset").enabled);
    model->pressed("reset");
    EXPECT_EQ(dialogs_->choice_count(), 0u) << "only a changed shipped machine resets";

    model->edited("name", "Changed shipped");
    model->edited("save", "");
    settle(model);
    // Fatal, because the reset below is offered only for a changed machine, and without it there
    // would be no question to read.
    ASSERT_TRUE(machine(shipped->id)->meta.is_user_modified);
    EXPECT_TRUE(button(model->page(), "reset").enabled);
    model->edited("name", "Unsaved");
    model->pressed("reset");
    ASSERT_EQ(dialogs_->choice_count(), 1u);
    const auto [title, text, detail, buttons] = dialogs_->choice(0);
    EXPECT_EQ(title, "Reset Machine");
    // The question names the stored machine, not the "Unsaved" text typed just before.
    EXPECT_EQ(text, "Reset \"Changed shipped\" to its defaults?");
    EXPECT_EQ(detail, "Your changes to it are discarded.");
    dialogs_->answer_choice(0, 0);
    settle(model);
    EXPECT_EQ(machine(shipped->id)->name, shipped->name);
    EXPECT_EQ(model->page().selected_id, shipped->id);
    EXPECT_EQ(selected_name(model), shipped->name);
    EXPECT_TRUE(dialogs_->errors().empty()) << dialogs_->errors().front();
}

// Both dialogs watch the same machine state with different machines selected, so one can keep
// unsaved texts while the other loses its machine.
TEST_F(MachineManagerAgainstServer, ChangesFromElsewhereAndTheHooksOfTwoDialogs) {
    const records::MachineDto gone = create("Removed elsewhere");
    const records::MachineDto changed = create("Changed elsewhere");
    auto first = open_machine_manager(services());
    auto second = open_machine_manager(services());
    Redraws first_redraws, second_redraws;
    first->set_listener(first_redraws.listener());
    second->set_listener(second_redraws.listener());
    first->select(changed.id);
    second->select(gone.id);
    first->edited("name", "Mine");

    // A change on the server keeps the user's texts; a removal clears the
    // selection at the next refresh.
    MachineDefinition renamed = MachineDefinition::from_machine(changed);
    renamed.name = "Theirs";
    // Goes through the REST client and not through a manager, so the dialogs learn of it from the
    // library replica's events and not from the outcome of a request.
    ASSERT_TRUE(rest::update_machine(*client_, changed.id, renamed.to_write()));
    ASSERT_TRUE(gui_.pump_until([&] { return machine(changed.id)->name == "Theirs"; }));
    ASSERT_TRUE(rest::delete_library_item(*client_, rest::kMachines, gone.id, true));
    ASSERT_TRUE(
        gui_.pump_until([&] { return second->state()->snapshot().selected == std::nullopt; }));
    EXPECT_EQ(first->state()->snapshot().texts.at("name"), "Mine");
    EXPECT_EQ(first->page().selected_id, changed.id);

    // Closing one dialog removes only its own hook.
    first->closed();
    // Both counts are taken after the first dialog has closed, so redraws from the earlier changes
    // do not matter.
    const int before_first = *first_redraws.count;
    const int before_second = *second_redraws.count;
    // Sends the same definition again. The event it causes is what counts, not a new value.
    ASSERT_TRUE(rest::update_machine(*client_, changed.id, renamed.to_write()));
    // Waiting for the second dialog proves that the event has arrived. Without it, the unchanged
    // count of the first could simply mean that nothing had come yet.
    ASSERT_TRUE(gui_.pump_until([&] { return *second_redraws.count > before_second; }));
    EXPECT_EQ(*first_redraws.count, before_first);
    second->closed();
}

}  // namespace
}  // namespace velloran_ui_app::machine_manager_test
