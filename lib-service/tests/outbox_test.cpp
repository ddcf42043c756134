#include "lib_service/outbox.hpp"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "test_support.hpp"

namespace lib_service::outbox_test {
namespace {

using namespace std::chrono_literals;

// Records every call; optionally forwards to another sink.
struct RecordingSink final : OutboxSink {
    std::mutex mutex;
    std::vector<std::string> sent;
    std::vector<OutboxCloseItem> closes;
    std::shared_ptr<OutboxSink> inner;

    std::expected<void, std::string> send(const SharedText& text) override {
        {
            std::lock_guard lock(mutex);
            sent.push_back(text);
        }
        return inner ? inner->send(text) : std::expected<void, std::string>{};
    }
    void close(uint16_t code, std::string_view reason) override {
        {
            std::lock_guard lock(mutex);
            closes.push_back({code, std::string(reason)});
        }
        if (inner)
            inner->close(code, reason);
    }
    std::vector<OutboxCloseItem> closes_now() {
        std::lock_guard lock(mutex);
        return closes;
    }
};

std::vector<std::string> texts(const Outbox& outbox) {
    std::vector<std::string> out;
    for (const auto& e : outbox.queued())
        out.push_back(e.text);
    return out;
}

void fill(Outbox& outbox, size_t n, size_t keyed_at = SIZE_MAX) {
    for (size_t i = 0; i < n; ++i) {
        outbox_post(outbox, i == keyed_at ? std::optional<std::string_view>("K") : std::nullopt,
                    fmt::format("t{}", i));
    }
}

using testing::wait_until;

TEST(Outbox, AnUnkeyedPostAtCapacityClosesWith4001AndSendsNothingQueued) {
    auto sink = std::make_shared<RecordingSink>();
    auto outbox = Outbox::create(sink, kOutboxCapacity);
    fill(*outbox, 256);
    EXPECT_FALSE(outbox->closed());
    outbox_post(*outbox, std::nullopt, "lost");
    EXPECT_TRUE(outbox->closed());
    EXPECT_EQ(sink->closes_now(),
              (std::vector<OutboxCloseItem>{{4001, std::string(kReasonQueueOverflow)}}));
    EXPECT_EQ(outbox->queued().size(), 256u);

    // A drainer started now finds the outbox closed and sends none of them.
    ASSERT_TRUE(start_outbox_drainer(outbox).has_value());
    std::this_thread::sleep_for(20ms);
    std::lock_guard lock(sink->mutex);
    EXPECT_TRUE(sink->sent.empty());
}

TEST(Outbox, AKeyedPostAtCapacityReplacesItsKeyAndJoinsTheBack) {
    auto sink = std::make_shared<RecordingSink>();
    auto outbox = Outbox::create(sink, kOutboxCapacity);
    fill(*outbox, 256, 10);
    outbox_post(*outbox, "K", "newest");
    EXPECT_FALSE(outbox->closed());
    const auto entries = outbox->queued();
    ASSERT_EQ(entries.size(), 256u);
    EXPECT_EQ(entries.back().text, "newest");
    EXPECT_EQ(entries.back().key, std::optional<std::string>("K"));
    EXPECT_EQ(entries[10].text, "t11");
    EXPECT_TRUE(sink->closes_now().empty());
}

TEST(Outbox, CoalescesOnlyEqualKeys) {
    struct Case {
        std::vector<std::pair<std::optional<std::string>, std::string>> posts;
        std::vector<std::string> queue;
    };
    const Case cases[] = {
        // K1, X, K2 leave X, K2.
        {{{"K", "K1"}, {std::nullopt, "X"}, {"K", "K2"}}, {"X", "K2"}},
        // A keyed post never removes an unkeyed entry, nor another key.
        {{{std::nullopt, "A"}, {"K", "B"}, {"L", "C"}}, {"A", "B", "C"}},
        // Posts without a key never remove anything.
        {{{std::nullopt, "A"}, {std::nullopt, "A"}}, {"A", "A"}},
        // The empty key is a key: it matches itself, not an absent key.
        {{{"", "E1"}, {std::nullopt, "N"}, {"", "E2"}}, {"N", "E2"}},
        // Keys compare by all their bytes.
        {{{"K", "K1"}, {"KK", "KK1"}, {std::string("K\0", 2), "KZ"}, {"K", "K2"}},
         {"KK1", "KZ", "K2"}},
    };
    for (const auto& c : cases) {
        auto outbox = Outbox::create(std::make_shared<RecordingSink>(), 8);
        for (const auto& [key, text] : c.posts) {
            outbox_post(*outbox, key ? std::optional<std::string_view>(*key) : std::nullopt, text);
        }
        EXPECT_EQ(texts(*outbox), c.queue);
    }
}

TEST(Outbox, OnlyTheFirstCloseCountsAndClosedOutboxesDiscardPosts) {
    auto sink = std::make_shared<RecordingSink>();
    auto outbox = Outbox::create(sink, 4);
    outbox_post(*outbox, std::nullopt, "kept but never sent");
    outbox_close(*outbox, 1000, "normal");
    outbox_close(*outbox, 1011, "internal error");
    outbox_post(*outbox, std::nullopt, "discarded");
    outbox_post(*outbox, "K", "discarded too");
    EXPECT_EQ(sink->closes_now(), (std::vector<OutboxCloseItem>{{1000, "normal"}}));
    EXPECT_EQ(texts(*outbox), (std::vector<std::string>{"kept but never sent"}));
}

TEST(OutboxChannel, DeliversTextsInOrderAndACloseOvertakesAWaitingText) {
    auto [sink, receiver] = open_outbox_channel();
    auto outbox = Outbox::create(sink, kOutboxCapacity);
    ASSERT_TRUE(start_outbox_drainer(outbox).has_value());
    for (int i = 0; i < 50; ++i)
        outbox_post(*outbox, std::nullopt, fmt::format("m{}", i));
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(receiver.next(), OutboxItem(OutboxText{fmt::format("m{}", i)}));
    }
    // One text waits in the channel, the next is blocked in the drainer.
    outbox_post(*outbox, std::nullopt, "a");
    outbox_post(*outbox, std::nullopt, "b");
    ASSERT_TRUE(wait_until([&] { return outbox->queued().empty(); }));
    outbox_close(*outbox, 4002, "snapshot fallback failed: gone");
    EXPECT_EQ(receiver.next(), OutboxItem(OutboxCloseItem{4002, "snapshot fallback failed: gone"}));
    EXPECT_EQ(receiver.next(), OutboxItem(OutboxText{"a"}));
    // Releasing the outbox ends both channels once the blocked text is taken.
    sink.reset();
    outbox.reset();
    EXPECT_EQ(receiver.next(), OutboxItem(OutboxText{"b"}));
    EXPECT_EQ(receiver.next(), std::nullopt);
    EXPECT_TRUE(receiver.ended());
}

TEST(OutboxChannel, ASendAfterTheReceiverIsGoneClosesWithASendError) {
    auto [channel_sink, receiver] = open_outbox_channel();
    auto recording = std::make_shared<RecordingSink>();
    recording->inner = channel_sink;
    auto outbox = Outbox::create(recording, kOutboxCapacity);
    { OutboxReceiver gone = std::move(receiver); }
    ASSERT_TRUE(start_outbox_drainer(outbox).has_value());
    outbox_post(*outbox, std::nullopt, "late");
    // The outbox counts as closed from the first close on, a moment before
    // the close reaches the sink: wait for the sink.
    ASSERT_TRUE(wait_until([&] { return !recording->closes_now().empty(); }));
    EXPECT_TRUE(outbox->closed());
    EXPECT_EQ(recording->closes_now(),
              (std::vector<OutboxCloseItem>{{1011, "send error: connection closed"}}));
    EXPECT_EQ(channel_sink->send("x"), std::unexpected(std::string("connection closed")));
}

TEST(OutboxChannel, AsyncNextCompletesFromTheSendingThread) {
    auto [sink, receiver] = open_outbox_channel();
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::optional<OutboxItem>> got;
    auto handler = [&](std::optional<OutboxItem> item) {
        std::lock_guard lock(mutex);
        got.push_back(std::move(item));
        cv.notify_all();
    };
    auto wait_for_count = [&](size_t n) {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, 10s, [&] { return got.size() >= n; });
    };

