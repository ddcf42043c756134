// Undo, redo and the generation preferences as a client meets them: the
// built server run alone, the routes called over HTTP.

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "server_test.hpp"
#include "test_client.hpp"

namespace velloran::undo_preferences_api_test {
namespace {

using velloran_server::testing::EventStream;
using velloran_server::testing::HttpClient;
using velloran_server::testing::HttpResponse;
using velloran_server::testing::Json;
using velloran_server::testing::RequestOptions;
using velloran_server::testing::ServerProcess;

// Builds a short history in a live project, walks it with undo and redo posts, and reads the
// outcome back through separate GET routes, so an answer is held against the state it claims. The
// helpers take the project id that new_project gives; client_ and server_ come from the base
// fixture and are shared by the helpers and tests. Operations are added, renamed, moved or deleted
// to fill the undo stack, while the preferences have a route of their own outside any project. The
// preference test therefore uses a project only to show that its revision stays put.
class UndoAndPreferences : public velloran_server::testing::ServerTest {
  protected:
    // EXPECT and not ASSERT, because gtest's fatal checks need a function returning void. A failed
    // creation is reported, and the code still goes on to read the id.
    std::string new_project() {
        const auto created = client_->post("/projects:new", Json{{"name", "History"}});
        EXPECT_EQ(created.status, 201u) << created.body;
        return created.json()["id"];
    }
    // Asks the server anew on each call, so two calls round a request show whether that request
    // moved the project.
    int64_t revision(const std::string& id) {
        return client_->get("/projects/" + id).json()["revision"];
    }
    // Also holds, on each read, that this route sends no revision header, unlike the undo and redo
    // posts.
    Json undo_state(const std::string& id) {
        const auto answer = client_->get("/projects/" + id + "/undo");
        EXPECT_EQ(answer.status, 200u) << answer.body;
        EXPECT_FALSE(answer.header("X-Project-Revision"));
        return answer.json();
    }
    // A pocket made in the project; its id.
    std::string add_pocket(const std::string& id) {
        const auto created =
            client_->post("/projects/" + id + "/operations", Json{{"type", "pocket"}});
        EXPECT_EQ(created.status, 200u) << created.body;
        // The id is looked up in the listing, and the first pocket found wins. In a project that
        // already has a pocket this may not be the new one, so the test that uses the id calls
        // this on a fresh project.
        for (const Json& record : client_->get("/projects/" + id + "/operations").json()) {
            if (record["type"] == "pocket")
                return record["id"];
        }
        // Empty means no pocket was listed; a caller that builds a URL from the id must check for
        // it first.
        return "";
    }
    Json preferences() {
        const auto answer = client_->get("/preferences/generation");
        EXPECT_EQ(answer.status, 200u) << answer.body;
        return answer.json();
    }
    // Takes raw text so that a test sets the exact characters sent: an empty body, a bare string
    // or a number literal too large for 64 bits.
    HttpResponse put_preferences(std::string body) {
        return client_->request("PUT", "/preferences/generation", std::move(body));
    }
};

// The whole object is compared, so a missing or extra field fails too. A nullptr argument becomes
// JSON null, which is what an empty stack shows as its description.
Json state_of(bool can_undo, bool can_redo, const Json& undo, const Json& redo) {
    return Json{{"can_undo", can_undo},
                {"can_redo", can_redo},
                {"next_undo_description", undo},
                {"next_redo_description", redo}};
}

TEST_F(UndoAndPreferences, DescriptionsMoveBetweenTheStacks) {
    const std::string id = new_project();
    const std::string base = "/projects/" + id;
    EXPECT_EQ(undo_state(id), state_of(false, false, nullptr, nullptr));
    // Taken before the two refused posts and compared after them: a refusal must not count as an
    // edit.
    const int64_t fresh = revision(id);
    for (const auto& [step, code, message] :
         {std::tuple{"/undo", "nothing_to_undo", "the undo stack is empty"},
          std::tuple{"/redo", "nothing_to_redo", "the redo stack is empty"}}) {
        const auto refused = client_->post(base + step);
        EXPECT_EQ(refused.status, 409u);
        // The outer parentheses keep the preprocessor from splitting the braced list at its commas
        // into more macro arguments.
        EXPECT_EQ(refused.json(), (Json{{"code", code}, {"message", message}}));
    }
    EXPECT_EQ(revision(id), fresh);

    add_pocket(id);
    EXPECT_EQ(undo_state(id), state_of(true, false, "Add operation", nullptr));
    // Subscribed after the pocket is added and before the undo, so that the undo state event read
    // below is the undo's and not the add's.
    EventStream stream(server_->port());
    stream.subscribe_project(id);

    const auto undone = client_->post(base + "/undo");
    ASSERT_EQ(undone.status, 200u) << undone.body;
    // The answer's body, its header and the announced event must all carry this one number.
    const int64_t after_undo = revision(id);
    EXPECT_EQ(undone.json(), (Json{{"revision", after_undo}}));
    EXPECT_EQ(undone.header("X-Project-Revision"), std::to_string(after_undo));
    EXPECT_EQ(undo_state(id), state_of(false, true, nullptr, "Add operation"));
    // The step's own event, then the new undo state, which the answer counts.
    const auto deleted = stream.next_of_type("operation.deleted");
    ASSERT_TRUE(deleted);
    const auto announced = stream.next_of_type("project.undo.state.changed");
    ASSERT_TRUE(announced);
    EXPECT_EQ((*announced)["revision"], after_undo);

    const auto redone = client_->post(base + "/redo");
    ASSERT_EQ(redone.status, 200u) << redone.body;
    EXPECT_EQ(redone.header("X-Project-Revision"), std::to_string(revision(id)));
    EXPECT_EQ(undo_state(id), state_of(true, false, "Add operation", nullptr));

    // Any other edit clears the redo stack.
    ASSERT_EQ(client_->post(base + "/undo").status, 200u);
    // The undo just before left "Add operation" on the redo stack; without it, can_redo would be
    // false here whatever the edit did.
    add_pocket(id);
    EXPECT_FALSE(undo_state(id)["can_redo"]);

    // A stale If-Match changes nothing.
    const int64_t now = revision(id);
    RequestOptions stale;
    // One below the current revision is enough to be stale.
    stale.if_match = std::to_string(now - 1);
    const auto conflict = client_->post(base + "/undo", stale);
    EXPECT_EQ(conflict.status, 409u);
    EXPECT_EQ(conflict.json()["code"], "revision_conflict");
    EXPECT_EQ(conflict.json()["current_revision"], now);
    // The one undo step is still there, so the refused request took nothing off the stack.
    EXPECT_EQ(undo_state(id), state_of(true, false, "Add operation", nullptr));
    RequestOptions current;
    current.if_match = std::to_string(now);
    // The same request with the current number passes, so the refusal above hung on the revision
    // alone.
    EXPECT_EQ(client_->post(base + "/undo", current).status, 200u);

    for (const char* step : {"/undo", "/redo"}) {
        const auto missing = client_->post(std::string("/projects/nope") + step);
        EXPECT_EQ(missing.status, 404u);
        EXPECT_EQ(missing.json()["message"], "no such project: nope");
    }
    EXPECT_EQ(client_->get("/projects/nope/undo").status, 404u);
    // The transport refuses a body over 32 MiB before the route runs.
    const int64_t before_huge = revision(id);
    // 33 << 20 is 34,603,008 bytes, 1 MiB over the limit. The undo stack is empty by now, so 413
    // in place of the empty stack's 409 shows that the body was refused first.
    EXPECT_EQ(client_->request("POST", base + "/undo", std::string(33u << 20, ' ')).status, 413u);
    EXPECT_EQ(revision(id), before_huge);
}

TEST_F(UndoAndPreferences, TheUndoStackKeepsTheNewest512Edits) {
    const std::string id = new_project();
    const std::string base = "/projects/" + id;
    const std::string pocket = add_pocket(id);
    ASSERT_FALSE(pocket.empty());
    // With the add this makes 601 edits against 512 places, so 89 fall off the old end: the add
    // and the renames to n0 through n87.
    for (int i = 0; i < 600; ++i) {
        const auto renamed = client_->post(base + "/operations/" + pocket + "/rename",
                                           Json{{"name", "n" + std::to_string(i)}});
        ASSERT_EQ(renamed.status, 200u) << renamed.body;
    }
    // Takes back the renames from n599 down to n88. That all 512 succeed also shows that repeated
    // renames of one operation are not merged into a single step.
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ(client_->post(base + "/undo").status, 200u) << i;
    const auto last = client_->post(base + "/undo");
    EXPECT_EQ(last.status, 409u);
    EXPECT_EQ(last.json()["code"], "nothing_to_undo");
    // The creation and the oldest 88 renames were dropped: the name is the
    // one the 88th rename gave.
    EXPECT_EQ(client_->get(base + "/operations/" + pocket).json()["name"], "n87");
}

TEST_F(UndoAndPreferences, TwoUndosOfOneCommandAnswerOnce) {
    const std::string id = new_project();
    add_pocket(id);
    // Both threads write these counters, hence atomics.
    std::atomic<int> ok = 0;
    std::atomic<int> refused = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) {
        threads.emplace_back([&] {
            // Each thread its own connection.
            HttpClient client(server_->port());
            const auto answer = client.post("/projects/" + id + "/undo");
            // An answer that is neither of the two expected is counted nowhere, so the totals
            // below come out short and the test fails.
            if (answer.status == 200)
                ++ok;
            else if (answer.status == 409 &&
                     answer.body.find("\"nothing_to_undo\"") != std::string::npos)
                ++refused;
        });
    }
    // Joined before the counters are read, and before the locals that the threads hold by
    // reference go away.
    for (auto& thread : threads)
        thread.join();
    // Either thread may win; the project has a single step, so the other must find the stack
    // empty.
    EXPECT_EQ(ok.load(), 1);
    EXPECT_EQ(refused.load(), 1);
}

// The names of the operation tree below the root, in pre-order.
std::vector<std::string> tree_names(HttpClient& client, const std::string& id) {
    std::vector<std::string> names;
    for (const Json& record : client.get("/projects/" + id + "/operations").json())
        names.push_back(record["name"]);
    return names;
}

// Undoing a delete puts the operation, or the group, back where it stood
// among its siblings: the cutting order is the one before the delete, for
// the first, a middle and the last place; redo takes it out again.
TEST_F(UndoAndPreferences, UndoingADeleteKeepsTheCuttingOrder) {
    const std::string id = new_project();
    const std::string base = "/projects/" + id;
    for (const auto& [type, name] : {std::pair{"pocket", "Pocket"}, std::pair{"contour", "Contour"},
                                     std::pair{"drill", "Drill"}}) {
        const auto created =
            client_->post(base + "/operations", Json{{"type", type}, {"name", name}});
        ASSERT_EQ(created.status, 200u) << created.body;
    }
    ASSERT_EQ(client_->post(base + "/groups", Json{{"name", "Finish"}}).status, 200u);
    const std::vector<std::string> order{"Pocket", "Contour", "Drill", "Finish"};
    ASSERT_EQ(tree_names(*client_, id), order);
    // Names are unique in this project, so each maps to one id. The ids are read once and Drill's
    // is used again after its delete was undone, so an undo must bring back the same id.
    std::map<std::string, std::string> ids;
    for (const Json& record : client_->get(base + "/operations").json())
        ids[record["name"]] = record["id"];
    const std::string group_id = ids["Finish"];

    for (const std::string name : {"Pocket", "Contour", "Drill"}) {
        SCOPED_TRACE(name);
        const auto removed = client_->request("DELETE", base + "/operations/" + ids[name], "");
        ASSERT_EQ(removed.status, 200u) << removed.body;
        ASSERT_EQ(std::ranges::count(tree_names(*client_, id), name), 0);
        // Undo, redo and undo again ends in the starting order, so the next name begins from the
        // same tree and the ids stay valid.
        ASSERT_EQ(client_->post(base + "/undo").status, 200u);
        EXPECT_EQ(tree_names(*client_, id), order);
        ASSERT_EQ(client_->post(base + "/redo").status, 200u);
        EXPECT_EQ(std::ranges::count(tree_names(*client_, id), name), 0);
        ASSERT_EQ(client_->post(base + "/undo").status, 200u);
        EXPECT_EQ(tree_names(*client_, id), order);
    }

    // A group holding an operation, between two others: its delete leaves
    // the operation at the end; undone, both are back in place.
    const auto moved = client_->request("PUT", base + "/operations/" + ids["Drill"] + "/group",
                                        Json{{"group_id", group_id}}.dump());
    ASSERT_EQ(moved.status, 200u) << moved.body;
    // The order names only the top level entries; Drill, now inside Finish, moves with its group.
    const auto reordered =
        client_->post(base + "/operations:reorder",
                      Json{{"order", Json{ids["Pocket"], ids["Finish"], ids["Contour"]}}});
    ASSERT_EQ(reordered.status, 200u) << reordered.body;
    // Pre-order lists a group and then what it holds, so Drill comes right after Finish and ahead
    // of Contour.
    const std::vector<std::string> grouped{"Pocket", "Finish", "Drill", "Contour"};
    ASSERT_EQ(tree_names(*client_, id), grouped);
    const auto dissolved = client_->request("DELETE", base + "/groups/" + group_id, "");
    ASSERT_EQ(dissolved.status, 200u) << dissolved.body;
    EXPECT_EQ(tree_names(*client_, id), (std::vector<std::string>{"Pocket", "Contour", "Drill"}));
    // A single undo restores both the group and Drill's place in it, so deleting a group is one
    // step in the history.
    ASSERT_EQ(client_->post(base + "/undo").status, 200u);
    EXPECT_EQ(tree_names(*client_, id), grouped);
}

TEST_F(UndoAndPreferences, PreferencesAreReadChangedAndRefused) {
    // Compared as text, since JSON equality would take 1000.0 for 1000.
    EXPECT_EQ(preferences().dump(),
              R"({"execution_strategy":"parallel","auto_generate_toolpaths":false,)"
              R"("generation_debounce_ms":1000})");
    const std::string id = new_project();
    const int64_t fresh = revision(id);

    struct Change {
        std::string body;
        Json answer;
    };
    // The order matters, as each answer builds on the changes before it: the second entry sets
    // serial, and the third sends only a debounce yet still answers serial. Unknown keys are
    // ignored and the strategy's case does not matter. Fractions are cut toward zero, so 1500.9
    // gives 1500 and -0.7 gives 0.
    const std::vector<Change> changes = {
        {"{}", Json{{"execution_strategy", "parallel"},
                    {"auto_generate_toolpaths", false},
                    {"generation_debounce_ms", 1000}}},
        {R"({"execution_strategy":"SERIAL","unknown":1})", Json{{"execution_strategy", "serial"},
                                                                {"auto_generate_toolpaths", false},
                                                                {"generation_debounce_ms", 1000}}},
        {R"({"generation_debounce_ms":1500.9})", Json{{"execution_strategy", "serial"},
                                                      {"auto_generate_toolpaths", false},
                                                      {"generation_debounce_ms", 1500}}},
        {R"({"generation_debounce_ms":-0.7,"execution_strategy":"Parallel"})",
         Json{{"execution_strategy", "parallel"},
              {"auto_generate_toolpaths", false},
              {"generation_debounce_ms", 0}}},
        // Stored and answered as sent; the clock's duration saturates.
        {R"({"generation_debounce_ms":9223372036854775807})",
         Json{{"execution_strategy", "parallel"},
              {"auto_generate_toolpaths", false},
              {"generation_debounce_ms", 9223372036854775807}}},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.body);
        const auto answer = put_preferences(change.body);
        ASSERT_EQ(answer.status, 200u) << answer.body;
        EXPECT_EQ(answer.json(), change.answer);
        EXPECT_FALSE(answer.header("X-Project-Revision"));
        // A separate read shows that the change was stored and not merely echoed.
        EXPECT_EQ(preferences(), change.answer);
    }
    // An edit after the longest debounce still answers: nothing overflowed.
    EXPECT_EQ(client_->post("/projects/" + id + "/operations", Json{{"type", "pocket"}}).status,
              200u);
    // Taken after the edit, so the later comparison covers the put below and all the refusals.
    const int64_t edited = revision(id);
    // Puts back the default debounce, which the final check expects.
    ASSERT_EQ(put_preferences(R"({"generation_debounce_ms":1000})").status, 200u);

