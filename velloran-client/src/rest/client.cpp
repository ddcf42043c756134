/*
 * Sets up an API client from a base URL and options, and holds the defaults for retries and
 * time-outs. The transport, the origin and the event stream's address are all derived once, at
 * construction, and the finished client is handed out as const. The health query shows the usual
 * path: build a request, send it with retries, read the answer into a record.
 */
#include "velloran_client/rest/client.hpp"

#include <algorithm>
#include <thread>
#include <utility>

#include "velloran_client/rest/request.hpp"

namespace velloran_client::rest {

namespace {

constexpr std::string_view kSchemeMark = "://";

}  // namespace

Duration default_retry_delay(uint32_t attempt) {
    constexpr Duration kFirst = std::chrono::milliseconds(100);
    constexpr Duration kMost = std::chrono::seconds(2);
    // Doubles from 100 ms: attempt 0 waits 100 ms, 3 waits 800 ms, and 5 would give 3200 ms but is
    // cut to 2 s. Capping the exponent keeps the shift from overflowing for large attempt numbers.
    const uint32_t exponent = std::min<uint32_t>(attempt, 16);
    return std::min<Duration>(kFirst * (int64_t{1} << exponent), kMost);
}

ClientOptions window_client_options() {
    ClientOptions options;
    // No limit on a whole request; establishing a connection is still bounded below.
    options.request_timeout = std::nullopt;
    options.replica_sync_timeout = std::chrono::seconds(30);
    options.watchdog_period = std::chrono::seconds(2);
    options.retry_policy = std::make_shared<DefaultRetryPolicy>();
    options.attempts = 3;
    options.connect_timeout = std::chrono::seconds(60);
    return options;
}

std::string url_origin(std::string_view url) {
    const size_t mark = url.find(kSchemeMark);
    const size_t from = mark == std::string_view::npos ? 0 : mark + kSchemeMark.size();
    const size_t end = url.find_first_of("/?#", from);
    return std::string(url.substr(0, end));
}

std::string events_url_of(std::string_view base_url) {
    const std::string origin = url_origin(base_url);
    const size_t mark = origin.find(kSchemeMark);
    const std::string_view authority =
        mark == std::string::npos ? std::string_view(origin)
                                  : std::string_view(origin).substr(mark + kSchemeMark.size());
    const bool secure = origin.size() >= 8 && origin.starts_with("https://");
    return std::string(secure ? "wss" : "ws") + "://" + std::string(authority) + "/v1/events";
}

std::shared_ptr<const ApiClient> new_api_client(std::string base_url, ClientOptions options) {
    AgentSettings settings;
    settings.request_timeout = options.request_timeout;
    settings.connect_timeout = options.connect_timeout;
    settings.proxy = proxy_from_environment();

    auto client = std::make_shared<ApiClient>();
    client->transport = new_http_agent(std::move(settings));
    client->origin = url_origin(base_url);
    client->events_url = events_url_of(base_url);
    // Moved only after the two addresses above were derived from it.
    client->base_url = std::move(base_url);
    client->retry_policy = options.retry_policy;
    client->attempts = options.attempts;
    // Comes after the reads of single options, because it empties them.
    client->options = std::move(options);
    client->sleep = [](Duration pause) { std::this_thread::sleep_for(pause); };
    return client;
}

const records::RecordSpec& record_spec(std::type_identity<HealthDto>) {
    static constexpr records::FieldSpec kFields[] = {
        records::field<&HealthDto::status>("status"),
        records::field<&HealthDto::uptime_ms>("uptime_ms"),
    };
    static constexpr records::RecordSpec kSpec{"HealthDto", "struct HealthDto", kFields};
    return kSpec;
}

std::expected<HealthDto, ClientError> fetch_health(const ApiClient& client) {
    PreparedRequest request = new_request(client, "GET", "/health");
    // The agent takes the earlier of this and its own time-out, so the query stays bounded even
    // when the client sets no request limit.
    request.timeout = kHealthTimeout;
    auto response = send_with_retries(client, request);
    if (!response)
        return std::unexpected(std::move(response.error()));
    return read_record_answer<HealthDto>(*response);
}

}  // namespace velloran_client::rest
