// The project setup routes called directly: each route's refusals (with the
// project, its revision and its undo history read back unchanged), the
// values and events of accepted changes, undo of the commands, and the pin
// placement of the two-sided route.

#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "project_file_support.hpp"
#include "rid_uri/library/library_db.hpp"
#include "rid_uri/part/base_part.hpp"
#include "rid_uri/project/stock_stage.hpp"
#include "velloran_server/core/registry/project_registry.hpp"
#include "velloran_server/http/project/setup/setup_routes.hpp"
#include "velloran_server/http/support/commands.hpp"

namespace velloran_server::setup_routes_test {
namespace {

namespace setup = http::project::setup;
namespace engine = rid_uri::project;
using Json = nlohmann::ordered_json;
using lib_base::Uuid;
using server::ApiRequest;
using server::ApiResponse;

struct Heard {
    std::string type;
    Json data;
};

struct Rig {
    testing::ScratchDir dir{"setup-routes"};
    std::shared_ptr<setup::SetupRoutesState> state = std::make_shared<setup::SetupRoutesState>();
    std::vector<server::RouteEntry> routes;
    std::string id;
    std::shared_ptr<core::session::ProjectSession> session;
    std::shared_ptr<engine::Project> project;
    std::vector<Heard> heard;

    explicit Rig(bool with_library = false) {
        state->registry = std::make_shared<core::registry::ProjectRegistry>(30000);
        if (with_library) {
            auto db = rid_uri::library::open_library(dir.file("library.db"));
            EXPECT_TRUE(db);
            state->library = std::make_shared<library::LibraryService>(std::move(*db));
        }
        project = testing::new_project();
        auto registered = state->registry->register_new_project(project);
        id = registered.id;
        session = registered.session;
        session->set_event_listener(std::make_shared<const core::session::EventListener>(
            [this](const core::session::SharedEvent& event, int64_t) {
                heard.push_back({core::event_type_name(*event), core::event_data(*event)});
            }));
        routes = setup::setup_routes(state);
    }

    ApiResponse put(std::string_view operation, std::string body,
                    std::optional<std::string> if_match = std::nullopt) {
        ApiRequest request;
        request.method = server::Method::Put;
        request.params = {{"id", id}};
        request.body = std::move(body);
        if (if_match)
            request.headers.push_back({"if-match", *if_match});
        for (const auto& route : routes) {
            if (route.operation == operation)
                return route.handler(request);
        }
        ADD_FAILURE() << "no route " << operation;
        return {};
    }
    ApiResponse put(std::string_view operation, const Json& body) {
        return put(operation, body.dump());
    }

