// The initial setup's Finish against the built server, as the window runs
// it: the wizard assembled over the window's client and library replica,
// its finish action on a library thread and the outcome on a hand-pumped
// GUI. The server's call log and its machine list show what was sent and
// what the library holds afterwards.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "lib_ui_kit/task_thread.hpp"
#include "library_server_fixture.hpp"
#include "session_support.hpp"
#include "shell_fixture.hpp"
#include "test_client.hpp"
#include "test_support.hpp"
#include "velloran_client/rest/diagnostics.hpp"
#include "velloran_ui_app/controllers/library/machine_writes.hpp"
#include "velloran_ui_app/controllers/wizards/initial_setup.hpp"
#include "velloran_ui_app/wizard/machines/setup_rules.hpp"
#include "velloran_ui_app/wizard/sessions.hpp"
#include "velloran_ui_app/wizard/setup_apply.hpp"

namespace velloran_ui_app::wizard_setup_apply_test {
namespace {

using velloran_client::fmt_client_error;
using velloran_client::records::MachineDto;
using velloran_server::testing::HttpClient;
using velloran_server::testing::Json;
using velloran_ui_session::testing::ManualGui;
using wizard::engine::WizardContext;
using wizard::engine::WizardEngine;
namespace rest = velloran_client::rest;
namespace sessions = wizard::sessions;

// The seeded library as first installed (every machine disabled).
constexpr std::string_view kAltMill44 = "Sienci AltMill (4x4)";
constexpr std::string_view kAltMill42 = "Sienci AltMill (4x2)";
constexpr std::string_view kFalcon = "Creality Falcon A1 (10W)";
constexpr std::string_view kDefaultRouter = "Default CNC Router";
constexpr std::string_view kHaas = "Haas VF-4";
// The review page's index in the wizard's whole list.
constexpr uint64_t kReviewStep = 9;

// Drops the library's machine-updated events while `cut` is set, as a
// replica whose stream lost them would.
struct EventGate {
    std::atomic<bool> cut{false};
};

// Each test on a server of its own: a test enables, creates and makes
// default machines, and the next one starts from the library as first
// installed.
class InitialSetupAgainstServer : public library_server_fixture::LibraryAgainstServer {
  protected:
    static void SetUpTestSuite() {}
    static void TearDownTestSuite() {}

    void SetUp() override {
        server_ = velloran_server::testing::ServerProcess::start_server(VELLORAN_EXE);
        ASSERT_NE(server_, nullptr);
        rest::ClientOptions options = rest::window_client_options();
        // Long enough for a loaded machine's server, short for a lost event.
        options.replica_sync_timeout = std::chrono::seconds(1);
        ASSERT_NO_FATAL_FAILURE(
            connect(std::move(options), [gate = gate_](const nlohmann::ordered_json& frame) {
                return gate->cut.load() && frame.is_object() && frame.contains("type") &&
                       frame["type"] == "library.machine.updated";
            }));
        machines_->set_connection(connection());
        auto thread = lib_ui_kit::spawn_task_thread("velloran-library");
        ASSERT_TRUE(thread);
        library_thread_ = *thread;
        launch_ = {.app = std::make_shared<context::AppContext>(home_.path(), nullptr, nullptr),
                   .machines = machines_,
                   .dialogs = dialogs_,
                   .library_executor = lib_ui_kit::background_executor(library_thread_),
                   .ui_executor = gui_.executor()};
        lib_bug_report::set_change_listener(*launch_.presets_saved, [told = told_] { ++*told; });
    }
    void TearDown() override {
        dialogs_->clear_wizards();
        if (library_thread_)
            lib_ui_kit::stop_task_thread(*library_thread_);
        gui_.pump();
        LibraryAgainstServer::TearDown();
        server_.reset();
    }

