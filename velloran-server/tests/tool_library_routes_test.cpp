// The library's tool and tool-preset routes called directly over a seeded
// library in a scratch folder, with open projects and a library-channel
// connection: the descriptor and kind lists, every refusal in its order
// (the library and the projects left as they were), writes with their
// records and events, the delete guard with the tool and preset reference
// walks, the forced delete that clears the operations' presets, reset, and
// the tool-database import.

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "library_routes_rig.hpp"
#include "rid_uri/operation/operation_factory.hpp"
#include "rid_uri/operation/operation_group.hpp"
#include "vectric_tables.hpp"
#include "velloran_server/http/library/tool_preset_routes.hpp"
#include "velloran_server/http/library/tool_routes.hpp"

namespace velloran_server::tool_library_routes_test {
namespace {

namespace lib = http::library;
namespace op = rid_uri::operation;
using Json = nlohmann::ordered_json;
using lib_base::Uuid;
using rid_uri::persistence::Database;
using server::ApiRequest;
using server::ApiResponse;
using server::Method;
using testing::error_of;
using testing::header;
using testing::Rig;

using Route = ApiResponse (*)(const lib::LibraryRoutesState&, const ApiRequest&);

// The shipped 1/4" flat end mill with its presets Softwood and Hardwood,
// and the shipped 1/8" flat end mill.
const Uuid kFlat = Uuid::parse("d0000003-0000-0000-0000-000000000001").value();
const Uuid kSoftwood = Uuid::parse("d0000004-0000-0000-0000-000000000001").value();
const Uuid kHardwoodPreset = Uuid::parse("d0000004-0000-0000-0000-000000000002").value();
const Uuid kSmallFlat = Uuid::parse("d0000003-0000-0000-0000-000000000002").value();

// A preset body the library stores.
Json preset_body(const Uuid& tool, const std::string& name) {
    // The bag holds no chipload, so a later read can show the value being worked out from feed,
    // rpm and flutes. It also has to be storable as it stands, since a bag with a name alone is
    // refused when the preset is saved.
    return Json{{"tool_id", tool.to_string()},
                {"properties",
                 {{"name", name},
                  {"hFeedRate", 1200.0},
                  {"vFeedRate", 300.0},
                  {"rpm", 18000},
                  {"depthOfCut", 2.0},
                  {"stepover", 0.4}}}};
}

// Valid as it stands, so a refusal test can erase or overwrite one key and know that this key
// caused the answer. The shank stays at 6.0 whatever diameter is asked for.
Json flat_body(const std::string& name, double diameter = 6.0) {
    return Json{{"kind", "flat_endmill"},
                {"properties",
                 {{"name", name},
                  {"diameter", diameter},
                  {"height", 20.0},
                  {"shankWidth", 6.0},
                  {"flutes", 2}}}};
}

// One request and the answer it must get. The cases are filled in by position, so the order of the
// fields matters: {} for id or query means none given, while {} for body is an empty text.
struct Refusal {
    Route route;
    Method method;
    std::optional<std::string> id;
    std::string body;
    std::optional<std::string> query;
    unsigned status;
    std::string code;
    std::string message;
};

// Each refusal answers its status, code and message (a message ending in
// "…" is matched as a prefix) and leaves the library, the projects'
// revisions and the library channel as they were.
void expect_refusals(Rig& rig, const std::vector<Refusal>& refusals) {
    // Taken once before the loop. If one case did change something, the later cases would fail
    // against the same snapshot too, so the first failing case is the one to look at.
    const std::string rows = rig.library_rows();
    const int64_t first = rig.revision(0);
    const int64_t second = rig.revision(1);
    for (const Refusal& r : refusals) {
        const ApiResponse answer = rig.call(r.route, r.method, r.id, r.body, r.query);
        // The cases have no names, so body, query and id together tell them apart in a failure
        // message.
        const std::string what = r.body + " " + r.query.value_or("") + " " + r.id.value_or("");
        EXPECT_EQ(answer.status, r.status) << what << ": " << answer.body;
        const Json error = error_of(answer);
        EXPECT_EQ(error["code"], r.code) << what;
        // An answer without a message reads as an empty text here and fails the comparison below
        // instead of throwing.
        const std::string message = error.value("message", "");
        if (r.message.ends_with("…")) {
            // The ellipsis is one character but three bytes in UTF-8, hence the 3. "Cannot save
            // preset 'A': …" leaves "Cannot save preset 'A': " with its last space as the prefix.
            const std::string prefix = r.message.substr(0, r.message.size() - 3);
            EXPECT_TRUE(message.starts_with(prefix)) << what << ": " << message;
            // The answer must go on after the prefix, so a message that ends without giving its
            // reason fails.
            EXPECT_GT(message.size(), prefix.size()) << what;
        } else {
            EXPECT_EQ(message, r.message) << what;
        }
        EXPECT_EQ(rig.library_rows(), rows) << what;
        EXPECT_EQ(rig.revision(0), first) << what;
        EXPECT_EQ(rig.revision(1), second) << what;
    }
    // Events are collected over all the cases and looked at once, so a failure here does not tell
    // which case sent one.
    EXPECT_TRUE(rig.new_library_events().empty());
}

// Adds a node to a group of the first project.
void add_node(op::OperationGroup& group, const op::SharedNode& node) {
    // ASSERT_TRUE returns without a value, so a helper using it must return void. A failed add
    // ends this helper but not the test that called it.
    ASSERT_TRUE(group.add_child(node).has_value());
}

// Each call gives the node a new id, which lets the tests tell nodes apart by id when they compare
// references.
op::SharedNode contour(const std::string& name) {
    return op::create_operation("contour", Uuid::new_v4(), name);
}

// The library's tool (with its presets) copied into the project as a
// project holds it: the tool under its own id and each preset.
void hold_library_tool(Rig& rig, rid_uri::project::Project& project, const Uuid& tool_id) {
    // The lookup can fail and it can also find no tool: value() deals with the first, the check on
    // the pointer with the second. The presets come along with the tool, so no second query is
    // needed.
    const auto tool = lib::library_get_tool(*rig.library, tool_id).value();
    ASSERT_TRUE(tool);
    project.add_tool(tool);
    for (const auto& preset : tool->presets())
        project.add_tool_preset(preset);
}

// ---- descriptors and kinds ----

TEST(ToolPresetDescriptors, OneRequiredAndTheEngineOptionalList) {
    Rig rig;
    const ApiResponse answer =
        rig.call(lib::list_tool_preset_descriptors, Method::Get, std::nullopt);
    ASSERT_EQ(answer.status, 200u);
    const Json value = Json::parse(answer.body);
    ASSERT_EQ(value.size(), 2u);
    // ordered_json keeps members in the order of the text, so begin() is the member the route
    // wrote first. A type that sorts its keys would put optional_properties here.
    EXPECT_EQ(value.begin().key(), "required_properties");
    // The members of an ordered_json object are compared as a sequence, so this fixes their order
    // as well as their values. The same holds for the other whole-object comparisons in these
    // tests.
    EXPECT_EQ(value["required_properties"],
              Json::parse(R"([{"name":"name","type":"string","units":null,"default":null,
                "nullable":false,"doc":"Preset display name","values":null}])"));
    const Json& optional = value["optional_properties"];
    ASSERT_EQ(optional.size(), 26u);
    std::vector<std::string> names;
    for (const Json& d : optional) {
        names.push_back(d["name"]);
        EXPECT_EQ(d["nullable"], true) << d.dump();
        // The key names are gathered in the order written, so the comparison catches a missing, an
        // extra and a moved key alike. A descriptor without units or values must still carry those
        // keys, as null.
        std::vector<std::string> keys;
        for (const auto& [key, ignored] : d.items())
            keys.push_back(key);
        EXPECT_EQ(keys, (std::vector<std::string>{"name", "type", "units", "default", "nullable",
                                                  "doc", "values"}));
    }
    // The full list in its order, so a property added to the engine, renamed or moved shows up
    // here as well as in the count above.
    EXPECT_EQ(names, (std::vector<std::string>{
                         "materials",  "hFeedRate",      "vFeedRate",       "rpm",
                         "depthOfCut", "stepover",       "chipload",        "useChiploadFeed",
                         "direction",  "entryStrategy",  "coolant",         "finishPass",
                         "springPass", "clearShoulders", "leadType",        "leadRadius",
                         "leadLength", "leadOverlap",    "laserMode",       "power",
                         "numPasses",  "zStep",          "cutDepthPerPass", "minBridgeX",
                         "minBridgeY", "minBridgeXY"}));
    // An unknown name gives a null Json, and reading "values" from that is null again. The name
    // and key checks above have already shown that the descriptor and its key exist, so the null
    // expected for entryStrategy is its own.
    const auto by_name = [&](const std::string& name) {
        for (const Json& d : optional) {
            if (d["name"] == name)
                return d;
        }
        return Json();
    };
    // The choices are listed in capitals, but a stored preset carries the coolant in lower case:
    // CreateListReadAndReplace sends "Mist" and gets "mist" back.
    EXPECT_EQ(by_name("coolant")["values"], (Json{"OFF", "STREAM", "MIST", "AIR"}));
    EXPECT_EQ(by_name("direction")["values"], (Json{"CLIMB", "CONVENTIONAL"}));
    EXPECT_EQ(by_name("leadType")["values"], (Json{"NONE", "ARC", "TANGENT", "PERPENDICULAR"}));
    EXPECT_EQ(by_name("laserMode")["values"], (Json{"CUT", "ENGRAVE"}));
    // An entry strategy is an object with its own type word and settings, such as a ramp with its
    // ramp_angle, so it cannot be offered as a flat list of words.
    EXPECT_EQ(by_name("entryStrategy")["type"], "complex:EntryStrategy");
    EXPECT_EQ(by_name("entryStrategy")["values"], nullptr);
    EXPECT_EQ(by_name("useChiploadFeed")["default"], false);
    EXPECT_EQ(by_name("hFeedRate")["units"], "mm/min");
    // A second call must give the same text byte for byte, so the answer may not depend on
    // anything that changes between calls.
    EXPECT_EQ(rig.call(lib::list_tool_preset_descriptors, Method::Get, std::nullopt).body,
              answer.body);
}

TEST(ToolKinds, EightKindsInTableOrderEachDescribed) {
    Rig rig;
    const ApiResponse answer = rig.call(lib::list_tool_kinds, Method::Get, std::nullopt);
    ASSERT_EQ(answer.status, 200u);
    const Json kinds = Json::parse(answer.body);
    ASSERT_EQ(kinds.size(), 8u);
    std::vector<std::string> words;
    // The discriminators are gathered in the order of the answer and compared after the loop.
    // These are the words a create request sends as its kind, and they are case-sensitive: the
    // refusal test sends "Drill" and is turned down.
    for (const Json& kind : kinds) {
        words.push_back(kind["discriminator"]);
        std::vector<std::string> keys;
        for (const auto& [key, ignored] : kind.items())
            keys.push_back(key);
        EXPECT_EQ(keys, (std::vector<std::string>{"discriminator", "display_name", "category",
                                                  "required_properties", "optional_properties"}));
        // Every kind builds its specimen: its lists are not empty and name
        // the tool first.
        ASSERT_FALSE(kind["required_properties"].empty()) << kind["discriminator"];
        EXPECT_EQ(kind["required_properties"][0]["name"], "name");
        EXPECT_FALSE(kind["optional_properties"].empty()) << kind["discriminator"];
    }
    EXPECT_EQ(words, (std::vector<std::string>{"flat_endmill", "ball_endmill", "vbit",
                                               "tapered_ball_endmill", "burr_endmill", "drill",
                                               "laser", "drag_engraver"}));
    // Index 3 is tapered_ball_endmill and index 2 is vbit, as the list above has just fixed. The
    // two show that the category is a text of its own: it may equal the display name or differ
    // from it, as with "V-Bit" and "V-Bits".
    EXPECT_EQ(kinds[3]["display_name"], "Tapered Ball");
    EXPECT_EQ(kinds[3]["category"], "Tapered Ball");
    EXPECT_EQ(kinds[2]["display_name"], "V-Bit");
    EXPECT_EQ(kinds[2]["category"], "V-Bits");
    EXPECT_EQ(rig.call(lib::list_tool_kinds, Method::Get, std::nullopt).body, answer.body);
}

// ---- presets ----

TEST(ToolPresetRoutes, RefusalsLeaveTheLibraryAndProjectsAlone) {
    Rig rig;
    // A preset an operation of the first project uses.
    const auto used = contour("Outline");
    // Nothing here copies the preset into the project. The id on the operation is enough for the
    // unforced delete at the end of the table to be refused, which also keeps Softwood in place
    // for the check after it.
    used->core().set_tool_preset_id(kSoftwood);
    add_node(*rig.sessions[0]->project()->root_group(), used);

    const std::string flat = kFlat.to_string();
    // A new random id, so neither a tool nor a preset of the library has it. One value serves both
    // for the tool_id in a body and for the preset id of a request.
    const std::string unknown = Uuid::new_v4().to_string();
    // Any usual form of an id; the messages give it in lower case.
    std::string upper = unknown;
    // std::toupper is undefined for a negative char, hence the cast to unsigned char. Digits and
    // hyphens come through unchanged, so the result is the same id in another spelling.
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Binds every bag to a tool the library holds, so the refusal comes from the bag and not from
    // the tool. A braced list of pairs that each begin with a string becomes a JSON object, so
    // {{"name", "A"}} arrives as one member.
    const auto body = [&](Json properties) {
        return Json{{"tool_id", flat}, {"properties", std::move(properties)}}.dump();
    };
    // An empty body and "[1]" share this answer: the second is valid JSON, but the routes want an
    // object. Both get 400, while an object with a bad field gets 422.
    const std::string invalid = "invalid or missing JSON body";
    // The status tells which step refused. An id in the path that does not parse gets 404 without
    // the id in the message, and a well-formed but unknown one gets 404 with it. A malformed
    // tool_id in the body or the query gets 422 instead. Reset differs: an unknown preset id is
    // answered with not_a_default, as for a preset the user made.
    expect_refusals(
        rig,
        {
            {lib::create_tool_preset,
             Method::Post,
             {},
             "[1]",
             {},
             400,
             "validation_failed",
             invalid},
            {lib::create_tool_preset, Method::Post, {}, "", {}, 400, "validation_failed", invalid},
            {lib::create_tool_preset,
             Method::Post,
             {},
             R"({"tool_id":7,"properties":{}})",
             {},
             422,
             "validation_failed",
             "tool_id is required"},
            {lib::create_tool_preset,
             Method::Post,
             {},
             R"({"tool_id":"abc","properties":{}})",
             {},
             422,
             "validation_failed",
             "tool_id must be a valid UUID"},
            {lib::create_tool_preset,
             Method::Post,
             {},
             Json{{"tool_id", flat}}.dump(),
             {},
             422,
             "validation_failed",
             "properties bag is required"},
            {lib::create_tool_preset,
             Method::Post,
             {},
             body({{"name", "   "}}),
             {},
             422,
             "validation_failed",
             "properties.name is required"},
            {lib::create_tool_preset,
             Method::Post,
             {},
             body({{"name", "A"}, {"rpm", "fast"}}),
             {},
             422,
             "validation_failed",
             "rpm requires an integer"},
            // The entry strategy as every route reads it: a wrong kind or
            // a bad angle is refused, not stored as the default angle.
            {lib::create_tool_preset,
             Method::Post,
             {},
             body({{"name", "A"}, {"entryStrategy", {{"type", "ramp"}, {"ramp_angle", "steep"}}}}),
             {},
             422,
             "validation_failed",
             "invalid entryStrategy: ramp_angle must be a number"},
            {lib::update_tool_preset,
             Method::Put,
             kSoftwood.to_string(),
             body({{"name", "A"}, {"entryStrategy", {{"type", "ramp"}, {"ramp_angle", -4}}}}),
             {},
             422,
             "validation_failed",
             "invalid entryStrategy: Ramp angle must be positive, got: -4"},
            {lib::create_tool_preset,
             Method::Post,
             {},
             body({{"name", "A"}, {"foo", 1}}),
             {},
             422,
             "validation_failed",
             "Unknown property 'foo' on BaseToolPreset"},
            {lib::create_tool_preset,
             Method::Post,
             {},
             body({{"name", "A"}}),
             {},
             422,
             "validation_failed",
             "Cannot save preset 'A': …"},
            // A tool the library does not hold, on create and on replace;
            // the message gives the id in lower case.
            {lib::create_tool_preset,
             Method::Post,
             {},
             preset_body(Uuid::parse(unknown).value(), "A").dump(),
             {},
             404,
             "not_found",
             "no such tool: " + unknown},
            {lib::update_tool_preset,
             Method::Put,
             kSoftwood.to_string(),
             Json{{"tool_id", upper}, {"properties", preset_body(kFlat, "A")["properties"]}}.dump(),
             {},
             404,
             "not_found",
             "no such tool: " + unknown},
            {lib::list_tool_presets,
             Method::Get,
             {},
             {},
             "tool_id=abc",
             422,
             "validation_failed",
             "tool_id must be a valid UUID"},
            {lib::get_tool_preset, Method::Get, "nope", {}, {}, 404, "not_found", "no such preset"},
            {lib::get_tool_preset,
             Method::Get,
             upper,
             {},
             {},
             404,
             "not_found",
             "no such preset: " + unknown},
            // The id is looked up before the body is read.
            {lib::update_tool_preset,
             Method::Put,
             "{" + unknown + "}",
             "[1]",
             {},
             404,
             "not_found",
             "no such preset: " + unknown},
            {lib::update_tool_preset,
             Method::Put,
             "nope",
             body({{"name", "A"}}),
             {},
             404,
             "not_found",
             "no such preset"},
            {lib::reset_tool_preset,
             Method::Post,
             "nope",
             {},
             {},
             404,
             "not_found",
             "no such preset"},
            {lib::reset_tool_preset,
             Method::Post,
             unknown,
             {},
             {},
             422,
             "not_a_default",
             "preset is not a shipped default"},
            {lib::delete_tool_preset,
             Method::Delete,
             "nope",
             {},
             {},
             404,
             "not_found",
             "no such preset"},
            {lib::delete_tool_preset,
             Method::Delete,
             kSoftwood.to_string(),
             {},
             "force=1",
             409,
             "referential_conflict",
             "library entity is referenced by one or more open projects"},
        });
    // The table compares code and message, so the references are read here from a further request.
    // It can follow the table because a refused delete leaves the preset in place. force=yes
    // counts as no force, like force=1, while TRUE and true go through in the delete tests.
    const Json conflict = error_of(
        rig.call(lib::delete_tool_preset, Method::Delete, kSoftwood.to_string(), {}, "force=yes"));
    EXPECT_EQ(conflict["references"], (Json::array({{{"project_id", rig.ids[0]},
                                                     {"kind", "operation_tool_preset"},
                                                     {"id", used->id().to_string()}}})));
}

TEST(ToolPresetRoutes, CreateListReadAndReplace) {
    Rig rig;
    const ApiResponse created = rig.call(lib::create_tool_preset, Method::Post, std::nullopt,
                                         preset_body(kSmallFlat, "alpha").dump());
    ASSERT_EQ(created.status, 204u) << created.body;
    // The answer carries no record, so the new id has to be learnt from the Location header or
    // from the event. The test takes it from the event and checks that the header agrees.
    EXPECT_TRUE(created.body.empty());
    auto events = rig.new_library_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["type"], "library.tool_preset.created");
    const Json record = events[0]["data"]["tool_preset"];
    const std::string alpha = record["id"];
    EXPECT_EQ(header(created, "Location"), "/tool_presets/" + alpha);
    EXPECT_EQ(record["tool_id"], kSmallFlat.to_string());
    EXPECT_EQ(record["meta"], (Json{{"is_default", false}, {"is_user_modified", false}}));
    EXPECT_EQ(record["properties"]["name"], "alpha");
    EXPECT_EQ(record["properties"]["rpm"], 18000);
    // A read completes the chip load from the feed (1200 / (2 flutes x
    // 18000 rpm)), as every read of a library preset does.
    const ApiResponse got = rig.call(lib::get_tool_preset, Method::Get, alpha);
    ASSERT_EQ(got.status, 200u);
    // The expected read is the event's record with one value set: 1200 / 36000, about 0.0333. The
    // 2 is the flute count of the tool the preset belongs to, so the value depends on the tool as
    // well as the preset.
    Json completed = record;
    completed["properties"]["chipload"] = 1200.0 / (2 * 18000.0);
    EXPECT_EQ(Json::parse(got.body), completed);

