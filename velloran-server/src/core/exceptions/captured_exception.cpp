#include "velloran_server/core/exceptions/captured_exception.hpp"

#include <fmt/format.h>

#include "common/json_text.hpp"

namespace velloran_server::core::exceptions {

using detail::append_json_string;
using detail::to_valid_utf8;

namespace {

nlohmann::ordered_json optional_text(const std::optional<std::string>& text) {
    return text ? nlohmann::ordered_json(to_valid_utf8(*text)) : nlohmann::ordered_json(nullptr);
}

void append_optional_text(std::string& out, const std::optional<std::string>& text) {
    if (text)
        append_json_string(out, *text);
    else
        out += "null";
}

void append_key(std::string& out, std::string_view key) {
    out.push_back('"');
    out += key;
    out += "\":";
}

}  // namespace

nlohmann::ordered_json to_json_value(const CapturedException& record) {
    nlohmann::ordered_json causes = nlohmann::ordered_json::array();
    for (const auto& cause : record.causes) {
        nlohmann::ordered_json link = nlohmann::ordered_json::object();
        link["exception_class"] = to_valid_utf8(cause.exception_class);
        link["message"] = optional_text(cause.message);
        causes.push_back(std::move(link));
    }
    nlohmann::ordered_json value = nlohmann::ordered_json::object();
    value["id"] = to_valid_utf8(record.id);
    value["timestamp_ms"] = record.timestamp_ms;
    value["source"] = to_valid_utf8(record.source);
    value["project_id"] = optional_text(record.project_id);
    value["exception_class"] = to_valid_utf8(record.exception_class);
    value["message"] = optional_text(record.message);
    value["libcam_origin"] = record.libcam_origin;
    value["stack_trace"] = to_valid_utf8(record.stack_trace);
    value["causes"] = std::move(causes);
    value["context"] = record.context;
    return value;
}

void append_json(std::string& out, const CapturedException& record) {
    out += '{';
    append_key(out, "id");
    append_json_string(out, record.id);
    out += ',';
    append_key(out, "timestamp_ms");
    fmt::format_to(std::back_inserter(out), "{}", record.timestamp_ms);
    out += ',';
    append_key(out, "source");
    append_json_string(out, record.source);
    out += ',';
    append_key(out, "project_id");
    append_optional_text(out, record.project_id);
    out += ',';
    append_key(out, "exception_class");
    append_json_string(out, record.exception_class);
    out += ',';
    append_key(out, "message");
    append_optional_text(out, record.message);
    out += ',';
    append_key(out, "libcam_origin");
    out += record.libcam_origin ? "true" : "false";
    out += ',';
    append_key(out, "stack_trace");
    append_json_string(out, record.stack_trace);
    out += ',';
    append_key(out, "causes");
    out += '[';
    for (size_t i = 0; i < record.causes.size(); ++i) {
        if (i > 0)
            out += ',';
        out += '{';
        append_key(out, "exception_class");
        append_json_string(out, record.causes[i].exception_class);
        out += ',';
        append_key(out, "message");
        append_optional_text(out, record.causes[i].message);
        out += '}';
    }
    out += "],";
    append_key(out, "context");
    out += record.context.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    out += '}';
}

void append_json(std::string& out, const std::vector<CapturedException>& records) {
    out += '[';
    for (size_t i = 0; i < records.size(); ++i) {
        if (i > 0)
            out += ',';
        append_json(out, records[i]);
    }
    out += ']';
}

}  // namespace velloran_server::core::exceptions
