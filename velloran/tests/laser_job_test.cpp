// Laser jobs through the built server, judged on the exported program as
// LinuxCNC's interpreter reads it: a stipple made twice burns the same
// program, each dot for no longer than the darkest dot's pulse, and a
// picture burnt from the stock's edge is told how far its overscan runs
// past the stock, as far as the program's moves go.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "events_test.hpp"
#include "file_content.hpp"
#include "grey_png.hpp"
#include "rs274.hpp"
#include "server_test.hpp"
#include "test_client.hpp"

namespace velloran::laser_job_test {
namespace {

using velloran_server::testing::base64;
using velloran_server::testing::Json;

// Shipped rows of the seed data: the diode laser machine and its engraving
// preset.
constexpr const char* kLaserMachine = "d0000002-0000-0000-0000-000000000003";
constexpr const char* kEngravePreset = "d0000004-0000-0000-0000-000000000010";

using velloran::test_support::grey_png;

// A square picture of one grey level.
std::vector<uint8_t> flat_png(uint32_t side, uint8_t level) {
    return grey_png(side, side, std::vector<uint8_t>(static_cast<size_t>(side) * side, level));
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        out.push_back(line);
    return out;
}

// The program's motion words, comment lines left out: what the machine
// does, whatever the header says of the run.
std::vector<std::string> motion_lines(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const std::string& line : lines)
        if (!line.empty() && line[0] != ';' && line[0] != '(')
            out.push_back(line);
    return out;
}

// The seconds of every G4 dwell of the program.
std::vector<double> dwells(const std::vector<std::string>& lines) {
    std::vector<double> out;
    for (const std::string& line : lines) {
        const size_t at = line.find("G4 P");
        if (at != std::string::npos)
            out.push_back(std::stod(line.substr(at + 4)));
    }
    return out;
}

class LaserThroughTheServer : public velloran::test_support::EventsTest {
  protected:
    // A new project on a 20 × 20 × 3 mm stock, cut on the diode laser.
    std::string laser_project(const std::string& name) {
        const auto created = client_->post(
            "/projects:new", Json{{"name", name}, {"stock", Json{{"x", 20}, {"y", 20}, {"z", 3}}}});
        EXPECT_EQ(created.status, 201u) << created.body;
        const std::string id = created.json()["id"];
        events_->subscribe_project(id);
        const auto machine = client_->request("PUT", "/projects/" + id + "/setup/machine",
                                              Json{{"machine_id", kLaserMachine}}.dump());
        EXPECT_EQ(machine.status, 200u) << machine.body;
        return id;
    }

    void picture_operation(const std::string& id, const Json& body,
                           const std::vector<uint8_t>& png) {
        const auto created = client_->post("/projects/" + id + "/operations", body);
        ASSERT_EQ(created.status, 200u) << created.body;
        const auto event = events_->next_of_type("operation.created");
        ASSERT_TRUE(event);
        const std::string op = (*event)["data"]["operation"]["id"];
        const auto image = client_->post("/projects/" + id + "/operations/" + op + "/image",
                                         Json{{"content", base64(png)}});
        ASSERT_EQ(image.status, 200u) << image.body;
    }

    void generate(const std::string& id) {
        const auto ended = run_job(id, std::chrono::seconds(300));
        ASSERT_TRUE(ended);
        ASSERT_EQ((*ended)["type"], "toolpath.job.completed") << ended->dump();
    }

    std::vector<std::string> warnings(const std::string& id, const std::string& part) {
        const auto answer = client_->post("/projects/" + id + "/toolpaths:validate");
        EXPECT_EQ(answer.status, 200u) << answer.body;
        std::vector<std::string> out;
        const Json report = answer.json();
        for (const Json& issue : report["issues"]) {
            const std::string message = issue["message"];
            if (issue["severity"] == "warning" && message.find(part) != std::string::npos)
                out.push_back(message);
        }
        return out;
    }

    // The one program, its GRBL settings lines blanked.
    std::vector<std::string> program(const std::string& id) {
        const auto exported =
            client_->post("/projects/" + id + "/export/gcode", Json{{"include_gcode", true}});
        EXPECT_EQ(exported.status, 200u) << exported.body;
        const Json programs = exported.json()["programs"];
        EXPECT_EQ(programs.size(), 1u);
        if (programs.empty())
            return {};
        return rid_uri::test_support::without_settings_lines(
            lines_of(programs[0]["gcode"].get<std::string>()));
    }