    // The data of the setup events heard since the last call.
    std::vector<Json> setup_events() {
        std::vector<Json> out;
        for (const Heard& h : heard) {
            if (h.type == "project.setup.changed")
                out.push_back(h.data);
        }
        heard.clear();
        return out;
    }
    size_t undo_depth() {
        std::shared_lock read(session->write_lock);
        return session->history.undo.size();
    }
    std::string next_undo() {
        return http::support::undo_state_snapshot(*session).next_undo_description.value_or("");
    }
};

Json body_of(const ApiResponse& answer) {
    return Json::parse(answer.body);
}

std::string header(const ApiResponse& answer, std::string_view name) {
    for (const auto& [key, value] : answer.headers) {
        if (key == name)
            return value;
    }
    return "";
}

TEST(SetupRoutes, EachSettingIsOneCommandWithItsEvent) {
    Rig rig;
    struct Case {
        std::string_view operation;
        Json body;
        std::string label;
        Json event;
    };
    const Case cases[] = {
        {"setMaterial", {{"material", 12}}, "Set material", {{"material", "12"}}},
        {"setMaterial", {{"material", nullptr}}, "Set material", {{"material", ""}}},
        {"setStock",
         {{"x", 600}, {"y", 300}, {"z", 18.5}, {"w", "ignored"}},
         "Set stock",
         {{"stock", {{"x", 600.0}, {"y", 300.0}, {"z", 18.5}}}}},
        {"setXyZero",
         {{"x", -50}, {"y", -25}},
         "Set X/Y zero",
         {{"xy_zero", {{"x", -50.0}, {"y", -25.0}}}}},
        {"setClearance", {{"clearance", 0}}, "Set clearance", {{"clearance", 0.0}}},
        {"setSafeZ", {{"safe_z", 12.5}}, "Set safe Z", {{"safe_z", 12.5}}},
        {"setSkimLifts", {{"skim_lifts", false}}, "Set skimming lifts", {{"skim_lifts", false}}},
        {"setZDatum", {{"z_datum", "SPOILBOARD"}}, "Set Z datum", {{"z_datum", "SPOILBOARD"}}},
        {"setProjectName", {{"name", "  Shelf \t"}}, "Rename project", {{"name", "Shelf"}}},
        {"setNotes", {{"notes", "glue first"}}, "Set notes", {{"notes", "glue first"}}},
        {"setNotes", {{"notes", nullptr}}, "Set notes", {{"notes", nullptr}}},
        {"setProjectEntryStrategy",
         {{"strategy", {{"type", "RAMP"}, {"ramp_angle", 5}}}},
         "Set entry strategy",
         {{"entry_strategy", {{"type", "ramp"}, {"ramp_angle", 5.0}}}}},
        {"setWorkOffset", {{"work_offset", "G55"}}, "Set work offset", {{"work_offset", "G55"}}},
        {"setWorkOffset",
         {{"work_offset", nullptr}},
         "Set work offset",
         {{"work_offset", nullptr}}},
        {"setBackWorkOffset",
         {{"back_work_offset", "G59"}},
         "Set back work offset",
         {{"back_work_offset", "G59"}}},
    };
    int64_t revision = rig.session->revision();
    for (const Case& c : cases) {
        const ApiResponse answer = rig.put(c.operation, c.body);
        ASSERT_EQ(answer.status, 200u) << c.operation << ": " << answer.body;
        const int64_t now = rig.session->revision();
        EXPECT_GT(now, revision);
        revision = now;
        EXPECT_EQ(body_of(answer), (Json{{"revision", now}}));
        EXPECT_EQ(header(answer, "X-Project-Revision"), std::to_string(now));
        EXPECT_EQ(rig.setup_events(), std::vector<Json>{c.event}) << c.operation;
        EXPECT_EQ(rig.next_undo(), c.label);
    }
    const engine::Project& p = *rig.project;
    EXPECT_EQ(p.material(), "");
    EXPECT_EQ(p.stock(), (engine::Vec3{600, 300, 18.5}));
    EXPECT_EQ(p.xy_zero(), (engine::Xy{-50, -25}));
    EXPECT_EQ(p.clearance(), 0.0);
    EXPECT_EQ(p.safe_z(), 12.5);
    EXPECT_FALSE(p.skim_lifts());
    EXPECT_EQ(p.z_datum(), engine::ZDatum::Spoilboard);
    EXPECT_EQ(p.name(), "Shelf");
    EXPECT_EQ(p.notes(), std::nullopt);
    EXPECT_EQ(p.entry_strategy(), rid_uri::property::EntryStrategy::ramp(5.0));
    EXPECT_EQ(p.work_offset(), std::nullopt);
    EXPECT_EQ(p.back_work_offset(), engine::WorkOffset::G59);
}

// Every refusal answers before anything changes.
TEST(SetupRoutes, RefusalsChangeNothing) {
    Rig rig;
    const std::string long_name(256, 'n');
    struct Case {
        std::string_view operation;
        std::string body;
        unsigned status;
        std::string message;
    };
    const Case cases[] = {
        {"setMaterial", "[1]", 400, "invalid or missing JSON body"},
        {"setMaterial", R"({"other":1})", 400, "missing required field: material"},
        {"setMachine", R"({"other":1})", 400, "missing required field: machine_id"},
        {"setMachine", R"({"machine_id":5})", 400, "missing required field: machine_id"},
        {"setMachine", R"({"machine_id":"lathe"})", 404, "no machine: lathe"},
        {"setMachine", R"({"machine_id":"lathe","initial":1})", 422, "initial must be a boolean"},
        {"setProjectName", R"({})", 400, "missing required field: name"},
        {"setProjectName", R"({"name":7})", 400, "missing required field: name"},
        {"setProjectName", R"({"name":" \t "})", 422, "name must not be empty"},
        {"setProjectName", R"({"name":")" + long_name + R"("})", 422,
         "name is too long (max 255 characters)"},
        {"setProjectName", R"({"name":"a/b"})", 422, R"(name must not contain any of \/:*?"<>|)"},
        {"setNotes", R"({})", 400, "missing required field: notes"},
        {"setWorkOffset", R"({})", 400, "missing required field: work_offset"},
        {"setWorkOffset", R"({"work_offset":"g54"})", 422,
         "work_offset must be G54 | G55 | G56 | G57 | G58 | G59 | null"},
        {"setBackWorkOffset", R"({})", 400, "missing required field: back_work_offset"},
        {"setStock", R"({"x":100,"y":"1","z":18})", 422, "stock requires numeric x, y, z"},
        {"setStock", R"({"x":100,"y":0,"z":18})", 422,
         "stock dimensions must be positive (got 100.0, 0.0, 18.0)"},
        {"setStock", R"({"x":0.00001,"y":12345678,"z":-2})", 422,
         "stock dimensions must be positive (got 1.0E-5, 1.2345678E7, -2.0)"},
        {"setXyZero", R"({"x":1})", 422, "xy_zero requires numeric x, y"},
        {"setClearance", R"({"clearance":-1})", 422,
         "clearance must be a non-negative finite number"},
        {"setClearance", R"({})", 422, "clearance must be a non-negative finite number"},
        {"setSafeZ", R"({"safe_z":"5"})", 422, "safe_z must be a non-negative finite number"},
        {"setSkimLifts", R"({"skim_lifts":1})", 422, "skim_lifts must be a boolean"},
        {"setZDatum", R"({"z_datum":"stock_top"})", 422, "z_datum must be STOCK_TOP | SPOILBOARD"},
        {"setProjectEntryStrategy", R"({"strategy":null})", 422,
         "strategy must be an EntryStrategy object"},
        {"setProjectEntryStrategy", R"({"strategy":{"type":"ramp","ramp_angle":0}})", 422,
         "invalid entry strategy: Ramp angle must be positive, got: 0"},
        {"setOptimization", R"({"auto_voxel_resolution":"yes"})", 422,
         "invalid optimization config: auto_voxel_resolution: invalid type: string \"yes\", "
         "expected a boolean"},
        {"setOptimization", R"({"collinear_tolerance":null})", 422,
         "invalid optimization config: collinear_tolerance: invalid type: null, expected f64"},
        {"setOptimization", R"({"arc_fit_z_tolerance":0.1,"arc_fit_ztolerance":0.2})", 422,
         "invalid optimization config: duplicate field `arc_fit_z_tolerance`"},
        // Every stored number within its range, every text within its length.
        {"setStock", R"({"x":1e308,"y":10,"z":18})", 422,
         "stock.x must be a finite number between 0.0 and 1000000.0, got 1.0E308"},
        {"setXyZero", R"({"x":0,"y":-1e308})", 422,
         "xy_zero.y must be a finite number between -1000000.0 and 1000000.0, got -1.0E308"},
        {"setClearance", R"({"clearance":1e308})", 422,
         "clearance must be a finite number between 0.0 and 1000000.0, got 1.0E308"},
        {"setSafeZ", R"({"safe_z":2e6})", 422,
         "safe_z must be a finite number between 0.0 and 1000000.0, got 2000000.0"},
        {"setOptimization", R"({"voxel_resolution":-1e308})", 422,
         "invalid optimization config: voxel_resolution must be a finite number between 0.0 and "
         "1000000.0, got -1.0E308"},
        {"setNotes", R"({"notes":")" + std::string(65537, 'n') + R"("})", 422,
         "notes is 65537 bytes long, more than the limit of 65536"},
        {"setMaterial", R"({"material":")" + std::string(257, 'm') + R"("})", 422,
         "material is 257 characters long, more than the limit of 256"},
    };
    const int64_t revision = rig.session->revision();
    for (const Case& c : cases) {
        const ApiResponse answer = rig.put(c.operation, c.body);
        EXPECT_EQ(answer.status, c.status) << c.operation << " " << c.body;
        EXPECT_EQ(body_of(answer)["message"], c.message) << c.operation << " " << c.body;
    }
    EXPECT_EQ(rig.session->revision(), revision);
    EXPECT_EQ(rig.undo_depth(), 0u);
    EXPECT_TRUE(rig.heard.empty());
    EXPECT_EQ(rig.project->name(), "Sign");

    // 255 characters (not bytes) are accepted.
    std::string at_limit;
    for (int i = 0; i < 255; ++i)
        at_limit += "é";
    EXPECT_EQ(rig.put("setProjectName", Json{{"name", at_limit}}).status, 200u);

    // A stale revision wins over a bad body.
    const ApiResponse stale = rig.put("setStock", "not json", "0");
    EXPECT_EQ(stale.status, 409u);
    EXPECT_EQ(body_of(stale)["current_revision"], rig.session->revision());
    ApiRequest unknown;
    unknown.params = {{"id", "no-such-project"}};
    unknown.body = "{}";
    EXPECT_EQ(rig.routes.front().handler(unknown).status, 404u);
}

// The undo history keeps the newest commands within its byte budget: long
// notes push the oldest out long before the count limit.
TEST(SetupRoutes, UndoHistoryIsBoundedInBytes) {
    Rig rig;
    {
        std::unique_lock write(rig.session->write_lock);
        rig.session->history.max_bytes = size_t{1} << 20;
    }
    const std::string note(60000, 'n');
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ(rig.put("setNotes", Json{{"notes", note + std::to_string(i)}}).status, 200u);
    // Each command holds two notes of 60 kB: eight fit in 1 MiB.
    EXPECT_GE(rig.undo_depth(), 7u);
    EXPECT_LE(rig.undo_depth(), 9u);
    EXPECT_EQ(rig.next_undo(), "Set notes");
    // The newest stays even when it alone is over the budget.
    {
        std::unique_lock write(rig.session->write_lock);
        rig.session->history.max_bytes = 1;
    }
    ASSERT_EQ(rig.put("setNotes", Json{{"notes", note}}).status, 200u);
    EXPECT_EQ(rig.undo_depth(), 1u);
    EXPECT_EQ(rig.project->notes(), note);
}

TEST(SetupRoutes, OptimizationReplacesTheWholeRecord) {
    Rig rig;
    ASSERT_EQ(rig.put("setOptimization", Json::object()).status, 200u);
    EXPECT_EQ(rig.project->optimization(),
              (engine::OptimizationConfig{0, 0, 0, 0, 0, 0, false, false}));
    ASSERT_EQ(rig.put("setOptimization", Json{{"voxel_resolution", 0.5},
                                              {"arc_fit_ztolerance", 0.01},
                                              {"collinear_tolerance", -1},
                                              {"unknown", true}})
                  .status,
              200u);
    EXPECT_EQ(rig.project->optimization(),
              (engine::OptimizationConfig{-1, 0, 0.01, 0, 0, 0.5, false, false}));
    const std::vector<Json> events = rig.setup_events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1], (Json{{"optimization",
                                {{"cross_operation_ordering_enabled", false},
                                 {"collinear_tolerance", -1.0},
                                 {"arc_fit_xy_tolerance", 0.0},
                                 {"arc_fit_z_tolerance", 0.01},
                                 {"arc_fit_min_arc_length", 0.0},
                                 {"arc_fit_min_arc_angle", 0.0},
                                 {"voxel_resolution", 0.5},
                                 {"auto_voxel_resolution", false}}}}));

