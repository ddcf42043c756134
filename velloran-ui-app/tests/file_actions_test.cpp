// The project file actions against the built server (HOME in a temporary
// folder) through the window's own client, tabs and session controller:
// opening with the recovery question and the recent files, a new project,
// Save, Save As with the name rules, and the close of a never-saved tab.
// The dialogs are answered by the test; the save tasks run on a real
// "velloran-background" thread and report on the pumped GUI queue.

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "server_fixture.hpp"
#include "shell_fixture.hpp"
#include "velloran_ui_app/controllers/file_actions.hpp"
#include "velloran_ui_app/controllers/recent_files.hpp"
#include "velloran_ui_app/controllers/session.hpp"

namespace velloran_ui_app::file_actions_test {
namespace {

namespace fs = std::filesystem;
using namespace shell_fixture;
using namespace std::chrono_literals;
using namespace controllers::file_actions;
using controllers::file::FileController;
using controllers::file::FileControllerParts;
using controllers::session::SessionController;
using lib_service::testing::TempDir;
using services::tabs::ActiveSessionSlot;
namespace session = controllers::session;

// Runs the file actions on the test thread, while the save work runs on a task thread whose
// completions wait in the GUI queue until a test pumps it. A test starts an action, answers the
// recorded dialog by its index, calls settle if a save was queued, and then compares tabs,
// observables, recent files, notes and the request log. The task context is the shared centre:
// controllers, sinks and tasks meet there, so it is filled before the controllers are made and
// drained before its thread stops. Two transport wrappers sit between client and server to record
// open requests or to answer them.
class FileActionsAgainstServer : public ShellServer {
  protected:
    void SetUp() override {
        ShellServer::SetUp();
        auto thread = lib_ui_kit::spawn_task_thread(std::string(tasks::kThreadName));
        // A failed assertion returns from SetUp, so the thread below is not dereferenced when it
        // could not be started.
        ASSERT_TRUE(thread);
        context_->task_thread = *thread;
        context_->ui_executor = gui_.executor();
        context_->dialogs = dialogs_;
        context_->active_session = active_;
        // The prefix tells the two sinks apart in one list: a finished save leaves "message
        // Project saved", a failed one a line starting with "status message".
        context_->hooks->set_message_sink([this](const std::string& t) { note("message " + t); });
        context_->hooks->set_status_message_sink(
            [this](const std::string& t) { note("status message " + t); });
        view_slot_->set(view_);
        // The preferences live in the test's temporary folder, so the recent files start empty and
        // a test can read the written file back.
        store_ = prefs::load_settings_store(dir_.path() / "data", dir_.path() / "no-legacy");
        // Comes last because it hands on the context, the filled view slot and the store prepared
        // above.
        make_controllers(tabs_);
    }
    void TearDown() override {
        // The order matters. First the task bodies end, then the pump runs their completions while
        // the fixture they report to still exists, and the thread is stopped only after the base
        // class is done.
        ASSERT_TRUE(context_->running_tasks->wait_idle(60s));
        gui_.pump();
        ShellServer::TearDown();
        lib_ui_kit::stop_task_thread(*context_->task_thread);
    }

    // The file controller and a session controller over `tabs`, wired as
    // the window wires them.
    void make_controllers(const std::shared_ptr<TabsService>& tabs) {
        // The context gets the same tabs as the controllers, so save tasks and controllers work on
        // one set. A second call, as in the test without a server, replaces the controllers and
        // the saved-file sink together.
        context_->tabs = tabs;
        controller_ = std::make_shared<FileController>(
            FileControllerParts{.recent_section = prefs::SettingsSection("recent", store_),
                                .tasks = context_,
                                .delay_scheduler = nullptr,
                                .tabs = tabs,
                                .view = view_slot_});
        // The context holds this sink and the controller is given that same context. A strong
        // pointer here would close a ring that keeps both alive; with the weak one, a save that
        // ends after the controller has gone is not remembered.
        context_->hooks->set_saved_file_sink(
            [weak = std::weak_ptr(controller_)](const std::string& path) {
                if (auto strong = weak.lock())
                    controllers::file::remember_recent_file(*strong, path);
            });
        auto machines = std::make_shared<services::machine::MachineState>();
        session::SessionControllerParts parts;
        // The tabs, the active slot, the dialogs and the view slot are the objects the context or
        // the file controller already has. With separate ones, a tab switch seen by one side would
        // be missed by the other.
        parts.tabs = tabs;
        parts.active = active_;
        parts.machines = machines;
        parts.dialogs = dialogs_;
        parts.file_controller = controller_;
        parts.view = view_slot_;
        parts.tree = tree::controller::TreeController::create(
            gui_.executor(), std::make_shared<tree::state::HiddenIds>(std::set<std::string>{}),
            std::make_shared<selection::SelectionSlot>());
        parts.action_states =
            controllers::action_states::ActionStateController::create(view_slot_, machines);
        parts.operation_types = std::make_shared<session::OperationTypes>();
        session_controller_ = SessionController::create(std::move(parts));
        session_controller_->install_hooks();
    }