    // A capital sorts before a small letter; `material` is read as
    // `materials` and wins over it.
    Json zeta = preset_body(kSmallFlat, "Zeta");
    // Both spellings are sent, with the one that must win added last.
    zeta["properties"]["materials"] = "Pine";
    zeta["properties"]["material"] = "Oak";
    ASSERT_EQ(rig.call(lib::create_tool_preset, Method::Post, std::nullopt, zeta.dump()).status,
              204u);
    events = rig.new_library_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["data"]["tool_preset"]["properties"]["materials"], "Oak");
    const Json of_tool = Json::parse(rig.call(lib::list_tool_presets, Method::Get, std::nullopt, {},
                                              "tool_id=" + kSmallFlat.to_string())
                                         .body);
    std::vector<std::string> names;
    for (const Json& preset : of_tool)
        names.push_back(preset["properties"]["name"]);
    // Strings compare by byte value here, which is the order the route must give; one that ignored
    // case would fail.
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end())) << of_tool.dump();
    // Zeta must stand right before alpha: in ASCII 'Z' is 90 and 'a' is 97. If either name were
    // missing, the two sides could not be equal.
    EXPECT_EQ(std::find(names.begin(), names.end(), "Zeta") + 1,
              std::find(names.begin(), names.end(), "alpha"));

    // Grouped by tool in name order; `material` filters nothing.
    const std::string all = rig.call(lib::list_tool_presets, Method::Get, std::nullopt).body;
    EXPECT_EQ(rig.call(lib::list_tool_presets, Method::Get, std::nullopt, {}, "material=Oak").body,
              all);
    std::vector<std::string> tool_order;
    for (const Json& preset : Json::parse(all)) {
        // Keeps one entry for each run of presets with the same tool. Were a tool's presets split
        // into two runs, its id would appear twice and the comparison with the tool list below
        // would fail.
        if (tool_order.empty() || tool_order.back() != preset["tool_id"])
            tool_order.push_back(preset["tool_id"]);
    }
    std::vector<std::string> tool_names;
    const auto tools = lib::library_get_tools(*rig.library);
    ASSERT_TRUE(tools);
    for (const auto& tool : *tools) {
        // A tool without presets leaves no trace in the preset list, so it has to be left out of
        // the expected order too.
        if (!tool->presets().empty())
            tool_names.push_back(tool->id().to_string());
    }
    EXPECT_EQ(tool_order, tool_names);
    // A well-formed id of no known tool gives an empty list and not a refusal; the 422 in the
    // refusal test is for a tool_id that is no UUID.
    EXPECT_EQ(rig.call(lib::list_tool_presets, Method::Get, std::nullopt, {},
                       "tool_id=" + Uuid::new_v4().to_string())
                  .body,
              "[]");

    // A replace is whole: what the bag leaves out is unset; the preset may
    // move to another tool.
    Json replaced = preset_body(kFlat, "alpha two");
    // stepover was stored by the create above, so its absence after the replace shows that old
    // values are not merged in.
    replaced["properties"].erase("stepover");
    replaced["properties"]["coolant"] = "Mist";
    const ApiResponse put = rig.call(lib::update_tool_preset, Method::Put, alpha, replaced.dump());
    ASSERT_EQ(put.status, 204u) << put.body;
    // Only the create answers with a Location; after a replace the preset is still found under the
    // id in the request.
    EXPECT_FALSE(header(put, "Location"));
    events = rig.new_library_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["type"], "library.tool_preset.updated");
    const Json updated = events[0]["data"]["tool_preset"];
    EXPECT_EQ(updated["tool_id"], kFlat.to_string());
    EXPECT_EQ(updated["properties"]["name"], "alpha two");
    EXPECT_EQ(updated["properties"]["coolant"], "mist");
    EXPECT_FALSE(updated["properties"].contains("stepover"));
    // The event was checked above; this reads the preset back, so a route that announced the new
    // record but kept the old stepover would be caught.
    EXPECT_EQ(
        Json::parse(rig.call(lib::get_tool_preset, Method::Get, alpha).body)["properties"].contains(
            "stepover"),
        false);

    // A preset of a tool the library does not hold names a missing record.
    const ApiResponse orphan = rig.call(lib::create_tool_preset, Method::Post, std::nullopt,
                                        preset_body(Uuid::new_v4(), "orphan").dump());
    EXPECT_EQ(orphan.status, 404u);
    EXPECT_EQ(error_of(orphan)["code"], "not_found");
    // A refused create must stay silent, or listeners on the channel would show a preset that was
    // not stored.
    EXPECT_TRUE(rig.new_library_events().empty());
}