    MachineDto library_machine(std::string_view name) const {
        for (const MachineDto& machine : controllers::library::library_machines(
                 controllers::library::machines_connection(*machines_)))
            if (machine.name == name)
                return machine;
        ADD_FAILURE() << "no library machine " << name;
        return {};
    }
    std::string id_of(std::string_view name) const { return library_machine(name).id; }

    // A run on its review page, saved as "Finish Later" leaves it.
    WizardContext saved_run(wizard::engine::WizardData data) const {
        WizardContext run = wizard::engine::new_wizard_context("initial-setup");
        run.data = std::move(data);
        run.current_step = kReviewStep;
        EXPECT_TRUE(sessions::write_wizard_session(folder(), run));
        return run;
    }
    std::filesystem::path folder() const { return sessions::sessions_folder(home_.path()); }

    // Presses Finish and runs the GUI until the outcome is back.
    void finish(WizardEngine& engine) {
        const size_t errors = dialogs_->errors().size();
        ASSERT_EQ(engine.page().next_text, "Finish");
        engine.pressed("next");
        ASSERT_TRUE(gui_.pump_until(
            [&] { return engine.is_closed() || dialogs_->errors().size() > errors; }));
    }

    // The server's log of calls as it stands: a mark to read later calls
    // from. The log keeps its last calls only, so a server that has
    // answered many drops the oldest while a test runs.
    std::vector<velloran_client::records::CallDto> calls_so_far() const {
        const auto diagnostics = rest::fetch_diagnostics(*client_);
        EXPECT_TRUE(diagnostics) << fmt_client_error(diagnostics.error());
        return diagnostics ? diagnostics->calls : std::vector<velloran_client::records::CallDto>{};
    }

    // The machine writes the server was sent after the `mark` was taken, as
    // "METHOD path": the calls past the longest tail of the mark that the
    // log still begins with.
    std::vector<std::string> machine_writes(
        const std::vector<velloran_client::records::CallDto>& mark) const {
        const std::vector<velloran_client::records::CallDto> calls = calls_so_far();
        size_t dropped = 0;
        while (dropped < mark.size() &&
               !(calls.size() >= mark.size() - dropped &&
                 std::equal(mark.begin() + static_cast<std::ptrdiff_t>(dropped), mark.end(),
                            calls.begin())))
            ++dropped;
        std::vector<std::string> out;
        for (size_t i = mark.size() - dropped; i < calls.size(); ++i) {
            const auto& call = calls[i];
            if (call.method != "GET" && call.path.starts_with("/machines"))
                out.push_back(call.method + " " + call.path);
        }
        return out;
    }

    // GET /machines: the names of the enabled machines, and the default's.
    std::pair<std::set<std::string>, std::string> served_machines() const {
        HttpClient http(server_->port());
        const auto listed = http.get("/machines");
        EXPECT_EQ(listed.status, 200u) << listed.body;
        std::set<std::string> enabled;
        std::string default_name;
        for (const Json& machine : listed.json()) {
            if (machine["enabled"] == true)
                enabled.insert(machine["name"].get<std::string>());
            if (machine["is_default_machine"] == true)
                default_name = machine["name"].get<std::string>();
        }
        return {enabled, default_name};
    }

