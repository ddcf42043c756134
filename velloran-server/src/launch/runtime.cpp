/*
 * Owns the life of the HTTP server: the async runtime, the blocking pool, the bound listeners and
 * the signal that ends serving. Control runs from start to bind to serve, after which wait_served
 * and serve_error look at how the serve task ended. All of them work on one State, so the
 * listeners that bind stores are the ones serve hands on. Shutdown closes whatever is left and
 * also runs from the destructor.
 */
#include "velloran_server/launch/runtime.hpp"

#include <future>
#include <utility>
#include <vector>

#include "lib_service/async_runtime.hpp"
#include "lib_service/serve.hpp"

namespace velloran_server::launch {

struct ServerRuntime::State {
    std::unique_ptr<lib_service::AsyncRuntime> async;
    std::shared_ptr<lib_service::BlockingPool> pool = std::make_shared<lib_service::BlockingPool>();
    std::vector<lib_service::Listener> listeners;
    std::shared_ptr<lib_service::ShutdownSignal> shutdown =
        std::make_shared<lib_service::ShutdownSignal>();
    // Valid once serving has started; ready once the serve task has ended.
    std::shared_future<std::expected<void, lib_service::IoError>> served;
    bool shut_down = false;
};

ServerRuntime::ServerRuntime(std::unique_ptr<State> state) : state_(std::move(state)) {}

ServerRuntime::~ServerRuntime() {
    shutdown();
}

std::expected<std::unique_ptr<ServerRuntime>, std::string> ServerRuntime::start() {
    auto async = lib_service::AsyncRuntime::start(kAsyncWorkers, "velloran-http-worker");
    if (!async)
        return std::unexpected(async.error().message);
    auto state = std::make_unique<State>();
    state->async = std::move(*async);
    return std::unique_ptr<ServerRuntime>(new ServerRuntime(std::move(state)));
}

std::expected<uint16_t, std::string> ServerRuntime::bind(
    const lib_service::SocketAddress& address) {
    auto bound = lib_service::bind_listeners(*state_->async, address);
    if (!bound)
        return std::unexpected(bound.error().message);
    state_->listeners = std::move(bound->listeners);
    return bound->port;
}

void ServerRuntime::close_listeners() {
    for (auto& listener : state_->listeners)
        listener.close();
    state_->listeners.clear();
}

std::shared_ptr<lib_service::BlockingPool> ServerRuntime::pool() const {
    return state_->pool;
}

void ServerRuntime::serve(lib_service::Router router, lib_service::ServeLimits limits) {
    // The exchange leaves the stored list empty, so the serve task owns the listeners from here on
    // and a later close_listeners finds none to close.
    state_->served =
        lib_service::serve_listeners(*state_->async, std::exchange(state_->listeners, {}),
                                     std::make_shared<const lib_service::Router>(std::move(router)),
                                     state_->shutdown, limits)
            .share();
}

void ServerRuntime::signal_shutdown() {
    state_->shutdown->signal();
}

bool ServerRuntime::wait_served(std::chrono::steady_clock::duration limit) {
    // Without a serve call there is nothing to wait for, which counts as ended.
    if (!state_->served.valid())
        return true;
    return state_->served.wait_for(limit) == std::future_status::ready;
}

std::optional<std::string> ServerRuntime::serve_error() const {
    const auto& served = state_->served;
    // A zero wait only polls, so the get below never blocks a caller while serving still runs.
    if (!served.valid() || served.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        return std::nullopt;
    const auto& result = served.get();
    if (!result)
        return result.error().message;
    return std::nullopt;
}

void ServerRuntime::shutdown(std::chrono::steady_clock::duration limit) {
    // Only the first call does the work; the destructor's call after an explicit shutdown returns
    // here.
    if (std::exchange(state_->shut_down, true))
        return;
    // The signal goes out first, so the serve task can start to end before the runtime that
    // carries it is stopped.
    state_->shutdown->signal();
    close_listeners();
    state_->async->shutdown(limit);
    state_->pool->shutdown();
}

}  // namespace velloran_server::launch
