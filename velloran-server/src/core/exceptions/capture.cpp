#include "velloran_server/core/exceptions/capture.hpp"

#include <shared_mutex>

#define BOOST_STACKTRACE_USE_BACKTRACE
#include <boost/stacktrace.hpp>

#include "lib_base/log.hpp"
#include "lib_service/clock.hpp"

namespace velloran_server::core::exceptions {

namespace {

struct ExceptionHub {
    std::shared_mutex mutex;
    std::shared_ptr<ExceptionStore> store = std::make_shared<ExceptionStore>();
    std::shared_ptr<const ExceptionSink> sink;  // null: captures reach no sink
};

ExceptionHub& hub() {
    static ExceptionHub instance;
    return instance;
}

int64_t unix_millis_now() {
    const lib_service::UtcTimestamp now = lib_service::utc_now();
    if (now.seconds < 0)
        return 0;
    return now.seconds * 1000 + now.nanos / 1000000;
}

// The calling thread's stack, rendered with file and line per frame.
[[gnu::noinline]] std::string rendered_stack() {
    return boost::stacktrace::to_string(boost::stacktrace::stacktrace());
}

void capture_for_request(const server::ApiRequest& request, const ServerError& error,
                         bool with_trace) {
    auto [source, context] = request_capture_context(request);
    std::optional<std::string> project;
    if (const auto id = request.params.find("id"); id != request.params.end())
        project = id->second;
    capture_exception(std::move(source), std::move(project), error, std::move(context), with_trace);
}

}  // namespace

void install_exception_hub(std::shared_ptr<ExceptionStore> store, ExceptionSink sink) {
    auto shared_sink = sink ? std::make_shared<const ExceptionSink>(std::move(sink)) : nullptr;
    std::shared_ptr<ExceptionStore> old_store;
    std::shared_ptr<const ExceptionSink> old_sink;
    {
        std::unique_lock lock(hub().mutex);
        old_store = std::exchange(hub().store, std::move(store));
        old_sink = std::exchange(hub().sink, std::move(shared_sink));
    }
    // The previous pair is released here, outside the lock.
}

std::shared_ptr<ExceptionStore> current_exception_store() {
    std::shared_lock lock(hub().mutex);
    return hub().store;
}

CapturedException capture_exception(std::string source, std::optional<std::string> project_id,
                                    const ServerError& error,
                                    std::optional<nlohmann::ordered_json> context,
                                    bool with_trace) {
    std::shared_ptr<ExceptionStore> store;
    std::shared_ptr<const ExceptionSink> sink;
    {
        std::shared_lock lock(hub().mutex);
        store = hub().store;
        sink = hub().sink;
    }

    const std::string exception_class = error.class_name();
    std::vector<ExceptionCause> causes = cause_chain(error);
    // Taken here, unconditionally: the stack of the code that records the
    // failure, not of where it was raised.
    const std::string trace = with_trace ? "\n" + rendered_stack() : std::string();

    CapturedException record;
    record.id = store->draw_id();
    record.timestamp_ms = unix_millis_now();
    record.source = std::move(source);
    record.project_id = std::move(project_id);
    record.exception_class = exception_class;
    record.message = error.to_string();
    record.libcam_origin = error.is_engine();
    record.stack_trace = exception_class + ": " + *record.message + trace;
    record.causes = std::move(causes);
    if (context)
        record.context = std::move(*context);
    store->append(record);

    const lib_base::log::Level level = !with_trace         ? lib_base::log::Level::Info
                                       : error.is_engine() ? lib_base::log::Level::Error
                                                           : lib_base::log::Level::Warn;
    lib_base::log::write(level, kExceptionsTarget,
                         "Captured exception [{}] from {} (project={}): {}: {}{}", record.id,
                         record.source, record.project_id.value_or("none"), record.exception_class,
                         *record.message, trace);

    if (sink)
        (*sink)(record);
    return record;
}

std::pair<std::string, nlohmann::ordered_json> request_capture_context(
    const server::ApiRequest& request) {
    std::string source = std::string(server::to_string(request.method)) + " " + request.path;
    // The parameters are held ordered by name already.
    nlohmann::ordered_json context = nlohmann::ordered_json::object();
    for (const auto& [name, value] : request.params)
        context[name] = value;
    return {std::move(source), std::move(context)};
}

void capture_request_error_traced(const server::ApiRequest& request, const ServerError& error) {
    capture_for_request(request, error, true);
}

void capture_request_error(const server::ApiRequest& request, const ServerError& error) {
    capture_for_request(request, error, false);
}

}  // namespace velloran_server::core::exceptions
