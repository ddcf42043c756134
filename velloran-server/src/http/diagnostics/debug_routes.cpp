/*
 * Exposes the store of captured exceptions over HTTP: list, look up by id, and clear. The route
 * table binds each handler to the same shared store, and the handlers turn what it returns into
 * JSON responses.
 */
#include "velloran_server/http/diagnostics/debug_routes.hpp"

#include <charconv>

#include "http/support/path_params.hpp"
#include "lib_base/unicode.hpp"
#include "velloran_server/http/support/request.hpp"
#include "velloran_server/http/support/response.hpp"

namespace velloran_server::http::diagnostics {

using core::exceptions::ExceptionStore;
using server::ApiRequest;
using server::ApiResponse;

// Never fails: text that is not a whole 32-bit integer gives the default. So " 20 " gives 20 and
// "+5" gives 5, while "abc" and "3000000000" fall back.
int32_t capture_list_limit(const std::optional<std::string>& value) {
    if (!value)
        return kDefaultCaptureListLimit;
    std::string_view text = lib_base::unicode::trim_white_space(*value);
    // One optional sign; from_chars takes a "-" itself but no "+".
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        // Without this check "+-5" would lose its plus and be read as -5.
        if (text.starts_with('-'))
            return kDefaultCaptureListLimit;
    }
    if (text.empty() || text.starts_with('+'))
        return kDefaultCaptureListLimit;
    int32_t limit = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), limit);
    // Comparing `end` refuses trailing text such as "12abc", where `from_chars` stops after 12
    // without an error. Negative numbers pass and reach the store as they are.
    if (ec != std::errc() || end != text.data() + text.size())
        return kDefaultCaptureListLimit;
    return limit;
}

ApiResponse list_captured_exceptions(const ExceptionStore& store, const ApiRequest& request) {
    const int32_t limit = capture_list_limit(support::query_param(request, "limit"));
    const auto records = store.recent_captures(limit, support::query_param(request, "project_id"),
                                               support::query_param(request, "since"));
    std::string body;
    core::exceptions::append_json(body, records);
    return support::json_response(200, std::move(body));
}

ApiResponse get_captured_exception(const ExceptionStore& store, const ApiRequest& request) {
    const std::string id = support::path_param(request, "exc_id");
    const auto record = store.find(id);
    if (!record)
        return support::no_such("captured exception", id);
    std::string body;
    core::exceptions::append_json(body, *record);
    return support::json_response(200, std::move(body));
}

// The body is written by hand because a number needs no JSON escaping.
ApiResponse clear_captured_exceptions(ExceptionStore& store, const ApiRequest&) {
    return support::json_response(200, "{\"cleared\":" + std::to_string(store.clear()) + "}");
}

// Each lambda holds its own shared pointer, so the store lives as long as any of the routes. The
// list and clear routes share a path and are told apart by method alone.
std::vector<server::RouteEntry> debug_exception_routes(std::shared_ptr<ExceptionStore> store) {
    using server::Method;
    return {
        {"/debug/exceptions", "listCapturedExceptions",
         [store](const ApiRequest& r) { return list_captured_exceptions(*store, r); }, Method::Get},
        {"/debug/exceptions/{exc_id}", "getCapturedException",
         [store](const ApiRequest& r) { return get_captured_exception(*store, r); }, Method::Get},
        {"/debug/exceptions", "clearCapturedExceptions",
         [store](const ApiRequest& r) { return clear_captured_exceptions(*store, r); },
         Method::Delete},
    };
}

}  // namespace velloran_server::http::diagnostics
