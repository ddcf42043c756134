// The machine setup wizard over the built server: opened by its action, a
// run saved and resumed, Finish creating the machine off the GUI thread and
// making it the current machine; and a Finish whose library event never
// comes, bounded by the client's replica sync time-out.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "lib_ui_kit/task_thread.hpp"
#include "library_server_fixture.hpp"
#include "session_support.hpp"
#include "shell_fixture.hpp"
#include "test_client.hpp"
#include "test_support.hpp"
#include "velloran_client/client_error.hpp"
#include "velloran_ui_app/controllers/library/library_link.hpp"
#include "velloran_ui_app/controllers/library/machine_writes.hpp"
#include "velloran_ui_app/controllers/wizards/machine_setup.hpp"
#include "velloran_ui_app/wizard/engine.hpp"

namespace velloran_ui_app::wizard_machine_setup_server_test {
namespace {

using lib_service::testing::TempDir;
using velloran_server::testing::HttpClient;
using velloran_server::testing::Json;
using velloran_ui_session::testing::ManualGui;
using wizard::engine::WizardContext;
using wizard::engine::WizardEngine;
namespace rest = velloran_client::rest;
namespace wizards = controllers::wizards;
namespace fs = std::filesystem;

class MachineSetupAgainstServer : public library_server_fixture::LibraryAgainstServer {
  protected:
    // Each test connects, with the client's options it needs.
    void SetUp() override {
        auto store = prefs::load_settings_store(dir_.path(), dir_.path());
        auto preferences = std::make_shared<prefs::PreferencesController>(
            prefs::SettingsSection("preferences", store), prefs::read_preferences(*store),
            prefs::read_window_state(*store));
        launch_.app = std::make_shared<context::AppContext>(dir_.path(), store, preferences);
        launch_.machines = std::make_shared<services::machine::MachineState>();
        launch_.dialogs = dialogs_;
        auto thread = lib_ui_kit::spawn_task_thread("velloran-library");
        ASSERT_TRUE(thread);
        library_thread_ = *thread;
        launch_.library_executor = lib_ui_kit::background_executor(library_thread_);
        launch_.ui_executor = gui_.executor();
        lib_bug_report::set_change_listener(
            *launch_.presets_saved, [this] { told_on_.push_back(std::this_thread::get_id()); });
    }
    void TearDown() override {
        if (library_thread_)
            lib_ui_kit::stop_task_thread(*library_thread_);
        gui_.pump();
        dialogs_->clear_wizards();
        LibraryAgainstServer::TearDown();
    }

    // The window's client and library replica, with the client's options;
    // `deaf`: the replica's stream drops every library event, so a write's
    // wait can only end by its time-out.
    void connect(rest::ClientOptions options, bool deaf) {
        library_server_fixture::FrameFilter drop;
        if (deaf)
            drop = [](const nlohmann::ordered_json& frame) {
                const auto type = frame.find("type");
                return type != frame.end() && type->is_string() &&
                       type->get<std::string>().starts_with("library.");
            };
        ASSERT_NO_FATAL_FAILURE(LibraryAgainstServer::connect(std::move(options), std::move(drop)));
        launch_.machines->set_connection(connection());
    }

    std::shared_ptr<WizardEngine> shown(size_t i) const {
        const auto wizards = dialogs_->wizards();
        EXPECT_GT(wizards.size(), i);
        return wizards.size() > i ? std::dynamic_pointer_cast<WizardEngine>(wizards[i]) : nullptr;
    }

    // The server's machines of that name, read past the replica.
    static std::vector<Json> server_machines(std::string_view name) {
        HttpClient http(server_->port());
        const auto machines = http.get("/machines");
        EXPECT_EQ(machines.status, 200u) << machines.body;
        std::vector<Json> found;
        for (const Json& machine : machines.json())
            if (machine["name"] == name)
                found.push_back(machine);
        return found;
    }