    // Stored as sent, yet generation cannot hang on it: 0 takes the
    // default resolution, and one too fine for the voxel budget is refused
    // before any voxel is made.
    ASSERT_EQ(rig.put("setOptimization", Json{{"voxel_resolution", 0}}).status, 200u);
    EXPECT_EQ(engine::effective_voxel_resolution(*rig.project), engine::kDefaultVoxelResolution);
    ASSERT_EQ(rig.put("setOptimization", Json{{"voxel_resolution", 1e-9}}).status, 200u);
    EXPECT_EQ(rig.project->optimization().voxel_resolution, 1e-9);
    const auto stock = engine::build_stock_volume(*rig.project, 0, 0);
    ASSERT_FALSE(stock);
    EXPECT_TRUE(stock.error().message().starts_with("stock grid too large: it would hold "))
        << stock.error().message();
}

// The machine a project starts with: an untouched project takes it with no
// undo entry and stays unmodified; a changed one takes it as an edit.
TEST(SetupRoutes, AStartingMachineLeavesAnUntouchedProjectUnmodified) {
    Rig rig(/*with_library=*/true);
    const std::vector<std::string> machines = rig.state->library->with_connection([](auto& db) {
        auto stmt = db.prepare("SELECT id FROM machine ORDER BY id LIMIT 2").value();
        std::vector<std::string> ids;
        while (stmt.step().value())
            ids.push_back(stmt.text("id").value().value());
        return ids;
    });
    ASSERT_EQ(machines.size(), 2u);
    const int64_t start = rig.session->revision();
    const ApiResponse given =
        rig.put("setMachine", Json{{"machine_id", machines[0]}, {"initial", true}});
    ASSERT_EQ(given.status, 200u) << given.body;
    EXPECT_EQ(rig.project->machine()->id.to_string(), machines[0]);
    EXPECT_EQ(header(given, "X-Project-Revision"), std::to_string(rig.session->revision()));
    std::vector<std::string> types;
    for (const Heard& h : rig.heard)
        types.push_back(h.type);
    EXPECT_EQ(types, std::vector<std::string>{"project.setup.changed"});
    EXPECT_EQ(rig.session->revision(), start + 1);
    EXPECT_EQ(rig.undo_depth(), 0u);
    EXPECT_FALSE(rig.session->dirty.load());
    rig.heard.clear();

    ASSERT_EQ(rig.put("setSafeZ", Json{{"safe_z", 8}}).status, 200u);
    ASSERT_EQ(rig.put("setMachine", Json{{"machine_id", machines[1]}, {"initial", true}}).status,
              200u);
    EXPECT_EQ(rig.project->machine()->id.to_string(), machines[1]);
    EXPECT_EQ(rig.undo_depth(), 2u);
    EXPECT_EQ(rig.next_undo(), "Set machine");
    EXPECT_TRUE(rig.session->dirty.load());
}

