#include "lib_base/thread.hpp"

#include <pthread.h>

#include <atomic>
#include <system_error>
#include <thread>

#include "lib_base/log.hpp"

namespace lib_base {
namespace {

constexpr const char* kTarget = "lib_base::thread";

std::atomic<uint64_t> g_thread_counter{0};
const std::thread::id g_main_thread = std::this_thread::get_id();

std::string& thread_name_slot() {
    thread_local std::string name;
    return name;
}

// Whether the slot holds a name this thread was given.
bool& thread_was_named() {
    thread_local bool named = false;
    return named;
}

}  // namespace

std::string current_thread_name() {
    std::string& name = thread_name_slot();
    if (name.empty()) {
        if (std::this_thread::get_id() == g_main_thread) {
            name = "main";
        } else {
            name = "ThreadId(" + std::to_string(++g_thread_counter) + ")";
        }
    }
    return name;
}

std::optional<std::string> given_thread_name() {
    if (thread_was_named())
        return thread_name_slot();
    if (std::this_thread::get_id() == g_main_thread)
        return std::string("main");
    return std::nullopt;
}

void set_current_thread_name(std::string name) {
    thread_was_named() = true;
    const std::string system_name = name.substr(0, 15);
    pthread_setname_np(pthread_self(), system_name.c_str());
    thread_name_slot() = std::move(name);
}

void StopSignal::request_stop() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    cv_.notify_all();
}

bool StopSignal::stop_requested() const {
    std::lock_guard lock(mutex_);
    return stopped_;
}

bool StopSignal::wait_for(std::chrono::steady_clock::duration timeout) const {
    std::unique_lock lock(mutex_);
    const uint64_t seen = wakeups_;
    cv_.wait_for(lock, timeout, [&] { return stopped_ || wakeups_ != seen; });
    return stopped_;
}

void StopSignal::notify() {
    {
        std::lock_guard lock(mutex_);
        ++wakeups_;
    }
    cv_.notify_all();
}

struct NamedThread::State {
    StopSignal stop;
    std::mutex mutex;
    std::condition_variable done_cv;
    bool done = false;
    pthread_t thread{};
};

namespace {

// What the new thread owns until its body returns.
struct Launch {
    std::shared_ptr<void> keep;  // the State, kept alive by the thread itself
    std::function<void()> run;
};

void* thread_entry(void* arg) {
    std::unique_ptr<Launch> launch(static_cast<Launch*>(arg));
    launch->run();
    return nullptr;
}

}  // namespace

std::expected<std::shared_ptr<NamedThread::State>, int> NamedThread::launch(const std::string& name,
                                                                            Body body,
                                                                            size_t stack_size) {
    auto state = std::make_shared<State>();
    auto launch = std::make_unique<Launch>();
    launch->keep = state;
    launch->run = [state = state.get(), name, body = std::move(body)]() mutable {
        set_current_thread_name(name);
        try {
            body(state->stop);
        } catch (const std::exception& e) {
            log::error(kTarget, "thread {} ended by an exception: {}", name, e.what());
        } catch (...) {
            log::error(kTarget, "thread {} ended by an unknown exception", name);
        }
        body = nullptr;
        {
            std::lock_guard lock(state->mutex);
            state->done = true;
        }
        state->done_cv.notify_all();
    };
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    int error = 0;
    if (stack_size > 0) {
        error = pthread_attr_setstacksize(&attributes, stack_size);
    }
    if (error == 0) {
        // The new thread never reads `state->thread`; only joiners do, after
        // this returns.
        error = pthread_create(&state->thread, &attributes, &thread_entry, launch.get());
    }
    pthread_attr_destroy(&attributes);
    if (error != 0) {
        return std::unexpected(error);
    }
    launch.release();
    return state;
}

NamedThread::NamedThread(std::string name, Body body) : name_(std::move(name)) {
    auto launched = launch(name_, std::move(body), 0);
    if (!launched) {
        throw std::system_error(launched.error(), std::generic_category(),
                                "cannot start thread " + name_);
    }
    state_ = std::move(*launched);
}

std::expected<NamedThread, std::string> NamedThread::start(std::string name, Body body,
                                                           size_t stack_size) {
    auto launched = launch(name, std::move(body), stack_size);
    if (!launched) {
        return std::unexpected(std::generic_category().message(launched.error()));
    }
    NamedThread thread;
    thread.name_ = std::move(name);
    thread.state_ = std::move(*launched);
    return thread;
}

NamedThread& NamedThread::operator=(NamedThread&& other) noexcept {
    if (this != &other) {
        if (state_) {
            request_stop();
            join_for(std::chrono::seconds(5));
        }
        name_ = std::move(other.name_);
        state_ = std::move(other.state_);
    }
    return *this;
}

NamedThread::~NamedThread() {
    if (state_) {
        request_stop();
        join_for(std::chrono::seconds(5));
    }
}

void NamedThread::request_stop() {
    if (state_)
        state_->stop.request_stop();
}

void NamedThread::notify() {
    if (state_)
        state_->stop.notify();
}

bool NamedThread::finished() const {
    if (!state_)
        return true;
    std::lock_guard lock(state_->mutex);
    return state_->done;
}

bool NamedThread::is_current() const {
    return state_ && pthread_equal(state_->thread, pthread_self()) != 0;
}

bool NamedThread::join_for(std::chrono::steady_clock::duration timeout) {
    if (!state_) {
        return true;
    }
    std::shared_ptr<State> state = std::move(state_);
    if (pthread_equal(state->thread, pthread_self()) != 0) {
        // Joining oneself would deadlock, and waiting for one's own end would
        // only stall: let the thread run out on its own.
        pthread_detach(state->thread);
        return false;
    }
    bool done = false;
    {
        std::unique_lock lock(state->mutex);
        done = state->done_cv.wait_for(lock, timeout, [&] { return state->done; });
    }
    if (done) {
        pthread_join(state->thread, nullptr);
        return true;
    }
    log::warn(kTarget, "thread {} did not stop in time; detaching it", name_);
    pthread_detach(state->thread);
    return false;
}

}  // namespace lib_base
