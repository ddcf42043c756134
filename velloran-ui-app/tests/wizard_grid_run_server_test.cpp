// The tuning wizards' grid run pages over the built server: a grid built
// for a LinuxCNC router from the seeded library's end mill, saved as a
// project the server opens, exported as G-code that LinuxCNC's interpreter
// runs through, the slot's grids replaced and closed, and the bit tuning
// wizard closing its three grids in step order.

#include <algorithm>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "rs274.hpp"
#include "shell_fixture.hpp"
#include "test_client.hpp"
#include "test_support.hpp"
#include "velloran_client/client_error.hpp"
#include "velloran_client/library/replica.hpp"
#include "velloran_ui_app/controllers/wizards/tuning.hpp"
#include "velloran_ui_app/wizard/material/grid_run_step.hpp"

namespace velloran_ui_app::wizard_grid_run_server_test {
namespace {

namespace client_lib = velloran_client::library;
namespace material = wizard::material;
namespace rest = velloran_client::rest;
using lib_service::testing::wait_until;
using material::TuningGridMode;
using velloran_client::fmt_client_error;
using velloran_server::testing::EventStream;
using velloran_server::testing::HttpClient;
using velloran_server::testing::Json;
using velloran_server::testing::ServerProcess;
using wizard::engine::WizardContext;
using wizard::engine::WizardEngine;
using namespace std::chrono_literals;

// The seeded library's 1/8" flat end mill.
constexpr const char* kFlat = "d0000003-0000-0000-0000-000000000002";
constexpr std::string_view kReady = "Grid ready: 9 cells. Save/run it, then click Next.";

class GridRunAgainstServer : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { server_ = ServerProcess::start_server(VELLORAN_EXE); }
    static void TearDownTestSuite() { server_.reset(); }

    void SetUp() override {
        auto client = rest::new_api_client("http://127.0.0.1:" + std::to_string(server_->port()),
                                           rest::window_client_options());
        ASSERT_TRUE(client);
        client_ = std::make_shared<rest::ApiClient>(*client);
        auto replica = client_lib::start_library_replica(client_);
        ASSERT_TRUE(replica) << fmt_client_error(replica.error());
        replica_ = *replica;
        launch_.machines = std::make_shared<services::machine::MachineState>();
        launch_.machines->set_connection(services::ServerConnection{client_, replica_});
        launch_.dialogs = dialogs_;

        // The current machine: a router whose programs are LinuxCNC's.
        const auto created =
            http_.post("/machines", Json{{"name", "Tuning LinuxCNC"},
                                         {"min_rpm", 1000},
                                         {"max_rpm", 24000},
                                         {"max_feed_rate", 5000},
                                         {"work_area", {{"x", 600}, {"y", 400}, {"z", 100}}},
                                         {"gcode_dialect", "LINUXCNC"}});
        ASSERT_EQ(created.status, 204U) << created.body;
        velloran_client::records::MachineDto machine;
        machine.id =
            created.header("Location").value_or("").substr(std::string("/machines/").size());
        launch_.machines->set_current_machine(machine);
    }
    void TearDown() override {
        dialogs_->clear_wizards();
        if (replica_)
            client_lib::close_library_replica(*replica_);
    }

    // The speed grid's settings: 3 × 3 pockets 1.5 mm deep in MDF.
    static WizardContext speed_run() {
        WizardContext run = wizard::engine::new_wizard_context("bit-tuning");
        run.set_text("material.toolId", kFlat);
        run.set_text("material.name", "MDF");
        run.set_number("material.pocketDepth", 3.0);
        run.set_whole("speed.rows", 3);
        run.set_whole("speed.cols", 3);
        run.set_number("speed.feedMin", 600);
        run.set_number("speed.feedMax", 1200);
        run.set_whole("speed.rpmMin", 12000);
        run.set_whole("speed.rpmMax", 18000);
        run.set_number("speed.depthOfCut", 1.0);
        return run;
    }

    std::vector<std::string> open_project_ids() {
        std::vector<std::string> ids;
        for (const Json& summary : http_.get("/projects").json())
            ids.push_back(summary["id"]);
        return ids;
    }

    bool is_open(const std::string& id) {
        const auto ids = open_project_ids();
        return std::ranges::find(ids, id) != ids.end();
    }

