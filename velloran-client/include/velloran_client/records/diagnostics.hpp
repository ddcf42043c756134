#pragma once
// What the server tells about itself for a bug report (the answer of GET
// /diagnostics): the server and its system, its last API calls, the last
// failures it caught and the state of every open project. Read from the
// answer only, written back as indented text into the report. The counts
// and orders the server keeps are not checked.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "velloran_client/records/field.hpp"

namespace velloran_client::records {

struct ServerInfoDto {
    std::string version;
    std::string os;
    std::string arch;
    int64_t uptime_ms = 0;
    std::string library;  // the library database, the home folder as "~"
    friend bool operator==(const ServerInfoDto&, const ServerInfoDto&) = default;
};

// One call the server answered.
struct CallDto {
    int64_t at_ms = 0;      // Unix milliseconds
    std::string operation;  // the route's operation name; empty when none served it
    std::string method;
    std::string path;
    uint16_t status = 0;
    int64_t duration_ms = 0;
    std::optional<std::string> error;  // a failed call's code and message
    friend bool operator==(const CallDto&, const CallDto&) = default;
};

struct CauseDto {
    std::string exception_class;
    std::optional<std::string> message;
    friend bool operator==(const CauseDto&, const CauseDto&) = default;
};

// One failure the server caught. `causes` and `context` read null as
// empty; `context` keeps its members as sent, in the order of the text.
struct CapturedExceptionDto {
    std::string id;
    int64_t timestamp_ms = 0;  // Unix milliseconds
    std::string source;        // "POST /projects/{id}/operations", "toolpath-job", ...
    std::optional<std::string> project_id;
    std::string exception_class;
    std::optional<std::string> message;
    bool libcam_origin = false;  // raised inside the CAM engine
    std::string stack_trace;
    std::vector<CauseDto> causes;
    JsonValue context = JsonValue::object();
    friend bool operator==(const CapturedExceptionDto&, const CapturedExceptionDto&) = default;
};

struct EventSummaryDto {
    int64_t revision = 0;
    std::string kind;
    friend bool operator==(const EventSummaryDto&, const EventSummaryDto&) = default;
};

struct ProjectDiagnosticsDto {
    std::string project_id;
    std::string name;
    std::optional<std::string> save_path;  // the home folder as "~"
    bool dirty = false;
    int64_t revision = 0;
    uint64_t undo_depth = 0;
    uint64_t redo_depth = 0;
    std::vector<EventSummaryDto> events;
    friend bool operator==(const ProjectDiagnosticsDto&, const ProjectDiagnosticsDto&) = default;
};

struct DiagnosticsDto {
    ServerInfoDto server;
    std::vector<CallDto> calls;
    std::vector<CapturedExceptionDto> exceptions;
    std::vector<ProjectDiagnosticsDto> projects;
    friend bool operator==(const DiagnosticsDto&, const DiagnosticsDto&) = default;
};

const RecordSpec& record_spec(std::type_identity<ServerInfoDto>);
const RecordSpec& record_spec(std::type_identity<CallDto>);
const RecordSpec& record_spec(std::type_identity<CauseDto>);
const RecordSpec& record_spec(std::type_identity<CapturedExceptionDto>);
const RecordSpec& record_spec(std::type_identity<EventSummaryDto>);
const RecordSpec& record_spec(std::type_identity<ProjectDiagnosticsDto>);
const RecordSpec& record_spec(std::type_identity<DiagnosticsDto>);

// The record from the whole text of the answer.
[[nodiscard]] ReadResult<DiagnosticsDto> read_diagnostics(std::string_view text);

// The record as indented JSON: every field under its key in declared
// order, none as null, one member or element a line, two spaces a level
// and ": " after each key. Text that is not UTF-8 is written with U+FFFD in
// place of its bad bytes.
std::string write_diagnostics(const DiagnosticsDto& diagnostics);

}  // namespace velloran_client::records
