#pragma once
// Wire records of a whole project: `ProjectDto` (the summary's seven keys,
// then the project's own settings) and `ProjectStateDto` (a `ProjectDto`,
// then every part with its paths, every group and every operation, all at
// one revision). The common rules of operation_record.hpp hold; both
// writers give the same text.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "velloran_server/records/operation_record.hpp"
#include "velloran_server/records/part_record.hpp"
#include "velloran_server/records/setup_record.hpp"

namespace velloran_server::records {

struct ProjectDto {
    // Written as the record's first seven keys.
    ProjectSummaryDto summary;
    std::optional<std::string> machine_id;
    std::string material;  // "" when none was chosen
    Vec3 stock;            // width, depth, height
    Vec2 xy_zero;
    double clearance = 0.0;
    double safe_z = 0.0;
    bool skim_lifts = false;
    std::optional<std::string> notes;
    std::optional<EntryStrategyDto> entry_strategy;
    OptimizationConfigDto optimization;
    std::string z_datum;  // "STOCK_TOP" or "SPOILBOARD"
    std::optional<std::string> work_offset;
    std::optional<std::string> back_work_offset;
    std::optional<TwoSidedDto> two_sided;
    std::vector<WasteAreaDto> waste_areas;
    std::vector<KeepOutDto> keep_outs;
};

// One element of `parts`: the part record's keys, then `paths`.
struct PartStateDto {
    PartDto part;
    std::vector<PathDto> paths;
};

// A shared, immutable operation record, as the operation-record cache hands
// it out.
using SharedOperationDto = std::shared_ptr<const OperationDto>;

struct ProjectStateDto {
    ProjectDto project;
    std::vector<PartStateDto> parts;
    std::vector<GroupDto> groups;
    std::vector<SharedOperationDto> operations;
};

nlohmann::ordered_json project_dto_to_value(const ProjectDto& record);
nlohmann::ordered_json project_state_to_value(const ProjectStateDto& record);
nlohmann::ordered_json operations_to_value(const std::vector<SharedOperationDto>& records);

void project_dto_to_json(std::string& out, const ProjectDto& record);
void project_state_to_json(std::string& out, const ProjectStateDto& record);
void operations_to_json(std::string& out, const std::vector<SharedOperationDto>& records);

}  // namespace velloran_server::records
