// V-carves as a client makes them: a hand-drawn letter and a logo that
// draws each outline twice, imported as SVG and carved with the shipped 60°
// V-bit through the built server, the program exported and read by
// LinuxCNC's interpreter, and every point the bit's cone reaches below the
// stock top held against the drawing; and the setups the job cannot carve
// (a shape too wide for the bit, a flat end mill) refused by validation
// before it runs, naming the operation and the shape.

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

#include "events_test.hpp"
#include "rs274.hpp"
#include "server_test.hpp"
#include "test_client.hpp"

namespace velloran::vcarve_job_test {
namespace {

using rid_uri::test_support::CanonMove;
using velloran_server::testing::Json;

// The shipped 60° V-bit on a 1/4" shank (12.7 mm wide, 11 mm tall) and its
// softwood preset; the shipped router.
constexpr const char* kVBitPreset = "d0000004-0000-0000-0000-0000000000c0";
constexpr const char* kRouter = "d0000002-0000-0000-0000-000000000001";
// The shipped 1/4" flat end mill.
constexpr const char* kMillTool = "d0000003-0000-0000-0000-000000000001";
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

// A square frame 6 mm wide: the logo's one shape, a ring round a hole.
const std::vector<Point> kFrameOuter = {{10, 10}, {50, 10}, {50, 50}, {10, 50}};
const std::vector<Point> kFrameInner = {{16, 16}, {44, 16}, {44, 44}, {16, 44}};

// The rings as an SVG path's subpaths on a drawing `height` mm tall with
// its origin at the top left: y flipped.
std::string subpaths(const std::vector<std::vector<Point>>& rings, double height) {
    std::ostringstream d;
    for (const std::vector<Point>& ring : rings) {
        for (size_t i = 0; i < ring.size(); ++i)
            d << (i == 0 ? "M " : " L ") << ring[i].x << " " << height - ring[i].y;
        d << " Z ";
    }
    return d.str();
}

std::string svg(const std::string& body, double width, double height) {
    std::ostringstream out;
    out << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "mm\" height=\""
        << height << "mm\" viewBox=\"0 0 " << width << " " << height << "\">" << body << "</svg>";
    return out.str();
}

std::string letter_svg() {
    return svg("<path d=\"" + subpaths({kLetter}, 40.0) + "\"/>", 60.0, 40.0);
}

bool inside(const std::vector<Point>& ring, const Point& p) {
    bool in = false;
    for (size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
        const Point& a = ring[i];
        const Point& b = ring[j];
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x)
            in = !in;
    }
    return in;
}

double distance_to(const std::vector<Point>& ring, const Point& p) {
    double best = std::numeric_limits<double>::infinity();
    for (size_t i = 0; i < ring.size(); ++i) {
        const Point& a = ring[i];
        const Point& b = ring[(i + 1) % ring.size()];
        const double dx = b.x - a.x;
        const double dy = b.y - a.y;
        const double t =
            std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
        best = std::min(best, std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy)));
    }
    return best;
}

// A shape: an outline less the holes in it.
struct Shape {
    std::vector<Point> outline;
    std::vector<std::vector<Point>> holes;

    // The distance from the point to the shape's boundary, positive inside.
    double depth_inside(const Point& p) const {
        double best = distance_to(outline, p);
        bool in = inside(outline, p);
        for (const std::vector<Point>& hole : holes) {
            best = std::min(best, distance_to(hole, p));
            in = in && !inside(hole, p);
        }
        return in ? best : -best;
    }
};

// How far the cone of the bit whose tip stands at (x, y, z) reaches past
// the shape at the stock top: its radius there less the tip's distance
// inside the shape.
double excursion(const Shape& shape, double x, double y, double z) {
    if (!(z < 0.0))
        return 0.0;
    return -z * kHalfTan - shape.depth_inside({x, y});
}

// What the cone does over a program's moves, sampled each 0.02 mm (arcs
// along their turn): the farthest it reaches past the shape, on which
// line, how many samples lie below the stock top and the lowest Z.
struct ConeReach {
    double worst = 0.0;
    size_t worst_line = 0;
    size_t below = 0;
    double lowest = 0.0;
};