    // Takes the lock so that a sink may report from one thread while a test reads on another.
    void note(std::string line) {
        std::lock_guard lock(mutex_);
        notes_.push_back(std::move(line));
    }
    // Returns a copy made under the lock, so callers can compare it without holding the mutex.
    std::vector<std::string> notes() {
        std::lock_guard lock(mutex_);
        return notes_;
    }
    // Waits until every queued task finished and its completion ran.
    void settle() {
        // Wait first, then pump: a completion is posted before the running count drops to zero, so
        // one pump after the wait runs them all. Pumping first could miss a completion that is
        // posted a moment later.
        ASSERT_TRUE(context_->running_tasks->wait_idle(60s));
        gui_.pump();
    }

    // A project of a second client saved as `name` in the test's folder,
    // then closed there, so that this window's open is the first.
    fs::path saved_file(const std::string& name) {
        // All steps use plain HTTP requests and not the window's client, so this helper also works
        // when the window's tabs have no server. The checks are EXPECT, because ASSERT cannot be
        // used in a function that returns a value.
        const std::string id = new_project(name);
        const fs::path path = dir_.path() / name;
        HttpClient http(server_->port());
        const auto saved = http.post("/projects/" + id + ":save", Json{{"path", path.string()}});
        EXPECT_EQ(saved.status, 200u) << saved.body;
        const auto closed = http.post("/projects/" + id + ":close", Json{{"force", true}});
        EXPECT_EQ(closed.status, 204u) << closed.body;
        return path;
    }

    // Copies the list under the controller's own mutex; the front entry is the file used last.
    std::vector<fs::path> recent() {
        std::lock_guard lock(controller_->recent_mutex);
        return controller_->recent_files;
    }
    // Compares whole log lines, so requests such as a save or a close of a project do not count.
    // An action refused before anything is sent leaves the number as it was.
    size_t opens_sent() const {
        const auto lines = log_->lines();
        return static_cast<size_t>(std::count(lines.begin(), lines.end(), "POST /projects:open"));
    }
    // Gives a null handle when no tab is active, so tests assert the result before they use it.
    TabHandle active_tab() const {
        const services::tabs::OptionalTab tab = tabs_->active->get();
        return tab ? *tab : nullptr;
    }
    // Reads the project from the tab's session replica, so a check through it also covers that the
    // change has reached the client's side.
    records::ProjectDto project_of(const TabHandle& tab) const {
        return project::replica_project(*tab->session->core().replica.core);
    }

    // Declared first and therefore destroyed last: the store and the controllers below are gone
    // before the folder is removed.
    TempDir dir_;
    std::shared_ptr<tasks::TaskContext> context_ = std::make_shared<tasks::TaskContext>();
    std::shared_ptr<RecordingDialogs> dialogs_ = std::make_shared<RecordingDialogs>();
    std::shared_ptr<RecordingView> view_ = std::make_shared<RecordingView>();
    std::shared_ptr<view::ViewSlot> view_slot_ = std::make_shared<view::ViewSlot>();
    std::shared_ptr<ActiveSessionSlot> active_ = std::make_shared<ActiveSessionSlot>("");
    std::shared_ptr<prefs::SettingsStore> store_;
    std::shared_ptr<FileController> controller_;
    std::shared_ptr<SessionController> session_controller_;
    // Guards notes_ and nothing else; the recent files have a mutex of their own in the
    // controller.
    std::mutex mutex_;
    std::vector<std::string> notes_;
};

// The bodies of the open requests, in order; every request goes on to the
// server.
class OpenBodies final : public rest::HttpTransport {
  public:
    explicit OpenBodies(std::shared_ptr<const rest::HttpTransport> inner)
        : inner_(std::move(inner)) {}
    // The interface makes this method const, which is why the mutex and the list are mutable.
    std::expected<rest::HttpResponse, std::string> execute(
        const rest::PreparedRequest& request) const override {
        // Matching the end of the URL leaves out host and port, which differ from run to run. The
        // lock ends with this block, so it is not held during the request itself.
        if (request.url.ends_with("/projects:open")) {
            std::lock_guard lock(mutex_);
            // A request without a body is recorded as an empty string, so the list keeps one entry
            // for each open.
            bodies_.push_back(request.body.value_or(""));
        }
        return inner_->execute(request);
    }
    std::vector<std::string> bodies() const {
        std::lock_guard lock(mutex_);
        return bodies_;
    }

