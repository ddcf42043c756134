#pragma once
// A wake-up for one asynchronous waiter that any thread may give. A
// notification with nobody waiting is kept for the next wait.

#include <functional>
#include <mutex>
#include <utility>

#include "lib_service/asio.hpp"

namespace lib_service::detail {

class AsyncEvent {
  public:
    void notify() {
        std::move_only_function<void()> waiter;
        {
            std::lock_guard lock(mutex_);
            if (!waiter_) {
                pending_ = true;
                return;
            }
            waiter = std::move(waiter_);
            waiter_ = nullptr;
        }
        waiter();
    }

    // Completes after the next notification (at once when one is pending),
    // on the waiter's own executor.
    template <typename Token>
    auto async_wait(Token&& token) {
        return boost::asio::async_initiate<Token, void()>(
            [this](auto handler) {
                std::unique_lock lock(mutex_);
                if (pending_) {
                    pending_ = false;
                    lock.unlock();
                    boost::asio::post(std::move(handler));
                    return;
                }
                waiter_ = [h = std::move(handler)]() mutable { boost::asio::post(std::move(h)); };
            },
            token);
    }

  private:
    std::mutex mutex_;
    bool pending_ = false;
    std::move_only_function<void()> waiter_;
};

}  // namespace lib_service::detail
