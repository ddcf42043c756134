// The session controller against the built server, with a view and
// dialogs that write down what they are asked: the title, unbinding when
// the last tab closes, the machine hand-over and the close question.

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "shell_fixture.hpp"
#include "velloran_client/library/replica.hpp"
#include "velloran_ui_app/controllers/file_actions.hpp"
#include "velloran_ui_app/controllers/session.hpp"

namespace velloran_ui_app::session_controller_test {
namespace {

using namespace shell_fixture;
using controllers::session::SessionController;
using services::machine::MachineState;
using services::tabs::ActiveSessionSlot;
namespace session = controllers::session;

// Shares its tabs, machines, dialogs and view with the controller under test, so a test can act on
// one object and read the effect on another. GUI tasks run only when the test pumps them, which is
// why effects that come back from the server are awaited with pump_until.
class SessionControllerAgainstServer : public ShellServer {
  protected:
    void SetUp() override {
        ShellServer::SetUp();
        // The tab service gets its background work done on this thread, apart from the GUI
        // executor that the tests pump by hand.
        auto thread = lib_ui_kit::spawn_task_thread("velloran-project-mutations");
        ASSERT_TRUE(thread);
        mutations_thread_ = *thread;
        tabs_ = TabsService::create(gui_.executor(), client_,
                                    lib_ui_kit::background_executor(mutations_thread_));
        // The controller knows the view only through the slot, so the recording view is put there
        // before any hook can run.
        view_slot_->set(view_);
        tree_ = tree::controller::TreeController::create(
            gui_.executor(), std::make_shared<tree::state::HiddenIds>(std::set<std::string>{}),
            std::make_shared<selection::SelectionSlot>());
        session::SessionControllerParts parts;
        parts.tabs = tabs_;
        parts.active = active_;
        parts.machines = machines_;
        parts.dialogs = dialogs_;
        parts.view = view_slot_;
        parts.tree = tree_;
        parts.action_states =
            controllers::action_states::ActionStateController::create(view_slot_, machines_);
        parts.operation_types = operation_types_;
        controller_ = SessionController::create(std::move(parts));
        // Has to come before a test opens its first tab, as the tests expect that tab to be bound
        // already.
        controller_->install_hooks();
    }
    // The base teardown runs while the mutations thread is still up; the thread stops after it.
    // The library replica exists only in tests that called start_library.
    void TearDown() override {
        ShellServer::TearDown();
        lib_ui_kit::stop_task_thread(*mutations_thread_);
        if (library_)
            velloran_client::library::close_library_replica(*library_);
    }

    // The project saved to a file of the server's HOME, so a later save
    // goes in place.
    void save_as(const TabHandle& tab, const std::string& file) {
        // Saved by a separate client, so the open tab hears of it from the server and a caller has
        // to pump before looking at the title. Such requests do not enter log_, which lets the
        // close test count only the window's own saves.
        HttpClient http(server_->port());
        const auto saved = http.post("/projects/" + tab->session->project_id() + ":save",
                                     Json{{"path", (server_->home() / file).string()}});
        ASSERT_EQ(saved.status, 200u) << saved.body;
    }

    // Counts whole lines, so a project with id "7" matches only "PUT /projects/7/setup/machine".
    // The count runs over everything logged so far, not since the last call.
    size_t machine_puts(const std::string& project_id) const {
        const auto lines = log_->lines();
        return static_cast<size_t>(std::count(lines.begin(), lines.end(),
                                              "PUT /projects/" + project_id + "/setup/machine"));
    }

    // Called by the tests about machines, before they read or set one; in the others library_
    // stays null.
    void start_library() {
        auto library = velloran_client::library::start_library_replica(client_);
        ASSERT_TRUE(library) << velloran_client::fmt_client_error(library.error());
        library_ = *library;
        machines_->set_connection(services::machine::ServerConnection{client_, library_});
    }

