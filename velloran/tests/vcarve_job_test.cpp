// A V-carve as a client makes one: a hand-drawn letter imported as SVG,
// carved with the shipped 60° V-bit through the built server, the program
// exported and read by LinuxCNC's interpreter, and every point the bit's
// cone reaches below the stock top held against the drawing.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rs274.hpp"
#include "server_test.hpp"
#include "test_client.hpp"

namespace velloran::vcarve_job_test {
namespace {

using rid_uri::test_support::CanonMove;
using velloran_server::testing::EventStream;
using velloran_server::testing::Json;

// The shipped 60° V-bit on a 1/4" shank (12.7 mm wide, 11 mm tall) and its
// softwood preset; the shipped router.
constexpr const char* kVBitPreset = "d0000004-0000-0000-0000-0000000000c0";
constexpr const char* kRouter = "d0000002-0000-0000-0000-000000000001";
constexpr double kHalfTan = 0.57735026918962573;  // tan 30°

struct Point {
    double x;
    double y;
};

// The letter, in millimetres with Y up as the project has it: an "L" with
// a slanted foot and a notch, so that the carve meets a sharp inner corner,
// an obtuse one and arms of two widths.
const std::vector<Point> kLetter = {{5, 5},   {40, 5},  {44, 13}, {16, 13},
                                    {16, 24}, {20, 24}, {20, 32}, {5, 32}};

std::string letter_svg() {
    // 60 × 40 mm with its origin at the top left: y flipped.
    std::ostringstream d;
    for (size_t i = 0; i < kLetter.size(); ++i)
        d << (i == 0 ? "M " : " L ") << kLetter[i].x << " " << 40.0 - kLetter[i].y;
    d << " Z";
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"60mm\" height=\"40mm\" "
           "viewBox=\"0 0 60 40\"><path d=\"" +
           d.str() + "\"/></svg>";
}

bool inside(const Point& p) {
    bool in = false;
    for (size_t i = 0, j = kLetter.size() - 1; i < kLetter.size(); j = i++) {
        const Point& a = kLetter[i];
        const Point& b = kLetter[j];
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x)
            in = !in;
    }
    return in;
}

// The distance from the point to the letter's outline, positive inside.
double depth_inside(const Point& p) {
    double best = std::numeric_limits<double>::infinity();
    for (size_t i = 0; i < kLetter.size(); ++i) {
        const Point& a = kLetter[i];
        const Point& b = kLetter[(i + 1) % kLetter.size()];
        const double dx = b.x - a.x;
        const double dy = b.y - a.y;
        const double t =
            std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
        best = std::min(best, std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy)));
    }
    return inside(p) ? best : -best;
}

// How far the cone of the bit whose tip stands at (x, y, z) reaches past
// the letter at the stock top: its radius there less the tip's distance
// inside the outline.
double excursion(double x, double y, double z) {
    if (!(z < 0.0))
        return 0.0;
    return -z * kHalfTan - depth_inside({x, y});
}

class VCarveJob : public velloran_server::testing::ServerTest {
  protected:
    void SetUp() override {
        ServerTest::SetUp();
        events_ = std::make_unique<EventStream>(server_->port());
    }
    void TearDown() override {
        events_.reset();
        ServerTest::TearDown();
    }
    std::unique_ptr<EventStream> events_;
};

