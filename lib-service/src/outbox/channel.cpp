#include <condition_variable>

#include "lib_service/outbox.hpp"

namespace lib_service {
namespace detail {

// The two channels between a connection's drainer and its task. The message
// slot holds at most one text; the control queue is unbounded.
struct OutboxChannels {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<OutboxText> message;
    std::deque<OutboxCloseItem> control;
    bool sender_alive = true;
    bool receiver_alive = true;
    OutboxReceiver::Handler waiting;

    // The item the receiver gets now: a Close first, then a Text. Nothing
    // while both are empty and the sender lives.
    std::optional<OutboxItem> take_ready() {
        if (!control.empty()) {
            OutboxItem item = std::move(control.front());
            control.pop_front();
            return item;
        }
        if (message) {
            OutboxItem item = std::move(*message);
            message.reset();
            return item;
        }
        return std::nullopt;
    }
    bool ended() const { return !sender_alive && control.empty() && !message; }
};

}  // namespace detail

using detail::OutboxChannels;

ChannelSink::ChannelSink(std::shared_ptr<OutboxChannels> channels)
    : channels_(std::move(channels)) {}

ChannelSink::~ChannelSink() {
    OutboxReceiver::Handler handler;
    {
        std::lock_guard lock(channels_->mutex);
        channels_->sender_alive = false;
        // A waiting receiver gets nothing more: whatever was held was handed
        // over already, or the handler would not be waiting.
        handler = std::move(channels_->waiting);
        channels_->waiting = nullptr;
    }
    channels_->changed.notify_all();
    if (handler)
        handler(std::nullopt);
}

std::expected<void, std::string> ChannelSink::send(const SharedText& text) {
    OutboxReceiver::Handler handler;
    {
        std::unique_lock lock(channels_->mutex);
        channels_->changed.wait(lock,
                                [&] { return !channels_->receiver_alive || !channels_->message; });
        if (!channels_->receiver_alive)
            return std::unexpected(std::string(kConnectionClosed));
        if (channels_->waiting) {
            // The receiver waits with nothing held: hand the text straight over.
            handler = std::move(channels_->waiting);
            channels_->waiting = nullptr;
        } else {
            channels_->message = OutboxText{text};
        }
    }
    channels_->changed.notify_all();
    if (handler)
        handler(OutboxItem(OutboxText{text}));
    return {};
}

void ChannelSink::close(uint16_t code, std::string_view reason) {
    OutboxReceiver::Handler handler;
    {
        std::lock_guard lock(channels_->mutex);
        if (!channels_->receiver_alive)
            return;
        if (channels_->waiting) {
            handler = std::move(channels_->waiting);
            channels_->waiting = nullptr;
        } else {
            channels_->control.push_back(OutboxCloseItem{code, std::string(reason)});
        }
    }
    channels_->changed.notify_all();
    if (handler)
        handler(OutboxItem(OutboxCloseItem{code, std::string(reason)}));
}

OutboxReceiver::OutboxReceiver(std::shared_ptr<OutboxChannels> channels)
    : channels_(std::move(channels)) {}

OutboxReceiver& OutboxReceiver::operator=(OutboxReceiver&& other) noexcept {
    if (this != &other) {
        release();
        channels_ = std::move(other.channels_);
    }
    return *this;
}

OutboxReceiver::~OutboxReceiver() {
    release();
}

void OutboxReceiver::release() {
    if (!channels_)
        return;
    {
        std::lock_guard lock(channels_->mutex);
        channels_->receiver_alive = false;
        channels_->waiting = nullptr;
        channels_->message.reset();
        channels_->control.clear();
    }
    channels_->changed.notify_all();
    channels_.reset();
}

void OutboxReceiver::async_next(Handler handler) {
    std::optional<OutboxItem> item;
    {
        std::lock_guard lock(channels_->mutex);
        item = channels_->take_ready();
        if (!item && !channels_->ended()) {
            channels_->waiting = std::move(handler);
            return;
        }
    }
    // Taking the text frees the slot for a blocked send.
    channels_->changed.notify_all();
    handler(std::move(item));
}

std::optional<OutboxItem> OutboxReceiver::next() {
    std::optional<OutboxItem> item;
    {
        std::unique_lock lock(channels_->mutex);
        channels_->changed.wait(lock, [&] {
            return !channels_->control.empty() || channels_->message || channels_->ended();
        });
        item = channels_->take_ready();
    }
    channels_->changed.notify_all();
    return item;
}

std::optional<OutboxItem> OutboxReceiver::try_next() {
    std::optional<OutboxItem> item;
    {
        std::lock_guard lock(channels_->mutex);
        item = channels_->take_ready();
    }
    if (item)
        channels_->changed.notify_all();
    return item;
}

bool OutboxReceiver::ended() const {
    std::lock_guard lock(channels_->mutex);
    return channels_->ended();
}

std::pair<std::shared_ptr<ChannelSink>, OutboxReceiver> open_outbox_channel() {
    auto channels = std::make_shared<OutboxChannels>();
    return {std::make_shared<ChannelSink>(channels), OutboxReceiver(channels)};
}

}  // namespace lib_service