    // The library machine a project naming none starts on, and another
    // machine of the library.
    void read_starting_machine(std::string& starting, std::optional<records::MachineDto>& other) {
        // GoogleTest's fatal assertions need a function that returns void, hence the results by
        // reference. They end only this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
        // stop as well.
        HttpClient http(server_->port());
        const auto defaults = http.get("/projects:defaults");
        ASSERT_EQ(defaults.status, 200u) << defaults.body;
        ASSERT_TRUE(defaults.json()["machine_id"].is_string()) << defaults.body;
        starting = defaults.json()["machine_id"];
        const auto snapshot = velloran_client::library::library_snapshot(*library_->core());
        // Takes the first machine with another id. Falling out of the loop fails the test, so a
        // caller that goes on can dereference the optional.
        for (const records::MachineDto& machine : snapshot->machines) {
            if (machine.id != starting) {
                other = machine;
                return;
            }
        }
        FAIL() << "the library holds one machine";
    }

    std::shared_ptr<lib_ui_kit::TaskThread> mutations_thread_;
    std::shared_ptr<ActiveSessionSlot> active_ = std::make_shared<ActiveSessionSlot>("");
    std::shared_ptr<MachineState> machines_ = std::make_shared<MachineState>();
    std::shared_ptr<RecordingDialogs> dialogs_ = std::make_shared<RecordingDialogs>();
    // Kept beside the slot so that a test can read the recorded calls directly.
    std::shared_ptr<RecordingView> view_ = std::make_shared<RecordingView>();
    std::shared_ptr<view::ViewSlot> view_slot_ = std::make_shared<view::ViewSlot>();
    std::shared_ptr<tree::controller::TreeController> tree_;
    std::shared_ptr<session::OperationTypes> operation_types_ =
        std::make_shared<session::OperationTypes>();
    std::shared_ptr<SessionController> controller_;
    std::shared_ptr<velloran_client::library::LibraryReplica> library_;
};

TEST_F(SessionControllerAgainstServer, TheTitleFollowsTheNameAndTheUnsavedMark) {
    const TabHandle tab = open_tab("Part A");
    // The title is "Velloran - " and the project's name, with " *" after it while there are
    // unsaved changes.
    EXPECT_EQ(active_->title->get(), "Velloran - Part A");
    EXPECT_FALSE(active_->modified->get());
    EXPECT_EQ(services::tabs::active_session(*active_).value(), tab->session);

    make_dirty(tab);
    EXPECT_EQ(active_->title->get(), "Velloran - Part A *");
    EXPECT_TRUE(active_->modified->get());

    save_as(tab, "part-a.vlrn");
    // The save came from another client, so the mark goes only once the news of it has been pumped
    // through.
    EXPECT_TRUE(gui_.pump_until([&] { return active_->title->get() == "Velloran - Part A"; }));
    EXPECT_FALSE(active_->modified->get());
    // Saving changed the title through its listeners, not by a rebind.
    EXPECT_EQ(view_->count("before_bind"), 1u);
}

TEST_F(SessionControllerAgainstServer, ClosingTheLastTabUnbindsEverything) {
    const TabHandle first = open_tab("First");
    const TabHandle second = open_tab("Second");
    EXPECT_EQ(active_->title->get(), "Velloran - Second");
    tabs_->activate_tab(first);
    EXPECT_EQ(active_->title->get(), "Velloran - First");
    // Opening a tab activates it too: two openings and one activation make three.
    EXPECT_EQ(view_->count("before_bind"), 3u);
    // Each activation binds the canvas to the tab.
    const auto bindings = view_->bindings();
    ASSERT_EQ(bindings.size(), 3u);
    // The bindings hold weak pointers. A session or cell that was already gone would lock to null
    // and fail the comparison.
    EXPECT_EQ(bindings[2].session.lock(), first->session);
    EXPECT_EQ(bindings[2].selected_paths.lock(), first->selection.selected_paths);
    EXPECT_EQ(bindings[2].hidden_ids.lock(), tree_->hidden_ids);
    // Waits until the cache holds something, so that finding it empty after the last close shows
    // that unbinding cleared it.
    EXPECT_TRUE(gui_.pump_until([&] { return !operation_types_->get().empty(); }));

    // The closed tab is not the active one, so the title has to stay.
    tabs_->close_tab(second);
    EXPECT_EQ(active_->title->get(), "Velloran - First");
    // Gives the tab a selection to lose. Without it the checks for empty cells below would pass
    // even if the controller still held the closed tab's selection.
    first->selection.select_operation("some-operation");
    tabs_->close_tab(first);

    EXPECT_EQ(active_->title->get(), "Velloran - New Project");
    EXPECT_FALSE(active_->modified->get());
    EXPECT_FALSE(services::tabs::active_session(*active_).has_value());
    const selection::Selection held = controller_->current_selection();
    EXPECT_TRUE(held.selected_operations->get().empty());
    EXPECT_FALSE(held.current_operation->get().has_value());
    EXPECT_FALSE(tree_->bound_selection().has_value());
    EXPECT_FALSE(selection::active_selection(*tree_->selection_slot).has_value());
    EXPECT_TRUE(operation_types_->get().empty());
    const auto calls = view_->calls();
    const std::vector<std::string> unbound = {"bind_session(none)", "show_undo_redo(none)",
                                              "set_pending_changes(0)", "reset_view"};
    // Stops the test before the iterator arithmetic below could reach in front of the first call.
    ASSERT_GE(calls.size(), unbound.size());
    // Only the last four calls are compared, in order, since opening and switching tabs recorded
    // others before them.
    EXPECT_EQ(std::vector<std::string>(calls.end() - 4, calls.end()), unbound);
    EXPECT_EQ(view_->last_states(), view::ActionStates{});
}

// A read of the types that ends after its tab was closed, or after another
// tab was bound, leaves the cache as it is.
TEST_F(SessionControllerAgainstServer, TypesReadForAnUnboundTabAreDropped) {
    const TabHandle first = open_tab("First");
    const TabHandle second = open_tab("Second");
    // A cache of the test's own, so the reads started by opening the tabs cannot change what is
    // checked here.
    session::OperationTypes cache;
    const std::vector<velloran_client::records::OperationTypeDto> one(1);
    cache.bind(first->session);
    // The result names the session it was read for. The cache is bound to the first, so one for
    // the second is refused and nothing is stored.
    EXPECT_FALSE(cache.set_for(second->session, one));
    EXPECT_TRUE(cache.get().empty());
    EXPECT_TRUE(cache.set_for(first->session, one));
    EXPECT_EQ(cache.get().size(), 1u);
    // Binding to no session also empties the cache.
    cache.bind(nullptr);
    EXPECT_TRUE(cache.get().empty());
    EXPECT_FALSE(cache.set_for(first->session, one));
    // A null session is refused although the cache is bound to none at this point; comparing the
    // two pointers alone would call that a match.
    EXPECT_FALSE(cache.set_for(nullptr, one));
    EXPECT_TRUE(cache.get().empty());
}

// The window's new project is made on the window's current machine, so no
// machine is sent after it.
TEST_F(SessionControllerAgainstServer, TheWindowsNewProjectStartsOnTheCurrentMachine) {
    start_library();
    // Changes one hook and leaves those the controller installed in place.
    tabs_->update_hooks([&](services::tabs::TabHooks& hooks) {
        hooks.new_project_machine = std::make_shared<const services::tabs::MachineHook>(
            [machines = machines_] { return services::machine::machine_to_assign(*machines, {}); });
    });
    // A machine other than the one a project naming none starts on, so
    // that only a machine the server read can give it.
    std::string starting;
    std::optional<records::MachineDto> other;
    ASSERT_NO_FATAL_FAILURE(read_starting_machine(starting, other));
    // Set before the project is made, since the hook reads the current machine at that time.
    machines_->set_current_machine(*other);

    const auto tab = controllers::file_actions::new_project_tab(*tabs_);
    ASSERT_TRUE(tab) << tab.error();
    EXPECT_EQ((*tab)->session->project->get().machine_id, other->id);
    // Lets the work that follows binding run first. Counting machine requests straight after the
    // tab opened could find none merely because it was too early.
    ASSERT_TRUE(gui_.pump_until([&] { return !operation_types_->get().empty(); }));
    EXPECT_EQ(machines_->current_machine()->id, other->id);
    EXPECT_EQ(machine_puts((*tab)->session->project_id()), 0u);
}

// A project another client made without naming a machine starts on the
// library's machine for a new project. While that machine is switched off,
// as in a fresh library, it is not the user's: the window keeps no current
// machine (the first start's setup asks for one) and the machine the user
// then chooses goes to the project. Switched on, it becomes the window's
// current machine when such a project is bound, and nothing is sent.
TEST_F(SessionControllerAgainstServer, AProjectMadeElsewhereStartsOnTheLibrarysMachine) {
    start_library();
    std::string starting;
    std::optional<records::MachineDto> other;
    ASSERT_NO_FATAL_FAILURE(read_starting_machine(starting, other));
    // The first half depends on this machine being switched off, which is why the test switches it
    // off again at its end.
    ASSERT_FALSE(services::machine::library_machine(*machines_, starting)->enabled);

    const TabHandle first = open_tab("Made elsewhere");
    EXPECT_EQ(first->session->project->get().machine_id, starting);
    ASSERT_TRUE(gui_.pump_until([&] { return !operation_types_->get().empty(); }));
    EXPECT_FALSE(machines_->current_machine().has_value());
    EXPECT_EQ(machine_puts(first->session->project_id()), 0u);

    // Choosing a machine is enough to send it to the bound project; the pump waits for the project
    // to come back with it.
    machines_->set_current_machine(*other);
    ASSERT_TRUE(
        gui_.pump_until([&] { return first->session->project->get().machine_id == other->id; }));
    EXPECT_EQ(machine_puts(first->session->project_id()), 1u);

    HttpClient http(server_->port());
    const auto enabled = http.post("/machines/" + starting + ":enable");
    ASSERT_EQ(enabled.status, 204u) << enabled.body;
    // Another client switched the machine on, so the library replica has to catch up before the
    // second tab is opened. Binding earlier would still see it as disabled.
    ASSERT_TRUE(gui_.pump_until(
        [&] { return services::machine::library_machine(*machines_, starting)->enabled; }));
    const TabHandle second = open_tab("Made elsewhere on a machine in use");
    EXPECT_EQ(second->session->project->get().machine_id, starting);
    ASSERT_TRUE(gui_.pump_until([&] {
        // Read once and tested before use, as there is no current machine matching until the
        // binding has been handled.
        const auto current = machines_->current_machine();
        return current && current->id == starting;
    }));
    EXPECT_EQ(machine_puts(second->session->project_id()), 0u);
    // The project that took the user's choice keeps it.
    EXPECT_EQ(first->session->project->get().machine_id, other->id);
    EXPECT_EQ(machine_puts(first->session->project_id()), 1u);

    // The suite's other tests start from a fresh library.
    EXPECT_EQ(http.post("/machines/" + starting + ":disable").status, 204u);
}

TEST_F(SessionControllerAgainstServer, TheCloseQuestionSavesDiscardsOrKeeps) {
    // An answer of 0 saves, 1 discards and 2 cancels. With saved_before false the project has no
    // file to be saved to, so the save is refused.
    struct Case {
        const char* name;
        uint32_t answer;
        bool saved_before;
        bool closes;
        bool error_shown;
    };
    // The case that shows an error has to stay last: the recorded errors are not cleared between
    // cases, and the cases before it expect none.
    const Case cases[] = {
        {"Cancel keeps the tab", 2, true, false, false},
        {"Discard closes without saving", 1, true, true, false},
        {"Save on a saved project saves, then closes", 0, true, true, false},
        {"a refused save keeps the tab", 0, false, false, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "Close " + std::to_string(n++);
        const TabHandle tab = open_tab(name);
        if (c.saved_before)
            save_as(tab, name + ".vlrn");
        make_dirty(tab);
        const std::string save_line = "POST /projects/" + tab->session->project_id() + ":save";
        // The dialogs are shared by all cases, so the number of questions so far is the index of
        // the one this case raises.
        const size_t asked = dialogs_->question_count();

        tabs_->request_close_tab(tab);
        ASSERT_EQ(dialogs_->question_count(), asked + 1);
        EXPECT_EQ(dialogs_->question(asked),
                  std::make_pair("\"" + name + "\" has unsaved changes",
                                 std::string("Save the project before closing its tab?")));
        dialogs_->answer(asked, c.answer);

        // Only saving waits for the server; discarding and cancelling have taken effect when
        // answer() returns.
        if (c.answer == 0) {
            // Ends on either outcome, so a tab that closes when it should stay, or the reverse,
            // fails at the check below with the case's name and not as a timeout.
            ASSERT_TRUE(gui_.pump_until(
                [&] { return tab->session->is_closed() || !dialogs_->errors().empty(); }));
        }
        EXPECT_EQ(tab->session->is_closed(), c.closes);
        const auto lines = log_->lines();
        // The line holds the project's id, and each case opens a project of its own, so saves of
        // earlier cases are not counted.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), save_line), c.answer == 0 ? 1 : 0);
        if (c.error_shown) {
            EXPECT_EQ(dialogs_->errors(),
                      std::vector<std::string>{std::string(session::kCloseSaveFailed)});
            // A refused save leaves the changes marked as unsaved.
            EXPECT_TRUE(tab->modified->get());
        } else {
            EXPECT_TRUE(dialogs_->errors().empty());
        }
        if (c.closes && c.answer == 0) {
            EXPECT_TRUE(std::filesystem::exists(server_->home() / (name + ".vlrn")));
        }
        // Names the base version because the fixture's own would also stop the mutations thread,
        // which the next case still needs. It runs once more when the test ends, so it has to bear
        // being repeated.
        ShellServer::TearDown();
    }
}

TEST_F(SessionControllerAgainstServer, TheDebugRegionIsReadAtEachActivation) {
    // Copied into a string at once, because the pointer from getenv may no longer be valid after
    // setenv.
    const char* before = std::getenv("VELLORAN_DEBUG_REGION");
    const std::optional<std::string> saved =
        before ? std::optional<std::string>(before) : std::nullopt;
    ::setenv("VELLORAN_DEBUG_REGION", "op-1", 1);
    const TabHandle first = open_tab("First");
    ::setenv("VELLORAN_DEBUG_REGION", "op-2", 1);
    const TabHandle second = open_tab("Second");
    ::unsetenv("VELLORAN_DEBUG_REGION");
    // The same tab that was bound with "op-1" is bound again with the variable unset, and has to
    // get no region: the value is not remembered per tab.
    tabs_->activate_tab(first);
    // If the variable was not set before the test, it is already unset and nothing has to be put
    // back.
    if (saved)
        ::setenv("VELLORAN_DEBUG_REGION", saved->c_str(), 1);

    const auto bindings = view_->bindings();
    ASSERT_EQ(bindings.size(), 3u);
    EXPECT_EQ(bindings[0].debug_region, "op-1");
    EXPECT_EQ(bindings[1].debug_region, "op-2");
    EXPECT_EQ(bindings[2].debug_region, std::nullopt);
}

TEST_F(SessionControllerAgainstServer, ACleanTabIsClosedWithoutAQuestion) {
    const TabHandle tab = open_tab("Clean");
    // Kept apart from the answer itself, so a callback that never ran is told from one that said
    // no.
    bool answered = false;
    bool closed = false;
    controller_->confirm_close_tab(tab, [&](bool close) {
        answered = true;
        closed = close;
    });
    // Checked without pumping: for a tab with no changes the callback runs before
    // confirm_close_tab returns.
    EXPECT_TRUE(answered);
    EXPECT_TRUE(closed);
    EXPECT_EQ(dialogs_->question_count(), 0u);
}

// The first answer wins. If the second were passed on as well, the list would hold true and false.
TEST(CloseCompletion, IsTakenOnce) {
    std::vector<bool> answers;
    session::CloseCompletion completion([&](bool close) { answers.push_back(close); });
    completion.take(true);
    completion.take(false);
    EXPECT_EQ(answers, std::vector<bool>{true});
}

}  // namespace
}  // namespace velloran_ui_app::session_controller_test
