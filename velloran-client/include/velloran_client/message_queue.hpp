#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

namespace velloran_client {

// The hand-off between a subscription's reader and a replica's own thread:
// any thread pushes, one thread takes in order and sleeps while it is empty.
template <class Message>
class MessageQueue {
  public:
    void push(Message message) {
        {
            std::lock_guard lock(mutex_);
            messages_.push_back(std::move(message));
        }
        changed_.notify_all();
    }

    Message take() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !messages_.empty(); });
        Message message = std::move(messages_.front());
        messages_.pop_front();
        return message;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Message> messages_;
};

}  // namespace velloran_client
