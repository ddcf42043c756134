/*
 * Gives each project event its two wire parts: the type name and the `data` object. An event is a
 * variant with one record type per kind. The name comes from a table indexed by the variant's
 * position, or is put together from the record for job and library kinds; the data comes from a
 * visitor with one overload per kind, which writes keys into an object that its caller opens and
 * closes. Tables and visitor must stay in step with the variant, and the enum tables with their
 * enums.
 */
#include "velloran_server/core/events.hpp"

#include <array>

#include "records/write.hpp"

namespace velloran_server::core {
namespace {

namespace rec = velloran_server::records;
using json::ValueEmitter;

// Indexed by the numeric value of the phase, so the order must be that of the enumerators. The
// same holds for the two tables below.
constexpr std::array<std::string_view, 5> kJobPhases{"started", "progress", "completed",
                                                     "cancelled", "failed"};
// These names serve three ends: parts of the event type, keys in `data`, and the text that
// parse_library_entity() accepts. Changing one changes all three.
constexpr std::array<std::string_view, 4> kLibraryEntities{"machine", "tool", "material",
                                                           "tool_preset"};
// Deletion has no entry, because it is an event kind of its own that appends ".deleted" itself.
constexpr std::array<std::string_view, 2> kLibraryActions{"created", "updated"};

// Wire names of the kinds whose name is fixed, by kind; the job and library
// kinds build theirs from the record, a batch has none.
constexpr std::array<std::string_view, 42> kEventNames{
    "project.opened",
    "project.closed",
    "project.setup.changed",
    "project.persistence.changed",
    "project.tool_preset.changed",
    "project.snapshot",
    "part.imported",
    "part.modifiers.changed",
    "part.deleted",
    "",
    "path.renamed",
    "path.modifier.changed",
    "paths.modifiers.changed",
    "path_group.created",
    "path_group.renamed",
    "path_group.deleted",
    "path_group.changed",
    "operation.created",
    "operation.deleted",
    "operation.duplicated",
    "operation.renamed",
    "operation.enabled.changed",
    "operation.properties.changed",
    "operations.properties.changed",
    "operation.entry_point.changed",
    "operation.entry_strategy.changed",
    "operation.tool_preset.changed",
    "operation.target.changed",
    "operation.tabs.changed",
    "operation.selector.changed",
    "operation.surface.changed",
    "operation.image.changed",
    "operation_order.changed",
    "group.created",
    "group.renamed",
    "group.properties.changed",
    "group.deleted",
    "operation.group.changed",
    "project.undo.state.changed",
    "",
    "",
    "",
};
// This compares the counts and not the order. A new kind needs its name at the same position as in
// the variant; with two names swapped the code would still compile and send events under the wrong
// type.
static_assert(std::variant_size_v<ProjectEvent::Value> == kEventNames.size());

// A value outside the table gives an empty name instead of a read past the end. A negative value
// turns into a huge index and ends up there too.
template <size_t N, class Enum>
std::string_view name_in(const std::array<std::string_view, N>& names, Enum value) {
    const auto index = static_cast<size_t>(value);
    return index < N ? names[index] : std::string_view{};
}

// The keys of one kind's `data`, in table order, into the open object.
struct DataWriter {
    // Refers to the emitter owned by event_data(), so the visitor may be a temporary while what it
    // writes stays.
    ValueEmitter& e;

    // Serves for any plain string, names and messages as well as ids.
    void id(std::string_view key, const std::string& value) {
        e.key(key);
        e.string(value);
    }
    // The key is written even when the value is absent, so clients can rely on finding it;
    // write_optional_string() decides how absence looks.
    void optional_id(std::string_view key, const std::optional<std::string>& value) {
        e.key(key);
        rec::write_optional_string(e, value);
    }
    void flag(std::string_view key, bool value) {
        e.key(key);
        e.boolean(value);
    }
    void ids(std::string_view key, const std::vector<std::string>& values) {
        e.key(key);
        rec::write_strings(e, values);
    }
    // Puts in a value that is JSON already, whatever its shape, without looking into it.
    void map(std::string_view key, const nlohmann::ordered_json& value) {
        e.key(key);
        e.value(value);
    }
    // Shared by the import and the modifier change of a part, so that a client can read both with
    // the same code: the id, the whole part, then all the paths given.
    void part_and_paths(const std::string& part_id, const rec::PartDto& part,
                        const std::vector<rec::PathDto>& paths) {
        id("part_id", part_id);
        e.key("part");
        rec::write_part(e, part);
        e.key("paths");
        rec::write_paths(e, paths);
    }

