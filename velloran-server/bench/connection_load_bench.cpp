// A bounded load test on loopback, run by hand (never by CTest): 2,000 idle
// connections opened against a launched server while 8 keep-alive clients
// fetch /health. The clients must keep being served, the server must hold
// no more descriptors than its connection limit allows, and once the idle
// connections are closed new clients must be served again. Reports the
// clients' requests and worst latency during the flood, the most
// descriptors the server held, and its connection limit.

#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "lib_service/asio.hpp"

#include <benchmark/benchmark.h>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "lib_base/log.hpp"
#include "lib_service/serve.hpp"
#include "velloran_server/launch/config.hpp"
#include "velloran_server/launch/launch.hpp"
#include "velloran_server/launch/limits.hpp"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr size_t kIdleConnections = 2000;
constexpr size_t kClients = 8;
// The whole run ends within this time, whatever happens.
constexpr auto kRunLimit = std::chrono::seconds(60);

// The descriptors this process holds.
size_t open_descriptors() {
    size_t count = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (const dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] != '.')
                ++count;
        }
        ::closedir(dir);
    }
    return count > 0 ? count - 1 : 0;  // the directory itself
}

// One GET /health on a kept-alive connection; whether it was answered 200.
bool health(tcp::socket& socket, uint16_t port) {
    bhttp::request<bhttp::string_body> request(bhttp::verb::get, "/health", 11);
    request.set(bhttp::field::host, "127.0.0.1:" + std::to_string(port));
    boost::system::error_code ec;
    bhttp::write(socket, request, ec);
    beast::flat_buffer buffer;
    bhttp::response<bhttp::string_body> response;
    if (!ec)
        bhttp::read(socket, buffer, response, ec);
    return !ec && response.result_int() == 200;
}

void BM_IdleFloodWhileClientsFetchHealth(benchmark::State& state) {
    lib_base::log::set_sink(nullptr, lib_base::log::Level::Error);
    // The clients' sockets live in this process beside the server's.
    (void)lib_service::raise_descriptor_limit();
    for (auto _ : state) {
        const auto deadline = Clock::now() + kRunLimit;
        const size_t before = open_descriptors();
        auto server = velloran_server::launch::launch_server(
            lib_service::SocketAddress::v4({127, 0, 0, 1}, 0), std::nullopt);
        if (!server) {
            state.SkipWithError(server.error().to_string().c_str());
            return;
        }
        const uint16_t port = server->port;
        const tcp::endpoint endpoint{asio::ip::make_address("127.0.0.1"), port};
        // What the launched server holds before any connection.
        const size_t base = open_descriptors();
        const auto limits = velloran_server::launch::serve_limits(
            velloran_server::launch::starter_config("unused"),
            lib_service::raise_descriptor_limit().value_or(1024));
        const size_t limit = limits ? *limits->max_connections : 0;

        asio::io_context io;
        std::atomic<bool> flooding{true};
        std::atomic<bool> stop{false};
        std::atomic<uint64_t> served{0};
        std::atomic<uint64_t> failed{0};
        std::atomic<int64_t> worst_us{0};
        std::vector<std::thread> clients;
        std::vector<std::unique_ptr<tcp::socket>> client_sockets;
        for (size_t i = 0; i < kClients; ++i) {
            client_sockets.push_back(std::make_unique<tcp::socket>(io));
            client_sockets.back()->connect(endpoint);
        }
        for (size_t i = 0; i < kClients; ++i) {
            clients.emplace_back([&, socket = client_sockets[i].get()] {
                while (!stop && Clock::now() < deadline) {
                    const auto start = Clock::now();
                    const bool ok = health(*socket, port);
                    const auto us =
                        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start)
                            .count();
                    if (!flooding)
                        continue;
                    if (ok) {
                        ++served;
                        int64_t seen = worst_us;
                        while (us > seen && !worst_us.compare_exchange_weak(seen, us)) {
                        }
                    } else {
                        ++failed;
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    }
                }
            });
        }

        // The flood: every idle connection opened and kept.
        std::vector<std::unique_ptr<tcp::socket>> idle;
        size_t most = 0;
        for (size_t i = 0; i < kIdleConnections && Clock::now() < deadline; ++i) {
            auto socket = std::make_unique<tcp::socket>(io);
            boost::system::error_code ec;
            socket->connect(endpoint, ec);
            if (!ec)
                idle.push_back(std::move(socket));
            if (i % 100 == 99) {
                // The server's share: what the process holds beyond the
                // server's base and the clients' own sockets.
                const size_t now = open_descriptors();
                const size_t ours = idle.size() + kClients;
                most = std::max(most, now > base + ours ? now - base - ours : 0);
            }
        }
        // The server accepts behind the connects: keep sampling while it
        // catches up.
        for (int i = 0; i < 20; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const size_t now = open_descriptors();
            const size_t ours = idle.size() + kClients;
            most = std::max(most, now > base + ours ? now - base - ours : 0);
        }
        flooding = false;
        const uint64_t during = served;

        // Recovery: the idle ones close, and a new client is served.
        idle.clear();
        bool recovered = false;
        while (!recovered && Clock::now() < deadline) {
            tcp::socket fresh(io);
            boost::system::error_code ec;
            fresh.connect(endpoint, ec);
            recovered = !ec && health(fresh, port);
            if (!recovered)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        stop = true;
        for (auto& client : clients)
            client.join();
        client_sockets.clear();
        velloran_server::launch::stop_server(*server);

        state.counters["served_during_flood"] = static_cast<double>(during);
        state.counters["failed_during_flood"] = static_cast<double>(failed);
        state.counters["worst_latency_ms"] = static_cast<double>(worst_us) / 1000.0;
        state.counters["most_server_descriptors"] = static_cast<double>(most);
        state.counters["connection_limit"] = static_cast<double>(limit);
        state.counters["descriptors_before_launch"] = static_cast<double>(before);
        if (during == 0 || failed > 0)
            state.SkipWithError("the clients were not kept served during the flood");
        // Beside its connections the server keeps a few descriptors of its
        // own (library, log, wake-ups), within the reserve.
        else if (most > limit + velloran_server::launch::kDescriptorReserve)
            state.SkipWithError("the server held more descriptors than its limit");
        else if (!recovered)
            state.SkipWithError("the server did not serve new clients after the flood");
    }
}

BENCHMARK(BM_IdleFloodWhileClientsFetchHealth)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
