#pragma once
// One follower of the server's event stream (a project, the library channel
// or the projects channel): what it is keyed by, the items its single
// consumer takes in order, the highest revision seen on the stream, the
// acknowledgement a subscribe waits for, and the handling of each incoming
// frame (handle_event_frame, run on the connection's socket thread).
//
// Locks are held only for short updates and never nested: the item queue,
// the acknowledgement waiter and each acknowledgement slot have their own.
// The revision is raised with an atomic maximum, so it only grows.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "lib_base/thread.hpp"
#include "velloran_client/client_error.hpp"
#include "velloran_client/records/field.hpp"
#include "velloran_client/records/instant.hpp"
#include "velloran_client/rest/client.hpp"
#include "velloran_client/rest/request.hpp"

namespace lib_service {
class WsConnection;
struct WsCallbacks;
}  // namespace lib_service

namespace velloran_client::subscription {

using records::Instant;
using records::JsonValue;

// What a subscription follows. Control frames name a project by
// "project_id", a channel by "channel": "library" or "projects".
struct SubscriptionKey {
    enum class Kind : uint8_t { Project, Library, Projects };
    Kind kind = Kind::Project;
    std::string project_id;  // Project only

    static SubscriptionKey project(std::string id) { return {Kind::Project, std::move(id)}; }
    static SubscriptionKey library() { return {Kind::Library, {}}; }
    static SubscriptionKey projects() { return {Kind::Projects, {}}; }
    friend bool operator==(const SubscriptionKey&, const SubscriptionKey&) = default;
};

// The key in log lines: Project("<id>"), Library or Projects.
std::string debug_text(const SubscriptionKey& key);

// {"type": <type>, "project_id": <id>} or {"type": <type>, "channel":
// "library" | "projects"}: the first two members of every control frame.
JsonValue subscription_frame(std::string_view type, const SubscriptionKey& key);

// A project event. `revision` is 0 when the frame has no integer revision;
// `data` null when it has none.
struct Event {
    std::string type;
    std::optional<std::string> project_id;
    int64_t revision = 0;
    std::optional<Instant> ts;
    JsonValue data;
    friend bool operator==(const Event&, const Event&) = default;
};

// An event whose type begins with "toolpath.job.".
struct JobEvent {
    std::string type;
    std::optional<std::string> project_id;
    std::optional<int64_t> revision;
    std::optional<Instant> ts;
    JsonValue data;
    friend bool operator==(const JobEvent&, const JobEvent&) = default;
};

// An event whose type begins with "library.".
struct LibraryEvent {
    std::string type;
    std::optional<Instant> ts;
    JsonValue data;
    friend bool operator==(const LibraryEvent&, const LibraryEvent&) = default;
};

// "project.created", "project.renamed", and "project.closed" without a
// revision member: the projects channel's events.
struct ProjectsEvent {
    std::string type;
    std::optional<Instant> ts;
    JsonValue data;
    friend bool operator==(const ProjectsEvent&, const ProjectsEvent&) = default;
};

struct Ack {
    std::optional<std::string> for_frame;  // "subscribe", "unsubscribe", "resync"
    bool ok = false;
    std::optional<std::string> project_id;
    std::optional<std::string> channel;
    std::optional<int64_t> revision;
    friend bool operator==(const Ack&, const Ack&) = default;
};

struct ServerError {
    std::optional<std::string> for_frame;
    std::optional<std::string> code;
    std::optional<std::string> message;
    std::optional<std::string> project_id;
    friend bool operator==(const ServerError&, const ServerError&) = default;
};

// The stream is back after a loss; events may have been missed.
struct Reconnected {
    int64_t last_revision = 0;
    friend bool operator==(const Reconnected&, const Reconnected&) = default;
};

// The last item: the consumer ends when it takes it.
struct Closed {
    uint16_t code = 0;
    std::string reason;
    friend bool operator==(const Closed&, const Closed&) = default;
};

using StreamItem = std::variant<Event, JobEvent, LibraryEvent, ProjectsEvent, Ack, ServerError,
                                Reconnected, Closed>;

// The one-shot answer to a subscribe: pending until completed once.
class AckSlot {
  public:
    enum class State : uint8_t { Pending, Acknowledged, NotAcknowledged };

    // Stores the outcome and wakes every waiter, only while pending.
    void complete(bool acknowledged);
    // Waits until the slot is completed or `timeout` has passed; the state
    // then (Pending when the time ran out). An outcome stored before the
    // wait ends it at once.
    State wait_for(std::chrono::nanoseconds timeout);
    State state() const;