    receiver.async_next(handler);
    std::thread producer([sink = sink] { ASSERT_TRUE(sink->send("hello").has_value()); });
    producer.join();
    ASSERT_TRUE(wait_for_count(1));

    receiver.async_next(handler);
    sink->close(1000, "normal");
    ASSERT_TRUE(wait_for_count(2));

    receiver.async_next(handler);
    sink.reset();
    ASSERT_TRUE(wait_for_count(3));
    EXPECT_EQ(got[0], OutboxItem(OutboxText{"hello"}));
    EXPECT_EQ(got[1], OutboxItem(OutboxCloseItem{1000, "normal"}));
    EXPECT_EQ(got[2], std::nullopt);
    // Ended channels answer at once.
    receiver.async_next(handler);
    ASSERT_TRUE(wait_for_count(4));
    EXPECT_EQ(got[3], std::nullopt);
}

std::vector<std::string> taken_texts(Outbox& outbox) {
    std::vector<std::string> out;
    for (const auto& text : outbox_take(outbox))
        out.push_back(text);
    return out;
}

// An outbox drained by its consumer: woken once until a take finds it empty,
// its texts taken whole and in order, none after a close.
TEST(OutboxWaker, WakesOnceUntilATakeFindsTheQueueEmpty) {
    auto outbox = Outbox::create(std::make_shared<RecordingSink>(), kOutboxCapacity);
    int wakes = 0;
    outbox_set_waker(*outbox, [&] { ++wakes; });
    outbox_post(*outbox, std::nullopt, "a");
    outbox_post(*outbox, std::optional<std::string_view>("K"), "b");
    outbox_post(*outbox, std::nullopt, "c");
    EXPECT_EQ(wakes, 1);
    EXPECT_EQ(taken_texts(*outbox), (std::vector<std::string>{"a", "b", "c"}));
    // The consumer is still busy with what it took: no new wake-up yet.
    outbox_post(*outbox, std::nullopt, "d");
    EXPECT_EQ(wakes, 1);
    EXPECT_EQ(taken_texts(*outbox), (std::vector<std::string>{"d"}));
    EXPECT_TRUE(taken_texts(*outbox).empty());
    outbox_post(*outbox, std::nullopt, "e");
    EXPECT_EQ(wakes, 2);
    outbox_close(*outbox, kCloseNormal, "normal");
    EXPECT_TRUE(taken_texts(*outbox).empty());
}

