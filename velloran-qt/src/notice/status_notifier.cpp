#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "lib_base/fatal.hpp"
#include "velloran_qt/bridge.hpp"
#include "velloran_qt/main_window.hpp"
#include "velloran_qt/notice.hpp"

namespace velloran_qt::notice {

using Clock = std::chrono::steady_clock;

// A word the expiry thread waits on for a change: each notification adds
// one and wakes every waiter.
class WakeWord {
  public:
    uint32_t value() const {
        std::lock_guard lock(mutex_);
        return word_;
    }
    void notify() {
        {
            std::lock_guard lock(mutex_);
            ++word_;
        }
        changed_.notify_all();
    }
    // Until the word differs from `seen` or `limit` has passed.
    void wait(uint32_t seen, std::chrono::milliseconds limit) const {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, limit, [&] { return word_ != seen; });
    }

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    uint32_t word_ = 0;
};

struct NoticeTimer {
    // When the timed text ends; none while nothing counts down.
    std::optional<Clock::time_point> deadline;
    // The notice generation the deadline belongs to.
    uint64_t generation = 0;
    bool running = false;
};

struct StatusNotifier::Shared {
    mutable std::mutex line_mutex;
    StatusLine line;
    std::atomic<uint64_t> generation{0};
    // Set while an apply task is queued and has not yet taken its snapshot.
    std::atomic<bool> apply_pending{false};
    mutable std::mutex timer_mutex;
    NoticeTimer timer;
    WakeWord wake;
    mutable std::mutex duration_mutex;
    std::chrono::nanoseconds duration;
    std::atomic<uint64_t> threads_started{0};
    lib_ui_kit::Executor post;
    DisplayAccess display;
};

namespace {

using Shared = StatusNotifier::Shared;

void post_status_line(const std::shared_ptr<Shared>& shared);

void show_snapshot(Shared& shared, StatusDisplay& display) {
    // Cleared before the snapshot: a change made from here on posts a new
    // task, so nothing is lost.
    shared.apply_pending.exchange(false);
    StatusLine line;
    {
        std::lock_guard lock(shared.line_mutex);
        line = shared.line;
    }
    display.set_status(line.text, line.busy, line.fraction, line.pending);
}

// GUI thread. While the display is busy the same call comes back later with
// the flag still set; without a display the flag stays set and no further
// task is posted.
void apply_status_line(const std::shared_ptr<Shared>& shared) {
    shared->display([shared](StatusDisplay& display) { show_snapshot(*shared, display); });
}

void post_status_line(const std::shared_ptr<Shared>& shared) {
    if (shared->apply_pending.exchange(true))
        return;
    shared->post([shared] { apply_status_line(shared); });
}

std::chrono::milliseconds whole_milliseconds_up(Clock::duration remaining) {
    return std::chrono::ceil<std::chrono::milliseconds>(remaining);
}

void run_notice_timer(const std::shared_ptr<Shared>& shared) {
    for (;;) {
        std::unique_lock lock(shared->timer_mutex);
        if (!shared->timer.deadline) {
            shared->timer.running = false;
            return;
        }
        const auto now = Clock::now();
        if (now >= *shared->timer.deadline) {
            shared->timer.deadline.reset();
            shared->timer.running = false;
            const uint64_t generation = shared->timer.generation;
            lock.unlock();
            if (generation == shared->generation.load()) {
                {
                    std::lock_guard line_lock(shared->line_mutex);
                    shared->line.text.clear();
                }
                post_status_line(shared);
            }
            return;
        }
        const auto remaining = *shared->timer.deadline - now;
        const uint32_t seen = shared->wake.value();
        lock.unlock();
        shared->wake.wait(seen, whole_milliseconds_up(remaining));
    }
}

Clock::time_point deadline_after(std::chrono::nanoseconds duration) {
    const auto now = Clock::now();
    if (duration > Clock::time_point::max() - now)
        lib_base::fatal("overflow when adding duration to instant");
    return now + std::chrono::duration_cast<Clock::duration>(duration);
}

void start_expiry_thread(const std::shared_ptr<Shared>& shared) {
    try {
        std::thread([shared] { run_notice_timer(shared); }).detach();
    } catch (const std::system_error&) {
        lib_base::fatal("failed to spawn thread");
    }
    shared->threads_started.fetch_add(1);
}

// The status line of the main window's generation panel.
class MainWindowStatus final : public StatusDisplay {
  public:
    explicit MainWindowStatus(MainWindow& window) : window_(window) {}
    void set_status(std::string_view text, bool busy, float fraction, int32_t pending) override {
        window_.set_status(text, busy, fraction, pending);
    }

  private:
    MainWindow& window_;
};

}  // namespace

DisplayAccess main_window_display() {
    return [](DisplayCall call) {
        bridge::with_main_window([call = std::move(call)](MainWindow& window) mutable {
            MainWindowStatus status(window);
            call(status);
        });
    };
}

StatusNotifier::StatusNotifier(std::chrono::nanoseconds duration, lib_ui_kit::Executor post,
                               DisplayAccess display)
    : shared_(std::make_shared<Shared>()) {
    shared_->duration = duration;
    shared_->post = std::move(post);
    shared_->display = std::move(display);
}

void StatusNotifier::show_text(std::string_view text, bool timed) {
    const uint64_t generation = shared_->generation.fetch_add(1) + 1;
    {
        std::lock_guard lock(shared_->line_mutex);
        shared_->line.text.assign(text);
    }
    post_status_line(shared_);
    // An untimed or empty text arms nothing; its new generation alone keeps
    // a running countdown from clearing it.
    if (!timed || text.empty())
        return;
    std::chrono::nanoseconds duration{};
    {
        std::lock_guard lock(shared_->duration_mutex);
        duration = shared_->duration;
    }
    const auto deadline = deadline_after(duration);
    bool was_running = false;
    {
        std::lock_guard lock(shared_->timer_mutex);
        shared_->timer.deadline = deadline;
        shared_->timer.generation = generation;
        was_running = shared_->timer.running;
        shared_->timer.running = true;
    }
    shared_->wake.notify();
    if (!was_running)
        start_expiry_thread(shared_);
}

void StatusNotifier::set_busy(bool busy) {
    {
        std::lock_guard lock(shared_->line_mutex);
        shared_->line.busy = busy;
    }
    post_status_line(shared_);
}

void StatusNotifier::set_fraction(float fraction) {
    {
        std::lock_guard lock(shared_->line_mutex);
        shared_->line.fraction = fraction;
    }
    post_status_line(shared_);
}

void StatusNotifier::set_pending_changes(uint64_t count) {
    const auto capped =
        static_cast<int32_t>(std::min<uint64_t>(count, static_cast<uint64_t>(kMaxPendingShown)));
    {
        std::lock_guard lock(shared_->line_mutex);
        shared_->line.pending = capped;
    }
    post_status_line(shared_);
}

StatusLine StatusNotifier::status_line() const {
    std::lock_guard lock(shared_->line_mutex);
    return shared_->line;
}

bool StatusNotifier::timer_running() const {
    std::lock_guard lock(shared_->timer_mutex);
    return shared_->timer.running;
}

uint64_t StatusNotifier::expiry_threads_started() const {
    return shared_->threads_started.load();
}

}  // namespace velloran_qt::notice