ConeReach cone_reach(const std::vector<CanonMove>& moves, const Shape& shape) {
    ConeReach out;
    double x = 0.0;
    double y = 0.0;
    double z = 50.0;
    for (const CanonMove& m : moves) {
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
            out.below += pz < 0.0 ? 1 : 0;
            out.lowest = std::min(out.lowest, pz);
            if (const double e = excursion(shape, px, py, pz); e > out.worst) {
                out.worst = e;
                out.worst_line = m.line;
            }
        }
        x = m.x;
        y = m.y;
        z = m.z;
    }
    return out;
}

class VCarveJob : public velloran::test_support::EventsTest {
  protected:
    // A new project on the shipped router; the stream follows it.
    std::string new_project(const std::string& name, double x, double y) {
        const auto created = client_->post(
            "/projects:new", Json{{"name", name}, {"stock", Json{{"x", x}, {"y", y}, {"z", 12}}}});
        EXPECT_EQ(created.status, 201u) << created.body;
        const std::string id = created.json()["id"];
        events_->subscribe_project(id);
        EXPECT_EQ(client_
                      ->request("PUT", "/projects/" + id + "/setup/machine",
                                Json{{"machine_id", kRouter}}.dump())
                      .status,
                  200u);
        return id;
    }

    // The records of the drawing's paths, imported where they were drawn.
    std::vector<Json> import_records(const std::string& id, const std::string& drawing) {
        const auto imported =
            client_->post("/projects/" + id + "/parts:import-svg",
                          Json{{"content", drawing}, {"preserve_position", true}});
        EXPECT_EQ(imported.status, 200u) << imported.body;
        const auto part = events_->next_of_type("part.imported");
        EXPECT_TRUE(part);
        return part ? (*part)["data"]["paths"].get<std::vector<Json>>() : std::vector<Json>{};
    }

    // The ids of the drawing's paths.
    std::vector<std::string> import(const std::string& id, const std::string& drawing) {
        std::vector<std::string> paths;
        for (const Json& path : import_records(id, drawing))
            paths.push_back(path["id"]);
        return paths;
    }

    void operation(const std::string& id, const Json& body) {
        const auto made = client_->post("/projects/" + id + "/operations", body);
        EXPECT_EQ(made.status, 200u) << made.body;
    }

    Json validate(const std::string& id) {
        const auto answer = client_->post("/projects/" + id + "/toolpaths:validate");
        EXPECT_EQ(answer.status, 200u) << answer.body;
        return answer.json();
    }

    // Runs a job to its end: its last event.
    Json generate(const std::string& id) {
        const auto ended = run_job(id, std::chrono::seconds(300));
        EXPECT_TRUE(ended);
        return ended ? *ended : Json{};
    }

    // The one program exported, read by LinuxCNC's interpreter.
    std::vector<CanonMove> exported_moves(const std::string& id, const std::string& name) {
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
            tools.push_back({number, 12.7});
        const auto verdict =
            rid_uri::test_support::run_rs274(lines_, name, tools, home_folder("rs274"), true);
        EXPECT_TRUE(verdict.has_value()) << verdict.error();
        if (!verdict)
            return {};
        EXPECT_TRUE(verdict->accepted) << verdict->message;
        EXPECT_FALSE(verdict->unreadable) << *verdict->unreadable;
        return verdict->moves;
    }

    // The program line a reach was found at.
    std::string line(size_t number) const {
        return number >= 1 && number <= lines_.size() ? lines_[number - 1] : "";
    }

    std::vector<std::string> lines_;
};

// The critical issues of a validation report about one source.
std::vector<std::string> critical(const Json& report, const std::string& source) {
    std::vector<std::string> out;
    for (const Json& issue : report["issues"]) {
        if (issue["severity"] == "critical" && issue["source"] == source)
            out.push_back(issue["message"]);
    }
    return out;
}

