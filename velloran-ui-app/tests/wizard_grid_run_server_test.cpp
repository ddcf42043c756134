// The tuning wizards' grid run pages over the built server: a grid built
// for a LinuxCNC router from the seeded library's end mill, saved as a
// project the server opens, exported as G-code that LinuxCNC's interpreter
// runs through, the slot's grids replaced and closed, the bit tuning
// wizard closing its three grids in step order, and both wizards' Finish
// saving their tuned presets in the library.

#include <algorithm>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "lib_base/log.hpp"
#include "lib_ui_kit/task_thread.hpp"
#include "library_server_fixture.hpp"
#include "rs274.hpp"
#include "session_support.hpp"
#include "shell_fixture.hpp"
#include "test_client.hpp"
#include "test_support.hpp"
#include "velloran_client/client_error.hpp"
#include "velloran_client/library/replica.hpp"
#include "velloran_ui_app/controllers/wizards/tuning.hpp"
#include "velloran_ui_app/wizard/material/grid_run_step.hpp"
#include "wizard_fixture.hpp"

namespace velloran_ui_app::wizard_grid_run_server_test {
namespace {

namespace material = wizard::material;
using lib_service::testing::wait_until;
using material::TuningGridMode;
using velloran_server::testing::EventStream;
using velloran_server::testing::HttpClient;
using velloran_server::testing::Json;
using wizard::engine::WizardContext;
using wizard::engine::WizardEngine;
using namespace std::chrono_literals;

// The seeded library's 1/8" flat end mill and its diode laser.
constexpr const char* kFlat = "d0000003-0000-0000-0000-000000000002";
constexpr const char* kLaser = "d0000003-0000-0000-0000-000000000007";
constexpr std::string_view kReady = "Grid ready: 9 cells. Save/run it, then click Next.";

// The projects the window's replicas release on the server, in the order
// of their release calls. The server's "project.closed" frames need not come
// in that order: a project whose event stream the server has not yet seen
// unsubscribed closes when it does.
class ReleaseOrder final : public lib_base::log::Sink {
  public:
    bool enabled(lib_base::log::Level, std::string_view target) const override {
        return target == "velloran_client::project::replica";
    }
    void write(const lib_base::log::Record& record) override {
        constexpr std::string_view kHead = "closing project ";
        constexpr std::string_view kTail = ": releasing it on the server";
        const std::string_view message = record.message;
        if (!message.starts_with(kHead) || !message.ends_with(kTail))
            return;
        std::lock_guard lock(mutex_);
        ids_.emplace_back(
            message.substr(kHead.size(), message.size() - kHead.size() - kTail.size()));
    }
    std::vector<std::string> ids() {
        std::lock_guard lock(mutex_);
        return ids_;
    }

  private:
    std::mutex mutex_;
    std::vector<std::string> ids_;
};

class GridRunAgainstServer : public library_server_fixture::LibraryAgainstServer {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(LibraryAgainstServer::SetUp());
        launch_.machines = connected_machines();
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
        LibraryAgainstServer::TearDown();
    }

    // The speed grid's settings: 3 × 3 pockets in MDF.
    static WizardContext speed_run() { return wizard_fixture::speed_run(kFlat); }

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

    HttpClient http_{server_->port()};
    std::shared_ptr<shell_fixture::RecordingDialogs> dialogs_ =
        std::make_shared<shell_fixture::RecordingDialogs>();
    wizard::WizardLaunchContext launch_;
    lib_service::testing::TempDir temp_;
};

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
    // The server lets go of a project once it has read the unsubscribe of its
    // event stream too, which may come after the close call's answer.
    EXPECT_TRUE(wait_until([&] { return !is_open(a_id); }, 30s));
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
    EXPECT_TRUE(wait_until([&] { return !is_open(b->replica.project_id); }, 30s));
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
        ASSERT_TRUE(frame) << id << ": " << status_row(*engine).value;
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

    const auto releases = std::make_shared<ReleaseOrder>();
    lib_base::log::set_sink(releases, lib_base::log::Level::Info);
    engine->pressed("cancel");
    ASSERT_EQ(dialogs_->question_count(), 1U);
    dialogs_->answer(0, 1);  // Discard
    lib_base::log::set_sink(nullptr, lib_base::log::Level::Info);
    EXPECT_TRUE(engine->is_closed());
    EXPECT_EQ(releases->ids(), created);
    std::vector<std::string> closed;
    while (closed.size() < 3) {
        const auto frame = projects.next_matching(
            [](const Json& f) { return f["type"] == "project.closed"; }, 30s);
        ASSERT_TRUE(frame);
        closed.push_back((*frame)["data"]["project_id"]);
    }
    std::ranges::sort(closed);
    std::ranges::sort(created);
    EXPECT_EQ(closed, created);
}