TEST(ToolPresetRoutes, EditAndResetOfAShippedPreset) {
    Rig rig;
    const std::string softwood = kSoftwood.to_string();
    // Read before the edit, because the reset must bring back this very record: name, values and
    // meta.
    const Json shipped = Json::parse(rig.call(lib::get_tool_preset, Method::Get, softwood).body);
    EXPECT_EQ(shipped["meta"], (Json{{"is_default", true}, {"is_user_modified", false}}));
    ASSERT_EQ(rig.call(lib::update_tool_preset, Method::Put, softwood,
                       preset_body(kFlat, "My softwood").dump())
                  .status,
              204u);
    auto events = rig.new_library_events();
    ASSERT_EQ(events.size(), 1u);
    // An edit does not take away is_default. The flag goes on marking the preset as one that can
    // be reset, while is_user_modified records that it now differs from what was shipped.
    EXPECT_EQ(events[0]["data"]["tool_preset"]["meta"],
              (Json{{"is_default", true}, {"is_user_modified", true}}));
    const ApiResponse reset = rig.call(lib::reset_tool_preset, Method::Post, softwood);
    ASSERT_EQ(reset.status, 204u) << reset.body;
    events = rig.new_library_events();
    ASSERT_EQ(events.size(), 1u);
    // A reset is announced as an update with the whole record, so a listener handles it just like
    // an edit. Comparing with the first read also shows is_user_modified back at false.
    EXPECT_EQ(events[0]["type"], "library.tool_preset.updated");
    EXPECT_EQ(events[0]["data"]["tool_preset"], shipped);

    // A preset made through the routes is the user's for good.
    ASSERT_EQ(rig.call(lib::create_tool_preset, Method::Post, std::nullopt,
                       preset_body(kFlat, "Mine").dump())
                  .status,
              204u);
    // The answer to the create has no body, so the id is taken from its event. at(0) throws if no
    // event came, where plain indexing would read past the end.
    const std::string mine = rig.new_library_events().at(0)["data"]["tool_preset"]["id"];
    const ApiResponse refused = rig.call(lib::reset_tool_preset, Method::Post, mine);
    EXPECT_EQ(refused.status, 422u);
    EXPECT_EQ(error_of(refused)["code"], "not_a_default");
}

