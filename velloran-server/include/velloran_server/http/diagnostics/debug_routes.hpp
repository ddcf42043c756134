#pragma once
// The debug routes over captured exceptions: a filtered list, one record by
// id, and clearing the store. Each takes the store's mutex only for its
// query; answers are written from copies.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "velloran_server/core/exceptions/exception_store.hpp"
#include "velloran_server/server/records.hpp"

namespace velloran_server::http::diagnostics {

// How many records the list answers when no usable `limit` is given.
inline constexpr int32_t kDefaultCaptureListLimit = 50;

// The `limit` query value: trimmed of Unicode white space, a signed 32-bit
// decimal with an optional sign; anything else (or none) gives 50.
int32_t capture_list_limit(const std::optional<std::string>& value);

// GET /debug/exceptions?limit=&project_id=&since=: a JSON array, newest first.
server::ApiResponse list_captured_exceptions(const core::exceptions::ExceptionStore& store,
                                             const server::ApiRequest& request);
// GET /debug/exceptions/{exc_id}: the record, or 404 "no such captured exception: {}".
server::ApiResponse get_captured_exception(const core::exceptions::ExceptionStore& store,
                                           const server::ApiRequest& request);
// DELETE /debug/exceptions: {"cleared":n}; numbering goes on.
server::ApiResponse clear_captured_exceptions(core::exceptions::ExceptionStore& store,
                                              const server::ApiRequest& request);

// The three rows, bound to the server's store.
std::vector<server::RouteEntry> debug_exception_routes(
    std::shared_ptr<core::exceptions::ExceptionStore> store);

}  // namespace velloran_server::http::diagnostics
