#pragma once
// The two fixed service routes: GET /health, the liveness probe, and
// GET /openapi.json, the API document. Neither touches a project, the
// library or a background thread, and neither takes a lock.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "velloran_server/server/records.hpp"

namespace velloran_server::http::service {

// Whole milliseconds from `started` to `now`, 0 when `now` lies before it,
// saturating at the largest signed 64-bit value.
int64_t uptime_ms(std::chrono::steady_clock::time_point started,
                  std::chrono::steady_clock::time_point now);

// 200 {"status":"ok","uptime_ms":n} measured from the server's start instant.
server::ApiResponse health_check(std::chrono::steady_clock::time_point started,
                                 const server::ApiRequest& request);

// 200 with the single header Content-Type application/json and a copy of
// the whole document as the body.
server::ApiResponse serve_api_document(const std::shared_ptr<const std::string>& document,
                                       const server::ApiRequest& request);

}  // namespace velloran_server::http::service
