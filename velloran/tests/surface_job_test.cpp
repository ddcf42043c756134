// Surface jobs through the built server as a user runs them. A dome drawn
// as an STL in code (60 × 40 mm, 12 mm high, its sides steepening to
// vertical at the foot, on a flat base) roughed with a 1/4" flat end mill
// leaving 0.5 mm and finished with a 1/4" ball nose, generated, exported
// for LinuxCNC, and every move LinuxCNC's interpreter would command held
// against the STL's own triangles: the finish never below the surface, the
// roughing never nearer the surface than its allowance (measured normal to
// the surface) and down to it on the base, links included. And a block
// with a pocket inside a wider boundary, roughed round and inside and
// finished, judged against its faces and the stock the roughing left.

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "events_test.hpp"
#include "exported_programs.hpp"
#include "file_content.hpp"
#include "rs274.hpp"
#include "server_test.hpp"
#include "test_client.hpp"

namespace velloran::surface_job_test {
namespace {

namespace fs = std::filesystem;
using rid_uri::test_support::CanonMove;
using rid_uri::test_support::Rs274Verdict;
using velloran::test_support::first_tool;
using velloran::test_support::lines_of;
using velloran::test_support::nc_programs;
using velloran::test_support::sample_move;
using velloran_server::testing::base64;
using velloran_server::testing::Json;

constexpr double kInf = std::numeric_limits<double>::infinity();

struct P3 {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

P3 operator-(P3 a, P3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
P3 operator+(P3 a, P3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
P3 operator*(P3 a, double s) {
    return {a.x * s, a.y * s, a.z * s};
}
double dot(P3 a, P3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// The closest point of triangle abc to p (Ericson, Real-Time Collision
// Detection, 5.1.5).
P3 closest_on_triangle(P3 p, P3 a, P3 b, P3 c) {
    const P3 ab = b - a, ac = c - a, ap = p - a;
    const double d1 = dot(ab, ap), d2 = dot(ac, ap);
    if (d1 <= 0 && d2 <= 0)
        return a;
    const P3 bp = p - b;
    const double d3 = dot(ab, bp), d4 = dot(ac, bp);
    if (d3 >= 0 && d4 <= d3)
        return b;
    const double vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0)
        return a + ab * (d1 / (d1 - d3));
    const P3 cp = p - c;
    const double d5 = dot(ab, cp), d6 = dot(ac, cp);
    if (d6 >= 0 && d5 <= d6)
        return c;
    const double vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0)
        return a + ac * (d2 / (d2 - d6));
    const double va = d3 * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0)
        return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
    const double denom = 1.0 / (va + vb + vc);
    return a + ab * (vb * denom) + ac * (vc * denom);
}

// The dome on its base as a grid of heights, two triangles a cell: the
// base 80 × 60 mm at Z 0, the dome a half ellipsoid of semi-axes 30, 20 and
// 12 over its middle, whose sides stand vertical where they meet the base.
class Dome {
  public:
    static constexpr double kWidth = 80.0;
    static constexpr double kDepth = 60.0;
    static constexpr double kHeight = 12.0;
    static constexpr double kCell = 0.5;

    Dome() : nx_(static_cast<int>(kWidth / kCell)), ny_(static_cast<int>(kDepth / kCell)) {
        z_.resize(static_cast<size_t>((nx_ + 1) * (ny_ + 1)));
        for (int j = 0; j <= ny_; ++j)
            for (int i = 0; i <= nx_; ++i)
                z_[index(i, j)] = analytic(i * kCell, j * kCell);
    }

    static double analytic(double x, double y) {
        const double u = (x - kWidth / 2) / 30.0;
        const double v = (y - kDepth / 2) / 20.0;
        const double w = 1.0 - u * u - v * v;
        return w > 0.0 ? kHeight * std::sqrt(w) : 0.0;
    }

    // The STL's two triangles of cell (i, j), counter-clockwise seen from
    // above.
    std::array<std::array<P3, 3>, 2> cell(int i, int j) const {
        const P3 a = corner(i, j), b = corner(i + 1, j), c = corner(i + 1, j + 1),
                 d = corner(i, j + 1);
        return {{{a, b, c}, {a, c, d}}};
    }

    std::vector<uint8_t> stl() const {
        std::vector<std::array<P3, 3>> triangles;
        for (int j = 0; j < ny_; ++j)
            for (int i = 0; i < nx_; ++i)
                for (const auto& t : cell(i, j))
                    triangles.push_back(t);
        return velloran_server::testing::binary_stl(triangles);
    }

    // The STL's height over (x, y), with the model lowered by `shift`; minus
    // infinity off it.
    double height(double x, double y, double shift) const {
        if (x < 0 || y < 0 || x > kWidth || y > kDepth)
            return -kInf;
        const int i = std::min(static_cast<int>(x / kCell), nx_ - 1);
        const int j = std::min(static_cast<int>(y / kCell), ny_ - 1);
        const double fx = x / kCell - i, fy = y / kCell - j;
        const P3 a = corner(i, j), b = corner(i + 1, j), c = corner(i + 1, j + 1),
                 d = corner(i, j + 1);
        // Below the diagonal a-c lies triangle abc, above it acd.
        const double z = fx >= fy ? a.z + fx * (b.z - a.z) + fy * (c.z - b.z)
                                  : a.z + fy * (d.z - a.z) + fx * (c.z - d.z);
        return z + shift;
    }

    // The cells whose box lies within r of (x, y) in XY.
    template <typename Visit>
    void cells_near(double x, double y, double r, Visit&& visit) const {
        const int i0 = std::max(0, static_cast<int>(std::floor((x - r) / kCell)));
        const int i1 = std::min(nx_ - 1, static_cast<int>(std::floor((x + r) / kCell)));
        const int j0 = std::max(0, static_cast<int>(std::floor((y - r) / kCell)));
        const int j1 = std::min(ny_ - 1, static_cast<int>(std::floor((y + r) / kCell)));
        for (int j = j0; j <= j1; ++j)
            for (int i = i0; i <= i1; ++i)
                visit(i, j);
    }

    int nx() const { return nx_; }
    int ny() const { return ny_; }
    P3 corner(int i, int j) const { return {i * kCell, j * kCell, z_[index(i, j)]}; }

  private:
    size_t index(int i, int j) const { return static_cast<size_t>(j * (nx_ + 1) + i); }

    int nx_;
    int ny_;
    std::vector<double> z_;
};

// Points on every triangle of the dome, close enough together that the
// nearest of them to a flat end mill lies within a few micrometres of the
// nearest point of the surface at the distances judged here: on a sloping
// cell each triangle's corners, edges and inside on a 0.05 mm lattice; on a
// level cell its corners, since any of them under the tool's end is as near
// as the level is. Bucketed by grid cell, each with its highest point.
class DenseSurface {
  public:
    static constexpr double kSpacing = 0.05;

