// A subscription's life over scripted connections (what a server never does
// on demand: refusing, never acknowledging, closing normally or not) and
// over the built server: the subscribe and its acknowledgement, the first
// connection's retries, the reconnect thread with its resync, and the close.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "fake_server.hpp"
#include "lib_base/log.hpp"
#include "lib_base/uuid.hpp"
#include "lib_service/ws_client.hpp"
#include "rest_support.hpp"
#include "server_restart.hpp"
#include "test_client.hpp"
#include "velloran_client/rest/projects.hpp"
#include "velloran_client/subscription/subscription.hpp"

namespace velloran_client::subscription::subscription_test {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

// The warnings of the subscription while it lives.
class WarningLog final : public lib_base::log::Sink {
  public:
    WarningLog() = default;
    // Both conditions matter to the tests that count lines: a warning logged under another target
    // would change the count. The target is compared whole, not as a prefix.
    bool enabled(lib_base::log::Level level, std::string_view target) const override {
        return level <= lib_base::log::Level::Warn && target == "velloran_client::subscription";
    }
    // Locked because lines may be written by one thread while the test reads them on another; the
    // text is copied into a string of the log's own.
    void write(const lib_base::log::Record& record) override {
        std::lock_guard lock(mutex_);
        lines_.emplace_back(record.message);
    }
    // Returns a copy taken under the lock, so the caller can go through it while further lines
    // arrive.
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Captures for as long as the object lives, so it has to be created before the subscribing it
// watches. The sink is set for the whole process: two captures must not overlap, as the end of one
// would also cut off the other.
class CapturedWarnings {
  public:
    CapturedWarnings() : log_(std::make_shared<WarningLog>()) {
        lib_base::log::set_sink(log_, lib_base::log::Level::Warn);
    }
    // Leaves no sink and the level Info, whatever was set before the capture.
    ~CapturedWarnings() { lib_base::log::set_sink(nullptr, lib_base::log::Level::Info); }
    std::vector<std::string> lines() const { return log_->lines(); }

  private:
    std::shared_ptr<WarningLog> log_;
};

// A connection whose frames the test reads and whose peer the test plays:
// `reply` answers each sent frame (on the sending thread).
class ScriptedConnection final : public lib_service::WsConnection {
  public:
    ScriptedConnection(lib_service::WsCallbacks callbacks,
                       std::function<std::optional<Json>(const Json&)> reply)
        : callbacks_(std::move(callbacks)), reply_(std::move(reply)) {}
    // The reply is delivered inside this call, before send returns. Whoever waits for an
    // acknowledgement must therefore have its slot in place before sending the subscribe, or the
    // reply finds no waiter.
    void send(const Json& frame) override {
        {
            // The lock ends before the reply is made: on_frame runs the subscription's code, and a
            // call from there back into this connection would block on a mutex already held.
            std::lock_guard lock(mutex_);
            sent_.push_back(frame.dump());
        }
        if (auto answer = reply_(frame)) {
            callbacks_.on_frame(*answer);
        }
    }
    // Just counted: no on_close follows, so a test that wants the peer's close calls it through
    // peer().
    void close() override { closes_.fetch_add(1); }

    std::vector<std::string> sent() const {
        std::lock_guard lock(mutex_);
        return sent_;
    }
    int closes() const { return closes_.load(); }
    // The callbacks the subscription handed to the connector. Calling on_frame, on_close or
    // on_error on them plays the server, on the calling thread.
    const lib_service::WsCallbacks& peer() const { return callbacks_; }

  private:
    lib_service::WsCallbacks callbacks_;
    std::function<std::optional<Json>(const Json&)> reply_;
    mutable std::mutex mutex_;
    std::vector<std::string> sent_;
    std::atomic<int> closes_{0};
};

// A connector that refuses the attempts `refuse` marks and otherwise opens
// a scripted connection answering each subscribe with `answer`.
struct ScriptedServer {
    // Attempts are counted from 0. The function runs with the mutex held, so it must not call
    // connection() or attempts_made().
    std::function<bool(size_t attempt)> refuse = [](size_t) { return false; };
    // Copied into each connection as it opens, so a change afterwards reaches later connections
    // only. By default a resync or an unsubscribe gets no answer.
    std::function<std::optional<Json>(const Json&)> answer = [](const Json& frame) {
        return frame["type"] == "subscribe"
                   ? std::optional<Json>(Json{{"type", "ack"}, {"for", "subscribe"}, {"ok", true}})
                   : std::nullopt;
    };
    // Mutable, as these three change inside the connector, which a const function hands out.
    mutable std::mutex mutex;
    mutable std::vector<std::shared_ptr<ScriptedConnection>> connections;
    mutable size_t attempts = 0;

