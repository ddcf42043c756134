// Every number member of every request body, sent just below its stated
// lowest value, just above its highest and as a number no double holds, is
// refused by its route with an answer that names the member and the bound,
// and nothing is stored. The members and their bounds come from the API
// document; each route gets one valid body (or a few, for members that only
// one form of the body carries), and the walk also checks that those bodies
// reach every number member the document declares.

#include <cctype>
#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "lib_base/number_text.hpp"
#include "project_file_support.hpp"
#include "request_numbers.hpp"
#include "rid_uri/persistence/sqlite.hpp"
#include "support/file_content.hpp"
#include "velloran_server/http/app/route_dispatch.hpp"
#include "velloran_server/launch/launch.hpp"
#include "velloran_server/server/api_document.hpp"
#include "velloran_server/server/build.hpp"

namespace velloran_server::request_number_ranges_test {
namespace {

using Json = nlohmann::ordered_json;
using server::ApiRequest;
using server::ApiResponse;
using server::Method;
using testing::RequestNumber;

// Shipped rows of the seed data: a router and a laser of S 1000.
constexpr const char* kRouter = "d0000002-0000-0000-0000-000000000001";
constexpr const char* kLaser = "d0000003-0000-0000-0000-000000000007";

// The cap of a sphere of radius 10 above z 5, bounded by one circle.
constexpr const char* kSphereCapStep = R"(ISO-10303-21;
HEADER;
FILE_DESCRIPTION((''),'2;1');
FILE_NAME('cap.step','',(''),(''),'','','');
FILE_SCHEMA(('AUTOMOTIVE_DESIGN'));
ENDSEC;
DATA;
#1=CARTESIAN_POINT('',(0.0,0.0,0.0));
#2=DIRECTION('',(0.0,0.0,1.0));
#3=DIRECTION('',(1.0,0.0,0.0));
#4=AXIS2_PLACEMENT_3D('',#1,#2,#3);
#5=SPHERICAL_SURFACE('',#4,10.);
#6=CARTESIAN_POINT('',(8.660254037844387,0.0,5.0));
#7=VERTEX_POINT('',#6);
#8=CARTESIAN_POINT('',(0.0,0.0,5.0));
#9=DIRECTION('',(0.0,0.0,1.0));
#10=DIRECTION('',(1.0,0.0,0.0));
#11=AXIS2_PLACEMENT_3D('',#8,#9,#10);
#12=CIRCLE('',#11,8.660254037844387);
#13=EDGE_CURVE('',#7,#7,#12,.T.);
#14=ORIENTED_EDGE('',*,*,#13,.T.);
#15=EDGE_LOOP('',(#14));
#16=FACE_OUTER_BOUND('',#15,.T.);
#17=ADVANCED_FACE('',(#16),#5,.T.);
#18=OPEN_SHELL('',(#17));
#19=SHELL_BASED_SURFACE_MODEL('',(#18));
ENDSEC;
END-ISO-10303-21;
)";

constexpr const char* kPanelSvg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="100mm"
    height="100mm" viewBox="0 0 100 100"><rect x="10" y="10" width="30" height="20"/></svg>)";

const Json& document() {
    static const Json doc = Json::parse(server::api_document_text());
    return doc;
}

struct Server {
    testing::ScratchDir dir{"request-numbers"};
    server::BuiltServer built;

    Server() {
        auto made = server::build_server(launch::starter_config(dir.file("library.db")),
                                         std::chrono::steady_clock::now());
        EXPECT_TRUE(made);
        built = std::move(*made);
    }

    ApiResponse call(Method method, const std::string& path, const std::string& body = "") {
        ApiRequest request;
        request.method = method;
        request.path = path;
        request.body = body;
        return http::app::dispatch_request(built.api->routes, std::move(request));
    }
    Json json(Method method, const std::string& path, const Json& body = nullptr) {
        const auto answer = call(method, path, body.is_null() ? "" : body.dump());
        EXPECT_LT(answer.status, 300u) << path << ": " << answer.body;
        return Json::parse(answer.body, nullptr, false);
    }
};