    DenseSurface(const Dome& dome, double shift)
        : dome_(dome),
          points_(static_cast<size_t>(dome.nx() * dome.ny())),
          top_(points_.size(), -kInf) {
        const int n = static_cast<int>(std::round(Dome::kCell / kSpacing));
        for (int j = 0; j < dome.ny(); ++j) {
            for (int i = 0; i < dome.nx(); ++i) {
                const size_t k = static_cast<size_t>(j * dome.nx() + i);
                std::vector<P3>& into = points_[k];
                const auto cell = dome.cell(i, j);
                const P3 a = cell[0][0], b = cell[0][1], c = cell[0][2], d = cell[1][2];
                const bool level = a.z == b.z && a.z == c.z && a.z == d.z;
                for (const auto& t : cell) {
                    const int m = level ? 1 : n;
                    for (int u = 0; u <= m; ++u) {
                        for (int v = 0; u + v <= m; ++v) {
                            const double fu = static_cast<double>(u) / m;
                            const double fv = static_cast<double>(v) / m;
                            P3 p = t[0] + (t[1] - t[0]) * fu + (t[2] - t[0]) * fv;
                            p.z += shift;
                            into.push_back(p);
                            top_[k] = std::max(top_[k], p.z);
                        }
                    }
                }
            }
        }
    }

    // The points of the cells within r of (x, y) that reach above `floor`.
    template <typename Visit>
    void near(double x, double y, double r, double floor, Visit&& visit) const {
        dome_.cells_near(x, y, r, [&](int i, int j) {
            const size_t k = static_cast<size_t>(j * dome_.nx() + i);
            if (top_[k] < floor)
                return;
            for (const P3& p : points_[k])
                visit(p);
        });
    }

  private:
    const Dome& dome_;
    std::vector<std::vector<P3>> points_;
    std::vector<double> top_;
};

// How deep a ball of radius r with its tip at p stands in the model: the
// depth of its tip under the surface when its centre is under it, else how
// far the nearest triangle reaches into the ball; at most 0 when clear.
double ball_depth(const Dome& dome, double shift, double r, P3 p) {
    const double under = dome.height(p.x, p.y, shift) - p.z;
    const P3 centre{p.x, p.y, p.z + r};
    if (centre.z < dome.height(p.x, p.y, shift))
        return under;
    double nearest = kInf;
    const auto visit = [&](int i, int j) {
        // A cell whose box stands farther from the centre than the nearest
        // point so far holds no nearer one (the margin keeps rounding from
        // skipping a cell whose point would tie). The cell under the centre
        // goes first, so that the box test skips most of the others.
        const double x0 = i * Dome::kCell, y0 = j * Dome::kCell;
        const double z00 = dome.corner(i, j).z, z10 = dome.corner(i + 1, j).z,
                     z11 = dome.corner(i + 1, j + 1).z, z01 = dome.corner(i, j + 1).z;
        const double low = std::min(std::min(z00, z10), std::min(z11, z01)) + shift;
        const double high = std::max(std::max(z00, z10), std::max(z11, z01)) + shift;
        const double bx = std::max({x0 - centre.x, 0.0, centre.x - (x0 + Dome::kCell)});
        const double by = std::max({y0 - centre.y, 0.0, centre.y - (y0 + Dome::kCell)});
        const double bz = std::max({low - centre.z, 0.0, centre.z - high});
        if (std::sqrt(bx * bx + by * by + bz * bz) > nearest + 1e-9)
            return;
        for (auto t : dome.cell(i, j)) {
            for (P3& q : t)
                q.z += shift;
            if (std::max({t[0].z, t[1].z, t[2].z}) < p.z - 1.0)
                continue;
            const P3 c = closest_on_triangle(centre, t[0], t[1], t[2]);
            nearest = std::min(nearest, std::sqrt(dot(c - centre, c - centre)));
        }
    };
    // Off the dome's base, in the order they come.
    const bool over = p.x >= 0 && p.y >= 0 && p.x <= Dome::kWidth && p.y <= Dome::kDepth;
    const int under_i = std::min(static_cast<int>(p.x / Dome::kCell), dome.nx() - 1);
    const int under_j = std::min(static_cast<int>(p.y / Dome::kCell), dome.ny() - 1);
    if (over)
        visit(under_i, under_j);
    dome.cells_near(p.x, p.y, r, [&](int i, int j) {
        if (!over || i != under_i || j != under_j)
            visit(i, j);
    });
    return std::max(under, r - nearest);
}

// The distance from the surface to a flat end mill of radius r with its tip
// at p (its side standing up from there), negative by the depth of the
// deepest point of the surface inside it; infinite when nothing lies
// within `reach` of it.
double flat_clearance(const DenseSurface& surface, double r, double reach, P3 p) {
    double out = kInf;
    surface.near(p.x, p.y, r + reach, p.z - reach, [&](const P3& s) {
        // Not std::hypot: these lengths cannot overflow, and it is the
        // slowest part of the search.
        const double dx = s.x - p.x, dy = s.y - p.y;
        const double rho = std::sqrt(dx * dx + dy * dy);
        double d;
        if (s.z >= p.z)
            d = rho <= r ? -(s.z - p.z) : rho - r;
        else
            d = rho <= r ? p.z - s.z : std::hypot(rho - r, p.z - s.z);
        out = std::min(out, d);
    });
    return out;
}

// The shipped 1/4" flat end mill, and the material whose preset of it the
// roughing uses; the finish's 1/4" ball nose is the user's own, cut with
// the flat's feeds at a tenth of its diameter.
constexpr const char* kFlatTool = "d0000003-0000-0000-0000-000000000001";
constexpr const char* kMaterial = "Softwood";
constexpr double kBallStepover = 0.1;
constexpr double kAllowance = 0.5;
constexpr double kShift = -Dome::kHeight;  // the dome's top at the stock top
constexpr double kWithin = 0.01;

class DomeThroughTheServer : public velloran::test_support::EventsTest {
  protected:
    std::string preset_of(const std::string& tool) {
        const auto listed = client_->get("/tool_presets?tool_id=" + tool);
        EXPECT_EQ(listed.status, 200u) << listed.body;
        for (const Json& preset : listed.json()) {
            if (preset["properties"].value("materials", "") == kMaterial)
                return preset["id"];
        }
        ADD_FAILURE() << "no " << kMaterial << " preset of " << tool << ": " << listed.body;
        return "";
    }