    // The connector keeps a pointer to this object, which must outlive the subscriptions using it.
    // The tests declare the server first, so it is destroyed last.
    Connector connector() const {
        return [this](lib_service::WsCallbacks callbacks)
                   -> std::expected<std::shared_ptr<lib_service::WsConnection>, std::string> {
            std::lock_guard lock(mutex);
            // Refused attempts count as well, but add no connection: when attempts 0 and 1 are
            // refused, the third one opens connection(0).
            const size_t attempt = attempts++;
            if (refuse(attempt)) {
                // The text counts from 1, so the eighth attempt, index 7, reports "refused 8".
                return std::unexpected("refused " + std::to_string(attempt + 1));
            }
            connections.push_back(
                std::make_shared<ScriptedConnection>(std::move(callbacks), answer));
            return connections.back();
        };
    }
    std::shared_ptr<ScriptedConnection> connection(size_t i) const {
        std::lock_guard lock(mutex);
        // Null for a connection not opened yet. The tests dereference the result directly, and so
        // ask only once a subscribe or reconnect has gone through.
        return i < connections.size() ? connections[i] : nullptr;
    }
    size_t attempts_made() const {
        std::lock_guard lock(mutex);
        return attempts;
    }
};

// Settings whose pauses are recorded, not slept: each returns at once
// unless `hold` keeps it until released or stopped.
struct RecordedPauses {
    std::mutex mutex;
    // Notified when a pause is recorded, which is what wait_for_pauses waits for. A release is not
    // notified; the held pause notices it by polling.
    std::condition_variable released_cv;
    std::vector<std::chrono::nanoseconds> pauses;
    // Set before the stream failure whose pause it is to keep: the pause reads it right after
    // being recorded, and if it were still false the pause would be over at once.
    bool hold = false;

    // Only the pauses are replaced. The wait for an acknowledgement runs in real time, so a test
    // that lets it run out passes a short timeout.
    SubscriptionSettings settings(std::chrono::nanoseconds ack_timeout = 5s) {
        SubscriptionSettings out;
        out.ack_timeout = ack_timeout;
        // Follows the contract of the sleep setting: true means that the subscription was stopped
        // during the pause, false that the retry goes on. It captures this object, which has to
        // outlive the subscription.
        out.sleep = [this](std::chrono::nanoseconds delay, const lib_base::StopSignal& stop) {
            {
                std::unique_lock lock(mutex);
                // Recorded on entry, before the pause is held, so that wait_for_pauses can return
                // while the pause is still going on.
                pauses.push_back(delay);
                released_cv.notify_all();
            }
            for (;;) {
                {
                    std::lock_guard lock(mutex);
                    if (!hold) {
                        break;
                    }
                }
                // Waits outside the lock in steps of 10 ms, so release() can take the mutex
                // meanwhile and is seen at the next step, while a stop ends the pause without it.
                if (stop.wait_for(10ms)) {
                    return true;
                }
            }
            // A pause that is not held still reports a stop requested before it, so a closed
            // subscription does not go on to another attempt.
            return stop.stop_requested();
        };
        return out;
    }
    void release() {
        std::lock_guard lock(mutex);
        hold = false;
    }
    std::vector<std::chrono::nanoseconds> taken() {
        std::lock_guard lock(mutex);
        return pauses;
    }
    bool wait_for_pauses(size_t count) {
        std::unique_lock lock(mutex);
        // The condition looks at the list itself, so pauses taken before this call count too.
        // False after 10 s without enough of them.
        return released_cv.wait_for(lock, 10s, [&] { return pauses.size() >= count; });
    }
};

// The next item that is not an acknowledgement (each subscribe queues one).
std::optional<StreamItem> next_item(EventSubscription& subscription,
                                    std::chrono::nanoseconds timeout = 10s) {
    // The timeout applies to each take and not to the whole call, so every skipped acknowledgement
    // starts it again. With 0 ns just the items already queued are looked at.
    for (;;) {
        auto item = subscription.take_item_for(timeout);
        if (!item || !std::holds_alternative<Ack>(*item)) {
            return item;
        }
    }
}

// Each pause as whole milliseconds in text, so 5 s becomes "5000"; a fraction of a millisecond
// would be cut off.
std::vector<std::string> ms(const std::vector<std::chrono::nanoseconds>& pauses) {
    std::vector<std::string> out;
    for (const auto pause : pauses) {
        out.push_back(
            std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(pause).count()));
    }
    return out;
}

// Eight attempts have seven pauses between them and so seven warnings: the last failure is
// returned to the caller, not logged as a retry.
TEST(Subscribe, RetriesTheFirstConnectionEightTimesAtMost) {
    ScriptedServer server;
    server.refuse = [](size_t) { return true; };
    RecordedPauses pauses;
    const CapturedWarnings warnings;
    const auto subscribed = subscribe_with_retries(
        server.connector(), SubscriptionKey::project("p1"), pauses.settings());
    ASSERT_FALSE(subscribed);
    // The error is that of the last attempt, not of the first.
    EXPECT_EQ(fmt_client_error(subscribed.error()), "internal: refused 8");
    EXPECT_EQ(subscribed.error().api.kind, ApiErrorKind::Other);
    // Status 0 and kind Other mark a failure that came from the connector and not from an HTTP
    // reply.
    EXPECT_EQ(subscribed.error().api.status, 0);
    EXPECT_EQ(server.attempts_made(), 8u);
    EXPECT_EQ(ms(pauses.taken()),
              (std::vector<std::string>{"200", "400", "800", "1600", "3200", "5000", "5000"}));
    const auto lines = warnings.lines();
    ASSERT_EQ(lines.size(), 7u);
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i], "subscribing to Project(\"p1\"): attempt " + std::to_string(i + 1) +
                                " of 8 failed, retrying: internal: refused " +
                                std::to_string(i + 1));
    }
}

