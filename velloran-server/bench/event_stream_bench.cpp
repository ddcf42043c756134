// The event stream under load: one command stream of a project fanned out to
// 1, 16 and 64 WebSocket subscribers of a launched server over loopback,
// against the same event texts posted to 64 bare outboxes whose drainers
// hand them to a sink in-process. Counters: events/s (each subscriber's
// copy counts once) and published events/s (each event once, however many
// receive it), with events sent in bursts that stay below the outbox
// capacity (the next burst once every subscriber has the previous one), and
// the 99th percentile of the time from publication to receipt of single
// events (the next once every subscriber has the one before).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lib_service/outbox.hpp"
#include "lib_service/ws_client.hpp"
#include "rid_uri/project/project.hpp"
#include "velloran_server/http/support/commands.hpp"
#include "velloran_server/launch/launch.hpp"
#include "velloran_server/ws/event_hub.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using velloran_server::core::ProjectEvent;
namespace ev = velloran_server::core::events;

constexpr int kBursts = 20;
constexpr int kBurstEvents = 100;  // renames per burst, below the outbox capacity
constexpr int kSingles = 200;      // single renames timed one by one

int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

// The publication time a rename carries as its name.
int64_t stamp_of(std::string_view text) {
    constexpr std::string_view key = R"("name":")";
    const size_t at = text.find(key);
    if (at == std::string_view::npos)
        return -1;
    return std::stoll(std::string(text.substr(at + key.size())));
}

// Latencies of every stamped event received, from any thread.
class Receipts {
  public:
    void add(int64_t stamp) {
        const int64_t latency = now_ns() - stamp;
        std::lock_guard lock(mutex_);
        latencies_.push_back(latency);
        changed_.notify_all();
    }
    void wait_for(size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(60),
                          [&] { return latencies_.size() >= count; });
    }
    size_t count() {
        std::lock_guard lock(mutex_);
        return latencies_.size();
    }
    void clear() {
        std::lock_guard lock(mutex_);
        latencies_.clear();
    }
    double p99_us() {
        std::lock_guard lock(mutex_);
        if (latencies_.empty())
            return 0;
        std::sort(latencies_.begin(), latencies_.end());
        return static_cast<double>(latencies_[latencies_.size() * 99 / 100]) / 1000.0;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<int64_t> latencies_;
};

// Stamped renames, `count` per apply.
class StampedRenames final : public velloran_server::core::session::UndoableCommand {
  public:
    explicit StampedRenames(int count) : count_(count) {}
    std::string description() const override { return "Rename"; }
    std::expected<std::vector<ProjectEvent>, velloran_server::core::session::ServerError> apply(
        velloran_server::core::session::ProjectSession&) override {
        std::vector<ProjectEvent> out;
        for (int i = 0; i < count_; ++i)
            out.emplace_back(ev::OperationRenamed{"op", std::to_string(now_ns())});
        return out;
    }
    std::expected<std::vector<ProjectEvent>, velloran_server::core::session::ServerError> revert(
        velloran_server::core::session::ProjectSession&) override {
        return std::vector<ProjectEvent>{};
    }

  private:
    int count_;
};