  private:
    mutable std::mutex mutex_;
    std::condition_variable completed_;
    State state_ = State::Pending;
};

// Opens one WebSocket to the event stream with the given handlers: the
// connection, or why it could not be opened.
using Connector =
    std::function<std::expected<std::shared_ptr<lib_service::WsConnection>, std::string>(
        lib_service::WsCallbacks)>;

// A pause between attempts; returns true when `stop` was requested during
// it (the reconnect thread's pause ends at once when the subscription
// closes). The default waits on `stop`.
using Sleeper = std::function<bool(std::chrono::nanoseconds, const lib_base::StopSignal& stop)>;

class SubscriptionRetryPolicy final : public rest::RetryPolicy {
  public:
    rest::Duration delay(uint32_t attempt) const override;
};

struct SubscriptionSettings {
    // How long a subscribe waits for its acknowledgement.
    std::chrono::nanoseconds ack_timeout = std::chrono::seconds(5);
    // First connection attempts of subscribe_with_retries; the reconnect
    // thread's delays stop growing at attempts - 1.
    uint32_t attempts = 8;
    std::shared_ptr<const rest::RetryPolicy> retry_policy =
        std::make_shared<SubscriptionRetryPolicy>();
    Sleeper sleep;  // none: wait on the stop signal
};

class EventSubscription {
  public:
    // Without a connector: the frames alone, never connected.
    explicit EventSubscription(SubscriptionKey key) : key_(std::move(key)) {}
    EventSubscription(SubscriptionKey key, Connector connector, SubscriptionSettings settings)
        : key_(std::move(key)), connector_(std::move(connector)), settings_(std::move(settings)) {}
    // Stops and joins a reconnect thread still running (bounded); one that
    // drops the last reference itself is let go to end on its own.
    ~EventSubscription();
    EventSubscription(const EventSubscription&) = delete;
    EventSubscription& operator=(const EventSubscription&) = delete;

    const SubscriptionKey& key() const { return key_; }
    const SubscriptionSettings& settings() const { return settings_; }
    bool closed() const { return closed_.load(); }
    bool reconnecting() const { return reconnecting_.load(); }

    // Appends at the back and wakes every waiting consumer.
    void push_item(StreamItem item);
    // The front item, waiting while there is none (the consumer only).
    StreamItem take_item();
    // The same, waiting at most `timeout`; none when none came.
    std::optional<StreamItem> take_item_for(std::chrono::nanoseconds timeout);

    // The highest revision seen on the stream; 0 before any.
    int64_t last_revision() const { return last_revision_.load(); }
    // Raises it to `revision` when that is higher.
    void raise_last_revision(int64_t revision);

    // The slot of the subscribe in progress; none between subscribes.
    void set_ack_waiter(std::shared_ptr<AckSlot> slot);
    std::shared_ptr<AckSlot> ack_waiter() const;
    // Completes the installed slot as not acknowledged: true when there
    // was one (a subscribe is waiting and handles the failure itself).
    bool wake_ack_waiter();

  private:
    friend rest::ClientResult<std::shared_ptr<lib_service::WsConnection>> connect_subscription(
        const std::shared_ptr<EventSubscription>& subscription, bool resync);
    friend void start_reconnect_thread(const std::shared_ptr<EventSubscription>& subscription);
    friend void on_stream_error(const std::weak_ptr<EventSubscription>& subscription,
                                const std::string& error);
    friend void on_stream_closed(const std::weak_ptr<EventSubscription>& subscription,
                                 uint16_t code, const std::string& reason);
    friend rest::ClientResult<std::shared_ptr<EventSubscription>> subscribe_with_retries(
        Connector connector, SubscriptionKey key, SubscriptionSettings settings);
    friend void close_subscription(EventSubscription& subscription);

    bool pause(std::chrono::nanoseconds delay, const lib_base::StopSignal& stop) const;
    void store_connection(std::shared_ptr<lib_service::WsConnection> connection);
    // Queues Closed unless one was queued already.
    void post_closed(uint16_t code, std::string reason);
    // Steps shared by the error and close handlers: false when the event
    // is for nobody (closed, a subscribe waiting, a reconnection running).
    bool stream_lost_matters();