// Finish on a tuning wizard's last page: the presets are created from the
// library thread, each waited for in the library replica, in order; the
// window hears of them on the GUI thread and the wizard closes. A feed that
// is not a whole number makes no router preset, and the wizard still closes.
TEST_F(GridRunAgainstServer, FinishSavesTheTunedPresetsInOrder) {
    auto thread = lib_ui_kit::spawn_task_thread("velloran-library");
    ASSERT_TRUE(thread);
    velloran_ui_session::testing::ManualGui gui;
    launch_.library_executor = lib_ui_kit::background_executor(*thread);
    launch_.ui_executor = gui.executor();
    int heard = 0;
    std::thread::id heard_on;
    lib_bug_report::set_change_listener(*launch_.presets_saved, [&] {
        ++heard;
        heard_on = std::this_thread::get_id();
    });
    EventStream library(server_->port());
    library.subscribe_channel("library");

    struct Case {
        std::string_view name;
        bool bit;
        std::function<void(WizardContext&)> fill;
        // The tool and the properties of each preset created, in order.
        std::vector<std::pair<std::string, Json>> created;
    };
    const auto router = [](double feed) {
        return [feed](WizardContext& run) {
            run.data = wizard_fixture::oak_run(kFlat);
            run.set_number("depth.result.feed", feed);
        };
    };
    const std::vector<Case> cases = {
        {"router",
         true,
         router(1000),
         {{kFlat, Json::parse(R"({"name": "Oak — Tuned", "materials": "Oak", "hFeedRate": 1000,
              "vFeedRate": 300, "rpm": 18000, "depthOfCut": 1.5, "stepover": 0.4,
              "minBridgeX": 0.8, "minBridgeXY": 1.25})")}}},
        {"a feed that is not whole", true, router(1000.5), {}},
        {"laser",
         false,
         [](WizardContext& run) { run.data = wizard_fixture::birch_run(kLaser); },
         {{kLaser, Json::parse(R"({"name": "Birch 3mm — Engrave", "materials": "Birch 3mm",
              "hFeedRate": 1500, "laserMode": "engrave", "power": 300, "numPasses": 1,
              "zStep": 0})")},
          {kLaser, Json::parse(R"({"name": "Birch 3mm — Cut", "materials": "Birch 3mm",
              "hFeedRate": 300, "laserMode": "cut", "power": 255, "numPasses": 4,
              "zStep": 1})")}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = http_.get("/tool_presets").body;
        const int heard_before = heard;
        WizardContext run =
            wizard::engine::new_wizard_context(c.bit ? "bit-tuning" : "material-tuning");
        c.fill(run);
        run.current_step = c.bit ? 10 : 7;  // the summary
        auto engine = c.bit ? controllers::wizards::show_bit_tuning_wizard(launch_, run)
                            : controllers::wizards::show_material_tuning_wizard(launch_, run);
        ASSERT_EQ(engine->page().next_text, "Finish");
        engine->pressed("next");
        ASSERT_TRUE(gui.pump_until([&] { return engine->is_closed(); }));
        EXPECT_TRUE(dialogs_->errors().empty());
        EXPECT_EQ(heard, heard_before + 1);
        EXPECT_EQ(heard_on, std::this_thread::get_id());

        for (const auto& [tool, properties] : c.created) {
            const auto frame = library.next_of_type("library.tool_preset.created");
            ASSERT_TRUE(frame);
            const Json record = (*frame)["data"]["tool_preset"];
            EXPECT_EQ(record["tool_id"], tool);
            // The stored preset, as every client lists it, keeps the
            // properties in the order they were written.
            Json stored;
            for (const Json& listed : http_.get("/tool_presets").json())
                if (listed["id"] == record["id"])
                    stored = listed["properties"];
            std::vector<std::string> keys;
            for (const auto& [key, value] : stored.items())
                keys.push_back(key);
            std::vector<std::string> expected_keys;
            for (const auto& [key, value] : properties.items())
                expected_keys.push_back(key);
            EXPECT_EQ(keys, expected_keys) << stored.dump();
            for (const auto& [key, value] : properties.items()) {
                const Json got = stored.value(key, Json());
                if (!value.is_number() || !got.is_number())
                    EXPECT_EQ(got, value) << key;
                else
                    EXPECT_DOUBLE_EQ(got.get<double>(), value.get<double>()) << key;
            }
        }
        if (c.created.empty()) {
            EXPECT_EQ(http_.get("/tool_presets").body, before);
        }
        dialogs_->clear_wizards();
    }
    EXPECT_TRUE(std::ranges::none_of(library.drain(), [](const Json& frame) {
        return frame["type"] == "library.tool_preset.created";
    }));
    lib_ui_kit::stop_task_thread(**thread);
    gui.pump();
}

}  // namespace
}  // namespace velloran_ui_app::wizard_grid_run_server_test