    // A 1/4" ball nose added to the library with a preset of the flat's
    // Softwood settings but its own step-over; the preset's id.
    std::string ball_preset(const std::string& flat_preset, double stepover = kBallStepover) {
        const auto tool = client_->post("/tools", Json{{"kind", "ball_endmill"},
                                                       {"properties",
                                                        {{"name", "1/4\" Ball Nose"},
                                                         {"diameter", 6.35},
                                                         {"height", 19.05},
                                                         {"overallHeight", 50.8},
                                                         {"shankWidth", 6.35},
                                                         {"flutes", 2}}}});
        EXPECT_EQ(tool.status, 204u) << tool.body;
        const std::string tool_id =
            tool.header("Location").value_or("").substr(std::string("/tools/").size());
        Json properties = client_->get("/tool_presets/" + flat_preset).json()["properties"];
        properties["name"] = "Softwood finish";
        properties["stepover"] = stepover;
        const auto preset =
            client_->post("/tool_presets", Json{{"tool_id", tool_id}, {"properties", properties}});
        EXPECT_EQ(preset.status, 204u) << preset.body;
        return preset.header("Location").value_or("").substr(std::string("/tool_presets/").size());
    }

    std::string create(const Json& body) {
        const auto made = client_->post("/projects/" + id_ + "/operations", body);
        EXPECT_EQ(made.status, 200u) << made.body;
        const auto event = events_->next_of_type("operation.created");
        EXPECT_TRUE(event);
        return event ? (*event)["data"]["operation"]["id"].get<std::string>() : "";
    }

    // A new project (`id_`, which the stream follows) on that stock, cut in
    // the material of the presets on a LinuxCNC mill of its own named
    // `machine`, with every edit generated at once.
    void new_project(const std::string& name, const Json& stock, const std::string& machine) {
        ASSERT_EQ(client_
                      ->request("PUT", "/preferences/generation",
                                Json{{"generation_debounce_ms", 0}}.dump())
                      .status,
                  200u);
        id_ = follow_new_project(Json{{"name", name}, {"stock", stock}});
        ASSERT_FALSE(id_.empty());
        const std::string project = "/projects/" + id_;
        ASSERT_EQ(
            client_
                ->request("PUT", project + "/setup/material", Json{{"material", kMaterial}}.dump())
                .status,
            200u);
        const auto made =
            client_->post("/machines", Json{{"name", machine},
                                            {"min_rpm", 1000},
                                            {"max_rpm", 24000},
                                            {"max_feed_rate", 5000},
                                            {"work_area", {{"x", 600}, {"y", 400}, {"z", 100}}},
                                            {"gcode_dialect", "LINUXCNC"}});
        ASSERT_EQ(made.status, 204u) << made.body;
        const std::string machine_id =
            made.header("Location").value_or("").substr(std::string("/machines/").size());
        ASSERT_EQ(client_
                      ->request("PUT", project + "/setup/machine",
                                Json{{"machine_id", machine_id}}.dump())
                      .status,
                  200u);
    }

    // Runs the project's job, which must complete, and exports it into the
    // home's folder "programs": its programs in the order they run.
    void generate_and_export(std::vector<fs::path>& programs) {
        const auto ended = run_started_job(id_, std::chrono::seconds(600));
        ASSERT_TRUE(ended);
        ASSERT_EQ((*ended)["type"], "toolpath.job.completed") << ended->dump();
        const fs::path dir = home_folder("programs");
        const auto exported =
            client_->post("/projects/" + id_ + "/export/gcode/files", Json{{"dir", dir.string()}});
        ASSERT_EQ(exported.status, 200u) << exported.body;
        programs = nc_programs(dir);
        ASSERT_FALSE(programs.empty());
    }

    // The job's checks, asked through the validate route, do not name the
    // finish for meeting more of the stock than it is meant to take.
    void expect_no_finish_beyond_its_allowance() {
        const auto validated = client_->post("/projects/" + id_ + "/toolpaths:validate");
        ASSERT_EQ(validated.status, 200u) << validated.body;
        const Json report = validated.json();
        ASSERT_TRUE(report["issues"].is_array()) << validated.body;
        for (const Json& issue : report["issues"]) {
            EXPECT_EQ(issue["message"].get<std::string>().find(
                          "into the stock the earlier operations left"),
                      std::string::npos)
                << issue.dump();
        }
    }

    // Whether each of the project's tools, by number, is a ball nose.
    std::map<int, bool> ball_tools() {
        std::map<int, bool> ball;
        for (const Json& tool : client_->get("/projects/" + id_ + "/tools").json()) {
            const std::string text = tool.dump();
            ball[tool["properties"]["toolNumber"].get<int>()] =
                text.find("Ball") != std::string::npos;
        }
        return ball;
    }

    // The program (its `lines`) as LinuxCNC's interpreter reads it with
    // every tool of radius r; it must accept it. Each move carries the
    // tool in the spindle, the one the header asks for before the first
    // change.
    void interpret(const fs::path& program, const std::vector<std::string>& lines, double r,
                   Rs274Verdict& verdict) {
        std::vector<rid_uri::test_support::Rs274Tool> tools;
        for (const int n : rid_uri::test_support::tool_numbers(lines))
            tools.push_back({n, 2.0 * r});
        auto read = rid_uri::test_support::run_rs274(lines, program.stem().string(), tools,
                                                     home_folder("rs274"), true);
        ASSERT_TRUE(read.has_value()) << read.error();
        ASSERT_TRUE(read->accepted) << program << ": " << read->message;
        verdict = std::move(*read);
        const std::optional<int> first = first_tool(lines);
        for (CanonMove& move : verdict.moves) {
            if (!move.tool)
                move.tool = first;
        }
    }

    // The dome on a stock wider and deeper than its base, roughed (to
    // `rough_end` when set) and finished with the model's own box for
    // their boundary.
    void set_up_box_job(std::optional<double> rough_end);