    void operator()(const events::ProjectOpened& v) {
        e.key("clients");
        e.integer(v.clients);
    }
    void operator()(const events::ProjectClosed& v) {
        e.key("clients");
        e.integer(v.clients);
    }
    // The settings themselves are the keys: a single change named "stock" gives an object with
    // just the key "stock". Settings that did not change do not appear, and an empty list of
    // changes leaves `data` empty.
    void operator()(const events::SetupChanged& v) {
        for (const auto& [setting, value] : v.changes)
            map(setting, value);
    }
    void operator()(const events::PersistenceChanged& v) {
        flag("dirty", v.dirty);
        optional_id("path", v.path);
        // Unlike the path, this key is left out when there is no error, so its presence alone
        // tells a client that an autosave failed.
        if (v.autosave_error)
            id("autosave_error", *v.autosave_error);
    }
    void operator()(const events::ProjectToolPresetChanged& v) { map("preset", v.preset); }
    void operator()(const events::Snapshot& v) { map("project", v.project); }
    void operator()(const events::PartImported& v) { part_and_paths(v.part_id, v.part, v.paths); }
    void operator()(const events::PartModifiersChanged& v) {
        part_and_paths(v.part_id, v.part, v.paths);
    }
    void operator()(const events::PartDeleted& v) { id("part_id", v.part_id); }
    // Writes nothing, so a batch has empty data just as it has an empty name. The overload must
    // exist all the same, since std::visit needs one for every alternative.
    void operator()(const events::Batch&) {}
    void operator()(const events::PathRenamed& v) {
        id("part_id", v.part_id);
        id("path_id", v.path_id);
        id("name", v.name);
    }
    void operator()(const events::PathModifierChanged& v) {
        id("part_id", v.part_id);
        e.key("path");
        rec::write_path(e, v.path);
    }
    // One event for many paths, each entry shaped like the data of a single path change. The paths
    // may belong to different parts, so every entry carries its own part id. With no changes the
    // array is written empty.
    void operator()(const events::PathsModifiersChanged& v) {
        e.key("changes");
        e.begin_array();
        for (const auto& change : v.changes) {
            e.begin_object();
            id("part_id", change.part_id);
            e.key("path");
            rec::write_path(e, change.path);
            e.end_object();
        }
        e.end_array();
    }
    void operator()(const events::PathGroupCreated& v) {
        id("part_id", v.part_id);
        e.key("group");
        rec::write_path_group(e, v.group);
    }
    void operator()(const events::PathGroupRenamed& v) {
        id("part_id", v.part_id);
        id("group_id", v.group_id);
        id("name", v.name);
    }
    void operator()(const events::PathGroupDeleted& v) {
        id("part_id", v.part_id);
        id("group_id", v.group_id);
    }
    // Sends the full list of path ids held by the event, not what was added or removed.
    void operator()(const events::PathGroupChanged& v) {
        id("part_id", v.part_id);
        id("group_id", v.group_id);
        ids("path_ids", v.path_ids);
    }
    void operator()(const events::OperationCreated& v) {
        id("operation_id", v.operation_id);
        e.key("operation");
        rec::write_operation(e, v.operation);
    }
    void operator()(const events::OperationDeleted& v) { id("operation_id", v.operation_id); }
    // The top-level id is that of the operation copied from; the new operation is described by the
    // record under "operation", with no separate id key beside it.
    void operator()(const events::OperationDuplicated& v) {
        id("source_operation_id", v.source_operation_id);
        e.key("operation");
        rec::write_operation(e, v.operation);
    }
    void operator()(const events::OperationRenamed& v) {
        id("operation_id", v.operation_id);
        id("name", v.name);
    }
    // Carries the operation's own flag and, apart from it, the effective flags of a set of nodes.
    void operator()(const events::OperationEnabledChanged& v) {
        id("operation_id", v.operation_id);
        flag("enabled", v.enabled);
        e.key("effective_enabled");
        e.begin_object();
        // An object keyed by node id, not an array: the pairs ("a", true) and ("b", false) become
        // {"a": true, "b": false}.
        for (const auto& [node_id, enabled] : v.effective_enabled)
            flag(node_id, enabled);
        e.end_object();
    }
    // Both the properties as set and the resolved values are sent, so a client need not work out
    // the second from the first.
    void operator()(const events::OperationPropertiesChanged& v) {
        id("operation_id", v.operation_id);
        map("properties", v.properties);
        map("resolved", v.resolved);
    }
    // The many-operation form of the event above: each entry repeats the same three keys in the
    // same order.
    void operator()(const events::OperationsPropertiesChanged& v) {
        e.key("changes");
        e.begin_array();
        for (const auto& change : v.changes) {
            e.begin_object();
            id("operation_id", change.operation_id);
            map("properties", change.properties);
            map("resolved", change.resolved);
            e.end_object();
        }
        e.end_array();
    }
    void operator()(const events::OperationEntryPointChanged& v) {
        id("operation_id", v.operation_id);
        e.key("entry_point");
        // The helper deals with an absent value and calls the lambda for a present one. The key is
        // already out by then, so something must follow it in either case. The other optional
        // records below work the same way.
        rec::write_optional_record(
            e, v.entry_point, [](ValueEmitter& e2, const rec::Vec3& p) { rec::write_vec3(e2, p); });
    }
    void operator()(const events::OperationEntryStrategyChanged& v) {
        id("operation_id", v.operation_id);
        e.key("op_entry_strategy");
        rec::write_optional_record(e, v.op_entry_strategy,
                                   [](ValueEmitter& e2, const rec::EntryStrategyDto& s) {
                                       rec::write_entry_strategy(e2, s);
                                   });
    }
    // The preset id may be absent, and `broken` is written in any case, so a client can tell the
    // two conditions apart without guessing from the id.
    void operator()(const events::OperationToolPresetChanged& v) {
        id("operation_id", v.operation_id);
        optional_id("tool_preset_id", v.tool_preset_id);
        flag("broken", v.broken);
        map("resolved", v.resolved);
    }
    // The edge is a single optional reference, while the islands are a list that may be empty.
    void operator()(const events::OperationTargetChanged& v) {
        id("operation_id", v.operation_id);
        e.key("edge");
        rec::write_optional_record(e, v.edge, [](ValueEmitter& e2, const rec::PathRefDto& r) {
            rec::write_path_ref(e2, r);
        });
        e.key("islands");
        rec::write_path_refs(e, v.islands);
    }
    void operator()(const events::OperationTabsChanged& v) {
        id("operation_id", v.operation_id);
        e.key("tabs");
        rec::write_optional_record(e, v.tabs, [](ValueEmitter& e2, const rec::TabsSpecDto& r) {
            rec::write_tabs_spec(e2, r);
        });
    }
    void operator()(const events::OperationSelectorChanged& v) {
        id("operation_id", v.operation_id);
        e.key("selector");
        rec::write_optional_record(e, v.selector,
                                   [](ValueEmitter& e2, const rec::PathSelectorDto& r) {
                                       rec::write_path_selector(e2, r);
                                   });
    }
    // Tells just whether a surface is attached; the surface itself is not part of the event. The
    // image event below does the same.
    void operator()(const events::OperationSurfaceChanged& v) {
        id("operation_id", v.operation_id);
        flag("surface_attached", v.surface_attached);
    }
    void operator()(const events::OperationImageChanged& v) {
        id("operation_id", v.operation_id);
        flag("image_attached", v.image_attached);
    }
    // Gives the complete new order of one level. The group id is optional, and its key stays in
    // place when no group is set.
    void operator()(const events::OperationOrderChanged& v) {
        optional_id("group_id", v.group_id);
        ids("order", v.order);
    }
    // A new group is sent in two records: the node, written in the same form as an operation, and
    // the group's own data.
    void operator()(const events::GroupCreated& v) {
        e.key("node");
        rec::write_operation(e, v.node);
        e.key("group");
        rec::write_group(e, v.group);
    }
    void operator()(const events::GroupRenamed& v) {
        id("group_id", v.group_id);
        id("name", v.name);
    }
    void operator()(const events::GroupPropertiesChanged& v) {
        id("group_id", v.group_id);
        map("properties", v.properties);
        map("resolved", v.resolved);
    }
    // Lists the operations that lost their group, so that a client can move them without asking
    // for the project again.
    void operator()(const events::GroupDeleted& v) {
        id("group_id", v.group_id);
        ids("detached_operation_ids", v.detached_operation_ids);
    }
    // The resolved values go along with the new parent, which may be absent.
    void operator()(const events::OperationGroupChanged& v) {
        id("operation_id", v.operation_id);
        optional_id("parent_group_id", v.parent_group_id);
        map("resolved", v.resolved);
    }
    void operator()(const events::UndoStateChanged& v) {
        e.key("state");
        rec::write_undo_state(e, v.state);
    }
    // The phase gets no key of its own here; event_type_name() puts it into the type.
    void operator()(const events::ToolpathJob& v) {
        e.key("job");
        rec::write_job(e, v.job);
    }
    // The key depends on the entity: a changed tool is sent under "tool", a changed machine under
    // "machine". Whether it was created or updated shows in the event type alone.
    void operator()(const events::LibraryItemChanged& v) { map(to_string(v.entity), v.item); }
    void operator()(const events::LibraryItemDeleted& v) {
        // Builds the key from the entity name, so a deleted tool preset is sent with
        // "tool_preset_id".
        id(std::string(to_string(v.entity)) + "_id", v.id);
        e.key("references");
        e.begin_array();
        // The references are JSON values already and are copied in their given order; without any,
        // the array is empty.
        for (const auto& reference : v.references)
            e.value(reference);
        e.end_array();
    }
};

}  // namespace

std::string_view to_string(JobPhase phase) {
    return name_in(kJobPhases, phase);
}

std::string_view to_string(LibraryEntity entity) {
    return name_in(kLibraryEntities, entity);
}

// The reverse of to_string(): the position of the matching name is the enum value. The match is
// exact, including case, and any other text, the empty one included, gives nullopt.
std::optional<LibraryEntity> parse_library_entity(std::string_view text) {
    for (size_t i = 0; i < kLibraryEntities.size(); ++i) {
        if (kLibraryEntities[i] == text)
            return static_cast<LibraryEntity>(i);
    }
    return std::nullopt;
}

std::string_view to_string(LibraryAction action) {
    return name_in(kLibraryActions, action);
}

// One constructor per kind, so a record converts straight into an event. Each takes its record by
// value and moves it in, and names the alternative explicitly, so the variant does not have to
// choose one by conversion.
ProjectEvent::ProjectEvent(events::ProjectOpened event)
    : value(std::in_place_type<events::ProjectOpened>, std::move(event)) {}
ProjectEvent::ProjectEvent(events::ProjectClosed event)
    : value(std::in_place_type<events::ProjectClosed>, std::move(event)) {}
ProjectEvent::ProjectEvent(events::SetupChanged event)
    : value(std::in_place_type<events::SetupChanged>, std::move(event)) {}
ProjectEvent::ProjectEvent(events::PersistenceChanged event)
    : value(std::in_place_type<events::PersistenceChanged>, std::move(event)) {}
ProjectEvent::ProjectEvent(events::ProjectToolPresetChanged event)
    : value(std::in_place_type<events::ProjectToolPresetChanged>, std::move(event)) {}
ProjectEvent::ProjectEvent(events::Snapshot event)
    : value(std::in_place_type<events::Snapshot>, std::move(event)) {}
ProjectEvent::ProjectEvent(events::PartImported event)
    : value(std::in_place_type<events::PartImported>, std::move(event)) {}
ProjectEvent::ProjectEvent(events::PartModifiersChanged event)
    : value(std::in_place_type<events::PartModifiersChanged>, std::move(event)) {}
ProjectEvent::ProjectEvent(events::PartDeleted event)
    : value(std::in_place_type<events::PartDeleted>, std::move(event)) {}
ProjectEvent::ProjectEvent(events::Batch event)
    : value(std::in_place_type<events::Batch>, std::move(event)) {}
ProjectEvent::ProjectEvent(events::PathRenamed event)
    : value(std::in_place_type<events::PathRenamed>, std::move(event)) {}
ProjectEvent::ProjectEvent(events::PathModifierChanged event)
    : value(std::in_place_type<events::PathModifierChanged>, std::move(event)) {}
ProjectEvent::ProjectEvent(events::PathsModifiersChanged event)
    : value(std::in_place_type<events::PathsModifiersChanged>, std::move(event)) {}
ProjectEvent::ProjectEvent(events::PathGroupCreated event)
    : value(std::in_place_type<events::PathGroupCreated>, std::move(event)) {}
ProjectEvent::ProjectEvent(events::PathGroupRenamed event)
    : value(std::in_place_type<events::PathGroupRenamed>, std::move(event)) {}
ProjectEvent::ProjectEvent(events::PathGroupDeleted event)
    : value(std::in_place_type<events::PathGroupDeleted>, std::move(event)) {}
ProjectEvent::ProjectEvent(events::PathGroupChanged event)
    : value(std::in_place_type<events::PathGroupChanged>, std::move(event)) {}
ProjectEvent::ProjectEvent(events::OperationCreated event)
    : value(std::in_place_type<events::OperationCreated>, std::move(event)) {}
ProjectEvent::ProjectEvent(events::OperationDeleted event)
    : value(std::in_place_type<events::OperationDeleted>, std::move(event)) {}
ProjectEvent::ProjectEvent(events::OperationDuplicated event)
    : value(std::in_place_type<events::OperationDuplicated>, std::move(event)) {}
ProjectEvent::ProjectEvent(events::OperationRenamed event)
    : value(std::in_place_type<events::OperationRenamed>, std::move(event)) {}
ProjectEvent::ProjectEvent(events::OperationEnabledChanged event)
    : value(std::in_place_type<events::OperationEnabledChanged>, std::move(event)) {}
ProjectEvent::ProjectEvent(events::OperationPropertiesChanged event)
    : value(std::in_place_type<events::OperationPropertiesChanged>, std::move(event)) {}
ProjectEvent::ProjectEvent(events::OperationsPropertiesChanged event)
    : value(std::in_place_type<events::OperationsPropertiesChanged>, std::move(event)) {}
ProjectEvent::ProjectEvent(events::OperationEntryPointChanged event)
    : value(std::in_place_type<events::OperationEntryPointChanged>, std::move(event)) {}
ProjectEvent::ProjectEvent(events::OperationEntryStrategyChanged event)
    : value(std::in_place_type<events::OperationEntryStrategyChanged>, std::move(event)) {}
ProjectEvent::ProjectEvent(events::OperationToolPresetChanged event)
    : value(std::in_place_type<events::OperationToolPresetChanged>, std::move(event)) {}
ProjectEvent::ProjectEvent(events::OperationTargetChanged event)
    : value(std::in_place_type<events::OperationTargetChanged>, std::move(event)) {}
ProjectEvent::ProjectEvent(events::OperationTabsChanged event)
    : value(std::in_place_type<events::OperationTabsChanged>, std::move(event)) {}
ProjectEvent::ProjectEvent(events::OperationSelectorChanged event)
    : value(std::in_place_type<events::OperationSelectorChanged>, std::move(event)) {}
ProjectEvent::ProjectEvent(events::OperationSurfaceChanged event)
    : value(std::in_place_type<events::OperationSurfaceChanged>, std::move(event)) {}
ProjectEvent::ProjectEvent(events::OperationImageChanged event)
    : value(std::in_place_type<events::OperationImageChanged>, std::move(event)) {}
ProjectEvent::ProjectEvent(events::OperationOrderChanged event)
    : value(std::in_place_type<events::OperationOrderChanged>, std::move(event)) {}
ProjectEvent::ProjectEvent(events::GroupCreated event)
    : value(std::in_place_type<events::GroupCreated>, std::move(event)) {}
ProjectEvent::ProjectEvent(events::GroupRenamed event)
    : value(std::in_place_type<events::GroupRenamed>, std::move(event)) {}
ProjectEvent::ProjectEvent(events::GroupPropertiesChanged event)
    : value(std::in_place_type<events::GroupPropertiesChanged>, std::move(event)) {}
ProjectEvent::ProjectEvent(events::GroupDeleted event)
    : value(std::in_place_type<events::GroupDeleted>, std::move(event)) {}
ProjectEvent::ProjectEvent(events::OperationGroupChanged event)
    : value(std::in_place_type<events::OperationGroupChanged>, std::move(event)) {}
ProjectEvent::ProjectEvent(events::UndoStateChanged event)
    : value(std::in_place_type<events::UndoStateChanged>, std::move(event)) {}
ProjectEvent::ProjectEvent(events::ToolpathJob event)
    : value(std::in_place_type<events::ToolpathJob>, std::move(event)) {}
ProjectEvent::ProjectEvent(events::LibraryItemChanged event)
    : value(std::in_place_type<events::LibraryItemChanged>, std::move(event)) {}
ProjectEvent::ProjectEvent(events::LibraryItemDeleted event)
    : value(std::in_place_type<events::LibraryItemDeleted>, std::move(event)) {}
// The move was noexcept when the header defined it; it stays so.
static_assert(std::is_nothrow_move_constructible_v<ProjectEvent::Value>);
ProjectEvent::ProjectEvent(const ProjectEvent& other) = default;
// Being noexcept lets a std::vector move events when it grows instead of copying them. The
// assertion above guards this: should a member's move throw after all, the program would
// terminate.
ProjectEvent::ProjectEvent(ProjectEvent&& other) noexcept = default;
ProjectEvent::~ProjectEvent() = default;

// The three kinds whose name depends on their record are handled first. A job in progress gives
// "toolpath.job.progress", an updated tool preset "library.tool_preset.updated", a deleted machine
// "library.machine.deleted".
std::string event_type_name(const ProjectEvent& event) {
    if (const auto* job = std::get_if<events::ToolpathJob>(&event.value))
        return std::string("toolpath.job.").append(to_string(job->phase));
    if (const auto* item = std::get_if<events::LibraryItemChanged>(&event.value)) {
        return std::string("library.")
            .append(to_string(item->entity))
            .append(".")
            .append(to_string(item->action));
    }
    if (const auto* item = std::get_if<events::LibraryItemDeleted>(&event.value))
        return std::string("library.").append(to_string(item->entity)).append(".deleted");
    // All other kinds take their fixed name by position. A batch gets the empty string, so a
    // caller must not send it as an event of its own.
    return std::string(kEventNames[event.value.index()]);
}

// Opens the object, lets the overload for the event's kind add its keys, and closes it; take()
// comes last, when the value is complete. The object is built even for a kind that writes no keys.
// A new kind without an overload in DataWriter fails to compile at the visit.
nlohmann::ordered_json event_data(const ProjectEvent& event) {
    ValueEmitter emitter;
    emitter.begin_object();
    std::visit(DataWriter{emitter}, event.value);
    emitter.end_object();
    return emitter.take();
}

}  // namespace velloran_server::core