TEST(SetupRoutes, UndoRestoresTheValueSeenAtTheFirstApply) {
    Rig rig(/*with_library=*/true);
    const engine::Machine before = *rig.project->machine();
    const std::string machine = rig.state->library->with_connection([](auto& db) {
        auto stmt = db.prepare("SELECT id FROM machine ORDER BY id LIMIT 1").value();
        EXPECT_TRUE(stmt.step().value());
        return stmt.text("id").value().value();
    });
    const std::string braced = "{" + machine + "}";
    ASSERT_EQ(rig.put("setMachine", Json{{"machine_id", braced}}).status, 200u);
    EXPECT_EQ(rig.project->machine()->id.to_string(), machine);
    EXPECT_EQ(rig.setup_events(), (std::vector<Json>{Json{{"machine_id", machine}}}));
    ASSERT_TRUE(http::support::undo_last_command(*rig.session));
    EXPECT_EQ(*rig.project->machine(), before);  // the whole record, by value
    EXPECT_EQ(rig.setup_events(), (std::vector<Json>{Json{{"machine_id", before.id.to_string()}}}));

    // A change between two sets: the second's undo restores what it replaced.
    ASSERT_EQ(rig.put("setSafeZ", Json{{"safe_z", 8}}).status, 200u);
    ASSERT_EQ(rig.put("setSafeZ", Json{{"safe_z", 9}}).status, 200u);
    rig.setup_events();
    ASSERT_TRUE(http::support::undo_last_command(*rig.session));
    EXPECT_EQ(rig.project->safe_z(), 8.0);
    EXPECT_EQ(rig.setup_events(), (std::vector<Json>{Json{{"safe_z", 8.0}}}));
    ASSERT_TRUE(http::support::redo_last_command(*rig.session));
    EXPECT_EQ(rig.project->safe_z(), 9.0);
    EXPECT_EQ(rig.setup_events(), (std::vector<Json>{Json{{"safe_z", 9.0}}}));
}

