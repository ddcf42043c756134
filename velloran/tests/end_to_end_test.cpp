// A drawing in, G-code out, through the built server as a client drives
// it: the plate of velloran-server/tests/data/plate.dxf imported, moved on
// the stock by a part modifier, set up, machined with library presets,
// generated and exported for a GRBL, a grblHAL, a LinuxCNC and a Haas
// machine, saved, reopened and exported again. The LinuxCNC and GRBL
// programs are read by LinuxCNC's own interpreter, and the moves it would
// command are held against the drawing's geometry.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "events_test.hpp"
#include "exported_programs.hpp"
#include "plate_project.hpp"
#include "rs274.hpp"
#include "server_test.hpp"
#include "test_client.hpp"

namespace velloran::end_to_end_test {
namespace {

namespace fs = std::filesystem;
using rid_uri::test_support::CanonMove;
using rid_uri::test_support::Rs274Tool;
using rid_uri::test_support::Rs274Verdict;
using velloran::test_support::first_tool;
using velloran::test_support::lines_of;
using velloran::test_support::nc_programs;
using velloran::test_support::sample_move;
using velloran_server::testing::HttpResponse;
using velloran_server::testing::Json;
using namespace velloran_server::testing::plate;

// ---------------------------------------------------------------------------
// Reading the interpreter's moves against the plate.

// What the moves of one dialect's programs reached: the lowest Z in each
// pocket, at each hole and along the outline, by arc length in bins.
struct Reach {
    static constexpr double kBin = 0.5;

    explicit Reach(const Plate& plate)
        : pockets(plate.pockets.size(), 0.0),
          holes(plate.holes.size(), 0.0),
          outline(static_cast<size_t>(std::ceil(plate.outline.length() / kBin)),
                  std::numeric_limits<double>::infinity()) {}

    std::vector<double> pockets;
    std::vector<double> holes;
    std::vector<double> outline;
};

// The top of the stock as the programs leave it: a height per square cell,
// lowered under the tool wherever a cut takes it.
class StockTop {
  public:
    static constexpr double kCell = 0.25;

    StockTop(double width, double depth)
        : nx_(static_cast<size_t>(std::ceil(width / kCell))),
          ny_(static_cast<size_t>(std::ceil(depth / kCell))),
          top_(nx_ * ny_, 0.0) {}

    // The tool's end at p, z removes what stands above it within radius r.
    void cut(Vec p, double z, double r) {
        each_cell(p, r, [&](double& top) { top = std::min(top, z); });
    }
    // The highest stock under the disc of radius r round p; minus infinity
    // beside the stock.
    double highest(Vec p, double r) {
        double out = -std::numeric_limits<double>::infinity();
        each_cell(p, r, [&](double& top) { out = std::max(out, top); });
        return out;
    }

  private:
    template <typename Visit>
    void each_cell(Vec p, double r, Visit&& visit) {
        const auto first = [&](double v) {
            return static_cast<ptrdiff_t>(std::floor((v - r) / kCell));
        };
        const auto last = [&](double v) {
            return static_cast<ptrdiff_t>(std::floor((v + r) / kCell));
        };
        for (ptrdiff_t j = std::max<ptrdiff_t>(first(p.y), 0);
             j <= std::min(last(p.y), static_cast<ptrdiff_t>(ny_) - 1); ++j) {
            for (ptrdiff_t i = std::max<ptrdiff_t>(first(p.x), 0);
                 i <= std::min(last(p.x), static_cast<ptrdiff_t>(nx_) - 1); ++i) {
                const Vec centre{(static_cast<double>(i) + 0.5) * kCell,
                                 (static_cast<double>(j) + 0.5) * kCell};
                if (distance(centre, p) <= r)
                    visit(top_[static_cast<size_t>(j) * nx_ + static_cast<size_t>(i)]);
            }
        }
    }

