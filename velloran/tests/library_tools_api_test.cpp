// The library's tools and tool presets as a client meets them: the built
// server run alone with a fresh HOME, the descriptors and tool kinds read,
// presets and tools created, edited, reset and deleted over HTTP (a forced
// delete clearing the preset of an open project's operation), a tool
// database written with SQLite imported, with the library events read from
// the library channel and the project events of the project that uses them.

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rid_uri/persistence/sqlite.hpp"
#include "server_test.hpp"
#include "vectric_tables.hpp"

namespace velloran::library_tools_api_test {
namespace {

using velloran_server::testing::EventStream;
using velloran_server::testing::HttpResponse;
using velloran_server::testing::Json;

// The shipped 1/4" flat end mill and its Softwood preset.
constexpr const char* kFlat = "d0000003-0000-0000-0000-000000000001";
// Both ids must exist in the library a fresh server starts with: the first test deletes this
// preset while an operation uses it, and the second edits and resets the tool.
constexpr const char* kSoftwood = "d0000004-0000-0000-0000-000000000001";

// A creation body with feed rates, speed, depth and stepover all filled in. A bag that holds just
// a name is answered 422 with "Cannot save preset", as the incomplete case further down shows, so
// a value removed here can turn the creations of these tests into refusals.
Json preset_body(const std::string& tool, const std::string& name) {
    return Json{{"tool_id", tool},
                {"properties",
                 {{"name", name},
                  {"hFeedRate", 1200.0},
                  {"vFeedRate", 300.0},
                  {"rpm", 18000},
                  {"depthOfCut", 2.0},
                  {"stepover", 0.4}}}};
}

// Serves both POST /tools and PUT on an existing tool. The refusal table of the second test
// borrows just its properties, so that the bad `origin_ids` is the one thing wrong with that body.
Json flat_body(const std::string& name, double diameter) {
    return Json{{"kind", "flat_endmill"},
                {"properties",
                 {{"name", name},
                  {"diameter", diameter},
                  {"height", 20.0},
                  {"shankWidth", 6.0},
                  {"flutes", 2}}}};
}

// Each test listens to the library channel from before its first request and reads the events in
// the order they arrive. An event left unread stays ahead of the later ones, which matters
// wherever a test asks for the very next library event.
class LibraryToolsApi : public velloran_server::testing::ServerTest {
  protected:
    // The base SetUp comes first because the stream needs the port of the running server.
    // Subscribing here, before the test body, means that no change made by the test can be
    // announced before anyone listens.
    void SetUp() override {
        ServerTest::SetUp();
        library_ = std::make_unique<EventStream>(server_->port());
        library_->subscribe_channel("library");
    }
    // Reverse order of SetUp: the stream is closed before the base class takes down what it set
    // up.
    void TearDown() override {
        library_.reset();
        ServerTest::TearDown();
    }

