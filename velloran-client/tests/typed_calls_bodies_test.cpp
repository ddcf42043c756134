// What the typed calls put on the wire: method, path and body text of every
// writer, against a loopback fake server that acknowledges each write.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "fake_server.hpp"
#include "rest_support.hpp"
#include "velloran_client/rest/library.hpp"
#include "velloran_client/rest/operation_calls.hpp"
#include "velloran_client/rest/parts.hpp"
#include "velloran_client/rest/project_write.hpp"
#include "velloran_client/rest/setup.hpp"

namespace velloran_client::typed_calls_bodies_test {
namespace {

using records::JsonValue;
using rest::ProjectScope;
using testing::FakeServer;
using testing::json_answer;
using testing::SeenRequest;

// Stands in for a number that isn't finite. JSON has no form for NaN, so the cases that pass it
// expect null in the body.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Second non-finite input beside NaN. The cases that use it, the helix angle and a machine's work
// area width, expect null as well.
constexpr double kInf = std::numeric_limits<double>::infinity();

// One row of a test table: a call and the request it must produce. Rows are written as positional
// braces in the order what, call, method, target, body, so reordering the fields would break every
// table below.
struct Golden {
    // Printed with every failed check of the case, since all cases share the same assertions in
    // expect_wire.
    std::string what;
    // Makes the call; false when it failed.
    std::function<bool(const ProjectScope&)> call;
    std::string method;
    // The request target as the server sees it, query included, as in "/machines/m?force=true".
    std::string target;
    // An empty optional differs from an empty object: a duplicate sends nothing at all, while a
    // target with neither edge nor islands still sends "{}".
    std::optional<std::string> body;  // none: no body and no Content-Type
};

// Reduces a result of any value type to a bool, so that calls returning different types fit the
// one std::function signature in Golden. The value itself is dropped; tests that care about it
// look at the result directly.
template <class T>
bool ok(const rest::ClientResult<T>& result) {
    // ADD_FAILURE is not fatal, so the error text is logged and the remaining cases still run.
    // Without it the caller would only see that some call returned false.
    if (!result) {
        ADD_FAILURE() << fmt_client_error(result.error());
    }
    return result.has_value();
}

// Runs every case against one server acknowledging revision 9 and checks
// the request each sent.
void expect_wire(const std::vector<Golden>& cases) {
    // The handler ignores both the request and its index, so one answer serves project and library
    // writes alike. The revision 9 is never compared here; only the requests matter.
    FakeServer server(
        [](const SeenRequest&, size_t) { return json_answer(200, R"({"revision":9})"); });
    // The scope below is built from the client that t holds, so t is declared first and stays in
    // place until the last call has been made.
    const auto t = testing::test_client(server.url());
    const ProjectScope scope{*t.client, "p_1"};
    // Calls run one after the other and each waits for its result, which makes the server's list
    // of requests line up with the cases by index.
    for (const Golden& c : cases) {
        EXPECT_TRUE(c.call(scope)) << c.what;
    }
    // Read once, after all the calls, so the list holds the whole run.
    const auto seen = server.requests();
    // Fatal on purpose: the loop below indexes seen by case. A call that sent nothing or sent
    // twice would shift the pairing and make every later comparison misleading, or read past the
    // end.
    ASSERT_EQ(seen.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const Golden& c = cases[i];
        EXPECT_EQ(seen[i].method, c.method) << c.what;
        EXPECT_EQ(seen[i].target, c.target) << c.what;
        EXPECT_EQ(seen[i].header("Accept"), "application/json") << c.what;
        // Only the length is checked, not the value, so the key may differ from run to run. Writes
        // without a body, such as a delete, must carry one too.
        EXPECT_EQ(seen[i].header("Idempotency-Key").size(), 36u) << c.what;
        // None of the table cases gives an expected revision, so the header must be missing
        // altogether. AnImportCarriesItsExpectedRevision covers the case where it is sent.
        EXPECT_FALSE(seen[i].has_header("If-Match")) << c.what;
        // Bodies are compared as text, not as parsed JSON, so key order, number format and the
        // choice between null and a missing key are all part of the check.
        if (c.body) {
            EXPECT_EQ(seen[i].body, *c.body) << c.what;
            EXPECT_EQ(seen[i].header("Content-Type"), "application/json") << c.what;
        } else {
            // An empty string and a missing header are checked together: a write without a body
            // must not announce a content type either.
            EXPECT_EQ(seen[i].body, "") << c.what;
            EXPECT_FALSE(seen[i].has_header("Content-Type")) << c.what;
        }
    }
}

// The first member is the part id and the second the path id, giving
// {"part_id":"pa","path_id":"pb"}. It serves both as an edge and as an island below.
const records::PathRefDto kEdge{"pa", "pb"};

// Covers the writes to a single operation, to groups and to batches. The lambdas capture the
// locals by reference, which is sound because expect_wire runs them before the test returns.
TEST(TypedCallBodies, OperationWrites) {
    using rest::OperationTarget;
    // Tells three states apart. Filled tags are given as role, layer and expected as layer, role,
    // so the body is sorted by key; the empty exclude map becomes {}; the filters left unset
    // become null.
    records::PathSelectorDto selector;
    selector.include_tags = records::StringMap{{"role", "copper"}, {"layer", "top"}};
    selector.exclude_tags = records::StringMap{};
    selector.name_include = "hole*";
    // The members are mode, count, width, height, positions and split_faces. With split_faces
    // false the key is left out of the body, while the unset width, height and positions are
    // written as null.
    records::TabsSpecDto auto_tabs{"auto", 4, std::nullopt, std::nullopt, std::nullopt, false};
    // The NaN height becomes null just like an unset one, and split_faces appears because it is
    // true. The count of -2 is sent as it is, so the call does no range check.
    records::TabsSpecDto manual_tabs{
        "manual", -2, 2.5, kNaN, std::vector<records::Vec3>{{1, 2.25, 0}}, true};
    // The keys are added in reverse alphabetical order so that any sorting on the way would show.
    // The null must also survive as "alpha":null, because dropping it would lose the request to
    // clear that property.
    JsonValue properties = JsonValue::object();
    properties["zeta"] = 1;
    properties["alpha"] = nullptr;
    // The parent group and the islands stay unset and are expected as null. The body also has
    // "enabled":true although nothing here sets it, so the case pins that default too.
    rest::OperationCreate create;
    create.type = "pocket";
    create.name = "Pocket \"1\"";
    create.tool_preset_id = "t";
    create.edge = kEdge;
    // The value is an integer inside free-form JSON, so it is written as 1200; a typed double of
    // the same size would come out as 1200.0.
    create.properties["hFeedRate"] = 1200;

    const std::string op = "/projects/p_1/operations/a";
    const std::string edge_json = R"({"part_id":"pa","path_id":"pb"})";
    // The lambdas take auto& so that the const ProjectScope passed by std::function binds without
    // naming its type in each row.
    const std::vector<Golden> cases = {
        {"target with an edge only",
         [](auto& s) {
             // The unset island list is left out of the body rather than sent as null, unlike the
             // unset fields of a selector or of tabs.
             return ok(rest::set_operation_target(s, "a", {kEdge, std::nullopt}));
         },
         "PUT", op + "/target", R"({"edge":)" + edge_json + "}"},
        {"target with an empty island list only",
         [](auto& s) {
             // A list that is present but empty is sent as [], which keeps it distinct from a list
             // that was never given.
             return ok(rest::set_operation_target(
                 s, "a", {std::nullopt, std::vector<records::PathRefDto>{}}));
         },
         "PUT", op + "/target", R"({"islands":[]})"},
        {"target with neither",
         [](auto& s) { return ok(rest::set_operation_target(s, "a", OperationTarget{})); }, "PUT",
         op + "/target", "{}"},
        {"target with both",
         [](auto& s) {
             // The islands keep the order they were given in: q/r first, then the shared edge. The
             // same path may be both the edge and an island; the call does not filter it out.
             return ok(rest::set_operation_target(
                 s, "a", {kEdge, std::vector<records::PathRefDto>{{"q", "r"}, kEdge}}));
         },
         "PUT", op + "/target",
         R"({"edge":)" + edge_json + R"(,"islands":[{"part_id":"q","path_id":"r"},)" + edge_json +
             "]}"},
        {"selector with sorted tags",
         [&](auto& s) { return ok(rest::set_operation_selector(s, "a", selector)); }, "PUT",
         op + "/selector",
         R"({"include_tags":{"layer":"top","role":"copper"},"exclude_tags":{},)"
         R"("name_include":"hole*","name_exclude":null,"part_name_include":null,)"
         R"("part_name_exclude":null})"},
        {"selector matching everything",
         [](auto& s) { return ok(rest::set_operation_selector(s, "a", {})); }, "PUT",
         op + "/selector",
         R"({"include_tags":null,"exclude_tags":null,"name_include":null,"name_exclude":null,)"
         R"("part_name_include":null,"part_name_exclude":null})"},
        {"automatic tabs", [&](auto& s) { return ok(rest::set_operation_tabs(s, "a", auto_tabs)); },
         "PUT", op + "/tabs",
         R"({"mode":"auto","count":4,"width":null,"height":null,"positions":null})"},
        {"manual tabs splitting faces",
         [&](auto& s) { return ok(rest::set_operation_tabs(s, "a", manual_tabs)); }, "PUT",
         op + "/tabs",
         R"({"mode":"manual","count":-2,"width":2.5,"height":null,)"
         R"("positions":[{"x":1.0,"y":2.25,"z":0.0}],"split_faces":true})"},
        {"entry strategy cleared",
         [](auto& s) { return ok(rest::set_operation_entry_strategy(s, "a", std::nullopt)); },
         "PUT", op + "/entry_strategy", R"({"strategy":null})"},
        {"ramp without an angle",
         [](auto& s) {
             // The strategy object is present with a null angle. That differs from the cleared
             // case before it, where the strategy as a whole is null.
             return ok(rest::set_operation_entry_strategy(
                 s, "a", records::EntryStrategyDto{"ramp", std::nullopt}));
         },
         "PUT", op + "/entry_strategy", R"({"strategy":{"type":"ramp","ramp_angle":null}})"},
        {"helix with a non-finite angle",
         [](auto& s) {
             // Infinity ends up as the same null as an angle that was not given, so the server
             // cannot tell the two apart.
             return ok(rest::set_operation_entry_strategy(
                 s, "a", records::EntryStrategyDto{"helix", kInf}));
         },
         "PUT", op + "/entry_strategy", R"({"strategy":{"type":"helix","ramp_angle":null}})"},
        {"entry point",
         [](auto& s) {
             // Coordinates are doubles, so whole values keep a decimal point: -2 goes out as -2.0
             // and 0 as 0.0.
             return ok(rest::set_operation_entry_point(s, "a", {1.5, -2, 0}));
         },
         "PUT", op + "/entry_point", R"({"point":{"x":1.5,"y":-2.0,"z":0.0}})"},
        {"tool preset", [](auto& s) { return ok(rest::set_operation_tool_preset(s, "a", "t-1")); },
         "PUT", op + "/tool_preset", R"({"tool_preset_id":"t-1"})"},
        {"disabled", [](auto& s) { return ok(rest::set_operation_enabled(s, "a", false)); }, "PUT",
         op + "/enabled", R"({"enabled":false})"},
        {"moved to the top level",
         [](auto& s) { return ok(rest::move_operation_to_group(s, "a", std::nullopt)); }, "PUT",
         op + "/group", R"({"group_id":null})"},
        {"moved into a group",
         [](auto& s) { return ok(rest::move_operation_to_group(s, "a", "g")); }, "PUT",
         op + "/group", R"({"group_id":"g"})"},
        {"renamed", [](auto& s) { return ok(rest::rename_operation(s, "a", "Cut \"A\"\n")); },
         "POST", op + "/rename", R"({"name":"Cut \"A\"\n"})"},
        {"surface attached",
         [](auto& s) { return ok(rest::attach_surface(s, "a", "/data/s.step")); }, "POST",
         op + "/surface", R"({"path":"/data/s.step"})"},
        {"image attached", [](auto& s) { return ok(rest::attach_image(s, "a", "C:\\img.png")); },
         "POST", op + "/image", R"({"path":"C:\\img.png"})"},
        {"duplicated", [](auto& s) { return ok(rest::request_operation_duplicate(s, "a")); },
         "POST", op + ":duplicate", std::nullopt},
        {"deleted", [](auto& s) { return ok(rest::delete_operation(s, "a")); }, "DELETE", op,
         std::nullopt},
        {"top level reordered",
         [](auto& s) {
             // For the top level the group_id key is left out, whereas moving an operation to the
             // top level sends "group_id":null. The two calls express the same absence
             // differently.
             return ok(rest::request_operation_reorder(s, std::nullopt, {"b", "a"}));
         },
         "POST", "/projects/p_1/operations:reorder", R"({"order":["b","a"]})"},
        {"group reordered",
         [](auto& s) {
             return ok(rest::request_operation_reorder(s, "g", {"a", "b"}));
         },
         "POST", "/projects/p_1/operations:reorder", R"({"group_id":"g","order":["a","b"]})"},
        {"properties in insertion order, null clearing",
         [&](auto& s) { return ok(rest::set_operation_properties(s, "a", properties)); }, "PATCH",
         op + "/properties", R"({"zeta":1,"alpha":null})"},
        {"group properties",
         [&](auto& s) { return ok(rest::set_group_properties(s, "g", properties)); }, "PATCH",
         "/projects/p_1/groups/g/properties", R"({"zeta":1,"alpha":null})"},
        {"batch properties",
         [&](auto& s) {
             // The entries stay in the given order, b before a, and an entry with no properties is
             // still sent with {} instead of being skipped.
             return ok(rest::set_operations_properties(
                 s, {{"b", properties}, {"a", JsonValue::object()}}));
         },
         "POST", "/projects/p_1/operations:setProperties",
         R"({"operations":[{"id":"b","properties":{"zeta":1,"alpha":null}},)"
         R"({"id":"a","properties":{}}]})"},
        {"created", [&](auto& s) { return ok(rest::request_operation_create(s, create)); }, "POST",
         "/projects/p_1/operations",
         R"({"type":"pocket","name":"Pocket \"1\"","parent_group_id":null,"tool_preset_id":"t",)"
         R"("edge":)" +
             edge_json + R"(,"islands":null,"properties":{"hFeedRate":1200},"enabled":true})"},
    };
    expect_wire(cases);
}

