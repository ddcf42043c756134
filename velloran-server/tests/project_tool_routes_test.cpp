// The project's tool pool and preset routes called directly: the pool's
// order, lookups by origin id and the 404 answers.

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

namespace velloran_server {
namespace {

namespace routes = http::project::tools;
namespace tool = rid_uri::tool;
using Json = nlohmann::ordered_json;
using lib_base::Uuid;
using server::ApiRequest;
using server::ApiResponse;
using server::Method;

tool::SharedTool endmill(const std::string& name, double diameter, int32_t number) {
    auto made = tool::FlatEndmill::create(Uuid::new_v4(), name,
                                          tool::EndmillDims{diameter, 20.0, 40.0, 6.0, 2});
    EXPECT_TRUE(made);
    (*made)->set_tool_number(number);
    return *made;
}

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
    Uuid library_tool = Uuid::new_v4();
    tool::SharedToolPreset preset;
    std::vector<std::string> heard;
    int dirty_calls = 0;

    Rig() {
        auto project = testing::new_project();
        tools = {endmill("three-a", 3.0, 3), endmill("one", 1.0, 1), endmill("three-b", 3.5, 3),
                 endmill("two", 2.0, 2)};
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
        session->set_event_listener(std::make_shared<const core::session::EventListener>(
            [this](const core::session::SharedEvent& event, int64_t revision) {
                heard.push_back(core::event_type_name(*event) + " " + std::to_string(revision));
            }));
        session->set_dirty_listener(
            std::make_shared<const core::session::DirtyListener>([this] { ++dirty_calls; }));
    }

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
};

TEST(ProjectTools, ThePoolByToolNumberAndLookups) {
    Rig rig;
    const ApiResponse list = rig.get("tools");
    ASSERT_EQ(list.status, 200u);
    std::vector<std::string> names;
    for (const Json& record : json_of(list)) {
        names.push_back(record["properties"]["name"]);
        EXPECT_EQ(record["meta"], (Json{{"is_default", false}, {"is_user_modified", false}}));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"one", "two", "three-a", "three-b"}));

    // By the library id it was copied from, and by its own id in any form.
    const ApiResponse by_origin = rig.get("tool", {{"toolId", rig.library_tool.to_string()}});
    ASSERT_EQ(by_origin.status, 200u);
    EXPECT_EQ(json_of(by_origin)["id"], rig.tools[1]->id().to_string());
    EXPECT_EQ(json_of(by_origin)["origin_ids"], (Json{rig.library_tool.to_string()}));
    EXPECT_EQ(json_of(rig.get("tool", {{"toolId", rig.tools[3]->id().simple()}}))["id"],
              rig.tools[3]->id().to_string());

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
    for (const auto route : {routes::list_project_tools, routes::list_project_tool_presets}) {
        const ApiResponse answer =
            route(registry, request(Method::Get, "/p", {{"id", registered.id}}));
        EXPECT_EQ(answer.status, 200u);
        EXPECT_EQ(answer.body, "[]");
        const ApiResponse unknown = route(registry, request(Method::Get, "/p", {{"id", "nope"}}));
        EXPECT_EQ(unknown.status, 404u);
        EXPECT_EQ(json_of(unknown)["message"], "no such project: nope");
    }
}

}  // namespace
}  // namespace velloran_server
