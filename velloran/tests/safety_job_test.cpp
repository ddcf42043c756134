// Jobs that must not be reported as success when their programs are unsafe,
// through the built server as a client drives them, each judged on the
// exported programs read back by LinuxCNC's interpreter: the plate cut free
// with nothing cut on it afterwards, and the plate placed at random on a
// sheet, where what validation approves before the job its own check
// approves after it.

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "events_test.hpp"
#include "exported_programs.hpp"
#include "plate_project.hpp"
#include "rs274.hpp"
#include "server_test.hpp"
#include "test_client.hpp"

namespace velloran::safety_job_test {
namespace {

namespace fs = std::filesystem;
using rid_uri::test_support::CanonMove;
using rid_uri::test_support::Rs274Tool;
using velloran::test_support::first_tool;
using velloran::test_support::lines_of;
using velloran::test_support::nc_programs;
using velloran_server::testing::HttpResponse;
using velloran_server::testing::Json;
using namespace velloran_server::testing::plate;

// The messages of a validation's issues that hold `text`, of any severity.
std::vector<std::string> messages_with(const Json& report, const std::string& text) {
    std::vector<std::string> out;
    for (const Json& issue : report["issues"]) {
        const std::string message = issue["message"];
        if (message.find(text) != std::string::npos)
            out.push_back(message);
    }
    return out;
}

class SafetyThroughTheServer : public velloran::test_support::EventsTest {
  protected:
    HttpResponse put(const std::string& target, const Json& body) {
        return client_->request("PUT", target, body.dump());
    }

    Json validate() {
        const auto answer = client_->post("/projects/" + id_ + "/toolpaths:validate");
        EXPECT_EQ(answer.status, 200u) << answer.body;
        return answer.json();
    }

    // The id a library create answered in its Location.
    std::string created_id(const HttpResponse& created, const std::string& collection) {
        EXPECT_EQ(created.status, 204u) << created.body;
        const auto location = created.header("Location");
        EXPECT_TRUE(location && location->starts_with(collection + "/")) << created.body;
        return location ? location->substr(collection.size() + 1) : std::string();
    }

    // A LinuxCNC router of 600 × 400 × 100 mm without a tool changer, its
    // fastest move 5000 mm/min, with `more` besides, made the project's
    // machine.
    void use_linuxcnc_router(const Json& more = Json::object()) {
        Json body = {{"name", "Generic LinuxCNC Router"},
                     {"min_rpm", 1000},
                     {"max_rpm", 24000},
                     {"max_feed_rate", 5000},
                     {"work_area", {{"x", 600}, {"y", 400}, {"z", 100}}},
                     {"gcode_dialect", "LINUXCNC"}};
        body.update(more);
        const std::string machine = created_id(client_->post("/machines", body), "/machines");
        ASSERT_FALSE(machine.empty());
        ASSERT_EQ(put("/projects/" + id_ + "/setup/machine", Json{{"machine_id", machine}}).status,
                  200u);
    }

    // Runs a job to its completion.
    void generate() {
        const auto ended = run_started_job(id_, std::chrono::seconds(300));
        ASSERT_TRUE(ended) << "no end of the job";
        ASSERT_EQ((*ended)["type"], "toolpath.job.completed") << ended->dump();
    }

    // Exports the programs into a fresh folder of the home; the answer.
    HttpResponse export_files(const fs::path& dir, bool anyway = false) {
        return client_->post("/projects/" + id_ + "/export/gcode/files",
                             Json{{"dir", dir.string()}, {"export_anyway", anyway}});
    }

    // Every move of the folder's programs, in the order they run, as
    // LinuxCNC's interpreter reads them, each with the tool in the spindle.
    std::vector<CanonMove> interpreted(const fs::path& dir) {
        std::vector<CanonMove> out;
        std::map<int, double> diameters;
        for (const Json& tool : client_->get("/projects/" + id_ + "/tools").json())
            diameters[tool["properties"]["toolNumber"].get<int>()] =
                tool["properties"]["diameter"].get<double>();
        for (const fs::path& program : nc_programs(dir)) {
            const std::vector<std::string> lines = lines_of(program);
            std::vector<Rs274Tool> tools;
            for (const int n : rid_uri::test_support::tool_numbers(lines))
                tools.push_back({n, diameters[n]});
            const auto verdict = rid_uri::test_support::run_rs274(
                lines, program.stem().string(), tools, home_folder("rs274"), true);
            EXPECT_TRUE(verdict.has_value()) << verdict.error();
            if (!verdict)
                return out;
            EXPECT_TRUE(verdict->accepted) << program << ": " << verdict->message;
            const std::optional<int> first = first_tool(lines);
            for (CanonMove move : verdict->moves) {
                if (!move.tool)
                    move.tool = first;
                out.push_back(move);
            }
        }
        return out;
    }

