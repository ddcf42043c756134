#pragma once
// The client's record of one project's summary and setup, `ProjectDto`, and
// of one open project as a whole at one revision, `ProjectStateDto`: the
// project record's keys flattened beside the lists `parts`, `groups` and
// `operations` in one object (the answer of GET /projects/{project_id} and
// the payload of the `project.snapshot` event). Every key may be missing;
// `skim_lifts` is the one field whose default is not zero, empty or none.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "velloran_client/records/field.hpp"
#include "velloran_client/records/group.hpp"
#include "velloran_client/records/operation.hpp"
#include "velloran_client/records/part.hpp"
#include "velloran_client/records/path_ref.hpp"
#include "velloran_client/records/setup.hpp"

namespace velloran_client::records {

// One project open on the server, as the list of open projects and the
// "projects" channel's events give it. Other keys are skipped, so that a
// whole project record reads as its summary.
struct ProjectSummaryDto {
    std::string id;
    std::string name;
    std::optional<std::string> path;  // none before the first save
    int64_t revision = 0;
    bool dirty = false;
    // Acquisitions by open and new-project requests not yet closed.
    int32_t clients = 0;
    // Live event-stream connections on the project's channel.
    int32_t subscribers = 0;
    friend bool operator==(const ProjectSummaryDto&, const ProjectSummaryDto&) = default;
};

struct ProjectDto {
    std::string id;
    std::string name;
    std::optional<std::string> path;  // the project file
    // The revision the record was read at.
    int64_t revision = 0;
    // Changes not saved yet.
    bool dirty = false;
    // Acquisitions by open and new-project requests not yet closed.
    int32_t clients = 0;
    // Live event-stream connections on the project's channel.
    int32_t subscribers = 0;
    std::optional<std::string> machine_id;
    std::optional<std::string> material;  // free text, matched by name
    Vec3 stock;                           // width, depth, height
    // X/Y zero's distance from the stock's front-left corner.
    Vec2 xy_zero;
    double clearance = 0.0;
    double safe_z = 0.0;
    // A lift inside an operation skims over the material.
    bool skim_lifts = true;
    std::optional<std::string> notes;
    // The default descent move operations inherit.
    std::optional<EntryStrategyDto> entry_strategy;
    OptimizationConfigDto optimization;
    std::string z_datum;  // "STOCK_TOP" or "SPOILBOARD" as sent
    // "G54" to "G59" as sent; none: the dialect's default.
    std::optional<std::string> work_offset;
    // The back of a two-sided job; none: as `work_offset`.
    std::optional<std::string> back_work_offset;
    std::optional<TwoSidedDto> two_sided;
    std::vector<WasteAreaDto> waste_areas;  // in the order added
    std::vector<KeepOutDto> keep_outs;      // in the order added
    friend bool operator==(const ProjectDto&, const ProjectDto&) = default;
};

struct ProjectStateDto {
    ProjectDto project;
    std::vector<PartStateDto> parts;
    std::vector<GroupDto> groups;
    // Every node of the operation tree, groups included, in server order.
    std::vector<OperationDto> operations;
    friend bool operator==(const ProjectStateDto&, const ProjectStateDto&) = default;
};

const RecordSpec& record_spec(std::type_identity<ProjectSummaryDto>);
const RecordSpec& record_spec(std::type_identity<ProjectDto>);

// The field (1 to 23, in declared order) a key names, compared byte for
// byte; none for any other key.
std::optional<size_t> project_dto_field(std::string_view key);

// The project record from the members the project-state reader set aside:
// those whose keys are its fields, in their order (a field met twice fails
// naming its key); the others are left to the caller, which drops them.
[[nodiscard]] ReadResult<ProjectDto> read_project_dto_flattened(
    std::span<const SetAsideEntry> entries);

// The project record by itself (the answer of the new-project request), an
// object whose other keys are skipped or the field-order array; the reader
// stands at the value and the caller checks what follows it.
[[nodiscard]] bool read_project_dto(TextReader& in, ProjectDto& out);

struct ProjectStateCodec {
    static bool read_text(TextReader& in, ProjectStateDto& out);
    static bool read_value(ValueReader& in, const JsonValue& value, ProjectStateDto& out);
};
template <>
struct DefaultCodec<ProjectStateDto> {
    using type = ProjectStateCodec;
};

// The state from a parsed value (the `project.snapshot` payload's member).
[[nodiscard]] ReadResult<ProjectStateDto> read_project_state_value(const JsonValue& value);

}  // namespace velloran_client::records
