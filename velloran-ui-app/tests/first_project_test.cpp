// The window's first project against a fresh built server per test (HOME in
// a temporary folder): a kept file opened alone, the server's open projects
// mirrored into tabs and followed from then on, a new project only when no
// tab is open, and the error shown when none can be made.

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell_fixture.hpp"
#include "test_support.hpp"
#include "velloran_client/library/replica.hpp"
#include "velloran_ui_app/controllers/main.hpp"

namespace velloran_ui_app::first_project_test {
namespace {

namespace fs = std::filesystem;
using controllers::main::MainController;
using controllers::main::UiHooks;
using lib_service::testing::CapturedLog;
using lib_service::testing::TempDir;
using shell_fixture::RecordingDialogs;
using shell_fixture::RecordingView;
using velloran_server::testing::HttpClient;
using velloran_server::testing::Json;
using velloran_server::testing::ServerProcess;
using velloran_ui_session::testing::ManualGui;

// Each test gets its own instance and uses it in one order: start_server() if a server is wanted,
// then projects put there over HTTP as another client would, then wire(), and last
// open_first_project. A test that skips start_server() is wired with no connection. Work handed to
// the executor of `gui` is run by pumping, which is why the tests pump before they check tabs,
// dialogs or the view.
class FirstProject : public ::testing::Test {
  protected:
    // The order matters: the tabs close and the controller shuts down while the library replica
    // and the app still exist, and the pump comes before the controller is let go. The guards are
    // needed because a test can end before wire() has filled these members.
    void TearDown() override {
        if (controller) {
            for (const auto& tab : controller->tabs->tabs->items())
                controller->tabs->close_tab(tab);
            controller->shutdown();
            gui.pump();
        }
        controller.reset();
        // Set only when wire() opened a replica, so the test without a server skips this.
        if (library)
            velloran_client::library::close_library_replica(*library);
        if (app) {
            app->project_mutations.stop();
            app->library.stop();
        }
    }

    // The window's controllers over the server when one was started, else
    // over no server at all.
    void wire() {
        // Both folder arguments are this test's temporary folder, so settings left by one test are
        // not read by the next.
        auto store = prefs::load_settings_store(dir.path(), dir.path());
        auto preferences = std::make_shared<prefs::PreferencesController>(
            prefs::SettingsSection("preferences", store), prefs::read_preferences(*store),
            prefs::read_window_state(*store));
        app = std::make_shared<context::AppContext>(dir.path(), store, preferences);
        // With no server the app's connection is left unset here, which is the state the last test
        // needs.
        if (server) {
            auto client = velloran_ui_session::testing::logged_client(
                              "http://127.0.0.1:" + std::to_string(server->port()))
                              .first;
            auto started = velloran_client::library::start_library_replica(client);
            ASSERT_TRUE(started) << velloran_client::fmt_client_error(started.error());
            library = *started;
            // Set before wire_ui, so the connection is already there when the controllers are
            // built.
            app->connection.set(services::ServerConnection{client, library});
        }
        auto wired = controllers::main::wire_ui(app, UiHooks{gui.executor(), dialogs});
        ASSERT_TRUE(wired) << wired.error().message();
        controller = *wired;
        // In place before open_first_project is called, or the reset_view calls that the tests
        // count would not reach this recorder.
        controller->view->set(view);
    }

    void start_server() { server = ServerProcess::start_server(VELLORAN_EXE); }

    // A project of another client, left open on the server; its id.
    std::string open_elsewhere(const std::string& name) const {
        HttpClient http(server->port());
        const auto created = http.post("/projects:new", Json{{"name", name}});
        // EXPECT and not ASSERT in the helpers that return a value: a fatal GoogleTest assertion
        // returns without one, which does not compile there.
        EXPECT_EQ(created.status, 201u) << created.body;
        return created.json()["id"];
    }
    // A project of another client saved as `name` and closed there.
    fs::path saved_file(const std::string& name) const {
        // Created, saved and closed in that order, so the file is on disk while the server no
        // longer has the project open.
        const std::string id = open_elsewhere(name);
        const fs::path path = dir.path() / name;
        HttpClient http(server->port());
        const auto saved = http.post("/projects/" + id + ":save", Json{{"path", path.string()}});
        EXPECT_EQ(saved.status, 200u) << saved.body;
        const auto closed = http.post("/projects/" + id + ":close", Json{{"force", true}});
        EXPECT_EQ(closed.status, 204u) << closed.body;
        return path;
    }
    // Asked over HTTP and not of the window's replica, so the count tells what the server holds
    // even if the window lags behind.
    size_t server_projects() const {
        HttpClient http(server->port());
        const auto listed = http.get("/projects");
        EXPECT_EQ(listed.status, 200u) << listed.body;
        return listed.json().size();
    }
    // The ids come in tab order, so back() is the project of the last tab.
    std::vector<std::string> tab_projects() const {
        std::vector<std::string> ids;
        for (const auto& tab : controller->tabs->tabs->items())
            ids.push_back(tab->session->project_id());
        return ids;
    }

