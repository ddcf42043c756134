#include "lib_service/serve.hpp"

#include <array>
#include <atomic>
#include <chrono>
#include <limits>
#include <map>

#include "common/async_event.hpp"
#include "common/beast.hpp"
#include "common/transport_access.hpp"
#include "lib_base/log.hpp"
#include "lib_service/panic.hpp"
#include "serve/server_websocket.hpp"

VELLORAN_ASIO_COROUTINES_BEGIN

namespace lib_service {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// How long a started request may take to arrive whole.
constexpr auto kRequestReadTimeout = std::chrono::seconds(30);
// The first read of a request, taken while the connection counts as idle.
constexpr size_t kFirstReadSize = 8192;
// The pause after an accept failure (such as running out of descriptors).
constexpr auto kAcceptErrorPause = std::chrono::milliseconds(100);

IoError io_error(const boost::system::error_code& ec) {
    return {std::error_code(ec), ec.message()};
}

SocketAddress to_socket_address(const tcp::endpoint& endpoint) {
    const auto address = endpoint.address();
    if (address.is_v4())
        return SocketAddress::v4(address.to_v4().to_bytes(), endpoint.port());
    const auto v6 = address.to_v6();
    const auto* raw = reinterpret_cast<const sockaddr_in6*>(endpoint.data());
    return SocketAddress::v6(v6.to_bytes(), endpoint.port(), ntohl(raw->sin6_flowinfo),
                             static_cast<uint32_t>(v6.scope_id()));
}

tcp::endpoint to_endpoint(const SocketAddress& address) {
    if (address.family == SocketAddress::Family::V4) {
        asio::ip::address_v4::bytes_type bytes;
        std::copy_n(address.ip.begin(), 4, bytes.begin());
        return {asio::ip::address_v4(bytes), address.port};
    }
    asio::ip::address_v6::bytes_type bytes;
    std::copy_n(address.ip.begin(), 16, bytes.begin());
    tcp::endpoint endpoint{asio::ip::address_v6(bytes, address.scope_id), address.port};
    reinterpret_cast<sockaddr_in6*>(endpoint.data())->sin6_flowinfo = htonl(address.flow_label);
    return endpoint;
}

// One listener's bookkeeping: whether it stops, how many connections it
// serves, and how to interrupt the ones that wait idle for a request.
struct ListenerState : std::enable_shared_from_this<ListenerState> {
    ListenerState(tcp::acceptor a, asio::any_io_executor base)
        : acceptor(std::move(a)), base_executor(base), strand(asio::make_strand(base)) {}

    tcp::acceptor acceptor;
    // The run time's executor, and the strand that the listener's task and
    // every use of its acceptor run on.
    asio::any_io_executor base_executor;
    asio::strand<asio::any_io_executor> strand;
    std::mutex mutex;
    bool stopping = false;
    size_t open_connections = 0;
    uint64_t next_id = 0;
    std::map<uint64_t, std::function<void()>> idle;
    detail::AsyncEvent changed;

    // Stops accepting and interrupts idle connections; callable from any
    // thread.
    void stop() {
        std::map<uint64_t, std::function<void()>> interrupt;
        {
            std::lock_guard lock(mutex);
            if (stopping)
                return;
            stopping = true;
            interrupt.swap(idle);
        }
        for (auto& [id, cancel] : interrupt)
            cancel();
        asio::post(strand, [self = shared_from_this()] {
            boost::system::error_code ignored;
            self->acceptor.close(ignored);
        });
        changed.notify();
    }