// One valid body of a route, which the walk then spoils member by member.
struct Row {
    std::string operation;
    Method method;
    std::string path;
    Json body;
    // What the refusals name where they name the record rather than its
    // member (the stock's "stock dimensions must be positive (got x, y, z)").
    std::string names = {};
    // What the refusals of a member name where they name it by the label
    // a form shows ("X Travel (mm)" for work_area.x).
    std::map<std::string, std::vector<std::string>> member_names = {};
};

// Where a number of the body lies: its JSON pointer, and its member in the
// document's form ("keep_outs[].x0").
struct Place {
    Json::json_pointer pointer;
    std::string member;
};

void number_places(const Json& value, const Json::json_pointer& at, const std::string& member,
                   std::vector<Place>& out) {
    if (value.is_number()) {
        out.push_back({at, member});
    } else if (value.is_object()) {
        for (const auto& [key, item] : value.items())
            number_places(item, at / key, member.empty() ? key : member + "." + key, out);
    } else if (value.is_array()) {
        // The first element stands for them all.
        if (!value.empty())
            number_places(value[0], at / 0, member + "[]", out);
    }
}

// The bound's text as a message writes it: 1000000 in "1000000.0" or
// "1000000", 0.5 as it is.
std::string bound_text(const Json& bound) {
    if (bound.is_number_integer())
        return bound.dump();
    const double value = bound.get<double>();
    if (value == std::trunc(value) && std::abs(value) < 1e15)
        return std::to_string(static_cast<int64_t>(value));
    return lib_base::format_number_text(value);
}

// A value just outside the bound: the bound itself where it is exclusive,
// else one step past it (1 for an integer).
Json past(const RequestNumber& number, bool above) {
    const Json& bound = above ? number.high : number.low;
    const bool exclusive = above ? number.high_exclusive : number.low_exclusive;
    if (exclusive)
        return bound;
    if (number.integer && bound.is_number_integer()) {
        if (above)
            return bound.is_number_unsigned() || bound.get<int64_t>() >= 0
                       ? Json(bound.get<uint64_t>() + 1)
                       : Json(bound.get<int64_t>() + 1);
        return Json(bound.get<int64_t>() - 1);
    }
    const double value = bound.get<double>();
    const double step = std::max(std::abs(value) * 1e-6, 1e-6);
    return Json(above ? value + step : value - step);
}

// The names a refusal of `member` must carry: its key, and for a
// coordinate the key of the point too ("corner_markers" and "x").
std::vector<std::string> names_of(const std::string& member) {
    std::vector<std::string> keys;
    size_t start = 0;
    while (start <= member.size()) {
        const size_t dot = member.find('.', start);
        std::string key = member.substr(start, dot - start);
        while (key.ends_with("[]"))
            key.resize(key.size() - 2);
        keys.push_back(key);
        if (dot == std::string::npos)
            break;
        start = dot + 1;
    }
    if (keys.size() >= 2 && keys.back().size() == 1)
        return {keys[keys.size() - 2], keys.back()};
    return {keys.back()};
}

// Whether the message names `name`: in any letter case, an underscore read
// as a blank too ("ramp_angle" in "Ramp angle must be positive").
bool names(const std::string& message, const std::string& name) {
    const auto fold = [](std::string text, bool blanks) {
        for (char& c : text) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (blanks && c == '_')
                c = ' ';
        }
        return text;
    };
    const std::string folded = fold(message, false);
    return folded.find(fold(name, false)) != std::string::npos ||
           folded.find(fold(name, true)) != std::string::npos;
}

// Whether the message states the bound: its number, for a bound of 0 the
// words "positive" or "negative", for the end of the 64-bit integers the
// word "integer".
bool states(const std::string& message, const std::string& bound) {
    if (message.find(bound) != std::string::npos)
        return true;
    if (bound == std::to_string(std::numeric_limits<int64_t>::max()))
        return message.find("integer") != std::string::npos;
    return bound == "0" && (message.find("positive") != std::string::npos ||
                            message.find("negative") != std::string::npos);
}