// ---- keep-outs ----

Json rectangle(double x0, double y0, double x1, double y1, Json extra = Json::object()) {
    Json k = {{"name", "Clamp"}, {"shape", "RECTANGLE"}, {"x0", x0},  {"y0", y0},       {"x1", x1},
              {"y1", y1},        {"bottom", 0},          {"top", 20}, {"frame", "WORK"}};
    for (const auto& [key, value] : extra.items())
        k[key] = value;
    return k;
}

// A project holding one part: a closed 10 mm square and an open line.
struct PartRig : Rig {
    std::string square_id;
    std::string line_id;

    explicit PartRig(engine::Vec3 stock = {300, 200, 12}, double part_x = 10) {
        project->set_stock(stock);
        auto square = std::make_shared<rid_uri::path::BasePath>(
            Uuid::new_v4(), "square",
            rid_uri::path::SegmentList{
                rid_uri::path::PathSegment::line({part_x, 10, 0}, {part_x + 10, 10, 0}),
                rid_uri::path::PathSegment::line({part_x + 10, 10, 0}, {part_x + 10, 20, 0}),
                rid_uri::path::PathSegment::line({part_x + 10, 20, 0}, {part_x, 20, 0}),
                rid_uri::path::PathSegment::line({part_x, 20, 0}, {part_x, 10, 0})},
            true);
        auto line = std::make_shared<rid_uri::path::BasePath>(
            Uuid::new_v4(), "line",
            rid_uri::path::SegmentList{
                rid_uri::path::PathSegment::line({part_x + 2, 12, 0}, {part_x + 4, 12, 0})},
            false);
        square_id = square->id().to_string();
        line_id = line->id().to_string();
        rid_uri::part::PathMap paths{{square->id(), square}, {line->id(), line}};
        project->add_part(
            std::make_shared<rid_uri::part::BasePart>(Uuid::new_v4(), "Part", std::move(paths)));
    }
};

