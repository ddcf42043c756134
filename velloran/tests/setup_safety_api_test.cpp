// A setup gone wrong, as a client meets it through the built server: a part
// off the stock by a typed X/Y zero or a forgotten stock size, parts past
// the machine's travel, an operation without an edge, one failing operation
// among good ones, and a laser fill whose turns must stay on the work.
// Validation must say so before the job, and the programs the job writes
// must be safe all the same.

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "events_test.hpp"
#include "server_test.hpp"
#include "test_client.hpp"

namespace velloran::setup_safety_api_test {
namespace {

namespace fs = std::filesystem;
using velloran_server::testing::HttpResponse;
using velloran_server::testing::Json;

constexpr const char* kMillTool = "d0000003-0000-0000-0000-000000000001";
constexpr const char* kLaserMachine = "d0000002-0000-0000-0000-000000000003";
constexpr const char* kEngravePreset = "d0000004-0000-0000-0000-000000000010";

std::string dxf_line(double x1, double y1, double x2, double y2) {
    std::ostringstream out;
    out << "0\nLINE\n8\n0\n10\n"
        << x1 << "\n20\n"
        << y1 << "\n11\n"
        << x2 << "\n21\n"
        << y2 << "\n";
    return out.str();
}

// A w × h rectangle with its corner at (x, y), as four loose lines.
std::string rectangle_dxf(double x, double y, double w, double h) {
    return "0\nSECTION\n2\nENTITIES\n" + dxf_line(x, y, x + w, y) +
           dxf_line(x + w, y, x + w, y + h) + dxf_line(x + w, y + h, x, y + h) +
           dxf_line(x, y + h, x, y) + "0\nENDSEC\n0\nEOF\n";
}

// One motion of a program: its kind and where it ends.
struct Motion {
    int g = 0;
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

// The box of a program's motion, arcs through their swept extremes.
struct Box {
    double min_x = std::numeric_limits<double>::infinity();
    double max_x = -std::numeric_limits<double>::infinity();
    double min_y = std::numeric_limits<double>::infinity();
    double max_y = -std::numeric_limits<double>::infinity();
    double min_z = std::numeric_limits<double>::infinity();
    double max_z = -std::numeric_limits<double>::infinity();
    void add(double x, double y) {
        min_x = std::fmin(min_x, x);
        max_x = std::fmax(max_x, x);
        min_y = std::fmin(min_y, y);
        max_y = std::fmax(max_y, y);
    }
};

// A program as a controller reads it, in millimetres and absolute
// coordinates: modal G0 to G3, X Y Z words and I J centres, comments
// dropped.
struct Read {
    std::vector<Motion> motions;
    Box box;
    bool z_words = false;
};

Read read_program(const std::string& gcode) {
    Read out;
    Motion at;
    std::istringstream lines(gcode);
    std::string line;
    while (std::getline(lines, line)) {
        std::string text;
        bool in_comment = false;
        for (const char c : line) {
            if (c == ';')
                break;
            if (c == '(')
                in_comment = true;
            else if (c == ')')
                in_comment = false;
            else if (!in_comment)
                text.push_back(c);
        }
        const Motion from = at;
        double i_word = 0.0;
        double j_word = 0.0;
        bool moved = false;
        for (size_t k = 0; k < text.size(); ++k) {
            const char letter = static_cast<char>(std::toupper(text[k]));
            if (std::string("GXYZIJ").find(letter) == std::string::npos)
                continue;
            char* end = nullptr;
            const double value = std::strtod(text.c_str() + k + 1, &end);
            if (end == text.c_str() + k + 1)
                continue;
            k = static_cast<size_t>(end - text.c_str()) - 1;
            if (letter == 'G') {
                if (value == 0.0 || value == 1.0 || value == 2.0 || value == 3.0)
                    at.g = static_cast<int>(value);
            } else if (letter == 'I') {
                i_word = value;
            } else if (letter == 'J') {
                j_word = value;
            } else {
                (letter == 'X' ? at.x : letter == 'Y' ? at.y : at.z) = value;
                out.z_words = out.z_words || letter == 'Z';
                moved = true;
            }
        }
        if (!moved)
            continue;
        out.motions.push_back(at);
        out.box.add(at.x, at.y);
        out.box.min_z = std::fmin(out.box.min_z, at.z);
        out.box.max_z = std::fmax(out.box.max_z, at.z);
        if (at.g == 2 || at.g == 3) {
            const double cx = from.x + i_word;
            const double cy = from.y + j_word;
            const double r = std::hypot(from.x - cx, from.y - cy);
            const double a0 = std::atan2(from.y - cy, from.x - cx);
            double sweep = std::atan2(at.y - cy, at.x - cx) - a0;
            if (at.g == 3) {
                while (sweep <= 1e-12)
                    sweep += 2.0 * std::numbers::pi;
            } else {
                while (sweep >= -1e-12)
                    sweep -= 2.0 * std::numbers::pi;
            }
            for (int q = -8; q <= 8; ++q) {
                const double a = q * std::numbers::pi / 2.0;
                const double d = at.g == 3 ? a - a0 : a0 - a;
                if (d >= 0.0 && d <= std::fabs(sweep))
                    out.box.add(cx + r * std::cos(a), cy + r * std::sin(a));
            }
        }
    }
    return out;
}

std::vector<Motion> motions(const std::string& gcode) {
    return read_program(gcode).motions;
}

// The "Bounds: X[a, b] Y[c, d] Z[e, f]" header, its numbers in order.
std::vector<double> header_bounds(const std::string& gcode) {
    std::vector<double> out;
    const size_t at = gcode.find("Bounds: ");
    if (at == std::string::npos)
        return out;
    const std::string line = gcode.substr(at, gcode.find('\n', at) - at);
    for (size_t k = 0; k < line.size(); ++k) {
        if (line[k] != '[' && line[k] != ',')
            continue;
        out.push_back(std::strtod(line.c_str() + k + 1, nullptr));
    }
    return out;
}

// The header's bounds against the box of the moves, to the header's four
// decimals.
void expect_header_states_the_moves(const std::string& gcode) {
    const Read read = read_program(gcode);
    const Box& b = read.box;
    std::vector<double> moved = {b.min_x, b.max_x, b.min_y, b.max_y};
    if (read.z_words) {
        moved.push_back(b.min_z);
        moved.push_back(b.max_z);
    }
    const std::vector<double> stated = header_bounds(gcode);
    ASSERT_EQ(stated.size(), moved.size()) << gcode.substr(0, 400);
    for (size_t k = 0; k < moved.size(); ++k)
        EXPECT_NEAR(stated[k], moved[k], 1e-3) << "bound " << k;
}

class SetupSafetyApi : public velloran::test_support::EventsTest {
  protected:
    HttpResponse put(const std::string& target, const Json& body) {
        return client_->request("PUT", target, body.dump());
    }

