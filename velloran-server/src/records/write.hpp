/*
 * Turns records into JSON by walking field lists and sending each value to a sink. Most writers
 * hand a record and its velloran_wire field list to write_fields_object, and nested records come
 * back through the write_field_value overloads. Members whose output depends on another member go
 * through the write_member overloads instead. Writers ending in `_members` emit keys without
 * braces, so the caller must have an object open; that is how the project and part records are
 * joined with further keys in one flat object.
 */
#pragma once
// Every record's writer, once, as a template over the sink
// (json::TextEmitter or json::ValueEmitter). The public value and compact
// writers instantiate these.

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/emitter.hpp"
#include "records/field_write.hpp"
#include "velloran_server/records/operation_record.hpp"
#include "velloran_server/records/part_record.hpp"
#include "velloran_server/records/project_record.hpp"
#include "velloran_server/records/setup_record.hpp"
#include "velloran_wire/entry_strategy.hpp"
#include "velloran_wire/job.hpp"
#include "velloran_wire/operation.hpp"
#include "velloran_wire/part.hpp"
#include "velloran_wire/project.hpp"
#include "velloran_wire/setup.hpp"

namespace velloran_server::records {

namespace wire = velloran_wire;

// Absent and empty stay distinct: no value gives null, an empty string gives an empty JSON string.
template <class E>
void write_optional_string(E& e, const std::optional<std::string>& value) {
    if (value)
        e.string(*value);
    else
        e.null();
}

// A stored zero is written as a number; only an absent value becomes null.
template <class E>
void write_optional_number(E& e, const std::optional<double>& value) {
    if (value)
        e.number(*value);
    else
        e.null();
}

template <class E>
void write_strings(E& e, const std::vector<std::string>& values) {
    e.begin_array();
    for (const auto& value : values)
        e.string(value);
    e.end_array();
}

// `write` is called as write(e, record) for each element in vector order. The brackets are written
// even when there are no records, so an empty list is an empty array and not null.
template <class E, class T, class Write>
void write_list(E& e, const std::vector<T>& records, Write write) {
    e.begin_array();
    for (const auto& record : records)
        write(e, record);
    e.end_array();
}

// `write` runs only when there is a record, so it can take a plain reference and need not handle
// absence.
template <class E, class T, class Write>
void write_optional_record(E& e, const std::optional<T>& record, Write write) {
    if (record)
        write(e, *record);
    else
        e.null();
}

// ---- operation records ----
// Written field by field from their declarations (velloran_wire/operation.hpp,
// velloran_wire/entry_strategy.hpp).

template <class E>
void write_path_ref(E& e, const PathRefDto& r) {
    write_fields_object(e, r, wire::path_ref_fields<PathRefDto>());
}

template <class E>
void write_vec3(E& e, const Vec3& r) {
    write_fields_object(e, r, wire::vec3_fields<Vec3>());
}

// Holding tabs as their record has them: the off mode has no count, width
// or height, only manual tabs list their positions, a count past 32 bits is
// none, and `split_faces` is there only when true.
struct TabsRecord {
    // The defaults are the off form: tabs_record starts from them and sets just what the mode
    // allows.
    TabsMode mode = TabsMode::Off;
    std::optional<int64_t> count;
    std::optional<double> width;
    std::optional<double> height;
    std::optional<std::vector<Vec3>> positions;
    std::optional<bool> split_faces;
};

// Reduces the tabs to the members that mean something in their mode. Manual mode with count 4
// keeps count, width, height and positions; any other mode but off keeps the first three; off
// keeps the mode alone, whatever the input still holds in its other members.
inline TabsRecord tabs_record(const TabsSpecDto& r) {
    const bool off = r.mode == TabsMode::Off;
    TabsRecord out;
    out.mode = r.mode;
    // Both bounds are inclusive: 2147483647 is kept, while 2147483648 leaves the count unset. It
    // is neither clamped nor wrapped, and the other members are still filled in.
    if (!off && r.count >= std::numeric_limits<int32_t>::min() &&
        r.count <= std::numeric_limits<int32_t>::max())
        out.count = r.count;
    if (!off) {
        out.width = r.width;
        out.height = r.height;
    }
    // Positions held by a record in another mode are dropped here, so switching the mode is enough
    // to hide them from the output.
    if (r.mode == TabsMode::Manual)
        out.positions = r.positions;
    // A false flag is left unset instead of being stored as false, which is what lets the field be
    // omitted.
    if (r.split_faces && !off)
        out.split_faces = true;
    return out;
}

template <class E>
void write_tabs_spec(E& e, const TabsSpecDto& r) {
    // The field list is instantiated for TabsRecord and not for TabsSpecDto, so TabsRecord must
    // keep the member names that tabs_fields refers to. The temporary lives until the call
    // returns.
    write_fields_object(e, tabs_record(r), wire::tabs_fields<TabsRecord>());
}

template <class E>
void write_path_selector(E& e, const PathSelectorDto& r) {
    write_fields_object(e, r, wire::path_selector_fields<PathSelectorDto>());
}

template <class E>
void write_entry_strategy(E& e, const EntryStrategyDto& r) {
    write_fields_object(e, r, wire::entry_strategy_fields<EntryStrategyDto>());
}

template <class E>
void write_path_refs(E& e, const std::vector<PathRefDto>& refs) {
    // The call depends on E, so it is resolved when the template is instantiated. Overloads
    // declared further down are then found only through the namespaces of the argument types, so
    // moving a record type to another namespace can break this.
    write_field_value(e, refs);
}

// From here on the overloads tie a record used as a field to the writer used for it alone, so both
// have the same shape. A new nested record type needs such an overload.
template <class E>
void write_field_value(E& e, const PathRefDto& r) {
    write_path_ref(e, r);
}

template <class E>
void write_field_value(E& e, const Vec3& r) {
    write_vec3(e, r);
}

template <class E>
void write_field_value(E& e, const TabsSpecDto& r) {
    write_tabs_spec(e, r);
}

template <class E>
void write_field_value(E& e, const PathSelectorDto& r) {
    write_path_selector(e, r);
}

template <class E>
void write_field_value(E& e, const EntryStrategyDto& r) {
    write_entry_strategy(e, r);
}

template <class E>
void write_operation(E& e, const OperationDto& r) {
    write_fields_object(e, r, wire::operation_fields<OperationDto>());
}

template <class E>
void write_group(E& e, const GroupDto& r) {
    write_fields_object(e, r, wire::group_fields<GroupDto>());
}

// ---- part and path records ----
// Written field by field from their declarations (velloran_wire/part.hpp).
// Where one member's value depends on another, write_member below says so.

template <class E>
void write_part(E& e, const PartDto& r);
// Declared early because the write_member overloads below call write_part and write_path for a
// base record, while those writers reach write_member again through their field lists.
template <class E>
void write_path(E& e, const PathDto& r);

template <class E>
void write_field_value(E& e, const PivotDto& r) {
    write_fields_object(e, r, wire::pivot_fields<PivotDto>());
}

template <class E>
void write_field_value(E& e, const PartModifierDto& r) {
    write_fields_object(e, r, wire::part_modifier_fields<PartModifierDto>());
}

template <class E>
void write_field_value(E& e, const BoundingBoxDto& r) {
    write_fields_object(e, r, wire::bounding_box_fields<BoundingBoxDto>());
}

template <class E>
void write_field_value(E& e, const PartSourceDto& r) {
    write_fields_object(e, r, wire::part_source_fields<PartSourceDto>());
}

template <class E>
void write_field_value(E& e, const PathGroupDto& r) {
    write_fields_object(e, r, wire::path_group_fields<PathGroupDto>());
}

template <class E>
void write_field_value(E& e, const PathModifierDto& r) {
    write_fields_object(e, r, wire::path_modifier_fields<PathModifierDto>());
}

template <class E>
void write_field_value(E& e, const PathDto& r) {
    write_path(e, r);
}

// A part's base only beneath a modifier layer.
template <class E>
void write_member(E& e, const PartDto& r, std::shared_ptr<const PartDto> PartDto::*) {
    // A base without a modifier is written as null, and so is a modifier's missing base. The base
    // goes through write_part, which applies the same test to it, so a chain of layers nests one
    // object in another until a part lacks either of the two.
    if (r.modifier && r.base)
        write_part(e, *r.base);
    else
        e.null();
}

// A path's attributes as an object, empty or not.
template <class E>
void write_member(E& e, const PathDto& r,
                  std::vector<std::pair<std::string, std::string>> PathDto::*) {
    // The unnamed pointer-to-member parameter only selects the overload by the member's type. The
    // body names `attributes` directly, so a second PathDto member of this same type would need
    // its own handling.
    write_sorted_pairs(e, r.attributes);
}

// A path's base only beneath a modifier layer.
template <class E>
void write_member(E& e, const PathDto& r, std::shared_ptr<const PathDto> PathDto::*) {
    // Same rule as for a part, with write_path recursing through the layers.
    if (r.modifier && r.base)
        write_path(e, *r.base);
    else
        e.null();
}

// A direction only for a closed path.
template <class E>
void write_member(E& e, const PathDto& r, std::optional<PathDirection> PathDto::*) {
    // An open path that still carries a direction is written with null, as is a closed path with
    // none. The word comes from the table behind to_string.
    if (r.closed && r.direction)
        e.string(to_string(*r.direction));
    else
        e.null();
}

template <class E>
void write_pivot(E& e, const PivotDto& r) {
    write_field_value(e, r);
}

template <class E>
void write_path_group(E& e, const PathGroupDto& r) {
    write_field_value(e, r);
}

// The part record's keys inside an object the caller opened.
template <class E>
void write_part_members(E& e, const PartDto& r) {
    // write_fields emits no braces, unlike write_fields_object. Both write_part and the
    // PartStateDto writer rely on this to place the keys in an object of their own.
    write_fields(e, r, wire::part_fields<PartDto>());
}

template <class E>
void write_part(E& e, const PartDto& r) {
    e.begin_object();
    write_part_members(e, r);
    e.end_object();
}

template <class E>
void write_path(E& e, const PathDto& r) {
    write_fields_object(e, r, wire::path_fields<PathDto>());
}

template <class E>
void write_paths(E& e, const std::vector<PathDto>& paths) {
    // Spelling the sink as E& ties the lambda to the emitter this template was instantiated with.
    write_list(e, paths, [](E& e2, const PathDto& p) { write_path(e2, p); });
}

// ---- setup, summary, undo state and job ----
// Written field by field from their declarations (field_write.hpp).

template <class E>
void write_vec2(E& e, const Vec2& r) {
    write_fields_object(e, r, wire::vec2_fields<Vec2>());
}

template <class E>
void write_field_value(E& e, const Vec2& r) {
    write_vec2(e, r);
}

template <class E>
void write_field_value(E& e, const KeepOutDto& r) {
    write_fields_object(e, r, wire::keep_out_fields<KeepOutDto>());
}

template <class E>
void write_field_value(E& e, const WasteAreaDto& r) {
    write_fields_object(e, r, wire::waste_area_fields<WasteAreaDto>());
}

template <class E>
void write_field_value(E& e, const TwoSidedDto& r) {
    write_fields_object(e, r, wire::two_sided_fields<TwoSidedDto>());
}

template <class E>
void write_field_value(E& e, const OptimizationConfigDto& r) {
    write_fields_object(e, r, wire::optimization_fields<OptimizationConfigDto>());
}

template <class E>
void write_field_value(E& e, const JobProgressDto& r) {
    write_fields_object(e, r, wire::job_progress_fields<JobProgressDto>());
}

template <class E>
void write_field_value(E& e, const JobErrorDto& r) {
    write_fields_object(e, r, wire::job_error_fields<JobErrorDto>());
}

template <class E>
void write_keep_out(E& e, const KeepOutDto& r) {
    write_field_value(e, r);
}

template <class E>
void write_waste_area(E& e, const WasteAreaDto& r) {
    write_field_value(e, r);
}

template <class E>
void write_two_sided(E& e, const TwoSidedDto& r) {
    write_field_value(e, r);
}

template <class E>
void write_optimization_config(E& e, const OptimizationConfigDto& r) {
    write_field_value(e, r);
}

// The summary's keys inside an object the caller opened.
template <class E>
void write_project_summary_members(E& e, const ProjectSummaryDto& r) {
    // Kept apart from write_project_summary so that a project can carry the summary's keys at its
    // own top level.
    write_fields(e, r, wire::project_summary_fields<ProjectSummaryDto>());
}

template <class E>
void write_project_summary(E& e, const ProjectSummaryDto& r) {
    write_fields_object(e, r, wire::project_summary_fields<ProjectSummaryDto>());
}

template <class E>
void write_undo_state(E& e, const UndoStateDto& r) {
    write_fields_object(e, r, wire::undo_state_fields<UndoStateDto>());
}

template <class E>
void write_job(E& e, const JobDto& r) {
    write_fields_object(e, r, wire::job_fields<JobDto>());
}

// ---- project records ----

template <class E>
void write_project_dto_members(E& e, const ProjectDto& r) {
    // The summary's keys come first, then the setup keys, all in the caller's object; there is no
    // nested summary object. Swapping these two lines changes the key order of the output.
    write_project_summary_members(e, r.summary);
    write_fields(e, r, wire::project_setup_fields<ProjectDto>());
}

template <class E>
void write_project_dto(E& e, const ProjectDto& r) {
    e.begin_object();
    write_project_dto_members(e, r);
    e.end_object();
}

// Gives the same array as a list of plain operations. Each element is dereferenced without a test,
// so the list must hold no null pointers.
template <class E>
void write_shared_operations(E& e, const std::vector<SharedOperationDto>& records) {
    e.begin_array();
    for (const auto& record : records)
        write_operation(e, *record);
    e.end_array();
}

template <class E>
void write_field_value(E& e, const GroupDto& r) {
    write_group(e, r);
}

template <class E>
void write_field_value(E& e, const OperationDto& r) {
    write_operation(e, r);
}

// A part of the project's whole state: the part record's keys, then its
// paths.
template <class E>
void write_field_value(E& e, const PartStateDto& r) {
    // The part's keys and its state keys share one object, so the two field lists must not use the
    // same key.
    e.begin_object();
    write_part_members(e, r.part);
    write_fields(e, r, wire::part_state_fields<PartStateDto>());
    e.end_object();
}

template <class E>
void write_project_state(E& e, const ProjectStateDto& r) {
    // Three layers end up in one flat object: summary keys, setup keys, then the state's own.
    // Nothing here checks for a key that appears in two of the lists, so a new field needs a name
    // unused in all three.
    e.begin_object();
    write_project_dto_members(e, r.project);
    write_fields(e, r, wire::project_state_fields<ProjectStateDto>());
    e.end_object();
}

}  // namespace velloran_server::records