TEST(SetupKeepOuts, RecordsAreCheckedWhileReadAndOutlinesWhileApplied) {
    PartRig rig;
    const std::string repeated = Uuid::new_v4().to_string();
    Json list = Json::array({rectangle(100, 50, 20, 10, {{"id", repeated}, {"name", "first"}}),
                             Json{{"shape", "CIRCLE"},
                                  {"x0", 5},
                                  {"y0", 5},
                                  {"radius", 3},
                                  {"bottom", 0},
                                  {"top", 1},
                                  {"frame", "MACHINE"},
                                  {"x", 1}},
                             rectangle(0, 0, 1, 1, {{"id", repeated}, {"name", "second"}})});
    ASSERT_EQ(rig.put("setKeepOuts", Json{{"keep_outs", list}}).status, 200u);
    const std::vector<Json> events = rig.setup_events();
    ASSERT_EQ(events.size(), 1u);
    const Json& put = events[0]["keep_outs"];
    ASSERT_EQ(put.size(), 2u);
    // The later of one id stays, in the earlier one's place.
    EXPECT_EQ(put[0]["id"], repeated);
    EXPECT_EQ(put[0]["name"], "second");
    EXPECT_EQ(put[1]["shape"], "CIRCLE");
    EXPECT_EQ(put[1]["id"].get<std::string>().size(), 36u);  // a new id
    EXPECT_EQ(rig.project->keep_outs().size(), 2u);
    // The rectangle's corners are normalised.
    ASSERT_EQ(rig.put("setKeepOuts", Json{{"keep_outs", {rectangle(100, 50, 20, 10)}}}).status,
              200u);
    const Json normalised = rig.setup_events()[0]["keep_outs"][0];
    EXPECT_EQ((std::vector<double>{normalised["x0"], normalised["y0"], normalised["x1"],
                                   normalised["y1"]}),
              (std::vector<double>{20, 10, 100, 50}));
    const auto kept = rig.project->keep_outs();

    const Json five = Json::array({rectangle(0, 0, 1, 1), rectangle(0, 0, 1, 1),
                                   rectangle(0, 0, 1, 1, {{"top", 0}}), rectangle(0, 0, 1, 1),
                                   rectangle(0, 0, 1, 1)});
    struct Case {
        Json body;
        unsigned status;
        std::string message;
    };
    const Case cases[] = {
        {Json::object(), 400, "missing required field: keep_outs"},
        {{{"keep_outs", 5}}, 422, "keep_outs: invalid type: integer `5`, expected a sequence"},
        {{{"keep_outs", {rectangle(0, 0, 1, 1, {{"x0", "1"}})}}},
         422,
         "keep_outs: invalid type: string \"1\", expected f64"},
        {{{"keep_outs", {rectangle(0, 0, 1, 1, {{"x0", 9223372036854775808.0}})}}},
         422,
         "keep_outs: x0 must be a finite number between -1000000.0 and 1000000.0, got "
         "9.223372036854776E18"},
        {{{"keep_outs", {rectangle(0, 0, 1, 1, {{"x1", 2000000}})}}},
         422,
         "keep_outs: x1 must be a finite number between -1000000.0 and 1000000.0, got 2000000.0"},
        {{{"keep_outs", {rectangle(0, 0, 1, 1, {{"margin", -1}})}}},
         422,
         "keep_outs: margin must be a finite number between 0.0 and 1000000.0, got -1.0"},
        {{{"keep_outs", {rectangle(0, 0, 1, 1, {{"shape", "rectangle"}})}}},
         422,
         "shape must be RECTANGLE, CIRCLE or PATH"},
        {{{"keep_outs", {rectangle(0, 0, 1, 1, {{"frame", "work"}})}}},
         422,
         "frame must be WORK or MACHINE"},
        {{{"keep_outs", {rectangle(0, 0, 1, 1, {{"id", "nope"}})}}}, 422, "no id: nope"},
        {{{"keep_outs", {rectangle(0, 0, 1, 1, {{"shape", "PATH"}, {"path_id", "x"}})}}},
         422,
         "no path: x"},
        {{{"keep_outs", {rectangle(0, 0, 1, 1, {{"bottom", 5}, {"top", 5}})}}},
         422,
         "A keep-out's top must be above its bottom, got 5 to 5"},
        {{{"keep_outs", {rectangle(0, 0, 1, 1, {{"bottom", -1}})}}},
         422,
         "A keep-out stands on or above the spoilboard, got a bottom of -1"},
        {{{"keep_outs", {rectangle(20, 0, 20, 1)}}},
         422,
         "A keep-out rectangle needs a width and a depth"},
        {{{"keep_outs", five}}, 422, "A keep-out's top must be above its bottom, got 0 to 0"},
        {{{"keep_outs", {rectangle(0, 0, 1, 1, {{"shape", "PATH"}, {"path_id", rig.line_id}})}}},
         422,
         "Path line is open; a keep-out is the area of a closed path"},
    };
    const int64_t revision = rig.session->revision();
    const size_t depth = rig.undo_depth();
    for (const Case& c : cases) {
        const ApiResponse answer = rig.put("setKeepOuts", c.body);
        EXPECT_EQ(answer.status, c.status) << c.body.dump();
        EXPECT_EQ(body_of(answer)["message"], c.message) << c.body.dump();
        EXPECT_EQ(rig.project->keep_outs(), kept) << c.body.dump();
    }
    EXPECT_EQ(rig.session->revision(), revision);
    EXPECT_EQ(rig.undo_depth(), depth);
    EXPECT_TRUE(rig.setup_events().empty());

    // A path keep-out on the closed square is accepted; undo puts the
    // rectangle back.
    ASSERT_EQ(
        rig.put("setKeepOuts",
                Json{{"keep_outs",
                      {rectangle(0, 0, 1, 1, {{"shape", "PATH"}, {"path_id", rig.square_id}})}}})
            .status,
        200u);
    ASSERT_TRUE(http::support::undo_last_command(*rig.session));
    EXPECT_EQ(rig.project->keep_outs(), kept);
}

// ---- waste areas ----