TEST(Subscribe, TheThirdAttemptAcknowledged) {
    ScriptedServer server;
    // Refuses the attempts with index 0 and 1, so the third opens, after pauses of 200 and 400 ms.
    server.refuse = [](size_t attempt) { return attempt < 2; };
    RecordedPauses pauses;
    const CapturedWarnings warnings;
    const auto subscribed =
        subscribe_with_retries(server.connector(), SubscriptionKey::library(), pauses.settings());
    ASSERT_TRUE(subscribed) << fmt_client_error(subscribed.error());
    EXPECT_EQ(ms(pauses.taken()), (std::vector<std::string>{"200", "400"}));
    EXPECT_EQ(warnings.lines().size(), 2u);
    // Index 0 is the first connection opened, made by the third attempt. Its one frame shows that
    // a first subscribe sends no resync.
    EXPECT_EQ(server.connection(0)->sent(),
              std::vector<std::string>{R"({"type":"subscribe","channel":"library"})"});
    close_subscription(**subscribed);
}

TEST(Subscribe, AnErrorFrameIsQueuedAndTheWaitTimesOut) {
    ScriptedServer server;
    // Answers with the error whatever frame is sent, so no acknowledgement ever comes and the wait
    // can end only by its timeout.
    server.answer = [](const Json&) {
        return std::optional<Json>(
            Json{{"type", "error"}, {"for", "subscribe"}, {"code", "not_found"}, {"message", "m"}});
    };
    RecordedPauses pauses;
    // Built by hand and connected once, without the retries around it, so the outcome of a single
    // attempt can be seen. The 50 ms are really waited out.
    const auto subscription = std::make_shared<EventSubscription>(
        SubscriptionKey::project("p1"), server.connector(), pauses.settings(50ms));
    const auto connection = connect_subscription(subscription, false);
    ASSERT_FALSE(connection);
    EXPECT_EQ(fmt_client_error(connection.error()),
              "internal: the server did not acknowledge the subscription");
    // A connection that opened but was not acknowledged is closed by the failed attempt, or each
    // retry would leave one open.
    EXPECT_EQ(server.connection(0)->closes(), 1);
    const auto item = next_item(*subscription, 0ns);
    ASSERT_TRUE(item);
    EXPECT_EQ(*item, StreamItem(ServerError{"subscribe", "not_found", "m", std::nullopt}));
    // The slot of the failed attempt is taken off again, so a late acknowledgement has no old
    // waiter to complete.
    EXPECT_FALSE(subscription->ack_waiter());
}