    std::string id_;
};

TEST_F(DomeThroughTheServer, RoughedAndFinishedAboveTheModel) {
    const auto rs274 = rid_uri::test_support::rs274_program();
    ASSERT_TRUE(rs274.has_value()) << rs274.error();
    const Dome dome;

    ASSERT_NO_FATAL_FAILURE(new_project(
        "Dome", Json{{"x", Dome::kWidth}, {"y", Dome::kDepth}, {"z", 20}}, "Dome mill"));
    const std::string project = "/projects/" + id_;

    const std::string flat_preset = preset_of(kFlatTool);
    const std::string rough =
        create({{"type", "surface_roughing"},
                {"name", "Rough"},
                {"tool_preset_id", flat_preset},
                {"properties", {{"translateZ", kShift}, {"finishAllowance", kAllowance}}}});
    const std::string finish = create({{"type", "surface_finish"},
                                       {"name", "Finish"},
                                       {"tool_preset_id", ball_preset(flat_preset)},
                                       {"properties", {{"translateZ", kShift}}}});
    ASSERT_FALSE(rough.empty());
    ASSERT_FALSE(finish.empty());
    const std::string stl = base64(dome.stl());
    for (const std::string& op : {rough, finish}) {
        const auto attached = client_->post(project + "/operations/" + op + "/surface",
                                            Json{{"content", stl}, {"format", "stl"}});
        ASSERT_EQ(attached.status, 200u) << attached.body;
    }

    std::vector<fs::path> programs;
    ASSERT_NO_FATAL_FAILURE(generate_and_export(programs));
    const auto stats = client_->get(project + "/toolpaths/stats");
    std::cout << "[ dome ] stats " << stats.body << "\n";
    // Without a boundary the roughing's tool still reaches the model box's
    // sides with its centre, as the finish's ball does along them: the
    // job's checks do not name the finish for meeting more of the stock
    // than it is meant to take.
    ASSERT_NO_FATAL_FAILURE(expect_no_finish_beyond_its_allowance());

    // The tools by number: which is the ball.
    std::map<int, bool> ball = ball_tools();
    const double r = 6.35 / 2.0;

    const DenseSurface dense(dome, kShift);
    double worst_gouge = -kInf;  // the finish's deepest point into the model
    double worst_link = -kInf;   // the finish's deepest on moves longer than 1 mm
    double least_kept = kInf;    // the roughing's nearest approach to the model
    double base_low = kInf;      // the roughing's lowest tip over the bare base
    size_t finish_moves = 0, rough_moves = 0, finish_helices = 0;
    for (const fs::path& program : programs) {
        const std::vector<std::string> lines = lines_of(program);
        Rs274Verdict verdict;
        ASSERT_NO_FATAL_FAILURE(interpret(program, lines, r, verdict));
        ASSERT_FALSE(verdict.unreadable) << *verdict.unreadable;
        CanonMove at;
        for (const CanonMove& move : verdict.moves) {
            const bool is_ball = move.tool && ball[*move.tool];
            const double xy = std::hypot(move.x - at.x, move.y - at.y);
            const std::string where =
                program.filename().string() + " line " + std::to_string(move.line) + " \"" +
                (move.line >= 1 && move.line <= lines.size() ? lines[move.line - 1] : "") + "\"";
            bool reported = false;
            // An entry turning round a centre (a helix) keeps the whole of
            // its circle over the stock.
            if (is_ball && move.kind == CanonMove::Kind::Arc && move.z != at.z) {
                const double turn = std::hypot(move.x - move.cx, move.y - move.cy);
                ++finish_helices;
                EXPECT_TRUE(move.cx - turn >= -kWithin && move.cy - turn >= -kWithin &&
                            move.cx + turn <= Dome::kWidth + kWithin &&
                            move.cy + turn <= Dome::kDepth + kWithin)
                    << where << ": the helix round " << move.cx << ", " << move.cy << " of radius "
                    << turn << " leaves the stock";
            }
            sample_move(at, move, is_ball ? 0.1 : 0.2, [&](double x, double y, double z) {
                const P3 p{x, y, z};
                if (p.z > 0.5 || p.x < -r || p.y < -r || p.x > Dome::kWidth + r ||
                    p.y > Dome::kDepth + r)
                    return;
                if (is_ball) {
                    ++finish_moves;
                    const double depth = ball_depth(dome, kShift, r, p);
                    worst_gouge = std::max(worst_gouge, depth);
                    if (xy > 1.0)
                        worst_link = std::max(worst_link, depth);
                    if (depth > kWithin && !reported) {
                        reported = true;
                        ADD_FAILURE()
                            << where << ": the ball stands " << depth << " mm into the model at "
                            << p.x << ", " << p.y << ", Z" << p.z;
                    }
                    return;
                }
                ++rough_moves;
                const double kept = flat_clearance(dense, r, kAllowance + 0.2, p);
                least_kept = std::min(least_kept, kept);
                if (std::hypot((p.x - 40.0) / 30.0, (p.y - 30.0) / 20.0) > 1.0 + (r + 2.0) / 20.0)
                    base_low = std::min(base_low, p.z);
                if (kept < kAllowance - kWithin && !reported) {
                    reported = true;
                    ADD_FAILURE() << where << ": the flat end mill comes within " << kept
                                  << " mm of the model at " << p.x << ", " << p.y << ", Z" << p.z;
                }
            });
            at = move;
        }
    }
    std::cout << "[ dome ] finish: worst gouge " << worst_gouge << " mm, worst on moves over 1 mm "
              << worst_link << " mm (" << finish_moves << " points)\n"
              << "[ dome ] finish: " << finish_helices << " helix turns\n"
              << "[ dome ] rough: least allowance kept " << least_kept
              << " mm, lowest over the bare base " << base_low << " mm (" << rough_moves
              << " points)\n";
    EXPECT_GT(finish_moves, 10000u);
    EXPECT_GT(rough_moves, 10000u);
    EXPECT_LE(worst_gouge, kWithin);
    EXPECT_GE(least_kept, kAllowance - kWithin);
    EXPECT_NEAR(base_low, kShift + kAllowance, kWithin);
}

// ---------------------------------------------------------------------------
// A block with a round pocket, inside a boundary larger than it: the block
// 40 × 30 mm at (10, 10), 10 mm high, its top at the stock top, with a
// pocket of radius 7 and 6 mm deep in the middle of its top, all walls
// vertical, on a 60 × 50 × 20 mm stock whose outline is the roughing's
// boundary; roughed to −12 with the 1/4" flat end mill leaving 0.5 mm,
// then finished with the 1/4" ball. Every move LinuxCNC's interpreter would
// command is held against the block's faces and against the stock the
// roughing left.
class PocketedBlock {
  public:
    static constexpr double kX0 = 10, kY0 = 10, kX1 = 50, kY1 = 40;  // the block
    static constexpr double kPX = 30, kPY = 25, kPR = 7;             // the pocket
    static constexpr double kHeight = 10, kPocketDepth = 6;
    static constexpr double kStockX = 60, kStockY = 50, kStockZ = 20;
    // The pocket's wall as a polygon of this many sides: its chords lie
    // within half a micrometre of the circle.
    static constexpr int kSides = 256;

    // A face in the stock's frame (the block's top at Z 0): the part of the
    // plane or wall its points lie on, and how far p lies from it across
    // (in XY; negative inside a face's own area where that is a region)
    // with the Z range it spans.
    struct Face {
        double across;
        double low;
        double high;
    };

    // The faces as seen from the point (x, y): the top round the pocket,
    // the pocket's floor and wall, and the block's four sides.
    static std::array<Face, 7> faces(double x, double y) {
        const double top = 0, floor = -kPocketDepth, foot = -kHeight;
        const double from_axis = std::hypot(x - kPX, y - kPY);
        const double out_x = std::max({kX0 - x, x - kX1, 0.0});
        const double out_y = std::max({kY0 - y, y - kY1, 0.0});
        const double off_block = std::hypot(out_x, out_y);
        const auto side = [&](double dx, double dy) { return std::hypot(dx, dy); };
        return {{
            {off_block > 0 ? off_block : std::max(kPR - from_axis, 0.0), top, top},
            {std::max(from_axis - kPR, 0.0), floor, floor},
            {std::fabs(from_axis - kPR), floor, top},
            {side(std::max({kX0 - x, x - kX1, 0.0}), y - kY0), foot, top},
            {side(std::max({kX0 - x, x - kX1, 0.0}), y - kY1), foot, top},
            {side(x - kX0, std::max({kY0 - y, y - kY1, 0.0})), foot, top},
            {side(x - kX1, std::max({kY0 - y, y - kY1, 0.0})), foot, top},
        }};
    }