    // The id at the end of a creation's Location, which must start with
    // `collection` and "/".
    static std::string created_id(const HttpResponse& created, const std::string& collection) {
        // A creation answers 204, so the id is taken from the Location header and not from a body.
        // EXPECT lets the function go on after a failure, hence the check for a missing header
        // before it is read.
        EXPECT_EQ(created.status, 204u) << created.body;
        const auto location = created.header("Location");
        EXPECT_TRUE(location && location->starts_with(collection + "/"));
        // One more than the length of the collection skips the slash: "/tools" has 6 characters,
        // so the id in "/tools/abc" starts at position 7 and "abc" is returned. Without a header
        // the result is an empty string.
        return location ? location->substr(collection.size() + 1) : std::string();
    }
    // Every row the library holds of tools, presets and their metadata.
    std::string library_state() {
        // The two answers are joined as text and compared before and after a run of refusals. The
        // comparison rests on both lists keeping the same order from one call to the next.
        return client_->get("/tools").body + client_->get("/tool_presets").body;
    }
    // The machines the library links the tool to, read from its file.
    std::vector<std::string> machine_links(const std::string& tool) {
        // Opened read-only because the server is running on the same file; the test looks at the
        // rows without being able to change them.
        auto db = rid_uri::persistence::Database::open(server_->library_db(), {.read_only = true});
        EXPECT_TRUE(db) << db.error().to_string();
        std::vector<std::string> out;
        if (!db)
            return out;
        // Sorted by the one selected column, so that two results can be compared with == whatever
        // order the rows are stored in.
        auto stmt = db->prepare("SELECT machine_id FROM tool_machine WHERE tool_id = ?1 ORDER BY 1")
                        .value();
        EXPECT_TRUE(stmt.bind_text(1, tool));
        // A row whose machine_id is null is kept as an empty string, so the number of links still
        // shows it.
        while (stmt.step().value())
            out.push_back(stmt.text("machine_id").value().value_or(""));
        return out;
    }
    // Read from the project record itself. The tests compare two such readings to tell a refused
    // request from one that changed the project.
    int64_t revision(const std::string& project) {
        return client_->get("/projects/" + project).json()["revision"];
    }

