// A project's own tools and presets as a client meets them: the built
// server run alone, a project whose operation adopted a library preset
// opened from its file, the pool and presets read, and a preset replaced
// over HTTP with its events read from /v1/events.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rid_uri/library/library_db.hpp"
#include "rid_uri/library/rows.hpp"
#include "rid_uri/operation/operation_factory.hpp"
#include "rid_uri/project/machine.hpp"
#include "rid_uri/project/project.hpp"
#include "rid_uri/project/project_save.hpp"
#include "server_test.hpp"
#include "test_client.hpp"

namespace velloran::project_tools_test {
namespace {

namespace fs = std::filesystem;
using lib_base::Uuid;
using velloran_server::testing::EventStream;
using velloran_server::testing::HttpClient;
using velloran_server::testing::HttpResponse;
using velloran_server::testing::Json;
using velloran_server::testing::ServerProcess;

// The ids of two library presets of flat end mills, read from the library
// the server seeded.
std::vector<Uuid> library_endmill_presets(rid_uri::persistence::Database& db) {
    auto stmt = db.prepare(
        "SELECT p.id FROM tool_preset AS p JOIN tool AS t ON t.id = p.tool_id "
        "WHERE t.type = 'flat_endmill' ORDER BY p.id LIMIT 2");
    EXPECT_TRUE(stmt);
    std::vector<Uuid> ids;
    while (stmt && stmt->step().value_or(false))
        ids.push_back(Uuid::parse(std::get<std::string>(stmt->value_at(0).value())).value());
    EXPECT_EQ(ids.size(), 2u);
    return ids;
}

class ProjectTools : public velloran_server::testing::ServerTest {
  protected:
    // A saved project with one contour operation cutting with a library
    // preset, which the project adopted with its tool, and a second library
    // preset; opened on the server, its id.
    std::string open_project_with_library_preset() {
        auto db = rid_uri::library::open_library(server_->library_db());
        EXPECT_TRUE(db);
        const std::vector<Uuid> ids = library_endmill_presets(*db);
        library_preset_ = ids.at(0);
        auto project = rid_uri::project::Project::create(
            "Fixture", "Oak", {200, 100, 10}, rid_uri::project::Machine::create("Router"));
        auto op = rid_uri::operation::create_operation("contour", Uuid::new_v4(), "Outline");
        EXPECT_TRUE(op);
        op->core().set_tool_preset_id(library_preset_);
        EXPECT_TRUE(project->add_operation(op));
        for (const Uuid& id : ids) {
            auto preset = rid_uri::library::library_preset_by_id(*db, id);
            EXPECT_TRUE(preset && *preset);
            if (id == library_preset_)
                library_tool_ = (*preset)->tool()->id();
            EXPECT_TRUE(
                rid_uri::project::Project::adopt_tool_preset(project->downgrade(), *preset));
        }
        const fs::path path = server_->home() / "tools.vlrn";
        EXPECT_TRUE(rid_uri::project::save_project_file(project, path));
        const HttpResponse opened = client_->post("/projects:open", Json{{"path", path.string()}});
        EXPECT_EQ(opened.status, 201u) << opened.body;
        return opened.json()["id"];
    }

    int64_t revision(const std::string& project) {
        return client_->get("/projects/" + project).json()["revision"];
    }

