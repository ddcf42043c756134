#pragma once
// The events of open projects and of the library, as the server tells them
// to clients on the event stream: a `ProjectEvent` is one of the kinds below
// with that kind's values, `event_type_name` its wire name and `event_data`
// the JSON object it carries as `data`.
//
// An event is immutable once published and shared between threads; the two
// functions only read it and take no lock.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "velloran_server/records/operation_record.hpp"
#include "velloran_server/records/part_record.hpp"
#include "velloran_server/records/setup_record.hpp"

namespace velloran_server::core {

namespace dto = velloran_server::records;

struct ProjectEvent;

// The kinds in their fixed order; the order of the alternatives of
// `ProjectEvent::Value` is this order.
enum class EventKind : uint8_t {
    ProjectOpened = 1,
    ProjectClosed,
    SetupChanged,
    PersistenceChanged,
    ProjectToolPresetChanged,
    Snapshot,
    PartImported,
    PartModifiersChanged,
    PartDeleted,
    Batch,
    PathRenamed,
    PathModifierChanged,
    PathsModifiersChanged,
    PathGroupCreated,
    PathGroupRenamed,
    PathGroupDeleted,
    PathGroupChanged,
    OperationCreated,
    OperationDeleted,
    OperationDuplicated,
    OperationRenamed,
    OperationEnabledChanged,
    OperationPropertiesChanged,
    OperationsPropertiesChanged,
    OperationEntryPointChanged,
    OperationEntryStrategyChanged,
    OperationToolPresetChanged,
    OperationTargetChanged,
    OperationTabsChanged,
    OperationSelectorChanged,
    OperationSurfaceChanged,
    OperationImageChanged,
    OperationOrderChanged,
    GroupCreated,
    GroupRenamed,
    GroupPropertiesChanged,
    GroupDeleted,
    OperationGroupChanged,
    UndoStateChanged,
    ToolpathJob,
    LibraryItemChanged,
    LibraryItemDeleted,
};

// The phases of a toolpath job event, in their order.
enum class JobPhase : uint8_t { Started, Progress, Completed, Cancelled, Failed };
std::string_view to_string(JobPhase phase);

// The library entities and the actions of a created-or-updated event.
enum class LibraryEntity : uint8_t { Machine, Tool, Material, ToolPreset };
std::string_view to_string(LibraryEntity entity);
std::optional<LibraryEntity> parse_library_entity(std::string_view text);

enum class LibraryAction : uint8_t { Created, Updated };
std::string_view to_string(LibraryAction action);

namespace events {

// After an open: the session's `clients`; after a close that leaves other
// holders: the count without this one.
struct ProjectOpened {
    int32_t clients = 0;
};
struct ProjectClosed {
    int32_t clients = 0;
};
// (setting, new value) in the order the setup route lists the changes.
struct SetupChanged {
    std::vector<std::pair<std::string, nlohmann::ordered_json>> changes;
};
struct PersistenceChanged {
    bool dirty = false;
    std::optional<std::string> path;  // display text of the save location
    std::optional<std::string> autosave_error;
};
struct ProjectToolPresetChanged {
    nlohmann::ordered_json preset;
};
// The project's full project-state record, as its writer gives it.
struct Snapshot {
    nlohmann::ordered_json project;
};
struct PartImported {
    std::string part_id;
    dto::PartDto part;
    std::vector<dto::PathDto> paths;
};
struct PartModifiersChanged {
    std::string part_id;
    dto::PartDto part;
    std::vector<dto::PathDto> paths;
};
struct PartDeleted {
    std::string part_id;
};
// The events one command returned; published member by member, never sent.
struct Batch {
    std::vector<ProjectEvent> events;
};
struct PathRenamed {
    std::string part_id;
    std::string path_id;
    std::string name;
};
struct PathModifierChanged {
    std::string part_id;
    dto::PathDto path;
};
struct PathChange {
    std::string part_id;
    dto::PathDto path;
};
struct PathsModifiersChanged {
    std::vector<PathChange> changes;
};
struct PathGroupCreated {
    std::string part_id;
    dto::PathGroupDto group;
};
struct PathGroupRenamed {
    std::string part_id;
    std::string group_id;
    std::string name;
};
struct PathGroupDeleted {
    std::string part_id;
    std::string group_id;
};
struct PathGroupChanged {
    std::string part_id;
    std::string group_id;
    std::vector<std::string> path_ids;
};
struct OperationCreated {
    std::string operation_id;
    dto::OperationDto operation;
};
struct OperationDeleted {
    std::string operation_id;
};
struct OperationDuplicated {
    std::string source_operation_id;
    dto::OperationDto operation;
};
struct OperationRenamed {
    std::string operation_id;
    std::string name;
};
struct OperationEnabledChanged {
    std::string operation_id;
    bool enabled = true;
    // The node and every node below it, with its effective state.
    std::vector<std::pair<std::string, bool>> effective_enabled;
};
struct OperationPropertiesChanged {
    std::string operation_id;
    nlohmann::ordered_json properties = nlohmann::ordered_json::object();
    nlohmann::ordered_json resolved = nlohmann::ordered_json::object();
};
struct PropertiesChange {
    std::string operation_id;
    nlohmann::ordered_json properties = nlohmann::ordered_json::object();
    nlohmann::ordered_json resolved = nlohmann::ordered_json::object();
};
struct OperationsPropertiesChanged {
    std::vector<PropertiesChange> changes;
};
struct OperationEntryPointChanged {
    std::string operation_id;
    std::optional<dto::Vec3> entry_point;
};
struct OperationEntryStrategyChanged {
    std::string operation_id;
    std::optional<dto::EntryStrategyDto> op_entry_strategy;
};
struct OperationToolPresetChanged {
    std::string operation_id;
    std::optional<std::string> tool_preset_id;
    bool broken = false;  // a forced library delete broke the reference
    nlohmann::ordered_json resolved = nlohmann::ordered_json::object();
};
struct OperationTargetChanged {
    std::string operation_id;
    std::optional<dto::PathRefDto> edge;
    std::vector<dto::PathRefDto> islands;
};
// `tabs` none when the operation has no tab settings.
struct OperationTabsChanged {
    std::string operation_id;
    std::optional<dto::TabsSpecDto> tabs;
};
// `selector` none when the operation has no selector.
struct OperationSelectorChanged {
    std::string operation_id;
    std::optional<dto::PathSelectorDto> selector;
};
struct OperationSurfaceChanged {
    std::string operation_id;
    bool surface_attached = false;
};
struct OperationImageChanged {
    std::string operation_id;
    bool image_attached = false;
};
// `group_id` none for the project's root group.
struct OperationOrderChanged {
    std::optional<std::string> group_id;
    std::vector<std::string> order;
};
struct GroupCreated {
    dto::OperationDto node;
    dto::GroupDto group;
};
struct GroupRenamed {
    std::string group_id;
    std::string name;
};
struct GroupPropertiesChanged {
    std::string group_id;
    nlohmann::ordered_json properties = nlohmann::ordered_json::object();
    nlohmann::ordered_json resolved = nlohmann::ordered_json::object();
};
struct GroupDeleted {
    std::string group_id;
    std::vector<std::string> detached_operation_ids;
};
// `previous_group_id` is not sent; the operation-record cache reads it.
struct OperationGroupChanged {
    std::string operation_id;
    std::optional<std::string> parent_group_id;
    nlohmann::ordered_json resolved = nlohmann::ordered_json::object();
    std::optional<std::string> previous_group_id;
};
struct UndoStateChanged {
    dto::UndoStateDto state;
};
struct ToolpathJob {
    JobPhase phase = JobPhase::Started;
    dto::JobDto job;
};
// The item as the library route supplies it, any JSON value.
struct LibraryItemChanged {
    LibraryEntity entity = LibraryEntity::Tool;
    LibraryAction action = LibraryAction::Created;
    nlohmann::ordered_json item;
};
struct LibraryItemDeleted {
    LibraryEntity entity = LibraryEntity::Tool;
    std::string id;
    std::vector<nlohmann::ordered_json> references;
};

}  // namespace events

// The variant's constructors, copies, moves and destructor are defined in
// events.cpp: with 42 alternatives they are large, and every route source
// makes and moves events. Each event kind converts to an event.
struct ProjectEvent {
    using Value =
        std::variant<events::ProjectOpened, events::ProjectClosed, events::SetupChanged,
                     events::PersistenceChanged, events::ProjectToolPresetChanged, events::Snapshot,
                     events::PartImported, events::PartModifiersChanged, events::PartDeleted,
                     events::Batch, events::PathRenamed, events::PathModifierChanged,
                     events::PathsModifiersChanged, events::PathGroupCreated,
                     events::PathGroupRenamed, events::PathGroupDeleted, events::PathGroupChanged,
                     events::OperationCreated, events::OperationDeleted,
                     events::OperationDuplicated, events::OperationRenamed,
                     events::OperationEnabledChanged, events::OperationPropertiesChanged,
                     events::OperationsPropertiesChanged, events::OperationEntryPointChanged,
                     events::OperationEntryStrategyChanged, events::OperationToolPresetChanged,
                     events::OperationTargetChanged, events::OperationTabsChanged,
                     events::OperationSelectorChanged, events::OperationSurfaceChanged,
                     events::OperationImageChanged, events::OperationOrderChanged,
                     events::GroupCreated, events::GroupRenamed, events::GroupPropertiesChanged,
                     events::GroupDeleted, events::OperationGroupChanged, events::UndoStateChanged,
                     events::ToolpathJob, events::LibraryItemChanged, events::LibraryItemDeleted>;