    lib_service::testing::TempDir home_;
    std::shared_ptr<EventGate> gate_ = std::make_shared<EventGate>();
    std::shared_ptr<services::machine::MachineState> machines_ =
        std::make_shared<services::machine::MachineState>();
    std::shared_ptr<lib_ui_kit::TaskThread> library_thread_;
    ManualGui gui_;
    std::shared_ptr<shell_fixture::RecordingDialogs> dialogs_ =
        std::make_shared<shell_fixture::RecordingDialogs>();
    std::shared_ptr<std::atomic<int>> told_ = std::make_shared<std::atomic<int>>(0);
    wizard::WizardLaunchContext launch_;
};

// Owned: two AltMills (one to lose its laser module, one to keep it), the
// Falcon engraver, the Default CNC Router without an answer for its module,
// and a machine of the user's own with a module, made the default. The
// Haas mill, enabled before, is not owned.
TEST_F(InitialSetupAgainstServer, FinishMakesTheLibraryMatchAndTheDefaultCurrent) {
    ASSERT_TRUE(controllers::library::set_library_machine_enabled(*machines_, id_of(kHaas), true));
    ASSERT_TRUE(library_machine(kAltMill44).supports_laser);
    ASSERT_TRUE(library_machine(kAltMill42).supports_laser);
    ASSERT_FALSE(library_machine(kDefaultRouter).supports_laser);

    const WizardContext run = saved_run({
        {"setup.maker.Sienci Labs", true},
        {"setup.maker.Creality", true},
        {"setup.maker.Generic", true},
        {"setup.maker.Haas Automation", false},
        {"setup.machine." + id_of(kAltMill44), true},
        {"setup.machine." + id_of(kAltMill42), true},
        {"setup.machine." + id_of(kFalcon), true},
        {"setup.machine." + id_of(kDefaultRouter), true},
        {"setup.machine." + id_of(kHaas), true},  // its maker is not ticked
        {"setup.laser." + id_of(kAltMill44), false},
        {"setup.laser." + id_of(kAltMill42), true},
        {"setup.other", true},
        {"machine.name", "Shop Router"},
        {"machine.spindleControl", false},
        {"setup.laser.other", true},
        {"setup.defaultMachine", "Shop Router"},
    });
    const auto before = calls_so_far();
    auto engine = controllers::wizards::show_initial_setup_wizard(launch_, run);
    EXPECT_EQ(engine->title(), "Velloran Initial Setup");
    EXPECT_EQ(engine->page().title, "Review & Finish");
    EXPECT_EQ(engine->page().step, "Step 10 of 10");
    ASSERT_NO_FATAL_FAILURE(finish(*engine));
    ASSERT_TRUE(dialogs_->errors().empty()) << dialogs_->errors().front();
    EXPECT_TRUE(engine->is_closed());

    // One create, the one module that differs, the default, then only the
    // machines whose state differs.
    const std::vector<std::string> writes = machine_writes(before);
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes.front(), "POST /machines");
    EXPECT_EQ(std::ranges::count_if(writes, [](const auto& w) { return w.starts_with("PUT"); }), 1);
    EXPECT_NE(std::ranges::find(writes, "PUT /machines/" + id_of(kAltMill44)), writes.end());
    EXPECT_NE(std::ranges::find(writes, "POST /machines/" + id_of(kHaas) + ":disable"),
              writes.end());
    EXPECT_EQ(std::ranges::find(writes, "POST /machines/" + id_of(kAltMill42) + ":disable"),
              writes.end());

    const auto [enabled, default_name] = served_machines();
    EXPECT_EQ(enabled, (std::set<std::string>{std::string(kAltMill44), std::string(kAltMill42),
                                              std::string(kFalcon), std::string(kDefaultRouter),
                                              "Shop Router"}));
    EXPECT_EQ(default_name, "Shop Router");
    const MachineDto own = library_machine("Shop Router");
    EXPECT_TRUE(own.supports_laser);
    EXPECT_FALSE(own.supports_spindle);
    EXPECT_EQ(own.max_rpm, 0);
    EXPECT_FALSE(library_machine(kAltMill44).supports_laser);
    EXPECT_TRUE(library_machine(kAltMill42).supports_laser);