TEST(SetupWasteAreas, RefusalsInOrderAndAtApply) {
    PartRig rig;
    const std::string missing = Uuid::new_v4().to_string();
    struct Case {
        Json body;
        unsigned status;
        std::string message;
    };
    const Case cases[] = {
        {Json::object(), 400, "missing required field: waste_areas"},
        {{{"waste_areas", {{{"path_ids", "x"}}}}},
         422,
         "waste_areas: invalid type: string \"x\", expected a sequence"},
        {{{"waste_areas", {{{"path_ids", {"x"}}, {"end_depth", -1}, {"side", "inside"}}}}},
         422,
         "side must be INSIDE or OUTSIDE"},
        {{{"waste_areas", {{{"path_ids", {"x"}}, {"end_depth", -1}, {"side", "INSIDE"}}}}},
         422,
         "no path: x"},
        {{{"waste_areas", {{{"path_ids", {"x"}}, {"end_depth", -1e308}, {"side", "INSIDE"}}}}},
         422,
         "waste_areas: end_depth must be a finite number between -1000000.0 and 1000000.0, got "
         "-1.0E308"},
        {{{"waste_areas", {{{"path_ids", Json::array()}, {"end_depth", -1}, {"side", "INSIDE"}}}}},
         422,
         "A waste area needs at least one path"},
        {{{"waste_areas",
           {{{"path_ids", {rig.square_id, rig.line_id}}, {"end_depth", 2}, {"side", "OUTSIDE"}}}}},
         422,
         "A waste area's depth must be below the stock top, got 2"},
        {{{"waste_areas",
           {{{"path_ids", {rig.square_id, rig.line_id}}, {"end_depth", -3}, {"side", "OUTSIDE"}}}}},
         422,
         "Only one path's outside can be waste"},
        {{{"waste_areas", {Json::array({Json::array({missing}), -2, "INSIDE"})}}},
         422,
         "No path " + missing + " in the project"},
        {{{"waste_areas", {{{"path_ids", {rig.line_id}}, {"end_depth", -1}, {"side", "INSIDE"}}}}},
         422,
         "Path line is open; waste is the area of a closed path"},
    };
    const Json area = {{"path_ids", {rig.square_id}}, {"end_depth", -0.5}, {"side", "INSIDE"}};
    ASSERT_EQ(rig.put("setWasteAreas", Json{{"waste_areas", {area}}}).status, 200u);
    EXPECT_EQ(rig.setup_events(), (std::vector<Json>{Json{{"waste_areas", {area}}}}));
    const auto kept = rig.project->waste_areas();
    const int64_t revision = rig.session->revision();
    for (const Case& c : cases) {
        const ApiResponse answer = rig.put("setWasteAreas", c.body);
        EXPECT_EQ(answer.status, c.status) << c.body.dump();
        EXPECT_EQ(body_of(answer)["message"], c.message) << c.body.dump();
        EXPECT_EQ(rig.project->waste_areas(), kept) << c.body.dump();
    }
    EXPECT_EQ(rig.session->revision(), revision);
    EXPECT_TRUE(rig.setup_events().empty());

    // OUTSIDE round the square, which holds the line: accepted. A part
    // moved out of it makes the same request fail, naming its path.
    const Json outside = {
        {"waste_areas", {{{"path_ids", {rig.square_id}}, {"end_depth", -1}, {"side", "OUTSIDE"}}}}};
    ASSERT_EQ(rig.put("setWasteAreas", outside).status, 200u);
    ASSERT_TRUE(http::support::undo_last_command(*rig.session));
    auto far = std::make_shared<rid_uri::path::BasePath>(
        Uuid::new_v4(), "far",
        rid_uri::path::SegmentList{rid_uri::path::PathSegment::line({200, 150, 0}, {210, 150, 0})},
        false);
    rig.project->add_part(std::make_shared<rid_uri::part::BasePart>(
        Uuid::new_v4(), "Far", rid_uri::part::PathMap{{far->id(), far}}));
    const ApiResponse blocked = rig.put("setWasteAreas", outside);
    EXPECT_EQ(blocked.status, 422u);
    EXPECT_EQ(body_of(blocked)["message"],
              "Path far lies outside the selected path, so its outside cannot be waste");
    EXPECT_EQ(rig.project->waste_areas(), kept);

    // An empty list removes every area; undo brings them back.
    ASSERT_EQ(rig.put("setWasteAreas", Json{{"waste_areas", Json::array()}}).status, 200u);
    EXPECT_TRUE(rig.project->waste_areas().empty());
    ASSERT_TRUE(http::support::undo_last_command(*rig.session));
    EXPECT_EQ(rig.project->waste_areas(), kept);
}

// ---- two-sided ----