TEST(ToolPresetRoutes, ForcedDeleteClearsTheOperationsOutsideUndo) {
    Rig rig;
    rid_uri::project::Project& project = *rig.sessions[0]->project();
    const auto used = contour("Outline");
    used->core().set_tool_preset_id(kSoftwood);
    add_node(*project.root_group(), used);
    // Taken after the operation has been added, so what is counted below comes from the delete
    // alone.
    const int64_t clean = rig.revision(0);
    const int64_t other = rig.revision(1);

    // The capitals matter: force is accepted as TRUE here and as true in the tool test.
    const ApiResponse forced =
        rig.call(lib::delete_tool_preset, Method::Delete, kSoftwood.to_string(), {}, "force=TRUE");
    ASSERT_EQ(forced.status, 204u) << forced.body;
    const auto events = rig.new_library_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["type"], "library.tool_preset.deleted");
    // The event lists the uses as they were before the delete cleared them; afterwards a walk over
    // the projects would no longer find this operation.
    const Json references = Json::array({{{"project_id", rig.ids[0]},
                                          {"kind", "operation_tool_preset"},
                                          {"id", used->id().to_string()}}});
    EXPECT_EQ(events[0]["data"],
              (Json{{"tool_preset_id", kSoftwood.to_string()}, {"references", references}}));

    EXPECT_EQ(used->tool_preset_id(), std::nullopt);
    // Two steps for one operation, in line with the two events heard below: clean + 1 is the
    // cleared preset, and the second comes with the change of the project's saved state. The
    // project that did not use the preset stays where it was.
    EXPECT_EQ(rig.revision(0), clean + 2);
    EXPECT_EQ(rig.revision(1), other);
    ASSERT_EQ(rig.heard[0].size(), 2u);
    EXPECT_EQ(rig.heard[0][0].type, "operation.tool_preset.changed");
    EXPECT_EQ(rig.heard[0][0].revision, clean + 1);
    EXPECT_EQ(rig.heard[0][0].data["operation_id"], used->id().to_string());
    // The listener learns that the choice is gone (null id, broken set) and still gets an object
    // under resolved, so it need not ask again for the values now in force.
    EXPECT_EQ(rig.heard[0][0].data["tool_preset_id"], nullptr);
    EXPECT_EQ(rig.heard[0][0].data["broken"], true);
    EXPECT_TRUE(rig.heard[0][0].data["resolved"].is_object());
    EXPECT_EQ(rig.heard[0][1].type, "project.persistence.changed");
    // With nothing to undo, the user cannot bring back an id that the library no longer holds. The
    // project still counts as changed, because its saved file would otherwise keep the old id.
    EXPECT_TRUE(rig.sessions[0]->history.undo.empty());
    EXPECT_TRUE(rig.sessions[0]->dirty.load());

    // Gone with its metadata; a second delete of the id is answered alike.
    EXPECT_EQ(rig.call(lib::get_tool_preset, Method::Get, kSoftwood.to_string()).status, 404u);
    // For an id without metadata this gives is_default false. Softwood is a shipped preset, so
    // false here means that its entry has gone.
    EXPECT_EQ(lib::library_meta_for(*rig.library, "preset", kSoftwood).is_default, false);
    // Deleting an id that is not there succeeds and is announced again, now with an empty
    // reference list, since the first delete cleared the operation. No force is needed for the
    // same reason.
    ASSERT_EQ(rig.call(lib::delete_tool_preset, Method::Delete, kSoftwood.to_string()).status,
              204u);
    const auto again = rig.new_library_events();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0]["data"],
              (Json{{"tool_preset_id", kSoftwood.to_string()}, {"references", Json::array()}}));
}

