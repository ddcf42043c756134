#include "velloran_server/server/api_document.hpp"

#include <nlohmann/json.hpp>

namespace velloran_server::server {

namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kDescription =
    "The HTTP API of a running Velloran server.\n\n"
    "## Concurrency model\n\n"
    "Writes to one project are serialized and atomic. Every project has a revision that "
    "grows by one per successful mutation; it is returned in the `X-Project-Revision` "
    "header and in the matching event. A project-scoped mutation answers only a "
    "`RevisionAck` (`{\"revision\": n}`), never the changed entity; creating and opening a "
    "project answer the full project state. A mutation may carry `If-Match` with a revision "
    "and gets 409 with the current revision when the project has moved on.\n\n"
    "## Idempotent retries\n\n"
    "An `Idempotency-Key` header makes a mutation safe to retry: the first answer is "
    "recorded (status, body and `X-Project-Revision`), and a retry with the same method, "
    "path and body gets the recorded answer without running again. Another request under a "
    "used key gets 422 `idempotency_key_reuse`; a retry racing the first request gets 409 "
    "`idempotency_key_conflict`. Keys live about ten minutes, up to a maximum count with the "
    "oldest evicted first, and do not survive a restart. Read-only requests (GET, and the "
    "compute-only POSTs ending in `:query` or `:validate` or under `/export/`) ignore the "
    "key.\n\n"
    "## Live updates\n\n"
    "Events arrive over the WebSocket at `/v1/events`.\n\n"
    "## Jobs\n\n"
    "Toolpath jobs are asynchronous and owned by the project rather than the client: any "
    "client sees and may cancel them, and they keep running when the starting client "
    "disconnects.";

Json tag(const char* name, const char* description) {
    return Json{{"name", name}, {"description", description}};
}

Json ref(const char* target) {
    return Json{{"$ref", target}};
}

Json json_content(Json schema) {
    return Json{{"application/json", Json{{"schema", std::move(schema)}}}};
}

Json answer(const char* description, Json schema) {
    return Json{{"description", description}, {"content", json_content(std::move(schema))}};
}

Json error_schema() {
    Json properties = Json::object();
    properties["code"] =
        Json{{"type", "string"},
             {"enum",
              {"not_found", "revision_conflict", "referential_conflict", "validation_failed",
               "unsaved_changes", "no_toolpath", "toolpaths_generating", "toolpaths_stale",
               "recovery_available", "file_exists", "not_a_default", "idempotency_key_conflict",
               "idempotency_key_reuse", "payload_too_large", "internal"}}};
    properties["message"] = Json{{"type", "string"}};
    properties["details"] = Json{{"type", "object"}};
    properties["current_revision"] = Json{{"type", "integer"}, {"format", "int64"}};
    return Json{{"type", "object"}, {"required", {"code", "message"}}, {"properties", properties}};
}

Json captured_exception_schema() {
    Json properties = Json::object();
    properties["id"] = Json{{"type", "string"}};
    properties["timestamp_ms"] = Json{{"type", "integer"}, {"format", "int64"}};
    properties["source"] = Json{{"type", "string"}};
    properties["project_id"] = Json{{"type", {"string", "null"}}};
    properties["exception_class"] = Json{{"type", "string"}};
    properties["message"] = Json{{"type", {"string", "null"}}};
    properties["libcam_origin"] = Json{{"type", "boolean"}};
    properties["stack_trace"] = Json{{"type", "string"}};
    properties["causes"] =
        Json{{"type", "array"}, {"items", ref("#/components/schemas/ExceptionCause")}};
    properties["context"] = Json{{"type", "object"}};
    return Json{{"type", "object"},
                {"required",
                 {"id", "timestamp_ms", "source", "exception_class", "libcam_origin", "stack_trace",
                  "causes", "context"}},
                {"properties", properties}};
}

Json exception_cause_schema() {
    Json properties = Json::object();
    properties["exception_class"] = Json{{"type", "string"}};
    properties["message"] = Json{{"type", {"string", "null"}}};
    return Json{{"type", "object"}, {"required", {"exception_class"}}, {"properties", properties}};
}

Json query_parameter(const char* name, Json schema, const char* description) {
    return Json{{"name", name},
                {"in", "query"},
                {"required", false},
                {"description", description},
                {"schema", std::move(schema)}};
}

Json debug_paths() {
    Json list = Json::object();
    list["tags"] = {"debug"};
    list["summary"] = "List captured exceptions, newest first";
    list["operationId"] = "listCapturedExceptions";
    list["parameters"] = {
        query_parameter("limit", Json{{"type", "integer"}, {"default", 50}},
                        "Most records to answer"),
        query_parameter("project_id", Json{{"type", "string"}}, "Only records of this project"),
        query_parameter("since", Json{{"type", "string"}}, "Only records after this id")};
    list["responses"] = {
        {"200",
         answer("The records", Json{{"type", "array"},
                                    {"items", ref("#/components/schemas/CapturedException")}})}};

    Json clear = Json::object();
    clear["tags"] = {"debug"};
    clear["summary"] = "Remove every captured exception";
    clear["operationId"] = "clearCapturedExceptions";
    clear["responses"] = {
        {"200", answer("How many records were removed",
                       Json{{"type", "object"},
                            {"properties", {{"cleared", Json{{"type", "integer"}}}}}})}};

    Json get = Json::object();
    get["tags"] = {"debug"};
    get["summary"] = "One captured exception";
    get["operationId"] = "getCapturedException";
    get["responses"] = {
        {"200", answer("The record", ref("#/components/schemas/CapturedException"))},
        {"404", ref("#/components/responses/NotFound")}};

    Json paths = Json::object();
    paths["/debug/exceptions"] = Json{{"get", list}, {"delete", clear}};
    paths["/debug/exceptions/{exc_id}"] = Json{{"parameters",
                                                {Json{{"name", "exc_id"},
                                                      {"in", "path"},
                                                      {"required", true},
                                                      {"schema", Json{{"type", "string"}}}}}},
                                               {"get", get}};
    return paths;
}

std::string build_document() {
    Json doc = Json::object();
    doc["openapi"] = "3.1.0";
    doc["info"] =
        Json{{"title", "Velloran Server"},
             {"version", "0.1.0"},
             {"summary", "In-process CAM server exposing rid-uri to multiple concurrent clients."},
             {"description", kDescription}};
    doc["servers"] = {
        Json{{"url", "http://localhost:8787/v1"}, {"description", "Local development server"}}};
    doc["tags"] = {tag("projects", "Project lifecycle and setup"),
                   tag("parts", "Imported geometry"),
                   tag("paths", "Individual paths belonging to parts"),
                   tag("groups", "Operation grouping"),
                   tag("operations", "CAM operations"),
                   tag("toolpaths", "Asynchronous toolpath computation"),
                   tag("export", "G-code and preview export"),
                   tag("library", "Tools, machines, materials, and presets (read and write)"),
                   tag("presets", "Reusable operation and feed/speed templates"),
                   tag("events", "WebSocket event stream"),
                   tag("undo", "Per-project undo / redo"),
                   tag("tuning", "Laser material-tuning test-grid generation"),
                   tag("preferences", "The app's settings, which apply to every open project")};
    doc["paths"] = debug_paths();
    Json components = Json::object();
    components["responses"] = {
        {"NotFound", answer("No such resource", ref("#/components/schemas/Error"))},
        {"PayloadTooLarge", answer("The request body is larger than the server's 32 MiB ceiling",
                                   ref("#/components/schemas/Error"))}};
    components["schemas"] = {{"Error", error_schema()},
                             {"CapturedException", captured_exception_schema()},
                             {"ExceptionCause", exception_cause_schema()}};
    doc["components"] = components;
    return doc.dump();
}

}  // namespace

const std::string& api_document_text() {
    static const std::string text = build_document();
    return text;
}

}  // namespace velloran_server::server
