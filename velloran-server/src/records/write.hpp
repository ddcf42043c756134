#pragma once
// Every record's writer, once, as a template over the sink
// (json::TextEmitter or json::ValueEmitter). The public value and compact
// writers instantiate these.

#include <algorithm>
#include <limits>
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
#include "velloran_wire/project.hpp"
#include "velloran_wire/setup.hpp"

namespace velloran_server::records {

namespace wire = velloran_wire;

template <class E>
void write_optional_string(E& e, const std::optional<std::string>& value) {
    if (value)
        e.string(*value);
    else
        e.null();
}

template <class E>
void write_optional_number(E& e, const std::optional<double>& value) {
    if (value)
        e.number(*value);
    else
        e.null();
}

template <class E>
void write_optional_bool(E& e, const std::optional<bool>& value) {
    if (value)
        e.boolean(*value);
    else
        e.null();
}

template <class E, class Enum>
void write_optional_enum(E& e, const std::optional<Enum>& value) {
    if (value)
        e.string(to_string(*value));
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

template <class E, class T, class Write>
void write_list(E& e, const std::vector<T>& records, Write write) {
    e.begin_array();
    for (const auto& record : records)
        write(e, record);
    e.end_array();
}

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
    TabsMode mode = TabsMode::Off;
    std::optional<int64_t> count;
    std::optional<double> width;
    std::optional<double> height;
    std::optional<std::vector<Vec3>> positions;
    std::optional<bool> split_faces;
};

inline TabsRecord tabs_record(const TabsSpecDto& r) {
    const bool off = r.mode == TabsMode::Off;
    TabsRecord out;
    out.mode = r.mode;
    if (!off && r.count >= std::numeric_limits<int32_t>::min() &&
        r.count <= std::numeric_limits<int32_t>::max())
        out.count = r.count;
    if (!off) {
        out.width = r.width;
        out.height = r.height;
    }
    if (r.mode == TabsMode::Manual)
        out.positions = r.positions;
    if (r.split_faces && !off)
        out.split_faces = true;
    return out;
}

template <class E>
void write_tabs_spec(E& e, const TabsSpecDto& r) {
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
    write_field_value(e, refs);
}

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

template <class E>
void write_pivot(E& e, const PivotDto& r) {
    e.begin_object();
    e.key("anchor");
    write_optional_enum(e, r.anchor);
    e.key("x");
    write_optional_number(e, r.x);
    e.key("y");
    write_optional_number(e, r.y);
    e.end_object();
}

template <class E>
void write_part_modifier(E& e, const PartModifierDto& r) {
    e.begin_object();
    e.key("type");
    e.string(to_string(r.type));
    e.key("label");
    e.string(r.label);
    e.key("enabled");
    e.boolean(r.enabled);
    const std::pair<const char*, const std::optional<double>*> numbers[] = {
        {"translate_x", &r.translate_x},
        {"translate_y", &r.translate_y},
        {"scale", &r.scale},
        {"rotation", &r.rotation},
    };
    for (const auto& [name, value] : numbers) {
        if (*value) {
            e.key(name);
            e.number(**value);
        }
    }
    if (r.pivot) {
        e.key("pivot");
        write_pivot(e, *r.pivot);
    }
    if (r.axis) {
        e.key("axis");
        e.string(to_string(*r.axis));
    }
    e.end_object();
}

template <class E>
void write_path_group(E& e, const PathGroupDto& r) {
    e.begin_object();
    e.key("id");
    e.string(r.id);
    e.key("name");
    e.string(r.name);
    e.key("path_ids");
    write_strings(e, r.path_ids);
    e.key("children");
    write_list(e, r.children, [](E& e2, const PathGroupDto& g) { write_path_group(e2, g); });
    e.end_object();
}

template <class E>
void write_bbox(E& e, const BoundingBoxDto& r) {
    e.begin_object();
    e.key("min_x");
    e.number(r.min_x);
    e.key("min_y");
    e.number(r.min_y);
    e.key("max_x");
    e.number(r.max_x);
    e.key("max_y");
    e.number(r.max_y);
    e.end_object();
}

// The part record's keys inside an object the caller opened.
template <class E>
void write_part_members(E& e, const PartDto& r) {
    e.key("id");
    e.string(r.id);
    e.key("name");
    e.string(r.name);
    e.key("source");
    if (r.source) {
        e.begin_object();
        e.key("kind");
        e.string(r.source->kind);
        e.key("origin_path");
        write_optional_string(e, r.source->origin_path);
        e.end_object();
    } else {
        e.null();
    }
    e.key("modifier");
    write_optional_record(e, r.modifier,
                          [](E& e2, const PartModifierDto& m) { write_part_modifier(e2, m); });
    e.key("base");
    if (r.modifier && r.base)
        write_part(e, *r.base);
    else
        e.null();
    e.key("path_ids");
    write_strings(e, r.path_ids);
    e.key("path_groups");
    write_list(e, r.path_groups, [](E& e2, const PathGroupDto& g) { write_path_group(e2, g); });
    e.key("bbox");
    write_optional_record(e, r.bbox, [](E& e2, const BoundingBoxDto& b) { write_bbox(e2, b); });
    e.key("width");
    e.number(r.width);
    e.key("height");
    e.number(r.height);
}

template <class E>
void write_part(E& e, const PartDto& r) {
    e.begin_object();
    write_part_members(e, r);
    e.end_object();
}

template <class E>
void write_path_modifier(E& e, const PathModifierDto& r) {
    e.begin_object();
    e.key("style");
    e.string(to_string(r.style));
    e.key("diameter");
    e.number(r.diameter);
    e.key("cut_side");
    e.string(to_string(r.cut_side));
    e.key("fillet_ratio");
    e.number(r.fillet_ratio);
    e.key("corner_markers");
    write_list(e, r.corner_markers, [](E& e2, const Vec3& v) { write_vec3(e2, v); });
    e.end_object();
}

template <class E>
void write_path(E& e, const PathDto& r) {
    e.begin_object();
    e.key("id");
    e.string(r.id);
    e.key("name");
    write_optional_string(e, r.name);
    e.key("closed");
    e.boolean(r.closed);
    e.key("attributes");
    write_sorted_pairs(e, r.attributes);
    e.key("modifier");
    write_optional_record(e, r.modifier,
                          [](E& e2, const PathModifierDto& m) { write_path_modifier(e2, m); });
    e.key("base");
    if (r.modifier && r.base)
        write_path(e, *r.base);
    else
        e.null();
    e.key("direction");
    if (r.closed && r.direction)
        e.string(to_string(*r.direction));
    else
        e.null();
    e.key("length");
    e.number(r.length);
    e.end_object();
}

template <class E>
void write_paths(E& e, const std::vector<PathDto>& paths) {
    write_list(e, paths, [](E& e2, const PathDto& p) { write_path(e2, p); });
}

// ---- setup, summary, undo state and job ----
// Written field by field from their declarations (field_write.hpp).

template <class E>
void write_vec2(E& e, const Vec2& r) {
    e.begin_object();
    e.key("x");
    e.number(r.x);
    e.key("y");
    e.number(r.y);
    e.end_object();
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
    write_fields(e, r, wire::project_summary_fields<ProjectSummaryDto>());
}

template <class E>
void write_project_summary(E& e, const ProjectSummaryDto& r) {
    write_fields_object(e, r, wire::project_summary_fields<ProjectSummaryDto>());
}

template <class E>
void write_undo_state(E& e, const UndoStateDto& r) {
    e.begin_object();
    e.key("can_undo");
    e.boolean(r.can_undo);
    e.key("can_redo");
    e.boolean(r.can_redo);
    e.key("next_undo_description");
    write_optional_string(e, r.next_undo_description);
    e.key("next_redo_description");
    write_optional_string(e, r.next_redo_description);
    e.end_object();
}

template <class E>
void write_job(E& e, const JobDto& r) {
    write_fields_object(e, r, wire::job_fields<JobDto>());
}

// ---- project records ----

template <class E>
void write_project_dto_members(E& e, const ProjectDto& r) {
    write_project_summary_members(e, r.summary);
    write_fields(e, r, wire::project_setup_fields<ProjectDto>());
}

template <class E>
void write_project_dto(E& e, const ProjectDto& r) {
    e.begin_object();
    write_project_dto_members(e, r);
    e.end_object();
}

template <class E>
void write_shared_operations(E& e, const std::vector<SharedOperationDto>& records) {
    e.begin_array();
    for (const auto& record : records)
        write_operation(e, *record);
    e.end_array();
}

template <class E>
void write_project_state(E& e, const ProjectStateDto& r) {
    e.begin_object();
    write_project_dto_members(e, r.project);
    e.key("parts");
    e.begin_array();
    for (const PartStateDto& element : r.parts) {
        e.begin_object();
        write_part_members(e, element.part);
        e.key("paths");
        write_paths(e, element.paths);
        e.end_object();
    }
    e.end_array();
    e.key("groups");
    write_list(e, r.groups, [](E& e2, const GroupDto& g) { write_group(e2, g); });
    e.key("operations");
    write_shared_operations(e, r.operations);
    e.end_object();
}

}  // namespace velloran_server::records