  private:
    std::shared_ptr<const rest::HttpTransport> inner_;
    mutable std::mutex mutex_;
    mutable std::vector<std::string> bodies_;
};

// Opening is finished when the call returns, unlike a save, so the tab can be checked here without
// settle. The second half depends on different spellings of one path being recognised as the same
// file.
TEST_F(FileActionsAgainstServer, OpeningGivesATabAndAgainThroughDotsOnlyActivatesIt) {
    const fs::path path = saved_file("shelf.vlrn");
    open_file_closure(controller_)(std::nullopt);  // a cancelled dialog opens nothing
    EXPECT_EQ(opens_sent(), 0u);

    open_file_closure(controller_)(path);
    ASSERT_EQ(tabs_->tabs->len(), 1u);
    const TabHandle tab = active_tab();
    ASSERT_TRUE(tab);
    EXPECT_EQ(tab->name->get(), "shelf.vlrn");
    EXPECT_EQ(tab->path(), path.string());
    EXPECT_EQ(opens_sent(), 1u);
    EXPECT_EQ(view_->count("zoom_to_fit"), 1u);
    EXPECT_EQ(recent(), std::vector<fs::path>{path});
    // The current-file cell follows the opened tab.
    EXPECT_EQ(context_->save_path->get(), path);
    EXPECT_TRUE(dialogs_->errors().empty());

    // Another tab in front; naming the open file through "./" or "sub/.."
    // sends nothing and brings its tab back.
    start_new_project(*controller_);
    ASSERT_EQ(tabs_->tabs->len(), 2u);
    // The folder must exist for "sub/.." to lead back to the test's folder on disk.
    fs::create_directories(dir_.path() / "sub");
    for (const fs::path& spelling :
         {dir_.path() / "." / "shelf.vlrn", dir_.path() / "sub" / ".." / "shelf.vlrn"}) {
        SCOPED_TRACE(spelling.string());
        // Puts the new project in front again in each round; otherwise the first round would leave
        // the opened tab active and the second could pass without activating anything.
        tabs_->activate_tab(tabs_->tabs->items().back());
        const size_t zooms = view_->count("zoom_to_fit");
        open_project_from_file(controller_, spelling, RecoveryChoice::None);
        EXPECT_EQ(active_tab(), tab);
        EXPECT_EQ(tabs_->tabs->len(), 2u);
        // Bringing the tab back zooms to fit once more, just as a first open does, although no
        // request is sent.
        EXPECT_EQ(view_->count("zoom_to_fit"), zooms + 1);
        EXPECT_EQ(recent(), std::vector<fs::path>{path});
    }
    EXPECT_EQ(opens_sent(), 1u);

    // The list was written to the preferences file.
    const auto reread = prefs::load_settings_store(dir_.path() / "data", dir_.path());
    EXPECT_EQ(controllers::file::read_recent_files(*reread, "recent"), std::vector<fs::path>{path});
}

// A plain open of a file with a journal opens nothing and asks instead. Restore then sends a
// second request that carries the choice, while Cancel and a dismissed dialog send nothing more.
TEST_F(FileActionsAgainstServer, AJournalWithChangesAsksAndRestoreReopensWithThem) {
    // A second server leaves unsaved notes in the file's journal: its stop
    // writes every pending journal.
    const fs::path path = dir_.path() / "crashed.vlrn";
    {
        auto other = ServerProcess::start_server(VELLORAN_EXE);
        HttpClient http(other->port());
        const auto created = http.post("/projects:new", Json{{"name", "Crashed"}});
        ASSERT_EQ(created.status, 201u) << created.body;
        const std::string id = created.json()["id"];
        // Saved before the notes change, so the file holds the project without the notes and the
        // journal is the one place that has them.
        ASSERT_EQ(http.post("/projects/" + id + ":save", Json{{"path", path.string()}}).status,
                  200u);
        const auto noted = http.request("PUT", "/projects/" + id + "/setup/notes",
                                        Json{{"notes", "unsaved notes"}}.dump());
        ASSERT_EQ(noted.status, 200u) << noted.body;
        other->stop();
    }

    // No tab is open yet, so no other thread sends through the client.
    auto bodies = std::make_shared<OpenBodies>(client_->transport);
    // The wrapper keeps the former transport inside, so recorded requests still reach the server.
    client_->transport = bodies;

    struct Case {
        const char* name;
        std::optional<uint32_t> answer;
        bool opens;
    };
    // The answers are button indices: 0 is Restore, 1 Discard and 2 Cancel, and no value means the
    // dialog was dismissed. Restore must come last, because it opens a tab and the check before
    // each answer expects none.
    for (const Case& c :
         {Case{"Cancel", 2u, false}, Case{"closed without a button", std::nullopt, false},
          Case{"Restore", 0u, true}}) {
        SCOPED_TRACE(c.name);
        const size_t asked = dialogs_->choice_count();
        open_project_from_file(controller_, path, RecoveryChoice::None);
        ASSERT_EQ(dialogs_->choice_count(), asked + 1);
        EXPECT_EQ(dialogs_->choice(asked),
                  std::make_tuple(std::string("Recover Unsaved Changes"),
                                  std::string("\"crashed.vlrn\" has unsaved changes from a "
                                              "session that ended without saving."),
                                  std::string(kRecoveryInformative),
                                  std::vector<std::string>{"Restore", "Discard", "Cancel"}));
        // Checked while the question is still unanswered: the open call has returned, but no tab
        // may exist yet.
        EXPECT_TRUE(tabs_->tabs->items().empty());
        dialogs_->answer_choice(asked, c.answer);
        EXPECT_EQ(tabs_->tabs->len(), c.opens ? 1u : 0u);
        EXPECT_EQ(recent().size(), c.opens ? 1u : 0u);
    }
    EXPECT_TRUE(dialogs_->errors().empty());
    // Restored: the journal's change is back and still unsaved.
    const records::ProjectDto project = project_of(active_tab());
    EXPECT_EQ(project.notes, "unsaved notes");
    EXPECT_TRUE(project.dirty);
    // Three cases give three plain requests. The restoring answer adds the fourth, so four bodies
    // in this order show that the two other answers sent nothing.
    const std::string plain = Json{{"path", path.string()}}.dump();
    EXPECT_EQ(
        bodies->bodies(),
        (std::vector<std::string>{plain, plain, plain,
                                  Json{{"path", path.string()}, {"recovery", "restore"}}.dump()}));
}

TEST_F(FileActionsAgainstServer, WithoutAServerOpenAndNewReportTheFailure) {
    // A tabs service without a client stands for a window whose server did not start. The
    // fixture's own server still runs, which lets saved_file below create a real file.
    auto no_server = TabsService::create(gui_.executor(), nullptr, std::nullopt);
    make_controllers(no_server);
    const fs::path path = saved_file("unreachable.vlrn");
    // Capturing starts after the setup, so the log holds the lines of the two failing actions.
    lib_service::testing::CapturedLog log;
    open_project_from_file(controller_, path, RecoveryChoice::None);
    start_new_project(*controller_);
    EXPECT_EQ(dialogs_->errors(),
              (std::vector<std::string>{
                  "Failed to open project: the Velloran server is not running",
                  "Failed to create a project: the Velloran server is not running"}));
    // A failed open is not remembered either, so the recent files do not offer a file that never
    // opened.
    EXPECT_TRUE(no_server->tabs->items().empty());
    EXPECT_TRUE(recent().empty());
    const auto lines = log.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "ERROR velloran_ui_app::controllers::file_actions::open: Failed to open "
                        "project " +
                            path.string() + ": the Velloran server is not running"),
              lines.end());
}