TEST_F(VCarveJob, TheConeStaysInsideTheLetter) {
    const auto rs274 = rid_uri::test_support::rs274_program();
    ASSERT_TRUE(rs274.has_value()) << rs274.error();
    const auto created =
        client_->post("/projects:new",
                      Json{{"name", "Letter"}, {"stock", Json{{"x", 60}, {"y", 40}, {"z", 12}}}});
    ASSERT_EQ(created.status, 201u) << created.body;
    const std::string id = created.json()["id"];
    events_->subscribe_project(id);
    ASSERT_EQ(client_
                  ->request("PUT", "/projects/" + id + "/setup/machine",
                            Json{{"machine_id", kRouter}}.dump())
                  .status,
              200u);
    const auto imported =
        client_->post("/projects/" + id + "/parts:import-svg",
                      Json{{"content", letter_svg()}, {"preserve_position", true}});
    ASSERT_EQ(imported.status, 200u) << imported.body;
    const auto part = events_->next_of_type("part.imported");
    ASSERT_TRUE(part);
    const std::string path_id = (*part)["data"]["paths"][0]["id"];
    // Deeper than the widest arm needs, so that the depth follows the
    // letter's width everywhere.
    const auto carve = client_->post("/projects/" + id + "/operations",
                                     Json{{"type", "vcarve"},
                                          {"name", "Carve"},
                                          {"tool_preset_id", kVBitPreset},
                                          {"edge", Json{{"path_id", path_id}}},
                                          {"properties", Json{{"endDepth", -10}}}});
    ASSERT_EQ(carve.status, 200u) << carve.body;

    const auto started = client_->post("/projects/" + id + "/toolpaths/jobs");
    ASSERT_EQ(started.status, 200u) << started.body;
    const auto ended = events_->next_matching(
        [](const Json& frame) {
            const Json& type = frame["type"];
            return type == "toolpath.job.completed" || type == "toolpath.job.failed";
        },
        std::chrono::seconds(300));
    ASSERT_TRUE(ended);
    ASSERT_EQ((*ended)["type"], "toolpath.job.completed") << ended->dump();
    const auto exported =
        client_->post("/projects/" + id + "/export/gcode", Json{{"include_gcode", true}});
    ASSERT_EQ(exported.status, 200u) << exported.body;
    const Json programs = exported.json()["programs"];
    ASSERT_EQ(programs.size(), 1u) << exported.body;

    std::vector<std::string> lines;
    std::istringstream text(programs[0]["gcode"].get<std::string>());
    for (std::string line; std::getline(text, line);)
        lines.push_back(line);
    lines = rid_uri::test_support::without_settings_lines(lines);
    std::vector<rid_uri::test_support::Rs274Tool> tools;
    for (const int number : rid_uri::test_support::tool_numbers(lines))
        tools.push_back({number, 12.7});
    const auto verdict =
        rid_uri::test_support::run_rs274(lines, "letter", tools, home_folder("rs274"), true);
    ASSERT_TRUE(verdict.has_value()) << verdict.error();
    ASSERT_TRUE(verdict->accepted) << verdict->message;
    ASSERT_FALSE(verdict->unreadable) << *verdict->unreadable;

    // Every move sampled each 0.02 mm (arcs along their turn).
    double worst = 0.0;
    size_t worst_line = 0;
    size_t below = 0;
    double x = 0.0;
    double y = 0.0;
    double z = 50.0;
    for (const CanonMove& m : verdict->moves) {
        double sweep = 0.0;
        double radius = 0.0;
        double start_angle = 0.0;
        double length = std::hypot(m.x - x, m.y - y);
        if (m.kind == CanonMove::Kind::Arc) {
            radius = std::hypot(x - m.cx, y - m.cy);
            start_angle = std::atan2(y - m.cy, x - m.cx);
            sweep = std::atan2(m.y - m.cy, m.x - m.cx) - start_angle;
            if (m.rotation > 0 && sweep <= 0.0)
                sweep += 2.0 * std::numbers::pi;
            if (m.rotation < 0 && sweep >= 0.0)
                sweep -= 2.0 * std::numbers::pi;
            length = std::abs(sweep) * radius;
        }
        const int steps = std::max(1, static_cast<int>(std::ceil(length / 0.02)));
        for (int k = 1; k <= steps; ++k) {
            const double t = static_cast<double>(k) / steps;
            double px = x + (m.x - x) * t;
            double py = y + (m.y - y) * t;
            if (m.kind == CanonMove::Kind::Arc) {
                px = m.cx + radius * std::cos(start_angle + sweep * t);
                py = m.cy + radius * std::sin(start_angle + sweep * t);
            }
            const double pz = z + (m.z - z) * t;
            below += pz < 0.0 ? 1 : 0;
            if (const double e = excursion(px, py, pz); e > worst) {
                worst = e;
                worst_line = m.line;
            }
        }
        x = m.x;
        y = m.y;
        z = m.z;
    }
    EXPECT_GT(below, 1000u);
    EXPECT_LE(worst, 0.01) << "the cone reaches " << worst << " mm past the letter at line "
                           << worst_line << ": "
                           << (worst_line >= 1 && worst_line <= lines.size() ? lines[worst_line - 1]
                                                                             : "");
}

}  // namespace
}  // namespace velloran::vcarve_job_test