// Covers imports, part modifiers and path modifiers. Optional fields follow different rules here:
// unset modifier options vanish from the body, but unset fields inside a pivot are written as
// null.
TEST(TypedCallBodies, PartAndPathWrites) {
    // The six trailing members are all unset, so only type, label and enabled may appear in the
    // body.
    records::PartModifierDto plain{"transform", "Move", true, {}, {}, {}, {}, {}, {}};
    // The values after enabled are translate_x, translate_y, scale, rotation, pivot and axis. A
    // NaN shift counts as given, so it is sent as null, while the unset axis is left out entirely.
    records::PartModifierDto full{
        "transform", "Turn", false, kNaN,
        2,           1.5,    90,    records::PivotDto{records::PivotAnchor::Center, {}, {}},
        {}};
    // The pivot has only x set. Its anchor and y are still written as null, whereas the four unset
    // numbers of the modifier itself are missing from the body.
    records::PartModifierDto flip{
        "flip", "Mirror", true, {}, {}, {}, {}, records::PivotDto{{}, 1, {}}, records::FlipAxis::Y};
    // The fillet ratio is never assigned here, yet the body expects 0.125, so this case also fails
    // if that default changes.
    records::PathModifierDto dogbone;
    dogbone.diameter = 6;
    dogbone.corner_markers = {{1, 2, 0}};
    dogbone.cut_side = records::CutSide::Outside;
    dogbone.style = records::DogboneStyle::LongWall;

    // The position flag stays false and the contour mode unset; both keys must then be missing
    // from the body, while the flag that is true is written.
    rest::ImportOptions split;
    split.split_top_level_groups = true;
    split.name = "Panel";
    // The options are assigned in another order than the body lists them. The expected order is
    // name, preserve_position, split_top_level_groups, contour_mode, so it comes from the writer
    // and not from the caller.
    rest::ImportOptions step;
    step.contour_mode = "OUTLINE_ONLY";
    step.preserve_position = true;
    step.split_top_level_groups = true;
    step.name = "Bracket";

    const std::string part = "/projects/p_1/parts/q";
    const std::vector<Golden> cases = {
        {"an import by path without options",
         [](auto& s) {
             // A file source puts its path under "path" and sends no file data. With the options
             // argument omitted, nothing else is added to the body.
             return ok(rest::request_part_import(s, rest::kImportDxf,
                                                 rest::ImportSource::file("/d/plate.dxf")));
         },
         "POST", "/projects/p_1/parts:import-dxf", R"({"path":"/d/plate.dxf"})"},
        {"an inline import",
         [](auto& s) {
             // Inline data goes under "content" in place of "path", and its line break is escaped
             // as \n in the JSON text.
             return ok(rest::request_part_import(s, rest::kImportSvg,
                                                 rest::ImportSource::content("<svg/>\n")));
         },
         "POST", "/projects/p_1/parts:import-svg", R"({"content":"<svg/>\n"})"},
        {"false flags left out",
         [&](auto& s) {
             return ok(rest::request_part_import(s, rest::kImportSvg,
                                                 rest::ImportSource::file("a.svg"), split));
         },
         "POST", "/projects/p_1/parts:import-svg",
         R"({"path":"a.svg","name":"Panel","split_top_level_groups":true})"},
        {"every option, in order",
         [&](auto& s) {
             return ok(rest::request_part_import(s, rest::kImportStep,
                                                 rest::ImportSource::file("b.step"), step));
         },
         "POST", "/projects/p_1/parts:import-step",
         R"({"path":"b.step","name":"Bracket","preserve_position":true,)"
         R"("split_top_level_groups":true,"contour_mode":"OUTLINE_ONLY"})"},
        {"a modifier without options",
         [&](auto& s) { return ok(rest::push_part_modifier(s, "q", plain)); }, "POST",
         part + "/modifiers", R"({"type":"transform","label":"Move","enabled":true})"},
        {"a modifier with a NaN shift and an anchored pivot",
         [&](auto& s) { return ok(rest::push_part_modifier(s, "q", full)); }, "POST",
         part + "/modifiers",
         R"({"type":"transform","label":"Turn","enabled":false,"translate_x":null,)"
         R"("translate_y":2.0,"scale":1.5,"rotation":90.0,)"
         R"("pivot":{"anchor":"CENTER","x":null,"y":null}})"},
        {"a flip updated in place",
         [&](auto& s) { return ok(rest::update_part_modifier(s, "q", 12, flip)); }, "PATCH",
         part + "/modifiers/12",
         R"({"type":"flip","label":"Mirror","enabled":true,)"
         R"("pivot":{"anchor":null,"x":1.0,"y":null},"axis":"Y"})"},
        {"a modifier removed", [](auto& s) { return ok(rest::remove_part_modifier(s, "q", 0)); },
         "DELETE", part + "/modifiers/0", std::nullopt},
        {"a part deleted", [](auto& s) { return ok(rest::delete_part(s, "q")); }, "DELETE", part,
         std::nullopt},
        {"a path renamed", [](auto& s) { return ok(rest::rename_path(s, "q", "r", "Slot")); },
         "POST", part + "/paths/r/rename", R"({"name":"Slot"})"},
        {"a path's dogbones",
         [&](auto& s) { return ok(rest::set_path_modifiers(s, "q", "r", {dogbone})); }, "PUT",
         part + "/paths/r/modifiers",
         R"({"modifiers":[{"style":"LONG_WALL","diameter":6.0,"cut_side":"OUTSIDE",)"
         R"("fillet_ratio":0.125,"corner_markers":[{"x":1.0,"y":2.0,"z":0.0}]}]})"},
        {"a path's dogbones removed",
         [&](auto& s) { return ok(rest::set_path_modifiers(s, "q", "r", {})); }, "PUT",
         part + "/paths/r/modifiers", R"({"modifiers":[]})"},
    };
    expect_wire(cases);
}

