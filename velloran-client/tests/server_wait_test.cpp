// The window's wait for the server it started itself: probes of GET /health
// with doubling pauses (a loopback fake server, a refused port, and a
// server launched in this process on port 0), a launch error passed on
// untouched, and the bound after which a silent server is let go.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "fake_server.hpp"
#include "lib_service/address.hpp"
#include "velloran_client/rest/server_wait.hpp"
#include "velloran_server/launch/launch.hpp"

namespace velloran_client::rest::server_wait_test {
namespace {

using namespace std::chrono_literals;
using testing::FakeServer;
using testing::json_answer;
using testing::SeenRequest;

// A server handle that counts its releases.
struct FakeHandle {
    uint16_t port = 0;
    std::shared_ptr<std::atomic<int>> released;

    FakeHandle(uint16_t p, std::shared_ptr<std::atomic<int>> r) : port(p), released(std::move(r)) {}
    FakeHandle(FakeHandle&&) noexcept = default;
    FakeHandle& operator=(FakeHandle&&) noexcept = default;
    ~FakeHandle() {
        // A moved-from shared_ptr is null, so a handle passed along by moves adds one to the count
        // when its last holder is destroyed, not one for each move.
        if (released) {
            released->fetch_add(1);
        }
    }
};

struct FakeLaunchError {
    std::string message;
    std::string to_string() const { return message; }
};

using Launched = std::expected<FakeHandle, FakeLaunchError>;

// Pauses recorded instead of slept; time moves by them alone.
struct ScriptedTime {
    std::vector<int64_t> pauses_ms;
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::time_point{} + 1h;

    ServerWaitSettings settings(uint32_t attempts = 3) {
        ServerWaitSettings out;
        out.client_options.attempts = attempts;
        // Both functions capture this, so the ScriptedTime has to outlive the settings and
        // whatever keeps a copy of them. The pause that is recorded also moves the clock, which
        // lets the time bound be reached without real waiting.
        out.sleep = [this](Duration pause) {
            pauses_ms.push_back(
                std::chrono::duration_cast<std::chrono::milliseconds>(pause).count());
            now += pause;
        };
        out.now = [this] { return now; };
        return out;
    }
};

TEST(ServerWait, ProbesUntilHealthAnswersWithDoublingPauses) {
    struct Case {
        size_t failures;
        std::vector<int64_t> pauses;
    };
    // Pauses start at 20 ms and double up to a cap of 500: after 320 the next would be 640, so the
    // sixth, seventh and eighth failures each wait 500.
    const Case cases[] = {{0, {}}, {3, {20, 40, 80}}, {8, {20, 40, 80, 160, 320, 500, 500, 500}}};
    for (const Case& c : cases) {
        FakeServer server([&c](const SeenRequest& request, size_t index) {
            EXPECT_EQ(request.target, "/health");
            // An error status is no answer yet; any status text is one.
            return index < c.failures ? json_answer(503, R"({"code":"internal","message":"x"})")
                                      : json_answer(200, R"({"status":"warming"})");
        });
        auto released = std::make_shared<std::atomic<int>>(0);
        ScriptedTime time;
        auto waited =
            wait_for_server(Launched(FakeHandle(server.port(), released)), time.settings());
        ASSERT_TRUE(waited) << waited.error();
        EXPECT_EQ(time.pauses_ms, c.pauses);
        // One request for each failed probe and one for the good one. The client options allow
        // three attempts, yet a 503 must not be repeated inside a single probe, or the count would
        // exceed this.
        EXPECT_EQ(server.requests().size(), c.failures + 1);
        EXPECT_EQ(waited->server.port, server.port());
        EXPECT_EQ(waited->client->base_url, "http://localhost:" + std::to_string(server.port()));
        EXPECT_EQ(waited->client->options.replica_sync_timeout, Duration(30s));
        // The result now owns the handle, so nothing may be released while it is alive.
        EXPECT_EQ(released->load(), 0);
    }
}

TEST(ServerWait, ALaunchErrorComesBackUnchangedWithoutAProbe) {
    ScriptedTime time;
    const auto waited = wait_for_server(
        Launched(std::unexpected(FakeLaunchError{"cannot start the server runtime: no threads"})),
        time.settings());
    ASSERT_FALSE(waited);
    EXPECT_EQ(waited.error(), "cannot start the server runtime: no threads");
    // No recorded pause means the wait ended before its first sleep.
    EXPECT_TRUE(time.pauses_ms.empty());
}

TEST(ServerWait, ASilentServerIsReleasedAfterTheBound) {
    const uint16_t port = testing::refused_port();
    auto released = std::make_shared<std::atomic<int>>(0);
    ScriptedTime time;
    const auto waited = wait_for_server(Launched(FakeHandle(port, released)), time.settings(1));
    ASSERT_FALSE(waited);
    EXPECT_EQ(waited.error(), "the server on port " + std::to_string(port) +
                                  " did not answer GET /health within 30s");
    // The error result carries no handle, so the count is already one although the result is still
    // in scope.
    EXPECT_EQ(released->load(), 1);
    int64_t slept = 0;
    for (const int64_t pause : time.pauses_ms) {
        slept += pause;
        EXPECT_LE(pause, 500);
    }
    // The pauses run 20 + 40 + 80 + 160 + 320 = 620 ms and then 500 each; 59 of those bring the
    // sum to 30,120. The last pause is not cut short to fit the bound, so the sum may pass 30 s by
    // less than one full pause.
    EXPECT_GE(slept, 30'000);
    EXPECT_LT(slept, 30'500);
    EXPECT_EQ(time.pauses_ms.back(), 500);
}

TEST(ServerWait, TheWindowsOwnServerOnPortZero) {
    namespace launch = velloran_server::launch;
    auto waited = wait_for_server(
        launch::launch_server(lib_service::SocketAddress::v4({127, 0, 0, 1}, 0), std::nullopt));
    ASSERT_TRUE(waited) << waited.error();
    // Port 0 asks the system for a free port, so the handle must carry the port really bound, and
    // the client's base URL must be built from that one.
    ASSERT_NE(waited->server.port, 0);
    EXPECT_EQ(waited->client->base_url, "http://localhost:" + std::to_string(waited->server.port));
    const auto health = fetch_health(*waited->client);
    ASSERT_TRUE(health) << fmt_client_error(health.error());
    EXPECT_EQ(health->status, "ok");
    launch::stop_server(waited->server);
}

}  // namespace
}  // namespace velloran_client::rest::server_wait_test
