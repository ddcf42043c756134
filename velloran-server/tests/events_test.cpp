/*
 * Checks the two things derived from a project event: its type name and the JSON text of its data.
 * The first test collects the names of many events in a set, so a name used twice shows up as a
 * short count. The other two turn events into text through one shared helper and compare it with
 * literals, so key order, nulls and number format count as much as the values. A batch is checked
 * apart from the rest, because its name is empty and its data is an empty object.
 */
#include "velloran_server/core/events.hpp"

#include <gtest/gtest.h>

#include <set>

#include "velloran_server/json/text.hpp"

namespace velloran_server::core::events_test {
namespace {

namespace rec = velloran_server::records;

// Text is stricter than comparing JSON values: 18 and 18.0 are equal as JSON numbers but differ
// here.
std::string data_text(const ProjectEvent& event) {
    return json::to_text(event_data(event));
}

// Makes 55 insertions: 38 from the fixed list, 5 job phases, and 4 library entities with 3 names
// each (38 + 5 + 12). The set reaches 55 only if no two names are equal. A new event kind, phase
// or entity has to be added here by hand together with the new count.
TEST(EventNames, AllFiftyFiveNamesAndTheBatch) {
    std::set<std::string> names;
    const std::vector<ProjectEvent> fixed = {events::ProjectOpened{},
                                             events::ProjectClosed{},
                                             events::SetupChanged{},
                                             events::PersistenceChanged{},
                                             events::ProjectToolPresetChanged{},
                                             events::Snapshot{},
                                             events::PartImported{},
                                             events::PartModifiersChanged{},
                                             events::PartDeleted{},
                                             events::PathRenamed{},
                                             events::PathModifierChanged{},
                                             events::PathsModifiersChanged{},
                                             events::PathGroupCreated{},
                                             events::PathGroupRenamed{},
                                             events::PathGroupDeleted{},
                                             events::PathGroupChanged{},
                                             events::OperationCreated{},
                                             events::OperationDeleted{},
                                             events::OperationDuplicated{},
                                             events::OperationRenamed{},
                                             events::OperationEnabledChanged{},
                                             events::OperationPropertiesChanged{},
                                             events::OperationsPropertiesChanged{},
                                             events::OperationEntryPointChanged{},
                                             events::OperationEntryStrategyChanged{},
                                             events::OperationToolPresetChanged{},
                                             events::OperationTargetChanged{},
                                             events::OperationTabsChanged{},
                                             events::OperationSelectorChanged{},
                                             events::OperationSurfaceChanged{},
                                             events::OperationImageChanged{},
                                             events::OperationOrderChanged{},
                                             events::GroupCreated{},
                                             events::GroupRenamed{},
                                             events::GroupPropertiesChanged{},
                                             events::GroupDeleted{},
                                             events::OperationGroupChanged{},
                                             events::UndoStateChanged{}};
    for (const auto& event : fixed)
        names.insert(event_type_name(event));
    // One event type yields five names, chosen by the phase. The job record stays empty because
    // the name does not need it.
    for (auto phase : {JobPhase::Started, JobPhase::Progress, JobPhase::Completed,
                       JobPhase::Cancelled, JobPhase::Failed})
        names.insert(event_type_name(events::ToolpathJob{phase, {}}));
    // Created and updated share one event type and differ by its action, while deleted is a type
    // of its own that carries an id, "x" here.
    for (auto entity : {LibraryEntity::Machine, LibraryEntity::Tool, LibraryEntity::Material,
                        LibraryEntity::ToolPreset}) {
        names.insert(
            event_type_name(events::LibraryItemChanged{entity, LibraryAction::Created, {}}));
        names.insert(
            event_type_name(events::LibraryItemChanged{entity, LibraryAction::Updated, {}}));
        names.insert(event_type_name(events::LibraryItemDeleted{entity, "x", {}}));
    }
    EXPECT_EQ(names.size(), 55u);
    // An empty name would still count as one of the 55, so it is ruled out separately. Only the
    // batch below may have it, and the batch is not inserted.
    EXPECT_EQ(names.count(""), 0u);
    // The count alone would accept misspelt names, so a few are looked up in full, among them ones
    // put together from an entity or a phase.
    for (const char* name :
         {"library.tool_preset.updated", "library.machine.deleted", "toolpath.job.cancelled",
          "project.tool_preset.changed", "operation_order.changed", "project.undo.state.changed"})
        EXPECT_EQ(names.count(name), 1u) << name;

    // The two deletions inside do not show through: the batch has neither a name nor data to pass
    // on for them.
    const ProjectEvent batch = events::Batch{{events::PartDeleted{"a"}, events::PartDeleted{"b"}}};
    EXPECT_EQ(batch.kind(), EventKind::Batch);
    EXPECT_EQ(event_type_name(batch), "");
    EXPECT_EQ(data_text(batch), "{}");
    // Building a ProjectEvent from a struct has to select the matching kind by itself, as the
    // caller passes none.
    EXPECT_EQ(ProjectEvent(events::LibraryItemDeleted{}).kind(), EventKind::LibraryItemDeleted);
    EXPECT_EQ(ProjectEvent(events::ProjectOpened{}).kind(), EventKind::ProjectOpened);
}

// An absent optional is not treated the same everywhere, and that is what these cases pin down. In
// PersistenceChanged a missing path is written as null, while a missing autosave_error drops its
// key. Empty lists are written as [] and not left out.
TEST(EventData, KeysNullsAndOrderPerKind) {
    // Some keys depend on the event's content: deleting a Tool writes tool_id, deleting a
    // ToolPreset writes tool_preset_id, and a changed Material goes under material without its
    // action. OperationGroupChanged is given "old" as its last member, which must not reach the
    // data. SetupChanged writes its object as it stands, with the null kept. The whole numbers 1,
    // 2, 3 of the entry point come out as 1.0, 2.0, 3.0.
    const std::pair<ProjectEvent, std::string> cases[] = {
        {events::PersistenceChanged{true, "~/a.vlrn", std::nullopt},
         R"({"dirty":true,"path":"~/a.vlrn"})"},
        {events::PersistenceChanged{true, std::nullopt, "disk full"},
         R"({"dirty":true,"path":null,"autosave_error":"disk full"})"},
        {events::OperationOrderChanged{std::nullopt, {"a", "b"}},
         R"({"group_id":null,"order":["a","b"]})"},
        {events::OperationTargetChanged{"op", std::nullopt, {}},
         R"({"operation_id":"op","edge":null,"islands":[]})"},
        {events::OperationsPropertiesChanged{}, R"({"changes":[]})"},
        {events::OperationToolPresetChanged{"op", std::nullopt, false,
                                            nlohmann::ordered_json::object()},
         R"({"operation_id":"op","tool_preset_id":null,"broken":false,"resolved":{}})"},
        {events::LibraryItemDeleted{LibraryEntity::Tool, "t1", {"op-a", 3}},
         R"({"tool_id":"t1","references":["op-a",3]})"},
        {events::LibraryItemDeleted{LibraryEntity::ToolPreset, "p1", {}},
         R"({"tool_preset_id":"p1","references":[]})"},
        {events::LibraryItemChanged{
             LibraryEntity::Material, LibraryAction::Updated, {{"name", "Oak"}}},
         R"({"material":{"name":"Oak"}})"},
        {events::GroupDeleted{"g", {}}, R"({"group_id":"g","detached_operation_ids":[]})"},
        {events::OperationGroupChanged{"op", "g", {{"rpm", 1000}}, "old"},
         R"({"operation_id":"op","parent_group_id":"g","resolved":{"rpm":1000}})"},
        {events::OperationEnabledChanged{"g", false, {{"g", false}, {"op", false}}},
         R"({"operation_id":"g","enabled":false,"effective_enabled":{"g":false,"op":false}})"},
        {events::SetupChanged{{{"stock_thickness", 18.0}, {"keep_outs", nullptr}}},
         R"({"stock_thickness":18.0,"keep_outs":null})"},
        {events::ProjectOpened{2}, R"({"clients":2})"},
        {events::PathGroupChanged{"pa", "g", {"x"}},
         R"({"part_id":"pa","group_id":"g","path_ids":["x"]})"},
        {events::OperationEntryPointChanged{"op", rec::Vec3{1, 2, 3}},
         R"({"operation_id":"op","entry_point":{"x":1.0,"y":2.0,"z":3.0}})"},
        {events::OperationEntryStrategyChanged{"op", std::nullopt},
         R"({"operation_id":"op","op_entry_strategy":null})"},
        {events::UndoStateChanged{{false, true, std::nullopt, "Rename operation"}},
         R"({"state":{"can_undo":false,"can_redo":true,"next_undo_description":null,"next_redo_description":"Rename operation"}})"},
    };
    for (const auto& [event, text] : cases)
        EXPECT_EQ(data_text(event), text) << event_type_name(event);
}

// Records nested in an event are checked by their opening keys only, so that fields further back
// in a record can change without touching this test.
TEST(EventData, RecordsInsideEventsUseTheirWriters) {
    rec::OperationDto node;
    node.id = "g1";
    node.type = "group";
    rec::GroupDto group;
    group.id = "g1";
    const std::string text = data_text(events::GroupCreated{node, group});
    EXPECT_TRUE(text.starts_with(R"({"node":{"id":"g1","type":"group",)")) << text;
    // The leading comma ties the match to the group key that follows the node; the node's own
    // "type":"group" cannot satisfy it. The type is written although the test never sets one on
    // the group.
    EXPECT_NE(text.find(R"(,"group":{"id":"g1","type":"group","child_ids":[],)"),
              std::string::npos);

    rec::PathDto path;
    path.id = "pa1";
    const std::string paths =
        data_text(events::PathsModifiersChanged{{events::PathChange{"part", path}}});
    EXPECT_TRUE(
        paths.starts_with(R"({"changes":[{"part_id":"part","path":{"id":"pa1","name":null,)"))
        << paths;

    rec::JobDto job;
    job.id = "j";
    // The pair is seconds and nanoseconds: 1,000 ns is one microsecond, so the fraction is printed
    // as .000001.
    job.created_at = {0, 1'000};
    const std::string job_text = data_text(events::ToolpathJob{JobPhase::Progress, job});
    EXPECT_NE(job_text.find(R"("created_at":"1970-01-01T00:00:00.000001Z")"), std::string::npos);
}

}  // namespace
}  // namespace velloran_server::core::events_test