    // Inside the solid block (less the pocket)?
    static bool inside(P3 p) {
        const bool in_block =
            p.x > kX0 && p.x < kX1 && p.y > kY0 && p.y < kY1 && p.z < 0 && p.z > -kHeight;
        const bool in_pocket = std::hypot(p.x - kPX, p.y - kPY) < kPR && p.z > -kPocketDepth;
        return in_block && !in_pocket;
    }

    // The distance from p to the nearest face.
    static double distance(P3 p) {
        double out = kInf;
        for (const Face& f : faces(p.x, p.y)) {
            const double dz = std::max({f.low - p.z, p.z - f.high, 0.0});
            out = std::min(out, std::hypot(std::fabs(f.across), dz));
        }
        return out;
    }

    // How far a flat end mill of radius r with its tip at p (its side
    // standing up from there) keeps from the block, negative by how far a
    // face reaches into it.
    static double clearance(double r, P3 p) {
        double out = kInf;
        for (const Face& f : faces(p.x, p.y)) {
            // The wall's and the sides' points lie on a line across; the
            // top's and the floor's fill their area.
            const double across = f.across - r;
            const double below = p.z - f.high;
            if (below > 0)
                out = std::min(out, std::hypot(std::max(across, 0.0), below));
            else
                out = std::min(out, across > 0 ? across : std::max(across, below));
        }
        return out;
    }

    // The faces as an STL in the file's frame (the block's foot at Z 0):
    // the top as a ring between the block's outline and the pocket's,
    // split along rays from the pocket's axis, the floor as a fan, the
    // walls and sides as upright pairs.
    std::vector<uint8_t> stl() const {
        std::vector<std::array<P3, 3>> triangles;
        const double top = kHeight, floor = kHeight - kPocketDepth;
        const auto rim = [&](int k, double z) {
            const double a = 2.0 * std::numbers::pi * (k % kSides) / kSides;
            return P3{kPX + kPR * std::cos(a), kPY + kPR * std::sin(a), z};
        };
        // Where the ray from the axis through rim point k leaves the block.
        const auto outer = [&](int k) {
            const double a = 2.0 * std::numbers::pi * (k % kSides) / kSides;
            const double c = std::cos(a), s = std::sin(a);
            double t = kInf;
            if (c > 1e-12)
                t = std::min(t, (kX1 - kPX) / c);
            if (c < -1e-12)
                t = std::min(t, (kX0 - kPX) / c);
            if (s > 1e-12)
                t = std::min(t, (kY1 - kPY) / s);
            if (s < -1e-12)
                t = std::min(t, (kY0 - kPY) / s);
            return P3{kPX + t * c, kPY + t * s, top};
        };
        const std::array<P3, 4> corners{P3{kX1, kY1, top}, P3{kX0, kY1, top}, P3{kX0, kY0, top},
                                        P3{kX1, kY0, top}};
        const auto angle_of = [&](const P3& q) {
            double a = std::atan2(q.y - kPY, q.x - kPX);
            return a < 0 ? a + 2.0 * std::numbers::pi : a;
        };
        for (int k = 0; k < kSides; ++k) {
            const P3 in0 = rim(k, top), in1 = rim(k + 1, top);
            const P3 out0 = outer(k), out1 = outer(k + 1);
            const double a0 = 2.0 * std::numbers::pi * k / kSides;
            const double a1 = 2.0 * std::numbers::pi * (k + 1) / kSides;
            P3 last = out0;
            for (const P3& c : corners) {
                const double a = angle_of(c);
                if (a > a0 && a < a1) {
                    triangles.push_back({in0, last, c});
                    last = c;
                }
            }
            triangles.push_back({in0, last, out1});
            triangles.push_back({in0, out1, in1});
            // The wall, facing the axis, and the floor.
            const P3 w0 = rim(k, floor), w1 = rim(k + 1, floor);
            triangles.push_back({w0, in1, in0});
            triangles.push_back({w0, w1, in1});
            triangles.push_back({P3{kPX, kPY, floor}, w0, w1});
        }
        const std::array<P3, 4> feet{P3{kX0, kY0, 0}, P3{kX1, kY0, 0}, P3{kX1, kY1, 0},
                                     P3{kX0, kY1, 0}};
        for (int k = 0; k < 4; ++k) {
            const P3 a = feet[k], b = feet[(k + 1) % 4];
            const P3 c{b.x, b.y, top}, d{a.x, a.y, top};
            triangles.push_back({a, b, c});
            triangles.push_back({a, c, d});
        }
        return velloran_server::testing::binary_stl(triangles);
    }
};

// The stock's top over a 0.1 mm grid of the stock: Z 0 until a move of the
// flat end mill takes it lower.
class StockTop {
  public:
    static constexpr double kPitch = 0.1;

    // The stock of `x` × `y` mm from the origin.
    explicit StockTop(double x = PocketedBlock::kStockX, double y = PocketedBlock::kStockY)
        : nx_(static_cast<int>(x / kPitch)),
          ny_(static_cast<int>(y / kPitch)),
          top_(static_cast<size_t>(nx_ * ny_), 0.0) {}

    void cut(P3 p, double r) {
        visit(p.x, p.y, r, [&](double& top, double) { top = std::min(top, p.z); });
    }

    // A level straight move of the flat end mill, every cell whose centre
    // its side passes over at once.
    void cut_level(P3 a, P3 b, double r) {
        const int i0 = std::max(0, static_cast<int>(std::floor((std::min(a.x, b.x) - r) / kPitch)));
        const int i1 =
            std::min(nx_ - 1, static_cast<int>(std::floor((std::max(a.x, b.x) + r) / kPitch)));
        const int j0 = std::max(0, static_cast<int>(std::floor((std::min(a.y, b.y) - r) / kPitch)));
        const int j1 =
            std::min(ny_ - 1, static_cast<int>(std::floor((std::max(a.y, b.y) + r) / kPitch)));
        const double dx = b.x - a.x, dy = b.y - a.y;
        const double length2 = dx * dx + dy * dy;
        for (int j = j0; j <= j1; ++j) {
            for (int i = i0; i <= i1; ++i) {
                const double px = (i + 0.5) * kPitch - a.x, py = (j + 0.5) * kPitch - a.y;
                const double t =
                    length2 > 0 ? std::clamp((px * dx + py * dy) / length2, 0.0, 1.0) : 0.0;
                const double ex = px - t * dx, ey = py - t * dy;
                if (ex * ex + ey * ey <= r * r) {
                    double& top = top_[static_cast<size_t>(j * nx_ + i)];
                    top = std::min(top, a.z);
                }
            }
        }
    }