TEST(TypedCallBodies, AnImportCarriesItsExpectedRevision) {
    FakeServer server(
        [](const SeenRequest&, size_t) { return json_answer(200, R"({"revision":6})"); });
    const auto t = testing::test_client(server.url());
    rest::ImportOptions options;
    // An expected revision travels in the If-Match header, which needs its own test because
    // expect_wire insists that the header is absent.
    options.expected_revision = 5;
    const auto revision = rest::request_part_import({*t.client, "p_1"}, rest::kImportDxf,
                                                    rest::ImportSource::file("a.dxf"), options);
    ASSERT_TRUE(revision) << fmt_client_error(revision.error());
    // The result is the revision from the answer, 6, and not the 5 that was expected going in. The
    // empty second member means no warnings.
    EXPECT_EQ(*revision, (rest::RevisionAck{6, {}}));
    // The number is sent bare, without the quotes that an entity tag would have.
    EXPECT_EQ(server.requests().at(0).header("If-Match"), "5");
}

// What the reader met reaches the caller beside the revision, from an
// import and from a surface attached; an answer without warnings, or with
// null, has none.
TEST(TypedCallBodies, ImportAndSurfaceAnswersKeepTheirWarnings) {
    // Each pair is an answer body and the warnings the caller should get. The empty list, null and
    // the missing key must all give the same empty vector and not an error.
    const std::vector<std::pair<std::string, std::vector<std::string>>> answers = {
        {R"({"revision":7,"warnings":["line 3: face #9 has no area and is skipped","b"]})",
         {"line 3: face #9 has no area and is skipped", "b"}},
        {R"({"revision":7,"warnings":[]})", {}},
        {R"({"revision":7,"warnings":null})", {}},
        {R"({"revision":7})", {}},
    };
    for (const auto& [body, warnings] : answers) {
        // Adds the answer body to any failure in this round, as the assertions below do not name
        // it themselves.
        SCOPED_TRACE(body);
        // A new server for each answer starts the request list afresh, so the import is request 0
        // and the attach request 1. The handler copies the body by an init capture, since a
        // structured binding cannot portably be captured by name in C++17.
        FakeServer server(
            [body = body](const SeenRequest&, size_t) { return json_answer(200, body); });
        const auto t = testing::test_client(server.url());
        const ProjectScope s{*t.client, "p_1"};
        const auto imported =
            rest::request_part_import(s, rest::kImportStep, rest::ImportSource::file("a.step"));
        // Fatal, because the next line dereferences the result.
        ASSERT_TRUE(imported) << fmt_client_error(imported.error());
        EXPECT_EQ(*imported, (rest::RevisionAck{7, warnings}));
        const auto attached = rest::request_surface_attach(s, "a", "/data/s.step");
        ASSERT_TRUE(attached) << fmt_client_error(attached.error());
        EXPECT_EQ(*attached, (rest::RevisionAck{7, warnings}));
        // Index 1 is the attach, the second request in this round; checking its target shows that
        // the warnings above came from the surface route.
        EXPECT_EQ(server.requests().at(1).target, "/projects/p_1/operations/a/surface");
    }
}

