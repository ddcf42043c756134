#include "lib_service/async_runtime.hpp"

#include <algorithm>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "common/transport_access.hpp"
#include "lib_base/thread.hpp"

namespace lib_service {

namespace asio = boost::asio;

struct AsyncRuntime::State {
    explicit State(size_t workers)
        : io(std::make_shared<asio::io_context>(static_cast<int>(workers))) {}

    std::shared_ptr<asio::io_context> io;
    // Keeps the workers running while nothing is queued.
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
    std::vector<lib_base::NamedThread> workers;
    bool shut_down = false;
};

AsyncRuntime::AsyncRuntime(std::shared_ptr<State> state) : state_(std::move(state)) {}

AsyncRuntime::~AsyncRuntime() {
    shutdown();
}

std::expected<std::unique_ptr<AsyncRuntime>, IoError> AsyncRuntime::start(size_t workers,
                                                                          std::string thread_name) {
    auto runtime =
        std::unique_ptr<AsyncRuntime>(new AsyncRuntime(std::make_shared<State>(workers)));
    auto& state = *runtime->state_;
    state.work.emplace(state.io->get_executor());
    try {
        for (size_t i = 0; i < workers; ++i) {
            state.workers.emplace_back(thread_name,
                                       [io = state.io](const lib_base::StopSignal&) { io->run(); });
        }
    } catch (const std::system_error& failure) {
        runtime->shutdown();
        return std::unexpected(IoError{failure.code(), failure.code().message()});
    }
    return runtime;
}

void AsyncRuntime::shutdown(std::chrono::steady_clock::duration limit) {
    if (std::exchange(state_->shut_down, true))
        return;
    state_->work.reset();
    state_->io->stop();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (auto& worker : state_->workers) {
        const auto left = deadline - std::chrono::steady_clock::now();
        worker.join_for(std::max(left, std::chrono::steady_clock::duration::zero()));
    }
    state_->workers.clear();
}

namespace detail {

const std::shared_ptr<asio::io_context>& TransportAccess::io(const AsyncRuntime& runtime) {
    return runtime.state_->io;
}

}  // namespace detail

}  // namespace lib_service
