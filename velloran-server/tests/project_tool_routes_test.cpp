// The project's tool pool and preset routes called directly: the pool's
// order, lookups by origin id, the refusals of a preset replacement (each
// leaving the project as it was), and a replacement's events, revisions and
// undo history.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "project_file_support.hpp"
#include "rid_uri/tool/tool.hpp"
#include "rid_uri/tool/tool_preset.hpp"
#include "velloran_server/core/registry/project_registry.hpp"
#include "velloran_server/http/project/tools/project_tool_routes.hpp"
#include "velloran_server/http/support/commands.hpp"

namespace velloran_server::project_tool_routes_test {
namespace {

namespace routes = http::project::tools;
namespace tool = rid_uri::tool;
using Json = nlohmann::ordered_json;
using lib_base::Uuid;
using server::ApiRequest;
using server::ApiResponse;
using server::Method;

// Makes a pool tool with a fresh random id. The tools differ only in name, diameter and tool
// number, while the other dimensions are the same for all of them, so an order seen in a list can
// come only from what the caller passed or from the order of adding.
tool::SharedTool endmill(const std::string& name, double diameter, int32_t number) {
    auto made = tool::FlatEndmill::create(Uuid::new_v4(), name,
                                          tool::EndmillDims{diameter, 20.0, 40.0, 6.0, 2});
    EXPECT_TRUE(made);
    (*made)->set_tool_number(number);
    return *made;
}

// Builds the request a route would be handed after routing. The routes are called directly, so
// nothing here takes values out of the path: the project, tool and preset ids have to be given in
// params, and the path can be a bare word such as "tools".
ApiRequest request(Method method, std::string path, std::map<std::string, std::string> params,
                   std::string body = {}) {
    ApiRequest r;
    r.method = method;
    r.path = std::move(path);
    r.params = std::move(params);
    r.body = std::move(body);
    return r;
}

Json json_of(const ApiResponse& answer) {
    return Json::parse(answer.body);
}

// One open project with a pool of four tools numbered 3, 1, 3, 2 (the
// second copied from a library tool) and one preset for the first tool.
struct Rig {
    std::shared_ptr<core::registry::ProjectRegistry> registry =
        std::make_shared<core::registry::ProjectRegistry>(30000);
    std::string id;
    std::shared_ptr<core::session::ProjectSession> session;
    std::vector<tool::SharedTool> tools;
    // The id of a library tool that is not itself in the project. The pool knows it only as an
    // origin id of the second tool.
    Uuid library_tool = Uuid::new_v4();
    tool::SharedToolPreset preset;
    // One string per event, its type name and the revision it was given, such as
    // "project.tool_preset.changed 1", in the order of arrival.
    std::vector<std::string> heard;
    int dirty_calls = 0;

    // The order of the steps matters. The pool and presets are filled before the project is
    // registered, so a new rig's session stands at revision 0, and the listeners are attached
    // last, so they hear only what a test does afterwards.
    Rig() {
        auto project = testing::new_project();
        tools = {endmill("three-a", 3.0, 3), endmill("one", 1.0, 1), endmill("three-b", 3.5, 3),
                 endmill("two", 2.0, 2)};
        // Gives tool "one" a second id it can be found by, beside its own.
        tools[1]->add_origin_id(library_tool);
        for (const auto& t : tools)
            project->add_tool(t);
        preset = tool::ToolPreset::create(Uuid::new_v4(), "Roughing", tools[0]->id(), tools[0],
                                          std::string("Oak"));
        project->add_tool_preset(preset);
        project->add_tool_preset(tool::ToolPreset::create(Uuid::new_v4(), "Finishing",
                                                          tools[3]->id(), tools[3], std::nullopt));
        auto registered = registry->register_new_project(project);
        id = registered.id;
        session = registered.session;
        // Both listeners capture this rig by address, so a Rig must stay where it was built and
        // must not be copied or moved while its session can still publish.
        session->set_event_listener(std::make_shared<const core::session::EventListener>(
            [this](const core::session::SharedEvent& event, int64_t revision) {
                heard.push_back(core::event_type_name(*event) + " " + std::to_string(revision));
            }));
        session->set_dirty_listener(
            std::make_shared<const core::session::DirtyListener>([this] { ++dirty_calls; }));
    }

