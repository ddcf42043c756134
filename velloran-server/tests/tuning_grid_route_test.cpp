// POST /material-tuning-grid called directly over a seeded library in a
// scratch folder: the body reader, the handler's checks in their order,
// the builders' refusals passed on, and the answer and registration of a
// grid of each kind. A refusal registers nothing.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "project_file_support.hpp"
#include "rid_uri/library/library_db.hpp"
#include "velloran_server/core/registry/project_registry.hpp"
#include "velloran_server/core/session/project_session.hpp"
#include "velloran_server/http/tuning/tuning_grid_request.hpp"
#include "velloran_server/http/tuning/tuning_grid_routes.hpp"
#include "velloran_server/library/library_service.hpp"

namespace velloran_server::tuning_grid_route_test {
namespace {

namespace tuning = http::tuning;
using Json = nlohmann::ordered_json;
using server::ApiRequest;
using server::ApiResponse;

// Shipped rows of the seed data: the router (10000 to 30000 rpm), a 1/8"
// flat end mill and a laser of S 1000.
constexpr const char* kRouter = "d0000002-0000-0000-0000-000000000001";
// Serves both sides: refused where a laser is needed, accepted for the speed and bridge grids.
constexpr const char* kFlat = "d0000003-0000-0000-0000-000000000002";
constexpr const char* kLaser = "d0000003-0000-0000-0000-000000000007";

// Members are destroyed in reverse order, so state lets go of its library before dir, the folder
// the library file lies in, is destroyed.
struct Rig {
    testing::ScratchDir dir{"tuning-grid"};
    // Shared with state, which lets a test look at what the handler registered.
    std::shared_ptr<core::registry::ProjectRegistry> registry =
        std::make_shared<core::registry::ProjectRegistry>(30000);
    tuning::TuningGridState state;

    Rig() {
        auto db = rid_uri::library::open_library(dir.file("library.db"));
        EXPECT_TRUE(db) << db.error().to_string();
        state.registry = registry;
        state.library = std::make_shared<library::LibraryService>(std::move(*db));
    }

