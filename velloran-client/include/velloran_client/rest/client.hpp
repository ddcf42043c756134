#pragma once
// The client's handle on one server: its options, the HTTP agent it sends
// through, the REST origin and the event-stream URL derived from the base
// URL, and the health probe. Built once by new_api_client, immutable, shared
// by every thread that calls the server; the calls take no lock of their own
// and block their calling thread through attempts and pauses.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "velloran_client/client_error.hpp"
#include "velloran_client/records/field.hpp"
#include "velloran_client/rest/transport.hpp"

namespace velloran_client::rest {

using Duration = std::chrono::nanoseconds;

// The pause before the next attempt after the attempt with 0-based index n
// failed. Stateless and shared.
class RetryPolicy {
  public:
    virtual ~RetryPolicy() = default;
    virtual Duration delay(uint32_t attempt) const = 0;
};

// min(100 ms × 2^n, 2 s), the exponent capped at 16 first.
Duration default_retry_delay(uint32_t attempt);

class DefaultRetryPolicy final : public RetryPolicy {
  public:
    Duration delay(uint32_t attempt) const override { return default_retry_delay(attempt); }
};

struct ClientOptions {
    // One HTTP attempt as a whole; none: no bound.
    std::optional<Duration> request_timeout;
    // The read-your-writes waits of the replicas; none: no bound.
    std::optional<Duration> replica_sync_timeout;
    // The project replica's reconcile watchdog.
    std::optional<Duration> watchdog_period;
    std::shared_ptr<const RetryPolicy> retry_policy = std::make_shared<DefaultRetryPolicy>();
    uint32_t attempts = 3;
    // Establishing each connection, and the event-stream connection.
    Duration connect_timeout = std::chrono::seconds(60);
};

// The window's options: attempts 3 with the default policy, connections
// within 60 s, a watchdog every 2 s and writes awaited for at most 30 s in
// the replicas (a lost event or a dead replica thread fails the wait with
// ReplicaSyncTimeout instead of freezing the window).
ClientOptions window_client_options();

struct ApiClient {
    std::string base_url;  // as given
    std::string origin;    // url_origin of base_url: the prefix of every REST URL
    std::shared_ptr<const HttpTransport> transport;
    std::shared_ptr<const RetryPolicy> retry_policy;
    uint32_t attempts = 0;
    std::string events_url;
    ClientOptions options;
    // How the pauses between attempts are taken: the calling thread sleeps.
    // Tests put a recorder here.
    std::function<void(Duration)> sleep;
};

// Never fails; reads the proxy variables of the environment once, now.
std::shared_ptr<const ApiClient> new_api_client(std::string base_url, ClientOptions options);

// The text before the first "/", "?" or "#" after the first "://" (or from
// the start when there is none); the whole text when there is no such
// character.
std::string url_origin(std::string_view url);

// "ws" ("wss" for a base beginning exactly with "https://"), "://", the
// authority of the base's origin and "/v1/events".
std::string events_url_of(std::string_view base_url);

struct HealthDto {
    std::string status;
    uint64_t uptime_ms = 0;
    friend bool operator==(const HealthDto&, const HealthDto&) = default;
};

const records::RecordSpec& record_spec(std::type_identity<HealthDto>);

// How long one attempt of the health check waits: a server that accepts
// the connection and never answers fails it instead of stalling the start.
inline constexpr std::chrono::milliseconds kHealthTimeout{5000};

// GET /health, each attempt bounded by kHealthTimeout: the record, or the
// call's error.
[[nodiscard]] std::expected<HealthDto, ClientError> fetch_health(const ApiClient& client);

}  // namespace velloran_client::rest