TEST(Subscribe, ANormalCloseEndsTheStreamOnce) {
    ScriptedServer server;
    RecordedPauses pauses;
    auto subscribed =
        subscribe_with_retries(server.connector(), SubscriptionKey::projects(), pauses.settings());
    ASSERT_TRUE(subscribed);
    const auto subscription = *subscribed;
    // A copy of the callbacks, which stays usable whatever becomes of the connection.
    const auto peer = server.connection(0)->peer();
    // Code 1000 is the normal close of the WebSocket protocol: the stream ends with a Closed item
    // instead of a reconnect. The second call must add nothing.
    peer.on_close(1000, "server stopping");
    peer.on_close(1000, "again");
    EXPECT_EQ(next_item(*subscription, 0ns), StreamItem(Closed{1000, "server stopping"}));
    // The stream has ended already, yet the first close still sends the unsubscribe and closes the
    // connection. The second does neither, and no other Closed is queued.
    close_subscription(*subscription);
    close_subscription(*subscription);
    EXPECT_FALSE(next_item(*subscription, 0ns));
    EXPECT_EQ(server.attempts_made(), 1u);
    EXPECT_FALSE(subscription->reconnecting());
    EXPECT_EQ(server.connection(0)->sent(),
              (std::vector<std::string>{R"({"type":"subscribe","channel":"projects"})",
                                        R"({"type":"unsubscribe","channel":"projects"})"}));
    EXPECT_EQ(server.connection(0)->closes(), 1);
}

TEST(Subscribe, ALostStreamReconnectsWithResync) {
    ScriptedServer server;
    RecordedPauses pauses;
    // Held from the start, so that the reconnect thread is certain to be in its first pause when
    // the test looks at reconnecting().
    pauses.hold = true;
    // The first reconnection attempt is refused.
    server.refuse = [](size_t attempt) { return attempt == 1; };
    auto subscribed = subscribe_with_retries(server.connector(), SubscriptionKey::project("p1"),
                                             pauses.settings());
    ASSERT_TRUE(subscribed);
    const auto subscription = *subscribed;
    const auto first = server.connection(0)->peer();
    // Raises the last revision to 7, the number the resync and the Reconnected item have to carry
    // later.
    first.on_frame(Json{{"type", "part.imported"}, {"project_id", "p1"}, {"revision", 7}});
    // Two failures in a row start one reconnect thread.
    first.on_error("broken pipe");
    first.on_close(1006, "");
    ASSERT_TRUE(pauses.wait_for_pauses(1));
    EXPECT_TRUE(subscription->reconnecting());
    pauses.release();
    // The event from before the failure is still first in the queue: a reconnect drops nothing
    // that was already received.
    const auto event = next_item(*subscription);
    ASSERT_TRUE(event);
    EXPECT_TRUE(std::holds_alternative<Event>(*event));
    const auto reconnected = next_item(*subscription);
    ASSERT_TRUE(reconnected);
    EXPECT_EQ(*reconnected, StreamItem(Reconnected{7}));
    // Checked right after the item was taken, so the subscription must stop counting as
    // reconnecting before it queues Reconnected, not after.
    EXPECT_FALSE(subscription->reconnecting());
    EXPECT_EQ(server.attempts_made(), 3u);
    EXPECT_EQ(ms(pauses.taken()), (std::vector<std::string>{"200", "400"}));
    // The refused attempt made no connection, so the third attempt's is at index 1. The subscribe
    // goes first and the resync second, and Reconnected comes although this server leaves the
    // resync unanswered.
    EXPECT_EQ(
        server.connection(1)->sent(),
        (std::vector<std::string>{R"({"type":"subscribe","project_id":"p1"})",
                                  R"({"type":"resync","project_id":"p1","since_revision":7})"}));
    // The new connection is the one closed.
    close_subscription(*subscription);
    EXPECT_EQ(server.connection(1)->sent().back(), R"({"type":"unsubscribe","project_id":"p1"})");
    // The lost connection has just its first subscribe: the unsubscribe must not go to it.
    EXPECT_EQ(server.connection(0)->sent().size(), 1u);
    EXPECT_EQ(next_item(*subscription, 0ns), StreamItem(Closed{1000, "client closed"}));
}

