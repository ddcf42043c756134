#include "velloran_client/subscription/subscription.hpp"

#include <algorithm>
#include <utility>

#include "lib_base/log.hpp"
#include "lib_service/json_text.hpp"
#include "lib_service/ws_client.hpp"

namespace velloran_client::subscription {

namespace {

// The members of a frame, read leniently: a member of another JSON type
// reads as missing.
const JsonValue* member(const JsonValue& frame, std::string_view name) {
    if (!frame.is_object()) {
        return nullptr;
    }
    const auto it = frame.find(name);
    return it == frame.end() ? nullptr : &*it;
}

std::optional<std::string> text_member(const JsonValue& frame, std::string_view name) {
    const JsonValue* value = member(frame, name);
    if (value == nullptr || !value->is_string()) {
        return std::nullopt;
    }
    return value->get<std::string>();
}

// An integer written without fraction or exponent within the signed
// 64-bit range.
std::optional<int64_t> integer_member(const JsonValue& frame, std::string_view name) {
    const JsonValue* value = member(frame, name);
    if (value == nullptr) {
        return std::nullopt;
    }
    if (value->is_number_integer() && !value->is_number_unsigned()) {
        return value->get<int64_t>();
    }
    if (value->is_number_unsigned()) {
        const auto u = value->get<uint64_t>();
        if (u <= static_cast<uint64_t>(INT64_MAX)) {
            return static_cast<int64_t>(u);
        }
    }
    return std::nullopt;
}

bool bool_member(const JsonValue& frame, std::string_view name) {
    const JsonValue* value = member(frame, name);
    return value != nullptr && value->is_boolean() && value->get<bool>();
}

JsonValue data_member(const JsonValue& frame) {
    const JsonValue* value = member(frame, "data");
    return value == nullptr ? JsonValue() : *value;
}

constexpr std::string_view kPongHead = R"({"type":"pong","ts":)";
constexpr std::string_view kLogTarget = "velloran_client::subscription";
constexpr uint16_t kNormalClose = 1000;

// The subscription the calling reconnect thread works for, if it is one.
thread_local const EventSubscription* t_reconnecting_for = nullptr;

ClientError internal_error(std::string message) {
    ApiError api;
    api.kind = ApiErrorKind::Other;
    api.status = 0;
    api.error = ErrorDto{"internal", std::move(message), std::nullopt, std::nullopt};
    return ClientError::from_api(std::move(api));
}

// The handlers a connection calls on its socket thread; they hold the
// subscription without keeping it alive.
lib_service::WsCallbacks handlers_of(const std::shared_ptr<EventSubscription>& subscription) {
    const std::weak_ptr<EventSubscription> weak = subscription;
    lib_service::WsCallbacks callbacks;
    callbacks.on_frame = [weak](const JsonValue& frame) { return handle_event_frame(weak, frame); };
    callbacks.on_error = [weak](const std::string& error) { on_stream_error(weak, error); };
    callbacks.on_close = [weak](uint16_t code, const std::string& reason) {
        on_stream_closed(weak, code, reason);
    };
    return callbacks;
}

}  // namespace

std::string debug_text(const SubscriptionKey& key) {
    switch (key.kind) {
        case SubscriptionKey::Kind::Project:
            return "Project(\"" + key.project_id + "\")";
        case SubscriptionKey::Kind::Library:
            return "Library";
        case SubscriptionKey::Kind::Projects:
            break;
    }
    return "Projects";
}

JsonValue subscription_frame(std::string_view type, const SubscriptionKey& key) {
    JsonValue frame = JsonValue::object();
    frame["type"] = type;
    switch (key.kind) {
        case SubscriptionKey::Kind::Project:
            frame["project_id"] = key.project_id;
            break;
        case SubscriptionKey::Kind::Library:
            frame["channel"] = "library";
            break;
        case SubscriptionKey::Kind::Projects:
            frame["channel"] = "projects";
            break;
    }
    return frame;
}

void AckSlot::complete(bool acknowledged) {
    {
        std::lock_guard lock(mutex_);
        if (state_ != State::Pending) {
            return;
        }
        state_ = acknowledged ? State::Acknowledged : State::NotAcknowledged;
    }
    completed_.notify_all();
}

AckSlot::State AckSlot::wait_for(std::chrono::nanoseconds timeout) {
    std::unique_lock lock(mutex_);
    completed_.wait_for(lock, timeout, [this] { return state_ != State::Pending; });
    return state_;
}

AckSlot::State AckSlot::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

void EventSubscription::push_item(StreamItem item) {
    {
        std::lock_guard lock(items_mutex_);
        items_.push_back(std::move(item));
    }
    items_changed_.notify_all();
}

StreamItem EventSubscription::take_item() {
    std::unique_lock lock(items_mutex_);
    items_changed_.wait(lock, [this] { return !items_.empty(); });
    StreamItem item = std::move(items_.front());
    items_.pop_front();
    return item;
}

std::optional<StreamItem> EventSubscription::take_item_for(std::chrono::nanoseconds timeout) {
    std::unique_lock lock(items_mutex_);
    if (!items_changed_.wait_for(lock, timeout, [this] { return !items_.empty(); })) {
        return std::nullopt;
    }
    StreamItem item = std::move(items_.front());
    items_.pop_front();
    return item;
}

void EventSubscription::raise_last_revision(int64_t revision) {
    int64_t seen = last_revision_.load();
    while (revision > seen && !last_revision_.compare_exchange_weak(seen, revision)) {
    }
}

void EventSubscription::set_ack_waiter(std::shared_ptr<AckSlot> slot) {
    std::lock_guard lock(ack_mutex_);
    ack_waiter_ = std::move(slot);
}

std::shared_ptr<AckSlot> EventSubscription::ack_waiter() const {
    std::lock_guard lock(ack_mutex_);
    return ack_waiter_;
}

bool EventSubscription::wake_ack_waiter() {
    // The slot is taken under the waiter's lock and completed after it is
    // released: the two locks are never held together.
    const std::shared_ptr<AckSlot> slot = ack_waiter();
    if (!slot) {
        return false;
    }
    slot->complete(false);
    return true;
}

std::optional<std::string> handle_event_frame(const std::weak_ptr<EventSubscription>& subscription,
                                              const JsonValue& frame) {
    const std::optional<std::string> type = text_member(frame, "type");
    // The heartbeat is answered even when nobody follows the stream any
    // more, with the ping's time stamp as it came.
    if (type == "ping") {
        std::string reply(kPongHead);
        lib_service::json::append_string(reply, text_member(frame, "ts").value_or(""));
        reply += "}";
        return reply;
    }
    const std::shared_ptr<EventSubscription> owner = subscription.lock();
    if (!owner || !type || *type == "pong") {
        return std::nullopt;
    }
    if (*type == "ack") {
        Ack ack{text_member(frame, "for"), bool_member(frame, "ok"),
                text_member(frame, "project_id"), text_member(frame, "channel"),
                integer_member(frame, "revision")};
        if (ack.revision) {
            owner->raise_last_revision(*ack.revision);
        }
        const bool for_subscribe = ack.for_frame == "subscribe";
        owner->push_item(std::move(ack));
        if (for_subscribe) {
            if (const auto slot = owner->ack_waiter()) {
                slot->complete(true);
            }
        }
        return std::nullopt;
    }
    if (*type == "error") {
        owner->push_item(ServerError{text_member(frame, "for"), text_member(frame, "code"),
                                     text_member(frame, "message"),
                                     text_member(frame, "project_id")});
        return std::nullopt;
    }
    std::optional<Instant> ts;
    if (const std::optional<std::string> text = text_member(frame, "ts")) {
        auto read = records::parse_rfc3339(*text);
        if (!read) {
            return std::nullopt;
        }
        ts = *read;
    }
    JsonValue data = data_member(frame);
    if (type->starts_with("library.")) {
        owner->push_item(LibraryEvent{*type, ts, std::move(data)});
    } else if (type->starts_with("toolpath.job.")) {
        owner->push_item(JobEvent{*type, text_member(frame, "project_id"),
                                  integer_member(frame, "revision"), ts, std::move(data)});
    } else if ((*type == "project.closed" && member(frame, "revision") == nullptr) ||
               *type == "project.created" || *type == "project.renamed") {
        owner->push_item(ProjectsEvent{*type, ts, std::move(data)});
    } else {
        const int64_t revision = integer_member(frame, "revision").value_or(0);
        owner->raise_last_revision(revision);
        owner->push_item(
            Event{*type, text_member(frame, "project_id"), revision, ts, std::move(data)});
    }
    return std::nullopt;
}

EventSubscription::~EventSubscription() {
    lib_base::NamedThread thread;
    {
        std::lock_guard lock(reconnect_mutex_);
        thread = std::move(reconnect_thread_);
    }
    // The reconnect thread itself may drop the last reference while it
    // connects: it cannot join itself, so it is let go to end on its own.
    if (t_reconnecting_for == this) {
        thread.join_for(std::chrono::nanoseconds(0));
    }
}

bool EventSubscription::pause(std::chrono::nanoseconds delay,
                              const lib_base::StopSignal& stop) const {
    if (settings_.sleep) {
        return settings_.sleep(delay, stop);
    }
    return stop.wait_for(delay);
}

void EventSubscription::store_connection(std::shared_ptr<lib_service::WsConnection> connection) {
    std::shared_ptr<lib_service::WsConnection> previous;
    {
        std::lock_guard lock(connection_mutex_);
        previous = std::exchange(connection_, std::move(connection));
    }
    // Releasing the previous connection outside the lock lets its socket
    // thread end without waiting for us.
}

void EventSubscription::post_closed(uint16_t code, std::string reason) {
    if (closed_notified_.exchange(true)) {
        return;
    }
    push_item(Closed{code, std::move(reason)});
}

bool EventSubscription::stream_lost_matters() {
    if (closed_.load()) {
        return false;
    }
    if (wake_ack_waiter()) {
        return false;
    }
    return !reconnecting_.load();
}

rest::Duration SubscriptionRetryPolicy::delay(uint32_t attempt) const {
    return subscription_retry_delay(attempt);
}

rest::ClientResult<std::shared_ptr<lib_service::WsConnection>> connect_subscription(
    const std::shared_ptr<EventSubscription>& subscription, bool resync) {
    EventSubscription& s = *subscription;
    const auto slot = std::make_shared<AckSlot>();
    s.set_ack_waiter(slot);
    auto connected = s.connector_(handlers_of(subscription));
    if (!connected) {
        s.set_ack_waiter(nullptr);
        return std::unexpected(internal_error(std::move(connected.error())));
    }
    std::shared_ptr<lib_service::WsConnection> connection = std::move(*connected);
    connection->send(subscription_frame("subscribe", s.key_));
    if (resync && s.key_.kind == SubscriptionKey::Kind::Project) {
        JsonValue frame = subscription_frame("resync", s.key_);
        frame["since_revision"] = s.last_revision();
        connection->send(frame);
    }
    const AckSlot::State state = slot->wait_for(s.settings_.ack_timeout);
    s.set_ack_waiter(nullptr);
    if (state != AckSlot::State::Acknowledged) {
        connection->close();
        return std::unexpected(internal_error("the server did not acknowledge the subscription"));
    }
    return connection;
}

void start_reconnect_thread(const std::shared_ptr<EventSubscription>& subscription) {
    EventSubscription& s = *subscription;
    if (s.closed_.load() || s.reconnecting_.exchange(true)) {
        return;
    }
    // The thread holds the subscription only while it connects, so that a
    // subscription its owner dropped is not kept alive by its pauses.
    const std::weak_ptr<EventSubscription> weak = subscription;
    const SubscriptionSettings settings = s.settings_;
    auto body = [weak, settings](const lib_base::StopSignal& stop) {
        const uint32_t highest = settings.attempts == 0 ? 0 : settings.attempts - 1;
        uint32_t attempt = 0;
        for (;;) {
            const auto delay = settings.retry_policy->delay(std::min(attempt, highest));
            const bool stopped =
                settings.sleep ? settings.sleep(delay, stop) : stop.wait_for(delay);
            const std::shared_ptr<EventSubscription> sub = weak.lock();
            if (!sub) {
                return;
            }
            t_reconnecting_for = sub.get();
            if (stopped || sub->closed_.load()) {
                sub->reconnecting_.store(false);
                return;
            }
            auto connection = connect_subscription(sub, true);
            if (!connection) {
                attempt = attempt == UINT32_MAX ? attempt : attempt + 1;
                continue;
            }
            if (sub->closed_.load()) {
                (*connection)->close();
                sub->reconnecting_.store(false);
                return;
            }
            sub->store_connection(std::move(*connection));
            sub->reconnecting_.store(false);
            sub->push_item(Reconnected{sub->last_revision()});
            return;
        }
    };
    std::lock_guard lock(s.reconnect_mutex_);
    // Any previous thread has ended (reconnecting was clear): replacing it
    // joins it at once.
    s.reconnect_thread_ = lib_base::NamedThread("velloran-ws-reconnect", std::move(body));
}

void on_stream_error(const std::weak_ptr<EventSubscription>& subscription,
                     const std::string& error) {
    const auto owner = subscription.lock();
    if (!owner || !owner->stream_lost_matters()) {
        return;
    }
    lib_base::log::debug(kLogTarget, "event stream errored, reconnecting: {}", error);
    start_reconnect_thread(owner);
}

void on_stream_closed(const std::weak_ptr<EventSubscription>& subscription, uint16_t code,
                      const std::string& reason) {
    const auto owner = subscription.lock();
    if (!owner || !owner->stream_lost_matters()) {
        return;
    }
    if (code != kNormalClose) {
        start_reconnect_thread(owner);
        return;
    }
    owner->post_closed(kNormalClose, reason);
}

Connector client_connector(const rest::ApiClient& client) {
    return lib_service::WsConnector{client.events_url, client.options.connect_timeout};
}

rest::ClientResult<std::shared_ptr<EventSubscription>> subscribe_with_retries(
    const rest::ApiClient& client, SubscriptionKey key, SubscriptionSettings settings) {
    return subscribe_with_retries(client_connector(client), std::move(key), std::move(settings));
}

rest::ClientResult<std::shared_ptr<EventSubscription>> subscribe_with_retries(
    Connector connector, SubscriptionKey key, SubscriptionSettings settings) {
    auto subscription = std::make_shared<EventSubscription>(std::move(key), std::move(connector),
                                                            std::move(settings));
    const SubscriptionSettings& s = subscription->settings();
    const lib_base::StopSignal never;
    for (uint32_t attempt = 0;; ++attempt) {
        auto connection = connect_subscription(subscription, false);
        if (connection) {
            subscription->store_connection(std::move(*connection));
            return subscription;
        }
        if (attempt + 1 >= s.attempts) {
            return std::unexpected(std::move(connection.error()));
        }
        lib_base::log::warn(kLogTarget, "subscribing to {}: attempt {} of {} failed, retrying: {}",
                            debug_text(subscription->key()), attempt + 1, s.attempts,
                            fmt_client_error(connection.error()));
        subscription->pause(s.retry_policy->delay(attempt), never);
    }
}

void close_subscription(EventSubscription& subscription) {
    if (subscription.closed_.exchange(true)) {
        return;
    }
    std::shared_ptr<lib_service::WsConnection> connection;
    {
        std::lock_guard lock(subscription.connection_mutex_);
        connection = subscription.connection_;
    }
    if (connection) {
        connection->send(subscription_frame("unsubscribe", subscription.key_));
        connection->close();
    }
    subscription.post_closed(kNormalClose, "client closed");
    lib_base::NamedThread thread;
    {
        std::lock_guard lock(subscription.reconnect_mutex_);
        thread = std::move(subscription.reconnect_thread_);
    }
    if (thread.joinable()) {
        thread.request_stop();
        thread.join_for(std::chrono::seconds(5));
    }
}

std::chrono::nanoseconds subscription_retry_delay(uint32_t attempt) {
    constexpr std::chrono::nanoseconds kFirst = std::chrono::milliseconds(200);
    constexpr std::chrono::nanoseconds kMost = std::chrono::seconds(5);
    const uint32_t exponent = std::min<uint32_t>(attempt, 16);
    return std::min(kFirst * (int64_t{1} << exponent), kMost);
}

}  // namespace velloran_client::subscription
