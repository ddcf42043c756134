// A board's copper layer isolated as a client does it through the built
// server: a copper pour drawn as a region of no net, pads of a net inside
// it and across its edges, a clearance cut into it with a pad of another
// net drawn inside the clearance afterwards, and pads and a track apart.
// The layer is imported from Gerber, isolated by a contour round all its
// paths with a 0.8 mm end mill, exported for LinuxCNC and read by its
// interpreter; every point the tool's centre passes below the stock top is
// held against the copper as the format defines it, the union of the dark
// objects with each clear one removing what was drawn before it.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "events_test.hpp"
#include "rs274.hpp"
#include "server_test.hpp"
#include "test_client.hpp"

namespace velloran::pcb_isolation_job_test {
namespace {

using rid_uri::test_support::CanonMove;
using velloran_server::testing::HttpResponse;
using velloran_server::testing::Json;

constexpr const char* kRouter = "d0000002-0000-0000-0000-000000000001";
constexpr double kToolDiameter = 0.8;
// The tool's centre may come this much nearer the copper than its radius:
// the round apertures are 48-gons inside their circles.
constexpr double kWithin = 0.02;

struct Point {
    double x;
    double y;
};

// An axis-aligned rectangle.
struct Box {
    double x0, y0, x1, y1;

    bool holds(Point p) const { return p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1; }
    // Distance from outside (0 inside).
    double distance(Point p) const {
        return std::hypot(std::max({x0 - p.x, 0.0, p.x - x1}), std::max({y0 - p.y, 0.0, p.y - y1}));
    }
    // Distance to the boundary from inside.
    double depth(Point p) const { return std::min({p.x - x0, x1 - p.x, p.y - y0, y1 - p.y}); }
};

struct Circle {
    Point c;
    double r;
    double distance(Point p) const { return std::max(0.0, std::hypot(p.x - c.x, p.y - c.y) - r); }
};

// A round-ended track from a to b of half width h.
struct Track {
    Point a, b;
    double h;
    double distance(Point p) const {
        const double dx = b.x - a.x, dy = b.y - a.y;
        const double t =
            std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
        return std::max(0.0, std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy)) - h);
    }
};

// The board, in millimetres. The pour, drawn first and of no net; the
// clearance cut into it; pads of net GND (2 × 1.5 mm) inside the pour and
// across its right and bottom edges; a round pad of net SIG inside the
// clearance, drawn after it; round pads and a track of net SIG apart.
const Box kPour{5, 5, 35, 25};
const Box kClearance{22, 11, 28, 19};
const std::vector<Point> kGndPads = {{10, 10}, {10, 20}, {15, 15}, {35, 15}, {20, 5}};
const Circle kSigInClearance{{25, 15}, 0.8};
const std::vector<Circle> kSigPads = {{{45, 15}, 0.8}, {{45, 22}, 0.8}};
const Track kSigTrack{{45, 15}, {45, 22}, 0.2};

std::string coord(double mm) {
    return std::to_string(static_cast<long>(std::lround(mm * 1e6)));
}

std::string xy(Point p) {
    return "X" + coord(p.x) + "Y" + coord(p.y);
}

std::string region(const Box& b) {
    return "G36*\n" + xy({b.x0, b.y0}) + "D02*\n" + xy({b.x1, b.y0}) + "D01*\n" + xy({b.x1, b.y1}) +
           "D01*\n" + xy({b.x0, b.y1}) + "D01*\n" + xy({b.x0, b.y0}) + "D01*\nG37*\n";
}

std::string gerber_layer() {
    std::string out =
        "%FSLAX46Y46*%\n%MOMM*%\n%TF.FileFunction,Copper,L1,Top*%\n"
        "%ADD10R,2X1.5*%\n%ADD11C,1.6*%\n%ADD12C,0.4*%\nG01*\n";
    out += region(kPour);
    out += "%LPC*%\n" + region(kClearance) + "%LPD*%\n";
    out += "%TO.N,GND*%\nD10*\n";
    for (const Point p : kGndPads) {
        out += xy(p) + "D03*\n";
    }
    out += "%TD*%\n%TO.N,SIG*%\nD11*\n" + xy(kSigInClearance.c) + "D03*\n";
    for (const Circle& pad : kSigPads) {
        out += xy(pad.c) + "D03*\n";
    }
    out += "D12*\n" + xy(kSigTrack.a) + "D02*\n" + xy(kSigTrack.b) + "D01*\n%TD*%\nM02*\n";
    return out;
}