TEST(Subscribe, AChannelReconnectsWithoutResyncAndAClosedOneNotAtAll) {
    ScriptedServer server;
    RecordedPauses pauses;
    auto subscribed =
        subscribe_with_retries(server.connector(), SubscriptionKey::library(), pauses.settings());
    ASSERT_TRUE(subscribed);
    const auto subscription = *subscribed;
    // Code 1001 is not the normal close, so the stream counts as lost although the server closed
    // it in an orderly way.
    server.connection(0)->peer().on_close(1001, "going away");
    const auto reconnected = next_item(*subscription);
    ASSERT_TRUE(reconnected);
    // No event with a revision came on this channel, so the last revision is still 0.
    EXPECT_EQ(*reconnected, StreamItem(Reconnected{0}));
    EXPECT_EQ(server.connection(1)->sent(),
              std::vector<std::string>{R"({"type":"subscribe","channel":"library"})"});

    // Closed while the reconnect thread pauses: it ends without connecting.
    pauses.hold = true;
    server.connection(1)->peer().on_error("reset");
    // The first pause belongs to the reconnection above; the second is the one now held.
    ASSERT_TRUE(pauses.wait_for_pauses(2));
    close_subscription(*subscription);
    // Checked without waiting, so the reconnect thread has to be out of its pause and finished by
    // the time the close returns. The held pause ends through its stop signal.
    EXPECT_FALSE(subscription->reconnecting());
    // The first subscribe and the one reconnection; the pause that was cut short led to no third
    // attempt.
    EXPECT_EQ(server.attempts_made(), 2u);
    EXPECT_EQ(next_item(*subscription, 0ns), StreamItem(Closed{1000, "client closed"}));
    // Errors after the close start nothing.
    server.connection(1)->peer().on_error("late");
    EXPECT_FALSE(subscription->reconnecting());
}

// Goes through the client's own connector instead of a scripted one, so the refusal comes from the
// system's sockets. The pauses are still only recorded, which keeps the eight attempts quick.
TEST(Subscribe, ARefusingPortTakesEightAttempts) {
    const uint16_t port = testing::refused_port();
    const auto client =
        rest::new_api_client("http://127.0.0.1:" + std::to_string(port), rest::ClientOptions{});
    RecordedPauses pauses;
    const CapturedWarnings warnings;
    const auto subscribed =
        subscribe_with_retries(*client, SubscriptionKey::project("p1"), pauses.settings());
    ASSERT_FALSE(subscribed);
    EXPECT_EQ(pauses.taken().size(), 7u);
    ASSERT_EQ(warnings.lines().size(), 7u);
    // Index 6 is the warning of attempt 7, the last one that is retried. Only its beginning is
    // compared, since the rest is the connection error's own text.
    EXPECT_TRUE(warnings.lines()[6].starts_with(
        "subscribing to Project(\"p1\"): attempt 7 of 8 failed, retrying: internal: "))
        << warnings.lines()[6];
}

// ---- against the built server ----------------------------------------------

using testing::ServerHome;
using testing::start_server_on;
using velloran_server::testing::HttpClient;
using velloran_server::testing::ServerProcess;

// One server process serves all tests of the suite, so each makes its own project and looks for
// that id rather than counting what is open.
class SubscriptionAgainstServer : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { server_ = ServerProcess::start_server(VELLORAN_EXE); }
    static void TearDownTestSuite() {
        // An exit status other than 0 fails the suite and prints what the server wrote.
        EXPECT_EQ(server_->stop(), 0) << server_->output();
        server_.reset();
    }
    static std::unique_ptr<ServerProcess> server_;
};

std::unique_ptr<ServerProcess> SubscriptionAgainstServer::server_;

// The subscribers the server counts on a project, waited for.
bool subscribers_reach(const rest::ApiClient& client, const std::string& id, int32_t count) {
    // Asks up to 200 times with 25 ms between, so about 5 s and the time of the requests. A failed
    // request counts as not yet, and a project that is not listed never matches, not even for a
    // count of 0.
    for (int i = 0; i < 200; ++i) {
        const auto open = rest::fetch_open_projects(client);
        if (open) {
            for (const auto& project : *open) {
                if (project.id == id && project.subscribers == count) {
                    return true;
                }
            }
        }
        std::this_thread::sleep_for(25ms);
    }
    return false;
}