    Uuid library_preset_;
    Uuid library_tool_;
};

TEST_F(ProjectTools, ThePoolAndAPresetReplacedOverHttp) {
    const std::string project = open_project_with_library_preset();
    const std::string base = "/projects/" + project;

    const HttpResponse tools = client_->get(base + "/tools");
    ASSERT_EQ(tools.status, 200u) << tools.body;
    Json pool_tool;
    for (const Json& record : tools.json()) {
        EXPECT_EQ(record["meta"], (Json{{"is_default", false}, {"is_user_modified", false}}));
        if (record["id"] == library_tool_.to_string() ||
            record["origin_ids"].contains(library_tool_.to_string()))
            pool_tool = record;
    }
    ASSERT_FALSE(pool_tool.is_null()) << tools.body;
    EXPECT_EQ(pool_tool["kind"], "flat_endmill");
    // The library id the tool came from finds the project's copy.
    const HttpResponse by_library = client_->get(base + "/tools/" + library_tool_.to_string());
    ASSERT_EQ(by_library.status, 200u) << by_library.body;
    EXPECT_EQ(by_library.json(), pool_tool);

    const HttpResponse presets = client_->get(base + "/tool_presets");
    ASSERT_EQ(presets.status, 200u) << presets.body;
    ASSERT_EQ(presets.json().size(), 2u);
    EXPECT_EQ(presets.json()[0]["id"], library_preset_.to_string());
    for (const Json& record : presets.json())
        EXPECT_EQ(record["meta"], (Json{{"is_default", false}, {"is_user_modified", false}}));

    EventStream events(server_->port());
    events.subscribe_project(project);
    const std::string preset_path = base + "/tool_presets/" + library_preset_.to_string();
    const Json properties = {{"name", "Slow oak"}, {"hFeedRate", 800}, {"coolant", "Mist"}};
    const Json body = {{"tool_id", pool_tool["id"]}, {"properties", properties}};

    // A clean project: two revisions.
    const int64_t clean = revision(project);
    const HttpResponse put = client_->request("PUT", preset_path, body.dump());
    ASSERT_EQ(put.status, 200u) << put.body;
    EXPECT_EQ(put.json()["revision"], clean + 2);
    EXPECT_EQ(put.header("X-Project-Revision"), std::to_string(clean + 2));
    const auto changed = events.next_of_type("project.tool_preset.changed");
    ASSERT_TRUE(changed);
    EXPECT_EQ((*changed)["revision"], clean + 1);
    const auto persistence = events.next();
    ASSERT_TRUE(persistence);
    EXPECT_EQ((*persistence)["type"], "project.persistence.changed");
    EXPECT_EQ((*persistence)["revision"], clean + 2);
    const HttpResponse now = client_->get(preset_path);
    ASSERT_EQ(now.status, 200u);
    EXPECT_EQ((*changed)["data"], (Json{{"preset", now.json()}}));
    EXPECT_EQ(now.json()["properties"],
              (Json{{"name", "Slow oak"}, {"hFeedRate", 800.0}, {"coolant", "mist"}}));

    // A dirty project: one revision; the replaced preset lists last with
    // exactly the body's properties.
    const Json second = {{"tool_id", pool_tool["id"]}, {"properties", {{"name", "Second"}}}};
    const int64_t dirty = revision(project);
    const HttpResponse again = client_->request("PUT", preset_path, second.dump());
    ASSERT_EQ(again.status, 200u) << again.body;
    EXPECT_EQ(again.json()["revision"], dirty + 1);
    const Json listed = client_->get(base + "/tool_presets").json();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed.back()["id"], library_preset_.to_string());
    EXPECT_EQ(listed.back()["properties"], (Json{{"name", "Second"}}));

    // Undo does not bring the old preset back: there is nothing to undo.
    const HttpResponse undo = client_->post(base + "/undo");
    EXPECT_NE(undo.status, 200u) << undo.body;
    EXPECT_EQ(client_->get(preset_path).json()["properties"], (Json{{"name", "Second"}}));

    // A refusal changes nothing.
    const HttpResponse refused = client_->request(
        "PUT", preset_path,
        Json{{"tool_id", pool_tool["id"]}, {"properties", {{"name", "P"}, {"rpm", "18000"}}}}
            .dump());
    EXPECT_EQ(refused.status, 422u);
    EXPECT_EQ(refused.json()["message"], "rpm requires an integer");
    EXPECT_EQ(revision(project), again.json()["revision"]);
}

}  // namespace
}  // namespace velloran::project_tools_test