// ---- the reference walks ----

TEST(LibraryReferences, PresetOnAGroupAndTheToolThroughItsPresets) {
    Rig rig;
    rid_uri::project::Project& project = *rig.sessions[0]->project();
    // A group names Hardwood; its two operations inherit it; a third
    // operation beside the group names Softwood itself.
    const auto group = op::OperationGroup::create("Roughing");
    add_node(*project.root_group(), group);
    const auto first = contour("First");
    const auto second = contour("Second");
    add_node(*group, first);
    add_node(*group, second);
    const auto own = contour("Own");
    add_node(*project.root_group(), own);
    // The two operations in the group get no preset of their own, which is what makes them inherit
    // Hardwood. Setting one on them would turn them into direct users.
    group->core().set_tool_preset_id(kHardwoodPreset);
    own->core().set_tool_preset_id(kSoftwood);
    // The kind is the same for a group and for an operation; just the node's id tells which one is
    // meant.
    const auto ref = [&](const op::SharedNode& node) {
        return lib::Reference{rig.ids[0], "operation_tool_preset", node->id().to_string()};
    };
    const op::SharedNode group_node = group;

    // The walk for a preset reports the nodes that name it themselves: the group is listed, and
    // the two operations that inherit from it are not. Clearing the group's choice is enough to
    // free them.
    EXPECT_EQ(lib::find_library_references(rig.state.scope, lib::LibraryEntityKind::ToolPreset,
                                           kHardwoodPreset),
              (std::vector<lib::Reference>{ref(group_node)}));
    EXPECT_EQ(lib::find_library_references(rig.state.scope, lib::LibraryEntityKind::ToolPreset,
                                           kSoftwood),
              (std::vector<lib::Reference>{ref(own)}));

    // The tool is used only by a project that holds it under its own id.
    EXPECT_TRUE(
        lib::find_library_references(rig.state.scope, lib::LibraryEntityKind::Tool, kFlat).empty());
    hold_library_tool(rig, project, kFlat);
    // The walk for a tool also counts inherited presets, so the same group now yields three
    // references. The order is part of the comparison: a group, then its children, then the node
    // beside it.
    EXPECT_EQ(lib::find_library_references(rig.state.scope, lib::LibraryEntityKind::Tool, kFlat),
              (std::vector<lib::Reference>{ref(group_node), ref(first), ref(second), ref(own)}));
    // Holding one library tool must not make another look used, even though both are flat end
    // mills.
    EXPECT_TRUE(
        lib::find_library_references(rig.state.scope, lib::LibraryEntityKind::Tool, kSmallFlat)
            .empty());
}