    // The status row of a grid run page.
    static const FormField& status_row(WizardEngine& engine) {
        static thread_local FormField row;
        row = engine.page().fields.at(2);
        return row;
    }

    static std::unique_ptr<ServerProcess> server_;
    HttpClient http_{server_->port()};
    std::shared_ptr<rest::ApiClient> client_;
    std::shared_ptr<client_lib::LibraryReplica> replica_;
    std::shared_ptr<shell_fixture::RecordingDialogs> dialogs_ =
        std::make_shared<shell_fixture::RecordingDialogs>();
    wizard::WizardLaunchContext launch_;
    lib_service::testing::TempDir temp_;
};

std::unique_ptr<ServerProcess> GridRunAgainstServer::server_;

std::vector<std::string> lines_of(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST_F(GridRunAgainstServer, ASpeedGridIsBuiltSavedAndExportedForLinuxCnc) {
    const auto rs274 = rid_uri::test_support::rs274_program();
    ASSERT_TRUE(rs274.has_value()) << rs274.error();

    auto slot = std::make_shared<material::TuningGridSlot>();
    auto state = std::make_shared<material::GridRunState>();
    auto step = std::make_shared<material::GridRunStep>(launch_, material::tuning_client(launch_),
                                                        slot, state, TuningGridMode::Speed);
    auto engine = WizardEngine::create({.title = "Grid",
                                        .steps = {step},
                                        .context = speed_run(),
                                        .sessions_folder = temp_.path(),
                                        .dialogs = dialogs_,
                                        .finish_action = {},
                                        .close_action = {},
                                        .library_executor = {},
                                        .ui_executor = {}});
    EXPECT_EQ(status_row(*engine).value, "Generating grid…");
    ASSERT_TRUE(wait_until([&] { return state->view().ready; }, 120s)) << state->view().status;
    const FormField ready = status_row(*engine);
    EXPECT_EQ(ready.value, kReady);
    ASSERT_EQ(ready.buttons.size(), 2U);
    EXPECT_EQ(ready.buttons[0].text, "Save Project (.vlrn)…");
    EXPECT_TRUE(ready.buttons[0].enabled && ready.buttons[1].enabled);
    const auto grid = slot->current();
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->cells.size(), 9U);
    EXPECT_TRUE(is_open(grid->replica.project_id));

    // The project, saved by the server and opened again from its file.
    engine->edited("save-project", "");
    ASSERT_EQ(dialogs_->file_count(), 1U);
    EXPECT_EQ(dialogs_->start_value(0), "speed-tune.vlrn");
    const auto project_file = temp_.path() / "speed-tune.vlrn";
    dialogs_->answer_file(0, project_file);
    ASSERT_TRUE(
        wait_until([&] { return state->view().status == "Saved project to speed-tune.vlrn"; }, 60s))
        << state->view().status;
    ASSERT_TRUE(std::filesystem::exists(project_file));
    const auto reopened = http_.post("/projects:open", Json{{"path", project_file.string()}});
    EXPECT_TRUE(reopened.status == 200U || reopened.status == 201U) << reopened.body;

    // The G-code: a job on the grid project, then its program in the file.
    engine->edited("save-gcode", "");
    ASSERT_EQ(dialogs_->file_count(), 2U);
    EXPECT_EQ(dialogs_->start_value(1), "speed-tune.nc");
    const auto program_file = temp_.path() / "speed-tune.nc";
    dialogs_->answer_file(1, program_file);
    const FormField exporting = status_row(*engine);
    EXPECT_EQ(exporting.value, "Generating G-code…");
    EXPECT_TRUE(exporting.buttons[0].enabled);
    EXPECT_FALSE(exporting.buttons[1].enabled);
    ASSERT_TRUE(wait_until([&] { return !state->view().exporting; }, 300s));
    ASSERT_EQ(state->view().status, "Saved G-code to speed-tune.nc");
    EXPECT_TRUE(status_row(*engine).buttons[1].enabled);

    const std::vector<std::string> lines = lines_of(program_file);
    ASSERT_FALSE(lines.empty());
    std::vector<rid_uri::test_support::Rs274Tool> tools;
    for (const int number : rid_uri::test_support::tool_numbers(lines))
        tools.push_back({number, 3.175});
    const auto verdict =
        rid_uri::test_support::run_rs274(lines, "speed-grid", tools, temp_.path(), false);
    ASSERT_TRUE(verdict.has_value()) << verdict.error();
    const size_t at = verdict->line.value_or(0);
    EXPECT_TRUE(verdict->accepted) << "line " << at << ": " << verdict->message;
    dialogs_->clear_wizards();
    engine.reset();
    material::close_tuning_grid_project(*slot);
}

TEST_F(GridRunAgainstServer, TheLastGenerationWinsAndTheGridsItReplacedAreClosed) {
    auto slot = std::make_shared<material::TuningGridSlot>();
    auto state = std::make_shared<material::GridRunState>();
    const auto request = material::build_grid_request(
        TuningGridMode::Speed, launch_.machines->current_machine()->id, speed_run().data);
    material::run_tuning_grid(request, client_, state, slot, {});
    const auto a = slot->current();
    ASSERT_TRUE(a) << state->view().status;
    const std::string a_id = a->replica.project_id;
    material::run_tuning_grid(request, client_, state, slot, {});
    const auto b = slot->current();
    ASSERT_TRUE(b) << state->view().status;
    EXPECT_NE(b->replica.project_id, a_id);
    EXPECT_FALSE(is_open(a_id));
    EXPECT_TRUE(is_open(b->replica.project_id));

    auto refused = request;
    refused.rows = 0;
    material::run_tuning_grid(refused, client_, state, slot, {});
    EXPECT_TRUE(state->view().status.starts_with("Grid generation failed: "))
        << state->view().status;
    EXPECT_FALSE(state->view().ready);
    EXPECT_EQ(slot->current(), b);

    material::close_tuning_grid_project(*slot);
    EXPECT_FALSE(slot->current());
    EXPECT_FALSE(is_open(b->replica.project_id));
    // Closing an empty slot does nothing.
    material::close_tuning_grid_project(*slot);
}

TEST_F(GridRunAgainstServer, ClosingTheBitTuningWizardClosesItsGridsInStepOrder) {
    EventStream projects(server_->port());
    projects.subscribe_channel("projects");
    WizardContext run = speed_run();
    run.current_step = 2;  // the speed grid's run page
    auto engine = controllers::wizards::show_bit_tuning_wizard(launch_, run);
    std::vector<std::string> created;
    const auto next_grid = [&](std::string_view id) {
        const auto frame = projects.next_matching(
            [](const Json& f) { return f["type"] == "project.created"; }, 120s);
        ASSERT_TRUE(frame) << id;
        created.push_back((*frame)["data"]["project"]["id"]);
        ASSERT_TRUE(
            wait_until([&] { return status_row(*engine).value.starts_with("Grid ready: "); }, 120s))
            << id << ": " << status_row(*engine).value;
    };
    EXPECT_EQ(engine->page().step, "Step 3 of 11");
    next_grid("speed");
    engine->pressed("next");  // the speed results
    engine->edited("cell:0,0", "");
    engine->pressed("next");  // the depth settings
    engine->pressed("next");  // the depth grid
    EXPECT_EQ(engine->page().title, "Run Depth Grid");
    next_grid("depth");
    engine->pressed("next");
    engine->edited("cell:0,0", "");
    engine->pressed("next");
    engine->pressed("next");
    EXPECT_EQ(engine->page().title, "Run Bridge Grid");
    next_grid("bridges");
    ASSERT_EQ(created.size(), 3U);

    engine->pressed("cancel");
    ASSERT_EQ(dialogs_->question_count(), 1U);
    dialogs_->answer(0, 1);  // Discard
    EXPECT_TRUE(engine->is_closed());
    std::vector<std::string> closed;
    while (closed.size() < 3) {
        const auto frame = projects.next_matching(
            [](const Json& f) { return f["type"] == "project.closed"; }, 30s);
        ASSERT_TRUE(frame);
        closed.push_back((*frame)["data"]["project_id"]);
    }
    EXPECT_EQ(closed, created);
}

}  // namespace
}  // namespace velloran_ui_app::wizard_grid_run_server_test
