#pragma once
// Wire records of a project's setup (keep-outs, waste areas, the two-sided
// setup, the optimisation settings), of the project summary, the undo state
// and the toolpath job. Every key is always present; an absent optional
// value is null; non-finite numbers are null.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib_service/clock.hpp"
#include "velloran_server/records/wire_enum.hpp"

namespace velloran_server::records {

enum class KeepOutShape : uint8_t { Rectangle, Circle, Path };
std::string_view to_string(KeepOutShape shape);
template <>
std::optional<KeepOutShape> parse_wire<KeepOutShape>(std::string_view text);

enum class KeepOutFrame : uint8_t { Work, Machine };
std::string_view to_string(KeepOutFrame frame);
template <>
std::optional<KeepOutFrame> parse_wire<KeepOutFrame>(std::string_view text);

struct KeepOutDto {
    std::string id;
    std::string name;
    KeepOutShape shape = KeepOutShape::Rectangle;
    double x0 = 0.0;
    double y0 = 0.0;
    double x1 = 0.0;
    double y1 = 0.0;
    double radius = 0.0;
    std::optional<std::string> path_id;
    double bottom = 0.0;
    double top = 0.0;
    double margin = 0.0;
    KeepOutFrame frame = KeepOutFrame::Work;
};

enum class WasteSide : uint8_t { Inside, Outside };
std::string_view to_string(WasteSide side);
template <>
std::optional<WasteSide> parse_wire<WasteSide>(std::string_view text);

struct WasteAreaDto {
    std::vector<std::string> path_ids;
    double end_depth = 0.0;
    WasteSide side = WasteSide::Inside;
};

struct Vec2 {
    double x = 0.0;
    double y = 0.0;
};

enum class TurnMode : uint8_t { EndForEnd, SideOverSide };
std::string_view to_string(TurnMode mode);
template <>
std::optional<TurnMode> parse_wire<TurnMode>(std::string_view text);

struct TwoSidedDto {
    TurnMode turn = TurnMode::EndForEnd;
    std::vector<Vec2> pins;
    double hole_diameter = 0.0;
    double pitch = 0.0;
};

struct OptimizationConfigDto {
    bool cross_operation_ordering_enabled = false;
    double collinear_tolerance = 0.0;
    double arc_fit_xy_tolerance = 0.0;
    double arc_fit_z_tolerance = 0.0;
    double arc_fit_min_arc_length = 0.0;
    double arc_fit_min_arc_angle = 0.0;  // degrees
    double voxel_resolution = 0.0;
    bool auto_voxel_resolution = false;
};

struct ProjectSummaryDto {
    std::string id;
    std::string name;
    std::optional<std::string> path;
    int64_t revision = 0;
    bool dirty = false;
    int32_t clients = 0;
    int32_t subscribers = 0;
};

struct UndoStateDto {
    bool can_undo = false;
    bool can_redo = false;
    std::optional<std::string> next_undo_description;
    std::optional<std::string> next_redo_description;
};

enum class JobState : uint8_t {
    Idle,
    CollectingOperations,
    CreatingStockVolume,
    MarkingVolumes,
    PreparingPaths,
    PlanningToolpath,
    ComputingStats,
    Complete,
    Cancelled,
    Failed,
};
std::string_view to_string(JobState state);
template <>
std::optional<JobState> parse_wire<JobState>(std::string_view text);

struct JobProgressDto {
    std::optional<std::string> current_operation_name;
    int32_t current = 0;
    int32_t total = 0;
    int32_t overall_percent = 0;
};

struct JobErrorDto {
    std::string kind;  // "planner" or "fatal"
    std::string message;
};

struct JobDto {
    std::string id;
    std::string project_id;
    JobState state = JobState::Idle;
    std::optional<JobProgressDto> progress;
    std::optional<JobErrorDto> error;
    lib_service::UtcTimestamp created_at;
    std::optional<lib_service::UtcTimestamp> completed_at;
    int64_t revision_at_start = 0;
};

nlohmann::ordered_json keep_outs_to_value(const std::vector<KeepOutDto>& records);
nlohmann::ordered_json waste_areas_to_value(const std::vector<WasteAreaDto>& records);
nlohmann::ordered_json two_sided_to_value(const TwoSidedDto& record);
nlohmann::ordered_json vec2_to_value(double x, double y);
nlohmann::ordered_json optimization_config_to_value(const OptimizationConfigDto& record);
nlohmann::ordered_json project_summary_to_value(const ProjectSummaryDto& record);
nlohmann::ordered_json undo_state_to_value(const UndoStateDto& record);
nlohmann::ordered_json job_to_value(const JobDto& record);

void keep_outs_to_json(std::string& out, const std::vector<KeepOutDto>& records);
void waste_areas_to_json(std::string& out, const std::vector<WasteAreaDto>& records);
void two_sided_to_json(std::string& out, const TwoSidedDto& record);
void optimization_config_to_json(std::string& out, const OptimizationConfigDto& record);
void project_summary_to_json(std::string& out, const ProjectSummaryDto& record);
void undo_state_to_json(std::string& out, const UndoStateDto& record);
void job_to_json(std::string& out, const JobDto& record);

}  // namespace velloran_server::records
