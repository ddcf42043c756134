// The typed calls with the project's replica, over a loopback fake server
// and a replica the test feeds by hand: every project write returns only
// once the replica shows its acknowledged revision (or fails with the wait's
// error after the write was sent), and the creating calls return what the
// replica logged as created in their revisions.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fake_server.hpp"
#include "replica_support.hpp"
#include "rest_support.hpp"
#include "velloran_client/rest/library.hpp"
#include "velloran_client/rest/operation_calls.hpp"
#include "velloran_client/rest/parts.hpp"
#include "velloran_client/rest/project_write.hpp"
#include "velloran_client/rest/setup.hpp"

namespace velloran_client::typed_calls_replica_test {
namespace {

using project::ProjectReplica;
using project::ReplicaCore;
using project::testing::bare_core;
using project::testing::event;
using project::testing::state_at;
using records::JsonValue;
using rest::ProjectScope;
using testing::FakeServer;
using testing::json_answer;
using testing::SeenRequest;

// Drives the typed project calls against a fake server whose answers carry a chosen revision,
// while each test decides what the replica's core has taken in. A write goes out through a
// ProjectScope, the answer names a revision, and the call then waits on the core until its state
// reaches that revision, its time limit runs out or the core is closed. Creating calls take the
// whole ProjectReplica, because they also look up the ids logged in the core's created map between
// the revision noted before sending and the acknowledged one. Handlers that feed the core do so
// before they answer, so those lookups need no second thread.
constexpr std::string_view kProject = "p_0123456789ab";

// The smallest answer a write accepts as its acknowledgement: 7 gives {"revision":7}.
std::string acknowledgement(int64_t revision) {
    return R"({"revision":)" + std::to_string(revision) + "}";
}

// Turns a result of whatever value type into one string, so a single equality check covers success
// and, when it fails, prints the client's error text instead of a bare false.
std::string failure_text(const auto& result) {
    return result ? std::string("success") : fmt_client_error(result.error());
}

// A core at `revision` whose waits give up after `sync_timeout`.
std::shared_ptr<ReplicaCore> core_at(int64_t revision, std::optional<rest::Duration> sync_timeout,
                                     const std::vector<std::string>& operations = {}) {
    // The core starts with its state already at the revision, so a write acknowledged at or below
    // it has nothing to wait for. A sync_timeout of nullopt leaves the wait unbounded: a test that
    // passes it would hang, not fail, if a call waited for a revision nobody delivers.
    return bare_core(state_at(revision, {}, operations), {}, std::nullopt,
                     project::steady_watchdog_clock(), sync_timeout);
}

// Every project write, each with what it sends.
struct ProjectWrite {
    // Printed by the assertions, since the loops over these entries would otherwise not tell which
    // call failed.
    std::string what;
    std::function<rest::ClientResult<uint64_t>(const ProjectScope&)> call;
};

// The entries hold calls that need only a scope, which lets one loop run them with a waiting core,
// a core that is ahead, and no core at all. Creating calls are tested further down because they
// take the replica itself. A new project write belongs in this list, or nothing here checks that
// it waits.
std::vector<ProjectWrite> project_writes() {
    // Captured by value in the lambdas below: they are called after this function has returned and
    // its locals are gone.
    JsonValue properties = JsonValue::object();
    properties["endDepth"] = -1.0;
    return {
        {"operation properties",
         [=](auto& s) { return rest::set_operation_properties(s, "a", properties); }},
        {"group properties",
         [=](auto& s) { return rest::set_group_properties(s, "g", properties); }},
        {"batch properties",
         [=](auto& s) {
             return rest::set_operations_properties(s, {{"a", properties}});
         }},
        {"target", [](auto& s) { return rest::set_operation_target(s, "a", {}); }},
        {"selector", [](auto& s) { return rest::set_operation_selector(s, "a", {}); }},
        {"tabs", [](auto& s) { return rest::set_operation_tabs(s, "a", {}); }},
        {"entry strategy",
         [](auto& s) { return rest::set_operation_entry_strategy(s, "a", std::nullopt); }},
        {"entry point", [](auto& s) { return rest::set_operation_entry_point(s, "a", {}); }},
        {"tool preset", [](auto& s) { return rest::set_operation_tool_preset(s, "a", "t"); }},
        {"enabled", [](auto& s) { return rest::set_operation_enabled(s, "a", false); }},
        {"group", [](auto& s) { return rest::move_operation_to_group(s, "a", std::nullopt); }},
        {"rename operation", [](auto& s) { return rest::rename_operation(s, "a", "A"); }},
        {"surface", [](auto& s) { return rest::attach_surface(s, "a", "/s.step"); }},
        {"image", [](auto& s) { return rest::attach_image(s, "a", "/i.png"); }},
        {"delete operation", [](auto& s) { return rest::delete_operation(s, "a"); }},
        {"reorder",
         [](auto& s) { return rest::request_operation_reorder(s, std::nullopt, {"a"}); }},
        {"push modifier", [](auto& s) { return rest::push_part_modifier(s, "q", {}); }},
        {"update modifier", [](auto& s) { return rest::update_part_modifier(s, "q", 0, {}); }},
        {"remove modifier", [](auto& s) { return rest::remove_part_modifier(s, "q", 0); }},
        {"delete part", [](auto& s) { return rest::delete_part(s, "q"); }},
        {"rename path", [](auto& s) { return rest::rename_path(s, "q", "r", "R"); }},
        {"path modifiers", [](auto& s) { return rest::set_path_modifiers(s, "q", "r", {}); }},
        {"setup section", [](auto& s) { return rest::set_clearance(s, 5); }},
        {"project preset",
         [](auto& s) {
             return rest::update_project_tool_preset(s, "p", {"T", JsonValue::object()});
         }},
        {"save", [](auto& s) { return rest::save_project_and_wait(s, "/x.vlrn"); }},
    };
}

// The wait is what bounds these calls: with a replica that never moves,
// each write is sent and then fails with the wait's own error.
TEST(ReplicaWrites, EveryProjectWriteWaitsForItsRevision) {
    // One answer serves the whole list, the save included, so it has a path beside the revision.
    // Revision 9 lies above the first core's 5 and below the later core's 12, which makes the same
    // answer force a wait in one half of the test and none in the other.
    FakeServer server([](const SeenRequest&, size_t) {
        return json_answer(200, R"({"path":"/x.vlrn","revision":9})");
    });
    const auto t = testing::test_client(server.url());
    // Nothing feeds this core, so each write uses up its full 50 ms; the limit is short because
    // the loop pays it once per entry.
    const auto core = core_at(5, std::chrono::milliseconds(50));
    const ProjectReplica replica{std::string(kProject), t.client, core};
    const ProjectScope scope = ProjectScope::of(replica);
    EXPECT_EQ(scope.project_id, kProject);
    const auto writes = project_writes();
    for (const ProjectWrite& write : writes) {
        const auto result = write.call(scope);
        ASSERT_FALSE(result) << write.what;
        EXPECT_EQ(result.error().api.kind, ApiErrorKind::ReplicaSyncTimeout) << write.what;
        // Status 0 shows that the error comes from the wait and not from an HTTP answer: the
        // server did accept the write with 200.
        EXPECT_EQ(result.error().api.status, 0) << write.what;
        EXPECT_EQ(fmt_client_error(result.error()),
                  "replica_sync_timeout: replica reached revision 5 but the write expected 9 "
                  "within 50ms")
            << write.what;
    }
    // Exactly one request per entry: a timed-out wait must not send the write again, since the
    // server has already applied it.
    EXPECT_EQ(server.requests().size(), writes.size());

    // A replica already past the revision, or a caller without one: at once.
    const auto ahead = core_at(12, std::nullopt);
    // The scope borrows the core through a plain pointer, so `ahead` has to stay alive as long as
    // the scope is used. That core has no time limit either, so a write that wrongly waited here
    // would never return.
    const ProjectScope ahead_scope{*t.client, kProject, ahead.get()};
    const ProjectScope without{*t.client, kProject};
    for (const ProjectWrite& write : writes) {
        EXPECT_EQ(failure_text(write.call(ahead_scope)), "success") << write.what;
        const auto result = write.call(without);
        ASSERT_TRUE(result) << write.what << ": " << fmt_client_error(result.error());
        // With no core to wait on, the call hands back the acknowledged revision as it stands.
        EXPECT_EQ(*result, 9u) << write.what;
    }
}

TEST(ReplicaWrites, AWriteReturnsOnceTheReplicaHasAppliedItsRevision) {
    // Revision 7 is two steps past the core's 5, so the write has to sit through revision 6
    // without returning.
    FakeServer server(
        [](const SeenRequest&, size_t) { return json_answer(200, acknowledgement(7)); });
    const auto t = testing::test_client(server.url());
    const auto core = core_at(5, std::chrono::seconds(20));
    const ProjectReplica replica{std::string(kProject), t.client, core};

    // The events come after the answer, as the replica thread takes them.
    std::thread feeder([&] {
        // Waiting for the request keeps the events from arriving before the write is sent. A
        // failed ASSERT inside the lambda leaves only the lambda; the write would then end by its
        // 20 second limit.
        ASSERT_TRUE(server.wait_for_requests(1));
        apply_project_event(
            *core, event("project.persistence.changed", 6, {{"dirty", true}, {"path", nullptr}}));
        // Only this event sets the path; the one before it has null. A call that returned at
        // revision 6 would therefore fail the path check below as well as the revision check.
        apply_project_event(
            *core, event("project.persistence.changed", 7, {{"dirty", true}, {"path", "/x.vlrn"}}));
    });
    const auto written = rest::set_safe_z(ProjectScope::of(replica), 12);
    // Taken before the join on purpose: afterwards the feeder is certain to have applied both
    // events, and the state would prove nothing about when the write returned.
    const auto state = core->current_state();
    // Has to come before the first ASSERT, because leaving the test with the thread still joinable
    // would terminate the program.
    feeder.join();
    ASSERT_TRUE(written) << fmt_client_error(written.error());
    EXPECT_EQ(*written, 7u);
    EXPECT_EQ(state->revision(), 7);
    EXPECT_EQ(state->project.path, "/x.vlrn");
}

TEST(ReplicaWrites, AClosedReplicaFailsTheWaitAndAnEmptyAnswerWaitsForNothing) {
    // The first request gets a revision the core never reaches; later ones get a 204, which has no
    // body and so no revision to wait for.
    FakeServer server([](const SeenRequest&, size_t index) {
        return index == 0 ? json_answer(200, acknowledgement(9)) : testing::answer(204);
    });
    const auto t = testing::test_client(server.url());
    // No bound: only the close or a wrongly awaited revision could end these.
    const auto core = core_at(5, std::nullopt);
    const ProjectReplica replica{std::string(kProject), t.client, core};
    // Closed before the write is made. The request is still sent, as the count at the end shows,
    // and it is the wait that fails.
    ASSERT_TRUE(close_project_replica(*core));

    const auto closed = rest::set_notes(ProjectScope::of(replica), "n");
    ASSERT_FALSE(closed);
    // A different kind from the timeout's, which is reported through the error's api part: a
    // caller can tell a closed project from a slow replica.
    EXPECT_EQ(closed.error().kind, ClientError::Kind::InvalidState);
    EXPECT_EQ(fmt_client_error(closed.error()),
              "project p_0123456789ab was closed before revision 9 arrived");

    // A second core that is still open, so the failure below can come only from the empty answer
    // and not from the close.
    const auto open = core_at(5, std::nullopt);
    const ProjectReplica open_replica{std::string(kProject), t.client, open};
    const auto empty = rest::set_notes(ProjectScope::of(open_replica), "n");
    ASSERT_FALSE(empty);
    EXPECT_EQ(fmt_client_error(empty.error()), "the server answered with an empty body");
    // Both writes reached the server once each, although both calls failed.
    EXPECT_EQ(server.requests().size(), 2u);
}

// Installs, as the replica thread would on taking the events of a creating
// write, the state at `revision` with the operations given and the record
// that the event of `revision` created `created`.
void apply_operation_creation(ReplicaCore& core, int64_t revision,
                              const std::vector<std::string>& operations,
                              const std::string& created) {
    {
        // The creation is logged before the state that contains it is adopted, so whoever sees the
        // new revision also finds its created id. The inner block releases the mutex before
        // adopt_state is called.
        std::lock_guard lock(core.state_mutex);
        core.created.insert_or_assign(revision, created);
        core.applied_revision = revision;
    }
    // In a helper this ASSERT ends only the helper; the calling handler still goes on to answer.
    ASSERT_TRUE(core.adopt_state(state_at(revision, {}, operations)));
}

TEST(ReplicaWrites, CreatingOperationsReturnWhatTheReplicaLoggedInTheirRevisions) {
    std::shared_ptr<ReplicaCore> core = core_at(5, std::chrono::seconds(20), {"o1"});
    // The creation event reaches the replica before the answer reaches the
    // caller: the revision noted before sending still finds it.
    FakeServer server([&core](const SeenRequest&, size_t index) {
        // Requests are numbered from 0, so they are acknowledged at 6, 7 and 8. The loop below
        // builds the operation list to match: for revision 7 it holds o1, o6 and o7.
        const int64_t revision = 6 + static_cast<int64_t>(index);
        std::vector<std::string> operations{"o1"};
        for (int64_t r = 6; r <= revision; ++r) {
            operations.push_back("o" + std::to_string(r));
        }
        // The third request changes nothing in the core and is only acknowledged, which leaves its
        // creating call without a state or a log entry to find.
        if (index < 2) {
            apply_operation_creation(*core, revision, operations, "o" + std::to_string(revision));
        }
        return json_answer(200, acknowledgement(revision));
    });
    const auto t = testing::test_client(server.url());
    const ProjectReplica replica{std::string(kProject), t.client, core};

    rest::OperationCreate create;
    create.type = "pocket";
    create.name = "Pocket";
    const auto created = rest::create_operation(replica, create);
    ASSERT_TRUE(created) << fmt_client_error(created.error());
    // The core stood at 5 when the call began and the answer says 6, so the lookup covers (5, 6]
    // and finds o6. The duplicate then covers (6, 7] and finds o7.
    EXPECT_EQ(created->id, "o6");
    const auto copy = rest::duplicate_operation(replica, "o6");
    ASSERT_TRUE(copy) << fmt_client_error(copy.error());
    EXPECT_EQ(copy->id, "o7");
    // A lookup removes the entries it uses; otherwise the log would grow with each creation.
    EXPECT_TRUE(core->created.empty());

    // Acknowledged, but the replica never logs a creation in (7, 8]: the
    // replica state never reaches 8 either, so the wait gives up first.
    core = core_at(7, std::chrono::milliseconds(50), {"o1"});
    // A replica over the new core. The first replica keeps the old core through its own pointer,
    // while the handler, which captured the variable by reference, would see the new one.
    const ProjectReplica stale{std::string(kProject), t.client, core};
    const auto missing = rest::create_operation(stale, create);
    ASSERT_FALSE(missing);
    EXPECT_EQ(fmt_client_error(missing.error()),
              "replica_sync_timeout: replica reached revision 7 but the write expected 8 within "
              "50ms");

    const auto seen = server.requests();
    // The creation that timed out was sent as well, hence three requests for two successes.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].method + " " + seen[0].target, "POST /projects/p_0123456789ab/operations");
    EXPECT_EQ(seen[1].method + " " + seen[1].target,
              "POST /projects/p_0123456789ab/operations/o6:duplicate");
}

JsonValue imported(const std::string& part_id) {
    // The part's name repeats its id, and its path list is empty but present.
    return {{"part_id", part_id},
            {"part", {{"id", part_id}, {"name", part_id}}},
            {"paths", JsonValue::array()}};
}

TEST(ReplicaWrites, ImportsReturnTheirPartsFromTheReplica) {
    const auto core = core_at(5, std::chrono::seconds(20));
    // An entry no lookup took stays out of later windows.
    apply_project_event(*core, event("part.imported", 5, imported("stale")));
    // Each import's events, applied before the answer: one part, or for the
    // split import two parts around a path group (whose created id names no
    // part).
    FakeServer server([&core](const SeenRequest& request, size_t) {
        // The next revision is taken from the core and not from the request's index, so the
        // imports follow on from 5 however many events each one applies.
        const int64_t at = core->current_state()->revision();
        // Only an SVG import that also asks for the split gets several events; a plain one falls
        // through to the single part below. Starting from 8, this branch logs left at 9, the group
        // at 10 and right at 11, and acknowledges 11.
        if (request.target.ends_with(":import-svg") &&
            request.body.find("split_top_level_groups") != std::string::npos) {
            apply_project_event(*core, event("part.imported", at + 1, imported("left")));
            apply_project_event(
                *core, event("path_group.created", at + 2,
                             {{"part_id", "left"}, {"group", {{"id", "g1"}, {"name", "G"}}}}));
            apply_project_event(*core, event("part.imported", at + 3, imported("right")));
            return json_answer(200, acknowledgement(at + 3));
        }
        const std::string id = "part" + std::to_string(at + 1);
        apply_project_event(*core, event("part.imported", at + 1, imported(id)));
        return json_answer(200, acknowledgement(at + 1));
    });
    const auto t = testing::test_client(server.url());
    const ProjectReplica replica{std::string(kProject), t.client, core};

    const auto gerber = rest::import_pcb_part(replica, rest::ImportSource::file("top.gbr"), false);
    ASSERT_TRUE(gerber) << fmt_client_error(gerber.error());
    // The id contains the revision it was created at, 5 + 1, so a lookup that also took the entry
    // at 5 would return "stale" instead.
    EXPECT_EQ(gerber->part.id, "part6");
    const auto drill = rest::import_pcb_part(replica, rest::ImportSource::content("M48\n"), true);
    ASSERT_TRUE(drill) << fmt_client_error(drill.error());
    EXPECT_EQ(drill->part.id, "part7");
    const auto drawing =
        rest::import_part(replica, rest::kImportDxf, rest::ImportSource::file("plate.dxf"));
    ASSERT_TRUE(drawing) << fmt_client_error(drawing.error());
    EXPECT_EQ(drawing->part.id, "part8");

    const auto split = rest::import_svg_split(replica, rest::ImportSource::file("panel.svg"));
    ASSERT_TRUE(split) << fmt_client_error(split.error());
    std::vector<std::string> ids;
    for (const auto& part : *split) {
        ids.push_back(part.part.id);
    }
    // The group's id in the middle of the window is skipped, and the parts keep the order of their
    // revisions.
    EXPECT_EQ(ids, (std::vector<std::string>{"left", "right"}));
    {
        std::lock_guard lock(core->state_mutex);
        // The split import also consumed the group's entry, although it returned no part for it.
        // The one entry left lies at 5, outside each window, because a window excludes its
        // starting revision.
        EXPECT_EQ(core->created, (std::unordered_map<int64_t, std::string>{{5, "stale"}}));
    }

    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 4u);
    const std::string parts = "/projects/p_0123456789ab/parts";
    // In the order of the calls above. The flag passed to import_pcb_part picks the endpoint,
    // false for gerber and true for excellon, and the source decides whether the body has a path
    // or the content itself.
    const std::vector<std::pair<std::string, std::string>> wire = {
        {parts + ":import-gerber", R"({"path":"top.gbr"})"},
        {parts + ":import-excellon", R"({"content":"M48\n"})"},
        {parts + ":import-dxf", R"({"path":"plate.dxf"})"},
        {parts + ":import-svg", R"({"path":"panel.svg","split_top_level_groups":true})"},
    };
    for (size_t i = 0; i < wire.size(); ++i) {
        EXPECT_EQ(seen[i].method, "POST") << i;
        EXPECT_EQ(seen[i].target, wire[i].first) << i;
        EXPECT_EQ(seen[i].body, wire[i].second) << i;
        // Imports send no revision precondition, so they do not depend on the project standing at
        // a particular revision.
        EXPECT_FALSE(seen[i].has_header("If-Match")) << i;
    }
}

TEST(ReplicaWrites, ASplitImportThatCreatedNoPartReturnsNone) {
    // The acknowledged revision equals the core's own, so the wait ends at once and the lookup
    // window (5, 5] is empty.
    FakeServer server(
        [](const SeenRequest&, size_t) { return json_answer(200, acknowledgement(5)); });
    const auto t = testing::test_client(server.url());
    const auto core = core_at(5, std::chrono::seconds(20));
    const ProjectReplica replica{std::string(kProject), t.client, core};
    const auto split = rest::import_svg_split(replica, rest::ImportSource::file("empty.svg"));
    ASSERT_TRUE(split) << fmt_client_error(split.error());
    // For a split import an empty window is a valid result: a drawing may yield no parts.
    EXPECT_TRUE(split->empty());
    // A single import has to find its part.
    const auto single = rest::import_part(replica, rest::kImportSvg, rest::ImportSource::file("e"));
    ASSERT_FALSE(single);
    EXPECT_EQ(fmt_client_error(single.error()), "no created entity in revisions (5, 5]");
}

}  // namespace
}  // namespace velloran_client::typed_calls_replica_test
