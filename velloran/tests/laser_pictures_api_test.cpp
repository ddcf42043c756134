// Laser pictures and drawings as a client burns them: the built server run
// alone with the shipped diode laser (a machine without Z travel), pictures
// written here as PNG files, a toolpath job followed on /v1/events, and the
// burns read back from the toolpath and the program.

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "events_test.hpp"
#include "file_content.hpp"
#include "grey_png.hpp"
#include "server_test.hpp"
#include "test_client.hpp"

namespace velloran::laser_pictures_api_test {
namespace {

using velloran_server::testing::base64;
using velloran_server::testing::Json;

// Shipped rows of the seed data: a diode laser machine whose work area has
// no height, its laser, and that laser's engraving preset.
constexpr const char* kLaserMachine = "d0000002-0000-0000-0000-000000000003";
constexpr const char* kEngravePreset = "d0000004-0000-0000-0000-000000000010";

using velloran::test_support::grey_png;

// A 3 × 3 picture at one pixel per millimetre: its top row black, grey 64
// and grey 128, its middle row white, its bottom row grey 192 then white.
std::vector<uint8_t> three_by_three() {
    return grey_png(3, 3, {0, 64, 128, 255, 255, 255, 192, 255, 255});
}

// Millimetres burnt at each power along a row at height y.
using Burns = std::map<int64_t, double>;

class LaserPicturesApi : public velloran::test_support::EventsTest {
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

    std::string create_operation(const std::string& id, const Json& body) {
        const auto created = client_->post("/projects/" + id + "/operations", body);
        EXPECT_EQ(created.status, 200u) << created.body;
        const auto event = events_->next_of_type("operation.created");
        EXPECT_TRUE(event);
        return event ? (*event)["data"]["operation"]["id"].get<std::string>() : std::string();
    }

    // A raster burning the picture from power 0 at white to 1000 at black.
    std::string raster(const std::string& id, const std::string& name,
                       const std::vector<uint8_t>& png) {
        const std::string op = create_operation(
            id, Json{{"type", "laser_raster"},
                     {"name", name},
                     {"tool_preset_id", kEngravePreset},
                     {"properties", Json{{"minPower", 0}, {"maxPower", 1000}, {"dpmm", 1}}}});
        const auto image = client_->post("/projects/" + id + "/operations/" + op + "/image",
                                         Json{{"content", base64(png)}});
        EXPECT_EQ(image.status, 200u) << image.body;
        return op;
    }

    // Runs a job to its end; the moves of the toolpath it made.
    Json generate(const std::string& id) {
        const auto ended = run_job(id, std::chrono::seconds(300));
        EXPECT_TRUE(ended);
        if (!ended)
            return Json::array();
        EXPECT_EQ((*ended)["type"], "toolpath.job.completed") << ended->dump();
        const auto geometry = client_->get("/projects/" + id + "/toolpaths/geometry");
        EXPECT_EQ(geometry.status, 200u) << geometry.body;
        return geometry.json()["moves"];
    }

