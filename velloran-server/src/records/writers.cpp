// The named value and compact writers of every record, each an instance of
// the record's one writer in write.hpp.

#include "records/write.hpp"

namespace velloran_server::records {
namespace {

using json::TextEmitter;
using json::ValueEmitter;

// Both forms of one record writer `write_x`, as a generic callable.
#define VELLORAN_RECORD_WRITER(fn) [](auto& e, const auto& r) { fn(e, r); }

}  // namespace

// ---- operation records ----

nlohmann::ordered_json operation_to_value(const OperationDto& record) {
    // A function template such as write_operation cannot be passed on without fixing its sink
    // type. The macro wraps it in a generic lambda, and the sink is deduced when json::to_value
    // calls it.
    return json::to_value(record, VELLORAN_RECORD_WRITER(write_operation));
}
// The outer lambda receives the whole list and lets write_list add the brackets; the inner one
// handles a single operation. An empty vector therefore gives an empty array.
nlohmann::ordered_json operations_to_value(const std::vector<OperationDto>& records) {
    return json::to_value(records, [](auto& e, const auto& list) {
        write_list(e, list, VELLORAN_RECORD_WRITER(write_operation));
    });
}
nlohmann::ordered_json group_to_value(const GroupDto& record) {
    return json::to_value(record, VELLORAN_RECORD_WRITER(write_group));
}
// Elements go through write_group, the same writer as for a group on its own.
nlohmann::ordered_json groups_to_value(const std::vector<GroupDto>& records) {
    return json::to_value(records, [](auto& e, const auto& list) {
        write_list(e, list, VELLORAN_RECORD_WRITER(write_group));
    });
}
nlohmann::ordered_json path_ref_to_value(const PathRefDto& record) {
    return json::to_value(record, VELLORAN_RECORD_WRITER(write_path_ref));
}
nlohmann::ordered_json vec3_to_value(const Vec3& record) {
    return json::to_value(record, VELLORAN_RECORD_WRITER(write_vec3));
}
// The record passes through tabs_record first, so the value shows the reduced form: for tabs that
// are off, a stored width or height does not appear.
nlohmann::ordered_json tabs_spec_to_value(const TabsSpecDto& record) {
    return json::to_value(record, VELLORAN_RECORD_WRITER(write_tabs_spec));
}
nlohmann::ordered_json path_selector_to_value(const PathSelectorDto& record) {
    return json::to_value(record, VELLORAN_RECORD_WRITER(write_path_selector));
}
nlohmann::ordered_json entry_strategy_to_value(const EntryStrategyDto& record) {
    return json::to_value(record, VELLORAN_RECORD_WRITER(write_entry_strategy));
}

// Text counterpart of operation_to_value. Only the sink differs, so a field added to the
// operation's declaration reaches both forms without a change here.
void operation_to_json(std::string& out, const OperationDto& record) {
    json::to_text(out, record, VELLORAN_RECORD_WRITER(write_operation));
}
// The list is wrapped just as in operations_to_value; keep the two alike, or the text and value
// forms will differ.
void operations_to_json(std::string& out, const std::vector<OperationDto>& records) {
    json::to_text(out, records, [](auto& e, const auto& list) {
        write_list(e, list, VELLORAN_RECORD_WRITER(write_operation));
    });
}
void group_dtos_to_json(std::string& out, const std::vector<GroupDto>& records) {
    json::to_text(out, records, [](auto& e, const auto& list) {
        write_list(e, list, VELLORAN_RECORD_WRITER(write_group));
    });
}
void path_ref_to_json(std::string& out, const PathRefDto& record) {
    json::to_text(out, record, VELLORAN_RECORD_WRITER(write_path_ref));
}
// write_path_refs already takes the whole list, so there is no write_list around it. Wrapping it
// would hand it single records, which it does not accept.
void path_refs_to_json(std::string& out, const std::vector<PathRefDto>& records) {
    json::to_text(out, records, VELLORAN_RECORD_WRITER(write_path_refs));
}
void vec3_to_json(std::string& out, const Vec3& record) {
    json::to_text(out, record, VELLORAN_RECORD_WRITER(write_vec3));
}
// Each point is written by write_vec3, so a list entry matches what vec3_to_json gives for the
// same point.
void vec3_list_to_json(std::string& out, const std::vector<Vec3>& records) {
    json::to_text(out, records, [](auto& e, const auto& list) {
        write_list(e, list, VELLORAN_RECORD_WRITER(write_vec3));
    });
}
// Uses the same pair writer as a path's attributes, so tags and attributes come out in the same
// form.
void tags_to_json(std::string& out, const std::vector<std::pair<std::string, std::string>>& tags) {
    json::to_text(out, tags, VELLORAN_RECORD_WRITER(write_sorted_pairs));
}
// Shares tabs_record with the value form, so a count beyond 32 bits is dropped from the text as
// well.
void tabs_spec_to_json(std::string& out, const TabsSpecDto& record) {
    json::to_text(out, record, VELLORAN_RECORD_WRITER(write_tabs_spec));
}
void path_selector_to_json(std::string& out, const PathSelectorDto& record) {
    json::to_text(out, record, VELLORAN_RECORD_WRITER(write_path_selector));
}
void entry_strategy_to_json(std::string& out, const EntryStrategyDto& record) {
    json::to_text(out, record, VELLORAN_RECORD_WRITER(write_entry_strategy));
}

// ---- part and path records ----

nlohmann::ordered_json part_to_value(const PartDto& record) {
    // A part with a modifier layer carries its base as a nested part, to any depth; the output
    // grows with the number of layers.
    return json::to_value(record, VELLORAN_RECORD_WRITER(write_part));
}
// write_pivot only forwards to the overload for a pivot used as a field, so a pivot on its own has
// the same shape as one inside a part.
nlohmann::ordered_json pivot_to_value(const PivotDto& record) {
    return json::to_value(record, VELLORAN_RECORD_WRITER(write_pivot));
}
nlohmann::ordered_json path_group_to_value(const PathGroupDto& record) {
    return json::to_value(record, VELLORAN_RECORD_WRITER(write_path_group));
}
// The dependent members are settled in write_path: base is null without a modifier, and direction
// is null for an open path.
nlohmann::ordered_json path_to_value(const PathDto& record) {
    return json::to_value(record, VELLORAN_RECORD_WRITER(write_path));
}
// write_paths is a list writer of its own, so the vector is passed to it whole.
nlohmann::ordered_json paths_to_value(const std::vector<PathDto>& records) {
    return json::to_value(records, VELLORAN_RECORD_WRITER(write_paths));
}

void part_to_json(std::string& out, const PartDto& record) {
    json::to_text(out, record, VELLORAN_RECORD_WRITER(write_part));
}
void path_to_json(std::string& out, const PathDto& record) {
    json::to_text(out, record, VELLORAN_RECORD_WRITER(write_path));
}
// An empty vector gives an empty array, since write_paths ends in write_list.
void path_dtos_to_json(std::string& out, const std::vector<PathDto>& records) {
    json::to_text(out, records, VELLORAN_RECORD_WRITER(write_paths));
}

// ---- setup, summary, undo state and job ----

nlohmann::ordered_json keep_outs_to_value(const std::vector<KeepOutDto>& records) {
    // write_keep_out exists for calls like this one: it gives the field overload a plain name that
    // the macro can wrap.
    return json::to_value(records, [](auto& e, const auto& list) {
        write_list(e, list, VELLORAN_RECORD_WRITER(write_keep_out));
    });
}
nlohmann::ordered_json waste_areas_to_value(const std::vector<WasteAreaDto>& records) {
    return json::to_value(records, [](auto& e, const auto& list) {
        write_list(e, list, VELLORAN_RECORD_WRITER(write_waste_area));
    });
}
// Takes a record that is present; absence has to be handled by the caller.
nlohmann::ordered_json two_sided_to_value(const TwoSidedDto& record) {
    return json::to_value(record, VELLORAN_RECORD_WRITER(write_two_sided));
}
nlohmann::ordered_json vec2_to_value(double x, double y) {
    // The temporary Vec2 lives until to_value has returned its result. The braces fill it by
    // position, so x must stay its first member and y its second.
    return json::to_value(Vec2{x, y}, VELLORAN_RECORD_WRITER(write_vec2));
}
nlohmann::ordered_json optimization_config_to_value(const OptimizationConfigDto& record) {
    return json::to_value(record, VELLORAN_RECORD_WRITER(write_optimization_config));
}
// Written as an object of its own, braces included, whereas project_dto_to_value puts the same
// keys straight into the project's object.
nlohmann::ordered_json project_summary_to_value(const ProjectSummaryDto& record) {
    return json::to_value(record, VELLORAN_RECORD_WRITER(write_project_summary));
}
nlohmann::ordered_json undo_state_to_value(const UndoStateDto& record) {
    return json::to_value(record, VELLORAN_RECORD_WRITER(write_undo_state));
}
// The job's progress and error have write_field_value overloads, so they are nested records with
// field lists of their own.
nlohmann::ordered_json job_to_value(const JobDto& record) {
    return json::to_value(record, VELLORAN_RECORD_WRITER(write_job));
}

// Same nesting of list and element writers as keep_outs_to_value, on the text sink.
void keep_outs_to_json(std::string& out, const std::vector<KeepOutDto>& records) {
    json::to_text(out, records, [](auto& e, const auto& list) {
        write_list(e, list, VELLORAN_RECORD_WRITER(write_keep_out));
    });
}
void waste_areas_to_json(std::string& out, const std::vector<WasteAreaDto>& records) {
    json::to_text(out, records, [](auto& e, const auto& list) {
        write_list(e, list, VELLORAN_RECORD_WRITER(write_waste_area));
    });
}
void two_sided_to_json(std::string& out, const TwoSidedDto& record) {
    json::to_text(out, record, VELLORAN_RECORD_WRITER(write_two_sided));
}
void optimization_config_to_json(std::string& out, const OptimizationConfigDto& record) {
    json::to_text(out, record, VELLORAN_RECORD_WRITER(write_optimization_config));
}
// Uses the same field list as the summary part of a project, so a new summary field appears in
// both outputs.
void project_summary_to_json(std::string& out, const ProjectSummaryDto& record) {
    json::to_text(out, record, VELLORAN_RECORD_WRITER(write_project_summary));
}
void undo_state_to_json(std::string& out, const UndoStateDto& record) {
    json::to_text(out, record, VELLORAN_RECORD_WRITER(write_undo_state));
}
void job_to_json(std::string& out, const JobDto& record) {
    json::to_text(out, record, VELLORAN_RECORD_WRITER(write_job));
}

// ---- project records ----

nlohmann::ordered_json project_dto_to_value(const ProjectDto& record) {
    // The result is one flat object, summary keys before setup keys.
    return json::to_value(record, VELLORAN_RECORD_WRITER(write_project_dto));
}
// Extends the keys of project_dto_to_value with the state's own, so a reader of the plain project
// finds the same keys at the same level.
nlohmann::ordered_json project_state_to_value(const ProjectStateDto& record) {
    return json::to_value(record, VELLORAN_RECORD_WRITER(write_project_state));
}
// An overload for shared operations, chosen by the vector's element type. It reads through the
// pointers without copying the operations into a plain vector first, and needs each of them to be
// non-null.
nlohmann::ordered_json operations_to_value(const std::vector<SharedOperationDto>& records) {
    return json::to_value(records, VELLORAN_RECORD_WRITER(write_shared_operations));
}

void project_dto_to_json(std::string& out, const ProjectDto& record) {
    json::to_text(out, record, VELLORAN_RECORD_WRITER(write_project_dto));
}
void project_state_to_json(std::string& out, const ProjectStateDto& record) {
    json::to_text(out, record, VELLORAN_RECORD_WRITER(write_project_state));
}
// The same non-null rule holds here, since write_shared_operations does the dereferencing.
void operations_to_json(std::string& out, const std::vector<SharedOperationDto>& records) {
    json::to_text(out, records, VELLORAN_RECORD_WRITER(write_shared_operations));
}

}  // namespace velloran_server::records