// Bursts for the rate, then single events for the latency; `publish(n)`
// sends n events and `received` counts what arrived so far.
template <class Publish>
void measure(benchmark::State& state, Receipts& receipts, size_t subscribers, Publish publish) {
    const auto start = Clock::now();
    for (int burst = 1; burst <= kBursts; ++burst) {
        publish(kBurstEvents);
        receipts.wait_for(subscribers * kBurstEvents * static_cast<size_t>(burst));
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.counters["events_per_s"] = static_cast<double>(receipts.count()) / seconds;
    // Published events a second, whatever the number of subscribers: what
    // an editing client sees of the fan-out's cost.
    state.counters["published_per_s"] =
        static_cast<double>(receipts.count()) / static_cast<double>(subscribers) / seconds;
    receipts.clear();
    for (int single = 1; single <= kSingles; ++single) {
        publish(1);
        receipts.wait_for(subscribers * static_cast<size_t>(single));
    }
    state.counters["p99_us"] = receipts.p99_us();
}

void BM_WebSocketSubscribers(benchmark::State& state) {
    const auto subscribers = static_cast<size_t>(state.range(0));
    auto server = velloran_server::launch::launch_server(
        lib_service::SocketAddress::v4({127, 0, 0, 1}, 0), std::nullopt);
    if (!server) {
        state.SkipWithError(server.error().to_string().c_str());
        return;
    }
    auto project = server->parts->registry->register_new_project(rid_uri::project::Project::create(
        "P", "Oak", rid_uri::project::Vec3{300, 200, 12}, rid_uri::project::Machine::create("M")));
    // Shared with the client threads, which may still run a callback after
    // their connection was let go.
    auto receipts = std::make_shared<Receipts>();
    auto acks = std::make_shared<std::atomic<size_t>>(0);
    std::vector<std::shared_ptr<lib_service::WsConnection>> clients;
    const std::string url = "ws://127.0.0.1:" + std::to_string(server->port) + "/v1/events";
    for (size_t i = 0; i < subscribers; ++i) {
        lib_service::WsCallbacks callbacks;
        callbacks.on_frame = [receipts, acks](const nlohmann::ordered_json& frame) {
            if (frame["type"] == "operation.renamed")
                receipts->add(std::stoll(frame["data"]["name"].get<std::string>()));
            else if (frame["type"] == "ack")
                ++*acks;
            return std::optional<std::string>();
        };
        auto client = lib_service::ws_connect(url, std::chrono::seconds(10), std::move(callbacks));
        if (!client) {
            state.SkipWithError(client.error().c_str());
            return;
        }
        (*client)->send({{"type", "subscribe"}, {"project_id", project.id}});
        clients.push_back(std::move(*client));
    }
    while (acks->load() < subscribers)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    for (auto _ : state) {
        measure(state, *receipts, subscribers, [&](int count) {
            (void)velloran_server::http::support::apply_undoable_command(
                *project.session, std::make_unique<StampedRenames>(count));
        });
    }
    for (auto& client : clients)
        client->close();
    clients.clear();
}
BENCHMARK(BM_WebSocketSubscribers)
    ->Arg(1)
    ->Arg(16)
    ->Arg(64)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The baseline: the texts posted to bare outboxes, drained in-process.
class StampSink final : public lib_service::OutboxSink {
  public:
    explicit StampSink(Receipts& receipts) : receipts_(receipts) {}
    std::expected<void, std::string> send(const lib_service::SharedText& text) override {
        receipts_.add(stamp_of(text.str()));
        return {};
    }
    void close(uint16_t, std::string_view) override {}

  private:
    Receipts& receipts_;
};

void BM_BareOutboxes(benchmark::State& state) {
    const auto count = static_cast<size_t>(state.range(0));
    Receipts receipts;
    std::vector<std::shared_ptr<lib_service::Outbox>> outboxes;
    for (size_t i = 0; i < count; ++i) {
        auto outbox = lib_service::Outbox::create(std::make_shared<StampSink>(receipts),
                                                  lib_service::kOutboxCapacity);
        if (!lib_service::start_outbox_drainer(outbox)) {
            state.SkipWithError("no drainer thread");
            return;
        }
        outboxes.push_back(std::move(outbox));
    }
    for (auto _ : state) {
        measure(state, receipts, count, [&](int events) {
            for (int i = 0; i < events; ++i) {
                const ProjectEvent event(ev::OperationRenamed{"op", std::to_string(now_ns())});
                const lib_service::SharedText text(velloran_server::ws::encode_server_frame(
                    velloran_server::ws::project_event_message("p_000000000000", 1, event)));
                for (const auto& outbox : outboxes)
                    lib_service::outbox_post(*outbox, std::nullopt, text);
            }
        });
    }
    for (const auto& outbox : outboxes)
        lib_service::outbox_close(*outbox, lib_service::kCloseNormal, "normal");
}
BENCHMARK(BM_BareOutboxes)->Arg(64)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