    size_t nx_;
    size_t ny_;
    std::vector<double> top_;
};

// Judges the moves of one program. A fault names the program, the line
// and its text, and the distance found; at most a few are reported.
class Judge {
  public:
    static constexpr double kWithin = 0.01;
    static constexpr double kStep = 0.01;

    Judge(const Plate& plate, const std::map<int, double>& radii) : plate_(plate), radii_(radii) {}

    // `first_tool` is the tool the operator puts in before the start.
    void program(const std::string& name, const std::vector<std::string>& lines,
                 const std::vector<CanonMove>& moves, std::optional<int> first_tool,
                 StockTop& stock, Reach& reach) {
        faults_ = 0;
        CanonMove at;  // the interpreter starts at the origin
        for (CanonMove move : moves) {
            if (!move.tool)
                move.tool = first_tool;
            const auto fault = [&](const std::string& what) {
                if (++faults_ > 10)
                    return;
                ADD_FAILURE() << name << " line " << move.line << " \""
                              << (move.line >= 1 && move.line <= lines.size() ? lines[move.line - 1]
                                                                              : "")
                              << "\": " << what;
            };
            if (move.kind == CanonMove::Kind::Traverse)
                traverse(at, move, stock, fault);
            else
                cut(at, move, stock, reach, fault);
            at = move;
        }
    }

  private:
    // A rapid that moves across passes above the stock under the tool,
    // whole or already cut lower. The cells meet the tool's disc at their
    // centres only: the disc is taken a cell's diagonal smaller, so that a
    // wall the tool passes beside is not taken for stock under it.
    template <typename Fault>
    void traverse(const CanonMove& from, const CanonMove& to, StockTop& stock, Fault&& fault) {
        if (std::hypot(to.x - from.x, to.y - from.y) <= 1e-6)
            return;
        const std::optional<int> tool = to.tool;
        const double r = tool && radii_.contains(*tool) ? radii_.at(*tool) : 0.0;
        const double margin = StockTop::kCell * std::numbers::sqrt2;
        bool reported = false;
        sample_move(from, to, StockTop::kCell / 2.0, [&](double x, double y, double z) {
            const Vec p{x, y};
            const double top = stock.highest(p, std::max(0.0, r - margin));
            if (reported || z > top + 1e-6)
                return;
            reported = true;
            fault("a rapid meets the stock at " + std::to_string(p.x) + ", " + std::to_string(p.y) +
                  ", Z" + std::to_string(z) + ", " + std::to_string(top - z) + " mm below its top");
        });
    }

    template <typename Fault>
    void cut(const CanonMove& from, const CanonMove& to, StockTop& stock, Reach& reach,
             Fault&& fault) {
        if (!to.tool || !radii_.contains(*to.tool)) {
            fault("a cut without a known tool in the spindle");
            return;
        }
        const double r = radii_.at(*to.tool);
        sample_move(from, to, StockTop::kCell / 2.0, [&](double x, double y, double z) {
            stock.cut(Vec{x, y}, z, r);
        });
        bool reported = false;
        sample_move(from, to, kStep, [&](double x, double y, double z) {
            const Vec p{x, y};
            if (z >= -1e-6 || reported)
                return;
            const auto report = [&](const std::string& what) {
                reported = true;
                fault(what + " at " + std::to_string(p.x) + ", " + std::to_string(p.y) + ", Z" +
                      std::to_string(z));
            };
            for (size_t k = 0; k < plate_.pockets.size(); ++k) {
                const Pocket& pocket = plate_.pockets[k];
                if (!pocket.outer.contains(p))
                    continue;
                reach.pockets[k] = std::min(reach.pockets[k], z);
                const double over = r - Plate::clearance(pocket, p);
                if (over > kWithin)
                    report("the cutter of " + pocket.name + " leaves the pocket shrunk by its " +
                           "radius by " + std::to_string(over) + " mm");
                return;
            }
            for (size_t k = 0; k < plate_.holes.size(); ++k) {
                if (distance(p, plate_.holes[k]) > kWithin)
                    continue;
                reach.holes[k] = std::min(reach.holes[k], z);
                return;
            }
            const auto [d, along] = plate_.outline.nearest(p);
            const bool outside = !plate_.outline.contains(p);
            if (outside && std::fabs(d - r) <= kWithin) {
                const size_t bin =
                    std::min(reach.outline.size() - 1, static_cast<size_t>(along / Reach::kBin));
                reach.outline[bin] = std::min(reach.outline[bin], z);
                return;
            }
            report(std::string("a cut ") + (outside ? "outside" : "inside") + " the outline by " +
                   std::to_string(d) + " mm, in no pocket or hole,");
        });
    }

