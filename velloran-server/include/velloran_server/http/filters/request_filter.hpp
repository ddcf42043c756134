#pragma once
// The one function every API request passes through on the blocking pool:
// names the operation, applies the Idempotency-Key store to mutating
// requests, dispatches, records the answer for replays, logs the timing and
// appends the call log.

#include <string>

#include "velloran_server/server/api_state.hpp"
#include "velloran_server/server/records.hpp"

namespace velloran_server::http::filters {

// Never fails: every failure becomes an answer.
server::ApiResponse request_filter(const server::ApiState& state, server::ApiRequest request);

// "<METHOD> <path>?<query> <base64 SHA-256 of the body>"; the "?" is
// written even without a query.
std::string request_fingerprint(const server::ApiRequest& request);

// Whether the Idempotency-Key protocol applies: a non-blank key on a
// request that is not GET and not a compute-only one (":query",
// ":validate", "/export/").
bool idempotency_applies(const server::ApiRequest& request);

}  // namespace velloran_server::http::filters