// Covers the setup sections, each replaced by its own PUT, and the ways to save. Most bodies wrap
// the value in a key named after the section, so clearing one sends that key with null.
TEST(TypedCallBodies, SetupSectionsAndSaves) {
    // After the shape come x0, y0, x1, y1, radius, path id, bottom, top, margin and frame. The
    // empty id is sent as "" and not as null, while the unset path id is null.
    records::KeepOutDto clamp{"", "Clamp",      "RECTANGLE", 0,  1, 20.5,  30,
                              0,  std::nullopt, 0,           25, 2, "WORK"};
    // The counterpart with a path id. The unused coordinates are still written as 0.0, so the body
    // has the same keys for both shapes.
    records::KeepOutDto setter{"k1", "Setter", "PATH", 0, 0, 0,        0,
                               0,    "path-1", -1,     5, 0, "MACHINE"};
    records::WasteAreaDto waste{{"w1", "w2"}, -3.5, "OUTSIDE"};
    // The five tolerances and limits and the resolution are all different, so two numbers swapped
    // by the writer would change the text and fail the case.
    records::OptimizationConfigDto optimization{true, 0.01, 0.02, 0.03, 0.5, 5, 0.25, false};
    // Free-form JSON that is passed through unchanged: turn stays ahead of pins and the empty
    // array stays in place. A null value in its stead is expected as "two_sided":null.
    JsonValue two_sided = JsonValue::object();
    two_sided["turn"] = "END_FOR_END";
    two_sided["pins"] = JsonValue::array();

    const std::string setup = "/projects/p_1/setup/";
    const std::vector<Golden> cases = {
        {"machine", [](auto& s) { return ok(rest::set_machine(s, "m-1")); }, "PUT",
         setup + "machine", R"({"machine_id":"m-1"})"},
        {"no material", [](auto& s) { return ok(rest::set_material(s, std::nullopt)); }, "PUT",
         setup + "material", R"({"material":null})"},
        {"material", [](auto& s) { return ok(rest::set_material(s, "MDF")); }, "PUT",
         setup + "material", R"({"material":"MDF"})"},
        {"stock",
         [](auto& s) {
             return ok(rest::set_stock(s, {600, 400.5, 18}));
         },
         "PUT", setup + "stock", R"({"x":600.0,"y":400.5,"z":18.0})"},
        {"xy zero", [](auto& s) { return ok(rest::set_xy_zero(s, 0, -1e-5)); }, "PUT",
         setup + "xy-zero", R"({"x":0.0,"y":-1e-5})"},
        {"clearance not finite", [](auto& s) { return ok(rest::set_clearance(s, kNaN)); }, "PUT",
         setup + "clearance", R"({"clearance":null})"},
        {"safe z", [](auto& s) { return ok(rest::set_safe_z(s, 5)); }, "PUT", setup + "safe-z",
         R"({"safe_z":5.0})"},
        {"skim lifts", [](auto& s) { return ok(rest::set_skim_lifts(s, true)); }, "PUT",
         setup + "skim-lifts", R"({"skim_lifts":true})"},
        {"work offset", [](auto& s) { return ok(rest::set_work_offset(s, "G55")); }, "PUT",
         setup + "work-offset", R"({"work_offset":"G55"})"},
        {"back work offset as the project's",
         [](auto& s) { return ok(rest::set_back_work_offset(s, std::nullopt)); }, "PUT",
         setup + "back-work-offset", R"({"back_work_offset":null})"},
        {"one-sided", [](auto& s) { return ok(rest::set_two_sided(s, nullptr)); }, "PUT",
         setup + "two-sided", R"({"two_sided":null})"},
        {"two-sided copied as given",
         [&](auto& s) { return ok(rest::set_two_sided(s, two_sided)); }, "PUT", setup + "two-sided",
         R"({"two_sided":{"turn":"END_FOR_END","pins":[]}})"},
        {"keep-outs",
         [&](auto& s) {
             // Both shapes go in one list in the given order. The list replaces the section as a
             // whole, and the case after it sends [] for no keep-outs.
             return ok(rest::set_keep_outs(s, {clamp, setter}));
         },
         "PUT", setup + "keep-outs",
         R"({"keep_outs":[{"id":"","name":"Clamp","shape":"RECTANGLE","x0":0.0,"y0":1.0,)"
         R"("x1":20.5,"y1":30.0,"radius":0.0,"path_id":null,"bottom":0.0,"top":25.0,)"
         R"("margin":2.0,"frame":"WORK"},{"id":"k1","name":"Setter","shape":"PATH","x0":0.0,)"
         R"("y0":0.0,"x1":0.0,"y1":0.0,"radius":0.0,"path_id":"path-1","bottom":-1.0,)"
         R"("top":5.0,"margin":0.0,"frame":"MACHINE"}]})"},
        {"no keep-outs", [](auto& s) { return ok(rest::set_keep_outs(s, {})); }, "PUT",
         setup + "keep-outs", R"({"keep_outs":[]})"},
        {"waste areas", [&](auto& s) { return ok(rest::set_waste_areas(s, {waste})); }, "PUT",
         setup + "waste-areas",
         R"({"waste_areas":[{"path_ids":["w1","w2"],"end_depth":-3.5,"side":"OUTSIDE"}]})"},
        {"no notes", [](auto& s) { return ok(rest::set_notes(s, std::nullopt)); }, "PUT",
         setup + "notes", R"({"notes":null})"},
        {"renamed", [](auto& s) { return ok(rest::rename_project(s, "Sign")); }, "PUT",
         setup + "name", R"({"name":"Sign"})"},
        {"default entry move",
         [](auto& s) {
             // The same shape as an operation's entry strategy: the angle is written as null even
             // for a plunge, where none is given.
             return ok(rest::set_project_entry_strategy(s, {"plunge", std::nullopt}));
         },
         "PUT", setup + "entry-strategy", R"({"strategy":{"type":"plunge","ramp_angle":null}})"},
        {"optimisation", [&](auto& s) { return ok(rest::set_optimization(s, optimization)); },
         "PUT", setup + "optimization",
         R"({"cross_operation_ordering_enabled":true,"collinear_tolerance":0.01,)"
         R"("arc_fit_xy_tolerance":0.02,"arc_fit_z_tolerance":0.03,"arc_fit_min_arc_length":0.5,)"
         R"("arc_fit_min_arc_angle":5.0,"voxel_resolution":0.25,"auto_voxel_resolution":false})"},
        {"saved in place", [](auto& s) { return ok(rest::save_project_and_wait(s, std::nullopt)); },
         "POST", "/projects/p_1:save", std::nullopt},
        {"saved under a new path",
         [](auto& s) { return ok(rest::save_project_and_wait(s, "/w/a.vlrn")); }, "POST",
         "/projects/p_1:save", R"({"path":"/w/a.vlrn","overwrite":true})"},
        {"saved without overwriting",
         [](auto& s) {
             // Calls the lower-level function because save_project_and_wait takes no overwrite
             // flag and sends true whenever it is given a path. Without a path it sends no body at
             // all.
             return ok(rest::post_save_project(s.client, s.project_id, "/w/b.vlrn", false));
         },
         "POST", "/projects/p_1:save", R"({"path":"/w/b.vlrn","overwrite":false})"},
    };
    expect_wire(cases);
}

