#include "velloran_server/http/service/service_routes.hpp"

#include <limits>

#include <fmt/core.h>

#include "velloran_server/http/support/response.hpp"

namespace velloran_server::http::service {

int64_t uptime_ms(std::chrono::steady_clock::time_point started,
                  std::chrono::steady_clock::time_point now) {
    if (now <= started)
        return 0;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - started);
    // A steady clock's span always fits; the bound only documents the rule.
    return std::min<int64_t>(elapsed.count(), std::numeric_limits<int64_t>::max());
}

server::ApiResponse health_check(std::chrono::steady_clock::time_point started,
                                 const server::ApiRequest&) {
    const int64_t uptime = uptime_ms(started, std::chrono::steady_clock::now());
    return support::json_response(200, fmt::format(R"({{"status":"ok","uptime_ms":{}}})", uptime));
}

server::ApiResponse serve_api_document(const std::shared_ptr<const std::string>& document,
                                       const server::ApiRequest&) {
    server::ApiResponse answer;
    answer.status = 200;
    answer.headers.emplace_back("Content-Type", "application/json");
    answer.body = *document;
    return answer;
}

}  // namespace velloran_server::http::service