    std::string program(const std::string& id) {
        const auto exported =
            client_->post("/projects/" + id + "/export/gcode", Json{{"include_gcode", true}});
        EXPECT_EQ(exported.status, 200u) << exported.body;
        const Json programs = exported.json()["programs"];
        EXPECT_EQ(programs.size(), 1u);
        return programs.empty() ? std::string() : programs[0]["gcode"].get<std::string>();
    }
};

// The burnt length at each power of the straight burning moves along y.
Burns burns_along(const Json& moves, double y) {
    Burns out;
    std::optional<std::array<double, 3>> at;
    for (const Json& move : moves) {
        if (!move["positional"].get<bool>())
            continue;
        const std::array<double, 3> to = {move["target"]["x"].get<double>(),
                                          move["target"]["y"].get<double>(),
                                          move["target"]["z"].get<double>()};
        if (at && move["type"] == "linear" && !move["power"].is_null() &&
            move["power"].get<int64_t>() > 0 && std::abs((*at)[1] - y) < 1e-9 &&
            std::abs(to[1] - y) < 1e-9)
            out[move["power"].get<int64_t>()] += std::abs(to[0] - (*at)[0]);
        at = to;
    }
    return out;
}

void expect_burns(const Burns& actual, const Burns& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (const auto& [power, length] : expected) {
        ASSERT_TRUE(actual.contains(power)) << "no burn at S" << power;
        EXPECT_NEAR(actual.at(power), length, 1e-6) << "S" << power;
    }
}

TEST_F(LaserPicturesApi, PictureBurnsRightSideUpAtThePowerItsGreysSay) {
    const std::string id = laser_project("Picture");
    raster(id, "Raster", three_by_three());
    const Json moves = generate(id);
    // The top row along the top (its lower edge 2 mm up): black at 1000,
    // grey 64 at 1000 × 191 / 255 and grey 128 at 1000 × 127 / 255, each
    // rounded; the bottom row's grey 192 along y = 0. The white row burns
    // nothing.
    expect_burns(burns_along(moves, 2.0), {{1000, 1.0}, {749, 1.0}, {498, 1.0}});
    expect_burns(burns_along(moves, 0.0), {{247, 1.0}});
    expect_burns(burns_along(moves, 1.0), {});
}

TEST_F(LaserPicturesApi, ASecondPictureOverTheFirstBurnsAsFully) {
    const std::string id = laser_project("Twice");
    raster(id, "First", three_by_three());
    raster(id, "Second", three_by_three());
    const Json moves = generate(id);
    // Every pixel burnt twice at its own power: a burn takes away nothing
    // the next one needs.
    expect_burns(burns_along(moves, 2.0), {{1000, 2.0}, {749, 2.0}, {498, 2.0}});
    expect_burns(burns_along(moves, 0.0), {{247, 2.0}});
}

// The words of a program line, its comment dropped.
std::string words_of(const std::string& line) {
    std::string out;
    int depth = 0;
    for (const char c : line) {
        if (c == ';')
            break;
        if (c == '(')
            ++depth;
        else if (c == ')')
            depth = std::max(depth - 1, 0);
        else if (depth == 0)
            out.push_back(c);
    }
    return out;
}

TEST_F(LaserPicturesApi, ALaserWithoutZTravelHoldsItsZ) {
    const std::string id = laser_project("Flat");
    raster(id, "Raster", three_by_three());
    // A square burnt twice, the second time a millimetre lower: on this
    // machine both passes burn where the laser stands.
    const auto imported = client_->post(
        "/projects/" + id + "/parts:import-svg",
        Json{{"content",
              "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20mm\" height=\"20mm\" "
              "viewBox=\"0 0 20 20\"><rect x=\"5\" y=\"5\" width=\"10\" height=\"10\"/></svg>"},
             {"preserve_position", true}});
    ASSERT_EQ(imported.status, 200u) << imported.body;
    const auto part = events_->next_of_type("part.imported");
    ASSERT_TRUE(part);
    const std::string path_id = (*part)["data"]["paths"][0]["id"];
    create_operation(id, Json{{"type", "laser_engrave"},
                              {"name", "Square"},
                              {"tool_preset_id", kEngravePreset},
                              {"edge", Json{{"path_id", path_id}}},
                              {"properties", Json{{"numPasses", 2}, {"zStep", 1}}}});
    const Json moves = generate(id);
    ASSERT_FALSE(moves.empty());
    size_t burning = 0;
    for (const Json& move : moves) {
        if (!move["positional"].get<bool>())
            continue;
        EXPECT_EQ(move["target"]["z"].get<double>(), 0.0) << move.dump();
        burning += !move["power"].is_null() && move["power"].get<int64_t>() > 0 ? 1 : 0;
    }
    EXPECT_GT(burning, 8u);

    const std::string gcode = program(id);
    ASSERT_NE(gcode.find("M4"), std::string::npos) << gcode;
    std::istringstream lines(gcode);
    std::string line;
    while (std::getline(lines, line))
        EXPECT_EQ(words_of(line).find('Z'), std::string::npos) << line;
}

TEST_F(LaserPicturesApi, DrawingWithoutViewBoxLandsWhereItsSizeSays) {
    const std::string id = laser_project("Drawing");
    // 48 px square, a diagonal from its top-left corner to its bottom right.
    const auto imported = client_->post(
        "/projects/" + id + "/parts:import-svg",
        Json{{"content",
              "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"48px\" height=\"48px\">"
              "<path d=\"M 0 0 L 48 48\"/></svg>"},
             {"preserve_position", true}});
    ASSERT_EQ(imported.status, 200u) << imported.body;
    const auto part = events_->next_of_type("part.imported");
    ASSERT_TRUE(part);
    const std::string path_id = (*part)["data"]["paths"][0]["id"];
    const std::string part_id = (*part)["data"]["part"]["id"];
    const auto geometry =
        client_->get("/projects/" + id + "/parts/" + part_id + "/paths/" + path_id + "/geometry");
    ASSERT_EQ(geometry.status, 200u) << geometry.body;
    const Json segments = geometry.json()["segments"];
    ASSERT_EQ(segments.size(), 1u) << geometry.body;
    // 48 px are 12.7 mm: the top-left corner lands at (0, 12.7), the bottom
    // right at (12.7, 0).
    const Json& line = segments[0];
    EXPECT_NEAR(line["start"]["x"].get<double>(), 0.0, 1e-9) << geometry.body;
    EXPECT_NEAR(line["start"]["y"].get<double>(), 12.7, 1e-9) << geometry.body;
    EXPECT_NEAR(line["end"]["x"].get<double>(), 12.7, 1e-9) << geometry.body;
    EXPECT_NEAR(line["end"]["y"].get<double>(), 0.0, 1e-9) << geometry.body;
}

}  // namespace
}  // namespace velloran::laser_pictures_api_test