// How far a point lies from the copper: 0 on it.
double distance_to_copper(Point p) {
    double d = std::numeric_limits<double>::infinity();
    // The pour less its clearance.
    if (kClearance.holds(p)) {
        d = kClearance.depth(p);
    } else {
        d = kPour.distance(p);
    }
    for (const Point c : kGndPads) {
        d = std::min(d, Box{c.x - 1.0, c.y - 0.75, c.x + 1.0, c.y + 0.75}.distance(p));
    }
    d = std::min(d, kSigInClearance.distance(p));
    for (const Circle& pad : kSigPads) {
        d = std::min(d, pad.distance(p));
    }
    return std::min(d, kSigTrack.distance(p));
}

// What the tool's centre does below the stock top, sampled each 0.01 mm
// (arcs along their turn): the nearest it comes to the copper, where, and
// how many samples lie below the top.
struct Reach {
    double nearest = std::numeric_limits<double>::infinity();
    Point at{0, 0};
    size_t line = 0;
    size_t below = 0;
};

Reach tool_reach(const std::vector<CanonMove>& moves) {
    Reach out;
    double x = 0.0, y = 0.0, z = 50.0;
    for (const CanonMove& m : moves) {
        double sweep = 0.0, radius = 0.0, start = 0.0;
        double length = std::hypot(m.x - x, m.y - y);
        if (m.kind == CanonMove::Kind::Arc) {
            radius = std::hypot(x - m.cx, y - m.cy);
            start = std::atan2(y - m.cy, x - m.cx);
            sweep = std::atan2(m.y - m.cy, m.x - m.cx) - start;
            if (m.rotation > 0 && sweep <= 0.0)
                sweep += 2.0 * std::numbers::pi;
            if (m.rotation < 0 && sweep >= 0.0)
                sweep -= 2.0 * std::numbers::pi;
            length = std::abs(sweep) * radius;
        }
        const int steps = std::max(1, static_cast<int>(std::ceil(length / 0.01)));
        for (int k = 1; k <= steps; ++k) {
            const double t = static_cast<double>(k) / steps;
            Point p{x + (m.x - x) * t, y + (m.y - y) * t};
            if (m.kind == CanonMove::Kind::Arc)
                p = {m.cx + radius * std::cos(start + sweep * t),
                     m.cy + radius * std::sin(start + sweep * t)};
            if (!(z + (m.z - z) * t < 0.0))
                continue;
            ++out.below;
            if (const double d = distance_to_copper(p); d < out.nearest) {
                out.nearest = d;
                out.at = p;
                out.line = m.line;
            }
        }
        x = m.x;
        y = m.y;
        z = m.z;
    }
    return out;
}

class PcbIsolationThroughTheServer : public velloran::test_support::EventsTest {
  protected:
    std::string created_id(const HttpResponse& created, const std::string& collection) {
        EXPECT_EQ(created.status, 204u) << created.body;
        const auto location = created.header("Location");
        EXPECT_TRUE(location && location->starts_with(collection + "/"));
        return location ? location->substr(collection.size() + 1) : std::string();
    }

    // A 0.8 mm flat end mill and its preset for copper, in the library.
    std::string isolation_preset() {
        const std::string tool =
            created_id(client_->post("/tools", Json{{"kind", "flat_endmill"},
                                                    {"properties",
                                                     {{"name", "0.8 mm PCB end mill"},
                                                      {"diameter", kToolDiameter},
                                                      {"height", 6.0},
                                                      {"shankWidth", 3.175},
                                                      {"flutes", 2}}}}),
                       "/tools");
        return created_id(client_->post("/tool_presets", Json{{"tool_id", tool},
                                                              {"properties",
                                                               {{"name", "FR4 isolation"},
                                                                {"hFeedRate", 300.0},
                                                                {"vFeedRate", 100.0},
                                                                {"rpm", 18000},
                                                                {"depthOfCut", 0.1},
                                                                {"stepover", 0.4}}}}),
                          "/tool_presets");
    }