TEST(LibraryReferences, ToolFoundThroughAnOriginOnlyWithItsOwnIdHeld) {
    Rig rig;
    rid_uri::project::Project& project = *rig.sessions[0]->project();
    // The project's copy of the library tool under a new id, with a preset
    // of that copy.
    auto copy = rid_uri::tool::FlatEndmill::create(
                    Uuid::new_v4(), "Copy", rid_uri::tool::EndmillDims{6.35, 25.4, 25.4, 6.35, 2})
                    .value();
    // The origin id says where the copy came from, but the copy keeps its own new id. The first
    // check below shows that such a link alone does not make the project a user of the library
    // tool.
    copy->add_origin_id(kFlat);
    project.add_tool(copy);
    const auto preset =
        rid_uri::tool::ToolPreset::create(Uuid::new_v4(), "P", kFlat, nullptr, std::nullopt);
    project.add_tool_preset(preset);
    const auto node = contour("Cut");
    // The operation names a preset that lives in the project and has no counterpart in the
    // library, so a walk that looked just for the library's own preset ids would miss it.
    node->core().set_tool_preset_id(preset->id());
    add_node(*project.root_group(), node);

    EXPECT_TRUE(
        lib::find_library_references(rig.state.scope, lib::LibraryEntityKind::Tool, kFlat).empty());
    // Nothing about the operation changes between the two checks. Adding the tool under its own id
    // is what makes the walk report it.
    hold_library_tool(rig, project, kFlat);
    EXPECT_EQ(lib::find_library_references(rig.state.scope, lib::LibraryEntityKind::Tool, kFlat),
              (std::vector<lib::Reference>{
                  {rig.ids[0], "operation_tool_preset", node->id().to_string()}}));
}

// ---- tools ----

TEST(ToolRoutes, RefusalsLeaveTheLibraryAndProjectsAlone) {
    Rig rig;
    // Needed for the 409 below: without the tool held under its own id the walk finds no use, and
    // the delete would go through. For a preset the id on the operation is enough.
    hold_library_tool(rig, *rig.sessions[0]->project(), kFlat);
    const auto used = contour("Outline");
    used->core().set_tool_preset_id(kSoftwood);
    add_node(*rig.sessions[0]->project()->root_group(), used);

    // Read and replace answer 404 for this id, and the replace does so although its body is bad,
    // because the id is looked up first. Reset answers 422 instead, as it does for presets.
    const std::string unknown = Uuid::new_v4().to_string();
    const testing::ScratchDir dir("tool-import");
    // The name has the right ending but the content is plain text, so the refusal must come from
    // reading the file and not from its name.
    const std::filesystem::path text_file = dir.file("notes.vtdb");
    // The unnamed stream is closed at the end of this statement, so the text is on disk before the
    // import opens the file.
    std::ofstream(text_file) << "these are not the tools you are looking for\n";
    Json unknown_key = flat_body("T");
    // Each of these bodies has a single fault, so the message it gets shows which check turned it
    // down.
    unknown_key["properties"]["foo"] = 1;
    Json bad_origin = flat_body("T");
    // One valid id does not save the list: a string that is no UUID refuses the whole request.
    // Entries that are not strings are treated differently and are dropped, as
    // CreateReadAndOriginIds shows.
    bad_origin["origin_ids"] = {kFlat.to_string(), "x"};
    Json no_diameter = flat_body("T");
    no_diameter["properties"].erase("diameter");
    Json bad_flutes = flat_body("T");
    bad_flutes["properties"]["flutes"] = "two";
    const std::string invalid = "invalid or missing JSON body";
    // In the path with a NUL, the character comes from a std::string of length one, because a
    // plain literal would end there and its rest be lost. The part before it names a file that
    // exists, so the refusal has to come before the path is used.
    expect_refusals(
        rig,
        {
            {lib::create_tool, Method::Post, {}, "[1]", {}, 400, "validation_failed", invalid},
            {lib::create_tool, Method::Post, {}, "", {}, 400, "validation_failed", invalid},
            {lib::create_tool,
             Method::Post,
             {},
             R"({"properties":{}})",
             {},
             422,
             "validation_failed",
             "kind is required"},
            {lib::create_tool,
             Method::Post,
             {},
             R"({"kind":"Drill","properties":{}})",
             {},
             422,
             "validation_failed",
             "unsupported tool kind: Drill"},
            {lib::create_tool,
             Method::Post,
             {},
             R"({"kind":"drill","properties":[]})",
             {},
             422,
             "validation_failed",
             "properties bag is required"},
            {lib::create_tool,
             Method::Post,
             {},
             bad_flutes.dump(),
             {},
             422,
             "validation_failed",
             "flutes requires an integer"},
            {lib::create_tool,
             Method::Post,
             {},
             no_diameter.dump(),
             {},
             422,
             "validation_failed",
             "property 'diameter' is required"},
            {lib::create_tool,
             Method::Post,
             {},
             unknown_key.dump(),
             {},
             422,
             "validation_failed",
             "Unknown property 'foo'"},
            {lib::create_tool,
             Method::Post,
             {},
             bad_origin.dump(),
             {},
             422,
             "validation_failed",
             "origin_ids must be UUID strings"},
            {lib::get_tool, Method::Get, "nope", {}, {}, 404, "not_found", "no such tool"},
            {lib::get_tool,
             Method::Get,
             unknown,
             {},
             {},
             404,
             "not_found",
             "no such tool: " + unknown},
            {lib::update_tool,
             Method::Put,
             unknown,
             "[1]",
             {},
             404,
             "not_found",
             "no such tool: " + unknown},
            {lib::update_tool,
             Method::Put,
             kFlat.to_string(),
             R"({"kind":"flat_endmill"})",
             {},
             422,
             "validation_failed",
             "properties bag is required"},
            {lib::reset_tool,
             Method::Post,
             unknown,
             {},
             {},
             422,
             "not_a_default",
             "tool is not a shipped default"},
            {lib::delete_tool, Method::Delete, "nope", {}, {}, 404, "not_found", "no such tool"},
            {lib::delete_tool,
             Method::Delete,
             kFlat.to_string(),
             {},
             {},
             409,
             "referential_conflict",
             "library entity is referenced by one or more open projects"},
            {lib::import_tools_vtdb,
             Method::Post,
             {},
             "[1]",
             {},
             400,
             "validation_failed",
             invalid},
            {lib::import_tools_vtdb,
             Method::Post,
             {},
             R"({"path":"   "})",
             {},
             422,
             "validation_failed",
             "path is required"},
            {lib::import_tools_vtdb,
             Method::Post,
             {},
             R"({"path":7})",
             {},
             422,
             "validation_failed",
             "path is required"},
            {lib::import_tools_vtdb,
             Method::Post,
             {},
             Json{{"path", text_file.string() + std::string(1, '\0') + "x"}}.dump(),
             {},
             422,
             "validation_failed",
             "path must not contain NUL characters"},
            {lib::import_tools_vtdb,
             Method::Post,
             {},
             Json{{"path", text_file.string()}}.dump(),
             {},
             422,
             "validation_failed",
             text_file.string() + " is not a Vectric tool database: …"},
        });
}