    // The default is the window's machine, the listener told, the run's
    // file gone.
    ASSERT_TRUE(machines_->current_machine().has_value());
    EXPECT_EQ(machines_->current_machine()->name, "Shop Router");
    EXPECT_TRUE(machines_->current_machine()->is_default_machine);
    EXPECT_EQ(*told_, 1);
    EXPECT_TRUE(sessions::load_wizard_sessions(folder(), "initial-setup").empty());
}

// The refusals of the setup itself, before anything is sent.
TEST_F(InitialSetupAgainstServer, WithoutACandidateNothingIsSent) {
    const auto before = calls_so_far();
    const wizard::engine::WizardData blank{{"setup.other", true}, {"machine.name", "  "}};
    EXPECT_EQ(wizard::setup_apply::apply_initial_setup(*machines_, blank),
              std::unexpected(std::string("Tick at least one machine.")));
    EXPECT_TRUE(machine_writes(before).empty());
}

// The library's machine-updated events lost: the make-default's wait ends
// after the 1 s time-out and its text shows in the error box, while the GUI
// goes on; the run stays open. Pressed again with the events back, Finish
// creates the own machine once more and sends what still differs; the first
// own machine, not owned, is disabled.
TEST_F(InitialSetupAgainstServer, ALostEventEndsInTheErrorBoxAndFinishCanBePressedAgain) {
    const WizardContext run = saved_run({
        {"setup.maker.Sienci Labs", true},
        {"setup.maker.Creality", true},
        {"setup.machine." + id_of(kAltMill44), true},
        {"setup.machine." + id_of(kFalcon), true},
        {"setup.other", true},
        {"machine.name", "Shop Router"},
        {"setup.defaultMachine", std::string(kAltMill44)},
    });
    auto engine = controllers::wizards::show_initial_setup_wizard(launch_, run);
    gate_->cut = true;
    const auto before = calls_so_far();
    engine->pressed("next");
    // The GUI runs its tasks while the finish action waits.
    bool ran = false;
    gui_.executor()([&] { ran = true; });
    gui_.pump();
    EXPECT_TRUE(ran);
    EXPECT_TRUE(dialogs_->errors().empty());
    ASSERT_TRUE(gui_.pump_until([&] { return !dialogs_->errors().empty(); }));
    EXPECT_TRUE(
        dialogs_->errors().front().starts_with("replica_sync_timeout: library machine.updated " +
                                               id_of(kAltMill44) + " not observed within"))
        << dialogs_->errors().front();
    EXPECT_FALSE(engine->is_closed());
    EXPECT_EQ(engine->page().title, "Review & Finish");
    EXPECT_FALSE(machines_->current_machine().has_value());
    EXPECT_EQ(machine_writes(before),
              (std::vector<std::string>{"POST /machines",
                                        "POST /machines/" + id_of(kAltMill44) + ":make-default"}));
    EXPECT_EQ(sessions::load_wizard_sessions(folder(), "initial-setup").size(), 1u);

    gate_->cut = false;
    const auto again = calls_so_far();
    ASSERT_NO_FATAL_FAILURE(finish(*engine));
    ASSERT_EQ(dialogs_->errors().size(), 1u) << dialogs_->errors().back();
    const std::vector<std::string> writes = machine_writes(again);
    EXPECT_EQ(std::ranges::count(writes, "POST /machines"), 1);
    EXPECT_EQ(std::ranges::count_if(writes, [](const auto& w) { return w.starts_with("PUT"); }), 0);
    const auto [enabled, default_name] = served_machines();
    EXPECT_EQ(enabled, (std::set<std::string>{std::string(kAltMill44), std::string(kFalcon),
                                              "Shop Router"}));
    EXPECT_EQ(default_name, kAltMill44);
    HttpClient http(server_->port());
    const Json listed = http.get("/machines").json();
    const auto own = [](const Json& m) { return m["name"] == "Shop Router"; };
    EXPECT_EQ(std::count_if(listed.begin(), listed.end(), own), 2)
        << "the first attempt's machine stays";
    EXPECT_EQ(std::count_if(listed.begin(), listed.end(),
                            [&](const Json& m) { return own(m) && m["enabled"] == true; }),
              1)
        << "and is disabled";
    ASSERT_TRUE(machines_->current_machine().has_value());
    EXPECT_EQ(machines_->current_machine()->name, kAltMill44);
    EXPECT_TRUE(sessions::load_wizard_sessions(folder(), "initial-setup").empty());
}

}  // namespace
}  // namespace velloran_ui_app::wizard_setup_apply_test