    // The one program exported, read by LinuxCNC's interpreter.
    std::vector<CanonMove> exported_moves(const std::string& id) {
        const auto exported =
            client_->post("/projects/" + id + "/export/gcode", Json{{"include_gcode", true}});
        EXPECT_EQ(exported.status, 200u) << exported.body;
        const Json programs = exported.json()["programs"];
        EXPECT_EQ(programs.size(), 1u) << exported.body;
        if (programs.size() != 1u)
            return {};
        std::vector<std::string> lines;
        std::istringstream text(programs[0]["gcode"].get<std::string>());
        for (std::string line; std::getline(text, line);)
            lines.push_back(line);
        lines_ = rid_uri::test_support::without_settings_lines(lines);
        std::vector<rid_uri::test_support::Rs274Tool> tools;
        for (const int number : rid_uri::test_support::tool_numbers(lines_))
            tools.push_back({number, kToolDiameter});
        const auto verdict = rid_uri::test_support::run_rs274(lines_, "isolation", tools,
                                                              home_folder("rs274"), true);
        EXPECT_TRUE(verdict.has_value()) << verdict.error();
        if (!verdict)
            return {};
        EXPECT_TRUE(verdict->accepted) << verdict->message;
        return verdict->moves;
    }

    std::string line(size_t number) const {
        return number >= 1 && number <= lines_.size() ? lines_[number - 1] : "";
    }

    std::vector<std::string> lines_;
};

TEST_F(PcbIsolationThroughTheServer, TheToolKeepsItsRadiusFromTheUnitedCopper) {
    const auto rs274 = rid_uri::test_support::rs274_program();
    ASSERT_TRUE(rs274.has_value()) << rs274.error();
    const std::string preset = isolation_preset();
    const std::string id = follow_new_project(
        Json{{"name", "Board"}, {"stock", Json{{"x", 55}, {"y", 35}, {"z", 1.6}}}});
    ASSERT_EQ(client_
                  ->request("PUT", "/projects/" + id + "/setup/machine",
                            Json{{"machine_id", kRouter}}.dump())
                  .status,
              200u);
    const auto imported = client_->post("/projects/" + id + "/parts:import-gerber",
                                        Json{{"content", gerber_layer()}, {"name", "top"}});
    ASSERT_EQ(imported.status, 200u) << imported.body;
    const auto part = events_->next_of_type("part.imported");
    ASSERT_TRUE(part);
    // The pour with its pads is one copper shape and its clearance a void;
    // the pad in the clearance, and the pads apart joined by their track,
    // are two more.
    std::vector<std::string> roles;
    for (const Json& path : (*part)["data"]["paths"])
        roles.push_back(path["attributes"].value("role", ""));
    std::sort(roles.begin(), roles.end());
    EXPECT_EQ(roles, (std::vector<std::string>{"copper", "copper", "copper", "void"}))
        << (*part)["data"].dump();

    const auto made = client_->post("/projects/" + id + "/operations",
                                    Json{{"type", "contour"},
                                         {"name", "Isolation"},
                                         {"tool_preset_id", preset},
                                         {"selector", Json::object()},
                                         {"properties", Json{{"endDepth", -0.1}}}});
    ASSERT_EQ(made.status, 200u) << made.body;
    const auto report = client_->post("/projects/" + id + "/toolpaths:validate");
    ASSERT_EQ(report.status, 200u) << report.body;
    EXPECT_TRUE(report.json()["ok"]) << report.body;
    const auto ended = run_job(id, std::chrono::seconds(300));
    ASSERT_TRUE(ended);
    ASSERT_EQ((*ended)["type"], "toolpath.job.completed") << ended->dump();

    const Reach reach = tool_reach(exported_moves(id));
    EXPECT_GT(reach.below, 5000u);
    EXPECT_GE(reach.nearest, kToolDiameter / 2 - kWithin)
        << "the tool's centre comes " << reach.nearest << " mm from copper at (" << reach.at.x
        << ", " << reach.at.y << "), line " << reach.line << ": " << line(reach.line);
    // Not vacuous: the cut runs along the copper at the tool's radius.
    EXPECT_LE(reach.nearest, kToolDiameter / 2 + kWithin);
}

}  // namespace
}  // namespace velloran::pcb_isolation_job_test