TEST(SetupTwoSided, PinsOnTheDefaultRow) {
    Rig rig;
    rig.project->set_stock({600, 300, 18});
    const int64_t revision = rig.session->revision();
    ASSERT_EQ(rig.put("setTwoSided", Json{{"two_sided", {{"turn", "END_FOR_END"}}}}).status, 200u);
    const auto placed = rig.project->two_sided();
    ASSERT_TRUE(placed);
    EXPECT_DOUBLE_EQ(placed->pitch, 435.0);
    EXPECT_DOUBLE_EQ(placed->pins[0].x, 82.5);
    EXPECT_DOUBLE_EQ(placed->pins[1].x, 517.5);
    EXPECT_DOUBLE_EQ(placed->pins[0].y, 20.0);
    EXPECT_DOUBLE_EQ(placed->hole_diameter, 6.1);
    const std::vector<Json> events = rig.setup_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["two_sided"],
              (Json{{"turn", "END_FOR_END"},
                    {"pins", {{{"x", 82.5}, {"y", 20.0}}, {{"x", 517.5}, {"y", 20.0}}}},
                    {"hole_diameter", 6.1},
                    {"pitch", 435.0}}));
    ASSERT_EQ(events[0]["groups"].size(), 2u);
    EXPECT_EQ(events[0]["operations"].size(), 2u);

    // The same setting again: a new revision and event all the same.
    const int64_t after_first = rig.session->revision();
    EXPECT_GT(after_first, revision);
    ASSERT_EQ(rig.put("setTwoSided", Json{{"two_sided", {{"turn", "END_FOR_END"}}}}).status, 200u);
    EXPECT_GT(rig.session->revision(), after_first);
    EXPECT_EQ(rig.setup_events().size(), 1u);

    // Bottom holding an operation keeps the project two-sided.
    const auto bottom = engine::side_group(*rig.project, rid_uri::operation::Side::Bottom);
    ASSERT_TRUE(bottom);
    ASSERT_TRUE(bottom->add_child(rid_uri::operation::OperationGroup::create("Back")));
    const ApiResponse refused = rig.put("setTwoSided", Json{{"two_sided", nullptr}});
    EXPECT_EQ(refused.status, 422u);
    EXPECT_EQ(body_of(refused)["message"],
              "Move or delete the operations in Bottom before making the project one-sided");
    bottom->remove_child(bottom->children().front());
    ASSERT_EQ(rig.put("setTwoSided", Json{{"two_sided", nullptr}}).status, 200u);
    EXPECT_EQ(rig.project->two_sided(), std::nullopt);
    EXPECT_EQ(rig.project->root_group()->child_count(), 0u);
    EXPECT_EQ(rig.setup_events()[0]["two_sided"], Json());

    // Undo makes it two-sided again with the old pins and both side groups.
    ASSERT_TRUE(http::support::undo_last_command(*rig.session));
    EXPECT_EQ(rig.project->two_sided(), placed);
    EXPECT_EQ(rig.project->root_group()->child_count(), 2u);
}

TEST(SetupTwoSided, RefusalsNameWhyNoPinsFit) {
    struct Case {
        engine::Vec3 stock;
        std::optional<double> part_x;  // a 10 mm square part at X, Y 10
        engine::MachinePinRow row;
        Json body;
        unsigned status;
        std::string message;
    };
    engine::MachinePinRow one_hole;
    one_hole.holes = std::vector<int32_t>{58};
    const Case cases[] = {
        {{600, 300, 18},
         std::nullopt,
         {},
         Json::object(),
         400,
         "missing required field: two_sided"},
        {{600, 300, 18},
         std::nullopt,
         {},
         {{"two_sided", 1}},
         422,
         "two_sided must be an object or null"},
        {{600, 300, 18},
         std::nullopt,
         {},
         {{"two_sided", {{"turn", "SIDE_OVER_SIDE"}}}},
         422,
         "turn must be END_FOR_END"},
        {{600, 300, 18},
         std::nullopt,
         one_hole,
         {{"two_sided", {{"turn", "END_FOR_END"}}}},
         422,
         "the machine has no pin row: it needs at least two pin holes"},
        {{600, 20, 18},
         std::nullopt,
         {},
         {{"two_sided", {{"turn", "END_FOR_END"}}}},
         422,
         "the stock does not reach the pin row"},
        {{100, 300, 18},
         std::nullopt,
         {},
         {{"two_sided", {{"turn", "END_FOR_END"}}}},
         422,
         "the stock is too short for the innermost pin pair clear of its ends"},
    };
    for (const Case& c : cases) {
        PartRig rig(c.stock, c.part_x.value_or(10));
        if (!c.part_x)
            rig.project->remove_part(*rig.project->parts().front());
        rig.project->set_machine(engine::Machine::create("Router").with_pin_row(c.row));
        const ApiResponse answer = rig.put("setTwoSided", c.body);
        EXPECT_EQ(answer.status, c.status) << c.message;
        EXPECT_EQ(body_of(answer)["message"], c.message);
        EXPECT_EQ(rig.project->two_sided(), std::nullopt);
        EXPECT_EQ(rig.undo_depth(), 0u);
    }

    // Parts where every pair's pins fall: the span and the first longer stock.
    PartRig blocked({600, 300, 18});
    auto wide = std::make_shared<rid_uri::path::BasePath>(
        Uuid::new_v4(), "wide",
        rid_uri::path::SegmentList{rid_uri::path::PathSegment::line({50, 0, 0}, {550.4, 0, 0}),
                                   rid_uri::path::PathSegment::line({550.4, 0, 0}, {550.4, 40, 0}),
                                   rid_uri::path::PathSegment::line({550.4, 40, 0}, {50, 40, 0}),
                                   rid_uri::path::PathSegment::line({50, 40, 0}, {50, 0, 0})},
        true);
    blocked.project->add_part(std::make_shared<rid_uri::part::BasePart>(
        Uuid::new_v4(), "Wide", rid_uri::part::PathMap{{wide->id(), wide}}));
    const ApiResponse answer =
        blocked.put("setTwoSided", Json{{"two_sided", {{"turn", "END_FOR_END"}}}});
    EXPECT_EQ(answer.status, 422u);
    EXPECT_EQ(body_of(answer)["message"],
              "the pins would land in the parts, which span 540 mm; lengthen the stock to 765 mm "
              "for a 725 mm pin pitch");
}

}  // namespace
}  // namespace velloran_server::setup_routes_test