TEST_F(FileActionsAgainstServer, ANewProjectTakesTheHooksStockAndMachine) {
    HttpClient http(server_->port());
    const auto machines = http.get("/machines");
    ASSERT_EQ(machines.status, 200u) << machines.body;
    ASSERT_FALSE(machines.json().empty());
    // Uses an id that the server lists itself, so the new project refers to a machine the server
    // knows.
    const std::string machine_id = machines.json()[0]["id"];
    // The callback changes the hooks in place, so the two set here join those already installed by
    // the session controller.
    tabs_->update_hooks([&](services::tabs::TabHooks& hooks) {
        hooks.new_project_stock = std::make_shared<const services::tabs::StockHook>([] {
            return std::optional<records::Vec3>(records::Vec3{300, 200, 18});
        });
        hooks.new_project_machine = std::make_shared<const services::tabs::MachineHook>(
            [machine_id] { return std::optional<std::string>(machine_id); });
    });

    start_new_project(*controller_);
    const TabHandle tab = active_tab();
    ASSERT_TRUE(tab);
    const records::ProjectDto project = project_of(tab);
    EXPECT_EQ(project.name, "New Project");
    EXPECT_EQ(project.stock, (records::Vec3{300, 200, 18}));
    EXPECT_EQ(project.machine_id, machine_id);
    // The project, the tab and the current-file cell must agree that there is no file yet; this is
    // the state in which Save asks for a name.
    EXPECT_EQ(project.path, std::nullopt);
    EXPECT_EQ(tab->path(), std::nullopt);
    EXPECT_EQ(context_->save_path->get(), std::nullopt);
    // A new project resets the view, whereas an opened file is zoomed to fit.
    EXPECT_EQ(view_->count("reset_view"), 1u);
}

