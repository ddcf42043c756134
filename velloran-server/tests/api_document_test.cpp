// The API document against the route list the server build assembles: every
// served operation described, every described operation served, with the
// document's parameter names mapped back to the server's; the document's
// own shape (its parts, counts and references); and the route lookup's
// overlaps and edge cases on the live list.

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "request_numbers.hpp"
#include "velloran_server/http/app/route_dispatch.hpp"
#include "velloran_server/http/support/error_code.hpp"
#include "velloran_server/launch/launch.hpp"
#include "velloran_server/server/api_document.hpp"
#include "velloran_server/server/build.hpp"

namespace velloran_server::api_document_test {
namespace {

using Json = nlohmann::ordered_json;
using server::Method;
// (method in lower case, path template, operation name)
using Operation = std::tuple<std::string, std::string, std::string>;

// Parsed on the first call and then shared by the tests as one constant value. The ordered JSON
// type keeps keys in the order of the text, which the order-sensitive checks in ShapeAndCounts
// rely on. Being constant, a lookup with [] can't add a missing key, so the key has to exist.
const Json& document() {
    static const Json doc = Json::parse(server::api_document_text());
    return doc;
}

// The lower-case names equal the method keys of a path item in the document, so the two sides
// compare as plain strings. The last return is reached just for a value outside the enumerators;
// it would then show up as an extra "?" entry in the per-method counts.
std::string method_name(Method method) {
    switch (method) {
        case Method::Get:
            return "get";
        case Method::Post:
            return "post";
        case Method::Put:
            return "put";
        case Method::Patch:
            return "patch";
        case Method::Delete:
            return "delete";
    }
    return "?";
}

// Starts at index 1 to skip the leading slash, so "/projects/{project_id}/tools" gives "projects",
// "{project_id}", "tools". Positions in the result are what server_template tests, with the
// collection name at 0 and its item id at 1.
std::vector<std::string> split(const std::string& path) {
    std::vector<std::string> segments;
    size_t start = 1;
    // The comparison includes the size so that a trailing slash yields a final empty segment:
    // "/a/" gives "a" and "", which server_template joins back to "/a/". With a plain less-than
    // the slash would be lost and two different paths would compare equal.
    while (start <= path.size()) {
        const size_t slash = path.find('/', start);
        const size_t end = slash == std::string::npos ? path.size() : slash;
        segments.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return segments;
}

// A document path with the server's parameter names: the project and
// library item ids are {id}, the project's own tools and presets {toolId}
// and {presetId}, operation and path groups both {groupId}; the project id
// of the project-file download keeps its name.
std::string server_template(const std::string& path) {
    // The one path returned unmapped. Passed through the loop below, its segment 1 would become
    // {id} and no longer equal the served template.
    if (path == "/projects/{project_id}/diagnostics/file")
        return path;
    // Names that translate the same way wherever they stand. Ids whose server name depends on
    // position, such as project_id, are left out on purpose of the lookup: position is tested
    // first, and a name found in neither place makes at() throw, so a new document parameter fails
    // the test until it is mapped here.
    const std::map<std::string, std::string> plain = {
        {"operation_id", "opId"}, {"part_id", "partId"},        {"path_id", "pathId"},
        {"group_id", "groupId"},  {"path_group_id", "groupId"}, {"job_id", "jobId"},
        {"index", "index"},       {"exc_id", "exc_id"}};
    std::string out;
    const auto segments = split(path);
    for (size_t i = 0; i < segments.size(); ++i) {
        std::string segment = segments[i];
        const size_t open = segment.find('{');
        if (open != std::string::npos) {
            const size_t close = segment.find('}', open);
            const std::string name = segment.substr(open + 1, close - open - 1);
            std::string mapped;
            // Position decides before the name does. In "/projects/{project_id}/tools/{x}" segment
            // 1 becomes {id} and segment 3, under "projects" and "tools", becomes {toolId}; the
            // name inside those braces is not looked at.
            if (i == 1 &&
                (segments[0] == "projects" || segments[0] == "machines" || segments[0] == "tools" ||
                 segments[0] == "tool_presets" || segments[0] == "materials"))
                mapped = "id";
            else if (i == 3 && segments[0] == "projects" && segments[2] == "tools")
                mapped = "toolId";
            else if (i == 3 && segments[0] == "projects" && segments[2] == "tool_presets")
                mapped = "presetId";
            else
                mapped = plain.at(name);
            // Text around the braces is kept, so "{project_id}:save" at position 1 becomes
            // "{id}:save". One placeholder per segment is handled; a second one in the same
            // segment would stay as written.
            segment = segment.substr(0, open) + "{" + mapped + "}" + segment.substr(close + 1);
        }
        out += "/" + segment;
    }
    return out;
}

// Builds a whole server from the starter configuration and takes the route list from it, so the
// tests see the rows as assembled rather than a copy kept by hand. The list is returned by value
// because the built server is local to this function.
std::vector<server::RouteEntry> live_routes() {
    auto built =
        server::build_server(launch::starter_config(":memory:"), std::chrono::steady_clock::now());
    // A fatal ASSERT can't be used in a function that returns a value, so the failure is recorded
    // here and an empty list goes back. The callers then fail on their counts or lookups instead
    // of reading a result that isn't there.
    EXPECT_TRUE(built);
    if (!built)
        return {};
    return built->api->routes;
}

// Separates operations from the other keys of a path item. A path item can also hold "parameters",
// which applies to the operations beside it and must not be counted as one; ShapeAndCounts checks
// that no other kind of key occurs.
const std::set<std::string> kMethods = {"get", "post", "put", "patch", "delete"};

// Paths are returned with the document's own parameter names. Callers that compare them with
// served routes have to pass them through server_template first.
std::set<Operation> document_operations() {
    std::set<Operation> out;
    for (const auto& [path, item] : document()["paths"].items()) {
        for (const auto& [method, operation] : item.items()) {
            if (kMethods.contains(method))
                out.insert({method, path, operation["operationId"].get<std::string>()});
        }
    }
    return out;
}

TEST(ApiDocument, DescribesEveryServedOperationAndServesEveryDescribedOne) {
    const auto routes = live_routes();
    std::set<Operation> served;
    std::map<std::string, int> per_method;
    std::vector<std::string> service;
    for (const auto& route : routes) {
        // Counted before the unnamed rows are set aside, so these totals cover the full route
        // list, including the two service rows.
        ++per_method[method_name(route.method)];
        // A row with an empty operation name is a service route that the document leaves out. Its
        // path is kept in a vector, so the check below fixes both which rows these are and their
        // order in the route list.
        if (route.operation.empty()) {
            service.push_back(std::string(route.path));
            continue;
        }
        // The insert reports false when the same method, path and operation name were already
        // present, so a route registered twice fails here instead of vanishing into the set.
        EXPECT_TRUE(served
                        .insert({method_name(route.method), std::string(route.path),
                                 std::string(route.operation)})
                        .second)
            << route.path;
    }
    // The figures depend on each other and change together: 47 + 48 + 33 + 3 + 11 = 142 rows, less
    // the 2 service rows leaves 140 served operations. Adding a route means updating the total,
    // its method's count and, for a named one, the served count.
    EXPECT_EQ(routes.size(), 142u);
    EXPECT_EQ(per_method,
              (std::map<std::string, int>{
                  {"get", 47}, {"post", 48}, {"put", 33}, {"patch", 3}, {"delete", 11}}));
    EXPECT_EQ(service, (std::vector<std::string>{"/health", "/openapi.json"}));
    EXPECT_EQ(served.size(), 140u);

    std::set<Operation> described;
    for (const auto& [method, path, name] : document_operations()) {
        // The event stream is described but has no row in the route list, so it is checked for its
        // method and path and then kept out of the comparison. It accounts for the document's 141
        // operations against the 140 served.
        if (name == "subscribeEvents") {
            EXPECT_EQ(std::tie(method, path),
                      std::make_tuple(std::string("get"), std::string("/v1/events")));
            continue;
        }
        described.insert({method, server_template(path), name});
    }
    // Two membership loops instead of one set comparison, so that a failure names the single
    // operation and the side it is missing from. Since the triples include the operation name, a
    // renamed operation is reported once in both directions.
    for (const auto& operation : served)
        EXPECT_TRUE(described.contains(operation))
            << "served, not described: " << std::get<0>(operation) << " " << std::get<1>(operation)
            << " " << std::get<2>(operation);
    for (const auto& operation : described)
        EXPECT_TRUE(served.contains(operation))
            << "described, not served: " << std::get<0>(operation) << " " << std::get<1>(operation)
            << " " << std::get<2>(operation);
}

TEST(ApiDocument, LiteralRowsWinAndEdgeCasesMatchAsTheLookupRules) {
    const auto routes = live_routes();
    struct Case {
        Method method;
        std::string path;
        std::string operation;  // empty: no row
        std::map<std::string, std::string> params;
    };
    // The cases pin down several rules. A literal segment beats a parameter, so "types" is not
    // taken as an operation id. The ":save" suffix splits off for POST, while for GET it stays
    // part of the id, "p1:save". An empty id matches no row, as in "/projects/:save" or
    // "/projects//undo". Percent escapes are decoded in parameters, "a%20b" becoming "a b". A
    // known path with an unserved method, PATCH on "/debug/exceptions", finds nothing.
    const std::vector<Case> cases = {
        {Method::Get, "/projects/p1/operations/types", "listOperationTypes", {{"id", "p1"}}},
        {Method::Get,
         "/projects/p1/operations/abc",
         "getOperation",
         {{"id", "p1"}, {"opId", "abc"}}},
        {Method::Get, "/tools/kinds", "listToolKinds", {}},
        {Method::Get, "/tool_presets/descriptors", "listToolPresetDescriptors", {}},
        {Method::Post, "/projects/p1:save", "saveProject", {{"id", "p1"}}},
        {Method::Get, "/projects/p1:save", "getProject", {{"id", "p1:save"}}},
        {Method::Post, "/projects/:save", "", {}},
        {Method::Get, "/projects//undo", "", {}},
        {Method::Get, "/projects/", "", {}},
        {Method::Get, "/v1/projects", "", {}},
        {Method::Get, "/tools/a%20b", "getTool", {{"id", "a b"}}},
        {Method::Delete, "/debug/exceptions", "clearCapturedExceptions", {}},
        {Method::Get, "/debug/exceptions", "listCapturedExceptions", {}},
        {Method::Patch, "/debug/exceptions", "", {}},
    };
    for (const Case& c : cases) {
        const auto match = http::app::find_route(routes, c.method, c.path);
        if (c.operation.empty()) {
            // The message reads through the match, which holds because the streamed part is
            // evaluated just when the expectation fails, that is, when a row was found.
            EXPECT_FALSE(match) << c.path << " reached " << match->entry->operation;
            continue;
        }
        // Fatal, because the lines below read through the match. The first missing row therefore
        // ends the test and later cases are not run.
        ASSERT_TRUE(match) << c.path;
        EXPECT_EQ(match->entry->operation, c.operation) << c.path;
        EXPECT_EQ(match->params, c.params) << c.path;
    }
    // Kept out of the table because this row exists but has an empty operation name, and in the
    // table an empty name means that no row is expected.
    const auto document_row = http::app::find_route(routes, Method::Get, "/openapi.json");
    ASSERT_TRUE(document_row);
    EXPECT_EQ(document_row->entry->operation, "");
}

// Every object key of the document, depth first.
void collect_keys(const Json& value, std::vector<std::string>& keys) {
    // Keys are appended before their members are walked, and repeats are kept. Property names
    // inside schemas are collected too, so the key bans in ShapeAndCounts also apply to a schema
    // property called "security".
    if (value.is_object()) {
        for (const auto& [key, member] : value.items()) {
            keys.push_back(key);
            collect_keys(member, keys);
        }
    } else if (value.is_array()) {
        for (const auto& element : value)
            collect_keys(element, keys);
    }
}

// Takes the value of a "$ref" as a string and does not descend into it; a value of another type
// makes get throw. The references are collected as written, repeats included, and resolved by the
// caller.
void collect_refs(const Json& value, std::vector<std::string>& refs) {
    if (value.is_object()) {
        for (const auto& [key, member] : value.items()) {
            if (key == "$ref")
                refs.push_back(member.get<std::string>());
            else
                collect_refs(member, refs);
        }
    } else if (value.is_array()) {
        for (const auto& element : value)
            collect_refs(element, refs);
    }
}

// Names come back in document order, so comparing the result with a vector checks the order as
// well as the names. Copy it into a set where order should not matter, as the schema check does.
std::vector<std::string> names_of(const Json& object) {
    std::vector<std::string> names;
    for (const auto& [key, value] : object.items())
        names.push_back(key);
    return names;
}

TEST(ApiDocument, ShapeAndCounts) {
    const std::string& text = server::api_document_text();
    EXPECT_EQ(text.find('\n'), std::string::npos);
    // Parsing and writing out again must give the same bytes, which rules out spaces between
    // tokens. This works because the ordered type keeps the key order; a type that sorts its keys
    // would change the text even when it is compact.
    EXPECT_EQ(text, Json::parse(text).dump()) << "not compact";
    const Json& doc = document();
    EXPECT_EQ(names_of(doc), (std::vector<std::string>{"openapi", "info", "servers", "tags",
                                                       "paths", "components"}));
    EXPECT_EQ(doc["openapi"], "3.1.0");
    EXPECT_EQ(doc["info"]["title"], "Velloran Server");
    EXPECT_EQ(doc["info"]["version"], "0.1.0");
    // Fatal because the next check reads element 0.
    ASSERT_EQ(doc["servers"].size(), 1u);
    // Where the REST routes answer; the event stream's path carries its
    // own /v1.
    EXPECT_EQ(doc["servers"][0]["url"], "http://localhost:8787");

    std::vector<std::string> keys;
    collect_keys(doc, keys);
    for (const auto& key : keys) {
        EXPECT_FALSE(key.starts_with("x-")) << key;
        EXPECT_NE(key, "security");
        EXPECT_NE(key, "externalDocs");
    }

    std::set<std::string> declared;
    for (const auto& tag : doc["tags"])
        declared.insert(tag["name"].get<std::string>());
    // The set merges repeated names, so this counts distinct tags. "debug" is used by operations
    // yet must stay undeclared, which is why the tag check in the loop below names it as the one
    // exception.
    EXPECT_EQ(declared.size(), 13u);
    EXPECT_FALSE(declared.contains("debug"));

    std::map<std::string, int> methods;
    std::map<std::string, int> tags;
    std::set<std::string> ids;
    size_t operations = 0;
    for (const auto& [path, item] : doc["paths"].items()) {
        for (const auto& [method, operation] : item.items()) {
            if (!kMethods.contains(method)) {
                EXPECT_EQ(method, "parameters") << path;
                continue;
            }
            ++operations;
            ++methods[method];
            // Operation ids must be unique over the whole document, not just within one path, so
            // the set lives outside both loops.
            EXPECT_TRUE(ids.insert(operation["operationId"].get<std::string>()).second);
            for (const char* member : {"tags", "summary", "operationId", "responses"})
                EXPECT_TRUE(operation.contains(member)) << path << " " << method << " " << member;
            // With exactly one tag per operation the tag counts add up to the number of
            // operations: the 13 figures below sum to 141. It is fatal because the next line reads
            // element 0.
            ASSERT_EQ(operation["tags"].size(), 1u) << path << " " << method;
            const std::string tag = operation["tags"][0];
            ++tags[tag];
            EXPECT_TRUE(declared.contains(tag) || tag == "debug") << tag;
        }
    }
    EXPECT_EQ(doc["paths"].size(), 118u);
    EXPECT_EQ(operations, 141u);
    // One GET fewer than in the route list's count of 47: the two service rows are not described,
    // and the event stream is described without a row, so 47 - 2 + 1 = 46. The other methods have
    // equal counts on both sides.
    EXPECT_EQ(methods, (std::map<std::string, int>{
                           {"get", 46}, {"post", 48}, {"put", 33}, {"patch", 3}, {"delete", 11}}));
    EXPECT_EQ(tags, (std::map<std::string, int>{{"projects", 24},
                                                {"parts", 16},
                                                {"paths", 11},
                                                {"groups", 5},
                                                {"operations", 29},
                                                {"toolpaths", 11},
                                                {"export", 3},
                                                {"library", 30},
                                                {"events", 1},
                                                {"undo", 3},
                                                {"tuning", 1},
                                                {"preferences", 2},
                                                {"debug", 5}}));
    // A second pass that names the operations behind the tag's count of 5, so that replacing one
    // with another fails even though the count would stay the same.
    std::set<std::string> debug;
    for (const auto& [path, item] : doc["paths"].items())
        for (const auto& [method, operation] : item.items())
            if (kMethods.contains(method) && operation["tags"][0] == "debug")
                debug.insert(operation["operationId"].get<std::string>());
    EXPECT_EQ(debug,
              (std::set<std::string>{"getDiagnostics", "getProjectFile", "listCapturedExceptions",
                                     "getCapturedException", "clearCapturedExceptions"}));

    const Json& components = doc["components"];
    EXPECT_EQ(names_of(components["parameters"]),
              (std::vector<std::string>{"ProjectId", "PartId", "PathId", "GroupId", "PathGroupId",
                                        "OperationId", "JobId", "ModifierIndex", "Side",
                                        "FootprintDetail", "FootprintOffset", "FootprintLimit",
                                        "IfMatch", "IdempotencyKey"}));
    EXPECT_EQ(names_of(components["headers"]), (std::vector<std::string>{"Revision"}));
    EXPECT_EQ(names_of(components["responses"]),
              (std::vector<std::string>{"NotFound", "Conflict", "ValidationFailed",
                                        "PayloadTooLarge", "ReferentialConflict", "RevisionAck"}));
    const std::set<std::string> schemas = {"Error",
                                           "CapturedException",
                                           "ExceptionCause",
                                           "Diagnostics",
                                           "ServerInfo",
                                           "Call",
                                           "ProjectDiagnostics",
                                           "EventSummary",
                                           "ProjectFile",
                                           "ProjectSummary",
                                           "Project",
                                           "ProjectState",
                                           "UndoState",
                                           "GenerationPreferences",
                                           "OptimizationConfig",
                                           "TwoSided",
                                           "KeepOut",
                                           "WasteArea",
                                           "WorkOffset",
                                           "ZDatum",
                                           "Vec2",
                                           "Vec3",
                                           "PolygonSet",
                                           "PolygonPage",
                                           "FootprintSummary",
                                           "FootprintRegion",
                                           "Polygon",
                                           "EdgeArc",
                                           "BoundingBox",
                                           "Part",
                                           "PartModifier",
                                           "Pivot",
                                           "PathGroup",
                                           "Path",
                                           "PathGeometry",
                                           "PathSegment",
                                           "PathModifier",
                                           "PathRef",
                                           "PathSelector",
                                           "PathQuery",
                                           "Group",
                                           "GroupProperties",
                                           "OperationType",
                                           "OperationCapabilities",
                                           "PropertyDescriptor",
                                           "OperationCreate",
                                           "Operation",
                                           "OperationTarget",
                                           "TabsSpec",
                                           "TabPositions",
                                           "TabMarker",
                                           "SurfaceGeometry",
                                           "EntryStrategy",
                                           "ToolpathStatus",
                                           "Job",
                                           "ToolpathGeometry",
                                           "ToolMove",
                                           "ToolpathStats",
                                           "VoxelGrid",
                                           "ValidationReport",
                                           "GcodeExportRequest",
                                           "GcodeFolderExportRequest",
                                           "GcodeFolderExport",
                                           "GcodeExport",
                                           "GcodeProgram",
                                           "GcodeProgramSummary",
                                           "GcodeBounds",
                                           "ValueRange",
                                           "SvgExportRequest",
                                           "MaterialTuningGridRequest",
                                           "GridCell",
                                           "MaterialTuningGridResponse",
                                           "LibraryMeta",
                                           "CoolantConfig",
                                           "Machine",
                                           "MachineWrite",
                                           "Collet",
                                           "ToolTable",
                                           "PinRow",
                                           "ToolImport",
                                           "ToolKind",
                                           "Tool",
                                           "ToolWrite",
                                           "Material",
                                           "MaterialWrite",
                                           "ToolPreset",
                                           "ToolPresetWrite",
                                           "Reference",
                                           "Event"};
    // Guards the list above: a name entered twice would merge in the set and leave it short of 89.
    // Adding a schema means changing the list and both counts. Unlike the parameters, headers and
    // responses, schemas may stand in any order.
    EXPECT_EQ(schemas.size(), 89u);
    const auto listed = names_of(components["schemas"]);
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), schemas);
    EXPECT_EQ(listed.size(), 89u);