    // A new project made with `body`; the stream follows it.
    std::string new_project(const Json& body) {
        const auto created = client_->post("/projects:new", body);
        EXPECT_EQ(created.status, 201u) << created.body;
        const std::string id = created.json()["id"];
        events_->subscribe_project(id);
        return id;
    }

    // The path of the drawing imported where it was drawn.
    std::string import(const std::string& id, const std::string& dxf) {
        const auto imported = client_->post("/projects/" + id + "/parts:import-dxf",
                                            Json{{"content", dxf}, {"preserve_position", true}});
        EXPECT_EQ(imported.status, 200u) << imported.body;
        const auto event = events_->next_of_type("part.imported");
        EXPECT_TRUE(event);
        return event ? (*event)["data"]["paths"][0]["id"].get<std::string>() : std::string();
    }

    std::string mill_preset() {
        const auto listed = client_->get(std::string("/tool_presets?tool_id=") + kMillTool);
        EXPECT_EQ(listed.status, 200u) << listed.body;
        for (const Json& preset : listed.json()) {
            if (preset["properties"].value("materials", "") == "Aluminum 6061")
                return preset["id"];
        }
        ADD_FAILURE() << "no preset of the mill: " << listed.body;
        return "";
    }

    std::string operation(const std::string& id, const Json& body) {
        const auto made = client_->post("/projects/" + id + "/operations", body);
        EXPECT_EQ(made.status, 200u) << made.body;
        const auto event = events_->next_of_type("operation.created");
        EXPECT_TRUE(event);
        return event ? (*event)["data"]["operation"]["id"].get<std::string>() : std::string();
    }

    std::string outline(const std::string& id, const std::string& path, double depth) {
        return operation(id, Json{{"type", "contour"},
                                  {"name", "Outline"},
                                  {"tool_preset_id", mill_preset()},
                                  {"edge", {{"path_id", path}}},
                                  {"properties", {{"endDepth", depth}, {"side", "OUTSIDE"}}}});
    }