// Opening two files leaves the recent list as other, then path. Saving the first one must turn it
// round, which shows that a save counts as a use of the file.
TEST_F(FileActionsAgainstServer, SaveWritesAnOpenedProjectInPlace) {
    const fs::path path = saved_file("in-place.vlrn");
    const fs::path other = saved_file("other.vlrn");
    open_project_from_file(controller_, path, RecoveryChoice::None);
    open_project_from_file(controller_, other, RecoveryChoice::None);
    const TabHandle tab = tabs_->tabs->items().front();
    tabs_->activate_tab(tab);
    make_dirty(tab);
    std::vector<std::string> status;
    // The listener writes to a local vector, so it is removed below, before that vector goes out
    // of scope.
    const auto listener =
        context_->task_status->subscribe([&](const std::string& s) { status.push_back(s); });

    save_current_project(*controller_);
    settle();
    EXPECT_EQ(dialogs_->file_count(), 0u);
    EXPECT_EQ(notes(), std::vector<std::string>{"message Project saved"});
    context_->task_status->unsubscribe(listener);
    // The label appears when the task starts and is replaced by an empty line when it succeeds; a
    // failure would leave an "Error: " text instead.
    EXPECT_EQ(status, (std::vector<std::string>{"Saving project", ""}));
    const auto lines = log_->lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "POST /projects/" + tab->session->project_id() + ":save"),
              1);
    // The modified flag may clear later than the save task ends, so the queue is pumped until it
    // does.
    ASSERT_TRUE(gui_.pump_until([&] { return !tab->modified->get(); }));
    // The saved file moves to the front of the recent files.
    EXPECT_EQ(recent(), (std::vector<fs::path>{path, other}));
}

// With no path to write to, Save turns into Save As. The dialog comes before any task is queued,
// so a cancel leaves no busy state or status text to undo.
TEST_F(FileActionsAgainstServer, SaveOfANewProjectAsksSaveAsAndCancellingChangesNothing) {
    start_new_project(*controller_);
    save_current_project(*controller_);
    ASSERT_EQ(dialogs_->file_count(), 1u);
    EXPECT_EQ(dialogs_->file_dialog(0),
              std::make_tuple(std::string("save"), std::string("Save Project As"),
                              std::string("Velloran Project (*.vlrn)"),
                              std::vector<std::string>{"*.vlrn"}));
    dialogs_->answer_file(0, std::nullopt);
    // The count shows that no task was queued, and the pump below would bring out any message
    // still waiting in the GUI queue.
    EXPECT_EQ(context_->running_tasks->count(), 0u);
    gui_.pump();
    EXPECT_TRUE(notes().empty());
    EXPECT_EQ(context_->task_status->get(), "");
    EXPECT_EQ(context_->save_path->get(), std::nullopt);
}