    size_t session_files() const {
        const fs::path folder = dir_.path() / "sessions";
        if (!fs::exists(folder))
            return 0;
        return static_cast<size_t>(
            std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
    }

    TempDir dir_;
    wizard::WizardLaunchContext launch_;
    std::shared_ptr<lib_ui_kit::TaskThread> library_thread_;
    ManualGui gui_;
    std::shared_ptr<shell_fixture::RecordingDialogs> dialogs_ =
        std::make_shared<shell_fixture::RecordingDialogs>();
    // Where the launch context's listener was told (GUI thread only).
    std::vector<std::thread::id> told_on_;
};

const FormField* summary_row(const services::dialogs::WizardPage& page) {
    const auto found = std::ranges::find(page.fields, std::string("summary"), &FormField::key);
    return found == page.fields.end() ? nullptr : &*found;
}

TEST_F(MachineSetupAgainstServer, ASavedRunResumedAndFinishedBecomesTheCurrentMachine) {
    connect(rest::window_client_options(), false);
    std::vector<std::thread::id> set_on;
    launch_.machines->add_listener(
        [&](const auto&) { set_on.push_back(std::this_thread::get_id()); });

    // A new run at once; the answers up to the review, then saved for later.
    wizards::open_machine_setup_wizard(launch_);
    EXPECT_EQ(dialogs_->form_count(), 0U);
    auto first = shown(0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->title(), "Machine Setup Wizard");
    EXPECT_EQ(first->page().step, "Step 1 of 6");
    first->edited("machine.name", "  Wizard router ");
    first->pressed("next");
    first->edited("machine.maxFeedRate", "5000.5");
    for (int i = 0; i < 4; ++i)
        first->pressed("next");
    auto page = first->page();
    EXPECT_EQ(page.title, "Review & Finish");
    EXPECT_EQ(page.next_text, "Finish");
    ASSERT_TRUE(summary_row(page));
    EXPECT_NE(summary_row(page)->value.find("  Wizard router\n"), std::string::npos);
    EXPECT_NE(summary_row(page)->value.find("  Max Feed Rate: 5001 mm/min\n"), std::string::npos);
    first->pressed("save-exit");
    EXPECT_TRUE(first->is_closed());
    EXPECT_EQ(session_files(), 1U);

    // The action offers it; resumed, the run is back on its review.
    wizards::open_machine_setup_wizard(launch_);
    ASSERT_EQ(dialogs_->form_count(), 1U);
    EXPECT_NE((*dialogs_->form(0).rows)({})[0].label.find("incomplete machine setup session"),
              std::string::npos);
    dialogs_->answer_form(0, services::dialogs::FormValues{{"choice", "Resume"}});
    auto resumed = shown(1);
    ASSERT_TRUE(resumed);
    EXPECT_EQ(resumed->page().title, "Review & Finish");

    // Finish runs on the library thread: the press returns at once and the
    // outcome comes back through the GUI queue.
    resumed->pressed("next");
    ASSERT_TRUE(gui_.pump_until([&] { return resumed->is_closed(); }));
    EXPECT_TRUE(dialogs_->errors().empty());

    const auto current = launch_.machines->current_machine();
    ASSERT_TRUE(current);
    EXPECT_EQ(current->name, "Wizard router");
    EXPECT_EQ(current->max_feed_rate, 5000.5);
    ASSERT_TRUE(current->mist_coolant);
    EXPECT_EQ(current->mist_coolant->on_command, "M7");
    EXPECT_EQ(current->gcode_dialect, "grbl");
    const auto on_server = server_machines("Wizard router");
    ASSERT_EQ(on_server.size(), 1U);
    EXPECT_EQ(on_server[0]["id"], current->id);
    // The replica held it before it became current.
    EXPECT_TRUE(controllers::library::find_library_machine(
        controllers::library::machines_connection(*launch_.machines), current->id));

    EXPECT_EQ(set_on, std::vector<std::thread::id>{std::this_thread::get_id()});
    EXPECT_EQ(told_on_, std::vector<std::thread::id>{std::this_thread::get_id()});
    EXPECT_EQ(session_files(), 0U);
}

TEST_F(MachineSetupAgainstServer, ALostEventEndsInTheErrorBoxAfterTheSyncTimeOut) {
    rest::ClientOptions options = rest::window_client_options();
    options.replica_sync_timeout = std::chrono::seconds(1);
    connect(options, true);

    WizardContext run = wizard::engine::new_wizard_context("machine-setup");
    run.data.emplace("machine.name", "Unheard router");
    run.current_step = 5;
    auto engine = wizards::show_machine_setup_wizard(launch_, run);
    ASSERT_EQ(engine->page().title, "Review & Finish");

    const auto started = std::chrono::steady_clock::now();
    engine->pressed("next");
    // The GUI queue keeps running while the finish waits.
    std::atomic<int> ran{0};
    launch_.ui_executor([&] { ++ran; });
    gui_.pump();
    EXPECT_EQ(ran.load(), 1);
    EXPECT_TRUE(dialogs_->errors().empty());

    ASSERT_TRUE(gui_.pump_until([&] { return !dialogs_->errors().empty(); }));
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
    const std::string error = dialogs_->errors().at(0);
    EXPECT_TRUE(error.starts_with("replica_sync_timeout: library machine.created")) << error;
    // The run stays open on its review; nothing became current.
    EXPECT_FALSE(engine->is_closed());
    EXPECT_EQ(engine->context().current_step, 5U);
    EXPECT_EQ(launch_.machines->current_machine(), std::nullopt);
    EXPECT_TRUE(told_on_.empty());

    // Finish again sends a new create request.
    engine->pressed("next");
    ASSERT_TRUE(gui_.pump_until([&] { return dialogs_->errors().size() == 2; }));
    EXPECT_EQ(server_machines("Unheard router").size(), 2U);
    EXPECT_FALSE(engine->is_closed());
}

}  // namespace
}  // namespace velloran_ui_app::wizard_machine_setup_server_test