    struct Refusal {
        std::string body;
        unsigned status;
        std::string message;
    };
    const std::string strategy = "execution_strategy must be serial | parallel";
    const std::string flag = "auto_generate_toolpaths must be a boolean";
    const std::string debounce = "generation_debounce_ms must be a non-negative integer";
    // An object with a bad value gets 422; a body that is empty or no object gets 400. Spaces are
    // not trimmed, and 9223372036854775808 is one above the largest value accepted earlier. Two
    // entries pair a valid "serial" with a bad field, to catch a change applied halfway.
    const std::vector<Refusal> refusals = {
        {R"({"execution_strategy":"custom"})", 422, strategy},
        {R"({"execution_strategy":" serial"})", 422, strategy},
        {R"({"execution_strategy":null})", 422, strategy},
        {R"({"auto_generate_toolpaths":"true","execution_strategy":"serial"})", 422, flag},
        {R"({"auto_generate_toolpaths":1})", 422, flag},
        {R"({"execution_strategy":"serial","generation_debounce_ms":-1})", 422, debounce},
        {R"({"generation_debounce_ms":1e30})", 422, debounce},
        {R"({"generation_debounce_ms":9223372036854775808})", 422, debounce},
        {R"({"generation_debounce_ms":"5"})", 422, debounce},
        {R"([{"execution_strategy":"serial"}])", 400, "invalid or missing JSON body"},
        {R"("serial")", 400, "invalid or missing JSON body"},
        {"", 400, "invalid or missing JSON body"},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.body);
        const auto answer = put_preferences(refusal.body);
        EXPECT_EQ(answer.status, refusal.status);
        EXPECT_EQ(answer.json(),
                  (Json{{"code", "validation_failed"}, {"message", refusal.message}}));
    }
    // Still parallel, so the valid half of a refused body was not kept.
    EXPECT_EQ(preferences(), (Json{{"execution_strategy", "parallel"},
                                   {"auto_generate_toolpaths", false},
                                   {"generation_debounce_ms", 1000}}));
    // No change of the preferences moved the project.
    EXPECT_EQ(revision(id), edited);
    // The added pocket did move the revision, so the equality above is not that of a counter
    // standing still.
    EXPECT_GT(edited, fresh);
}

}  // namespace
}  // namespace velloran::undo_preferences_api_test