    std::string id_;
};

// The cuts below the stock top inside the plate's outline that come after
// the outline (the cutter outside it) has reached the stock's bottom for
// the last time: cuts on a part already cut free.
std::vector<std::string> cuts_on_the_freed_plate(const Plate& plate,
                                                 const std::vector<CanonMove>& moves) {
    std::optional<size_t> freed;
    for (size_t i = 0; i < moves.size(); ++i) {
        const CanonMove& m = moves[i];
        if (m.kind != CanonMove::Kind::Traverse && m.z <= -Plate::kThickness + 1e-6 &&
            !plate.outline.contains({m.x, m.y}))
            freed = i;
    }
    std::vector<std::string> out;
    if (!freed)
        return {"the outline never reaches the stock's bottom"};
    for (size_t i = *freed + 1; i < moves.size(); ++i) {
        const CanonMove& m = moves[i];
        if (m.kind != CanonMove::Kind::Traverse && m.z < -1e-6 &&
            plate.outline.contains({m.x, m.y}))
            out.push_back("line " + std::to_string(m.line) + ": X" + std::to_string(m.x) + " Y" +
                          std::to_string(m.y) + " Z" + std::to_string(m.z));
    }
    return out;
}

TEST_F(SafetyThroughTheServer, NothingIsCutOnThePlateAfterTheOutlineFreesIt) {
    // The outline first in the tree, through the stock on no tabs, and the
    // holes drilled through: cut-outs of their own.
    const Plate plate;
    ASSERT_EQ(put("/preferences/generation", Json{{"generation_debounce_ms", 0}}).status, 200u);
    const auto built = build_plate_project(
        *client_, *events_, plate,
        PlateOptions{.outline_first = true, .tabs = false, .holes_through = true});
    ASSERT_TRUE(built.has_value()) << built.error();
    id_ = built->id;
    ASSERT_NO_FATAL_FAILURE(use_linuxcnc_router());
    const std::string freed = "which cuts the part free";

    // The ordering runs every pocket and hole before the outline: nothing
    // to say before the job or after it, and nothing cut on the loose part.
    EXPECT_EQ(messages_with(validate(), freed), std::vector<std::string>{});
    ASSERT_NO_FATAL_FAILURE(generate());
    EXPECT_EQ(messages_with(validate(), freed), std::vector<std::string>{});
    const fs::path ordered = home_folder("ordered");
    const auto exported = export_files(ordered);
    ASSERT_EQ(exported.status, 200u) << exported.body;
    const std::vector<CanonMove> moves = interpreted(ordered);
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(cuts_on_the_freed_plate(plate, moves), std::vector<std::string>{});

    // The user's own order: every operation on the plate after the outline
    // is named with it, before the job and after it, and the export answer
    // carries the warnings.
    ASSERT_EQ(put("/projects/" + id_ + "/setup/optimization",
                  Json{{"cross_operation_ordering_enabled", false},
                       {"collinear_tolerance", 0.001},
                       {"arc_fit_xy_tolerance", 0.01},
                       {"arc_fit_z_tolerance", 0.01},
                       {"arc_fit_min_arc_length", 0.1},
                       {"arc_fit_min_arc_angle", 15.0},
                       {"voxel_resolution", 0.2},
                       {"auto_voxel_resolution", false}})
                  .status,
              200u);
    const std::vector<std::string> before = messages_with(validate(), freed);
    // Four pockets (the slot among them) and six holes.
    ASSERT_EQ(before.size(), plate.pockets.size() + plate.holes.size())
        << ::testing::PrintToString(before);
    for (const std::string& message : before)
        EXPECT_TRUE(
            message.ends_with(" runs after Outline, which cuts the part free: the part "
                              "may have moved"))
            << message;
    ASSERT_NO_FATAL_FAILURE(generate());
    EXPECT_EQ(messages_with(validate(), freed), before);
    const fs::path own = home_folder("own order");
    const auto written = export_files(own);
    ASSERT_EQ(written.status, 200u) << written.body;
    const Json warnings = written.json()["warnings"];
    for (const std::string& message : before) {
        EXPECT_NE(std::find(warnings.begin(), warnings.end(), Json(message)), warnings.end())
            << message << " is not among " << warnings.dump();
    }
    EXPECT_FALSE(cuts_on_the_freed_plate(plate, interpreted(own)).empty());
}

TEST_F(SafetyThroughTheServer, WhatTheTravelCheckPassesBeforeTheJobTheJobsCheckPasses) {
    // The plate moved at random on a 1220 × 2440 sheet (its work zero at
    // the sheet's corner), on a 600 × 400 router judged by the extent of
    // its programs: whenever the travel check passes before the job, the
    // job's own check passes, and the program read back stays within the
    // travel.
    const Plate plate;
    ASSERT_EQ(put("/preferences/generation", Json{{"generation_debounce_ms", 0}}).status, 200u);
    const auto built = build_plate_project(*client_, *events_, plate);
    ASSERT_TRUE(built.has_value()) << built.error();
    id_ = built->id;
    ASSERT_NO_FATAL_FAILURE(use_linuxcnc_router());
    ASSERT_EQ(
        put("/projects/" + id_ + "/setup/stock", Json{{"x", 1220}, {"y", 2440}, {"z", 8}}).status,
        200u);
    const Json parts = client_->get("/projects/" + id_ + "/parts").json();
    ASSERT_EQ(parts.size(), 1u) << parts.dump();
    const std::string modifiers =
        "/projects/" + id_ + "/parts/" + parts[0]["id"].get<std::string>() + "/modifiers";
    std::mt19937 random(189);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // Where the issue found it wrong first (the plate at X 1000, Y 2250),
    // then at random about the router's reach.
    std::vector<std::pair<double, double>> moves = {{990, 2240}};
    for (int k = 0; k < 8; ++k)
        moves.emplace_back(600 * unit(random), 350 * unit(random));
    size_t passed = 0, refused = 0;
    for (size_t k = 0; k < moves.size(); ++k) {
        const auto [dx, dy] = moves[k];
        SCOPED_TRACE("plate moved by " + std::to_string(dx) + ", " + std::to_string(dy));
        const Json transform = {{"type", "transform"}, {"translate_x", dx}, {"translate_y", dy}};
        const auto moved = k == 0 ? client_->post(modifiers, transform)
                                  : client_->request("PATCH", modifiers + "/0", transform.dump());
        ASSERT_EQ(moved.status, 200u) << moved.body;
        const bool before = messages_with(validate(), "past the machine's travel").empty();
        if (k == 0) {
            EXPECT_FALSE(before) << "the plate at X 1000, Y 2250 passes before the job";
        }
        ASSERT_NO_FATAL_FAILURE(generate());
        const bool after = messages_with(validate(), "The program reaches past").empty();
        if (!before) {
            ++refused;
            continue;
        }
        ++passed;
        EXPECT_TRUE(after) << validate().dump();
        const fs::path dir = home_folder("placed " + std::to_string(passed));
        const auto exported = export_files(dir);
        ASSERT_EQ(exported.status, 200u) << exported.body;
        double low_x = 0, high_x = 0, low_y = 0, high_y = 0;
        for (const CanonMove& m : interpreted(dir)) {
            low_x = std::min(low_x, m.x);
            high_x = std::max(high_x, m.x);
            low_y = std::min(low_y, m.y);
            high_y = std::max(high_y, m.y);
        }
        EXPECT_LE(high_x - low_x, 600 + 1e-6);
        EXPECT_LE(high_y - low_y, 400 + 1e-6);
    }
    // Neither outcome is vacuous.
    EXPECT_GE(refused, 2u);
    EXPECT_GE(passed, 2u);
}

TEST_F(SafetyThroughTheServer, AToolTheMachineCannotHoldIsCriticalAndItsFilesRefused) {
    // A 1/4" end mill 150 mm long on a 25.4 mm shank cuts the outline, on a
    // router whose collet holds 12 mm and whose Z travel is 100 mm.
    const Plate plate;
    ASSERT_EQ(put("/preferences/generation", Json{{"generation_debounce_ms", 0}}).status, 200u);
    const auto built = build_plate_project(*client_, *events_, plate);
    ASSERT_TRUE(built.has_value()) << built.error();
    id_ = built->id;
    ASSERT_NO_FATAL_FAILURE(
        use_linuxcnc_router(Json{{"collet", {{"diameter", 12}, {"wall_angle", 10}}}}));
    const std::string tool = created_id(client_->post("/tools", Json{{"kind", "flat_endmill"},
                                                                     {"properties",
                                                                      {{"name", "Long mill"},
                                                                       {"diameter", 6.35},
                                                                       {"height", 25.0},
                                                                       {"overallHeight", 150.0},
                                                                       {"shankWidth", 25.4},
                                                                       {"flutes", 2}}}}),
                                        "/tools");
    const std::string preset =
        created_id(client_->post("/tool_presets", Json{{"tool_id", tool},
                                                       {"properties",
                                                        {{"name", "Long reach"},
                                                         {"hFeedRate", 1200.0},
                                                         {"vFeedRate", 300.0},
                                                         {"rpm", 18000},
                                                         {"depthOfCut", 2.0},
                                                         {"stepover", 2.5}}}}),
                   "/tool_presets");
    ASSERT_EQ(put("/projects/" + id_ + "/operations/" + built->outline_operation + "/tool_preset",
                  Json{{"tool_preset_id", preset}})
                  .status,
              200u);

    const std::vector<std::string> expected = {
        "Long mill has a 25.4 mm shank, wider than the 12 mm collet of Generic LinuxCNC Router: "
        "it cannot be mounted; used by Outline",
        "Long mill is 150 mm long, longer than the 100 mm Z travel of Generic LinuxCNC Router: it "
        "cannot be carried over the work; used by Outline"};
    const Json before = validate();
    EXPECT_FALSE(before["ok"]) << before.dump();
    EXPECT_EQ(messages_with(before, "Long mill"), expected) << before.dump();
    for (const Json& issue : before["issues"]) {
        if (issue["message"].get<std::string>().starts_with("Long mill")) {
            EXPECT_EQ(issue["severity"], "critical") << issue.dump();
        }
    }
    ASSERT_NO_FATAL_FAILURE(generate());
    EXPECT_EQ(messages_with(validate(), "Long mill"), expected);
    const fs::path dir = home_folder("long mill");
    const auto refused = export_files(dir);
    EXPECT_EQ(refused.status, 422u) << refused.body;
    EXPECT_NE(refused.body.find(expected[0]), std::string::npos) << refused.body;
    EXPECT_TRUE(nc_programs(dir).empty());
}

TEST_F(SafetyThroughTheServer, LimitsTheProgramAppliesAreSaid) {
    // A feed past the machine's fastest, a clearance of 0 and a safe Z at
    // the stock top: each said, and the program read back runs the feed
    // the machine can.
    const Plate plate;
    ASSERT_EQ(put("/preferences/generation", Json{{"generation_debounce_ms", 0}}).status, 200u);
    const auto built = build_plate_project(*client_, *events_, plate);
    ASSERT_TRUE(built.has_value()) << built.error();
    id_ = built->id;
    ASSERT_NO_FATAL_FAILURE(use_linuxcnc_router(Json{{"max_cutting_rate", 3000}}));
    ASSERT_EQ(client_
                  ->request("PATCH",
                            "/projects/" + id_ + "/operations/" + built->outline_operation +
                                "/properties",
                            Json{{"hFeedRate", 20000}}.dump())
                  .status,
              200u);
    ASSERT_EQ(put("/projects/" + id_ + "/setup/clearance", Json{{"clearance", 0}}).status, 200u);
    const Json report = validate();
    EXPECT_EQ(messages_with(report, "exceeds the machine's maximum"),
              std::vector<std::string>{"Feed rate (20000 mm/min) exceeds the machine's maximum "
                                       "(3000 mm/min): the program runs it at 3000 mm/min"})
        << report.dump();
    EXPECT_EQ(messages_with(report, "Clearance is"),
              std::vector<std::string>{"Clearance is 0 mm: links between cuts rapid just over "
                                       "the stock left uncut"});

    ASSERT_NO_FATAL_FAILURE(generate());
    const fs::path dir = home_folder("limits");
    const auto exported = export_files(dir);
    ASSERT_EQ(exported.status, 200u) << exported.body;
    ASSERT_FALSE(interpreted(dir).empty());
    double fastest = 0;
    for (const fs::path& program : nc_programs(dir)) {
        for (const std::string& line : lines_of(program)) {
            const std::string code = line.substr(0, line.find('('));
            for (size_t at = code.find('F'); at != std::string::npos; at = code.find('F', at + 1)) {
                double feed = 0;
                std::from_chars(code.data() + at + 1, code.data() + code.size(), feed);
                fastest = std::max(fastest, feed);
            }
        }
    }
    EXPECT_EQ(fastest, 3000.0);

    ASSERT_EQ(put("/projects/" + id_ + "/setup/safe-z", Json{{"safe_z", 0}}).status, 200u);
    EXPECT_EQ(messages_with(validate(), "Safe Z"),
              std::vector<std::string>{"Safe Z is 0 mm, at the stock top: rapids between cuts "
                                       "would run along the stock"});
}

}  // namespace
}  // namespace velloran::safety_job_test
