// The fine-grained listener calls of applied project events: what each type
// reads from its payload, what it hands over from the published state, and
// whether an on_snapshot is owed after it.

#include "replica_support.hpp"

namespace velloran_client::project::project_callbacks_test {
namespace {

using namespace testing;

// The captured log is limited to this target, so the expected log lines can be compared exactly.
constexpr const char* kCallbacksLog = "velloran_client::project::callbacks";

// One event and what it must lead to. `calls` is the complete list in order, so a missing, extra
// or swapped call fails the row.
struct DispatchCase {
    std::string type;
    Json data;
    std::vector<std::string> calls;
    // The expected return value of the dispatch. Each row of the table leaves it true, also the
    // rows that make no fine-grained call, since the state may have changed in ways only a
    // snapshot tells.
    bool wants_snapshot = true;
    // Empty by default, so a row that names no log line also checks that nothing was logged.
    std::vector<std::string> log = {};
};

// Parts a, b, 7 and a second a (renamed, so the first one shows), group g
// with its node, operations o1 and o2.
ReplicaState fixture() {
    auto dto = state_at(3, {"a", "b", "7", "a"}, {"g", "o1", "o2"});
    // Index 3 is the second "a". A lookup that took the last match would show "second a" where the
    // rows expect "a".
    dto.parts[3].part.name = "second a";
    records::GroupDto group;
    group.id = "g";
    dto.groups.push_back(group);
    return ReplicaState::from_dto(std::move(dto));
}

TEST(ProjectCallbacks, EachTypeCallsWithTheRecordAsPublished) {
    // The null redo description comes out of the recorder as "-", which gives the line "undo Add
    // operation/-".
    const Json undo = {{"can_undo", true},
                       {"can_redo", false},
                       {"next_undo_description", "Add operation"},
                       {"next_redo_description", nullptr}};
    // A whole preset object: the row that sends only the string "tp1" is logged and dropped,
    // because the preset is read from the payload and not looked up in the state.
    const Json preset = {{"id", "tp1"},
                         {"tool_id", "t1"},
                         {"properties", {{"hFeedRate", 1200}}},
                         {"meta", {{"is_default", true}}}};
    // Changes are looked up in the state: part c or operation "nope" is missing there, so no call.
    // Deletes hand over the payload's id unchecked, so o9 is still reported and a missing part id
    // becomes an empty string. Creations of groups and operations take the id from the nested
    // record, so `group_id` alone does nothing. A list of path changes calls once for each part
    // (a, b, a gives a, b), while a list of operation changes repeats o1. An object in place of a
    // list gives no call.
    const std::vector<DispatchCase> cases = {
        {"project.opened", Json::object(), {"opened_or_closed p_0123456789ab"}},
        {"project.closed", Json::object(), {"opened_or_closed p_0123456789ab"}},
        {"project.setup.changed", {{"notes", "n"}}, {"setup p_0123456789ab"}},
        {"project.persistence.changed", {{"dirty", true}}, {"persistence p_0123456789ab"}},
        {"project.undo.state.changed",
         {{"state", undo}},
         {"undo_state undo Add operation/-"},
         true},
        {"project.undo.state.changed", {{"state", nullptr}}, {}, true},
        {"project.undo.state.changed", Json::object(), {}, true},
        {"project.undo.state.changed",
         {{"state", {{"can_undo", 1}}}},
         {},
         true,
         {"WARN dropping unparsable UndoStateDto on project p_0123456789ab: invalid type: "
          "integer `1`, expected a boolean"}},
        {"project.tool_preset.changed", {{"preset", preset}}, {"tool_preset tp1"}, true},
        {"project.tool_preset.changed",
         {{"preset", "tp1"}},
         {},
         true,
         {"WARN dropping unparsable ToolPresetDto on project p_0123456789ab: invalid type: "
          "string \"tp1\", expected struct ToolPresetDto"}},
        {"operation_order.changed", {{"order", {"o2"}}}, {"order 3"}},
        {"part.imported", {{"part_id", "a"}}, {"part_imported a"}},
        {"part.imported", {{"part_id", "c"}}, {}},
        {"part.modifiers.changed", {{"part_id", 7}}, {"part_changed 7 7"}},
        {"path.renamed", {{"part_id", "a"}}, {"part_changed a a"}},
        {"path_group.changed", {{"part_id", "b"}}, {"part_changed b b"}},
        {"paths.modifiers.changed",
         {{"changes", {{{"part_id", "a"}}, {{"part_id", "b"}}, {{"part_id", "a"}}, "x"}}},
         {"part_changed a a", "part_changed b b"}},
        {"paths.modifiers.changed", {{"changes", {{"part_id", "a"}}}}, {}},
        {"part.deleted", {{"part_id", "a"}}, {"part_deleted a"}},
        {"part.deleted", Json::object(), {"part_deleted "}},
        {"group.created", {{"group", {{"id", "g"}}}}, {"group_created g"}},
        {"group.created", {{"group_id", "g"}}, {}},
        {"group.renamed", {{"group_id", "g"}}, {"group_changed g"}},
        {"group.properties.changed", {{"group_id", "g"}}, {"group_changed g"}},
        {"group.deleted", {{"group_id", "g"}}, {"group_deleted g"}},
        {"operation.created", {{"operation", {{"id", "o1"}}}}, {"operation_created o1"}},
        {"operation.duplicated", {{"operation", {{"id", "o2"}}}}, {"operation_created o2"}},
        {"operation.enabled.changed", {{"operation_id", "o1"}}, {"operation_changed o1"}},
        {"operation.group.changed", {{"operation_id", "o2"}}, {"operation_changed o2"}},
        {"operation.tabs.changed", {{"operation_id", "nope"}}, {}},
        {"operations.properties.changed",
         {{"changes",
           {{{"operation_id", "o1"}}, {{"operation_id", "x"}}, {{"operation_id", "o1"}}}}},
         {"operation_changed o1", "operation_changed o1"}},
        {"operations.properties.changed", {{"changes", {{"operation_id", "o1"}}}}, {}},
        {"operation.deleted", {{"operation_id", "o9"}}, {"operation_deleted o9"}},
        {"operation.surface.changed", {{"operation_id", "o1"}}, {}},
        {"operation.image.changed", {{"operation_id", "o1"}}, {}},
        {"project.snapshot", Json::object(), {}},
        {"project.renamed", {{"name", "x"}}, {}},
    };
    // One state serves all the rows, as the dispatch only reads it.
    const ReplicaState state = fixture();
    for (const DispatchCase& c : cases) {
        // Several rows share a type, so the trace names the payload as well.
        SCOPED_TRACE(c.type + " " + c.data.dump());
        CapturedLog log({kCallbacksLog});
        // Log, hub and recorder are new for each row; lines left from one row would otherwise
        // count against the next.
        ListenerHub hub("p_0123456789ab");
        auto recorder = std::make_shared<Recorder>();
        add_project_listener(hub, recorder);
        // The dispatch runs on this thread without a notify thread, so the recorder's lines can be
        // read right after it with no wait.
        EXPECT_EQ(dispatch_project_event(hub, state, event(c.type, 4, c.data)), c.wants_snapshot);
        EXPECT_EQ(recorder->lines(), c.calls);
        EXPECT_EQ(log.lines->lines(), c.log);
    }
}

}  // namespace
}  // namespace velloran_client::project::project_callbacks_test