    // Held by pointer because the port to connect to is known only after the server has started.
    std::unique_ptr<EventStream> library_;
};

TEST_F(LibraryToolsApi, DescriptorsAndKinds) {
    const HttpResponse descriptors = client_->get("/tool_presets/descriptors");
    ASSERT_EQ(descriptors.status, 200u);
    const Json value = descriptors.json();
    ASSERT_EQ(value["required_properties"].size(), 1u);
    EXPECT_EQ(value["required_properties"][0]["name"], "name");
    EXPECT_EQ(value["required_properties"][0]["nullable"], false);
    const Json& optional = value["optional_properties"];
    // ASSERT and not EXPECT: the count is settled before the loop, which would pass without
    // checking anything on an empty list.
    ASSERT_EQ(optional.size(), 26u);
    for (const Json& d : optional) {
        EXPECT_EQ(d["nullable"], true) << d.dump();
        // The order of the words is compared too, since this is an array and not a set.
        if (d["name"] == "coolant") {
            EXPECT_EQ(d["values"], (Json{"OFF", "STREAM", "MIST", "AIR"}));
        }
        // Null says that the descriptor names no fixed list of words, unlike the four of coolant.
        if (d["name"] == "entryStrategy") {
            EXPECT_EQ(d["values"], nullptr);
        }
    }

    const HttpResponse kinds = client_->get("/tools/kinds");
    ASSERT_EQ(kinds.status, 200u);
    std::vector<std::string> words;
    for (const Json& kind : kinds.json())
        words.push_back(kind["discriminator"]);
    // One comparison of the whole vector fixes the number of kinds, their spelling and their
    // order. The index used in the next check relies on that order: position 3, counted from 0, is
    // tapered_ball_endmill.
    EXPECT_EQ(words, (std::vector<std::string>{"flat_endmill", "ball_endmill", "vbit",
                                               "tapered_ball_endmill", "burr_endmill", "drill",
                                               "laser", "drag_engraver"}));
    EXPECT_EQ(kinds.json()[3]["category"], "Tapered Ball");
    // Asked twice, the catalogue must be the same byte for byte, order of members included.
    EXPECT_EQ(client_->get("/tools/kinds").body, kinds.body);
}

// Two streams are read here: `library_` for the change to the shared library and `events` for its
// effect on the project. The preset created first is kept to the end, because the refused reset
// needs a preset that exists and is not shipped.
TEST_F(LibraryToolsApi, PresetsAndAForcedDeleteInAnOpenProject) {
    const HttpResponse created = client_->post("/tool_presets", preset_body(kFlat, "Oak fast"));
    const std::string id = created_id(created, "/tool_presets");
    const auto event = library_->next_of_type("library.tool_preset.created");
    ASSERT_TRUE(event);
    const Json record = (*event)["data"]["tool_preset"];
    EXPECT_EQ(record["id"], id);
    // A preset made by a client is neither shipped nor an edited shipped one. The false is_default
    // agrees with the refusal of its reset at the end of this test.
    EXPECT_EQ(record["meta"], (Json{{"is_default", false}, {"is_user_modified", false}}));
    EXPECT_EQ(client_->get("/tool_presets/" + id).json()["properties"]["name"], "Oak fast");
    const std::string all = client_->get("/tool_presets").body;
    // Finding the new id first makes sure that the next comparison is not one between two empty
    // lists.
    EXPECT_NE(all.find(id), std::string::npos);
    // The `material` parameter does not narrow the list: the answer equals the unfiltered one.
    EXPECT_EQ(client_->get("/tool_presets?material=Oak").body, all);

    // A project whose operation uses the shipped Softwood preset.
    const HttpResponse made = client_->post("/projects:new", Json{{"name", "Sign"}});
    ASSERT_EQ(made.status, 201u) << made.body;
    const std::string project = made.json()["id"];
    const HttpResponse op =
        client_->post("/projects/" + project + "/operations",
                      Json{{"type", "pocket"}, {"name", "Clear"}, {"tool_preset_id", kSoftwood}});
    ASSERT_EQ(op.status, 200u) << op.body;
    std::string operation;
    // The operation is looked up by its name in the list, and the id found is what the conflict
    // and the events are compared with later.
    for (const Json& listed : client_->get("/projects/" + project + "/operations").json()) {
        if (listed["name"] == "Clear")
            operation = listed["id"];
    }
    // An empty id would make the later comparisons fail for a misleading reason, so the test stops
    // here.
    ASSERT_FALSE(operation.empty());
    // Subscribed before the delete, so that the project event caused by a change to the library is
    // caught.
    EventStream events(server_->port());
    events.subscribe_project(project);
    // The baseline for both deletes: the refused one must leave it as it is, the forced one must
    // put its first event at one above it.
    const int64_t before = revision(project);

    const std::string softwood = std::string("/tool_presets/") + kSoftwood;
    // Without `force` the delete is refused while an open project uses the preset, and the answer
    // names what uses it.
    const HttpResponse conflict = client_->request("DELETE", softwood);
    ASSERT_EQ(conflict.status, 409u) << conflict.body;
    EXPECT_EQ(conflict.json()["code"], "referential_conflict");
    // Json::array states that the expected value is an array holding one object. With bare braces
    // the JSON library would choose between array and object by the shape of the contents.
    EXPECT_EQ(
        conflict.json()["references"],
        (Json::array(
            {{{"project_id", project}, {"kind", "operation_tool_preset"}, {"id", operation}}})));
    EXPECT_EQ(revision(project), before);
    // The value of `force` is written in capitals on purpose of the check: TRUE must be taken as
    // true.
    ASSERT_EQ(client_->request("DELETE", softwood + "?force=TRUE").status, 204u);
    const auto cleared = events.next_of_type("operation.tool_preset.changed");
    ASSERT_TRUE(cleared);
    // The first change of the forced delete takes the next revision: if the project stood at 7,
    // this event carries 8.
    EXPECT_EQ((*cleared)["revision"], before + 1);
    EXPECT_EQ((*cleared)["data"]["operation_id"], operation);
    // The operation stays in the project with no preset, and `broken` tells the client that it
    // lost the one it had.
    EXPECT_EQ((*cleared)["data"]["tool_preset_id"], nullptr);
    EXPECT_EQ((*cleared)["data"]["broken"], true);
    // Just a lower bound: the event above accounts for one step, and the same delete may take
    // further revisions after it.
    EXPECT_GT(revision(project), before);
    const auto deleted = library_->next_of_type("library.tool_preset.deleted");
    ASSERT_TRUE(deleted);
    EXPECT_EQ((*deleted)["data"]["tool_preset_id"], kSoftwood);
    // The deletion event lists the same single use that the refused delete reported.
    EXPECT_EQ((*deleted)["data"]["references"].size(), 1u);
    EXPECT_EQ(client_->get(softwood).status, 404u);
    for (const Json& listed : client_->get("/projects/" + project + "/operations").json()) {
        if (listed["id"] == operation) {
            // value() with a null default accepts both forms of "no preset", a member that is null
            // and a member that is left out.
            EXPECT_EQ(listed.value("tool_preset_id", Json()), nullptr) << listed.dump();
        }
    }

    // Refusals change nothing.
    const std::string state = library_state();
    // Method, target, body, status and message. The bodies follow the order of the checks, each
    // valid up to the member its message names. Valid JSON that is no object, such as [1], is
    // answered like a missing body, and a name of two blanks counts as none. A malformed id is 422
    // as a query parameter but 404 in the path, where it simply names no preset.
    const std::vector<std::tuple<std::string, std::string, std::string, unsigned, std::string>>
        refusals = {
            {"POST", "/tool_presets", "[1]", 400, "invalid or missing JSON body"},
            {"POST", "/tool_presets", "", 400, "invalid or missing JSON body"},
            {"POST", "/tool_presets", R"({"tool_id":7,"properties":{}})", 422,
             "tool_id is required"},
            {"POST", "/tool_presets", R"({"tool_id":"abc","properties":{}})", 422,
             "tool_id must be a valid UUID"},
            {"POST", "/tool_presets", Json{{"tool_id", kFlat}}.dump(), 422,
             "properties bag is required"},
            {"POST", "/tool_presets",
             Json{{"tool_id", kFlat}, {"properties", {{"name", "  "}}}}.dump(), 422,
             "properties.name is required"},
            {"POST", "/tool_presets",
             Json{{"tool_id", kFlat}, {"properties", {{"name", "A"}, {"foo", 1}}}}.dump(), 422,
             "Unknown property 'foo' on BaseToolPreset"},
            {"GET", "/tool_presets?tool_id=abc", "", 422, "tool_id must be a valid UUID"},
            {"GET", "/tool_presets/abc", "", 404, "no such preset"},
            {"POST", "/tool_presets/" + id + ":reset", "", 422, "preset is not a shipped default"},
        };
    for (const auto& [method, target, body, status, message] : refusals) {
        const HttpResponse answer = client_->request(method, target, body);
        EXPECT_EQ(answer.status, status) << target << " " << body;
        EXPECT_EQ(answer.json()["message"], message) << target << " " << body;
    }
    // Kept out of the table because just the start of its message is fixed here; the table
    // compares whole messages.
    const HttpResponse incomplete =
        client_->post("/tool_presets", Json{{"tool_id", kFlat}, {"properties", {{"name", "A"}}}});
    EXPECT_EQ(incomplete.status, 422u);
    EXPECT_TRUE(
        incomplete.json()["message"].get<std::string>().starts_with("Cannot save preset 'A': "))
        << incomplete.body;
    // 33 MiB of blanks is over the limit of the transport. The 413 shows that the size is judged
    // before the content, which as an empty JSON text would have been answered 400.
    EXPECT_EQ(client_->request("POST", "/tool_presets", std::string(33 * 1024 * 1024, ' ')).status,
              413u);
    // One comparison at the end covers every refusal above, the oversized body included.
    EXPECT_EQ(library_state(), state);
}

// The steps build on each other: the record read before the PUT is the expected result of the
// reset, and each event is read before the next change so that the following read meets the right
// one.
TEST_F(LibraryToolsApi, ToolsEditedResetAndDeletedWithTheirPresets) {
    // PUT of the shipped flat: the new diameter stored, its presets and
    // machine links kept.
    const std::string flat = std::string("/tools/") + kFlat;
    // Taken before any edit, as the reference for the reset. Its name is also sent back in the
    // PUT.
    const Json shipped = client_->get(flat).json();
    const std::string presets_of_flat =
        client_->get(std::string("/tool_presets?tool_id=") + kFlat).body;
    const std::vector<std::string> links = machine_links(kFlat);
    // Without links the later comparison would hold between two empty vectors and prove nothing.
    ASSERT_FALSE(links.empty());
    const HttpResponse put =
        client_->request("PUT", flat, flat_body(shipped["properties"]["name"], 6.5).dump());
    ASSERT_EQ(put.status, 204u) << put.body;
    const auto updated = library_->next_of_type("library.tool.updated");
    ASSERT_TRUE(updated);
    EXPECT_EQ((*updated)["data"]["tool"]["properties"]["diameter"], 6.5);
    EXPECT_EQ(client_->get(flat).json()["properties"]["diameter"], 6.5);
    // The PUT body names neither presets nor machines, so both must come through the replacement
    // of the tool's properties untouched.
    EXPECT_EQ(client_->get(std::string("/tool_presets?tool_id=") + kFlat).body, presets_of_flat);
    EXPECT_EQ(machine_links(kFlat), links);

    // Reset: the shipped tool back, announced.
    ASSERT_EQ(client_->post(flat + ":reset").status, 204u);
    // The event of the PUT has been read above, so this second `library.tool.updated` belongs to
    // the reset.
    const auto reset = library_->next_of_type("library.tool.updated");
    ASSERT_TRUE(reset);
    // The whole record is compared and not just the diameter, because the PUT also sent height,
    // shank width and flutes, which must return to their shipped values.
    EXPECT_EQ((*reset)["data"]["tool"], shipped);
    EXPECT_EQ(client_->get(flat).json(), shipped);

    // A new tool with two presets; `origin_ids` [7] is passed over.
    Json body = flat_body("Two presets", 4.0);
    // A number in `origin_ids` is dropped and the tool is still created with an empty list,
    // whereas a string that is no UUID is refused, as the table below shows.
    body["origin_ids"] = {7};
    const std::string tool = created_id(client_->post("/tools", body), "/tools");
    const auto created = library_->next_of_type("library.tool.created");
    ASSERT_TRUE(created);
    EXPECT_EQ((*created)["data"]["tool"]["origin_ids"], Json::array());
    std::vector<std::string> presets;
    for (const char* name : {"A", "B"}) {
        presets.push_back(
            created_id(client_->post("/tool_presets", preset_body(tool, name)), "/tool_presets"));
        // Both creation events must be read here. The check after the delete takes the very next
        // library event and would otherwise meet one of these.
        ASSERT_TRUE(library_->next_of_type("library.tool_preset.created"));
    }
    ASSERT_EQ(client_->request("DELETE", "/tools/" + tool).status, 204u);
    // Matches any library event instead of asking for the deletion by type, which proves the
    // order: the tool is announced as deleted before its presets.
    const auto gone = library_->next_matching([](const Json& frame) {
        return std::string(frame.value("type", "")).starts_with("library.");
    });
    ASSERT_TRUE(gone);
    EXPECT_EQ((*gone)["type"], "library.tool.deleted");
    EXPECT_EQ((*gone)["data"]["tool_id"], tool);
    // The deletions are expected in the order the presets were created, A and then B, because each
    // event is compared with the next id of the vector.
    for (const std::string& preset : presets) {
        const auto preset_gone = library_->next_of_type("library.tool_preset.deleted");
        ASSERT_TRUE(preset_gone);
        EXPECT_EQ((*preset_gone)["data"]["tool_preset_id"], preset);
    }
    // A filter on a tool that no longer exists gives an empty list and not an error.
    EXPECT_EQ(client_->get("/tool_presets?tool_id=" + tool).body, "[]");

    // Refusals change nothing.
    const std::string state = library_state();
    // Kinds are matched by exact case: "Drill" is refused while "drill" passes on to the check of
    // its properties, where an array is not accepted as a bag. A path of blanks counts as missing.
    const std::vector<std::tuple<std::string, std::string, std::string, unsigned, std::string>>
        refusals = {
            {"POST", "/tools", R"({"kind":"Drill","properties":{}})", 422,
             "unsupported tool kind: Drill"},
            {"POST", "/tools", R"({"properties":{}})", 422, "kind is required"},
            {"POST", "/tools", R"({"kind":"drill","properties":[]})", 422,
             "properties bag is required"},
            {"POST", "/tools",
             Json{{"kind", "flat_endmill"},
                  {"properties", flat_body("X", 3.0)["properties"]},
                  {"origin_ids", {"x"}}}
                 .dump(),
             422, "origin_ids must be UUID strings"},
            {"GET", "/tools/abc", "", 404, "no such tool"},
            {"POST", "/tools:import-vtdb", R"({"path":"   "})", 422, "path is required"},
        };
    for (const auto& [method, target, body_text, status, message] : refusals) {
        const HttpResponse answer = client_->request(method, target, body_text);
        EXPECT_EQ(answer.status, status) << target << " " << body_text;
        EXPECT_EQ(answer.json()["message"], message) << target << " " << body_text;
    }
    EXPECT_EQ(library_state(), state);
}

// An import must announce itself like single creations would: the tool first and then its presets,
// with no other library event in between.
TEST_F(LibraryToolsApi, ToolDatabaseImport) {
    const std::filesystem::path file = home_folder("vtdb") / "set.vtdb";
    {
        // The handle lives in this block alone, so the test no longer holds the file when the
        // server is asked to read it.
        auto db = rid_uri::persistence::Database::open(file);
        ASSERT_TRUE(db) << db.error().to_string();
        ASSERT_TRUE(db->execute(rid_uri::test_support::kTwoMaterialToolDatabase));
    }
    const HttpResponse imported =
        client_->post("/tools:import-vtdb", Json{{"path", file.string()}});
    ASSERT_EQ(imported.status, 200u) << imported.body;
    const Json result = imported.json();
    // Json braces around one string make an array of one element, so this is the list of imported
    // names and not a plain string.
    EXPECT_EQ(result["imported"], (Json{"Import Flat"}));
    ASSERT_EQ(result["skipped"].size(), 1u);
    const auto tool = library_->next_of_type("library.tool.created");
    ASSERT_TRUE(tool);
    const std::string id = (*tool)["data"]["tool"]["id"];
    // Each turn takes the next library event of whatever type. An extra event or a different order
    // fails on the type check, and the id ties both presets to the tool just announced.
    for (int i = 0; i < 2; ++i) {
        const auto preset = library_->next_matching([](const Json& frame) {
            return std::string(frame.value("type", "")).starts_with("library.");
        });
        ASSERT_TRUE(preset);
        EXPECT_EQ((*preset)["type"], "library.tool_preset.created");
        EXPECT_EQ((*preset)["data"]["tool_preset"]["tool_id"], id);
    }
    EXPECT_EQ(client_->get("/tool_presets?tool_id=" + id).json().size(), 2u);

    // A text file: 422, the library unchanged.
    const std::string state = library_state();
    const std::filesystem::path text = home_folder("vtdb") / "notes.txt";
    // The temporary stream is destroyed at the end of this statement, which writes out and closes
    // the file before the request names it.
    std::ofstream(text) << "not a tool database\n";
    const HttpResponse refused = client_->post("/tools:import-vtdb", Json{{"path", text.string()}});
    EXPECT_EQ(refused.status, 422u);
    // Just the start is compared: the path and the verdict are fixed, the reason after the colon
    // is left open.
    EXPECT_TRUE(refused.json()["message"].get<std::string>().starts_with(
        text.string() + " is not a Vectric tool database: "))
        << refused.body;
    EXPECT_EQ(library_state(), state);
}

}  // namespace
}  // namespace velloran::library_tools_api_test