    void connection_ended() {
        {
            std::lock_guard lock(mutex);
            --open_connections;
        }
        changed.notify();
    }
};

struct Connection {
    explicit Connection(tcp::socket socket) : stream(std::move(socket)) {}
    beast::tcp_stream stream;
    // Touched only on the connection's strand.
    bool idle = false;
};

HttpRequest to_request(const http::request<http::string_body>& message,
                       const std::optional<SocketAddress>& peer) {
    HttpRequest request;
    request.method = std::string(message.method_string());
    request.target = std::string(message.target());
    request.version = message.version();
    for (const auto& field : message) {
        request.headers.push_back({std::string(field.name_string()), std::string(field.value())});
    }
    request.body = message.body();
    request.peer = peer;
    return request;
}

// The answer to a HEAD request carries the headers of the full answer and no
// body.
http::response<http::string_body> to_message(HttpResponse response, unsigned version,
                                             bool keep_alive, bool head_request) {
    http::response<http::string_body> message;
    message.result(response.status);
    message.version(version);
    for (auto& header : response.headers)
        message.insert(header.name, header.value);
    message.body() = std::move(response.body);
    message.keep_alive(keep_alive);
    message.prepare_payload();
    if (head_request)
        message.body().clear();
    return message;
}

// A malformed or oversized request gets an answer before the connection
// closes; a broken connection does not.
asio::awaitable<void> answer_read_error(beast::tcp_stream& stream,
                                        const boost::system::error_code& ec) {
    if (ec.category() != http::make_error_code(http::error::bad_target).category() ||
        ec == http::error::end_of_stream || ec == http::error::partial_message) {
        co_return;
    }
    HttpResponse answer;
    answer.status = ec == http::error::body_limit ? 413 : 400;
    auto message = to_message(std::move(answer), 11, false, false);
    boost::system::error_code ignored;
    co_await http::async_write(stream, message, asio::redirect_error(asio::use_awaitable, ignored));
}

// Reads the body of a request whose head has been read, up to `limit` bytes.
// The limit is applied to the data as it arrives: a declared length above it
// is read (and dropped) until one byte more than the limit has come, as a
// chunked body would be, so that the client has sent what the refusal
// answers before the connection closes.
asio::awaitable<boost::system::error_code> read_body(
    beast::tcp_stream& stream, beast::flat_buffer& buffer,
    http::request_parser<http::string_body>& parser, uint64_t limit) {
    if (const auto length = parser.content_length(); length && *length > limit) {
        uint64_t received = buffer.size();
        buffer.consume(buffer.size());
        std::array<char, 65536> scratch;
        boost::system::error_code ec;
        while (received <= limit && !ec) {
            received += co_await stream.async_read_some(
                asio::buffer(scratch), asio::redirect_error(asio::use_awaitable, ec));
        }
        co_return http::make_error_code(http::error::body_limit);
    }
    parser.body_limit(limit);
    boost::system::error_code ec;
    if (!parser.is_done()) {
        co_await http::async_read(stream, buffer, parser,
                                  asio::redirect_error(asio::use_awaitable, ec));
    }
    co_return ec;
}

// Hands a request to the asynchronous fallback and resumes on this
// connection's executor once it answers, from whichever thread.
asio::awaitable<HttpResponse> serve_deferred(const Router::AsyncFallback& fallback,
                                             HttpRequest request) {
    co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(HttpResponse)>(
        [&fallback](auto handler, HttpRequest request) {
            auto shared = std::make_shared<decltype(handler)>(std::move(handler));
            auto answered = std::make_shared<std::atomic<bool>>(false);
            auto done = [shared, answered](HttpResponse answer) {
                if (answered->exchange(true))
                    return;
                auto executor = asio::get_associated_executor(*shared);
                asio::post(executor, [shared, answer = std::move(answer)]() mutable {
                    std::move (*shared)(std::move(answer));
                });
            };
            try {
                fallback.serve(std::move(request), done);
            } catch (...) {
                report_panic("asynchronous fallback", std::current_exception());
                HttpResponse failure;
                failure.status = 500;
                done(std::move(failure));
            }
        },
        asio::use_awaitable, std::move(request));
}

// Waits for the first bytes of the next request and keeps them in `buffer`;
// gives false when the wait was interrupted by a stop or the connection
// ended.
asio::awaitable<bool> wait_for_request(const std::shared_ptr<ListenerState>& listener,
                                       const std::shared_ptr<Connection>& connection, uint64_t id,
                                       beast::flat_buffer& buffer) {
    {
        std::lock_guard lock(listener->mutex);
        if (listener->stopping)
            co_return false;
        connection->idle = true;
        std::weak_ptr<Connection> weak = connection;
        auto executor = connection->stream.get_executor();
        listener->idle[id] = [weak, executor] {
            asio::post(executor, [weak] {
                auto c = weak.lock();
                if (!c || !c->idle)
                    return;
                boost::system::error_code ignored;
                c->stream.socket().cancel(ignored);
            });
        };
    }
    boost::system::error_code ec;
    const size_t received = co_await connection->stream.async_read_some(
        buffer.prepare(kFirstReadSize), asio::redirect_error(asio::use_awaitable, ec));
    buffer.commit(received);
    connection->idle = false;
    {
        std::lock_guard lock(listener->mutex);
        listener->idle.erase(id);
    }
    // Bytes that arrived make a request in flight, to be served even when a
    // stop came meanwhile.
    co_return !ec && received > 0;
}

asio::awaitable<void> serve_connection(std::shared_ptr<ListenerState> listener,
                                       std::shared_ptr<const Router> router, tcp::socket socket,
                                       uint64_t id) {
    auto connection = std::make_shared<Connection>(std::move(socket));
    std::optional<SocketAddress> peer;
    {
        boost::system::error_code ec;
        const auto endpoint = connection->stream.socket().remote_endpoint(ec);
        if (!ec)
            peer = to_socket_address(endpoint);
    }
    beast::flat_buffer buffer;
    bool upgraded = false;
    for (;;) {
        // A connection that waits for its next request is idle: a stop ends
        // it. One whose request has begun to arrive is served to the end.
        if (buffer.size() == 0 && !co_await wait_for_request(listener, connection, id, buffer)) {
            break;
        }

        boost::system::error_code ec;
        http::request_parser<http::string_body> parser;
        // No limit while the head is read: the router's limit is applied once
        // the head says where the request goes.
        // (Not boost::none: Beast 1.74 compares a declared length against an
        // empty limit as larger.)
        parser.body_limit(std::numeric_limits<uint64_t>::max());
        // The head must arrive in time; a large body may take as long as
        // the peer keeps sending.
        connection->stream.expires_after(kRequestReadTimeout);
        co_await http::async_read_header(connection->stream, buffer, parser,
                                         asio::redirect_error(asio::use_awaitable, ec));
        connection->stream.expires_never();
        if (ec) {
            co_await answer_read_error(connection->stream, ec);
            break;
        }

        HttpRequest request = to_request(parser.get(), peer);
        const bool head_request = parser.get().method() == http::verb::head;
        HttpResponse answer;
        if (router->defers(request)) {
            // The layers and the fallback's head check run before the body
            // is read.
            Router::Dispatch dispatch = router->dispatch(request);
            if (!dispatch.deferred) {
                answer = std::move(dispatch.response);
            } else if (auto early = dispatch.deferred->head(request)) {
                answer = std::move(*early);
            } else {
                ec = co_await read_body(connection->stream, buffer, parser,
                                        router->max_body_bytes());
                if (ec) {
                    answer = dispatch.deferred->body_failed();
                } else {
                    request.body = std::move(parser.get().body());
                    answer = co_await serve_deferred(*dispatch.deferred, std::move(request));
                }
            }
        } else {
            ec = co_await read_body(connection->stream, buffer, parser, router->max_body_bytes());
            if (ec) {
                co_await answer_read_error(connection->stream, ec);
                break;
            }
            request.body = std::move(parser.get().body());
            Router::Dispatch dispatch = router->dispatch(request);
            if (dispatch.upgrade) {
                // An upgraded connection leaves the listener's drain: it is no
                // longer an HTTP connection.
                upgraded = true;
                listener->connection_ended();
                co_await accept_websocket(std::move(connection->stream), std::move(buffer),
                                          parser.release(), std::move(dispatch.response.headers),
                                          std::move(request), peer, *dispatch.upgrade);
                co_return;
            }
            answer = std::move(dispatch.response);
        }
        // A body left unread or broken off ends the connection after the
        // answer.
        bool keep_alive = parser.get().keep_alive() && parser.is_done() && !ec;
        {
            std::lock_guard lock(listener->mutex);
            if (listener->stopping)
                keep_alive = false;
        }
        auto message =
            to_message(std::move(answer), parser.get().version(), keep_alive, head_request);
        co_await http::async_write(connection->stream, message,
                                   asio::redirect_error(asio::use_awaitable, ec));
        if (ec || !keep_alive)
            break;
    }
    if (!upgraded) {
        boost::system::error_code ignored;
        connection->stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
        connection->stream.socket().close(ignored);
        listener->connection_ended();
    }
}

asio::awaitable<std::expected<void, IoError>> run_listener(std::shared_ptr<ListenerState> listener,
                                                           std::shared_ptr<const Router> router) {
    const auto executor = co_await asio::this_coro::executor;
    for (;;) {
        boost::system::error_code ec;
        tcp::socket socket =
            co_await listener->acceptor.async_accept(asio::make_strand(listener->base_executor),
                                                     asio::redirect_error(asio::use_awaitable, ec));
        uint64_t id = 0;
        {
            std::lock_guard lock(listener->mutex);
            if (listener->stopping)
                break;
            if (!ec) {
                id = ++listener->next_id;
                ++listener->open_connections;
            }
        }
        if (ec) {
            // Accept failures are the connection's, not the listener's.
            asio::steady_timer pause(executor, kAcceptErrorPause);
            co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
            continue;
        }
        auto socket_executor = socket.get_executor();
        asio::co_spawn(socket_executor, serve_connection(listener, router, std::move(socket), id),
                       asio::detached);
    }
    // Drain: wait until every connection of this listener has closed.
    for (;;) {
        {
            std::lock_guard lock(listener->mutex);
            if (listener->open_connections == 0)
                break;
        }
        co_await listener->changed.async_wait(asio::use_awaitable);
    }
    co_return std::expected<void, IoError>{};
}

[[nodiscard]] std::expected<tcp::acceptor, IoError> bind_one(const asio::any_io_executor& executor,
                                                             const tcp::endpoint& endpoint) {
    boost::system::error_code ec;
    tcp::acceptor acceptor(executor);
    acceptor.open(endpoint.protocol(), ec);
    if (!ec)
        acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec)
        acceptor.bind(endpoint, ec);
    if (!ec)
        acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        boost::system::error_code ignored;
        acceptor.close(ignored);
        return std::unexpected(io_error(ec));
    }
    return acceptor;
}

}  // namespace

