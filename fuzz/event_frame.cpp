// Fuzz harness of the client's event-stream frame handler (velloran-client):
// the bytes read as any JSON value and handed to handle_event_frame, once
// for a live project subscription with a subscribe waiting for its
// acknowledgement and once for a released one.
//
// Oracles: nothing fails; a ping (a string "type" of "ping") is answered
// with {"type":"pong","ts":"<its ts text>"}, valid JSON whatever the ts
// holds, and queues nothing,
// and no other frame is answered; a frame queues at most one item, and
// none for a released subscription, a pong or a frame without a string
// "type"; the item is of the kind its type names and carries that type;
// the last revision never falls and moves only with an acknowledgement or
// a plain event; only an acknowledgement of "subscribe" completes the
// waiting subscribe, as acknowledged.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>

#include <nlohmann/json.hpp>

#include "velloran_client/subscription/subscription.hpp"

namespace {

namespace sub = velloran_client::subscription;
using sub::JsonValue;

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

std::optional<std::string> text_of(const JsonValue& frame, const char* key) {
    if (!frame.is_object()) {
        return std::nullopt;
    }
    const auto found = frame.find(key);
    if (found == frame.end() || !found->is_string()) {
        return std::nullopt;
    }
    return found->get<std::string>();
}

bool has_member(const JsonValue& frame, const char* key) {
    return frame.is_object() && frame.contains(key);
}

// The kind of item the frame's type names.
size_t expected_kind(const std::string& type, const JsonValue& frame) {
    if (type == "ack") {
        return sub::StreamItem(sub::Ack{}).index();
    }
    if (type == "error") {
        return sub::StreamItem(sub::ServerError{}).index();
    }
    if (type.starts_with("library.")) {
        return sub::StreamItem(sub::LibraryEvent{}).index();
    }
    if (type.starts_with("toolpath.job.")) {
        return sub::StreamItem(sub::JobEvent{}).index();
    }
    if ((type == "project.closed" && !has_member(frame, "revision")) || type == "project.created" ||
        type == "project.renamed") {
        return sub::StreamItem(sub::ProjectsEvent{}).index();
    }
    return sub::StreamItem(sub::Event{}).index();
}

std::string type_of(const sub::StreamItem& item) {
    return std::visit(
        [](const auto& each) -> std::string {
            using Item = std::decay_t<decltype(each)>;
            if constexpr (requires { each.type; }) {
                return each.type;
            } else if constexpr (std::is_same_v<Item, sub::Ack>) {
                return "ack";
            } else if constexpr (std::is_same_v<Item, sub::ServerError>) {
                return "error";
            } else {
                return "";
            }
        },
        item);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const JsonValue frame = JsonValue::parse(data, data + size, nullptr, false);
    if (frame.is_discarded()) {
        return 0;
    }
    const std::optional<std::string> type = text_of(frame, "type");

    // A released subscription answers its pings and takes nothing else.
    std::weak_ptr<sub::EventSubscription> gone;
    {
        const auto released =
            std::make_shared<sub::EventSubscription>(sub::SubscriptionKey::project("p1"));
        gone = released;
    }
    const std::optional<std::string> gone_reply = sub::handle_event_frame(gone, frame);

    const auto subscription =
        std::make_shared<sub::EventSubscription>(sub::SubscriptionKey::project("p1"));
    subscription->raise_last_revision(10);
    const auto slot = std::make_shared<sub::AckSlot>();
    subscription->set_ack_waiter(slot);
    const std::optional<std::string> reply = sub::handle_event_frame(subscription, frame);
    check(reply == gone_reply);

    std::optional<sub::StreamItem> first = subscription->take_item_for(std::chrono::nanoseconds(0));
    check(!subscription->take_item_for(std::chrono::nanoseconds(0)).has_value());
    const int64_t revision = subscription->last_revision();
    check(revision >= 10);

    if (type == "ping") {
        // The reply is JSON whatever the ts holds: quotes and backslashes
        // are escaped, and it reads back as the ts text it came with.
        check(reply.has_value());
        const JsonValue pong = JsonValue::parse(*reply, nullptr, false);
        check(!pong.is_discarded() && pong.is_object() && pong.size() == 2);
        check(text_of(pong, "type") == "pong");
        check(text_of(pong, "ts") == text_of(frame, "ts").value_or(""));
        check(!first.has_value() && revision == 10);
        check(slot->state() == sub::AckSlot::State::Pending);
        return 0;
    }
    check(!reply.has_value());
    if (!type || *type == "pong") {
        check(!first.has_value() && revision == 10);
        check(slot->state() == sub::AckSlot::State::Pending);
        return 0;
    }
    // An event whose time stamp does not read is dropped; anything else
    // queues its one item.
    if (!first) {
        check(*type != "ack" && *type != "error" && text_of(frame, "ts").has_value());
        check(revision == 10);
        check(slot->state() == sub::AckSlot::State::Pending);
        return 0;
    }
    check(first->index() == expected_kind(*type, frame));
    check(type_of(*first) == *type);
    const bool moves_revision = first->index() == sub::StreamItem(sub::Ack{}).index() ||
                                first->index() == sub::StreamItem(sub::Event{}).index();
    if (!moves_revision) {
        check(revision == 10);
    }
    const bool subscribe_ack = *type == "ack" && text_of(frame, "for") == "subscribe";
    check(slot->state() ==
          (subscribe_ack ? sub::AckSlot::State::Acknowledged : sub::AckSlot::State::Pending));
    return 0;
}