TEST_F(SubscriptionAgainstServer, AProjectsEventsArriveUntilTheClose) {
    HttpClient http(server_->port());
    const auto created = http.post("/projects:new", Json{{"name", "Followed"}});
    ASSERT_EQ(created.status, 201u) << created.body;
    const std::string id = created.json()["id"];
    const auto client = rest::new_api_client("http://localhost:" + std::to_string(server_->port()),
                                             rest::window_client_options());

    const auto subscribed = subscribe_with_retries(*client, SubscriptionKey::project(id));
    ASSERT_TRUE(subscribed) << fmt_client_error(subscribed.error());
    const auto subscription = *subscribed;
    EXPECT_TRUE(subscribers_reach(*client, id, 1));
    // Taken directly and not by next_item, which would skip the very acknowledgement that is
    // checked here.
    const auto ack = subscription->take_item_for(10s);
    ASSERT_TRUE(ack);
    ASSERT_TRUE(std::holds_alternative<Ack>(*ack));
    EXPECT_EQ(std::get<Ack>(*ack).for_frame, "subscribe");

    const auto grouped = http.post("/projects/" + id + "/groups", Json{{"name", "Roughing"}});
    ASSERT_EQ(grouped.status, 200u) << grouped.body;
    const int64_t revision = grouped.json()["revision"];
    std::optional<Event> event;
    // One write may send several events, so items of other kinds or types are passed over. Each
    // take waits up to 10 s, and an empty one ends the test instead of looping on.
    while (!event) {
        auto item = subscription->take_item_for(10s);
        ASSERT_TRUE(item);
        if (auto* e = std::get_if<Event>(&*item); e && e->type == "group.created") {
            event = *e;
        }
    }
    // An event without a readable revision holds 0, so this also shows that the server sent one.
    // It may lie below the reply's revision, which stands for the state after the whole write.
    EXPECT_GT(event->revision, 0);
    EXPECT_LE(event->revision, revision);
    EXPECT_EQ(event->project_id, id);
    EXPECT_TRUE(event->ts);
    // At least, not equal: later events of the same write may have raised it already.
    EXPECT_GE(subscription->last_revision(), event->revision);

    close_subscription(*subscription);
    close_subscription(*subscription);
    EXPECT_TRUE(subscribers_reach(*client, id, 0));
    std::vector<StreamItem> rest_of_items;
    // The items are taken until none has come for 200 ms, so stragglers are included before the
    // Closed items are counted.
    while (auto item = subscription->take_item_for(200ms)) {
        rest_of_items.push_back(std::move(*item));
    }
    // Frames still on their way are queued as before, after it or not.
    EXPECT_NE(std::find(rest_of_items.begin(), rest_of_items.end(),
                        StreamItem(Closed{1000, "client closed"})),
              rest_of_items.end());
    EXPECT_EQ(std::count_if(rest_of_items.begin(), rest_of_items.end(),
                            [](const StreamItem& i) { return std::holds_alternative<Closed>(i); }),
              1);
}

TEST_F(SubscriptionAgainstServer, TheProjectsChannelSeesAProjectOpenedElsewhere) {
    const auto client = rest::new_api_client("http://localhost:" + std::to_string(server_->port()),
                                             rest::window_client_options());
    // Subscribed before the project is made: the channel is expected to tell of the creation as it
    // happens.
    const auto subscribed = subscribe_with_retries(*client, SubscriptionKey::projects());
    ASSERT_TRUE(subscribed) << fmt_client_error(subscribed.error());
    const auto subscription = *subscribed;
    HttpClient http(server_->port());
    const auto created = http.post("/projects:new", Json{{"name", "Elsewhere"}});
    ASSERT_EQ(created.status, 201u) << created.body;
    const std::string id = created.json()["id"];
    std::optional<ProjectsEvent> event;
    while (!event) {
        auto item = subscription->take_item_for(10s);
        ASSERT_TRUE(item);
        if (auto* e = std::get_if<ProjectsEvent>(&*item); e && e->type == "project.created") {
            event = *e;
        }
    }
    // The projects channel carries the new project inside the event's data, so the id is looked up
    // there and compared with the reply of the create request.
    EXPECT_EQ(event->data["project"]["id"], id) << event->data.dump();
    close_subscription(*subscription);
}

// ---- across a restart of the built server ----------------------------------

// A connection of the client's own connector whose sent frames are kept.
class RecordingConnection final : public lib_service::WsConnection {
  public:
    explicit RecordingConnection(std::shared_ptr<lib_service::WsConnection> inner)
        : inner_(std::move(inner)) {}
    // Kept before it is passed on, so a reply can never be seen earlier than the frame it answers.
    // The lock does not cover the inner send, which may take its time.
    void send(const Json& frame) override {
        {
            std::lock_guard lock(mutex_);
            sent_.push_back(frame.dump());
        }
        inner_->send(frame);
    }
    void close() override { inner_->close(); }
    std::vector<std::string> sent() const {
        std::lock_guard lock(mutex_);
        return sent_;
    }

  private:
    std::shared_ptr<lib_service::WsConnection> inner_;
    mutable std::mutex mutex_;
    std::vector<std::string> sent_;
};

struct RecordingConnector {
    explicit RecordingConnector(Connector connector) : inner(std::move(connector)) {}

    Connector inner;
    std::mutex mutex;
    std::vector<std::shared_ptr<RecordingConnection>> connections;

