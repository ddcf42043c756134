#pragma once
// The bounded computation of an operation's region, as the region route
// (GET /projects/{id}/operations/{opId}/region) runs it: with no lock of
// the session held, for at most kRegionTimeLimit and only while the client
// is there.

#include <chrono>
#include <expected>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "rid_uri/operation/operation_node.hpp"
#include "velloran_server/server/records.hpp"

namespace velloran_server::http::operations {

// The longest a region may take to compute.
inline constexpr std::chrono::seconds kRegionTimeLimit{20};

// The region of `node` as the route answers it (none inside for no
// region), computed until `deadline` and while the client is there
// (support::client_gone); otherwise the route's 422 answer saying which
// bound stopped it, or its 500 for an engine failure.
[[nodiscard]] std::expected<std::optional<std::shared_ptr<const nlohmann::ordered_json>>,
                            server::ApiResponse>
bounded_region(const server::ApiRequest& request, const rid_uri::operation::OperationNode& node,
               std::chrono::steady_clock::time_point deadline);

}  // namespace velloran_server::http::operations
