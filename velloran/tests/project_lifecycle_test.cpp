// The project lifecycle as a client meets it: the built server run alone,
// its routes called over HTTP and its events read from /v1/events.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "rid_uri/loader/project_open.hpp"
#include "rid_uri/project/machine.hpp"
#include "rid_uri/project/project.hpp"
#include "rid_uri/project/project_save.hpp"
#include "server_test.hpp"
#include "test_client.hpp"
#include "velloran_server/core/recovery/recovery_journal.hpp"

namespace velloran::project_lifecycle_test {
namespace {

namespace fs = std::filesystem;
using velloran_server::core::recovery::recovery_journal_has_changes;
using velloran_server::core::recovery::RecoveryJournalState;
using velloran_server::testing::EventStream;
using velloran_server::testing::HttpClient;
using velloran_server::testing::HttpResponse;
using velloran_server::testing::Json;
using velloran_server::testing::RequestOptions;
using velloran_server::testing::ServerProcess;

class ProjectLifecycle : public velloran_server::testing::ServerTest {
  protected:
    void SetUp() override {
        ServerTest::SetUp();
        files_ = home_folder("projects");
    }

    // A project file written by the engine, named "Fixture".
    fs::path saved_file(const std::string& name) {
        const fs::path path = files_ / name;
        auto project = rid_uri::project::Project::create(
            "Fixture", "Oak", {200, 100, 10}, rid_uri::project::Machine::create("Router"));
        EXPECT_TRUE(rid_uri::project::save_project_file(project, path));
        return path;
    }
    // A saved file whose journal holds a change the autosave wrote: the
    // notes "unsaved notes".
    fs::path file_with_journal(const std::string& name) {
        const fs::path path = files_ / name;
        auto project = rid_uri::project::Project::create(
            "Fixture", "Oak", {200, 100, 10}, rid_uri::project::Machine::create("Router"));
        EXPECT_TRUE(rid_uri::project::save_project_file(project, path));
        project->set_notes("unsaved notes");
        EXPECT_TRUE(rid_uri::project::autosave_project_file(project, path));
        return path;
    }

    HttpResponse open(const Json& body) { return client_->post("/projects:open", body); }