    // How deep the stock reaches into a ball of radius r with its tip at p:
    // r less the distance from its centre to the nearest stock.
    double engagement(P3 p, double r) {
        const double cz = p.z + r;
        double nearest = kInf;
        visit(p.x, p.y, r, [&](double& top, double rho) {
            nearest = std::min(nearest, std::hypot(rho, top < cz ? cz - top : 0.0));
        });
        return std::max(0.0, r - nearest);
    }

    double at(double x, double y) const {
        const int i = std::clamp(static_cast<int>(x / kPitch), 0, nx_ - 1);
        const int j = std::clamp(static_cast<int>(y / kPitch), 0, ny_ - 1);
        return top_[static_cast<size_t>(j * nx_ + i)];
    }

  private:
    // The cells whose centres lie within r of (x, y), row by row over the
    // span the circle holds.
    template <typename Visit>
    void visit(double x, double y, double r, Visit&& visit) {
        const int j0 = std::max(0, static_cast<int>(std::floor((y - r) / kPitch)));
        const int j1 = std::min(ny_ - 1, static_cast<int>(std::floor((y + r) / kPitch)));
        for (int j = j0; j <= j1; ++j) {
            const double dy = (j + 0.5) * kPitch - y;
            if (std::fabs(dy) > r)
                continue;
            const double half = std::sqrt(r * r - dy * dy);
            const int i0 = std::max(0, static_cast<int>(std::ceil((x - half) / kPitch - 0.5)));
            const int i1 =
                std::min(nx_ - 1, static_cast<int>(std::floor((x + half) / kPitch - 0.5)));
            for (int i = i0; i <= i1; ++i) {
                const double dx = (i + 0.5) * kPitch - x;
                visit(top_[static_cast<size_t>(j * nx_ + i)], std::sqrt(dx * dx + dy * dy));
            }
        }
    }