    // The ceiling's text promises no setting the server does not read.
    const std::string too_large = components["responses"]["PayloadTooLarge"]["description"];
    EXPECT_EQ(too_large.find("VELLORAN_"), std::string::npos) << too_large;
    EXPECT_EQ(too_large.find("maxRequestSize"), std::string::npos) << too_large;

    std::vector<std::string> refs;
    collect_refs(doc, refs);
    // A lower bound that shows the walk reached the document's references; with an empty list the
    // loop below would pass without checking anything.
    EXPECT_GT(refs.size(), 500u);
    for (const auto& ref : refs) {
        // References must point inside the document. Dropping the "#" leaves a JSON pointer, so
        // "#/components/schemas/Part" is looked up as "/components/schemas/Part". The check is
        // fatal because the pointer's constructor throws on text that does not start with a slash.
        ASSERT_TRUE(ref.starts_with("#/")) << ref;
        EXPECT_TRUE(doc.contains(Json::json_pointer(ref.substr(1)))) << ref;
    }
}

// A client validating answers against the document must accept every code
// the server sends in an error body, and nothing else is listed.
TEST(ApiDocument, ErrorCodesAreTheServersCodes) {
    const Json& schemas = document()["components"]["schemas"];
    std::set<std::string> listed;
    // The first direction: a listed code that the server's parser doesn't know fails here. The
    // collected set then serves the opposite direction in the next loop.
    for (const auto& code : schemas["Error"]["properties"]["code"]["enum"]) {
        listed.insert(code.get<std::string>());
        EXPECT_TRUE(http::support::parse_error_code(code.get<std::string>())) << code;
    }
    using http::support::ErrorCode;
    // Walks the enumeration by its integer values, so it depends on ValidationFailed being the
    // first code, Internal the last, and the values between them having no gaps. A new code has to
    // be placed between the two to be covered.
    for (auto i = static_cast<int>(ErrorCode::ValidationFailed);
         i <= static_cast<int>(ErrorCode::Internal); ++i) {
        const std::string code(http::support::to_string(static_cast<ErrorCode>(i)));
        EXPECT_TRUE(listed.contains(code)) << code;
    }
    std::set<std::string> events;
    // Repeated event types fail on insertion. The names checked afterwards are a sample that must
    // be present, so further types can be added to the document without touching this test.
    for (const auto& type : schemas["Event"]["properties"]["type"]["enum"])
        EXPECT_TRUE(events.insert(type.get<std::string>()).second) << type;
    for (const char* type :
         {"project.tool_preset.changed", "operation.tool_preset.changed", "project.created",
          "project.renamed", "toolpath.job.completed", "library.tool_preset.deleted"})
        EXPECT_TRUE(events.contains(type)) << type;
}

// Every number a client sends, in a body, a path, a query or a header, has
// a stated lowest and highest value, so a client knows what the server
// refuses before it is refused.
TEST(ApiDocument, EveryRequestNumberStatesItsRange) {
    const Json& doc = document();
    std::vector<std::string> unbounded;
    size_t numbers = 0;
    // Counts every number it is given and notes those with a missing bound on either side. The
    // place is built by the caller, and the member's name is added when there is one, so each
    // entry in the list tells where to add the range.
    const auto check = [&](const std::string& where, const testing::RequestNumber& number) {
        ++numbers;
        if (number.low.is_null() || number.high.is_null())
            unbounded.push_back(where + (number.member.empty() ? "" : " " + number.member));
    };
    for (const auto& [operation, schema] : testing::request_body_schemas(doc))
        for (const auto& number : testing::request_numbers(doc, schema))
            check(operation + " body", number);
    for (const auto& [path, item] : doc["paths"].items()) {
        for (const auto& [method, operation] : item.items()) {
            if (!kMethods.contains(method))
                continue;
            std::vector<Json> parameters;
            // Parameters of the path item apply to its operations as well, so both lists are
            // gathered. A shared number is thus checked and counted once per operation: one on a
            // path with a GET and a PUT adds 2 to the total.
            for (const Json* list : {&item, &operation})
                if (list->contains("parameters"))
                    for (const Json& parameter : (*list)["parameters"])
                        parameters.push_back(parameter);
            // Taken by value because a reference entry is overwritten with the shared parameter it
            // points to.
            for (Json parameter : parameters) {
                if (parameter.contains("$ref")) {
                    // The text after the last slash is the component's key:
                    // "#/components/parameters/ProjectId" gives "ProjectId". This has to happen
                    // before the schema, place and name are read, as those are members of the
                    // shared parameter and not of the entry that refers to it.
                    const std::string ref = parameter["$ref"];
                    parameter = doc["components"]["parameters"][ref.substr(ref.rfind('/') + 1)];
                }
                for (const auto& number : testing::request_numbers(doc, parameter["schema"]))
                    check(method + " " + path + " " + parameter["in"].get<std::string>() + " " +
                              parameter["name"].get<std::string>(),
                          number);
            }
        }
    }
    // Compared with an empty list, not just tested for emptiness, so that a failure prints the
    // unbounded numbers it collected in one run.
    EXPECT_EQ(unbounded, std::vector<std::string>{});
    // The walk found the numbers it is about.
    EXPECT_GT(numbers, 150u);
}

}  // namespace
}  // namespace velloran_server::api_document_test