    // Takes the body as raw text, so that broken JSON and repeated keys reach the reader just as
    // written. No socket or route lookup is involved.
    ApiResponse post(const std::string& body) {
        ApiRequest request;
        request.method = server::Method::Post;
        request.path = "/material-tuning-grid";
        request.body = body;
        return tuning::material_tuning_grid(state, request);
    }
    ApiResponse post(const Json& body) { return post(body.dump()); }
    size_t open_projects() { return registry->snapshot_open_projects().size(); }
};

// A request that is accepted as it stands. The refusal cases each spoil a part of it, so the
// message they get can be traced to that change.
Json engrave_body() {
    return Json{{"mode", "engrave"}, {"machine_id", kRouter},
                {"tool_id", kLaser}, {"material_name", "Birch"},
                {"rows", 3},         {"cols", 2},
                {"feed_min", 1000},  {"feed_max", 3000},
                {"power_min", 100},  {"power_max", 200}};
}

// Works on its own copy, so calls can be nested and the caller's body is left as it was. Passing
// nullptr sends an explicit null, which is a different input from a missing key.
Json with(Json body, const std::string& key, Json value) {
    body[key] = std::move(value);
    return body;
}

Json without(Json body, const std::string& key) {
    body.erase(key);
    return body;
}

// The reader judges form, not completeness: an empty object is readable, and missing fields are
// left to the handler.
TEST(TuningGridRequest, UnreadableBodiesAreToldApart) {
    // Null is allowed for power_min and origin but not for rows, mode or a coordinate.
    // Whole-number fields refuse 3.0 and must fit in 32 bits: -2147483648 is read, one lower is
    // not. A number field such as feed_min takes 100 as well. A key given twice is refused inside
    // origin too, while unknown keys pass whatever they hold. After the object white space alone
    // may follow.
    const struct {
        const char* body;
        bool readable;
    } cases[] = {
        {"", false},
        {" \n\t", false},
        {"[]", false},
        {"{} {}", false},
        {"{} x", false},
        {"{}  \r\n", true},
        {R"({"rows":3.0})", false},
        {R"({"rows":null})", false},
        {R"({"rows":2147483648})", false},
        {R"({"rows":-2147483649})", false},
        {R"({"rows":-2147483648})", true},
        {R"({"mode":"cut","mode":"cut"})", false},
        {R"({"origin":{"x":1,"x":2}})", false},
        {R"({"mode":null})", false},
        {R"({"mode":3})", false},
        {R"({"feed_min":"100"})", false},
        {R"({"feed_min":100})", true},
        {R"({"power_min":null})", true},
        {R"({"power_min":1.5})", false},
        {R"({"origin":null})", true},
        {R"({"origin":[1,2]})", false},
        {R"({"origin":{"x":null}})", false},
        {R"({"origin":{"x":1,"note":"left"}})", true},
        {R"({"comment":{"deep":[1,{"a":true}]}})", true},
        {"{\"material_name\":\"\xff\"}", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tuning::read_material_tuning_grid_request(c.body).has_value(), c.readable)
            << c.body;
    }
    // Rows of -3 gets through because the range is checked later. A null power_min reads as
    // absent, and an origin with just x gets 0 for y.
    const auto read = tuning::read_material_tuning_grid_request(
        R"({"rows":-3,"feed_min":100,"power_min":null,"origin":{"x":5},"comment":1})");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->rows, -3);
    EXPECT_EQ(read->feed_min, 100.0);
    EXPECT_FALSE(read->power_min);
    ASSERT_TRUE(read->origin);
    EXPECT_EQ(read->origin->x, 5.0);
    EXPECT_EQ(read->origin->y, 0.0);
    // Nesting beyond the request bodies' limit is refused.
    std::string deep = R"({"comment":)" + std::string(200, '[') + std::string(200, ']') + "}";
    // Unknown keys are ignored but still count for depth: the 200 arrays sit under one.
    EXPECT_FALSE(tuning::read_material_tuning_grid_request(deep));
}

// Several cases hold more than one mistake, and the expected message shows which check comes
// first. Moving a check in the handler changes these answers.
TEST(TuningGridRoute, RefusalsAnswerInOrderAndRegisterNothing) {
    Rig rig;
    // Well formed but matching no row, so it passes the id check and fails the lookup with 404.
    // The message repeats it in the case it was sent.
    const std::string unknown = "0D6F0C57-9C5F-4B8E-9C2D-3A0B2F7E1A11";
    // For cut, the tool's kind is checked before the missing fields, so an end mill is refused
    // while material_thickness is absent as well. For speed it is the other way round: the laser
    // is named once rpm_min and the other fields are there. Limits come before missing fields, as
    // passes_max 5000 shows. Rows and columns of 2000 each pass their own limit of 2500, but their
    // product of 4000000 cells does not.
    const struct {
        const char* label;
        std::string body;
        unsigned status;
        // Compared in full, since the wording is part of what a client gets.
        std::string message;
    } cases[] = {
        {"white space", " \n ", 422, "invalid or missing JSON body"},
        {"rows 3.0", "{\"rows\":3.0}", 422, "invalid or missing JSON body"},
        {"key twice", R"({"mode":"cut","mode":"engrave"})", 422, "invalid or missing JSON body"},
        {"empty object", "{}", 422, "mode is required (engrave | cut | speed | depth | bridges)"},
        {"spaced mode", with(engrave_body(), "mode", " engrave").dump(), 422,
         "mode must be engrave | cut | speed | depth | bridges"},
        {"blank name", with(engrave_body(), "material_name", "   ").dump(), 422,
         "material_name is required"},
        {"no machine", without(engrave_body(), "machine_id").dump(), 422, "machine_id is required"},
        {"spaced machine", with(engrave_body(), "machine_id", std::string(" ") + kRouter).dump(),
         422, std::string("machine_id is not a valid id:  ") + kRouter},
        {"unknown machine", with(engrave_body(), "machine_id", unknown).dump(), 404,
         "no machine: " + unknown},
        {"blank tool", with(engrave_body(), "tool_id", "").dump(), 422, "tool_id is required"},
        {"tool no id", with(engrave_body(), "tool_id", "laser").dump(), 422,
         "tool_id is not a valid id: laser"},
        {"unknown tool", with(engrave_body(), "tool_id", unknown).dump(), 404,
         "no tool: " + unknown},
        {"cut with an end mill", with(with(engrave_body(), "mode", "cut"), "tool_id", kFlat).dump(),
         422, std::string("tool ") + kFlat + " is not a laser tool"},
        {"no power_min", without(engrave_body(), "power_min").dump(), 422,
         "power_min is required for this mode"},
        {"null power_max", with(engrave_body(), "power_max", nullptr).dump(), 422,
         "power_max is required for this mode"},
        {"cut fields", with(engrave_body(), "mode", "cut").dump(), 422,
         "material_thickness is required for this mode"},
        {"equal powers", with(engrave_body(), "power_min", 200).dump(), 422,
         "Invalid power bounds: min=200 max=200"},
        {"above the laser", with(engrave_body(), "power_max", 1001).dump(), 422,
         "powerMax 1001 exceeds tool maxPower 1000"},
        {"equal feeds", with(engrave_body(), "feed_min", 3000).dump(), 422,
         "Invalid feed bounds: min=3000.0 max=3000.0"},
        {"negative rows", with(engrave_body(), "rows", -4).dump(), 422,
         "rows must be a whole number between 2 and 2500, got -4"},
        {"a cell of no size", with(engrave_body(), "cell_size", 0).dump(), 422,
         "cell_size must be a finite number above 0 and at most 1000000.0, got 0.0"},
        {"a far origin", with(engrave_body(), "origin", Json{{"x", 0}, {"y", 2e6}}).dump(), 422,
         "origin.y must be a finite number between -1000000.0 and 1000000.0, got 2000000.0"},
        {"passes without end", with(with(engrave_body(), "mode", "cut"), "passes_max", 5000).dump(),
         422, "passes_max must be a whole number between 1 and 1000, got 5000"},
        {"too many cells", with(with(engrave_body(), "rows", 2000), "cols", 2000).dump(), 422,
         "A tuning grid of 4000000 cells is more than the limit of 2500; use fewer rows or "
         "columns"},
        {"speed with a laser", with(engrave_body(), "mode", "speed").dump(), 422,
         "rpm_min is required for this mode"},
        {"speed fields then the laser",
         with(with(with(with(with(engrave_body(), "mode", "speed"), "rpm_min", 12000), "rpm_max",
                        20000),
                   "depth_of_cut", 1),
              "pocket_depth", 2)
             .dump(),
         422, "A router tuning grid needs a rotary tool"},
        {"bridges need a feed", with(engrave_body(), "mode", "bridges").dump(), 422,
         "feed is required for this mode"},
    };
    for (const auto& c : cases) {
        const auto answer = rig.post(c.body);
        EXPECT_EQ(answer.status, c.status) << c.label << ": " << answer.body;
        const Json body = Json::parse(answer.body, nullptr, false);
        // The code follows from the status: 404 is not_found, and the 422 answers are
        // validation_failed.
        EXPECT_EQ(body["code"], c.status == 404 ? "not_found" : "validation_failed") << c.label;
        EXPECT_EQ(body["message"], c.message) << c.label;
        // Code and message are the whole answer, with no further members.
        EXPECT_EQ(body.size(), 2u) << c.label;
    }
    // All the cases share one rig, so a single check at the end covers every refusal above.
    EXPECT_EQ(rig.open_projects(), 0u);
}

// Follows one accepted request from its answer into the registry, where the session must agree
// with what the client was told.
TEST(TuningGridRoute, AnEngraveGridIsRegisteredAsANewProject) {
    Rig rig;
    // Upper-case ids and mode are read; the name keeps its spaces.
    std::string router = kRouter;
    // The cast matters because toupper is undefined for a negative char. In this id the leading d
    // is the one letter that changes.
    for (auto& c : router)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const auto answer =
        rig.post(with(with(with(engrave_body(), "mode", "ENGRAVE"), "machine_id", router),
                      "material_name", " Birch "));
    ASSERT_EQ(answer.status, 201u) << answer.body;
    EXPECT_FALSE(answer.headers.empty());
    const Json body = Json::parse(answer.body);
    EXPECT_EQ(body["mode"], "engrave");
    const auto open = rig.registry->snapshot_open_projects();
    ASSERT_EQ(open.size(), 1u);
    // Entries pair a project id with its session.
    EXPECT_EQ(body["project_id"], open[0].first);
    auto& session = *open[0].second;
    // The new session starts out counting one client, although nothing has connected to it here.
    EXPECT_EQ(session.clients.load(), 1);
    // project.opened is the session's one event.
    EXPECT_EQ(session.revision(), 1);
    // The name is joined on untrimmed, so the space after Birch and the one before the dash both
    // remain. The blank-name refusal does not mean that names are trimmed.
    EXPECT_EQ(session.project()->name(), " Birch  — Engrave tune grid");
    EXPECT_EQ(session.project()->machine()->name, "Default CNC Router");

    // No origin was sent, so the first cell lies at the default of 20, 20. Fields that belong to
    // other modes are present with 0 or an empty axis and are not left out.
    const Json first = body["cells"][0];
    // Members in their order; numbers compare by value.
    EXPECT_EQ(first, Json::parse(R"({"row":0,"col":0,"feed_rate":3000,"power":100,"num_passes":1,)"
                                 R"("z_step":0,"rpm":0,"depth_of_cut":0,"plunge_rate":0,"axis":"",)"
                                 R"("bridge_width":0,"origin":{"x":20,"y":20}})"));
    std::vector<std::pair<int, double>> order;
    for (const auto& cell : body["cells"])
        order.push_back({cell["power"].get<int>(), cell["feed_rate"].get<double>()});
    // Three rows from 100 to 200 give steps of (200 - 100) / 2 = 50 in power. Cells are listed by
    // rising power and, within a row, from the fastest feed to the slowest.
    EXPECT_EQ(order,
              (std::vector<std::pair<int, double>>{
                  {100, 3000}, {100, 1000}, {150, 3000}, {150, 1000}, {200, 3000}, {200, 1000}}));
}

// Both grids go through one rig, so the project count at the end also shows that each accepted
// request adds its own project.
TEST(TuningGridRoute, RouterAndBridgeGridsTakeTheirDefaults) {
    Rig rig;
    // Rows carry the spindle speed and columns the feed. The power_min is a field this mode has no
    // use for: it is accepted, and the cells still report power 0.
    const Json speed{{"mode", "speed"},   {"machine_id", kRouter},
                     {"tool_id", kFlat},  {"material_name", "MDF"},
                     {"rows", 2},         {"cols", 3},
                     {"feed_min", 500},   {"feed_max", 1500},
                     {"rpm_min", 12000},  {"rpm_max", 18000},
                     {"depth_of_cut", 1}, {"pocket_depth", 2},
                     {"power_min", 5}};
    const auto answer = rig.post(speed);
    ASSERT_EQ(answer.status, 201u) << answer.body;
    const Json body = Json::parse(answer.body);
    // Two rows of three columns.
    ASSERT_EQ(body["cells"].size(), 6u);
    // Row 0 from its slowest column; 20 mm cells 6 mm apart.
    const Json cell = body["cells"][0];
    // Listing starts at column 2, the one with feed 500, so a cell's place in the list is not its
    // column number.
    EXPECT_EQ(cell["col"], 2);
    EXPECT_EQ(cell["feed_rate"], 500);
    // The request gives no plunge rate; this value is filled in by the server.
    EXPECT_EQ(cell["plunge_rate"], 150);
    EXPECT_EQ(cell["rpm"], 12000);
    EXPECT_EQ(cell["power"], 0);
    // x is 20 + 2 * (20 + 6) = 72: the default origin plus two cells with their gaps. Row 0 leaves
    // y at 20.
    EXPECT_EQ(cell["origin"], (Json{{"x", 72}, {"y", 20}}));
    // The last cell belongs to row 1, which runs at the upper speed.
    EXPECT_EQ(body["cells"][5]["rpm"], 18000);

    // The mode is read in mixed case here. Rows may be 0 because a bridge grid has one row for
    // each axis, X, Y and XY, whatever the request says; cols is the number of strips in a row.
    const Json bridges{{"mode", "Bridges"},
                       {"machine_id", kRouter},
                       {"tool_id", kFlat},
                       {"material_name", "MDF"},
                       {"rows", 0},
                       {"cols", 3},
                       {"feed", 800},
                       {"rpm", 15000},
                       {"depth_of_cut", 1},
                       {"bridge_min", 0.5},
                       {"bridge_max", 2},
                       {"pocket_depth", 3},
                       {"origin", {{"x", 5}, {"y", 6}}}};
    const auto grid = rig.post(bridges);
    ASSERT_EQ(grid.status, 201u) << grid.body;
    const Json cells = Json::parse(grid.body)["cells"];
    ASSERT_EQ(cells.size(), 9u);
    const char* axes[] = {"X", "Y", "XY"};
    // Widths fall from bridge_max to bridge_min in steps of (2 - 0.5) / 2 = 0.75. These values are
    // exact in binary, so comparing them for equality works.
    const double widths[] = {2, 1.25, 0.5};
    // Cells come row by row and, unlike in the speed grid, from column 0 up. For i = 5 that is row
    // 1, column 2: axis Y with width 0.5.
    for (size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(cells[i]["row"], i / 3);
        EXPECT_EQ(cells[i]["col"], i % 3);
        EXPECT_EQ(cells[i]["axis"], axes[i / 3]);
        EXPECT_EQ(cells[i]["bridge_width"], widths[i % 3]);
        EXPECT_EQ(cells[i]["feed_rate"], 800);
        EXPECT_EQ(cells[i]["rpm"], 15000);
        EXPECT_EQ(cells[i]["depth_of_cut"], 1);
        // Unlike the speed grid, this one reports no plunge rate.
        EXPECT_EQ(cells[i]["plunge_rate"], 0);
    }
    // An origin in the request takes the place of the default 20, 20.
    EXPECT_EQ(cells[0]["origin"], (Json{{"x", 5}, {"y", 6}}));
    // The speed grid and the bridge grid.
    EXPECT_EQ(rig.open_projects(), 2u);

    // The generator's own refusal of one strip a row.
    const auto one = rig.post(with(bridges, "cols", 1));
    EXPECT_EQ(one.status, 422u);
    EXPECT_EQ(Json::parse(one.body)["message"],
              "A bridge grid needs at least 2 strips a row, got 1");
    // Still the two from before, so a refusal this late leaves no half-made project behind.
    EXPECT_EQ(rig.open_projects(), 2u);
}

}  // namespace
}  // namespace velloran_server::tuning_grid_route_test