    Value value;

    ProjectEvent(events::ProjectOpened event);
    ProjectEvent(events::ProjectClosed event);
    ProjectEvent(events::SetupChanged event);
    ProjectEvent(events::PersistenceChanged event);
    ProjectEvent(events::ProjectToolPresetChanged event);
    ProjectEvent(events::Snapshot event);
    ProjectEvent(events::PartImported event);
    ProjectEvent(events::PartModifiersChanged event);
    ProjectEvent(events::PartDeleted event);
    ProjectEvent(events::Batch event);
    ProjectEvent(events::PathRenamed event);
    ProjectEvent(events::PathModifierChanged event);
    ProjectEvent(events::PathsModifiersChanged event);
    ProjectEvent(events::PathGroupCreated event);
    ProjectEvent(events::PathGroupRenamed event);
    ProjectEvent(events::PathGroupDeleted event);
    ProjectEvent(events::PathGroupChanged event);
    ProjectEvent(events::OperationCreated event);
    ProjectEvent(events::OperationDeleted event);
    ProjectEvent(events::OperationDuplicated event);
    ProjectEvent(events::OperationRenamed event);
    ProjectEvent(events::OperationEnabledChanged event);
    ProjectEvent(events::OperationPropertiesChanged event);
    ProjectEvent(events::OperationsPropertiesChanged event);
    ProjectEvent(events::OperationEntryPointChanged event);
    ProjectEvent(events::OperationEntryStrategyChanged event);
    ProjectEvent(events::OperationToolPresetChanged event);
    ProjectEvent(events::OperationTargetChanged event);
    ProjectEvent(events::OperationTabsChanged event);
    ProjectEvent(events::OperationSelectorChanged event);
    ProjectEvent(events::OperationSurfaceChanged event);
    ProjectEvent(events::OperationImageChanged event);
    ProjectEvent(events::OperationOrderChanged event);
    ProjectEvent(events::GroupCreated event);
    ProjectEvent(events::GroupRenamed event);
    ProjectEvent(events::GroupPropertiesChanged event);
    ProjectEvent(events::GroupDeleted event);
    ProjectEvent(events::OperationGroupChanged event);
    ProjectEvent(events::UndoStateChanged event);
    ProjectEvent(events::ToolpathJob event);
    ProjectEvent(events::LibraryItemChanged event);
    ProjectEvent(events::LibraryItemDeleted event);

    ProjectEvent(const ProjectEvent& other);
    ProjectEvent(ProjectEvent&& other) noexcept;
    // Published events are never changed, so none is assigned to.
    ProjectEvent& operator=(const ProjectEvent& other) = delete;
    ProjectEvent& operator=(ProjectEvent&& other) = delete;
    ~ProjectEvent();

    EventKind kind() const { return static_cast<EventKind>(value.index() + 1); }
};

// The wire name; "" for a batch.
std::string event_type_name(const ProjectEvent& event);

// The `data` object, keys in insertion order; {} for a batch.
nlohmann::ordered_json event_data(const ProjectEvent& event);

}  // namespace velloran_server::core
