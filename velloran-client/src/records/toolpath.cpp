#include "velloran_client/records/toolpath.hpp"

#include "records/wire_reader_table.hpp"
#include "velloran_wire/job.hpp"
#include "velloran_wire/validation.hpp"

namespace velloran_client::records {

namespace wire = velloran_wire;

const RecordSpec& record_spec(std::type_identity<JobProgress>) {
    static constexpr auto kWire = wire::job_progress_fields<JobProgress>();
    static constexpr auto kFields = wire_field_specs<kWire>();
    static constexpr RecordSpec kSpec{"JobProgress", "struct JobProgress", kFields};
    return kSpec;
}

const RecordSpec& record_spec(std::type_identity<JobError>) {
    static constexpr auto kWire = wire::job_error_fields<JobError>();
    static constexpr auto kFields = wire_field_specs<kWire>();
    static constexpr RecordSpec kSpec{"JobError", "struct JobError", kFields};
    return kSpec;
}

const RecordSpec& record_spec(std::type_identity<JobDto>) {
    static constexpr auto kWire = wire::job_fields<JobDto>();
    static constexpr auto kFields = wire_field_specs<kWire>();
    static constexpr RecordSpec kSpec{"JobDto", "struct JobDto", kFields};
    return kSpec;
}

const RecordSpec& record_spec(std::type_identity<ToolpathStatusDto>) {
    using S = ToolpathStatusDto;
    static constexpr FieldSpec kFields[] = {
        field<&S::state>("state"),
        field<&S::last_job_id>("last_job_id"),
        field<&S::error>("error"),
        field<&S::effective_voxel_resolution>("effective_voxel_resolution"),
    };
    static constexpr RecordSpec kSpec{"ToolpathStatusDto", "struct ToolpathStatusDto", kFields};
    return kSpec;
}

const RecordSpec& record_spec(std::type_identity<ToolpathStatsDto>) {
    using S = ToolpathStatsDto;
    static constexpr FieldSpec kFields[] = {
        field<&S::total_cutting_distance_mm>("total_cutting_distance_mm"),
        field<&S::total_rapid_distance_mm>("total_rapid_distance_mm"),
        field<&S::total_traverse_distance_mm>("total_traverse_distance_mm"),
        field<&S::estimated_duration_seconds>("estimated_duration_seconds"),
        field<&S::estimated_cutting_time_seconds>("estimated_cutting_time_seconds"),
        field<&S::estimated_rapid_time_seconds>("estimated_rapid_time_seconds"),
        field<&S::total_moves>("total_moves"),
        field<&S::cutting_moves>("cutting_moves"),
        field<&S::rapid_moves>("rapid_moves"),
        field<&S::tool_changes>("tool_changes"),
        field<&S::operation_volume_mm3>("operation_volume_mm3"),
        field<&S::cut_volume_mm3>("cut_volume_mm3"),
        field<&S::overcut_volume_mm3>("overcut_volume_mm3"),
        field<&S::overcut_waste_volume_mm3>("overcut_waste_volume_mm3"),
        field<&S::resolution_limited>("resolution_limited"),
    };
    static constexpr RecordSpec kSpec{"ToolpathStatsDto", "struct ToolpathStatsDto", kFields};
    return kSpec;
}

const RecordSpec& record_spec(std::type_identity<ToolMoveDto>) {
    using M = ToolMoveDto;
    static constexpr FieldSpec kFields[] = {
        field<&M::type>("type"),
        field<&M::target>("target"),
        field<&M::feed_rate>("feed_rate"),
        field<&M::arc_center>("arc_center"),
        field<&M::positional>("positional"),
        field<&M::power>("power"),
        field<&M::dwell_time_ms>("dwell_time_ms"),
        field<&M::tool_number>("tool_number"),
        field<&M::spindle_rpm>("spindle_rpm"),
        field<&M::comment>("comment"),
        field<&M::silent>("silent"),
    };
    static constexpr RecordSpec kSpec{"ToolMoveDto", "struct ToolMoveDto", kFields};
    return kSpec;
}

const RecordSpec& record_spec(std::type_identity<ToolpathGeometryDto>) {
    static constexpr FieldSpec kFields[] = {
        field<&ToolpathGeometryDto::moves>("moves"),
    };
    static constexpr RecordSpec kSpec{"ToolpathGeometryDto", "struct ToolpathGeometryDto", kFields};
    return kSpec;
}

const RecordSpec& record_spec(std::type_identity<ValidationIssueDto>) {
    static constexpr auto kWire = velloran_wire::validation_issue_fields<ValidationIssueDto>();
    static constexpr auto kFields = wire_field_specs<kWire>();
    static constexpr RecordSpec kSpec{"ValidationIssueDto", "struct ValidationIssueDto", kFields};
    return kSpec;
}

const RecordSpec& record_spec(std::type_identity<ValidationReportDto>) {
    static constexpr FieldSpec kFields[] = {
        field<&ValidationReportDto::ok>("ok"),
        field<&ValidationReportDto::issues>("issues"),
    };
    static constexpr RecordSpec kSpec{"ValidationReportDto", "struct ValidationReportDto", kFields};
    return kSpec;
}

bool read_job_dto(TextReader& in, JobDto& out) {
    return read_from<JobDto>(in, out);
}

bool read_job_progress(TextReader& in, JobProgress& out) {
    return read_from<JobProgress>(in, out);
}

bool read_job_error(TextReader& in, JobError& out) {
    return read_from<JobError>(in, out);
}

ReadResult<JobDto> read_job_value(const JsonValue& value) {
    return read_value<JobDto>(value);
}

}  // namespace velloran_client::records