    // The connector points to this object, which must outlive the subscription. Refusals are
    // passed on unrecorded, so made() counts opened connections and not attempts.
    Connector connector() {
        return [this](lib_service::WsCallbacks callbacks)
                   -> std::expected<std::shared_ptr<lib_service::WsConnection>, std::string> {
            // Connects without the lock: this may take long, and made() has to stay callable
            // meanwhile.
            auto connected = inner(std::move(callbacks));
            if (!connected) {
                return std::unexpected(std::move(connected.error()));
            }
            auto recording = std::make_shared<RecordingConnection>(std::move(*connected));
            std::lock_guard lock(mutex);
            connections.push_back(recording);
            return recording;
        };
    }
    std::vector<std::shared_ptr<RecordingConnection>> made() {
        std::lock_guard lock(mutex);
        return connections;
    }
};

// Pauses that are recorded and held: pause i (from 0) lasts until the test
// has let i + 1 pauses pass, or the subscription closes.
struct GatedPauses {
    std::mutex mutex;
    std::condition_variable recorded;
    std::vector<std::chrono::nanoseconds> pauses;
    // How many pauses may end in all, not how many more: after let_pass(2), pauses 0 and 1 end and
    // pause 2 is held until let_pass(3).
    size_t passing = 0;

    SubscriptionSettings settings(std::chrono::nanoseconds ack_timeout) {
        SubscriptionSettings out;
        out.ack_timeout = ack_timeout;
        out.sleep = [this](std::chrono::nanoseconds delay, const lib_base::StopSignal& stop) {
            size_t index = 0;
            {
                std::lock_guard lock(mutex);
                // The size before the push is this pause's own index, read under the same lock so
                // that it matches its place in the list.
                index = pauses.size();
                pauses.push_back(delay);
                recorded.notify_all();
            }
            for (;;) {
                {
                    std::lock_guard lock(mutex);
                    if (passing > index) {
                        // The pause has run its course without a stop, so the retry goes on; true
                        // below means that the subscription was closed.
                        return false;
                    }
                }
                if (stop.wait_for(10ms)) {
                    return true;
                }
            }
        };
        return out;
    }
    void let_pass(size_t count) {
        std::lock_guard lock(mutex);
        passing = count;
    }
    bool wait_for_pauses(size_t count) {
        std::unique_lock lock(mutex);
        // Up to 60 s, as real connection attempts and an acknowledgement timeout can lie between
        // two pauses.
        return recorded.wait_for(lock, 60s, [&] { return pauses.size() >= count; });
    }
    std::vector<std::chrono::nanoseconds> taken() {
        std::lock_guard lock(mutex);
        return pauses;
    }
};