    // Runs a job to its end; its last event's type.
    std::string generate(const std::string& id) {
        const auto ended = run_job(id, std::chrono::seconds(240));
        EXPECT_TRUE(ended);
        return ended ? (*ended)["type"].get<std::string>() + " " + (*ended)["data"].dump() : "";
    }

    Json validate(const std::string& id) {
        const auto answer = client_->post("/projects/" + id + "/toolpaths:validate");
        EXPECT_EQ(answer.status, 200u) << answer.body;
        return answer.json();
    }

    // The one program's text.
    std::string gcode(const std::string& id) {
        const auto exported =
            client_->post("/projects/" + id + "/export/gcode", Json{{"include_gcode", true}});
        EXPECT_EQ(exported.status, 200u) << exported.body;
        const Json answer = exported.json();
        EXPECT_EQ(answer["programs"].size(), 1u) << exported.body;
        return answer["programs"].empty() ? "" : answer["programs"][0]["gcode"].get<std::string>();
    }
};

// The messages of the issues of that severity, those that hold `part`.
std::vector<std::string> messages(const Json& report, const std::string& severity,
                                  const std::string& part = "") {
    std::vector<std::string> out;
    for (const Json& issue : report["issues"]) {
        const std::string message = issue["message"];
        if (issue["severity"] == severity && message.find(part) != std::string::npos)
            out.push_back(message);
    }
    return out;
}

// The rapids that end below the stock top over a point off the stock
// (work coordinates, the stock from (x0, y0) to (x1, y1)).
std::vector<std::string> rapids_down_off_stock(const std::vector<Motion>& moves, double x0,
                                               double y0, double x1, double y1) {
    std::vector<std::string> out;
    for (const Motion& m : moves) {
        const bool off = m.x < x0 || m.x > x1 || m.y < y0 || m.y > y1;
        if (m.g == 0 && m.z < 0.0 && off) {
            std::ostringstream text;
            text << "G0 X" << m.x << " Y" << m.y << " Z" << m.z;
            out.push_back(text.str());
        }
    }
    return out;
}

// The depths the cutting moves reach below the stock top.
std::set<double> cut_depths(const std::vector<Motion>& moves) {
    std::set<double> out;
    for (const Motion& m : moves) {
        if (m.g != 0 && m.z < 0.0)
            out.insert(m.z);
    }
    return out;
}

TEST_F(SetupSafetyApi, APartOffTheStockIsWarnedOfAndCutInStepsWithoutRapidsIntoIt) {
    // A 40 × 30 outline on a 60 × 50 × 6 stock, cut through.
    const std::string id =
        new_project(Json{{"name", "Typo"}, {"stock", Json{{"x", 60}, {"y", 50}, {"z", 6}}}});
    const std::string path = import(id, rectangle_dxf(10, 10, 40, 30));
    outline(id, path, -6);
    EXPECT_EQ(messages(validate(id), "warning", "outside the stock"), std::vector<std::string>{});
    ASSERT_TRUE(generate(id).starts_with("toolpath.job.completed"));
    const std::string program = gcode(id);
    expect_header_states_the_moves(program);
    const std::set<double> on_stock = cut_depths(motions(program));
    ASSERT_GT(on_stock.size(), 1u) << "the outline is cut in one pass on the stock";

    // X/Y zero typed 1000 for 100: the outline reaches 990 mm past the stock.
    ASSERT_EQ(put("/projects/" + id + "/setup/xy-zero", Json{{"x", 1000}, {"y", 0}}).status, 200u);
    const Json report = validate(id);
    EXPECT_EQ(messages(report, "warning", "outside the stock"),
              std::vector<std::string>{"Outline lies outside the stock by 990 mm: check the "
                                       "stock size and the X/Y zero"})
        << report.dump();
    ASSERT_TRUE(generate(id).starts_with("toolpath.job.completed"));
    const std::vector<Motion> off = motions(gcode(id));
    EXPECT_EQ(rapids_down_off_stock(off, -1000, 0, -940, 50), std::vector<std::string>{});
    EXPECT_EQ(cut_depths(off), on_stock);
}

TEST_F(SetupSafetyApi, AForgottenStockSizeIsWarnedOfAndNoRapidEntersTheStockPastIt) {
    // A new project's own stock, 100 × 100 × 20, under a 150 × 120 outline.
    const std::string id = new_project(Json::object());
    const std::string path = import(id, rectangle_dxf(0, 0, 150, 120));
    outline(id, path, -6);
    const Json report = validate(id);
    EXPECT_EQ(messages(report, "warning", "outside the stock"),
              std::vector<std::string>{"Outline lies outside the stock by 50 mm: check the "
                                       "stock size and the X/Y zero"})
        << report.dump();
    ASSERT_TRUE(generate(id).starts_with("toolpath.job.completed"));
    const std::vector<Motion> moves = motions(gcode(id));
    EXPECT_EQ(rapids_down_off_stock(moves, 0, 0, 100, 100), std::vector<std::string>{});
    EXPECT_GT(cut_depths(moves).size(), 1u);
}

TEST_F(SetupSafetyApi, PartsPastTheTravelAreCriticalBeforeTheJobAndTheExportSaysSo) {
    Json machine = {{"name", "Small router"},
                    {"min_rpm", 1000},
                    {"max_rpm", 24000},
                    {"max_feed_rate", 5000},
                    {"work_area", {{"x", 60}, {"y", 40}, {"z", 100}}},
                    {"gcode_dialect", "GRBL"}};
    const auto created = client_->post("/machines", machine);
    ASSERT_EQ(created.status, 204u) << created.body;
    const std::string machine_id =
        created.header("Location").value_or("").substr(std::string("/machines/").size());
    const std::string id =
        new_project(Json{{"name", "Big"}, {"stock", Json{{"x", 100}, {"y", 70}, {"z", 6}}}});
    ASSERT_EQ(put("/projects/" + id + "/setup/machine", Json{{"machine_id", machine_id}}).status,
              200u);
    const std::string path = import(id, rectangle_dxf(10, 10, 80, 50));
    outline(id, path, -3);

    // The outline cut from outside reaches past the 80 × 50 shape by the
    // band its tool sweeps, and the program from the work zero it starts
    // from and returns to.
    const Json before = validate(id);
    EXPECT_FALSE(before["ok"]);
    EXPECT_EQ(messages(before, "critical"),
              std::vector<std::string>{
                  "The parts reach past the machine's travel: X 96.7 mm of 60.0 mm, Y 66.7 mm "
                  "of 40.0 mm"})
        << before.dump();

    ASSERT_TRUE(generate(id).starts_with("toolpath.job.completed"));
    const std::vector<std::string> after = messages(validate(id), "critical");
    ASSERT_EQ(after.size(), 1u);
    EXPECT_TRUE(after[0].starts_with("The program reaches past the machine's travel: X "))
        << after[0];

    // Files for a machine are not written without a word ...
    const fs::path dir = home_folder("out");
    const auto refused =
        client_->post("/projects/" + id + "/export/gcode/files", Json{{"dir", dir.string()}});
    EXPECT_EQ(refused.status, 422u) << refused.body;
    EXPECT_EQ(refused.json()["message"],
              "the project has critical issues: " + after[0] +
                  "; fix them, or send export_anyway=true to write the files regardless");
    EXPECT_EQ(refused.json()["details"]["issues"][0]["message"], after[0]);
    EXPECT_TRUE(fs::is_empty(dir));
    // ... and when asked to go on, the answer lists what is wrong.
    const auto written = client_->post("/projects/" + id + "/export/gcode/files",
                                       Json{{"dir", dir.string()}, {"export_anyway", true}});
    ASSERT_EQ(written.status, 200u) << written.body;
    EXPECT_EQ(written.json()["issues"][0]["message"], after[0]);
    EXPECT_FALSE(fs::is_empty(dir));
    const auto listed = client_->post("/projects/" + id + "/export/gcode");
    ASSERT_EQ(listed.status, 200u) << listed.body;
    EXPECT_EQ(listed.json()["issues"][0]["message"], after[0]);
}

TEST_F(SetupSafetyApi, AnOperationWithoutAnEdgeIsRefusedByValidationByName) {
    const std::string id =
        new_project(Json{{"name", "No edge"}, {"stock", Json{{"x", 60}, {"y", 50}, {"z", 6}}}});
    import(id, rectangle_dxf(10, 10, 40, 30));
    // A client's typo: `edges` for `edge`.
    operation(id, Json{{"type", "pocket"},
                       {"name", "Pocket"},
                       {"tool_preset_id", mill_preset()},
                       {"edges", {{"path_id", "nothing"}}},
                       {"properties", {{"endDepth", -3}}}});
    const Json report = validate(id);
    EXPECT_FALSE(report["ok"]);
    EXPECT_EQ(messages(report, "critical"),
              std::vector<std::string>{"Pocket has no edge path: it has nothing to cut"})
        << report.dump();
}

TEST_F(SetupSafetyApi, OneFailingOperationLeavesTheOthersGeneratedAndExported) {
    const std::string id =
        new_project(Json{{"name", "Mixed"}, {"stock", Json{{"x", 60}, {"y", 50}, {"z", 6}}}});
    const std::string path = import(id, rectangle_dxf(10, 10, 40, 30));
    const std::string mill = mill_preset();
    operation(id, Json{{"type", "pocket"},
                       {"name", "Pocket"},
                       {"tool_preset_id", mill},
                       {"edge", {{"path_id", path}}},
                       {"properties", {{"endDepth", -1}}}});
    // A V-carve with a flat end mill cannot be planned.
    operation(id, Json{{"type", "vcarve"},
                       {"name", "Carve"},
                       {"tool_preset_id", mill},
                       {"edge", {{"path_id", path}}},
                       {"properties", {{"endDepth", -1}}}});
    outline(id, path, -3);
    const std::string ended = generate(id);
    ASSERT_TRUE(ended.starts_with("toolpath.job.completed")) << ended;
    const Json report = validate(id);
    ASSERT_FALSE(report["issues"].empty());
    EXPECT_EQ(report["issues"][0]["severity"], "warning");
    EXPECT_EQ(report["issues"][0]["source"], "Carve");
    EXPECT_TRUE(report["issues"][0]["message"].get<std::string>().starts_with(
        "Carve was left out of the toolpath: "))
        << report.dump();
    // The pocket and the outline are in the program.
    const std::vector<Motion> moves = motions(gcode(id));
    EXPECT_TRUE(cut_depths(moves).contains(-1.0));
    EXPECT_TRUE(cut_depths(moves).contains(-3.0));
}

TEST_F(SetupSafetyApi, ALaserFillsTurnsStayOnTheWork) {
    // A 20 mm square 10 mm in from the stock's edges, filled on the 10 W
    // laser at its own overscan: every move stays over the stock.
    const std::string id =
        new_project(Json{{"name", "Fill"}, {"stock", Json{{"x", 40}, {"y", 40}, {"z", 3}}}});
    ASSERT_EQ(put("/projects/" + id + "/setup/machine", Json{{"machine_id", kLaserMachine}}).status,
              200u);
    const std::string path = import(id, rectangle_dxf(10, 10, 20, 20));
    operation(id, Json{{"type", "laser_fill"},
                       {"name", "Fill"},
                       {"tool_preset_id", kEngravePreset},
                       {"edge", {{"path_id", path}}}});
    const std::string ended = generate(id);
    ASSERT_TRUE(ended.starts_with("toolpath.job.completed")) << ended;
    const std::string text = gcode(id);
    const std::vector<Motion> moves = motions(text);
    ASSERT_FALSE(moves.empty());
    double low_x = std::numeric_limits<double>::infinity();
    double low_y = low_x;
    double high_x = -low_x;
    double high_y = -low_x;
    for (const Motion& m : moves) {
        low_x = std::fmin(low_x, m.x);
        low_y = std::fmin(low_y, m.y);
        high_x = std::fmax(high_x, m.x);
        high_y = std::fmax(high_y, m.y);
    }
    EXPECT_GE(low_x, 0.0);
    EXPECT_GE(low_y, 0.0);
    EXPECT_LE(high_x, 40.0);
    EXPECT_LE(high_y, 40.0);
    // The arcs too, and without a Z word the header states no Z range.
    const Read read = read_program(text);
    EXPECT_FALSE(read.z_words);
    EXPECT_GE(read.box.min_x, 0.0);
    EXPECT_GE(read.box.min_y, 0.0);
    EXPECT_LE(read.box.max_x, 40.0);
    EXPECT_LE(read.box.max_y, 40.0);
    expect_header_states_the_moves(text);
}

}  // namespace
}  // namespace velloran::setup_safety_api_test