// The listener keeps the run time's I/O context alive while it holds a
// socket of it, also past the run time's owner.
struct Listener::Impl {
    Impl(std::shared_ptr<asio::io_context> c, tcp::acceptor a)
        : context(std::move(c)), acceptor(std::move(a)) {}
    std::shared_ptr<asio::io_context> context;
    tcp::acceptor acceptor;
};

Listener::Listener(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Listener::Listener(Listener&&) noexcept = default;
Listener& Listener::operator=(Listener&&) noexcept = default;
Listener::~Listener() = default;

std::expected<SocketAddress, IoError> Listener::local_address() const {
    boost::system::error_code ec;
    const auto endpoint = impl_->acceptor.local_endpoint(ec);
    if (ec)
        return std::unexpected(io_error(ec));
    return to_socket_address(endpoint);
}

void Listener::close() {
    boost::system::error_code ignored;
    impl_->acceptor.close(ignored);
}

Listener::Impl& detail::TransportAccess::impl(Listener& listener) {
    return *listener.impl_;
}

std::expected<BoundListeners, IoError> bind_listeners(AsyncRuntime& runtime,
                                                      const SocketAddress& address) {
    const auto& io = detail::TransportAccess::io(runtime);
    auto first = bind_one(io->get_executor(), to_endpoint(address));
    if (!first)
        return std::unexpected(first.error());
    boost::system::error_code ec;
    const auto local = first->local_endpoint(ec);
    if (ec)
        return std::unexpected(io_error(ec));
    BoundListeners bound;
    bound.port = local.port();
    bound.listeners.emplace_back(std::make_unique<Listener::Impl>(io, std::move(*first)));

    static constexpr std::array<uint8_t, 4> kLoopback4{127, 0, 0, 1};
    const bool loopback_v4 = address.family == SocketAddress::Family::V4 &&
                             std::equal(kLoopback4.begin(), kLoopback4.end(), address.ip.begin());
    if (loopback_v4) {
        std::array<uint8_t, 16> v6{};
        v6[15] = 1;
        const SocketAddress second_address = SocketAddress::v6(v6, bound.port);
        auto second = bind_one(io->get_executor(), to_endpoint(second_address));
        if (second) {
            bound.listeners.emplace_back(std::make_unique<Listener::Impl>(io, std::move(*second)));
        } else {
            lib_base::log::info(kServeTarget, "listening on {} only, not {}: {}",
                                SocketAddress::v4(kLoopback4, bound.port).to_string(),
                                second_address.to_string(), second.error().message);
        }
    }
    return bound;
}

void ShutdownSignal::signal() {
    std::vector<std::function<void()>> callbacks;
    {
        std::lock_guard lock(mutex_);
        if (signalled_)
            return;
        signalled_ = true;
        callbacks.swap(callbacks_);
    }
    for (auto& callback : callbacks)
        callback();
}

bool ShutdownSignal::signalled() const {
    std::lock_guard lock(mutex_);
    return signalled_;
}

void ShutdownSignal::on_signal(std::function<void()> callback) {
    {
        std::lock_guard lock(mutex_);
        if (!signalled_) {
            callbacks_.push_back(std::move(callback));
            return;
        }
    }
    callback();
}

namespace {

IoError task_failure(std::exception_ptr failure, std::string text) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        text = e.what();
    } catch (...) {
    }
    return IoError{std::make_error_code(std::errc::io_error), std::move(text)};
}

