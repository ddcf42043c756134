/*
 * Polls the health route of a server on this machine until it answers or a time bound runs out,
 * doubling the pause between probes up to a limit. The settings can replace both the clock and the
 * sleep.
 */
#include "velloran_client/rest/server_wait.hpp"

#include <algorithm>
#include <thread>

#include "velloran_client/duration_text.hpp"

namespace velloran_client::rest {

std::expected<std::shared_ptr<const ApiClient>, std::string> probe_until_healthy(
    uint16_t port, const ServerWaitSettings& settings) {
    const auto now = [&settings] {
        return settings.now ? settings.now() : std::chrono::steady_clock::now();
    };
    auto client =
        new_api_client("http://localhost:" + std::to_string(port), settings.client_options);
    const auto deadline = now() + settings.bound;
    Duration pause = kFirstHealthPause;
    for (;;) {
        if (fetch_health(*client)) {
            return client;
        }
        // The check follows the probe, so even a bound of zero gets one request. The time is not
        // checked during a pause or a probe, so the wait can overrun the bound by one of each.
        if (now() >= deadline) {
            return std::unexpected("the server on port " + std::to_string(port) +
                                   " did not answer GET /health within " +
                                   compact_duration(settings.bound));
        }
        if (settings.sleep) {
            settings.sleep(pause);
        } else {
            std::this_thread::sleep_for(pause);
        }
        pause = std::min(pause * 2, kLongestHealthPause);
    }
}

}  // namespace velloran_client::rest
