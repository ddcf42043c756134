#pragma once
// The records of toolpath generation as the server reports it: a job with
// its progress and error, the project's toolpath freshness, the statistics
// and the planned moves of the last successful generation, and a pre-flight
// validation. Texts of the server's word sets (job and toolpath states, move
// types, severities, error kinds) are kept as sent, unchecked; numbers are
// checked only against their field's type.

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "velloran_client/records/field.hpp"
#include "velloran_client/records/instant.hpp"
#include "velloran_client/records/path_ref.hpp"

namespace velloran_client::records {

// Progress within the job's current stage.
struct JobProgress {
    std::optional<std::string> current_operation_name;
    int32_t current = 0;  // items done in the stage
    int32_t total = 0;    // items of the stage
    // The whole run, 0 to 100 as the server sends it; not range-checked.
    int32_t overall_percent = 0;
    friend bool operator==(const JobProgress&, const JobProgress&) = default;
};

struct JobError {
    std::string kind;  // "planner" or "fatal" as sent
    std::string message;
    friend bool operator==(const JobError&, const JobError&) = default;
};

// One generation job. `state` is the stage in lower case as sent
// ("planning_toolpath", "complete", ...). Read from REST answers and from
// the `job` member of the toolpath job events alike.
struct JobDto {
    std::string id;
    std::string project_id;
    std::string state;
    std::optional<JobProgress> progress;
    std::optional<JobError> error;
    Instant created_at;  // the epoch when absent
    std::optional<Instant> completed_at;
    int64_t revision_at_start = 0;
    friend bool operator==(const JobDto&, const JobDto&) = default;
};

// The project's one freshness signal: "none", "computing", "ready",
// "stale" or "failed" as sent.
struct ToolpathStatusDto {
    std::string state;
    std::optional<std::string> last_job_id;
    std::optional<std::string> error;  // the failure when "failed"
    // The voxel size in mm the next generation will use.
    double effective_voxel_resolution = 0.0;
    friend bool operator==(const ToolpathStatusDto&, const ToolpathStatusDto&) = default;
};

// The totals of the last successful generation: millimetres, seconds,
// cubic millimetres.
struct ToolpathStatsDto {
    double total_cutting_distance_mm = 0.0;
    double total_rapid_distance_mm = 0.0;
    double total_traverse_distance_mm = 0.0;
    double estimated_duration_seconds = 0.0;
    double estimated_cutting_time_seconds = 0.0;
    double estimated_rapid_time_seconds = 0.0;
    int32_t total_moves = 0;
    int32_t cutting_moves = 0;
    int32_t rapid_moves = 0;
    int32_t tool_changes = 0;
    double operation_volume_mm3 = 0.0;
    double cut_volume_mm3 = 0.0;
    double overcut_volume_mm3 = 0.0;
    double overcut_waste_volume_mm3 = 0.0;
    // The volumes may be off at the voxel resolution used.
    bool resolution_limited = false;
    friend bool operator==(const ToolpathStatsDto&, const ToolpathStatsDto&) = default;
};

// One planned move. `type` as sent ("rapid", "linear", "traverse",
// "arc_cw", "arc_ccw", "dwell", "tool_change", "comment",
// "spindle_speed"); `target` is a position only when `positional`.
struct ToolMoveDto {
    std::string type;
    Vec3 target;
    double feed_rate = 0.0;  // mm/min
    std::optional<Vec3> arc_center;
    bool positional = false;
    std::optional<int32_t> power;  // the move's own laser power (S)
    int64_t dwell_time_ms = 0;
    int32_t tool_number = 0;  // of a tool change
    int32_t spindle_rpm = 0;  // of a spindle-speed move
    std::optional<std::string> comment;
    bool silent = false;  // a tool change that emits no tool-change command
    friend bool operator==(const ToolMoveDto&, const ToolMoveDto&) = default;
};

// The planned toolpath in machine order.
struct ToolpathGeometryDto {
    std::vector<ToolMoveDto> moves;
    friend bool operator==(const ToolpathGeometryDto&, const ToolpathGeometryDto&) = default;
};

struct ValidationIssueDto {
    std::string severity;  // "critical", "warning" or "info" as sent
    std::string source;    // an operation's name, "Stock", "Safe Z", ...
    std::string message;
    std::optional<std::string> suggestion;
    friend bool operator==(const ValidationIssueDto&, const ValidationIssueDto&) = default;
};

struct ValidationReportDto {
    bool ok = false;  // the project can be generated
    std::vector<ValidationIssueDto> issues;
    friend bool operator==(const ValidationReportDto&, const ValidationReportDto&) = default;
};

const RecordSpec& record_spec(std::type_identity<JobProgress>);
const RecordSpec& record_spec(std::type_identity<JobError>);
const RecordSpec& record_spec(std::type_identity<JobDto>);
const RecordSpec& record_spec(std::type_identity<ToolpathStatusDto>);
const RecordSpec& record_spec(std::type_identity<ToolpathStatsDto>);
const RecordSpec& record_spec(std::type_identity<ToolMoveDto>);
const RecordSpec& record_spec(std::type_identity<ToolpathGeometryDto>);
const RecordSpec& record_spec(std::type_identity<ValidationIssueDto>);
const RecordSpec& record_spec(std::type_identity<ValidationReportDto>);

// The readers standing at a value (inside a larger answer); the whole-text
// and parsed-value forms are `read_text<T>` and `read_value<T>`.
[[nodiscard]] bool read_job_dto(TextReader& in, JobDto& out);
[[nodiscard]] bool read_job_progress(TextReader& in, JobProgress& out);
[[nodiscard]] bool read_job_error(TextReader& in, JobError& out);

// The job of a toolpath job event's `job` member.
[[nodiscard]] ReadResult<JobDto> read_job_value(const JsonValue& value);

}  // namespace velloran_client::records