TEST(ToolRoutes, CreateReadAndOriginIds) {
    Rig rig;
    Json body = flat_body("Bench flat", 4.0);
    // The number and the null are dropped without a refusal, and the one UUID string stays, so the
    // stored list has a single entry.
    body["origin_ids"] = {7, kFlat.to_string(), nullptr};
    const ApiResponse created = rig.call(lib::create_tool, Method::Post, std::nullopt, body.dump());
    ASSERT_EQ(created.status, 204u) << created.body;
    auto events = rig.new_library_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["type"], "library.tool.created");
    const Json record = events[0]["data"]["tool"];
    const std::string id = record["id"];
    EXPECT_EQ(header(created, "Location"), "/tools/" + id);
    EXPECT_EQ(record["kind"], "flat_endmill");
    EXPECT_EQ(record["properties"]["diameter"], 4.0);
    EXPECT_EQ(record["origin_ids"], (Json{kFlat.to_string()}));
    EXPECT_EQ(record["meta"], (Json{{"is_default", false}, {"is_user_modified", false}}));
    // A read gives the event's record unchanged. This differs from a preset, where the read also
    // fills in the chip load.
    EXPECT_EQ(Json::parse(rig.call(lib::get_tool, Method::Get, id).body), record);

    // `origin_ids` that is no array is ignored.
    body["origin_ids"] = "abc";
    // The second tool gets a name of its own, so the two stay apart in the list read below.
    body["properties"]["name"] = "Other";
    ASSERT_EQ(rig.call(lib::create_tool, Method::Post, std::nullopt, body.dump()).status, 204u);
    events = rig.new_library_events();
    ASSERT_EQ(events.size(), 1u);
    // A tool without origins has an empty list in its record and not a missing key.
    EXPECT_EQ(events[0]["data"]["tool"]["origin_ids"], Json::array());

    // Listed in the database's order of names, with the shipped tools.
    const Json listed = Json::parse(rig.call(lib::list_tools, Method::Get, std::nullopt).body);
    std::vector<std::string> names;
    for (const Json& tool : listed)
        names.push_back(tool["properties"]["name"]);
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end())) << listed.dump();
    // is_sorted is also true for an empty list, so this check makes sure that the list held
    // something, and that the new tool stands among the others.
    EXPECT_NE(std::find(names.begin(), names.end(), "Bench flat"), names.end());
}

TEST(ToolRoutes, ReplaceKeepsPresetsAndMachinesAndResetRestores) {
    Rig rig;
    const std::string flat = kFlat.to_string();
    const Json shipped = Json::parse(rig.call(lib::get_tool, Method::Get, flat).body);
    // The body of a replace carries neither presets nor machines. Both are taken from the stored
    // tool beforehand, so that a replace that dropped them would show.
    const auto before = lib::library_get_tool(*rig.library, kFlat).value();
    const size_t presets = before->presets().size();
    const std::vector<Uuid> machines = before->machine_ids();
    // With no presets or no machines at the start, the comparisons after the replace would prove
    // nothing, so the test stops here if the seed has none.
    ASSERT_GT(presets, 1u);
    ASSERT_FALSE(machines.empty());

    Json body = flat_body("1/4\" 2-Flute Flat", 6.5);
    body["properties"]["toolNumber"] = 3;
    const ApiResponse put = rig.call(lib::update_tool, Method::Put, flat, body.dump());
    ASSERT_EQ(put.status, 204u) << put.body;
    auto events = rig.new_library_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["type"], "library.tool.updated");
    const Json updated = events[0]["data"]["tool"];
    EXPECT_EQ(updated["properties"]["diameter"], 6.5);
    EXPECT_EQ(updated["properties"]["toolNumber"], 3);
    EXPECT_EQ(updated["meta"], (Json{{"is_default", true}, {"is_user_modified", true}}));
    // Loaded again from the library, because the tool in before was read earlier and says nothing
    // about what the replace stored.
    const auto stored = lib::library_get_tool(*rig.library, kFlat).value();
    // The diameter is asked of the tool object and not read from the record, so it shows that the
    // new value reached the tool's geometry too.
    EXPECT_EQ(stored->diameter_at(1.0), 6.5);
    EXPECT_EQ(stored->presets().size(), presets);
    EXPECT_EQ(stored->machine_ids(), machines);

    const ApiResponse reset = rig.call(lib::reset_tool, Method::Post, flat);
    ASSERT_EQ(reset.status, 204u) << reset.body;
    events = rig.new_library_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["type"], "library.tool.updated");
    // The record must match the first read as a whole, so the toolNumber set above has to be back
    // at its shipped value and is_user_modified at false.
    EXPECT_EQ(events[0]["data"]["tool"], shipped);
    EXPECT_EQ(lib::library_get_tool(*rig.library, kFlat).value()->diameter_at(1.0), 6.35);
}

