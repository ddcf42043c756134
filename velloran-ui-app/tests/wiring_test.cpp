// wire_ui against the built server in a temporary HOME: the members it
// builds, the first title and machine, the follow of the open projects,
// and what a failed start leaves.

#include <atomic>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_server.hpp"
#include "session_support.hpp"
#include "test_client.hpp"
#include "test_support.hpp"
#include "velloran_client/library/replica.hpp"
#include "velloran_client/project/replica.hpp"
#include "velloran_client/rest/operation_calls.hpp"
#include "velloran_ui_app/controllers/file.hpp"
#include "velloran_ui_app/controllers/main.hpp"
#include "velloran_ui_app/properties/executor.hpp"
#include "velloran_ui_app/services/version.hpp"

namespace velloran_ui_app::wiring_test {
namespace {

using controllers::main::first_current_machine;
using controllers::main::MainController;
using controllers::main::UiHooks;
using lib_service::testing::CapturedLog;
using lib_service::testing::TempDir;
using lib_service::testing::wait_until;
using velloran_client::records::MachineDto;
using velloran_server::testing::HttpClient;
using velloran_server::testing::Json;
using velloran_server::testing::ServerProcess;
using velloran_ui_session::testing::ManualGui;

// Sets just the fields the choice depends on, and the id by which the result is recognised.
MachineDto machine(std::string id, bool enabled, bool is_default) {
    MachineDto m;
    m.id = std::move(id);
    m.enabled = enabled;
    m.is_default_machine = is_default;
    return m;
}

TEST(FirstCurrentMachine, TheDefaultElseTheFirstEnabledElseNone) {
    struct Case {
        const char* name;
        std::vector<MachineDto> machines;
        std::optional<std::string> chosen;
    };
    // The default flag outweighs both list order and enabled: b is chosen in the second case
    // although it is not enabled and a is. Without a default the first enabled machine wins, so b
    // comes before c.
    const std::vector<Case> cases = {
        {"default listed second", {machine("a", true, false), machine("b", true, true)}, "b"},
        {"default not enabled", {machine("a", true, false), machine("b", false, true)}, "b"},
        {"first enabled",
         {machine("a", false, false), machine("b", true, false), machine("c", true, false)},
         "b"},
        {"neither", {machine("a", false, false)}, std::nullopt},
        {"empty", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto chosen = first_current_machine(c.machines);
        // Only the ids are compared; no choice becomes an empty optional, which matches the
        // expected value of the last two cases.
        EXPECT_EQ(chosen ? std::optional(chosen->id) : std::nullopt, c.chosen) << c.name;
    }
}

// One server process serves the whole suite, while the directory, GUI queue, context and
// controller are made anew for each test. A test calls make_context, then connect if it wants a
// server, then wire, because wiring takes the connection from the context.
class WiringAgainstServer : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { server_ = ServerProcess::start_server(VELLORAN_EXE); }
    static void TearDownTestSuite() { server_.reset(); }

    // Works from the controller outwards: shut it down, run what that posted while it still
    // exists, release it, close the library replica and then stop the context's two threads. Each
    // step is guarded since a test may have built only some of this. Some tests shut the
    // controller down themselves, so shutdown has to tolerate a second call.
    void TearDown() override {
        if (controller) {
            controller->shutdown();
            gui.pump();
        }
        controller.reset();
        if (library)
            velloran_client::library::close_library_replica(*library);
        if (app) {
            app->project_mutations.stop();
            app->library.stop();
        }
    }

    // The temporary directory serves as both directories of the settings store, so nothing outside
    // it is read for the preferences. The context and the preferences controller share that one
    // store.
    std::shared_ptr<context::AppContext> make_context(
        context::TaskThreadStarter starter = nullptr) {
        auto store = prefs::load_settings_store(dir.path(), dir.path());
        auto preferences = std::make_shared<prefs::PreferencesController>(
            prefs::SettingsSection("preferences", store), prefs::read_preferences(*store),
            prefs::read_window_state(*store));
        return std::make_shared<context::AppContext>(dir.path(), store, preferences,
                                                     std::move(starter));
    }

    // A context connected to the built server with its library replica.
    void connect() {
        // The helper returns the client with a second value that is not needed here. The address
        // is the local port the suite's server listens on.
        client = velloran_ui_session::testing::logged_client("http://127.0.0.1:" +
                                                             std::to_string(server_->port()))
                     .first;
        auto started = velloran_client::library::start_library_replica(client);
        ASSERT_TRUE(started) << velloran_client::fmt_client_error(started.error());
        library = *started;
        // Set once the replica has started, so the context does not get a connection whose library
        // is missing. The fixture keeps its own pointer to the replica because TearDown has to
        // close it.
        app->connection.set(services::ServerConnection{client, library});
    }

    // Wires with the test's GUI executor, so work posted to the GUI runs when the test pumps. The
    // second hook stays null. The function returns void because the ASSERT macros require that.
    void wire() {
        auto wired = controllers::main::wire_ui(app, UiHooks{gui.executor(), nullptr});
        ASSERT_TRUE(wired) << wired.error().message();
        controller = *wired;
    }

    static std::unique_ptr<ServerProcess> server_;
    TempDir dir;
    ManualGui gui;
    std::shared_ptr<context::AppContext> app;
    std::shared_ptr<velloran_client::rest::ApiClient> client;
    std::shared_ptr<velloran_client::library::LibraryReplica> library;
    std::shared_ptr<MainController> controller;
};

// A static member needs a definition outside the class. It stays null until the suite's set-up
// starts the server.
inline std::unique_ptr<ServerProcess> WiringAgainstServer::server_;

TEST_F(WiringAgainstServer, BuildsEveryMemberWithTheFirstTitleAndMachine) {
    app = make_context();
    connect();
    // The library's machines: the wiring chooses its default one.
    const auto snapshot = velloran_client::library::library_snapshot(*library->core());
    ASSERT_TRUE(snapshot);
    // Computed with the function the choice is checked against, so the test need not know which
    // machines the library holds. It may be empty, hence the comparison of has_value before either
    // side is read.
    const auto expected = first_current_machine(snapshot->machines);

    wire();
    EXPECT_EQ(controller->active->title->get(), services::version::app_name() + " - New Project");
    // The check above takes its name from app_name, so it would pass with a wrong one as well;
    // this one fixes the literal name at the start of the title.
    EXPECT_EQ(controller->active->title->get().rfind("Velloran", 0), 0u);
    ASSERT_EQ(controller->machines->current_machine().has_value(), expected.has_value());
    if (expected) {
        EXPECT_EQ(controller->machines->current_machine()->id, expected->id);
    }
    // These members depend on the connection: without one, the follow is null and there is no
    // machines registration.
    EXPECT_NE(controller->projects_follow, nullptr);
    EXPECT_TRUE(controller->machines_registration.has_value());
    EXPECT_TRUE(app->project_mutations.initialised());
    EXPECT_TRUE(app->library.initialised());
    EXPECT_EQ(controller->render_reports, dir.path() / "render-reports");
    EXPECT_EQ(controller->tabs->client, client);
    EXPECT_TRUE(controller->tabs->mutations_executor.has_value());
    EXPECT_NE(controller->tree->actions, nullptr);

    // The hooks hold the controller weakly: releasing it is the end.
    std::weak_ptr<MainController> weak = controller;
    // Copied out so that it can still be called once the controller is gone.
    auto hook = controller->shutdown_hook;
    controller->shutdown();
    controller.reset();
    // Runs what is still queued before the check, so that no posted work is left holding the
    // controller.
    gui.pump();
    EXPECT_TRUE(weak.expired());
    // The hook now finds no controller behind its weak pointer and must do nothing.
    hook();
}

TEST_F(WiringAgainstServer, ThePropertyPanelFollowsTheActiveTabAndItsSelection) {
    app = make_context();
    connect();
    wire();
    HttpClient http(server_->port());
    // The project is made through a separate HTTP client and then opened as a replica, which the
    // tab takes over by move.
    const auto created = http.post("/projects:new", Json{{"name", "Panel"}});
    ASSERT_EQ(created.status, 201u) << created.body;
    const std::string project_id = created.json()["id"];
    velloran_client::rest::OperationCreate pocket;
    pocket.type = "pocket";
    pocket.name = "Pocket";
    ASSERT_TRUE(velloran_client::rest::request_operation_create({*client, project_id}, pocket));
    auto replica = velloran_client::project::open_project_replica(client, project_id, true);
    ASSERT_TRUE(replica) << velloran_client::fmt_client_error(replica.error());
    auto tab = controller->tabs->open_tab(std::move(*replica), std::nullopt);
    ASSERT_TRUE(tab) << tab.error();

    const auto& panel = controller->property_panel;
    ASSERT_NE(panel, nullptr);
    std::string id;
    // The operation is looked up by name because its id comes from the server. The list may fill
    // only while the GUI queue is pumped, so the search is repeated until it succeeds.
    ASSERT_TRUE(gui.pump_until([&] {
        for (const auto& op : (*tab)->session->operations->items())
            if (op.name == "Pocket")
                id = op.id;
        return !id.empty();
    }));
    (*tab)->selection.select_operation(id);
    // The rows of the operation, with its type's properties once the types
    // have been read on the project thread.
    ASSERT_TRUE(gui.pump_until([&] {
        // Row 0 is the heading and row 1 the name. The rows whose keys start with "prop." can come
        // later than these, so waiting for the first two alone would be too early.
        const auto rows = panel->rows();
        return rows.size() > 2 && rows[0].label == "Operation" && rows[1].value == "Pocket" &&
               std::ranges::any_of(rows,
                                   [](const auto& row) { return row.key.starts_with("prop."); });
    }));

    // An edit of a row is carried out on the active tab and shown once the
    // server's event is back.
    ASSERT_NE(controller->property_effects, nullptr);
    // The edit goes by row key. Its result is awaited in the panel's rows and not read straight
    // after the call.
    properties::edit_property(*panel, *controller->property_effects, "op.name", "Roughing");
    ASSERT_TRUE(gui.pump_until([&] {
        const auto rows = panel->rows();
        return std::ranges::any_of(
            rows, [](const auto& row) { return row.key == "op.name" && row.value == "Roughing"; });
    }));

    // With its one tab closed there is no active tab, and the panel must end up without rows
    // instead of keeping those of the closed operation.
    controller->tabs->close_tab(*tab);
    ASSERT_TRUE(gui.pump_until([&] { return panel->rows().empty(); }));
}

TEST_F(WiringAgainstServer, WithoutAConnectionEveryMemberIsStillBuilt) {
    app = make_context();
    // Counts calls to the listener added below. Adding it must not call it at once, and with no
    // library there is no machine to report, so the count stays at 0.
    std::atomic<int> machine_calls{0};
    wire();
    controller->machines->add_listener([&](const auto&) { machine_calls.fetch_add(1); });
    // What follows the server is absent, while the session, the tabs and the tree exist as usual,
    // the tabs with a null client.
    EXPECT_EQ(controller->projects_follow, nullptr);
    EXPECT_FALSE(controller->machines_registration);
    EXPECT_FALSE(controller->machines->current_machine());
    EXPECT_EQ(controller->tabs->client, nullptr);
    EXPECT_NE(controller->session, nullptr);
    EXPECT_NE(controller->tree, nullptr);
    EXPECT_EQ(machine_calls.load(), 0);
}

// What finished background tasks report reaches the window: the success
// message once the window registers its notice, the saved file at the head
// of the recent files, a failure text through the status sink.
TEST_F(WiringAgainstServer, TheTasksSinksReachTheWindowAndTheRecentFiles) {
    app = make_context();
    wire();
    // Taken once, before the window sets any target. The same sinks must reach targets set later,
    // so they have to look up the target at each call.
    const tasks::TaskHooks::Sinks sinks = controller->files->tasks->hooks->sinks();
    ASSERT_TRUE(sinks.message && sinks.saved_file && sinks.status_message && sinks.part);

    std::vector<std::string> shown;
    // There is no target yet, so this text is lost, not queued; the expected list below does not
    // contain it.
    tasks::call_sink(sinks.message, "dropped before the window");
    controller->message_sink->set_target([&](const std::string& text) { shown.push_back(text); });
    tasks::call_sink(sinks.message, "Project saved");
    // The prefix shows which way a text came, as both sinks write into the same list.
    controller->status_sink->set_sink(
        [&](std::string_view text) { shown.push_back("status " + std::string(text)); });
    tasks::call_sink(sinks.status_message, "Failed to save project: disk full");
    EXPECT_EQ(shown, (std::vector<std::string>{"Project saved",
                                               "status Failed to save project: disk full"}));

    const auto file = dir.path() / "bracket.vlrn";
    { std::ofstream(file) << "x"; }
    int listened = 0;
    controller->files->recent_listener.set([&] { ++listened; });
    tasks::call_sink(sinks.saved_file, file.string());
    // The listener has run by the time the sink returns; no pump is needed in between.
    EXPECT_EQ(listened, 1);
    {
        // The recent files are guarded by this mutex. The lock is taken for the reading alone, in
        // a block of its own, and released before the sinks are cleared.
        std::lock_guard lock(controller->files->recent_mutex);
        ASSERT_FALSE(controller->files->recent_files.empty());
        EXPECT_EQ(controller->files->recent_files.front().filename(), "bracket.vlrn");
    }
    // Both callbacks refer to the local list, while the controller lives on until TearDown. They
    // are taken out before that list goes out of scope.
    controller->message_sink->set_target(nullptr);
    controller->status_sink->set_sink(nullptr);
    controller->shutdown();
}

TEST_F(WiringAgainstServer, ABackgroundThreadThatCannotStartBuildsNothingElse) {
    app = make_context();
    connect();
    std::vector<std::string> asked;
    // The last argument replaces the way the wiring starts its background thread. This one notes
    // the name and refuses, which stands for a system that has no thread to give.
    auto wired = controllers::main::wire_ui(
        app, UiHooks{gui.executor(), nullptr},
        [&](const std::string& name)
            -> std::expected<std::shared_ptr<lib_ui_kit::TaskThread>, std::error_code> {
            asked.push_back(name);
            return std::unexpected(std::make_error_code(std::errc::resource_unavailable_try_again));
        });
    // The error code comes back unchanged, and the single name shows that wiring stopped at the
    // first refusal. The controller stays null, so TearDown skips it, but it still stops the two
    // context threads, which must therefore accept a stop without ever having started.
    ASSERT_FALSE(wired);
    EXPECT_EQ(wired.error(), std::make_error_code(std::errc::resource_unavailable_try_again));
    EXPECT_EQ(asked, std::vector<std::string>{"velloran-background"});
    // No other thread was asked for.
    EXPECT_FALSE(app->project_mutations.initialised());
    EXPECT_FALSE(app->library.initialised());
}

TEST_F(WiringAgainstServer, AFailedProjectsSubscriptionIsLoggedAndTheWindowStillBuilds) {
    // A server that answers nothing right: the subscription fails.
    velloran_client::testing::FakeServer fake(
        [](const velloran_client::testing::SeenRequest&, size_t) {
            return velloran_client::testing::answer(500, "no");
        });
    app = make_context();
    auto options = velloran_client::rest::window_client_options();
    client = velloran_ui_session::testing::logged_client(fake.url(), options).first;
    // The connection has a client but no library replica, so wiring must also cope with a null
    // library.
    app->connection.set(services::ServerConnection{client, nullptr});
    // The capture has to exist before wiring starts, since the line is written during it.
    CapturedLog log;
    wire();
    EXPECT_EQ(controller->projects_follow, nullptr);
    size_t lines = 0;
    // A search from position 0 matches only at the start of a line. The text after the last colon
    // is the error itself and is left unchecked.
    for (const std::string& line : log.lines())
        lines += line.rfind(
                     "ERROR velloran_ui_app::controllers::main::wiring: cannot follow the "
                     "open projects: ",
                     0) == 0
                     ? 1
                     : 0;
    // One failed subscription gives one line, so a repeated report would fail here.
    EXPECT_EQ(lines, 1u);
    EXPECT_NE(controller->session, nullptr);
}

TEST_F(WiringAgainstServer, ShutdownClosesTheFollowAndTakesTheListenersOut) {
    app = make_context();
    connect();
    wire();
    ASSERT_NE(controller->projects_follow, nullptr);
    // The window start-up registers the mirror; projects opened elsewhere
    // then get a tab.
    controller->projects_follow->replica->add_listener(controller->projects_follow->mirror);
    HttpClient http(server_->port());
    const auto created = http.post("/projects:new", Json{{"name", "Elsewhere"}});
    ASSERT_EQ(created.status, 201u) << created.body;
    // Wiring alone does not add the mirror. With it registered, the project made over HTTP gets a
    // tab although nothing in this window opened it.
    ASSERT_TRUE(gui.pump_until([&] { return controller->tabs->tabs->items().size() == 1; }));

    controller->shutdown();
    // Closed: another project opened elsewhere gets no tab.
    const auto second = http.post("/projects:new", Json{{"name", "Later"}});
    ASSERT_EQ(second.status, 201u);
    // Runs whatever is queued before the count, so that a tab asked for by a listener still in
    // place could show.
    gui.pump();
    EXPECT_EQ(controller->tabs->tabs->items().size(), 1u);
    // Shutdown leaves the open tab in the list, as the count of 1 shows, so it is closed here and
    // the work this posts is run before TearDown.
    for (const auto& tab : controller->tabs->tabs->items())
        controller->tabs->close_tab(tab);
    gui.pump();
}

}  // namespace
}  // namespace velloran_ui_app::wiring_test