    // The interpreter's moves of the program, which it must accept.
    std::vector<rid_uri::test_support::CanonMove> judged(const std::vector<std::string>& lines,
                                                         const std::string& name) {
        const auto rs274 = rid_uri::test_support::rs274_program();
        EXPECT_TRUE(rs274.has_value()) << rs274.error();
        const auto verdict =
            rid_uri::test_support::run_rs274(lines, name, {}, home_folder("rs274"), true);
        EXPECT_TRUE(verdict.has_value()) << verdict.error();
        if (!verdict)
            return {};
        EXPECT_TRUE(verdict->accepted) << name << ": " << verdict->message;
        EXPECT_FALSE(verdict->unreadable) << name;
        return verdict->moves;
    }
};

// A black square stippled far finer than the beam's spot: most dots fall
// together. Made twice, in two new projects, it burns the same program,
// and no spot dwells longer than the darkest dot's 40 ms pulse.
TEST_F(LaserThroughTheServer, StippleMadeTwiceBurnsOneProgramEachDotItsOwnPulse) {
    std::vector<std::vector<std::string>> programs;
    for (const char* name : {"First", "Second"}) {
        SCOPED_TRACE(name);
        const std::string id = laser_project("Stipple");
        picture_operation(id,
                          Json{{"type", "laser_stippling"},
                               {"name", "Dots"},
                               {"tool_preset_id", kEngravePreset},
                               {"properties", Json{{"dpmm", 30}, {"maxPulseMs", 40}}}},
                          flat_png(60, 0));
        generate(id);
        programs.push_back(program(id));
    }
    ASSERT_FALSE(programs[0].empty());
    EXPECT_EQ(motion_lines(programs[0]), motion_lines(programs[1]));
    const std::vector<double> seconds = dwells(programs[0]);
    // 2 × 2 mm of black at 30 dots per mm: 3,600 dots drawn, a 0.06 mm spot.
    ASSERT_GT(seconds.size(), 100u);
    EXPECT_LT(seconds.size(), 3600u);
    for (const double s : seconds)
        ASSERT_LE(s, 0.040 + 1e-9);
    const auto moves = judged(programs[0], "stipple");
    EXPECT_FALSE(moves.empty());
}

// A picture burnt from the stock's front left corner: its rows overshoot
// past X 0, and the warning after the job says by exactly as much as the
// program, read back, moves. With the X/Y zero 5 mm in, the same picture's
// moves stay on the stock and nothing is said.
TEST_F(LaserThroughTheServer, OverscanPastTheStockIsToldAsFarAsItGoes) {
    struct Case {
        double zero;
        bool past;
    };
    for (const Case& c : {Case{0.0, true}, Case{5.0, false}}) {
        SCOPED_TRACE(c.zero);
        const std::string id = laser_project("Edge");
        const auto zero = client_->request("PUT", "/projects/" + id + "/setup/xy-zero",
                                           Json{{"x", c.zero}, {"y", c.zero}}.dump());
        ASSERT_EQ(zero.status, 200u) << zero.body;
        picture_operation(
            id,
            Json{{"type", "laser_raster"},
                 {"name", "Photo"},
                 {"tool_preset_id", kEngravePreset},
                 {"properties", Json{{"minPower", 0}, {"maxPower", 1000}, {"dpmm", 1}}}},
            flat_png(3, 128));
        generate(id);
        const auto moves = judged(program(id), "raster");
        ASSERT_FALSE(moves.empty());
        double min_x = std::numeric_limits<double>::infinity();
        for (const auto& m : moves)
            min_x = std::min(min_x, m.x);
        const std::vector<std::string> said = warnings(id, "past the stock");
        if (!c.past) {
            EXPECT_GE(min_x, -c.zero);
            EXPECT_EQ(said, std::vector<std::string>{});
            continue;
        }
        ASSERT_LT(min_x, -0.5) << "the rows overshoot past X 0";
        ASSERT_EQ(said.size(), 1u);
        const double shown = std::ceil(-min_x * 100.0 - 1e-9) / 100.0;
        EXPECT_NE(said[0].find(fmt::format("reach X{:.2f} where the stock ends at X0", min_x)),
                  std::string::npos)
            << said[0];
        EXPECT_NE(said[0].find(fmt::format("runs {:g} mm past the stock", shown)),
                  std::string::npos)
            << said[0];
    }
}

}  // namespace
}  // namespace velloran::laser_job_test
