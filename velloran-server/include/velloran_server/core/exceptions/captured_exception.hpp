#pragma once
// One captured failure and its JSON form. The value form (for the
// "server.exception" event) and the compact writer (for response bodies)
// give the same text.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "velloran_server/core/exceptions/server_error.hpp"

namespace velloran_server::core::exceptions {

struct CapturedException {
    // "exc-" and the store's sequence number.
    std::string id;
    // Unix milliseconds of the capture; 0 for a clock before 1970.
    int64_t timestamp_ms = 0;
    // "<METHOD> <path>" for a request, "toolpath-job" for a generation run.
    std::string source;
    std::optional<std::string> project_id;
    std::string exception_class;
    std::optional<std::string> message;
    bool libcam_origin = false;
    // Class, ": ", message, and for a traced capture a line feed and the
    // rendered stack of the capturing thread.
    std::string stack_trace;
    std::vector<ExceptionCause> causes;
    // Caller-supplied values in insertion order (an object, possibly empty);
    // for a request the path parameters only.
    nlohmann::ordered_json context = nlohmann::ordered_json::object();
};

// The record as a JSON value: the ten keys in wire order, absent
// `project_id` and `message` as null.
nlohmann::ordered_json to_json_value(const CapturedException& record);
// Appends the same object as compact JSON text.
void append_json(std::string& out, const CapturedException& record);
// Appends a JSON array of records.
void append_json(std::string& out, const std::vector<CapturedException>& records);

}  // namespace velloran_server::core::exceptions
