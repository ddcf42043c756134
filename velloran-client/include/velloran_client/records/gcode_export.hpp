#pragma once
// The G-code export: what the client asks for and the programs, warnings
// and setup sheet the server answers with. Texts of the server's word sets
// (`tool_type`, `units`) are kept as sent.

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "velloran_client/records/field.hpp"
#include "velloran_client/records/toolpath.hpp"

namespace velloran_client::records {

// The request body. `z_datum` ("STOCK_TOP" or "SPOILBOARD", sent as given)
// and `per_tool_files` go out as null when none, which the server takes as
// the project's datum and false; `include_gcode` is left out when none.
struct GcodeExportRequest {
    std::optional<std::string> z_datum;
    std::optional<bool> per_tool_files;
    std::optional<bool> include_gcode;
    friend bool operator==(const GcodeExportRequest&, const GcodeExportRequest&) = default;
};

// The body as a JSON object, members in the order above.
JsonValue gcode_export_request_value(const GcodeExportRequest& request);

// The program's extent as its header states it, in its units and Z frame.
struct GcodeBoundsDto {
    double min_x = 0.0;
    double max_x = 0.0;
    double min_y = 0.0;
    double max_y = 0.0;
    double min_z = 0.0;
    double max_z = 0.0;
    friend bool operator==(const GcodeBoundsDto&, const GcodeBoundsDto&) = default;
};

struct ValueRangeDto {
    double min = 0.0;
    double max = 0.0;
    friend bool operator==(const ValueRangeDto&, const ValueRangeDto&) = default;
};

// What a caller checks of a program before running it.
struct GcodeProgramSummaryDto {
    uint64_t line_count = 0;
    std::string units;  // "mm" or "in" as sent
    std::optional<GcodeBoundsDto> bounds;
    std::optional<ValueRangeDto> feed;  // F words, units per minute
    std::optional<ValueRangeDto> s;     // nonzero S words: RPM or laser power
    double estimated_seconds = 0.0;
    friend bool operator==(const GcodeProgramSummaryDto&, const GcodeProgramSummaryDto&) = default;
};

struct GcodeProgramDto {
    std::string name;                    // the file name without extension
    std::string tool_type;               // "rotary", "laser" or "drag" as sent
    std::optional<std::string> gcode;    // only when the texts were asked for
    std::optional<int32_t> tool_number;  // a per-tool file's tool
    std::optional<std::string> tool_name;
    GcodeProgramSummaryDto summary;
    friend bool operator==(const GcodeProgramDto&, const GcodeProgramDto&) = default;
};

// `warnings` and `issues` null read as empty lists; `programs`, `summary` and the
// texts and numbers refuse null.
struct GcodeExportDto {
    std::vector<GcodeProgramDto> programs;  // in the order they run
    std::vector<std::string> warnings;
    std::string setup_sheet_name;            // without extension
    std::optional<std::string> setup_sheet;  // only when the texts were asked for
    // The critical issues of the project the programs were written from;
    // empty when it passes its checks (and when the key is missing).
    std::vector<ValidationIssueDto> issues;
    friend bool operator==(const GcodeExportDto&, const GcodeExportDto&) = default;
};

const RecordSpec& record_spec(std::type_identity<GcodeBoundsDto>);
const RecordSpec& record_spec(std::type_identity<ValueRangeDto>);
const RecordSpec& record_spec(std::type_identity<GcodeProgramSummaryDto>);
const RecordSpec& record_spec(std::type_identity<GcodeProgramDto>);
const RecordSpec& record_spec(std::type_identity<GcodeExportDto>);

}  // namespace velloran_client::records