asio::awaitable<std::expected<void, IoError>> serve_all(std::vector<tcp::acceptor> listeners,
                                                        std::shared_ptr<const Router> router,
                                                        std::shared_ptr<ShutdownSignal> shutdown) {
    struct RunState {
        std::mutex mutex;
        std::vector<std::expected<void, IoError>> results;  // in the order the tasks ended
        bool shutdown = false;
        detail::AsyncEvent changed;
    };
    auto run = std::make_shared<RunState>();
    std::vector<std::shared_ptr<ListenerState>> states;
    for (auto& acceptor : listeners) {
        auto base = acceptor.get_executor();
        auto state = std::make_shared<ListenerState>(std::move(acceptor), base);
        states.push_back(state);
        asio::co_spawn(state->strand, run_listener(state, router),
                       [run](std::exception_ptr failure, std::expected<void, IoError> result) {
                           if (failure)
                               result =
                                   std::unexpected(task_failure(failure, "listener task failed"));
                           {
                               std::lock_guard lock(run->mutex);
                               run->results.push_back(std::move(result));
                           }
                           run->changed.notify();
                       });
    }
    if (shutdown) {
        shutdown->on_signal([run] {
            {
                std::lock_guard lock(run->mutex);
                run->shutdown = true;
            }
            run->changed.notify();
        });
    }
    // Serve until the owner says stop or a listener ends by itself.
    for (;;) {
        {
            std::lock_guard lock(run->mutex);
            if (run->shutdown || (!states.empty() && !run->results.empty()))
                break;
        }
        co_await run->changed.async_wait(asio::use_awaitable);
    }
    for (auto& state : states)
        state->stop();
    for (;;) {
        {
            std::lock_guard lock(run->mutex);
            if (run->results.size() == states.size())
                break;
        }
        co_await run->changed.async_wait(asio::use_awaitable);
    }
    std::lock_guard lock(run->mutex);
    for (auto& result : run->results) {
        if (!result)
            co_return std::unexpected(result.error());
    }
    co_return std::expected<void, IoError>{};
}

}  // namespace

std::future<std::expected<void, IoError>> serve_listeners(
    AsyncRuntime& runtime, std::vector<Listener> listeners, std::shared_ptr<const Router> router,
    std::shared_ptr<ShutdownSignal> shutdown) {
    std::vector<tcp::acceptor> acceptors;
    for (auto& listener : listeners)
        acceptors.push_back(std::move(detail::TransportAccess::impl(listener).acceptor));
    auto done = std::make_shared<std::promise<std::expected<void, IoError>>>();
    auto result = done->get_future();
    asio::co_spawn(*detail::TransportAccess::io(runtime),
                   serve_all(std::move(acceptors), std::move(router), std::move(shutdown)),
                   [done](std::exception_ptr failure, std::expected<void, IoError> served) {
                       if (failure)
                           served = std::unexpected(task_failure(failure, "serve task failed"));
                       done->set_value(std::move(served));
                   });
    return result;
}

}  // namespace lib_service

VELLORAN_ASIO_COROUTINES_END