TEST(ToolRoutes, DeleteTakesThePresetsAndAnnouncesEach) {
    Rig rig;
    const std::string flat = kFlat.to_string();
    // Adds a preset of the user's beside the shipped ones, so the delete has to take both sorts.
    ASSERT_EQ(rig.call(lib::create_tool_preset, Method::Post, std::nullopt,
                       preset_body(kFlat, "Mine").dump())
                  .status,
              204u);
    const std::string mine = rig.new_library_events().at(0)["data"]["tool_preset"]["id"];
    // The ids are kept in the order of the list, because the delete must announce the presets in
    // that same order. More than two are expected: Softwood, Hardwood and the one just made.
    std::vector<std::string> preset_ids;
    for (const Json& preset : Json::parse(
             rig.call(lib::list_tool_presets, Method::Get, std::nullopt, {}, "tool_id=" + flat)
                 .body))
        preset_ids.push_back(preset["id"]);
    ASSERT_GT(preset_ids.size(), 2u);

    // In use through a group of the first project: refused, then forced.
    rid_uri::project::Project& project = *rig.sessions[0]->project();
    hold_library_tool(rig, project, kFlat);
    const auto group = op::OperationGroup::create("G");
    add_node(*project.root_group(), group);
    const auto inner = contour("Inner");
    add_node(*group, inner);
    // The preset sits on the group alone and the operation inside inherits it, so the tool has two
    // users although just one node names a preset.
    group->core().set_tool_preset_id(kSoftwood);
    ASSERT_EQ(rig.call(lib::delete_tool, Method::Delete, flat).status, 409u);
    // Reading the events here also empties the list, so those read after the forced delete are its
    // own.
    EXPECT_TRUE(rig.new_library_events().empty());
    const int64_t clean = rig.revision(0);

    const ApiResponse forced = rig.call(lib::delete_tool, Method::Delete, flat, {}, "force=true");
    ASSERT_EQ(forced.status, 204u) << forced.body;
    const auto events = rig.new_library_events();
    ASSERT_EQ(events.size(), preset_ids.size() + 1);
    EXPECT_EQ(events[0]["type"], "library.tool.deleted");
    EXPECT_EQ(events[0]["data"]["tool_id"], flat);
    // Two references: the group and the operation that inherits from it, as in the walk for a
    // tool.
    EXPECT_EQ(events[0]["data"]["references"].size(), 2u);
    // The tool's event comes first and already carries the uses, so each preset's event has an
    // empty list. Event i + 1 belongs to preset i because event 0 is the tool's.
    for (size_t i = 0; i < preset_ids.size(); ++i) {
        EXPECT_EQ(events[i + 1]["type"], "library.tool_preset.deleted");
        EXPECT_EQ(events[i + 1]["data"],
                  (Json{{"tool_preset_id", preset_ids[i]}, {"references", Json::array()}}));
    }
    EXPECT_EQ(group->tool_preset_id(), std::nullopt);
    // The preset test counts two steps with one operation affected. Here two nodes are affected,
    // the group and the operation inside it, and the count is three.
    EXPECT_EQ(rig.revision(0), clean + 3);
    EXPECT_EQ(
        rig.call(lib::list_tool_presets, Method::Get, std::nullopt, {}, "tool_id=" + flat).body,
        "[]");
    EXPECT_EQ(rig.call(lib::get_tool, Method::Get, flat).status, 404u);
    // No metadata of the tool or its presets is left behind.
    for (const std::string& id : preset_ids)
        EXPECT_EQ(lib::library_meta_for(*rig.library, "preset", Uuid::parse(id).value()).is_default,
                  false);
    // Counts the rows themselves, because library_meta_for cannot settle it for the user's preset:
    // is_default is false for it whether a row is left or not.
    const auto left = rig.library->with_connection([&](Database& db) {
        auto stmt = db.prepare(
                          "SELECT count(*) AS n FROM library_metadata WHERE entity_id IN "
                          "(?1, ?2)")
                        .value();
        // EXPECT and not ASSERT, since this lambda returns a value and ASSERT would return from it
        // without one. SQLite counts its parameters from 1.
        EXPECT_TRUE(stmt.bind_text(1, flat));
        EXPECT_TRUE(stmt.bind_text(2, mine));
        EXPECT_TRUE(stmt.step().value());
        // A null count would become -1, so it could not pass for the 0 expected below.
        return stmt.integer("n").value().value_or(-1);
    });
    EXPECT_EQ(left, 0);

    // An id the library does not hold: 204 and only the tool's event.
    ASSERT_EQ(rig.call(lib::delete_tool, Method::Delete, Uuid::new_v4().to_string()).status, 204u);
    // With no tool there are no presets to announce, so the count of presets plus one comes to
    // one.
    EXPECT_EQ(rig.new_library_events().size(), 1u);
}

TEST(ToolImport, ToolsThenTheirPresetsAnnounced) {
    Rig rig;
    const testing::ScratchDir dir("tool-import");
    const std::filesystem::path file = dir.file("set.vtdb");
    {
        // The block closes this connection before the route opens the file, so the import reads a
        // finished database that nobody else holds.
        auto db = Database::open(file).value();
        ASSERT_TRUE(db.execute(rid_uri::test_support::kTwoMaterialToolDatabase));
    }
    const ApiResponse answer = rig.call(lib::import_tools_vtdb, Method::Post, std::nullopt,
                                        Json{{"path", file.string()}}.dump());
    // Unlike the other writes, which answer 204 with no body, the import answers 200, because the
    // caller has to learn what was taken and what was left out.
    ASSERT_EQ(answer.status, 200u) << answer.body;
    const Json result = Json::parse(answer.body);
    EXPECT_EQ(result["imported"], (Json{"Import Flat"}));
    // A tool that cannot be taken over does not stop the import: it is listed as skipped while the
    // flat end mill is stored. Just the start of the text is fixed, so the wording after the name
    // is free to change.
    ASSERT_EQ(result["skipped"].size(), 1u);
    EXPECT_TRUE(result["skipped"][0].get<std::string>().starts_with("Form Tool")) << result;
    const auto events = rig.new_library_events();
    // One event for the tool and one for each of its two presets; the skipped tool sends none. The
    // tool comes first, so a listener knows it before a preset refers to it.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0]["type"], "library.tool.created");
    const std::string tool_id = events[0]["data"]["tool"]["id"];
    EXPECT_EQ(events[0]["data"]["tool"]["properties"]["name"], "Import Flat");
    EXPECT_EQ(events[0]["data"]["tool"]["meta"],
              (Json{{"is_default", false}, {"is_user_modified", false}}));
    for (size_t i = 1; i < 3; ++i) {
        EXPECT_EQ(events[i]["type"], "library.tool_preset.created");
        EXPECT_EQ(events[i]["data"]["tool_preset"]["tool_id"], tool_id);
    }
    // The list is read back to show that the presets were stored as well as announced.
    EXPECT_EQ(Json::parse(rig.call(lib::list_tool_presets, Method::Get, std::nullopt, {},
                                   "tool_id=" + tool_id)
                              .body)
                  .size(),
              2u);

    // The same file again adds nothing: its tool is in the library.
    const ApiResponse again = rig.call(lib::import_tools_vtdb, Method::Post, std::nullopt,
                                       Json{{"path", file.string()}}.dump());
    // Importing a file with nothing new is no failure: the answer is still 200, with an empty list
    // and no events.
    ASSERT_EQ(again.status, 200u);
    EXPECT_EQ(Json::parse(again.body)["imported"], Json::array());
    EXPECT_TRUE(rig.new_library_events().empty());
}

}  // namespace
}  // namespace velloran_server::tool_library_routes_test
