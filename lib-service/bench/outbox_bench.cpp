// Outbox posts per second: keyed posts coalescing at a full queue, against
// plain posts drained through the connection channel.

#include <string>
#include <thread>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "lib_service/outbox.hpp"

namespace {

using lib_service::kCloseNormal;
using lib_service::kOutboxCapacity;
using lib_service::open_outbox_channel;
using lib_service::Outbox;
using lib_service::outbox_close;
using lib_service::outbox_post;
using lib_service::OutboxCloseItem;
using lib_service::OutboxSink;
using lib_service::SharedText;
using lib_service::start_outbox_drainer;

struct NullSink final : OutboxSink {
    std::expected<void, std::string> send(const SharedText&) override { return {}; }
    void close(uint16_t, std::string_view) override {}
};

const std::string& frame() {
    static const std::string text =
        R"({"type":"event","project_id":"p_0123456789ab","revision":1234,"event":)"
        R"("toolpath.job.progress","data":{"job_id":"b3c1d2e4-5f60-4718-9a2b-3c4d5e6f7081",)"
        R"("stage":"PLANNING_TOOLPATH","progress":0.42}})";
    return text;
}

// A full queue of 256 entries, each with its own key; every post replaces
// one of them. range(0) picks where the replaced key sits: 0 at the front
// (shortest scan), 1 at the back (longest scan).
void BM_OutboxKeyedPostAtFullQueue(benchmark::State& state) {
    auto outbox = Outbox::create(std::make_shared<NullSink>(), kOutboxCapacity);
    std::vector<std::string> keys;
    for (size_t i = 0; i < kOutboxCapacity; ++i)
        keys.push_back(fmt::format("job-{:04}", i));
    for (const auto& key : keys)
        outbox_post(*outbox, key, frame());
    const bool at_back = state.range(0) == 1;
    size_t i = 0;
    for (auto _ : state) {
        // The oldest entry sits at the front; re-posting the newest one
        // scans the whole queue.
        const std::string& key =
            at_back ? keys[(i + kOutboxCapacity - 1) % kOutboxCapacity] : keys[i % kOutboxCapacity];
        outbox_post(*outbox, key, frame());
        if (!at_back)
            ++i;
    }
    if (outbox->closed())
        state.SkipWithError("the outbox overflowed");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OutboxKeyedPostAtFullQueue)->Arg(0)->Arg(1);

// Unkeyed posts taken by a drainer thread through the one-item channel to a
// consumer thread, as on a live connection.
void BM_OutboxPostDrainedThroughChannel(benchmark::State& state) {
    auto [sink, receiver] = open_outbox_channel();
    auto outbox = Outbox::create(sink, 1 << 20);
    sink.reset();
    std::atomic<int64_t> received{0};
    std::thread consumer([&receiver, &received] {
        while (auto item = receiver.next()) {
            if (std::holds_alternative<OutboxCloseItem>(*item))
                break;
            received.fetch_add(1, std::memory_order_relaxed);
        }
    });
    if (!start_outbox_drainer(outbox))
        state.SkipWithError("no drainer");
    int64_t posted = 0;
    for (auto _ : state) {
        outbox_post(*outbox, std::nullopt, frame());
        ++posted;
    }
    while (received.load() < posted && !outbox->closed())
        std::this_thread::yield();
    outbox_close(*outbox, kCloseNormal, "normal");
    consumer.join();
    state.SetItemsProcessed(posted);
}
BENCHMARK(BM_OutboxPostDrainedThroughChannel)->UseRealTime();

}  // namespace