// Sets just enough for a recognisable machine and leaves the rest at its defaults, which the bare
// body in LibraryWrites then pins. It returns a fresh value, so a test can change its copy freely.
rest::MachineWrite bare_machine() {
    rest::MachineWrite m;
    m.name = "Router";
    m.min_rpm = 8000;
    m.max_rpm = 24000;
    m.max_feed_rate = 5000;
    m.max_cutting_rate = 3000.5;
    m.work_area = {600, 400, 100};
    m.supports_spindle = true;
    return m;
}

// Covers tools, machines and presets. Most of these calls take only the client and their targets
// have no project prefix; the project's own preset is the exception and takes the scope.
TEST(TypedCallBodies, LibraryWrites) {
    rest::MachineWrite full = bare_machine();
    full.manufacturer = "Acme";
    // Overwrites the 5000 from bare_machine, so the full body expects null here while
    // max_cutting_rate keeps its 3000.5.
    full.max_feed_rate = kNaN;
    // Only the x member changes. The expected work area is {"x":null,"y":400.0,"z":100.0}, so one
    // bad number does not void the whole object.
    full.work_area.x = kInf;
    full.spindle_control = true;
    full.spin_up_time = 2.5;
    full.mist_coolant = records::CoolantConfigDto{"M7", "M9"};
    full.supports_tool_change = true;
    full.laser_power_limit = true;
    full.gcode_dialect = "grbl";
    // Holes are integers and are written without a decimal point, as [-1,3], while the diameter of
    // 6 set next becomes 6.0.
    full.pin_row.holes = std::vector<int32_t>{-1, 3};
    full.pin_row.diameter = 6;
    // Eight pockets with one tool, T, in pocket 3. Only the filled pocket is listed in the body.
    full.tool_table = records::ToolTableDto{8, {{3, "T"}}};
    full.cutter_comp = "off";
    full.gcode_units = "MM";
    // Negative on purpose to show that the sign reaches the wire; the call does not clamp or
    // reject it.
    full.program_number = -7;
    full.output_decimals = 3;
    full.collet = records::ColletDto{20, 8};

    // Every key is present even when nothing was set. The pin row is an object whose members are
    // all null, whereas the tool table and the collet are null themselves.
    const std::string bare_body =
        R"({"name":"Router","manufacturer":"","min_rpm":8000,"max_rpm":24000,)"
        R"("max_feed_rate":5000.0,"max_cutting_rate":3000.5,)"
        R"("work_area":{"x":600.0,"y":400.0,"z":100.0},"spindle_control":false,)"
        R"("spin_up_time":0.0,"mist_coolant":null,"air_coolant":null,)"
        R"("supports_tool_change":false,"supports_spindle":true,"supports_laser":false,)"
        R"("x_acceleration":0.0,"y_acceleration":0.0,"z_acceleration":0.0,)"
        R"("laser_scan_offset_mm":0.0,"accuracy_mm":0.0,"emit_laser_mode_setting":false,)"
        R"("laser_power_limit":false,"gcode_dialect":null,)"
        R"("pin_row":{"holes":null,"row_y":null,"edge":null,"diameter":null,"fit":null,)"
        R"("depth":null,"overcut":null},"tool_table":null,"cutter_comp":null,)"
        R"("gcode_units":null,"program_number":null,"output_decimals":null,"collet":null})";
    // Same keys in the same order as the bare body, so the two differ only in values. The air
    // coolant stays null to show that it is independent of the mist coolant.
    const std::string full_body =
        R"({"name":"Router","manufacturer":"Acme","min_rpm":8000,"max_rpm":24000,)"
        R"("max_feed_rate":null,"max_cutting_rate":3000.5,)"
        R"("work_area":{"x":null,"y":400.0,"z":100.0},"spindle_control":true,)"
        R"("spin_up_time":2.5,"mist_coolant":{"on_command":"M7","off_command":"M9"},)"
        R"("air_coolant":null,"supports_tool_change":true,"supports_spindle":true,)"
        R"("supports_laser":false,"x_acceleration":0.0,"y_acceleration":0.0,)"
        R"("z_acceleration":0.0,"laser_scan_offset_mm":0.0,"accuracy_mm":0.0,)"
        R"("emit_laser_mode_setting":false,"laser_power_limit":true,"gcode_dialect":"grbl",)"
        R"("pin_row":{"holes":[-1,3],"row_y":null,"edge":null,"diameter":6.0,"fit":null,)"
        R"("depth":null,"overcut":null},)"
        R"("tool_table":{"pockets":8,"tools":[{"pocket":3,"tool_id":"T"}]},)"
        R"("cutter_comp":"off","gcode_units":"MM","program_number":-7,"output_decimals":3,)"
        R"("collet":{"diameter":20.0,"wall_angle":8.0}})";
    // An empty properties object must be sent as {} and neither dropped nor turned into null.
    rest::ToolPresetWrite empty{"T", JsonValue::object()};
    rest::ToolPresetWrite named{"T", JsonValue::object()};
    // Name comes before hFeedRate, the reverse of nothing but insertion order: sorted keys would
    // put hFeedRate first and fail the comparison.
    named.properties["name"] = "Fast";
    named.properties["hFeedRate"] = 1200.5;

    const std::vector<Golden> cases = {
        {"a tool reset",
         [](auto& s) { return ok(rest::reset_library_item(s.client, rest::kTools, "T")); }, "POST",
         "/tools/T:reset", std::nullopt},
        {"a machine deleted by force",
         [](auto& s) {
             // The flag becomes the query ?force=true. When it is false, as in the next case,
             // there is no query at all instead of force=false.
             return ok(rest::delete_library_item(s.client, rest::kMachines, "m", true));
         },
         "DELETE", "/machines/m?force=true", std::nullopt},
        {"a preset deleted",
         [](auto& s) {
             return ok(rest::delete_library_item(s.client, rest::kToolPresets, "p", false));
         },
         "DELETE", "/tool_presets/p", std::nullopt},
        {"a machine made the default",
         [](auto& s) { return ok(rest::request_machine_action(s.client, "m", "make-default")); },
         "POST", "/machines/m:make-default", std::nullopt},
        {"a machine disabled",
         [](auto& s) { return ok(rest::request_machine_action(s.client, "m", "disable")); }, "POST",
         "/machines/m:disable", std::nullopt},
        {"a machine without optional parts",
         [](auto& s) { return ok(rest::create_machine(s.client, bare_machine())); }, "POST",
         "/machines", bare_body},
        {"a machine with every part, non-finite numbers as null",
         [&](auto& s) { return ok(rest::update_machine(s.client, "m", full)); }, "PUT",
         "/machines/m", full_body},
        {"a preset with empty properties",
         [&](auto& s) { return ok(rest::create_tool_preset(s.client, empty)); }, "POST",
         "/tool_presets", R"({"tool_id":"T","properties":{}})"},
        {"a preset replaced, properties in their order",
         [&](auto& s) { return ok(rest::update_tool_preset(s.client, "p", named)); }, "PUT",
         "/tool_presets/p", R"({"tool_id":"T","properties":{"name":"Fast","hFeedRate":1200.5}})"},
        {"a project's own preset",
         [&](auto& s) { return ok(rest::update_project_tool_preset(s, "p", named)); }, "PUT",
         "/projects/p_1/tool_presets/p",
         R"({"tool_id":"T","properties":{"name":"Fast","hFeedRate":1200.5}})"},
    };
    expect_wire(cases);
}