// Every open answered as given; the other requests go on to the server.
class AnsweredOpens final : public rest::HttpTransport {
  public:
    AnsweredOpens(std::shared_ptr<const rest::HttpTransport> inner, uint16_t status,
                  std::string body)
        : inner_(std::move(inner)), status_(status), body_(std::move(body)) {}
    std::expected<rest::HttpResponse, std::string> execute(
        const rest::PreparedRequest& request) const override {
        // The prepared answer is returned without contacting the server, so status and body are
        // exactly those of the test case.
        if (request.url.ends_with("/projects:open"))
            return rest::HttpResponse{{{"Content-Type", "application/json"}}, body_, status_};
        return inner_->execute(request);
    }

  private:
    std::shared_ptr<const rest::HttpTransport> inner_;
    uint16_t status_;
    std::string body_;
};

// A file the server refuses as not a project is the user's mistake: the
// error box shows the server's words, which say what to do; a failure of
// the server's own keeps its code. Nothing opens and nothing is remembered.
TEST_F(FileActionsAgainstServer, ARefusedFileShowsTheServersWordsAndOpensNothing) {
    const std::string drawing = "plate.dxf is a drawing, not a project: use File \u25b8 Import";
    struct Case {
        uint16_t status;
        std::string body;
        std::string shown;
    };
    // The 422 answer is shown as its message alone. The 500 answer keeps the code in front, which
    // gives "internal: failed to load project: disk" after the common prefix.
    const Case cases[] = {
        {422, Json{{"code", "validation_failed"}, {"message", drawing}}.dump(),
         "Failed to open project: " + drawing},
        {500, Json{{"code", "internal"}, {"message", "failed to load project: disk"}}.dump(),
         "Failed to open project: internal: failed to load project: disk"},
    };
    const auto inner = client_->transport;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        // Wraps the saved inner transport, not the current one, so the wrappers do not pile up
        // from case to case.
        client_->transport = std::make_shared<AnsweredOpens>(inner, c.status, c.body);
        const size_t before = dialogs_->errors().size();
        // No plate.dxf is written in this test, and the open goes on to the transport. In the next
        // test the file exists and is refused before that.
        open_project_from_file(controller_, dir_.path() / "plate.dxf", RecoveryChoice::None);
        ASSERT_EQ(dialogs_->errors().size(), before + 1);
        EXPECT_EQ(dialogs_->errors().back(), c.shown);
    }
    // Puts the real transport back, so whatever the teardown sends does not go through the
    // prepared answers.
    client_->transport = inner;
    EXPECT_TRUE(tabs_->tabs->items().empty());
    EXPECT_TRUE(recent().empty());
}

// A drawing chosen in File ▸ Open is refused before the server is asked,
// as the user's mistake, with what to do.
TEST_F(FileActionsAgainstServer, ADrawingIsRefusedWithWhatToDo) {
    const fs::path drawing = dir_.path() / "plate.dxf";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is opened below.
    std::ofstream(drawing, std::ios::binary) << server_fixture::rectangle_dxf();
    open_file_closure(controller_)(drawing);
    EXPECT_EQ(dialogs_->errors(),
              std::vector<std::string>{"Failed to open project: plate.dxf is a drawing, not a "
                                       "project: use File \u25b8 Import"});
    EXPECT_EQ(opens_sent(), 0u);
    EXPECT_TRUE(tabs_->tabs->items().empty());
    EXPECT_TRUE(recent().empty());
}

