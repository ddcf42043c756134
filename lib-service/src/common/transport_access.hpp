#pragma once
// The Asio side of the service's public handles (the run time, a bound
// listener), for the service's transport files only.

#include <memory>

#include "lib_service/asio.hpp"
#include "lib_service/async_runtime.hpp"
#include "lib_service/serve.hpp"

namespace lib_service::detail {

struct TransportAccess {
    // The run time's I/O context; shared with its worker threads, so that a
    // worker left behind by a shutdown keeps it alive.
    static const std::shared_ptr<boost::asio::io_context>& io(const AsyncRuntime& runtime);
    // Defined with the listener in serve.cpp.
    static Listener::Impl& impl(Listener& listener);
};

}  // namespace lib_service::detail