// Checks the parsing on its own first, then through two create calls against a server.
TEST(TypedCallBodies, TheCreatedIdComesFromLocation) {
    using Headers = std::vector<rest::Header>;
    // The id is what follows the last slash, so "/v1/tool_presets/p-2" gives "p-2" and "m-3", with
    // no slash, is taken whole. An empty tail gives none. The header name matches in any case but
    // only as a whole, and the first of two wins.
    const std::pair<Headers, std::optional<std::string>> cases[] = {
        {{{"Location", "/machines/9b1deb4d-3b7d-4bad-9bdd-2b0d7b3dcb6d"}},
         "9b1deb4d-3b7d-4bad-9bdd-2b0d7b3dcb6d"},
        {{{"location", "/v1/tool_presets/p-2"}}, "p-2"},
        {{{"LOCATION", "m-3"}}, "m-3"},
        {{{"Location", "/machines/"}}, std::nullopt},
        {{{"Location", ""}}, std::nullopt},
        {{{"Content-Location", "/machines/x"}}, std::nullopt},
        {{}, std::nullopt},
        {{{"Location", "/machines/a"}, {"Location", "/machines/b"}}, "a"},
    };
    for (const auto& [headers, id] : cases) {
        // The failure message shows the first header's value; the check for an empty list comes
        // first because front() on an empty vector is undefined.
        EXPECT_EQ(rest::created_id_from_location(headers), id)
            << (headers.empty() ? "" : headers.front().second);
    }

    // Answers depend on the order of requests: the first gets a Location and later ones do not.
    // The machine must therefore be created before the preset.
    FakeServer server([](const SeenRequest&, size_t index) {
        return index == 0 ? testing::answer(204, {}, {"location: /machines/m-9"})
                          : testing::answer(204);
    });
    const auto t = testing::test_client(server.url());
    const auto named = rest::create_machine(*t.client, bare_machine());
    ASSERT_TRUE(named) << fmt_client_error(named.error());
    EXPECT_EQ(*named, "m-9");
    const auto unnamed = rest::create_tool_preset(*t.client, {"T", JsonValue::object()});
    ASSERT_TRUE(unnamed) << fmt_client_error(unnamed.error());
    // The create still counts as a success without a Location: the result holds an empty optional
    // rather than an error.
    EXPECT_EQ(*unnamed, std::nullopt);
}