TEST_F(FileActionsAgainstServer, SaveAsAddsTheExtensionAndNamesANewProjectAfterTheFile) {
    struct Case {
        const char* chosen;
        const char* written;
        const char* name;
    };
    // "Plan.VLRN" shows that the extension is compared without regard to case. A bare ".vlrn"
    // counts as a name without an extension, so it gets a second one. The last case has the
    // extension, but its stem trims to nothing, so the file is written and the project stays "New
    // Project".
    const Case cases[] = {
        {"plan", "plan.vlrn", "plan"},
        {"Plan.VLRN", "Plan.VLRN", "Plan"},
        {"notes.txt", "notes.txt.vlrn", "notes.txt"},
        {".vlrn", ".vlrn.vlrn", ".vlrn"},
        // Only white space before the extension: no valid name, no report.
        {"   .vlrn", "   .vlrn", "New Project"},
    };
    // Index of the next file dialog. It runs on past the loop, since the recorder keeps all
    // dialogs of the test.
    size_t asked = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        start_new_project(*controller_);
        const TabHandle tab = active_tab();
        save_current_project(*controller_);
        ASSERT_EQ(dialogs_->file_count(), asked + 1);
        dialogs_->answer_file(asked++, dir_.path() / c.chosen);
        settle();
        const fs::path written = dir_.path() / c.written;
        EXPECT_TRUE(fs::exists(written));
        // The new name must be in the replica once settle returns, so the rename belongs to the
        // save and is not left for later.
        EXPECT_EQ(project_of(tab).name, c.name);
        EXPECT_EQ(project_of(tab).path, written.string());
        EXPECT_EQ(context_->save_path->get(), written);
        EXPECT_EQ(tab->path(), written.string());
        EXPECT_EQ(recent().front(), written);
        EXPECT_EQ(notes().back(), "message Project saved");
    }

    // A project already named otherwise keeps its name.
    const TabHandle named = open_tab("Named");
    // Called directly, because Save on a tab with a path would not ask. The outcome is of no
    // interest here, hence the empty continuation.
    ask_save_project_as(context_, [](bool) {});
    dialogs_->answer_file(asked++, dir_.path() / "renamed-file");
    settle();
    EXPECT_EQ(project_of(named).name, "Named");
    EXPECT_TRUE(fs::exists(dir_.path() / "renamed-file.vlrn"));

    EXPECT_EQ(named->path(), (dir_.path() / "renamed-file.vlrn").string());

    // After switching tabs and back, a project saved with Save As keeps its
    // new file: Save writes it in place and the recent files name it.
    const TabHandle plan = tabs_->tabs->items().front();
    tabs_->activate_tab(plan);
    EXPECT_EQ(context_->save_path->get(), dir_.path() / "plan.vlrn");
    make_dirty(plan);
    save_current_project(*controller_);
    settle();
    // Still the old count: Save found the path that came back with the tab and did not ask again.
    EXPECT_EQ(dialogs_->file_count(), asked);
    ASSERT_TRUE(gui_.pump_until([&] { return !plan->modified->get(); }));
    EXPECT_EQ(recent().front(), dir_.path() / "plan.vlrn");
    tabs_->activate_tab(named);
    // Checked for the second tab as well, so the path must belong to the tab and not merely be the
    // one written last.
    EXPECT_EQ(context_->save_path->get(), dir_.path() / "renamed-file.vlrn");
    make_dirty(named);
    save_current_project(*controller_);
    settle();
    ASSERT_TRUE(gui_.pump_until([&] { return !named->modified->get(); }));
    EXPECT_EQ(recent().front(), dir_.path() / "renamed-file.vlrn");
}

// The folder does not exist, so the save fails after the dialog was answered. The continuation
// must still run, once and with false, because a caller such as a pending close waits for it.
TEST_F(FileActionsAgainstServer, ARefusedSaveReportsAndTheContinuationGetsFalse) {
    start_new_project(*controller_);
    std::vector<bool> outcomes;
    ask_save_project_as(context_, [&](bool saved) { outcomes.push_back(saved); });
    dialogs_->answer_file(0, dir_.path() / "no-such-folder" / "lost");
    settle();
    EXPECT_EQ(outcomes, std::vector<bool>{false});
    const std::string status = context_->task_status->get();
    ASSERT_TRUE(status.starts_with("Error: ")) << status;
    // "Error: " has seven characters; the rest must be the same text that the status message
    // repeats after its own prefix.
    const std::string error = status.substr(7);
    EXPECT_EQ(notes(), std::vector<std::string>{"status message Failed to save project: " + error});
    // The busy state ends even though the error text stays in the status line.
    EXPECT_FALSE(context_->task_busy->get());
    EXPECT_EQ(context_->save_path->get(), std::nullopt);
    EXPECT_TRUE(recent().empty());
}

