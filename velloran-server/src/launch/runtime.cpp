#include "velloran_server/launch/runtime.hpp"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

#include "lib_base/thread.hpp"
#include "lib_service/asio.hpp"
#include "lib_service/serve.hpp"

namespace velloran_server::launch {

namespace asio = boost::asio;

struct ServerRuntime::State {
    // Shared with the worker threads, so that a worker left behind by a
    // shutdown keeps what it runs alive.
    std::shared_ptr<asio::io_context> io = std::make_shared<asio::io_context>(kAsyncWorkers);
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
    std::vector<lib_base::NamedThread> workers;
    std::shared_ptr<lib_service::BlockingPool> pool = std::make_shared<lib_service::BlockingPool>();
    std::vector<asio::ip::tcp::acceptor> listeners;
    std::shared_ptr<lib_service::ShutdownSignal> shutdown =
        std::make_shared<lib_service::ShutdownSignal>();

    std::mutex served_mutex;
    std::condition_variable served_cv;
    bool serving = false;
    bool served = false;
    std::optional<std::string> serve_error;
    bool shut_down = false;
};

ServerRuntime::ServerRuntime(std::shared_ptr<State> state) : state_(std::move(state)) {}

ServerRuntime::~ServerRuntime() {
    shutdown();
}

std::expected<std::unique_ptr<ServerRuntime>, std::string> ServerRuntime::start() {
    auto state = std::make_shared<State>();
    state->work.emplace(state->io->get_executor());
    try {
        for (size_t i = 0; i < kAsyncWorkers; ++i) {
            state->workers.emplace_back(
                "velloran-http-worker",
                [io = state->io](const lib_base::StopSignal&) { io->run(); });
        }
    } catch (const std::system_error& failure) {
        auto runtime = std::unique_ptr<ServerRuntime>(new ServerRuntime(state));
        runtime->shutdown();
        return std::unexpected(failure.code().message());
    }
    return std::unique_ptr<ServerRuntime>(new ServerRuntime(std::move(state)));
}

std::expected<uint16_t, std::string> ServerRuntime::bind(
    const lib_service::SocketAddress& address) {
    auto bound = lib_service::bind_listeners(state_->io->get_executor(), address);
    if (!bound)
        return std::unexpected(bound.error().message);
    state_->listeners = std::move(bound->listeners);
    return bound->port;
}

void ServerRuntime::close_listeners() {
    for (auto& listener : state_->listeners) {
        boost::system::error_code ignored;
        listener.close(ignored);
    }
    state_->listeners.clear();
}

std::shared_ptr<lib_service::BlockingPool> ServerRuntime::pool() const {
    return state_->pool;
}

void ServerRuntime::serve(lib_service::Router router) {
    {
        std::lock_guard lock(state_->served_mutex);
        state_->serving = true;
    }
    std::weak_ptr<State> weak = state_;
    asio::co_spawn(
        *state_->io,
        lib_service::serve_listeners(std::exchange(state_->listeners, {}),
                                     std::make_shared<const lib_service::Router>(std::move(router)),
                                     state_->shutdown),
        [weak](std::exception_ptr, std::expected<void, lib_service::IoError>) {
            // The loop's result is dropped: nothing reports it.
            if (auto state = weak.lock()) {
                std::lock_guard lock(state->served_mutex);
                state->served = true;
                state->served_cv.notify_all();
            }
        });
}

void ServerRuntime::signal_shutdown() {
    state_->shutdown->signal();
}

bool ServerRuntime::wait_served(std::chrono::steady_clock::duration limit) {
    std::unique_lock lock(state_->served_mutex);
    return state_->served_cv.wait_for(lock, limit,
                                      [&] { return !state_->serving || state_->served; });
}

std::optional<std::string> ServerRuntime::serve_error() const {
    std::lock_guard lock(state_->served_mutex);
    return state_->serve_error;
}

void ServerRuntime::shutdown(std::chrono::steady_clock::duration limit) {
    if (std::exchange(state_->shut_down, true))
        return;
    state_->shutdown->signal();
    close_listeners();
    state_->work.reset();
    state_->io->stop();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (auto& worker : state_->workers) {
        const auto left = deadline - std::chrono::steady_clock::now();
        worker.join_for(std::max(left, std::chrono::steady_clock::duration::zero()));
    }
    state_->workers.clear();
    state_->pool->shutdown();
}

}  // namespace velloran_server::launch
