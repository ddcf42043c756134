// The server's connections as a local client meets them when others hold
// many open: the built server run alone over loopback.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "server_test.hpp"
#include "test_client.hpp"

namespace velloran::connections_api_test {
namespace {

using Clock = std::chrono::steady_clock;
using velloran_server::testing::HttpClient;

class Connections : public velloran_server::testing::ServerTest {};

// A TCP connection to 127.0.0.1:port that never sends a byte.
int silent_connection(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error("no socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        throw std::runtime_error("cannot connect");
    }
    return fd;
}

// As many connections as the server keeps, opened and never used, give
// their places back long before a kept-alive connection's 75 s: a new
// client is served within seconds.
TEST_F(Connections, ConnectionsNeverUsedDoNotLockOutANewClient) {
    constexpr int kServerKeeps = 512;
    std::vector<int> silent;
    for (int i = 0; i < kServerKeeps; ++i)
        silent.push_back(silent_connection(server_->port()));
    const Clock::time_point start = Clock::now();
    bool served = false;
    while (!served && Clock::now() - start < std::chrono::seconds(60)) {
        try {
            HttpClient fresh(server_->port());
            served = fresh.get("/health").status == 200;
        } catch (const std::runtime_error&) {
            // Closed at once while every place is taken.
        }
        if (!served)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The promise is the idle connection's 5 s (a connection that never
    // sends is closed then), against a kept-alive connection's 75 s: 20 s is
    // that time-out with room for 512 closes on a loaded machine.
    const double waited = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_TRUE(served);
    EXPECT_LT(waited, 20.0);
    for (const int fd : silent)
        ::close(fd);
}

// As many connections as the server keeps, each sending its request head a
// byte a second (a head may take 30 s, which such a trickle never reaches
// here), take every place; a client that sends its whole request is still
// answered, each of several in turn, in the place of a connection that has
// not sent a whole head.
TEST_F(Connections, ConnectionsTricklingTheirHeadsDoNotLockOutANewClient) {
    constexpr int kServerKeeps = 512;
    std::vector<int> trickling;
    for (int i = 0; i < kServerKeeps; ++i) {
        trickling.push_back(silent_connection(server_->port()));
        static constexpr char kStart[] = "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nX-";
        ::send(trickling.back(), kStart, sizeof kStart - 1, MSG_NOSIGNAL);
    }
    std::atomic<bool> done{false};
    std::thread trickle([&] {
        while (!done.load()) {
            for (const int fd : trickling)
                ::send(fd, "a", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            for (int i = 0; i < 10 && !done.load(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    std::this_thread::sleep_for(std::chrono::seconds(1));
    // Each new client is answered on its first try, not told 503.
    std::vector<std::unique_ptr<HttpClient>> fresh;
    for (int i = 0; i < 8; ++i) {
        fresh.push_back(std::make_unique<HttpClient>(server_->port()));
        const auto answer = fresh.back()->get("/health");
        EXPECT_EQ(answer.status, 200u) << "client " << i << ": " << answer.body;
    }
    done.store(true);
    trickle.join();
    for (const int fd : trickling)
        ::close(fd);
}

}  // namespace
}  // namespace velloran::connections_api_test