TEST_F(VCarveJob, TheConeStaysInsideTheLetter) {
    const auto rs274 = rid_uri::test_support::rs274_program();
    ASSERT_TRUE(rs274.has_value()) << rs274.error();
    const std::string id = new_project("Letter", 60, 40);
    const std::vector<std::string> paths = import(id, letter_svg());
    ASSERT_EQ(paths.size(), 1u);
    // Deeper than the widest arm needs, so that the depth follows the
    // letter's width everywhere.
    operation(id, Json{{"type", "vcarve"},
                       {"name", "Carve"},
                       {"tool_preset_id", kVBitPreset},
                       {"edge", Json{{"path_id", paths[0]}}},
                       {"properties", Json{{"endDepth", -10}}}});
    const Json ended = generate(id);
    ASSERT_EQ(ended["type"], "toolpath.job.completed") << ended.dump();
    const ConeReach reach = cone_reach(exported_moves(id, "letter"), Shape{kLetter, {}});
    EXPECT_GT(reach.below, 1000u);
    EXPECT_LE(reach.worst, 0.01) << "the cone reaches " << reach.worst
                                 << " mm past the letter at line " << reach.worst_line << ": "
                                 << line(reach.worst_line);
}

// A logo whose drawing traces every outline twice, as the window targets
// it: the frame's first outline the edge, both tracings of its hole inside
// it the islands. The medial axis cannot read holes that lie on each other:
// the carve unites them, and validation has nothing to say against it.
TEST_F(VCarveJob, ALogoDrawingEachOutlineTwiceIsCarved) {
    const auto rs274 = rid_uri::test_support::rs274_program();
    ASSERT_TRUE(rs274.has_value()) << rs274.error();
    const std::string id = new_project("Logo", 60, 60);
    // One path a tracing: two of the outline (160 mm round), two of the
    // hole (112 mm).
    std::vector<std::string> outlines;
    std::vector<std::string> holes;
    for (const Json& path : import_records(
             id,
             svg("<path id=\"logo\" d=\"" +
                     subpaths({kFrameOuter, kFrameOuter, kFrameInner, kFrameInner}, 60.0) + "\"/>",
                 60.0, 60.0)))
        (path["length"].get<double>() > 136.0 ? outlines : holes).push_back(path["id"]);
    ASSERT_EQ(outlines.size(), 2u);
    ASSERT_EQ(holes.size(), 2u);
    operation(id, Json{{"type", "vcarve"},
                       {"name", "Logo"},
                       {"tool_preset_id", kVBitPreset},
                       {"edge", Json{{"path_id", outlines[0]}}},
                       {"islands",
                        Json::array({Json{{"path_id", holes[0]}}, Json{{"path_id", holes[1]}}})},
                       {"properties", Json{{"endDepth", -10}}}});
    const Json report = validate(id);
    EXPECT_EQ(critical(report, "Logo"), std::vector<std::string>{}) << report.dump();
    const Json ended = generate(id);
    ASSERT_EQ(ended["type"], "toolpath.job.completed") << ended.dump();
    const ConeReach reach =
        cone_reach(exported_moves(id, "logo"), Shape{kFrameOuter, {kFrameInner}});
    EXPECT_GT(reach.below, 1000u);
    EXPECT_LE(reach.worst, 0.01) << "the cone reaches " << reach.worst
                                 << " mm past the frame at line " << reach.worst_line << ": "
                                 << line(reach.worst_line);
    // Deepest in the frame's corners, where the widest circle touches both
    // walls and the hole's corner: 6√2 / (1 + √2) mm across the bit's
    // radius, less what the fit may leave (the tolerance mode's 0.05 mm).
    const double corner = 6.0 * std::numbers::sqrt2 / (1.0 + std::numbers::sqrt2);
    EXPECT_NEAR(reach.lowest, -corner / kHalfTan, 0.06);
}