TEST_F(FileActionsAgainstServer, ClosingADirtyNeverSavedTabAsksSaveAsForIt) {
    struct Case {
        const char* name;
        std::optional<fs::path> chosen;
        bool closes;
    };
    // Two ways of not saving come before the one that works; both must keep the tab, since its
    // changes exist nowhere else on disk under a chosen name.
    const Case cases[] = {
        {"a cancelled Save As keeps the tab", std::nullopt, false},
        {"a refused save keeps the tab", dir_.path() / "missing" / "x.vlrn", false},
        {"a saved project closes", dir_.path() / "closing.vlrn", true},
    };
    size_t asked = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TabHandle closing = open_tab(std::string("Closing ") + c.name);
        // A second tab in front makes the activation visible: without it the closing tab would be
        // active already, and the check below would prove nothing.
        open_tab("In front");
        make_dirty(closing);
        tabs_->request_close_tab(closing);
        ASSERT_EQ(dialogs_->question_count(), asked + 1);
        dialogs_->answer(asked, 0);
        // The Save As dialog belongs to the tab being closed.
        EXPECT_EQ(active_tab(), closing);
        ASSERT_EQ(dialogs_->file_count(), asked + 1);
        // One index serves both recorders, because a round brings exactly one question and one
        // file dialog.
        dialogs_->answer_file(asked++, c.chosen);
        settle();
        EXPECT_EQ(closing->session->is_closed(), c.closes);
        if (c.closes) {
            // The chosen path may be empty, but the one case that closes has a path, so the
            // dereference is valid.
            EXPECT_TRUE(fs::exists(*c.chosen));
        }
        EXPECT_TRUE(dialogs_->errors().empty());
        ShellServer::TearDown();
    }
    // Notes add up over the cases. The cancelled case leaves none, so the first note comes from
    // the refused save; rfind with position 0 tests for a prefix.
    EXPECT_EQ(notes().front().rfind("status message Failed to save project: ", 0), 0u);
}

// Checks the two rules as plain functions, without a server. The path keeps what the user typed,
// apart from the added extension, while the project name is trimmed and may be refused.
TEST(ProjectFileNames, TheExtensionRuleAndTheNameRules) {
    struct Case {
        const char* chosen;
        const char* path;
        std::optional<std::string> name;
    };
    const std::string long_name(255, 'x');
    // "a." ends in an empty extension, so ".vlrn" is appended and the name stays "a.". " spaced
    // .vlrn" keeps its spaces in the path but gives the name "spaced". A colon or a question mark
    // still gives a path but no name, while a tab inside the name is accepted.
    const Case cases[] = {
        {"/jobs/plan", "/jobs/plan.vlrn", "plan"},
        {"/jobs/Plan.VLRN", "/jobs/Plan.VLRN", "Plan"},
        {"/jobs/notes.txt", "/jobs/notes.txt.vlrn", "notes.txt"},
        {"/jobs/.vlrn", "/jobs/.vlrn.vlrn", ".vlrn"},
        {"/jobs/a.", "/jobs/a..vlrn", "a."},
        {"/jobs/ spaced .vlrn", "/jobs/ spaced .vlrn", "spaced"},
        {"/jobs/   .vlrn", "/jobs/   .vlrn", std::nullopt},
        {"/jobs/a:b", "/jobs/a:b.vlrn", std::nullopt},
        {"/jobs/why?", "/jobs/why?.vlrn", std::nullopt},
        {"/jobs/tab\there", "/jobs/tab\there.vlrn", "tab\there"},
        {"/jobs/..", "/jobs/../.vlrn", ".vlrn"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        EXPECT_EQ(with_project_extension(c.chosen), fs::path(c.path));
        // The name rule is applied to the result of the extension rule, as in Save As, so the
        // expected names refer to the path column.
        EXPECT_EQ(project_name_from_file(with_project_extension(c.chosen)), c.name);
    }
    // 255 characters pass, 256 do not; a character is a Unicode scalar.
    EXPECT_EQ(project_name_from_file("/jobs/" + long_name + ".vlrn"), long_name);
    EXPECT_EQ(project_name_from_file("/jobs/" + long_name + "x.vlrn"), std::nullopt);
    std::string umlauts;
    // The two bytes form one character, so the string has 255 characters in 510 bytes; a limit
    // counted in bytes would refuse it.
    for (int i = 0; i < 255; ++i)
        umlauts += "\xC3\xBC";
    EXPECT_EQ(project_name_from_file("/jobs/" + umlauts + ".vlrn"), umlauts);
}

// The first completion uses the continuation up, so the later false is dropped. Code paths that
// both report an end therefore cannot run the caller's next step twice.
TEST(SaveContinuations, AreCalledOnce) {
    std::vector<bool> calls;
    SaveContinuation continuation([&](bool saved) { calls.push_back(saved); });
    complete_save_continuation(continuation, true);
    complete_save_continuation(continuation, false);
    EXPECT_EQ(calls, std::vector<bool>{true});
}

}  // namespace
}  // namespace velloran_ui_app::file_actions_test