    // Members are destroyed in reverse order, so the folder, declared first, goes last, after the
    // server object and the fixture's reference to the app.
    TempDir dir;
    ManualGui gui;
    std::unique_ptr<ServerProcess> server;
    std::shared_ptr<RecordingDialogs> dialogs = std::make_shared<RecordingDialogs>();
    std::shared_ptr<RecordingView> view = std::make_shared<RecordingView>();
    std::shared_ptr<context::AppContext> app;
    std::shared_ptr<velloran_client::library::LibraryReplica> library;
    std::shared_ptr<MainController> controller;
};

TEST_F(FirstProject, OnAnEmptyServerOneNewProjectAndTheViewReset) {
    start_server();
    wire();
    controllers::main::open_first_project(*controller, std::nullopt);
    gui.pump();
    EXPECT_EQ(controller->tabs->tabs->len(), 1u);
    // One tab and one project on the server: the new project was made there, and only once.
    EXPECT_EQ(server_projects(), 1u);
    EXPECT_EQ(view->count("reset_view"), 1u);
    EXPECT_TRUE(dialogs->errors().empty());
}

TEST_F(FirstProject, TheServersProjectsBecomeTabsAndLaterOnesFollowWithoutANewProject) {
    start_server();
    const std::string first = open_elsewhere("First");
    const std::string second = open_elsewhere("Second");
    wire();
    controllers::main::open_first_project(*controller, std::nullopt);
    gui.pump();
    // In the order of the server's list, which is its own.
    auto tabs = tab_projects();
    // Both lists are sorted, so the ids are compared and not their order; a missing or doubled tab
    // still fails.
    std::sort(tabs.begin(), tabs.end());
    auto expected = std::vector<std::string>{first, second};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(tabs, expected);
    // Two were opened before wire(), so a third here would be one the window made itself.
    EXPECT_EQ(server_projects(), 2u) << "no new project";
    EXPECT_EQ(view->count("reset_view"), 0u);

    // Followed from now on.
    const std::string third = open_elsewhere("Third");
    // News of the third project arrives from the server in its own time, so a single pump could
    // run too early.
    ASSERT_TRUE(gui.pump_until([&] { return controller->tabs->tabs->len() == 3; }));
    EXPECT_EQ(tab_projects().back(), third);
}

TEST_F(FirstProject, AKeptFileOpensAloneEvenWhenTheServerHoldsOthers) {
    start_server();
    const fs::path file = saved_file("kept.vlrn");
    open_elsewhere("Other");
    wire();
    controllers::main::open_first_project(*controller, file);
    gui.pump();
    ASSERT_EQ(controller->tabs->tabs->len(), 1u);
    EXPECT_EQ(controller->tabs->tabs->get(0).value()->name->get(), "kept.vlrn");
    // These are "Other" and the kept file opened again; saved_file closed its first opening, which
    // no longer counts.
    EXPECT_EQ(server_projects(), 2u);

    // Not followed: a project opened elsewhere now gets no tab.
    open_elsewhere("Later");
    gui.pump();
    EXPECT_EQ(controller->tabs->tabs->len(), 1u);
}

TEST_F(FirstProject, WithoutAServerTheFailureIsLoggedAndShownAndTheWindowStaysEmpty) {
    // Created before wire(), so lines logged during wiring are caught as well.
    CapturedLog log;
    wire();
    controllers::main::open_first_project(*controller, std::nullopt);
    gui.pump();
    EXPECT_EQ(controller->tabs->tabs->len(), 0u);
    // Comparing the whole vector demands exactly one dialog, not merely this text among others.
    EXPECT_EQ(dialogs->errors(), std::vector<std::string>{
                                     "Cannot open a project: the Velloran server is not running"});
    const auto lines = log.lines();
    // Other lines may be logged, but this one, level and module included, must appear exactly
    // once.
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "ERROR velloran_ui_app::controllers::main: cannot open a project: the "
                         "Velloran server is not running"),
              1);
    EXPECT_EQ(view->count("reset_view"), 0u);
}

}  // namespace
}  // namespace velloran_ui_app::first_project_test