    const SubscriptionKey key_;
    const Connector connector_;
    const SubscriptionSettings settings_;
    std::atomic<bool> closed_{false};
    std::atomic<bool> reconnecting_{false};
    std::atomic<bool> closed_notified_{false};
    std::mutex connection_mutex_;
    std::shared_ptr<lib_service::WsConnection> connection_;
    std::mutex reconnect_mutex_;
    lib_base::NamedThread reconnect_thread_;
    std::mutex items_mutex_;
    std::condition_variable items_changed_;
    std::deque<StreamItem> items_;
    std::atomic<int64_t> last_revision_{0};
    mutable std::mutex ack_mutex_;
    std::shared_ptr<AckSlot> ack_waiter_;
};

// One parsed text frame of the stream, on its connection's socket thread.
// A ping is answered, whatever else holds: the reply is
// {"type":"pong","ts":"<the ping's ts text exactly as received>"} (empty
// when its ts is missing or not a string). Any other frame is dropped when
// the subscription is gone or the frame has no string "type"; otherwise it
// queues at most one item: "ack" an Ack (raising the revision; one for
// "subscribe" completes the waiting subscribe, whatever its "ok"), "error"
// a ServerError (which never completes a subscribe), "pong" nothing, and
// any other type an event by its prefix ("library.", "toolpath.job.",
// "project.closed" without a "revision" member, "project.created",
// "project.renamed", else an Event, which raises the revision). An event
// whose "ts" is a string that does not read as a time stamp is dropped.
// Members of the wrong JSON type read as missing; nothing fails.
std::optional<std::string> handle_event_frame(const std::weak_ptr<EventSubscription>& subscription,
                                              const JsonValue& frame);

// The pause after the failed attempt n (from 0): 200 ms × 2^min(n, 16),
// at most 5 s.
std::chrono::nanoseconds subscription_retry_delay(uint32_t attempt);

// Opens a connection through the subscription's connector with its three
// handlers, sends the subscribe frame (and, with `resync` for a project,
// the resync frame asking for the events after last_revision) and waits up
// to the acknowledgement time-out. The caller stores the connection. The
// connector's failure is Api, kind Other, code "internal" with its text; no
// acknowledgement (or a stream failure while waiting) closes the connection
// and gives "the server did not acknowledge the subscription".
[[nodiscard]] rest::ClientResult<std::shared_ptr<lib_service::WsConnection>> connect_subscription(
    const std::shared_ptr<EventSubscription>& subscription, bool resync);

// Starts the "velloran-ws-reconnect" thread unless the subscription is
// closed or one runs already. It pauses by the retry policy (the delay
// index held at attempts - 1) before each attempt, reconnects with resync
// until it succeeds or the subscription closes, then replaces the stored
// connection and queues Reconnected with the last revision.
void start_reconnect_thread(const std::shared_ptr<EventSubscription>& subscription);

// The connection's error and close handlers (its socket thread). Nothing
// happens for a released or closed subscription, for a subscribe waiting
// for its acknowledgement (which is completed as not acknowledged) or
// while a reconnection runs. Otherwise an error reconnects (logged at
// debug level), a close 1000 queues one Closed with the server's reason,
// any other close reconnects.
void on_stream_error(const std::weak_ptr<EventSubscription>& subscription,
                     const std::string& error);
void on_stream_closed(const std::weak_ptr<EventSubscription>& subscription, uint16_t code,
                      const std::string& reason);

// The connector of a client: ws_connect to its event-stream URL with its
// connection time-out.
Connector client_connector(const rest::ApiClient& client);

// Builds a subscription and connects it (connect_subscription without
// resync), at most settings.attempts times, logging each failure but the
// last as a warning "subscribing to <key>: attempt i of n failed, retrying:
// <error>" and pausing by the retry policy; the last attempt's error when
// none succeeds.
[[nodiscard]] rest::ClientResult<std::shared_ptr<EventSubscription>> subscribe_with_retries(
    const rest::ApiClient& client, SubscriptionKey key,
    SubscriptionSettings settings = SubscriptionSettings());
// The same with a connector of the caller's (tests).
[[nodiscard]] rest::ClientResult<std::shared_ptr<EventSubscription>> subscribe_with_retries(
    Connector connector, SubscriptionKey key, SubscriptionSettings settings);

// Closes once: sets `closed`, sends the unsubscribe frame on the stored
// connection and closes it, queues Closed 1000 "client closed" unless the
// server's normal close queued one, and stops and joins a reconnect
// thread (bounded). Later calls do nothing.
void close_subscription(EventSubscription& subscription);

}  // namespace velloran_client::subscription