// A project write has to return a revision, and a 204 has none to read, so success by status alone
// is not enough.
TEST(TypedCallBodies, AnEmptyAcknowledgementIsAnErrorForEveryProjectWrite) {
    FakeServer server([](const SeenRequest&, size_t) { return testing::answer(204); });
    const auto t = testing::test_client(server.url());
    const ProjectScope s{*t.client, "p_1"};
    // These calls all return a bare revision, so they fit one vector. The braces run them in
    // order, and each makes its own request to the same server.
    const std::vector<rest::ClientResult<uint64_t>> results = {
        rest::set_operation_selector(s, "a", {}),
        rest::set_operation_enabled(s, "a", true),
        rest::set_operation_properties(s, "a", JsonValue::object()),
        rest::request_operation_reorder(s, std::nullopt, {}),
        rest::request_operation_duplicate(s, "a"),
        rest::push_part_modifier(s, "q", {}),
        rest::put_project_setup(s, "clearance", JsonValue::object()),
        rest::update_project_tool_preset(s, "p", {}),
        rest::save_project_and_wait(s, std::nullopt),
    };
    for (size_t i = 0; i < results.size(); ++i) {
        // Fatal, since error() may only be read from a result that failed. The index printed is
        // the call's place in the list above.
        ASSERT_FALSE(results[i]) << i;
        EXPECT_EQ(results[i].error().kind, ClientError::Kind::InvalidState) << i;
        EXPECT_EQ(fmt_client_error(results[i].error()), "the server answered with an empty body")
            << i;
    }
    // Kept out of the vector because an import returns a RevisionAck with warnings and not a plain
    // number. It must fail with the same message.
    const auto imported =
        rest::request_part_import(s, rest::kImportDxf, rest::ImportSource::file("a.dxf"));
    ASSERT_FALSE(imported);
    EXPECT_EQ(fmt_client_error(imported.error()), "the server answered with an empty body");
    // Library writes take any 2xx, with or without a body.
    EXPECT_TRUE(rest::reset_library_item(*t.client, rest::kMachines, "m"));
    // The machine is otherwise complete, and the same 204 that failed the project writes is
    // accepted, as this call has no revision to report.
    EXPECT_TRUE(rest::update_machine(*t.client, "m", bare_machine()));
}

}  // namespace
}  // namespace velloran_client::typed_calls_bodies_test
