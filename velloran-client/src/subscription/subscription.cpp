#include "velloran_client/subscription/subscription.hpp"

#include <algorithm>
#include <utility>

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

constexpr std::string_view kPongHead = R"({"type":"pong","ts":")";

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
        reply += text_member(frame, "ts").value_or("");
        reply += "\"}";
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

std::chrono::nanoseconds subscription_retry_delay(uint32_t attempt) {
    constexpr std::chrono::nanoseconds kFirst = std::chrono::milliseconds(200);
    constexpr std::chrono::nanoseconds kMost = std::chrono::seconds(5);
    const uint32_t exponent = std::min<uint32_t>(attempt, 16);
    return std::min(kFirst * (int64_t{1} << exponent), kMost);
}

}  // namespace velloran_client::subscription