    const Plate& plate_;
    const std::map<int, double>& radii_;
    int faults_ = 0;
};

std::string bytes_of(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every file of a folder with its bytes.
std::map<std::string, std::string> folder_bytes(const fs::path& dir) {
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::directory_iterator(dir))
        out[entry.path().filename().string()] = bytes_of(entry.path());
    return out;
}

struct Dialect {
    std::string name;  // the machine's gcode_dialect
    bool judged;       // read by LinuxCNC's interpreter
    std::string machine_id;
};

class PlateThroughTheServer : public velloran::test_support::EventsTest {
  protected:
    int64_t revision() { return client_->get("/projects/" + id_).json()["revision"]; }

    HttpResponse put(const std::string& target, const Json& body) {
        return client_->request("PUT", target, body.dump());
    }

    std::string create_machine(const std::string& dialect) {
        Json body = {{"name", "Plate " + dialect},
                     {"min_rpm", 1000},
                     {"max_rpm", 24000},
                     {"max_feed_rate", 5000},
                     {"work_area", {{"x", 600}, {"y", 400}, {"z", 100}}},
                     {"gcode_dialect", dialect}};
        if (dialect == "HAAS") {
            body["supports_tool_change"] = true;
            body["tool_table"] = {{"pockets", 12},
                                  {"tools",
                                   {{{"pocket", 3}, {"tool_id", kMillTool}},
                                    {{"pocket", 7}, {"tool_id", kDrillTool}}}}};
        }
        const auto created = client_->post("/machines", body);
        EXPECT_EQ(created.status, 204u) << created.body;
        const auto location = created.header("Location");
        EXPECT_TRUE(location) << dialect;
        return location ? location->substr(std::string("/machines/").size()) : "";
    }

    // Sets the machine, runs a job to its completion and exports into `dir`;
    // false when the job did not complete.
    bool generate_and_export(const Dialect& dialect, const fs::path& dir) {
        const auto set =
            put("/projects/" + id_ + "/setup/machine", Json{{"machine_id", dialect.machine_id}});
        EXPECT_EQ(set.status, 200u) << set.body;
        const auto ended = run_started_job(id_, std::chrono::seconds(300));
        EXPECT_TRUE(ended) << dialect.name << ": no end of the job";
        if (!ended)
            return false;
        EXPECT_EQ((*ended)["type"], "toolpath.job.completed")
            << dialect.name << ": " << ended->dump();
        if ((*ended)["type"] != "toolpath.job.completed")
            return false;
        const auto exported =
            client_->post("/projects/" + id_ + "/export/gcode/files", Json{{"dir", dir.string()}});
        EXPECT_EQ(exported.status, 200u) << exported.body;
        return exported.status == 200u;
    }