TEST(OutboxWaker, ABatchWakesEachOutboxOnceAtItsEnd) {
    auto first = Outbox::create(std::make_shared<RecordingSink>(), kOutboxCapacity);
    auto second = Outbox::create(std::make_shared<RecordingSink>(), kOutboxCapacity);
    std::vector<std::string> woken;
    outbox_set_waker(*first, [&] { woken.push_back("first"); });
    outbox_set_waker(*second, [&] { woken.push_back("second"); });
    {
        OutboxWakeBatch batch;
        {
            OutboxWakeBatch inner;
            outbox_post(*first, std::nullopt, "1");
            outbox_post(*second, std::nullopt, "1");
        }
        // A nested batch hands its wake-ups to the outer one.
        EXPECT_TRUE(woken.empty());
        outbox_post(*first, std::nullopt, "2");
        outbox_post(*second, std::nullopt, "2");
        EXPECT_TRUE(woken.empty());
    }
    EXPECT_EQ(woken, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(taken_texts(*first), (std::vector<std::string>{"1", "2"}));
    // Without a batch a post wakes at once.
    EXPECT_TRUE(taken_texts(*first).empty());
    outbox_post(*first, std::nullopt, "3");
    EXPECT_EQ(woken.size(), 3u);
}

// Posts from several threads reach a consumer that drains on its own
// thread, each thread's texts in its order, none lost.
TEST(OutboxWaker, ConcurrentPostsAllReachTheConsumerInOrder) {
    constexpr int kThreads = 4;
    constexpr int kPosts = 2000;
    // Room for every post: the test is of the hand-over, not of overflow.
    auto outbox = Outbox::create(std::make_shared<RecordingSink>(), kThreads * kPosts);
    std::mutex mutex;
    std::condition_variable woken;
    bool wake = false;
    outbox_set_waker(*outbox, [&] {
        {
            std::lock_guard lock(mutex);
            wake = true;
        }
        woken.notify_one();
    });
    std::atomic<bool> done{false};
    std::vector<std::vector<int>> seen(kThreads);
    std::thread consumer([&] {
        for (;;) {
            {
                std::unique_lock lock(mutex);
                woken.wait_for(lock, 5ms, [&] { return wake; });
                wake = false;
            }
            // Read before the takes: once it is set, they find every post.
            const bool finished = done.load();
            bool any = false;
            for (auto taken = outbox_take(*outbox); !taken.empty(); taken = outbox_take(*outbox)) {
                any = true;
                for (const std::string& text : taken) {
                    const auto dot = text.find('.');
                    seen[std::stoi(text.substr(0, dot))].push_back(std::stoi(text.substr(dot + 1)));
                }
            }
            if (!any && finished)
                return;
        }
    });
    std::vector<std::thread> producers;
    for (int t = 0; t < kThreads; ++t) {
        producers.emplace_back([&, t] {
            for (int i = 0; i < kPosts; ++i) {
                outbox_post(*outbox, std::nullopt, fmt::format("{}.{}", t, i));
                if (i % 64 == 0)
                    std::this_thread::yield();
            }
        });
    }
    for (auto& producer : producers)
        producer.join();
    done = true;
    consumer.join();
    EXPECT_FALSE(outbox->closed());
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(seen[t].size(), static_cast<size_t>(kPosts)) << t;
        for (int i = 0; i < kPosts; ++i)
            ASSERT_EQ(seen[t][i], i);
    }
}

}  // namespace
}  // namespace lib_service::outbox_test
