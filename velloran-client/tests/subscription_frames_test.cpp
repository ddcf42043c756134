// The event stream's frames as a subscription takes them: pings answered,
// acknowledgements, errors and events queued as one item each by the rules
// of their members, the revision raised, a waiting subscribe completed;
// the control frames and the retry schedule.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "velloran_client/subscription/subscription.hpp"

namespace velloran_client::subscription::subscription_frames_test {
namespace {

using namespace std::chrono_literals;

// Feeds parsed frames straight into handle_event_frame on the test's own thread, with
// subscriptions built from a key alone, so neither a server nor a connector takes part. What a
// frame did is read back from three places: the returned reply text, the queue of items, and the
// subscription's state (last revision, waiting AckSlot). Tests that look at a single frame use a
// fresh subscription for it, while the revision test keeps one subscription over all its steps
// because there the order matters. The last two tests check plain functions that need no
// subscription: control frames, key texts and retry delays.
std::shared_ptr<EventSubscription> project_subscription() {
    return std::make_shared<EventSubscription>(SubscriptionKey::project("p1"));
}

// The items queued so far, in order.
std::vector<StreamItem> drain_queued(EventSubscription& subscription) {
    std::vector<StreamItem> out;
    // A timeout of 0 ns takes what is already there and returns nothing on an empty queue, which
    // ends the loop without waiting.
    while (auto item = subscription.take_item_for(0ns)) {
        out.push_back(std::move(*item));
    }
    return out;
}

// The one item a frame queues, or none.
std::optional<StreamItem> item_of(const std::string& frame) {
    const auto subscription = project_subscription();
    // No reply text is expected here: in these tests a ping alone gets one, so pings are tested
    // apart and never come through this helper.
    EXPECT_FALSE(handle_event_frame(subscription, JsonValue::parse(frame)));
    auto items = drain_queued(*subscription);
    // A frame that queued two items would otherwise pass unseen, since just the first one is
    // returned.
    EXPECT_LE(items.size(), 1u) << frame;
    if (items.empty()) {
        return std::nullopt;
    }
    return std::move(items.front());
}

TEST(SubscriptionFrames, PingsAreAnsweredWithTheirTimeStampAsItCame) {
    // Pairs of frame and expected reply. A time stamp that is missing or not a string (17) is
    // answered as an empty string, and one that is no valid time is echoed as it is: the text is
    // not parsed for a ping.
    const std::pair<std::string, std::string> cases[] = {
        {R"({"type":"ping","ts":"2024-05-01T12:00:00Z"})",
         R"({"type":"pong","ts":"2024-05-01T12:00:00Z"})"},
        {R"({"type":"ping"})", R"({"type":"pong","ts":""})"},
        {R"({"type":"ping","ts":17})", R"({"type":"pong","ts":""})"},
        {R"({"type":"ping","ts":"not a time"})", R"({"type":"pong","ts":"not a time"})"},
        // The text is written escaped again: the reply is a valid frame.
        {R"({"type":"ping","ts":"a\"b\\c"})", R"({"type":"pong","ts":"a\"b\\c"})"},
    };
    for (const auto& [frame, reply] : cases) {
        const auto subscription = project_subscription();
        // The reply is optional, so a ping left unanswered compares unequal to the expected text
        // and fails here too.
        EXPECT_EQ(handle_event_frame(subscription, JsonValue::parse(frame)), reply);
        EXPECT_TRUE(drain_queued(*subscription).empty());
    }
    // A released subscription still answers its pings and takes nothing else.
    std::weak_ptr<EventSubscription> gone;
    {
        // This shared pointer is the sole owner. At the end of the block the subscription is
        // destroyed and `gone` has expired, which is the state the next two calls are about.
        const auto subscription = project_subscription();
        gone = subscription;
    }
    EXPECT_EQ(handle_event_frame(gone, JsonValue::parse(R"({"type":"ping","ts":"t"})")),
              R"({"type":"pong","ts":"t"})");
    EXPECT_FALSE(handle_event_frame(
        gone, JsonValue::parse(R"({"type":"part.imported","project_id":"p1","revision":3})")));
}

// Which item a frame becomes depends on its type text and, for project.closed, on whether a
// revision member exists at all: even a null revision makes it an Event, and without the member it
// is a ProjectsEvent. The prefixes count with their final dot, so "library." is a LibraryEvent
// while "library" and "toolpath.job" are plain Events.
TEST(SubscriptionFrames, EventsByTheirTypes) {
    // Seconds and the fraction since the Unix epoch. The library case writes the same instant as
    // 14:00 at +02:00, so it passes only if the offset is applied.
    const Instant at{1714564800, 0};  // 2024-05-01T12:00:00Z
    struct Case {
        std::string frame;
        // Empty where the frame must queue nothing: a pong, a type that is missing or not a
        // string, a frame that is no object, or an unreadable time text.
        std::optional<StreamItem> item;
    };
    // Revisions count only as JSON integers that fit int64_t: 3.5, 1e2 (parsed as a floating
    // number, though whole) and 18446744073709551615 are not taken, while -4 is kept. An Event
    // then holds 0, but a JobEvent or Ack holds no revision. A member of the wrong kind is treated
    // as missing and does not drop the frame: project_id 5 becomes empty, and "ok":1 becomes
    // false.
    const std::vector<Case> cases = {
        {R"({"type":"part.imported","project_id":"p1","revision":7,"ts":"2024-05-01T12:00:00Z",)"
         R"("data":{"part_id":"a"}})",
         Event{"part.imported", "p1", 7, at, JsonValue{{"part_id", "a"}}}},
        {R"({"type":"x","revision":3.5})", Event{"x", std::nullopt, 0, std::nullopt, nullptr}},
        {R"({"type":"x","revision":1e2})", Event{"x", std::nullopt, 0, std::nullopt, nullptr}},
        {R"({"type":"x","revision":18446744073709551615})",
         Event{"x", std::nullopt, 0, std::nullopt, nullptr}},
        {R"({"type":"x","revision":"7","project_id":5})",
         Event{"x", std::nullopt, 0, std::nullopt, nullptr}},
        {R"({"type":"x","revision":-4,"data":[1]})",
         Event{"x", std::nullopt, -4, std::nullopt, JsonValue::array({1})}},
        // A numeric time stamp is no time stamp; an unreadable text drops the frame.
        {R"({"type":"x","ts":17})", Event{"x", std::nullopt, 0, std::nullopt, nullptr}},
        {R"({"type":"x","ts":"yesterday"})", std::nullopt},
        {R"({"type":"library.tool.created","ts":"2024-05-01T14:00:00+02:00","data":{"id":"t"}})",
         LibraryEvent{"library.tool.created", at, JsonValue{{"id", "t"}}}},
        {R"({"type":"library."})", LibraryEvent{"library.", std::nullopt, nullptr}},
        {R"({"type":"library"})", Event{"library", std::nullopt, 0, std::nullopt, nullptr}},
        {R"({"type":"toolpath.job.progress","project_id":"p1","revision":3.5,"data":{}})",
         JobEvent{"toolpath.job.progress", "p1", std::nullopt, std::nullopt, JsonValue::object()}},
        {R"({"type":"toolpath.job.started","revision":9})",
         JobEvent{"toolpath.job.started", std::nullopt, 9, std::nullopt, nullptr}},
        {R"({"type":"toolpath.job"})",
         Event{"toolpath.job", std::nullopt, 0, std::nullopt, nullptr}},
        {R"({"type":"project.closed","data":{"project_id":"p1"}})",
         ProjectsEvent{"project.closed", std::nullopt, JsonValue{{"project_id", "p1"}}}},
        {R"({"type":"project.closed","revision":null})",
         Event{"project.closed", std::nullopt, 0, std::nullopt, nullptr}},
        {R"({"type":"project.closed","project_id":"p1","revision":12})",
         Event{"project.closed", "p1", 12, std::nullopt, nullptr}},
        {R"({"type":"project.created","revision":4})",
         ProjectsEvent{"project.created", std::nullopt, nullptr}},
        {R"({"type":"project.renamed"})", ProjectsEvent{"project.renamed", std::nullopt, nullptr}},
        {R"({"type":"ack","for":"resync","ok":1,"channel":"projects","revision":5})",
         Ack{"resync", false, std::nullopt, "projects", 5}},
        {R"({"type":"ack","ok":true,"project_id":"p1","revision":2.0})",
         Ack{std::nullopt, true, "p1", std::nullopt, std::nullopt}},
        {R"({"type":"error","for":"subscribe","code":"not_found","message":"m","project_id":3})",
         ServerError{"subscribe", "not_found", "m", std::nullopt}},
        {R"({"type":"pong","ts":"2024-05-01T12:00:00Z"})", std::nullopt},
        {R"({"type":5,"revision":9})", std::nullopt},
        {R"({"revision":9})", std::nullopt},
        {R"(["ping"])", std::nullopt},
        {R"("ping")", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto item = item_of(c.frame);
        // Has to be an assertion that ends the test: below, c.item is dereferenced whenever an
        // item came.
        ASSERT_EQ(item.has_value(), c.item.has_value()) << c.frame;
        if (item) {
            // Compares the kind of item first and then its members, so a JobEvent with the
            // contents of an Event would still fail.
            EXPECT_EQ(*item, *c.item) << c.frame;
        }
    }
}

// The last revision is a running maximum over Events and acknowledgements. Traced: 7 sets it, the
// acknowledged 5 and the event's -4 leave it, the 40 of a job event and of a projects event are
// ignored, then 9 and 12 raise it. Were the 40 counted, a later resync would ask from a revision
// the project's own events never reached.
TEST(SubscriptionFrames, TheRevisionOnlyGrowsWithEventsAndAcknowledgements) {
    const auto subscription = project_subscription();
    const std::pair<std::string, int64_t> steps[] = {
        {R"({"type":"a","revision":7})", 7},
        {R"({"type":"ack","for":"resync","revision":5})", 7},
        {R"({"type":"b","revision":-4})", 7},
        {R"({"type":"toolpath.job.started","revision":40})", 7},
        {R"({"type":"project.created","revision":40})", 7},
        {R"({"type":"ack","for":"subscribe","revision":9})", 9},
        {R"({"type":"c","revision":12})", 12},
    };
    for (const auto& [frame, revision] : steps) {
        EXPECT_FALSE(handle_event_frame(subscription, JsonValue::parse(frame)));
        EXPECT_EQ(subscription->last_revision(), revision) << frame;
    }
    // Raising the revision and queueing are separate: all seven frames are queued, also the four
    // that left the revision at 7.
    EXPECT_EQ(drain_queued(*subscription).size(), std::size(steps));
}

// The `for` member decides, not `ok`: an acknowledgement of "subscribe" completes the wait even
// with ok false. An error for the subscribe leaves it pending, so a refused subscribe ends by its
// timeout.
TEST(SubscriptionFrames, OnlyAnAcknowledgedSubscribeCompletesTheWait) {
    struct Case {
        std::string frame;
        AckSlot::State state;
    };
    const std::vector<Case> cases = {
        {R"({"type":"ack","for":"subscribe","ok":false})", AckSlot::State::Acknowledged},
        {R"({"type":"ack","for":"subscribe","ok":true})", AckSlot::State::Acknowledged},
        {R"({"type":"ack","for":"resync","ok":true})", AckSlot::State::Pending},
        {R"({"type":"ack","ok":true})", AckSlot::State::Pending},
        {R"({"type":"error","for":"subscribe","code":"c"})", AckSlot::State::Pending},
    };
    for (const auto& c : cases) {
        const auto subscription = project_subscription();
        const auto slot = std::make_shared<AckSlot>();
        subscription->set_ack_waiter(slot);
        EXPECT_FALSE(handle_event_frame(subscription, JsonValue::parse(c.frame)));
        // The outcome, already stored, ends the wait at once.
        EXPECT_EQ(slot->wait_for(0ns), c.state) << c.frame;
        // Completing the wait does not consume the frame; the acknowledgement is queued for the
        // reader as well.
        EXPECT_EQ(drain_queued(*subscription).size(), 1u) << c.frame;
    }
    // A stream failure while waiting completes it as not acknowledged, once.
    const auto subscription = project_subscription();
    // The result tells whether a waiter was there to wake; none has been set yet.
    EXPECT_FALSE(subscription->wake_ack_waiter());
    const auto slot = std::make_shared<AckSlot>();
    subscription->set_ack_waiter(slot);
    EXPECT_TRUE(subscription->wake_ack_waiter());
    // The acknowledgement comes after the failure has settled the slot. The first outcome stays,
    // so the waiting side cannot see a failed stream turn into a success.
    EXPECT_FALSE(handle_event_frame(
        subscription, JsonValue::parse(R"({"type":"ack","for":"subscribe","ok":true})")));
    EXPECT_EQ(slot->state(), AckSlot::State::NotAcknowledged);
    // A null slot takes the waiter away again, after which there is nothing left to wake.
    subscription->set_ack_waiter(nullptr);
    EXPECT_FALSE(subscription->wake_ack_waiter());
}

TEST(SubscriptionFrames, ControlFramesAndKeys) {
    // A project key is sent as project_id, a channel key as channel. The quotes in the id check
    // that the frame is built as JSON and not by joining texts.
    EXPECT_EQ(subscription_frame("subscribe", SubscriptionKey::project("p \"1\"")).dump(),
              R"({"type":"subscribe","project_id":"p \"1\""})");
    EXPECT_EQ(subscription_frame("unsubscribe", SubscriptionKey::library()).dump(),
              R"({"type":"unsubscribe","channel":"library"})");
    EXPECT_EQ(subscription_frame("subscribe", SubscriptionKey::projects()).dump(),
              R"({"type":"subscribe","channel":"projects"})");
    EXPECT_EQ(debug_text(SubscriptionKey::project("p1")), "Project(\"p1\")");
    EXPECT_EQ(debug_text(SubscriptionKey::library()), "Library");
    EXPECT_EQ(debug_text(SubscriptionKey::projects()), "Projects");
}

// The delay is 200 ms times 2 to the power of the attempt, counted from 0: attempt 4 gives 3200
// ms, and attempt 5 would give 6400 ms and is cut to 5 s. The attempts 16, 40 and UINT32_MAX make
// sure that the doubling neither overflows nor shifts too far before the limit applies.
TEST(SubscriptionFrames, RetryDelaysDoubleFrom200MsUpTo5s) {
    const std::pair<uint32_t, std::chrono::nanoseconds> cases[] = {
        {0, 200ms}, {1, 400ms}, {2, 800ms}, {3, 1600ms}, {4, 3200ms},
        {5, 5s},    {6, 5s},    {16, 5s},   {40, 5s},    {UINT32_MAX, 5s},
    };
    for (const auto& [attempt, delay] : cases) {
        EXPECT_EQ(subscription_retry_delay(attempt), delay) << attempt;
    }
}

}  // namespace
}  // namespace velloran_client::subscription::subscription_frames_test