// A panel 40 × 30 mm is wider than the V-bit reaches 10 mm down. Carved
// whole, as each shape a path selector matches is, the job must refuse it:
// validation says so first, naming the operation and the shape. Without
// the selector it is cut in layers, which validation passes and the job
// carves.
TEST_F(VCarveJob, ACarveTooWideForItsBitIsRefusedBeforeTheJob) {
    const auto rs274 = rid_uri::test_support::rs274_program();
    ASSERT_TRUE(rs274.has_value()) << rs274.error();
    const std::vector<Point> panel = {{10, 10}, {50, 10}, {50, 40}, {10, 40}};
    const std::string id = new_project("Panel", 60, 50);
    const std::vector<std::string> paths =
        import(id, svg("<path id=\"panel\" d=\"" + subpaths({panel}, 50.0) + "\"/>", 60, 50));
    ASSERT_EQ(paths.size(), 1u);
    operation(id, Json{{"type", "vcarve"},
                       {"name", "Carve"},
                       {"tool_preset_id", kVBitPreset},
                       {"selector", Json{{"name_include", "panel"}}},
                       {"properties", Json{{"endDepth", -10}}}});
    const Json refused = validate(id);
    EXPECT_FALSE(refused["ok"]);
    const std::vector<std::string> said = critical(refused, "Carve");
    ASSERT_EQ(said.size(), 1u) << refused.dump();
    EXPECT_TRUE(said[0].starts_with("Shape \"panel\" is too wide for V-carving: wider than the "))
        << said[0];
    const Json failed = generate(id);
    EXPECT_EQ(failed["type"], "toolpath.job.failed") << failed.dump();
    EXPECT_NE(failed.dump().find("Shape \\\"panel\\\" is too wide for V-carving"),
              std::string::npos)
        << failed.dump();

    // The same shape as the operation's edge: cut in layers.
    const auto listed = client_->get("/projects/" + id + "/operations");
    ASSERT_EQ(listed.status, 200u) << listed.body;
    for (const Json& op : listed.json()) {
        const auto removed = client_->request(
            "DELETE", "/projects/" + id + "/operations/" + op["id"].get<std::string>(), "");
        ASSERT_LT(removed.status, 300u) << removed.body;
    }
    operation(id, Json{{"type", "vcarve"},
                       {"name", "Carve"},
                       {"tool_preset_id", kVBitPreset},
                       {"edge", Json{{"path_id", paths[0]}}},
                       {"properties", Json{{"endDepth", -10}}}});
    const Json passed = validate(id);
    EXPECT_EQ(critical(passed, "Carve"), std::vector<std::string>{}) << passed.dump();
    const Json carved = generate(id);
    ASSERT_EQ(carved["type"], "toolpath.job.completed") << carved.dump();
    const ConeReach reach = cone_reach(exported_moves(id, "panel"), Shape{panel, {}});
    EXPECT_GT(reach.below, 1000u);
    EXPECT_NEAR(reach.lowest, -10.0, 1e-6);
    EXPECT_LE(reach.worst, 0.01) << "the cone reaches " << reach.worst
                                 << " mm past the panel at line " << reach.worst_line << ": "
                                 << line(reach.worst_line);
}

TEST_F(VCarveJob, AFlatEndMillIsRefusedByValidationNamingTheOperation) {
    const std::string id = new_project("Mill", 60, 40);
    const std::vector<std::string> paths = import(id, letter_svg());
    ASSERT_EQ(paths.size(), 1u);
    const auto presets = client_->get(std::string("/tool_presets?tool_id=") + kMillTool);
    ASSERT_EQ(presets.status, 200u) << presets.body;
    ASSERT_FALSE(presets.json().empty()) << presets.body;
    operation(id, Json{{"type", "vcarve"},
                       {"name", "Carve"},
                       {"tool_preset_id", presets.json()[0]["id"]},
                       {"edge", Json{{"path_id", paths[0]}}},
                       {"properties", Json{{"endDepth", -3}}}});
    const Json report = validate(id);
    EXPECT_FALSE(report["ok"]);
    EXPECT_EQ(critical(report, "Carve"),
              std::vector<std::string>{"V-carve requires a variable-width tool (V-bit)"})
        << report.dump();
}

}  // namespace
}  // namespace velloran::vcarve_job_test