    int nx_;
    int ny_;
    std::vector<double> top_;
};

// A rectangle from the origin to (x, y) as four loose DXF lines.
std::string rectangle_dxf(int x, int y) {
    const auto line = [](int x1, int y1, int x2, int y2) {
        return "0\nLINE\n8\n0\n10\n" + std::to_string(x1) + "\n20\n" + std::to_string(y1) +
               "\n11\n" + std::to_string(x2) + "\n21\n" + std::to_string(y2) + "\n";
    };
    return "0\nSECTION\n2\nENTITIES\n" + line(0, 0, x, 0) + line(x, 0, x, y) + line(x, y, 0, y) +
           line(0, y, 0, 0) + "0\nENDSEC\n0\nEOF\n";
}

// The stock's outline.
std::string stock_outline_dxf() {
    return rectangle_dxf(static_cast<int>(PocketedBlock::kStockX),
                         static_cast<int>(PocketedBlock::kStockY));
}

constexpr double kBlockEndDepth = -12.0;
// The block's finish steps over a fifth of the ball, so that the test stays
// quick.
constexpr double kBlockBallStepover = 0.2;
constexpr double kEngagementSlack = 0.05;
constexpr double kAllowanceWithin = 0.02;

TEST_F(DomeThroughTheServer, BlockWithAPocketRoughedRoundAndFinishedWithinTheAllowance) {
    const auto rs274 = rid_uri::test_support::rs274_program();
    ASSERT_TRUE(rs274.has_value()) << rs274.error();
    const PocketedBlock block;

    ASSERT_NO_FATAL_FAILURE(new_project("Block",
                                        Json{{"x", PocketedBlock::kStockX},
                                             {"y", PocketedBlock::kStockY},
                                             {"z", PocketedBlock::kStockZ}},
                                        "Block mill"));
    const std::string project = "/projects/" + id_;
    const auto imported =
        client_->post(project + "/parts:import-dxf", Json{{"content", stock_outline_dxf()}});
    ASSERT_EQ(imported.status, 200u) << imported.body;
    const auto part = events_->next_of_type("part.imported");
    ASSERT_TRUE(part);
    const std::string boundary = (*part)["data"]["paths"][0]["id"];

    const std::string flat_preset = preset_of(kFlatTool);
    const std::string rough = create({{"type", "surface_roughing"},
                                      {"name", "Rough"},
                                      {"tool_preset_id", flat_preset},
                                      {"edge", Json{{"path_id", boundary}}},
                                      {"properties",
                                       {{"translateZ", -PocketedBlock::kHeight},
                                        {"finishAllowance", kAllowance},
                                        {"endDepth", kBlockEndDepth}}}});
    const std::string finish =
        create({{"type", "surface_finish"},
                {"name", "Finish"},
                {"tool_preset_id", ball_preset(flat_preset, kBlockBallStepover)},
                {"properties", {{"translateZ", -PocketedBlock::kHeight}}}});
    ASSERT_FALSE(rough.empty());
    ASSERT_FALSE(finish.empty());
    const std::string stl = base64(block.stl());
    for (const std::string& op : {rough, finish}) {
        const auto attached = client_->post(project + "/operations/" + op + "/surface",
                                            Json{{"content", stl}, {"format", "stl"}});
        ASSERT_EQ(attached.status, 200u) << attached.body;
    }

    std::vector<fs::path> programs;
    ASSERT_NO_FATAL_FAILURE(generate_and_export(programs));
    // The roughing left the allowance alone: the job's checks do not name
    // the finish for meeting more of the stock than it is meant to take.
    ASSERT_NO_FATAL_FAILURE(expect_no_finish_beyond_its_allowance());

    std::map<int, bool> ball = ball_tools();
    const double r = 6.35 / 2.0;

    // The moves of every program, in the order the programs run, each with
    // whether the ball makes it.
    struct Sampled {
        P3 p;
        bool is_ball = false;
        bool level = false;  // on a level straight move
        std::string where;
    };
    std::vector<Sampled> rough_points, finish_points;
    // The roughing's level straight moves, which cut the stock model whole.
    std::vector<std::pair<P3, P3>> rough_lines;
    for (const fs::path& program : programs) {
        const std::vector<std::string> lines = lines_of(program);
        Rs274Verdict verdict;
        ASSERT_NO_FATAL_FAILURE(interpret(program, lines, r, verdict));
        CanonMove at;
        for (const CanonMove& move : verdict.moves) {
            const bool is_ball = move.tool && ball[*move.tool];
            const bool level = move.kind != CanonMove::Kind::Arc && move.z == at.z;
            const std::string where =
                program.filename().string() + " line " + std::to_string(move.line) + " \"" +
                (move.line >= 1 && move.line <= lines.size() ? lines[move.line - 1] : "") + "\"";
            if (!is_ball && level && at.z <= 0.5)
                rough_lines.push_back({P3{at.x, at.y, at.z}, P3{move.x, move.y, move.z}});
            sample_move(at, move, is_ball ? 0.1 : 0.3, [&](double x, double y, double z) {
                const P3 p{x, y, z};
                if (p.z > 0.5)
                    return;
                (is_ball ? finish_points : rough_points).push_back({p, is_ball, level, where});
            });
            at = move;
        }
    }
    ASSERT_GT(rough_points.size(), 10000u);
    ASSERT_GT(finish_points.size(), 10000u);

    // The roughing: its allowance kept from every face, inside the pocket
    // too, and the stock it leaves.
    StockTop stock;
    double least_kept = kInf;
    size_t reported = 0;
    for (const auto& [a, b] : rough_lines)
        stock.cut_level(a, b, r);
    for (const Sampled& s : rough_points) {
        if (!s.level)
            stock.cut(s.p, r);
        const double kept = PocketedBlock::clearance(r, s.p);
        least_kept = std::min(least_kept, kept);
        if (kept < kAllowance - kAllowanceWithin && reported++ < 5)
            ADD_FAILURE() << s.where << ": the flat end mill comes within " << kept
                          << " mm of the block at " << s.p.x << ", " << s.p.y << ", Z" << s.p.z;
    }
    // The margin between the block and the boundary, away from the
    // boundary's corners (where a round tool leaves its radius) and the
    // block's allowance, is cleared to the end depth.
    double margin_high = -kInf;
    for (double y = 2 * r; y <= PocketedBlock::kStockY - 2 * r; y += 0.5) {
        for (double x = 2 * r; x <= PocketedBlock::kStockX - 2 * r; x += 0.5) {
            const double dx = std::max({PocketedBlock::kX0 - x, x - PocketedBlock::kX1, 0.0});
            const double dy = std::max({PocketedBlock::kY0 - y, y - PocketedBlock::kY1, 0.0});
            if (std::hypot(dx, dy) > kAllowance + 0.3)
                margin_high = std::max(margin_high, stock.at(x, y));
        }
    }

    // The finish: never into the block, and never deeper into the stock
    // the roughing left than the allowance and a little.
    double worst_gouge = -kInf, worst_engaged = 0.0;
    std::string gouged_at, engaged_at;
    reported = 0;
    for (const Sampled& s : finish_points) {
        const P3 centre{s.p.x, s.p.y, s.p.z + r};
        const double nearest = PocketedBlock::distance(centre);
        const double gouge = PocketedBlock::inside(centre) ? r + nearest : r - nearest;
        const std::string here = s.where + " at " + std::to_string(s.p.x) + ", " +
                                 std::to_string(s.p.y) + ", Z" + std::to_string(s.p.z);
        if (gouge > worst_gouge) {
            worst_gouge = gouge;
            gouged_at = here;
        }
        const double engaged = stock.engagement(s.p, r);
        if (engaged > worst_engaged) {
            worst_engaged = engaged;
            engaged_at = here;
        }
        if ((gouge > kWithin || engaged > kAllowance + kEngagementSlack) && reported++ < 5)
            ADD_FAILURE() << s.where << ": the ball stands " << gouge << " mm into the block and "
                          << engaged << " mm into the stock at " << s.p.x << ", " << s.p.y << ", Z"
                          << s.p.z;
    }
    std::cout << "[ block ] rough: least allowance kept " << least_kept
              << " mm, highest stock left in the margin " << margin_high << " mm ("
              << rough_points.size() << " points)\n"
              << "[ block ] finish: worst gouge " << worst_gouge << " mm (" << gouged_at
              << "), deepest into the stock " << worst_engaged << " mm (" << engaged_at << "; "
              << finish_points.size() << " points)\n";
    EXPECT_GE(least_kept, kAllowance - kAllowanceWithin);
    EXPECT_LE(margin_high, kBlockEndDepth + kWithin);
    EXPECT_LE(worst_gouge, kWithin);
    EXPECT_LE(worst_engaged, kAllowance + kEngagementSlack);
}

// A stock wider and deeper than the dome's base: past the box's far sides
// it stands at its full height over the base's level, which the finishing
// ball rides along with its centre.
constexpr double kWideStockX = 100.0;
constexpr double kWideStockY = 80.0;

void DomeThroughTheServer::set_up_box_job(std::optional<double> rough_end) {
    ASSERT_NO_FATAL_FAILURE(new_project(
        "Dome on its box", Json{{"x", kWideStockX}, {"y", kWideStockY}, {"z", 20}}, "Box mill"));
    const std::string project = "/projects/" + id_;
    const auto imported = client_->post(
        project + "/parts:import-dxf",
        Json{{"content",
              rectangle_dxf(static_cast<int>(Dome::kWidth), static_cast<int>(Dome::kDepth))}});
    ASSERT_EQ(imported.status, 200u) << imported.body;
    const auto part = events_->next_of_type("part.imported");
    ASSERT_TRUE(part);
    const std::string box = (*part)["data"]["paths"][0]["id"];
    const std::string flat_preset = preset_of(kFlatTool);
    Json rough_properties = {{"translateZ", kShift}, {"finishAllowance", kAllowance}};
    if (rough_end)
        rough_properties["endDepth"] = *rough_end;
    const std::string rough = create({{"type", "surface_roughing"},
                                      {"name", "Rough"},
                                      {"tool_preset_id", flat_preset},
                                      {"edge", Json{{"path_id", box}}},
                                      {"properties", rough_properties}});
    const std::string finish =
        create({{"type", "surface_finish"},
                {"name", "Finish"},
                {"tool_preset_id", ball_preset(flat_preset, kBlockBallStepover)},
                {"edge", Json{{"path_id", box}}},
                {"properties", {{"translateZ", kShift}}}});
    ASSERT_FALSE(rough.empty());
    ASSERT_FALSE(finish.empty());
    const std::string stl = base64(Dome().stl());
    for (const std::string& op : {rough, finish}) {
        const auto attached = client_->post(project + "/operations/" + op + "/surface",
                                            Json{{"content", stl}, {"format", "stl"}});
        ASSERT_EQ(attached.status, 200u) << attached.body;
    }
}

TEST_F(DomeThroughTheServer, FinishOnTheModelsBoxMeetsOnlyItsAllowancePastIt) {
    const auto rs274 = rid_uri::test_support::rs274_program();
    ASSERT_TRUE(rs274.has_value()) << rs274.error();
    ASSERT_NO_FATAL_FAILURE(set_up_box_job(std::nullopt));
    std::vector<fs::path> programs;
    ASSERT_NO_FATAL_FAILURE(generate_and_export(programs));
    ASSERT_NO_FATAL_FAILURE(expect_no_finish_beyond_its_allowance());

    // The programs as LinuxCNC reads them: the roughing's cuts taken out of
    // the stock, then every point of the finish held against what is left
    // and against the dome.
    std::map<int, bool> ball = ball_tools();
    const double r = 6.35 / 2.0;
    const Dome dome;
    StockTop stock(kWideStockX, kWideStockY);
    struct Sampled {
        P3 p;
        std::string where;
    };
    std::vector<Sampled> finish_points;
    size_t rough_points = 0;
    for (const fs::path& program : programs) {
        const std::vector<std::string> lines = lines_of(program);
        Rs274Verdict verdict;
        ASSERT_NO_FATAL_FAILURE(interpret(program, lines, r, verdict));
        CanonMove at;
        for (const CanonMove& move : verdict.moves) {
            const bool is_ball = move.tool && ball[*move.tool];
            const bool level = move.kind != CanonMove::Kind::Arc && move.z == at.z;
            const std::string where =
                program.filename().string() + " line " + std::to_string(move.line) + " \"" +
                (move.line >= 1 && move.line <= lines.size() ? lines[move.line - 1] : "") + "\"";
            if (!is_ball && level && at.z <= 0.5)
                stock.cut_level(P3{at.x, at.y, at.z}, P3{move.x, move.y, move.z}, r);
            sample_move(at, move, is_ball ? 0.1 : 0.3, [&](double x, double y, double z) {
                const P3 p{x, y, z};
                if (p.z > 0.5)
                    return;
                if (is_ball) {
                    finish_points.push_back({p, where});
                } else {
                    ++rough_points;
                    if (!level)
                        stock.cut(p, r);
                }
            });
            at = move;
        }
    }
    ASSERT_GT(rough_points, 10000u);
    ASSERT_GT(finish_points.size(), 10000u);
    // Along the box's sides, where the ball's centre rides the base's level
    // and its side reaches past the box (over stock standing at its full
    // height beyond the far sides) unless the roughing took it, the ball
    // meets the allowance alone. (Over the dome's slopes the flat end mill's steps stand in the
    // allowance as well; the job's own check holds those to the allowance
    // and a depth of cut.)
    double worst_gouge = -kInf, past_box = 0.0;
    std::string engaged_at;
    size_t by_the_sides = 0, reported = 0;
    for (const Sampled& s : finish_points) {
        worst_gouge = std::max(worst_gouge, ball_depth(dome, kShift, r, s.p));
        if (s.p.x > r && s.p.y > r && s.p.x < Dome::kWidth - r && s.p.y < Dome::kDepth - r)
            continue;
        ++by_the_sides;
        const double engaged = stock.engagement(s.p, r);
        if (engaged > past_box) {
            past_box = engaged;
            engaged_at = s.where + " at " + std::to_string(s.p.x) + ", " + std::to_string(s.p.y) +
                         ", Z" + std::to_string(s.p.z);
        }
        if (engaged > kAllowance + kEngagementSlack && reported++ < 5)
            ADD_FAILURE() << s.where << ": the ball stands " << engaged
                          << " mm into the stock the roughing left at " << s.p.x << ", " << s.p.y
                          << ", Z" << s.p.z;
    }
    std::cout << "[ dome on its box ] finish: worst gouge " << worst_gouge
              << " mm; along the box's sides deepest into the stock " << past_box << " mm ("
              << engaged_at << "; " << by_the_sides << " of " << finish_points.size()
              << " points)\n";
    EXPECT_GT(by_the_sides, 1000u);
    EXPECT_LE(worst_gouge, kWithin);
    EXPECT_LE(past_box, kAllowance + kEngagementSlack);
}

TEST_F(DomeThroughTheServer, AFinishBelowTheRoughingIsRefusedAtExport) {
    // The roughing stops 4 mm down the 12 mm dome: the finish would take
    // the rest of the stock round it in one pass. The job's check says so
    // as a critical issue, and the files are not written.
    ASSERT_NO_FATAL_FAILURE(set_up_box_job(-4.0));
    const auto ended = run_started_job(id_, std::chrono::seconds(600));
    ASSERT_TRUE(ended);
    ASSERT_EQ((*ended)["type"], "toolpath.job.completed") << ended->dump();
    const std::string project = "/projects/" + id_;
    const auto is_finding = [](const Json& issue) {
        return issue["message"].get<std::string>().find(
                   "into the stock the earlier operations left") != std::string::npos;
    };
    const auto validated = client_->post(project + "/toolpaths:validate");
    ASSERT_EQ(validated.status, 200u) << validated.body;
    size_t found = 0;
    const Json report = validated.json();
    for (const Json& issue : report["issues"]) {
        if (is_finding(issue)) {
            ++found;
            EXPECT_EQ(issue["severity"], "critical") << issue.dump();
            EXPECT_EQ(issue["source"], "Finish") << issue.dump();
        }
    }
    EXPECT_EQ(found, 1u) << validated.body;

    const fs::path dir = home_folder("refused");
    const auto refused =
        client_->post(project + "/export/gcode/files", Json{{"dir", dir.string()}});
    EXPECT_EQ(refused.status, 422u) << refused.body;
    EXPECT_NE(refused.body.find("into the stock the earlier operations left"), std::string::npos)
        << refused.body;
    EXPECT_TRUE(!fs::exists(dir) || nc_programs(dir).empty());
    const auto listed = client_->post(project + "/export/gcode", Json::object());
    ASSERT_EQ(listed.status, 200u) << listed.body;
    const Json answer = listed.json();
    EXPECT_TRUE(std::any_of(answer["issues"].begin(), answer["issues"].end(), is_finding))
        << listed.body;
}

TEST_F(DomeThroughTheServer, ValidationNamesTheMissingSurface) {
    const auto created = client_->post("/projects:new", Json{{"name", "No dome"}});
    ASSERT_EQ(created.status, 201u) << created.body;
    id_ = created.json()["id"];
    events_->subscribe_project(id_);
    const std::string project = "/projects/" + id_;
    ASSERT_EQ(
        client_->request("PUT", project + "/setup/material", Json{{"material", kMaterial}}.dump())
            .status,
        200u);
    ASSERT_FALSE(create({{"type", "surface_roughing"},
                         {"name", "Rough"},
                         {"tool_preset_id", preset_of(kFlatTool)}})
                     .empty());
    const auto validated = client_->post(project + "/toolpaths:validate");
    ASSERT_EQ(validated.status, 200u) << validated.body;
    bool named = false;
    const Json report = validated.json();
    for (const Json& issue : report["issues"]) {
        named =
            named || (issue["source"] == "Rough" &&
                      issue["message"] == "No surface is loaded, so there is nothing to machine.");
    }
    EXPECT_TRUE(named) << validated.body;
}

}  // namespace
}  // namespace velloran::surface_job_test