int64_t revision_of(Server& server, const std::string& project) {
    return server.json(Method::Get, "/projects/" + project)["revision"].get<int64_t>();
}

TEST(RequestNumbers, EachIsRefusedOutsideItsRangeByName) {
    Server server;
    const Json made = server.json(Method::Post, "/projects:new", Json{{"name", "Walk"}});
    const std::string project = made["id"];
    const std::string p = "/projects/" + project;
    server.json(Method::Post, p + "/parts:import-svg", Json{{"content", kPanelSvg}});
    const std::string part = server.json(Method::Get, p + "/parts")[0]["id"];
    const std::string path = server.json(Method::Get, p + "/parts/" + part + "/paths")[0]["id"];
    server.json(Method::Post, p + "/parts/" + part + "/modifiers",
                Json{{"type", "transform"}, {"translate_x", 1}});
    server.json(Method::Post, p + "/groups", Json{{"name", "G"}});
    const std::string group = server.json(Method::Get, p + "/groups")[0]["id"];
    server.json(Method::Post, p + "/operations", Json{{"type", "contour"}, {"name", "C"}});
    server.json(Method::Post, p + "/operations", Json{{"type", "surface_finish"}, {"name", "S"}});
    std::map<std::string, std::string> op;
    for (const Json& record : server.json(Method::Get, p + "/operations"))
        op[record["name"]] = p + "/operations/" + record["id"].get<std::string>();

    const Json point = {{"x", 1}, {"y", 2}, {"z", 3}};
    const Json keep_out = {{"id", ""},       {"name", "Clamp"}, {"shape", "RECTANGLE"},
                           {"x0", 0},        {"y0", 0},         {"x1", 40},
                           {"y1", 30},       {"radius", 0},     {"path_id", nullptr},
                           {"bottom", 0},    {"top", 25},       {"margin", 2},
                           {"frame", "WORK"}};
    const Json dogbone = {{"style", "CORNER"},
                          {"diameter", 3},
                          {"cut_side", "INSIDE"},
                          {"fillet_ratio", 0.1},
                          {"corner_markers", {point}}};
    const Json transform = {{"type", "transform"}, {"translate_x", 1},
                            {"translate_y", 2},    {"scale", 1.5},
                            {"rotation", 30},      {"pivot", {{"x", 5}, {"y", 5}}}};
    const Json group_properties = {
        {"h_feed_rate", 1000}, {"v_feed_rate", 300},
        {"depth_of_cut", 1},   {"stepover", 0.4},
        {"rpm", 12000},        {"finish_pass", 0.1},
        {"lead_radius", 1},    {"lead_length", 1},
        {"lead_overlap", 0.5}, {"entry_strategy", {{"type", "ramp"}, {"ramp_angle", 5}}}};
    const Json tabs = {{"mode", "auto"}, {"count", 4}, {"width", 6}, {"height", 2}};
    const Json manual_tabs = {
        {"mode", "manual"}, {"width", 6}, {"height", 2}, {"positions", {point}}};
    const Json ramp = {{"strategy", {{"type", "ramp"}, {"ramp_angle", 5}}}};
    // Every member any mode reads, each within its range: the range check
    // comes before the mode's own.
    const Json tuning = {{"mode", "engrave"},
                         {"machine_id", kRouter},
                         {"tool_id", kLaser},
                         {"material_name", "Birch"},
                         {"material_thickness", 3},
                         {"rows", 3},
                         {"cols", 2},
                         {"feed_min", 1000},
                         {"feed_max", 3000},
                         {"power_min", 100},
                         {"power_max", 200},
                         {"power", 150},
                         {"passes_min", 1},
                         {"passes_max", 4},
                         {"rpm_min", 10000},
                         {"rpm_max", 20000},
                         {"rpm", 15000},
                         {"depth_of_cut_min", 0.5},
                         {"depth_of_cut_max", 2},
                         {"depth_of_cut", 1},
                         {"pocket_depth", 2},
                         {"feed", 1000},
                         {"bridge_min", 1},
                         {"bridge_max", 4},
                         {"origin", {{"x", 20}, {"y", 20}}},
                         {"cell_size", 6},
                         {"cell_gap", 4}};
    // A machine with every number a machine body takes; the update edits
    // one the walk creates.
    const Json machine = {
        {"name", "Walk router"},
        {"min_rpm", 1000},
        {"max_rpm", 24000},
        {"max_feed_rate", 5000},
        {"max_cutting_rate", 3000},
        {"work_area", {{"x", 600}, {"y", 400}, {"z", 80}}},
        {"spin_up_time", 2},
        {"x_acceleration", 500},
        {"y_acceleration", 500},
        {"z_acceleration", 200},
        {"laser_scan_offset_mm", 0.1},
        {"accuracy_mm", 0.01},
        {"pin_row",
         {{"holes", {58, 203}},
          {"row_y", 20},
          {"edge", 20},
          {"diameter", 6},
          {"fit", 0.1},
          {"depth", 10},
          {"overcut", 0.1}}},
        {"tool_table", {{"pockets", 8}, {"tools", {{{"pocket", 2}, {"tool_id", kLaser}}}}}},
        {"program_number", 1000},
        {"output_decimals", 3},
        {"collet", {{"diameter", 20}, {"wall_angle", 45}}}};
    const auto created = server.call(Method::Post, "/machines", machine.dump());
    ASSERT_EQ(created.status, 204u) << created.body;
    std::string edited;
    for (const auto& [name, value] : created.headers)
        if (name == "Location")
            edited = value;
    ASSERT_FALSE(edited.empty());
    // The work area's refusals name the axis by its travel.
    const std::map<std::string, std::vector<std::string>> travel = {
        {"work_area.x", {"x", "travel"}},
        {"work_area.y", {"y", "travel"}},
        {"work_area.z", {"z", "travel"}}};
    const std::string part_path = p + "/parts/" + part;
    const std::vector<Row> rows = {
        {"newProject",
         Method::Post,
         "/projects:new",
         {{"name", "N"}, {"stock", {{"x", 100}, {"y", 80}, {"z", 10}}}}},
        {"setStock", Method::Put, p + "/setup/stock", {{"x", 100}, {"y", 80}, {"z", 10}}, "stock"},
        {"setXyZero", Method::Put, p + "/setup/xy-zero", {{"x", 0}, {"y", 0}}},
        {"setClearance", Method::Put, p + "/setup/clearance", {{"clearance", 5}}},
        {"setSafeZ", Method::Put, p + "/setup/safe-z", {{"safe_z", 10}}},
        {"setKeepOuts", Method::Put, p + "/setup/keep-outs", {{"keep_outs", {keep_out}}}},
        {"setWasteAreas",
         Method::Put,
         p + "/setup/waste-areas",
         {{"waste_areas", {{{"path_ids", {path}}, {"end_depth", -3}, {"side", "INSIDE"}}}}}},
        {"setProjectEntryStrategy", Method::Put, p + "/setup/entry-strategy", ramp},
        {"setOptimization",
         Method::Put,
         p + "/setup/optimization",
         {{"cross_operation_ordering_enabled", true},
          {"collinear_tolerance", 0.001},
          {"arc_fit_xy_tolerance", 0.01},
          {"arc_fit_z_tolerance", 0.01},
          {"arc_fit_min_arc_length", 0.5},
          {"arc_fit_min_arc_angle", 5},
          {"voxel_resolution", 0.5},
          {"auto_voxel_resolution", false}}},
        {"pushPartModifier", Method::Post, part_path + "/modifiers", transform},
        {"updatePartModifier", Method::Patch, part_path + "/modifiers/0", transform},
        {"queryPaths",
         Method::Post,
         part_path + "/paths:query",
         {{"bbox",
           {{"min", {{"x", 0}, {"y", 0}, {"z", 0}}}, {"max", {{"x", 90}, {"y", 90}, {"z", 0}}}}}}},
        {"setPathModifier", Method::Put, part_path + "/paths/" + path + "/modifier", dogbone},
        {"setPathModifiers",
         Method::Put,
         part_path + "/paths/" + path + "/modifiers",
         {{"modifiers", {dogbone}}}},
        {"setPathModifiersBatch",
         Method::Post,
         p + "/paths:modifiers",
         {{"paths", {{{"part_id", part}, {"path_id", path}, {"modifiers", {dogbone}}}}}}},
        {"createGroup",
         Method::Post,
         p + "/groups",
         {{"name", "H"}, {"properties", group_properties}}},
        {"updateGroupProperties", Method::Patch, p + "/groups/" + group + "/properties",
         group_properties},
        {"createOperation", Method::Post, p + "/operations", {{"type", "contour"}, {"tabs", tabs}}},
        {"createOperation",
         Method::Post,
         p + "/operations",
         {{"type", "contour"}, {"tabs", manual_tabs}}},
        {"createOperationsBatch",
         Method::Post,
         p + "/operations:batch",
         {{"operations", {{{"type", "contour"}, {"tabs", tabs}}}}}},
        {"createOperationsBatch",
         Method::Post,
         p + "/operations:batch",
         {{"operations", {{{"type", "contour"}, {"tabs", manual_tabs}}}}}},
        {"attachSurface",
         Method::Post,
         op["S"] + "/surface",
         {{"content", kSphereCapStep}, {"format", "step"}, {"chord", 0.5}}},
        {"setOperationTabs", Method::Put, op["C"] + "/tabs", tabs},
        {"setOperationTabs", Method::Put, op["C"] + "/tabs", manual_tabs},
        {"setOperationEntryPoint", Method::Put, op["C"] + "/entry_point", {{"point", point}}},
        {"setOperationEntryPoint", Method::Put, op["C"] + "/entry_point", {{"point", {1, 2, 3}}}},
        {"setOperationEntryStrategy", Method::Put, op["C"] + "/entry_strategy", ramp},
        {"exportSvg", Method::Post, p + "/export/svg", {{"stroke_width", 0.5}}},
        {"setGenerationPreferences",
         Method::Put,
         "/preferences/generation",
         {{"generation_debounce_ms", 500}}},
        {"materialTuningGrid", Method::Post, "/material-tuning-grid", tuning},
        {"createMachine", Method::Post, "/machines", machine, "", travel},
        {"updateMachine", Method::Put, edited, machine, "", travel},
    };

    // The number members each operation's body declares, by member.
    std::map<std::string, std::map<std::string, RequestNumber>> declared;
    for (const auto& [operation, schema] : testing::request_body_schemas(document()))
        for (const auto& number : testing::request_numbers(document(), schema))
            declared[operation].emplace(number.member, number);
    std::map<std::string, std::set<std::string>> reached;

    size_t probes = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.operation + " " + row.body.dump());
        ASSERT_TRUE(declared.contains(row.operation));
        // The body as it is is taken.
        const auto taken = server.call(row.method, row.path, row.body.dump());
        ASSERT_LT(taken.status, 300u) << taken.body;
        std::vector<Place> places;
        number_places(row.body, Json::json_pointer(), "", places);
        for (const Place& place : places) {
            SCOPED_TRACE(place.member);
            const auto found = declared[row.operation].find(place.member);
            ASSERT_NE(found, declared[row.operation].end()) << "a number the document lacks";
            const RequestNumber& number = found->second;
            reached[row.operation].insert(place.member);
            const int64_t before = revision_of(server, project);
            const std::string machines_before = server.call(Method::Get, "/machines").body;
            const auto renamed = row.member_names.find(place.member);
            const std::vector<std::string> named = renamed != row.member_names.end()
                                                       ? renamed->second
                                                   : row.names.empty() ? names_of(place.member)
                                                                       : std::vector{row.names};
            // A number past a bound is refused naming the member and the
            // bound; a number no double holds makes the body unreadable,
            // and the refusal names its place.
            const auto refused_with = [&](const std::string& text, const std::string& bound) {
                ++probes;
                const auto answer = server.call(row.method, row.path, text);
                EXPECT_GE(answer.status, 400u) << text << ": " << answer.body;
                EXPECT_LT(answer.status, 500u) << text << ": " << answer.body;
                const Json body = Json::parse(answer.body, nullptr, false);
                const std::string message = body.value("message", "");
                for (const std::string& name : bound.empty() ? names_of(place.member) : named) {
                    EXPECT_TRUE(names(message, name)) << text << ": " << message;
                }
                if (!bound.empty()) {
                    EXPECT_TRUE(states(message, bound)) << text << ": " << message;
                }
                EXPECT_EQ(revision_of(server, project), before) << text;
                EXPECT_EQ(server.call(Method::Get, "/machines").body, machines_before) << text;
            };
            for (const bool above : {false, true}) {
                Json spoiled = row.body;
                spoiled[place.pointer] = past(number, above);
                refused_with(spoiled.dump(), bound_text(above ? number.high : number.low));
            }
            // 1e999 reads as no finite number.
            Json marked = row.body;
            marked[place.pointer] = "@@";
            std::string text = marked.dump();
            text.replace(text.find("\"@@\""), 4, "1e999");
            refused_with(text, "");
        }
    }
    // The rows reach every number member of every body that has one.
    for (const auto& [operation, members] : declared) {
        for (const auto& [member, number] : members)
            EXPECT_TRUE(reached[operation].contains(member)) << operation << " " << member;
    }
    EXPECT_GT(probes, 300u);
}

