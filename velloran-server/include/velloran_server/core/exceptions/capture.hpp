#pragma once
// Capturing failures: the process-wide hub that holds the current store and
// sink, and the capture with its two request wrappers. A capture never
// changes what the server answers; the caller decides the answer.
//
// Concurrency: the hub's reader-writer lock is held only to copy or replace
// its two handles. Any thread may capture; the sink is called outside every
// lock, possibly from several threads at once.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "velloran_server/core/exceptions/captured_exception.hpp"
#include "velloran_server/core/exceptions/exception_store.hpp"
#include "velloran_server/core/exceptions/server_error.hpp"
#include "velloran_server/server/records.hpp"

namespace velloran_server::core::exceptions {

inline constexpr std::string_view kExceptionsTarget = "velloran_server::core::exceptions";

// Receives every capture after it is stored. Must be thread-safe.
using ExceptionSink = std::function<void(const CapturedException&)>;

// Replaces the hub's store and sink (the previous ones are released). Until
// the first call the hub holds a fresh store and a sink that does nothing.
void install_exception_hub(std::shared_ptr<ExceptionStore> store, ExceptionSink sink);
// The store the hub holds now.
std::shared_ptr<ExceptionStore> current_exception_store();

// Records one failure: the class and causes of `error`, the calling thread's
// stack when `with_trace` is set, an id from the current store, the wall
// clock; stores it, logs it under kExceptionsTarget (error for a traced
// engine failure, warn for another traced one, info without trace) and hands
// it to the sink. Gives the record.
CapturedException capture_exception(std::string source, std::optional<std::string> project_id,
                                    const ServerError& error,
                                    std::optional<nlohmann::ordered_json> context, bool with_trace);

// The source ("<METHOD> <path>") and the context (every path parameter as a
// string, in ascending byte order of the names) of a request.
std::pair<std::string, nlohmann::ordered_json> request_capture_context(
    const server::ApiRequest& request);

// Captures a failure of a request with its stack: for failures nobody
// expected. The project is the path parameter "id" when the route has one.
void capture_request_error_traced(const server::ApiRequest& request, const ServerError& error);
// The same without a stack: for requests a handler refuses after checking.
void capture_request_error(const server::ApiRequest& request, const ServerError& error);

}  // namespace velloran_server::core::exceptions