    std::string id_;
};

TEST_F(PlateThroughTheServer, DrawnImportedGeneratedExportedAndJudged) {
    const Plate drawn;
    const auto rs274 = rid_uri::test_support::rs274_program();
    ASSERT_TRUE(rs274.has_value()) << rs274.error();

    ASSERT_EQ(put("/preferences/generation", Json{{"generation_debounce_ms", 0}}).status, 200u);
    const auto built = build_plate_project(*client_, *events_, drawn);
    ASSERT_TRUE(built.has_value()) << built.error();
    id_ = built->id;
    const std::string outline = built->outline_operation;

    // The part moved on the stock as a client moves it: a transform with
    // its move and nothing it may leave out. The programs are judged
    // against the plate where the move puts it.
    const Vec shift{3.0, -2.0};
    const Json parts = client_->get("/projects/" + id_ + "/parts").json();
    ASSERT_EQ(parts.size(), 1u) << parts.dump();
    const auto moved = client_->post(
        "/projects/" + id_ + "/parts/" + parts[0]["id"].get<std::string>() + "/modifiers",
        Json{{"type", "transform"}, {"translate_x", shift.x}, {"translate_y", shift.y}});
    ASSERT_EQ(moved.status, 200u) << moved.body;
    const Plate plate = drawn.moved(shift);

    // The four machines, the Haas one with a tool changer holding both tools.
    std::vector<Dialect> dialects = {
        {"GRBL", true, ""}, {"GRBLHAL", false, ""}, {"LINUXCNC", true, ""}, {"HAAS", false, ""}};
    for (Dialect& dialect : dialects) {
        dialect.machine_id = create_machine(dialect.name);
        ASSERT_FALSE(dialect.machine_id.empty());
    }

    // Where the outline's tabs stand.
    const auto tabs =
        client_->get("/projects/" + id_ + "/operations/" + outline + "/tabs/positions");
    ASSERT_EQ(tabs.status, 200u) << tabs.body;
    std::vector<double> tab_at;  // along the outline
    const Json markers = tabs.json()["markers"];
    for (const Json& marker : markers) {
        const Json& p = marker["position"];
        tab_at.push_back(
            plate.outline.nearest({p["x"].get<double>(), p["y"].get<double>()}).second);
    }
    ASSERT_EQ(tab_at.size(), static_cast<size_t>(Plate::kTabCount)) << tabs.body;

    // Read by LinuxCNC's interpreter, every move judged against the plate;
    // the tools' radii by number from the project's tools.
    std::map<int, double> radii;
    for (const Json& tool : client_->get("/projects/" + id_ + "/tools").json())
        radii[tool["properties"]["toolNumber"].get<int>()] =
            tool["properties"]["diameter"].get<double>() / 2.0;
    Judge judge(plate, radii);
    const fs::path work = home_folder("rs274");
    const auto judge_dialect = [&](const Dialect& dialect, const fs::path& dir) {
        Reach reach(plate);
        StockTop stock(Plate::kStockX, Plate::kStockY);
        const std::vector<fs::path> programs = nc_programs(dir);
        for (const fs::path& program : programs) {
            const std::string name = dialect.name + "/" + program.filename().string();
            std::vector<std::string> lines = lines_of(program);
            if (dialect.name == "GRBL")
                lines = rid_uri::test_support::without_settings_lines(lines);
            std::vector<Rs274Tool> tools;
            for (const int number : rid_uri::test_support::tool_numbers(lines)) {
                ASSERT_TRUE(radii.contains(number)) << name << ": tool " << number;
                tools.push_back({number, 2.0 * radii.at(number)});
            }
            const auto verdict = rid_uri::test_support::run_rs274(
                lines, dialect.name + "-" + program.stem().string(), tools, work, true);
            ASSERT_TRUE(verdict.has_value()) << verdict.error();
            const size_t at = verdict->line.value_or(0);
            ASSERT_TRUE(verdict->accepted) << name << " line " << at << " \""
                                           << (at >= 1 && at <= lines.size() ? lines[at - 1] : "")
                                           << "\": " << verdict->message;
            ASSERT_FALSE(verdict->unreadable) << name << ": " << *verdict->unreadable;
            judge.program(name, lines, verdict->moves, first_tool(lines), stock, reach);
        }
        ASSERT_FALSE(programs.empty()) << dialect.name;
        for (size_t k = 0; k < plate.pockets.size(); ++k)
            EXPECT_NEAR(reach.pockets[k], plate.pockets[k].depth, 1e-3)
                << dialect.name << ": " << plate.pockets[k].name << " is not cut to its depth";
        for (size_t k = 0; k < plate.holes.size(); ++k)
            EXPECT_NEAR(reach.holes[k], Plate::kHoleDepth, 1e-3)
                << dialect.name << ": the hole at " << plate.holes[k].x << ", " << plate.holes[k].y
                << " is not drilled to its depth at its centre";
        // Along the outline the cutter reaches the bottom, but over a tab,
        // where it stays on the tab's top; where it rises and falls beside
        // a tab (a tool radius and a little more each side) is not judged.
        const double total = plate.outline.length();
        double r = 0.0;  // the mill's, the widest tool
        for (const auto& [number, radius] : radii)
            r = std::max(r, radius);
        size_t checked = 0;
        for (size_t bin = 0; bin < reach.outline.size(); ++bin) {
            const double along = (static_cast<double>(bin) + 0.5) * Reach::kBin;
            double to_tab = std::numeric_limits<double>::infinity();
            for (const double t : tab_at) {
                const double d = std::fabs(along - t);
                to_tab = std::min(to_tab, std::min(d, total - d));
            }
            const double low = reach.outline[bin];
            if (to_tab < Plate::kTabWidth / 2.0 - 0.5) {
                EXPECT_NEAR(low, -Plate::kThickness + Plate::kTabHeight, 1e-3)
                    << dialect.name << ": over the tab " << to_tab << " mm from its middle, "
                    << along << " mm along the outline";
            } else if (to_tab > Plate::kTabWidth / 2.0 + r + 1.0) {
                ++checked;
                EXPECT_NEAR(low, -Plate::kThickness, 1e-3)
                    << dialect.name << ": the outline is not cut through " << along
                    << " mm along it";
            }
        }
        EXPECT_GT(checked, reach.outline.size() / 2);
    };

    // Each dialect generated and exported; the setup sheet lists the
    // programs; the LinuxCNC and GRBL programs judged.
    const fs::path first = home_folder("first");
    for (const Dialect& dialect : dialects) {
        SCOPED_TRACE(dialect.name);
        const fs::path dir = first / dialect.name;
        ASSERT_TRUE(generate_and_export(dialect, dir));
        const fs::path sheet = dir / "Plate-setup.txt";
        ASSERT_TRUE(fs::exists(sheet));
        const std::string sheet_text = bytes_of(sheet);
        for (const auto& entry : fs::directory_iterator(dir)) {
            if (entry.path().extension() == ".nc") {
                EXPECT_NE(sheet_text.find(entry.path().stem().string()), std::string::npos)
                    << entry.path() << " is not on the setup sheet";
            }
        }
        if (dialect.judged)
            judge_dialect(dialect, dir);
        if (dialect.name == "HAAS") {
            // Its tools are called by the pockets its tool table holds them in.
            std::vector<int> called;
            for (const auto& entry : fs::directory_iterator(dir)) {
                if (entry.path().extension() == ".nc") {
                    for (const int n : rid_uri::test_support::tool_numbers(lines_of(entry.path())))
                        called.push_back(n);
                }
            }
            std::sort(called.begin(), called.end());
            EXPECT_EQ(called, (std::vector<int>{3, 7}));
        }
        if (HasFatalFailure())
            return;
    }

    // Saved, closed, opened again: the same programs, but the line that
    // tells when they were written.
    const fs::path saved = home_folder("saved") / "plate.vlrn";
    ASSERT_EQ(client_->post("/projects/" + id_ + ":save", Json{{"path", saved.string()}}).status,
              200u);
    events_->send(Json{{"type", "unsubscribe"}, {"project_id", id_}});
    ASSERT_TRUE(events_->next_of_type("ack"));
    ASSERT_EQ(client_->post("/projects/" + id_ + ":close").status, 204u);
    const auto opened = client_->post("/projects:open", Json{{"path", saved.string()}});
    ASSERT_EQ(opened.status, 201u) << opened.body;
    id_ = opened.json()["id"];
    events_->subscribe_project(id_);
    const fs::path second = home_folder("second");
    for (const Dialect& dialect : dialects) {
        SCOPED_TRACE(dialect.name);
        const fs::path dir = second / dialect.name;
        ASSERT_TRUE(generate_and_export(dialect, dir));
        const auto before = folder_bytes(first / dialect.name);
        const auto after = folder_bytes(dir);
        ASSERT_EQ(before.size(), after.size());
        for (const auto& [file, text] : before) {
            ASSERT_TRUE(after.contains(file)) << file;
            if (!file.ends_with(".nc"))
                continue;
            std::istringstream a(text), b(after.at(file));
            size_t line = 0;
            for (std::string x, y; std::getline(a, x) && std::getline(b, y);) {
                ++line;
                if (x != y) {
                    EXPECT_TRUE(x.find("Generated by") != std::string::npos &&
                                y.find("Generated by") != std::string::npos)
                        << file << " line " << line << ": \"" << x << "\" then \"" << y << "\"";
                }
            }
            EXPECT_EQ(std::count(text.begin(), text.end(), '\n'),
                      std::count(after.at(file).begin(), after.at(file).end(), '\n'))
                << file;
        }
    }

    // A second run exported over the first without overwrite: refused,
    // every file left as it was.
    const fs::path taken = first / dialects.back().name;
    const auto untouched = folder_bytes(taken);
    const int64_t at = revision();
    const auto refused = client_->post("/projects/" + id_ + "/export/gcode/files",
                                       Json{{"dir", taken.string()}, {"overwrite", false}});
    EXPECT_EQ(refused.status, 409u) << refused.body;
    EXPECT_EQ(refused.json()["code"], "file_exists");
    EXPECT_EQ(folder_bytes(taken), untouched);

    // One malformed body and one unknown id per family of routes used: the
    // project's revision stays.
    const std::string p = "/projects/" + id_;
    const std::string unknown = "00000000-0000-4000-8000-000000000000";
    struct Bad {
        std::string method;
        std::string target;
        std::string body;
        unsigned status;
    };
    const std::vector<Bad> bad = {
        {"POST", p + "/parts:import-dxf", "{\"path\":", 400},
        {"POST", "/projects/p_000000000000/parts:import-dxf", "{\"content\":\"0\"}", 404},
        {"PUT", p + "/setup/stock", "{\"x\":\"wide\"}", 422},
        {"PUT", p + "/setup/machine", "{\"machine_id\":\"" + unknown + "\"}", 404},
        {"POST", p + "/operations", "[1]", 400},
        {"GET", p + "/operations/" + unknown, "", 404},
        {"PUT", p + "/operations/" + outline + "/tabs", "{\"mode\":7}", 422},
        {"POST", p + "/toolpaths/jobs/" + unknown + ":cancel", "", 404},
        {"POST", p + "/export/gcode/files", "{\"dir\":3}", 422},
        {"POST", "/projects/p_000000000000/export/gcode/files", "{\"dir\":\"x\"}", 404},
        {"POST", "/machines", "{\"name\":", 400},
        {"GET", "/machines/" + unknown, "", 404},
        {"GET", "/tool_presets?tool_id=x", "", 422},
        {"GET", "/tool_presets/" + unknown, "", 404},
        {"PUT", "/preferences/generation", "{\"generation_debounce_ms\":\"soon\"}", 422},
        {"POST", "/projects:open", "{}", 400},
        {"POST", "/projects/p_000000000000:save", "", 404},
    };
    for (const Bad& b : bad) {
        const auto answer = client_->request(b.method, b.target, b.body);
        EXPECT_EQ(answer.status, b.status)
            << b.method << " " << b.target << " " << b.body << ": " << answer.body;
    }
    EXPECT_EQ(revision(), at);
}

}  // namespace
}  // namespace velloran::end_to_end_test