// The ranges bound what a client writes, not what the library holds: every
// shipped machine, written back as it is read, is taken, and a machine
// stored with a value outside a range is still listed, then refused when
// it is written back unchanged and taken once the value is mended.
TEST(RequestNumbers, ShippedAndStoredMachinesOutliveTheRanges) {
    Server server;
    const Json shipped = server.json(Method::Get, "/machines");
    ASSERT_GE(shipped.size(), 5u);
    for (const Json& record : shipped) {
        SCOPED_TRACE(record["name"].get<std::string>());
        const std::string path = "/machines/" + record["id"].get<std::string>();
        const auto answer = server.call(Method::Put, path, record.dump());
        EXPECT_EQ(answer.status, 204u) << answer.body;
        Json again = server.json(Method::Get, path);
        again.erase("meta");
        Json sent = record;
        sent.erase("meta");
        EXPECT_EQ(again, sent);
    }

    // Beyond the travel, with a dowel of no size.
    ASSERT_TRUE(server.built.library->with_connection([&](rid_uri::persistence::Database& db) {
        return db.execute(
            std::string("UPDATE machine SET work_area_x = 6000, pin_d = 0 WHERE id = '") + kRouter +
            "'");
    }));
    const std::string path = std::string("/machines/") + kRouter;
    Json stored = server.json(Method::Get, path);
    EXPECT_EQ(stored["work_area"]["x"], 6000);
    EXPECT_EQ(stored["pin_row"]["diameter"], 0);
    bool listed = false;
    for (const Json& record : server.json(Method::Get, "/machines"))
        listed = listed || record["id"] == kRouter;
    EXPECT_TRUE(listed);
    const auto refused = server.call(Method::Put, path, stored.dump());
    EXPECT_EQ(refused.status, 422u);
    EXPECT_EQ(Json::parse(refused.body)["message"], "X Travel (mm) must be between 10 and 5000");
    stored["work_area"]["x"] = 5000;
    const auto dowel = server.call(Method::Put, path, stored.dump());
    EXPECT_EQ(dowel.status, 422u);
    EXPECT_EQ(Json::parse(dowel.body)["message"],
              "pin_row diameter must be a finite number above 0.0 and at most 5000.0, got 0.0");
    stored["pin_row"]["diameter"] = nullptr;
    EXPECT_EQ(server.call(Method::Put, path, stored.dump()).status, 204u);
    EXPECT_EQ(server.json(Method::Get, path)["work_area"]["x"], 5000);
}

}  // namespace
}  // namespace velloran_server::request_number_ranges_test