    fs::path files_;
};

std::string file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(ProjectLifecycle, NewDefaultsListAndSaveWithTheirEvents) {
    EventStream projects(server_->port());
    projects.subscribe_channel("projects");

    const auto created = client_->post("/projects:new", Json{{"name", "Sign"}});
    ASSERT_EQ(created.status, 201u) << created.body;
    const Json state = created.json();
    const std::string id = state["id"];
    EXPECT_EQ(state["revision"], 1);
    EXPECT_EQ(state["name"], "Sign");
    EXPECT_EQ(state["clients"], 1);
    EXPECT_EQ(state["path"], nullptr);
    EXPECT_FALSE(created.header("X-Project-Revision"));
    const auto announced = projects.next_of_type("project.created");
    ASSERT_TRUE(announced);
    EXPECT_EQ((*announced)["data"]["project"]["id"], id);

    const auto defaults = client_->get("/projects:defaults");
    ASSERT_EQ(defaults.status, 200u);
    EXPECT_EQ(defaults.json()["id"], "");
    // The machine a new project starts on: the library's shipped router.
    EXPECT_EQ(defaults.json()["machine_id"], "d0000002-0000-0000-0000-000000000001");
    EXPECT_EQ(state["machine_id"], defaults.json()["machine_id"]);

    const auto list = client_->get("/projects");
    ASSERT_EQ(list.status, 200u);
    ASSERT_EQ(list.json().size(), 1u);
    EXPECT_EQ(list.json()[0]["id"], id);

    EventStream stream(server_->port());
    stream.subscribe_project(id);

    // Never saved: a path is needed.
    const auto no_path = client_->post("/projects/" + id + ":save");
    ASSERT_EQ(no_path.status, 409u);
    EXPECT_EQ(no_path.json()["code"], "unsaved_changes");
    EXPECT_EQ(no_path.json()["details"]["requires_path"], true);

    // A stale If-Match is refused before anything is written.
    const fs::path target = files_ / "sign.vlrn";
    RequestOptions stale;
    stale.if_match = "7";
    const auto conflict =
        client_->post("/projects/" + id + ":save", Json{{"path", target.string()}}, stale);
    EXPECT_EQ(conflict.status, 409u);
    EXPECT_EQ(conflict.json()["code"], "revision_conflict");
    EXPECT_FALSE(fs::exists(target));

    const auto saved = client_->post("/projects/" + id + ":save", Json{{"path", target.string()}});
    ASSERT_EQ(saved.status, 200u) << saved.body;
    EXPECT_EQ(saved.json()["revision"], 2);
    EXPECT_EQ(saved.header("X-Project-Revision"), "2");
    EXPECT_TRUE(fs::exists(target));
    const auto persisted = stream.next_of_type("project.persistence.changed");
    ASSERT_TRUE(persisted);
    EXPECT_EQ((*persisted)["data"]["dirty"], false);
    EXPECT_EQ((*persisted)["data"]["path"], target.string());
    const auto renamed = projects.next_of_type("project.renamed");
    ASSERT_TRUE(renamed);
    EXPECT_EQ((*renamed)["data"]["project"]["path"], target.string());

    // Save as onto a file that exists: refused unless overwrite is set.
    const fs::path other = saved_file("other.vlrn");
    const std::string before = file_bytes(other);
    const auto exists = client_->post("/projects/" + id + ":save", Json{{"path", other.string()}});
    ASSERT_EQ(exists.status, 409u);
    EXPECT_EQ(exists.json()["code"], "file_exists");
    EXPECT_EQ(exists.json()["details"]["path"], other.string());
    EXPECT_EQ(file_bytes(other), before);
    const auto replaced = client_->post("/projects/" + id + ":save",
                                        Json{{"path", other.string()}, {"overwrite", true}});
    ASSERT_EQ(replaced.status, 200u) << replaced.body;
    EXPECT_NE(file_bytes(other), before);
    // The project now lives in that file: opening it finds this session.
    const auto reopened = open(Json{{"path", other.string()}});
    EXPECT_EQ(reopened.status, 200u);
    EXPECT_EQ(reopened.json()["id"], id);
}

TEST_F(ProjectLifecycle, OneSessionPerFileWhateverItsSpelling) {
    const fs::path path = saved_file("a.vlrn");
    EventStream projects(server_->port());
    projects.subscribe_channel("projects");

    const auto first = open(Json{{"path", path.string()}});
    ASSERT_EQ(first.status, 201u) << first.body;
    const std::string id = first.json()["id"];
    EXPECT_EQ(first.json()["clients"], 1);
    EXPECT_EQ(first.json()["revision"], 1);
    EventStream stream(server_->port());
    stream.subscribe_project(id);

    const std::string spellings[] = {
        path.string(),
        (files_ / "." / "a.vlrn").string(),
        (files_ / "sub" / ".." / "a.vlrn").string(),
        path.string() + "/",
    };
    int clients = 1;
    for (const auto& spelling : spellings) {
        const auto again = open(Json{{"path", spelling}});
        ASSERT_EQ(again.status, 200u) << spelling << ": " << again.body;
        EXPECT_EQ(again.json()["id"], id) << spelling;
        EXPECT_EQ(again.json()["clients"], ++clients) << spelling;
        const auto opened = stream.next_of_type("project.opened");
        ASSERT_TRUE(opened);
        EXPECT_EQ((*opened)["data"]["clients"], clients);
    }
    // Letter case names another session on the same file.
    std::string upper = path.string();
    upper.replace(upper.size() - std::string("a.vlrn").size(), 1, "A");
    fs::copy_file(path, upper);
    const auto other = open(Json{{"path", upper}});
    ASSERT_EQ(other.status, 201u);
    EXPECT_NE(other.json()["id"], id);

    // A recovery choice outside the two is refused even for an open file.
    for (const Json& recovery : {Json("RESTORE"), Json(1), Json(true), Json::object()}) {
        const auto refused = open(Json{{"path", path.string()}, {"recovery", recovery}});
        EXPECT_EQ(refused.status, 422u) << recovery;
        EXPECT_EQ(refused.json()["message"], "recovery must be restore | discard");
    }
    const auto nul = open(Json{{"path", path.string() + std::string(1, '\0') + "x"}});
    EXPECT_EQ(nul.status, 422u);
    EXPECT_EQ(nul.json()["message"], "path must not contain NUL characters");

    // Closing: one reference at a time; the last leaves the registry and is
    // announced on the projects channel.
    for (int left = clients - 1; left >= 0; --left) {
        const auto closed = client_->post("/projects/" + id + ":close");
        ASSERT_EQ(closed.status, 204u) << closed.body;
        EXPECT_TRUE(closed.body.empty());
        // The subscriber still holds it: project.closed reaches it.
        const auto event = stream.next_of_type("project.closed");
        ASSERT_TRUE(event);
        EXPECT_EQ((*event)["data"]["clients"], left);
    }
    // Only the subscriber holds it now.
    const auto held = client_->post("/projects/" + id + ":close");
    EXPECT_EQ(held.status, 409u);
    EXPECT_EQ(held.json()["code"], "conflict");
}

TEST_F(ProjectLifecycle, RecoveryPromptRestoreDiscardAndTheDirtyLastClose) {
    const fs::path restore_path = file_with_journal("restore.vlrn");
    const std::string restore_bytes = file_bytes(restore_path);
    ASSERT_EQ(recovery_journal_has_changes(restore_path), RecoveryJournalState::HasChanges);

    const auto prompt = open(Json{{"path", restore_path.string()}});
    ASSERT_EQ(prompt.status, 409u) << prompt.body;
    EXPECT_EQ(prompt.json()["code"], "recovery_available");
    EXPECT_EQ(prompt.json()["details"]["path"], restore_path.string());
    EXPECT_EQ(client_->get("/projects").json().size(), 0u);

    const auto restored = open(
        Json{{"path", restore_path.string()}, {"recovery", "restore"}, {"include_state", true}});
    ASSERT_EQ(restored.status, 201u) << restored.body;
    const Json state = restored.json();
    const std::string id = state["id"];
    EXPECT_EQ(state["dirty"], true);
    EXPECT_EQ(state["revision"], 2);
    EXPECT_EQ(state["notes"], "unsaved notes");
    EXPECT_EQ(recovery_journal_has_changes(restore_path), RecoveryJournalState::HasChanges);
    EXPECT_EQ(file_bytes(restore_path), restore_bytes);

    // The last close of a dirty project needs force, which drops the journal.
    const auto refused = client_->post("/projects/" + id + ":close");
    ASSERT_EQ(refused.status, 409u);
    EXPECT_EQ(refused.json()["code"], "unsaved_changes");
    // A body that does not read is no body: it never forces the close,
    // however near it comes to asking for force.
    for (const char* unread : {"force", R"({"force":tru)", R"({"force":true}})", "[true]"}) {
        const auto not_json = client_->request("POST", "/projects/" + id + ":close", unread);
        EXPECT_EQ(not_json.status, 409u) << unread;
        EXPECT_EQ(not_json.json()["code"], "unsaved_changes") << unread;
    }
    const auto forced = client_->post("/projects/" + id + ":close", Json{{"force", true}});
    ASSERT_EQ(forced.status, 204u);
    EXPECT_EQ(client_->get("/projects/" + id).status, 404u);
    EXPECT_EQ(recovery_journal_has_changes(restore_path), RecoveryJournalState::NoChanges);

    const fs::path discard_path = file_with_journal("discard.vlrn");
    const auto discarded = open(Json{{"path", discard_path.string()}, {"recovery", "discard"}});
    ASSERT_EQ(discarded.status, 201u) << discarded.body;
    EXPECT_EQ(discarded.json()["dirty"], false);
    EXPECT_EQ(recovery_journal_has_changes(discard_path), RecoveryJournalState::NoChanges);
    const auto reread = rid_uri::loader::open_project_file(discard_path);
    ASSERT_TRUE(reread);
    EXPECT_EQ((*reread)->notes(), std::nullopt);
    const std::string discarded_id = discarded.json()["id"];
    EXPECT_EQ(client_->post("/projects/" + discarded_id + ":close").status, 204u);

    // A file that is not there is the user's mistake, said so.
    const auto missing = open(Json{{"path", (files_ / "missing.vlrn").string()}});
    EXPECT_EQ(missing.status, 404u);
    EXPECT_EQ(missing.json()["message"], (files_ / "missing.vlrn").string() + " does not exist")
        << missing.body;
    // A file that is no project is the user's mistake.
    const fs::path text = files_ / "notes.txt";
    std::ofstream(text) << "not a project file\n";
    const auto unreadable = open(Json{{"path", text.string()}});
    EXPECT_EQ(unreadable.status, 422u);
    EXPECT_EQ(unreadable.json()["message"], "notes.txt is not a Velloran project file");
    EXPECT_EQ(client_->get("/projects").json().size(), 0u);
}

TEST_F(ProjectLifecycle, BadInputChangesNothing) {
    const auto created = client_->post("/projects:new");
    ASSERT_EQ(created.status, 201u);
    const std::string id = created.json()["id"];
    struct Case {
        std::string target;
        std::string body;
        unsigned status;
        std::string message;
    };
    const Case cases[] = {
        {"/projects:open", "", 400, "invalid or missing JSON body"},
        {"/projects:open", "[1]", 400, "invalid or missing JSON body"},
        {"/projects:open", "{}", 400, "missing required field: path"},
        {"/projects:open", R"({"path":"  "})", 400, "missing required field: path"},
        {"/projects:new", "[", 400, "invalid JSON body"},
        {"/projects:new", R"({"stock":{"x":1,"y":1,"z":0}})", 422,
         "stock requires positive numeric x, y, z"},
        {"/projects:new", R"({"machineId":"nope"})", 404, "no machine: nope"},
        {"/projects/p_000000000000:save", "", 404, "no such project: p_000000000000"},
        {"/projects/p_000000000000:close", "", 404, "no such project: p_000000000000"},
    };
    for (const auto& c : cases) {
        const auto answer = client_->request("POST", c.target, c.body);
        EXPECT_EQ(answer.status, c.status) << c.target << " " << c.body;
        EXPECT_EQ(answer.json()["message"], c.message) << c.target << " " << c.body;
    }
    const auto list = client_->get("/projects").json();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["revision"], 1);
    EXPECT_EQ(fs::directory_iterator(files_), fs::directory_iterator());
}

}  // namespace
}  // namespace velloran::project_lifecycle_test