    // Picks the route by a short word; anything other than "tools", "tool" or "presets" goes to
    // the single preset route. The rig's project id is added with emplace, which leaves an "id"
    // passed by the caller as it is.
    ApiResponse get(const std::string& path, std::map<std::string, std::string> params = {}) {
        params.emplace("id", id);
        if (path == "tools")
            return routes::list_project_tools(*registry, request(Method::Get, path, params));
        if (path == "tool")
            return routes::get_project_tool(*registry, request(Method::Get, path, params));
        if (path == "presets")
            return routes::list_project_tool_presets(*registry, request(Method::Get, path, params));
        return routes::get_project_tool_preset(*registry, request(Method::Get, path, params));
    }
    // The project is named by params, so the literal x in the path plays no part. The preset id is
    // passed on unparsed, which lets a test send text that is not a UUID.
    ApiResponse put(const std::string& preset_id, std::string body) {
        return routes::update_project_tool_preset(
            *registry, request(Method::Put, "/projects/x/tool_presets/" + preset_id,
                               {{"id", id}, {"presetId", preset_id}}, std::move(body)));
    }
    // Preset ids in the project's own order, which shows both that a preset was moved and that
    // none was added or lost.
    std::vector<std::string> preset_ids() const {
        std::vector<std::string> out;
        for (const auto& p : session->project()->tool_preset_snapshot())
            out.push_back(p->id().to_string());
        return out;
    }
};

TEST(ProjectTools, ThePoolByToolNumberAndLookups) {
    Rig rig;
    const ApiResponse list = rig.get("tools");
    ASSERT_EQ(list.status, 200u);
    std::vector<std::string> names;
    for (const Json& record : json_of(list)) {
        names.push_back(record["properties"]["name"]);
        // Holds for the tool with a library origin as well: being copied does not mark it as
        // default or as modified.
        EXPECT_EQ(record["meta"], (Json{{"is_default", false}, {"is_user_modified", false}}));
    }
    // The pool was filled as 3, 1, 3, 2. Sorting by number gives 1, 2, 3, 3, and the two tools
    // numbered 3 keep the order they were added in, so "three-a" comes before "three-b".
    EXPECT_EQ(names, (std::vector<std::string>{"one", "two", "three-a", "three-b"}));

    // By the library id it was copied from, and by its own id in any form.
    const ApiResponse by_origin = rig.get("tool", {{"toolId", rig.library_tool.to_string()}});
    ASSERT_EQ(by_origin.status, 200u);
    EXPECT_EQ(json_of(by_origin)["id"], rig.tools[1]->id().to_string());
    // Braces around a single string make a one-element array, so origin_ids must hold this id and
    // nothing else.
    EXPECT_EQ(json_of(by_origin)["origin_ids"], (Json{rig.library_tool.to_string()}));
    EXPECT_EQ(json_of(rig.get("tool", {{"toolId", rig.tools[3]->id().simple()}}))["id"],
              rig.tools[3]->id().to_string());

    // Text that is no UUID and a well-formed id that nobody has get the same 404, with the text
    // repeated as it was sent.
    for (const std::string& text : {std::string("abc"), Uuid::new_v4().to_string()}) {
        const ApiResponse missing = rig.get("tool", {{"toolId", text}});
        EXPECT_EQ(missing.status, 404u);
        EXPECT_EQ(json_of(missing),
                  (Json{{"code", "not_found"}, {"message", "no such tool in project: " + text}}));
    }

    const ApiResponse presets = rig.get("presets");
    ASSERT_EQ(presets.status, 200u);
    const Json listed = json_of(presets);
    ASSERT_EQ(listed.size(), 2u);
    // The whole object is compared, so properties that were never set must be absent rather than
    // null. With ordered_json the order of the keys counts too.
    EXPECT_EQ(listed[0]["properties"], (Json{{"name", "Roughing"}, {"materials", "Oak"}}));
    EXPECT_EQ(listed[1]["properties"]["name"], "Finishing");
    const ApiResponse one = rig.get("preset", {{"presetId", rig.preset->id().to_string()}});
    ASSERT_EQ(one.status, 200u);
    EXPECT_EQ(json_of(one), listed[0]);
    const ApiResponse no_preset = rig.get("preset", {{"presetId", "abc"}});
    EXPECT_EQ(no_preset.status, 404u);
    EXPECT_EQ(json_of(no_preset)["message"], "no such preset in project: abc");

    // Reads change nothing.
    EXPECT_EQ(rig.session->revision(), 0);
    EXPECT_TRUE(rig.heard.empty());
}

TEST(ProjectTools, EmptyListsAndUnknownProjects) {
    core::registry::ProjectRegistry registry(30000);
    const auto registered = registry.register_new_project(testing::new_project());
    // Both list routes have the same signature, so one loop can call them through function
    // pointers.
    for (const auto route : {routes::list_project_tools, routes::list_project_tool_presets}) {
        const ApiResponse answer =
            route(registry, request(Method::Get, "/p", {{"id", registered.id}}));
        EXPECT_EQ(answer.status, 200u);
        // An empty project answers an empty array, not null and not a 404, which is kept for an
        // unknown project.
        EXPECT_EQ(answer.body, "[]");
        const ApiResponse unknown = route(registry, request(Method::Get, "/p", {{"id", "nope"}}));
        EXPECT_EQ(unknown.status, 404u);
        EXPECT_EQ(json_of(unknown)["message"], "no such project: nope");
    }
}

TEST(ProjectTools, RefusedReplacementsChangeNothing) {
    Rig rig;
    const std::string preset = rig.preset->id().to_string();
    const std::string tool_id = rig.tools[0]->id().to_string();
    // Written in capitals here and in the last case's body, while the expected message uses
    // to_string(), so the refusal must print the parsed id and not the text that was sent.
    const Uuid stranger = Uuid::parse("ABCDEF01-2345-4678-9ABC-DEF012345678").value();
    // Wraps properties with a tool id that is in the pool, so a refusal can only come from the
    // properties or from the preset id.
    const auto body = [&](Json properties) {
        return Json{{"tool_id", tool_id}, {"properties", std::move(properties)}}.dump();
    };
    // The message is the start of the expected text, not all of it, because the first case ends in
    // a random id.
    struct Case {
        std::string preset;
        std::string body;
        unsigned status;
        std::string message;
    };
    // The first case is wrong twice, an unknown preset and a body that is not an object, and
    // expects 404: the preset is looked up before the body is judged. The later cases each break
    // one thing.
    const std::vector<Case> cases = {
        {Uuid::new_v4().to_string(), "[]", 404, "no such preset in project: "},
        {"abc", body({{"name", "P"}}), 404, "no such preset in project: abc"},
        {preset, "[]", 400, "invalid or missing JSON body"},
        {preset, "", 400, "invalid or missing JSON body"},
        {preset, Json{{"tool_id", 5}, {"properties", {{"name", "P"}}}}.dump(), 422,
         "tool_id is required"},
        {preset, Json{{"tool_id", "x"}, {"properties", {{"name", "P"}}}}.dump(), 422,
         "tool_id must be a valid UUID"},
        {preset, Json{{"tool_id", tool_id}}.dump(), 422, "properties bag is required"},
        {preset, body({{"name", "P"}, {"rpm", "18000"}}), 422, "rpm requires an integer"},
        {preset, body({{"name", "P"}, {"coolant", "flood"}}), 422,
         "coolant must be one of: off, stream, mist, air"},
        {preset, body({{"name", "   "}}), 422, "properties.name is required"},
        {preset, body({{"name", "P"}, {"foo", 1}}), 422,
         "Unknown property 'foo' on BaseToolPreset"},
        {preset,
         Json{{"tool_id", "ABCDEF01-2345-4678-9ABC-DEF012345678"}, {"properties", {{"name", "P"}}}}
             .dump(),
         422, "tool_id is not in the project's pool: " + stranger.to_string()},
    };
    const std::vector<std::string> before = rig.preset_ids();
    const std::string record_before = rig.get("presets").body;
    // All cases run against the same rig, so the checks after the loop cover the refusals
    // together; a change left behind by any one of them would show there.
    for (const Case& c : cases) {
        const ApiResponse answer = rig.put(c.preset, c.body);
        EXPECT_EQ(answer.status, c.status) << c.body;
        const std::string message = json_of(answer)["message"];
        EXPECT_TRUE(message.starts_with(c.message)) << message;
        // The code follows the kind of refusal and not the exact status: 400 and 422 both give
        // "validation_failed".
        EXPECT_EQ(json_of(answer)["code"], c.status == 404 ? "not_found" : "validation_failed");
    }
    EXPECT_EQ(rig.session->revision(), 0);
    EXPECT_FALSE(rig.session->dirty.load());
    EXPECT_EQ(rig.preset_ids(), before);
    EXPECT_EQ(rig.get("presets").body, record_before);
    EXPECT_TRUE(rig.heard.empty());
    EXPECT_EQ(rig.dirty_calls, 0);
}

TEST(ProjectTools, AReplacementIsPublishedButNotUndoable) {
    Rig rig;
    const std::string preset = rig.preset->id().to_string();
    // The tool named by a library id it was copied from is in the pool.
    const Json properties = {{"hFeedRate", 900}, {"name", "Slower"}, {"coolant", "AIR"}};
    const ApiResponse answer = rig.put(
        preset, Json{{"tool_id", rig.library_tool.to_string()}, {"properties", properties}}.dump());
    // Stops the test here on a refusal, since every later check relies on the replacement having
    // been made.
    ASSERT_EQ(answer.status, 200u) << answer.body;
    // A clean project: the change, then the project became dirty.
    EXPECT_EQ(json_of(answer), (Json{{"revision", 2}}));
    ASSERT_EQ(answer.headers.back().first, "X-Project-Revision");
    EXPECT_EQ(answer.headers.back().second, "2");
    // The preset change takes revision 1 and the change to dirty takes revision 2. The answer and
    // its header give the later one, so a client that has seen revision 2 has both.
    EXPECT_EQ(rig.heard, (std::vector<std::string>{"project.tool_preset.changed 1",
                                                   "project.persistence.changed 2"}));
    EXPECT_EQ(rig.dirty_calls, 1);
    EXPECT_TRUE(rig.session->dirty.load());

    // Listed last, with exactly the body's properties; the event carries
    // the record the preset route then answers.
    const Json listed = json_of(rig.get("presets"));
    ASSERT_EQ(listed.size(), 2u);
    // The preset keeps its id but moves from first to last place.
    EXPECT_EQ(listed[1]["id"], preset);
    // The id is stored as sent: the library id is accepted for finding the tool and is not swapped
    // for the pool tool's own id.
    EXPECT_EQ(listed[1]["tool_id"], rig.library_tool.to_string());
    // "Oak" is gone because the body replaces the old properties and is not merged into them.
    // "AIR" is stored in lower case, and the keys come in the record's order, not in that of the
    // body.
    EXPECT_EQ(listed[1]["properties"],
              (Json{{"name", "Slower"}, {"hFeedRate", 900.0}, {"coolant", "air"}}));
    {
        // The log is read under the session's state mutex, and the inner block releases it before
        // the undo and the second replacement. The front event is the preset change, the first one
        // published.
        std::lock_guard lock(rig.session->state_mutex);
        const auto& first = *rig.session->log.events.front().event;
        EXPECT_EQ(core::event_data(first),
                  (Json{{"preset", json_of(rig.get("preset", {{"presetId", preset}}))}}));
    }

    // Nothing to undo: the old preset does not come back.
    const auto undone = http::support::undo_last_command(*rig.session);
    ASSERT_FALSE(undone);
    EXPECT_EQ(undone.error().to_string(), "nothing to undo");
    EXPECT_EQ(json_of(rig.get("preset", {{"presetId", preset}}))["properties"]["name"], "Slower");

    // On a dirty project one event.
    const ApiResponse again = rig.put(preset, Json{{"tool_id", rig.tools[2]->id().to_string()},
                                                   {"properties", {{"name", "Third"}}}}
                                                  .dump());
    ASSERT_EQ(again.status, 200u) << again.body;
    // The project is already dirty, so no persistence event follows and the revision rises by one,
    // from 2 to 3.
    EXPECT_EQ(json_of(again), (Json{{"revision", 3}}));
    EXPECT_EQ(rig.heard.back(), "project.tool_preset.changed 3");
    EXPECT_EQ(rig.preset_ids().back(), preset);
    // Two replacements still leave two presets, so the old entry is removed each time.
    EXPECT_EQ(rig.preset_ids().size(), 2u);
}

}  // namespace
}  // namespace velloran_server::project_tool_routes_test
