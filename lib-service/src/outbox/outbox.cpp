#include "lib_service/outbox.hpp"

#include <system_error>
#include <thread>
#include <utility>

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

namespace {

// The batch open on this thread, innermost first.
thread_local OutboxWakeBatch* current_batch = nullptr;

}  // namespace

OutboxWakeBatch::OutboxWakeBatch() : outer_(current_batch) {
    current_batch = this;
}

OutboxWakeBatch::~OutboxWakeBatch() {
    current_batch = outer_;
    flush();
}

void OutboxWakeBatch::flush() {
    // A nested batch hands its wake-ups to the outer one.
    if (outer_ != nullptr) {
        outer_->wakes_.insert(outer_->wakes_.end(), wakes_.begin(), wakes_.end());
        wakes_.clear();
        return;
    }
    for (const auto& wake : std::exchange(wakes_, {}))
        (*wake)();
}

void outbox_set_waker(Outbox& outbox, std::function<void()> wake) {
    std::lock_guard lock(outbox.mutex_);
    outbox.waker_ = std::make_shared<const std::function<void()>>(std::move(wake));
}

std::vector<SharedText> outbox_take(Outbox& outbox) {
    std::vector<SharedText> taken;
    std::lock_guard lock(outbox.mutex_);
    if (outbox.closed_.load())
        return taken;
    taken.reserve(outbox.queue_.size());
    for (auto& entry : outbox.queue_)
        taken.push_back(std::move(entry.text));
    outbox.queue_.clear();
    // Only a take that finds nothing answers the wake-up: the consumer is
    // still busy with what it took, and asks again when it is done.
    if (taken.empty())
        outbox.wake_pending_ = false;
    return taken;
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
    if (!outbox.waker_) {
        outbox.wake_.notify_one();
        return;
    }
    if (outbox.wake_pending_)
        return;
    outbox.wake_pending_ = true;
    auto wake = outbox.waker_;
    lock.unlock();
    if (current_batch != nullptr) {
        current_batch->wakes_.push_back(std::move(wake));
        return;
    }
    (*wake)();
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