// The server stopped and started again on its port: both subscriptions
// pause 200, 400 and 800 ms while it is down (the two attempts between
// are refused) and connect to the new process. The channel is back with
// Reconnected. The project's reconnection sends its resync with the last
// revision it saw; the new process holds no project of that id, answers
// not_found and leaves the subscribe unacknowledged, so that subscription
// goes on retrying (1.6 s next) until it is closed.
TEST(SubscriptionAcrossRestart, ReconnectsToTheServerStartedAgainOnItsPort) {
    auto first = ServerProcess::start_server(VELLORAN_EXE);
    const uint16_t port = first->port();
    const auto client = rest::new_api_client("http://localhost:" + std::to_string(port),
                                             rest::window_client_options());
    HttpClient http(port);
    const auto created = http.post("/projects:new", Json{{"name", "Restarted"}});
    ASSERT_EQ(created.status, 201u) << created.body;
    const std::string id = created.json()["id"];

    RecordingConnector project_connector(client_connector(*client));
    RecordingConnector channel_connector(client_connector(*client));
    GatedPauses project_pauses;
    GatedPauses channel_pauses;
    // The 3 s are waited out in full later, when the new server does not acknowledge this
    // subscribe; the channel is acknowledged, so its 10 s are just a limit.
    auto project = subscribe_with_retries(
        project_connector.connector(), SubscriptionKey::project(id), project_pauses.settings(3s));
    ASSERT_TRUE(project) << fmt_client_error(project.error());
    auto channel = subscribe_with_retries(
        channel_connector.connector(), SubscriptionKey::projects(), channel_pauses.settings(10s));
    ASSERT_TRUE(channel) << fmt_client_error(channel.error());

    const auto grouped = http.post("/projects/" + id + "/groups", Json{{"name", "Roughing"}});
    ASSERT_EQ(grouped.status, 200u) << grouped.body;
    // Every event of the write has arrived before the server stops.
    const int64_t written = grouped.json()["revision"];
    // The revision is raised as frames arrive, so taking items is merely the way to wait for more
    // of them, up to 10 s each.
    while ((*project)->last_revision() < written) {
        ASSERT_TRUE((*project)->take_item_for(10s));
    }

    ASSERT_EQ(first->stop(), 0) << first->output();
    // A first recorded pause shows that the loss of the stream was noticed, so no frame of the old
    // server can still raise the revision read below.
    ASSERT_TRUE(project_pauses.wait_for_pauses(1));
    ASSERT_TRUE(channel_pauses.wait_for_pauses(1));
    // Nothing arrives any more: the resync asks for what came after this.
    const int64_t last_revision = (*project)->last_revision();
    ASSERT_GE(last_revision, written);
    // The two attempts after the first two pauses find nobody listening.
    project_pauses.let_pass(2);
    channel_pauses.let_pass(2);
    ASSERT_TRUE(project_pauses.wait_for_pauses(3));
    ASSERT_TRUE(channel_pauses.wait_for_pauses(3));
    // Still the first connection alone: the two refused attempts opened none.
    EXPECT_EQ(project_connector.made().size(), 1u);
    EXPECT_EQ(channel_connector.made().size(), 1u);

    // Declared before the server that uses it, so it is destroyed after it.
    const ServerHome home;
    const auto second = start_server_on(port, home);
    ASSERT_TRUE(second) << "the port " << port << " could not be bound again";
    // Both third pauses were held until the new server was up. Let go earlier, the third attempts
    // could be refused too and the pauses would no longer be 200, 400 and 800 ms.
    channel_pauses.let_pass(3);
    project_pauses.let_pass(3);

    std::optional<StreamItem> back;
    // Passes over the acknowledgements of both the old and the new connection; ends at the first
    // other item or when 30 s bring none.
    while ((back = (*channel)->take_item_for(30s)) && std::holds_alternative<Ack>(*back)) {
    }
    ASSERT_TRUE(back);
    EXPECT_TRUE(std::holds_alternative<Reconnected>(*back));
    EXPECT_EQ(ms(channel_pauses.taken()), (std::vector<std::string>{"200", "400", "800"}));
    ASSERT_EQ(channel_connector.made().size(), 2u);
    EXPECT_EQ(channel_connector.made()[1]->sent(),
              std::vector<std::string>{R"({"type":"subscribe","channel":"projects"})"});

    // A fourth pause can begin only after the third attempt has failed, that is once its 3 s
    // without acknowledgement are over.
    ASSERT_TRUE(project_pauses.wait_for_pauses(4));
    EXPECT_EQ(ms(project_pauses.taken()), (std::vector<std::string>{"200", "400", "800", "1600"}));
    const auto made = project_connector.made();
    ASSERT_EQ(made.size(), 2u);
    // The resync was sent although the subscribe never got its acknowledgement: the two go out one
    // after the other, without waiting in between.
    EXPECT_EQ(made[1]->sent(),
              (std::vector<std::string>{R"({"type":"subscribe","project_id":")" + id + R"("})",
                                        R"({"type":"resync","project_id":")" + id +
                                            R"(","since_revision":)" +
                                            std::to_string(last_revision) + "}"}));
    std::optional<ServerError> refused;
    while (!refused) {
        auto item = (*project)->take_item_for(10s);
        ASSERT_TRUE(item);
        // A Reconnected here would mean that an unacknowledged subscribe was taken for a success.
        ASSERT_FALSE(std::holds_alternative<Reconnected>(*item));
        // The resync for the unknown project may be answered with an error as well, so the one for
        // the subscribe is picked by its for_frame.
        if (auto* error = std::get_if<ServerError>(&*item);
            error && error->for_frame == "subscribe") {
            refused = *error;
        }
    }
    EXPECT_EQ(refused->code, "not_found");
    // Holds reliably because the fourth pause has not been let pass.
    EXPECT_TRUE((*project)->reconnecting());

    // The close ends the held pause through its stop signal. Both subscriptions are closed before
    // the server stops, or its stop would be one more lost stream for the channel to reconnect
    // from.
    close_subscription(**project);
    close_subscription(**channel);
    EXPECT_FALSE((*project)->reconnecting());
    EXPECT_EQ(second->stop(), 0) << second->output();
}

}  // namespace
}  // namespace velloran_client::subscription::subscription_test
