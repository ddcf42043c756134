#include "lib_service/outbox.hpp"

#include <system_error>
#include <thread>

#include "lib_base/thread.hpp"

namespace lib_service {

Outbox::Outbox(Private, std::shared_ptr<OutboxSink> sink, size_t capacity)
    : sink_(std::move(sink)), capacity_(capacity) {}

std::shared_ptr<Outbox> Outbox::create(std::shared_ptr<OutboxSink> sink, size_t capacity) {
    return std::make_shared<Outbox>(Private{}, std::move(sink), capacity);
}

std::vector<OutboxEntry> Outbox::queued() const {
    std::lock_guard lock(mutex_);
    return {queue_.begin(), queue_.end()};
}

void outbox_post(Outbox& outbox, std::optional<std::string_view> key, SharedText text) {
    if (outbox.closed_.load())
        return;
    std::unique_lock lock(outbox.mutex_);
    if (key) {
        // At most one queued entry carries a key, so the first match is the
        // only one. The replacement joins the back, not the old place.
        for (auto it = outbox.queue_.begin(); it != outbox.queue_.end(); ++it) {
            if (it->key && *it->key == *key) {
                outbox.queue_.erase(it);
                break;
            }
        }
    }
    if (outbox.queue_.size() >= outbox.capacity_) {
        lock.unlock();
        outbox_close(outbox, kCloseQueueOverflow, kReasonQueueOverflow);
        return;
    }
    outbox.queue_.push_back(
        OutboxEntry{std::move(text), key ? std::optional<std::string>(*key) : std::nullopt});
    outbox.wake_.notify_one();
}

void outbox_close(Outbox& outbox, uint16_t code, std::string_view reason) {
    if (outbox.closed_.exchange(true))
        return;
    // The sink never takes the outbox's mutex, and is called without it.
    outbox.sink_->close(code, reason);
    std::lock_guard lock(outbox.mutex_);
    outbox.wake_.notify_all();
}

void run_outbox_drainer(std::shared_ptr<Outbox> outbox) {
    for (;;) {
        SharedText text;
        {
            std::unique_lock lock(outbox->mutex_);
            for (;;) {
                // Closed is tested before the take: after a close nothing
                // more is sent, even with entries queued.
                if (outbox->closed_.load())
                    return;
                if (!outbox->queue_.empty())
                    break;
                outbox->wake_.wait(lock);
            }
            text = std::move(outbox->queue_.front().text);
            outbox->queue_.pop_front();
        }
        auto sent = outbox->sink_->send(text);
        if (!sent) {
            outbox_close(*outbox, kCloseInternalError,
                         std::string(kReasonSendErrorPrefix) + sent.error());
            return;
        }
    }
}

std::expected<void, std::string> start_outbox_drainer(std::shared_ptr<Outbox> outbox) {
    try {
        std::thread([outbox = std::move(outbox)]() mutable {
            lib_base::set_current_thread_name("outbox-drainer");
            run_outbox_drainer(std::move(outbox));
        }).detach();
    } catch (const std::system_error& e) {
        return std::unexpected(e.what());
    }
    return {};
}

}  // namespace lib_service
