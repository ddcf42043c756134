#include "lib_service/serve.hpp"

#include <sys/resource.h>
#include <sys/socket.h>

#include <cerrno>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <limits>
#include <map>
#include <optional>

#include <fmt/core.h>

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
// How long a connection refused for a body over the limit goes on reading
// (and dropping) what the client still sends after the answer. Closed with
// that data unread, the kernel resets the connection: a client still
// writing its body gets a broken pipe in place of the answer.
constexpr auto kRefusalLinger = std::chrono::seconds(2);
// The first read of a request, taken while the connection counts as idle.
constexpr size_t kFirstReadSize = 8192;
// The pause after an accept failure (such as running out of descriptors).
constexpr auto kAcceptErrorPause = std::chrono::milliseconds(100);
// The least time between two warnings that the connection limit was met.
constexpr auto kLimitWarningInterval = std::chrono::minutes(1);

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

// The connections of every listener of one run, counted against the limit.
// A connection that has not yet sent a request's whole head (accepted and
// silent, or its head still arriving) waits for its head; when every place
// is taken, a new connection takes the place of the one that has waited
// longest, which is closed without an answer, so that connections that send
// nothing, or a byte now and then, cannot lock out a client that sends its
// request promptly.
struct ConnectionLimit {
    explicit ConnectionLimit(std::optional<size_t> most) : max(most) {}

    // One open connection's place: whether, and since when, it waits for a
    // request's head, and how to close it to free its place.
    struct Place {
        std::optional<std::chrono::steady_clock::time_point> waiting_since;
        std::function<void()> evict;
    };

    const std::optional<size_t> max;
    std::mutex mutex;
    size_t open = 0;
    uint64_t next_id = 0;
    // The places of the open connections, by id; an evicted connection's
    // place has been handed to a new one and is no longer here.
    std::map<uint64_t, Place> places;
    std::optional<std::chrono::steady_clock::time_point> warned_at;
    std::optional<std::chrono::steady_clock::time_point> evicted_warned_at;
    // Connections closed at once, and connections evicted, since the last
    // warning of each.
    uint64_t refused = 0;
    uint64_t evicted = 0;

    // Takes a place for a new connection, in the place of the connection
    // that has waited longest for its head when all are taken; none when
    // every place is held by a connection that has sent a whole head. Each
    // of the two is warned of when its last warning is a minute old.
    std::optional<uint64_t> take() {
        std::unique_lock lock(mutex);
        if (!max || open < *max) {
            ++open;
            const uint64_t id = ++next_id;
            places.emplace(id, Place{});
            return id;
        }
        const auto now = std::chrono::steady_clock::now();
        auto oldest = places.end();
        for (auto it = places.begin(); it != places.end(); ++it) {
            if (it->second.waiting_since &&
                (oldest == places.end() ||
                 *it->second.waiting_since < *oldest->second.waiting_since))
                oldest = it;
        }
        if (oldest != places.end()) {
            std::function<void()> evict = std::move(oldest->second.evict);
            places.erase(oldest);
            const uint64_t id = ++next_id;
            places.emplace(id, Place{});
            ++evicted;
            std::optional<uint64_t> warn_count;
            if (!evicted_warned_at || now - *evicted_warned_at >= kLimitWarningInterval) {
                evicted_warned_at = now;
                warn_count = std::exchange(evicted, 0);
            }
            lock.unlock();
            if (evict)
                evict();
            if (warn_count)
                lib_base::log::warn(kServeTarget,
                                    "{} connections are open, the most this server keeps: the one "
                                    "waiting longest for its request head is closed to make room "
                                    "for a new one ({} since the last warning)",
                                    *max, *warn_count);
            return id;
        }
        ++refused;
        if (warned_at && now - *warned_at < kLimitWarningInterval)
            return std::nullopt;
        warned_at = now;
        const uint64_t closed = std::exchange(refused, 0);
        lock.unlock();
        lib_base::log::warn(
            kServeTarget,
            "{} connections are open, the most this server keeps: new connections "
            "are answered 503 and closed at once ({} since the last warning) until some of "
            "them end",
            *max, closed);
        return std::nullopt;
    }

    // The connection waits for a request's head from now on (from when it
    // began to, when it already does), closed by `evict` when its place is
    // taken; false when it has been evicted already.
    bool wait_for_head(uint64_t id, std::function<void()> evict) {
        std::lock_guard lock(mutex);
        const auto it = places.find(id);
        if (it == places.end())
            return false;
        if (!it->second.waiting_since)
            it->second.waiting_since = std::chrono::steady_clock::now();
        it->second.evict = std::move(evict);
        return true;
    }

    // The connection has its head, or waits between requests: its place is
    // its own from now on; false when it has been evicted meanwhile.
    bool keep(uint64_t id) {
        std::lock_guard lock(mutex);
        const auto it = places.find(id);
        if (it == places.end())
            return false;
        it->second.waiting_since.reset();
        it->second.evict = nullptr;
        return true;
    }

    // The connection has ended; the place of an evicted one is another's.
    void give_back(uint64_t id) {
        std::lock_guard lock(mutex);
        if (places.erase(id) > 0)
            --open;
    }
};

// A connection's place among the open ones, given back when it goes (an
// upgraded connection hands it to its WebSocket).
class ConnectionPlace {
  public:
    ConnectionPlace(std::shared_ptr<ConnectionLimit> limit, uint64_t id)
        : limit_(std::move(limit)), id_(id) {}
    ConnectionPlace(const ConnectionPlace&) = delete;
    ConnectionPlace& operator=(const ConnectionPlace&) = delete;
    ~ConnectionPlace() { limit_->give_back(id_); }

    ConnectionLimit& limit() const { return *limit_; }
    uint64_t id() const { return id_; }

  private:
    std::shared_ptr<ConnectionLimit> limit_;
    uint64_t id_;
};

// One listener's bookkeeping: whether it stops, how many connections it
// serves, how to interrupt the ones that wait for a request or a body, and
// the WebSockets it upgraded, which get their going-away close at the stop.
struct ListenerState : std::enable_shared_from_this<ListenerState> {
    ListenerState(tcp::acceptor a, asio::any_io_executor base, std::shared_ptr<ConnectionLimit> l,
                  ServeLimits s)
        : acceptor(std::move(a)),
          base_executor(base),
          strand(asio::make_strand(base)),
          limit(std::move(l)),
          limits(s) {}

    tcp::acceptor acceptor;
    // The run time's executor, and the strand that the listener's task and
    // every use of its acceptor run on.
    asio::any_io_executor base_executor;
    asio::strand<asio::any_io_executor> strand;
    const std::shared_ptr<ConnectionLimit> limit;
    const ServeLimits limits;
    std::mutex mutex;
    bool stopping = false;
    // HTTP connections, and upgrades whose handshake has not ended.
    size_t open_connections = 0;
    uint64_t next_id = 0;
    // Per HTTP connection: interrupts it where it waits for a request or a
    // body.
    std::map<uint64_t, std::function<void()>> interrupts;
    std::map<uint64_t, GoAway> websockets;
    // Going-away closes not yet ended.
    size_t closing_websockets = 0;
    // Upgraded WebSockets whose objects still live, closed or not: the run
    // time must outlive every one of them, so the stop waits for them too.
    size_t live_websockets = 0;
    detail::AsyncEvent changed;

    // Stops accepting, interrupts waiting connections and closes the
    // WebSockets; callable from any thread.
    void stop() {
        std::map<uint64_t, std::function<void()>> interrupt;
        std::map<uint64_t, GoAway> go_away;
        {
            std::lock_guard lock(mutex);
            if (stopping)
                return;
            stopping = true;
            interrupt = interrupts;
            go_away.swap(websockets);
            closing_websockets += go_away.size();
        }
        for (auto& [id, cancel] : interrupt)
            cancel();
        for (auto& [id, close] : go_away)
            close([self = shared_from_this()] { self->websocket_closed(); });
        asio::post(strand, [self = shared_from_this()] {
            boost::system::error_code ignored;
            self->acceptor.close(ignored);
        });
        changed.notify();
    }

    // An accepted WebSocket: closed at the stop (at once when the stop has
    // come).
    void add_websocket(uint64_t id, GoAway go_away) {
        {
            std::lock_guard lock(mutex);
            if (!stopping) {
                websockets.emplace(id, std::move(go_away));
                return;
            }
            ++closing_websockets;
        }
        go_away([self = shared_from_this()] { self->websocket_closed(); });
    }

    // An upgraded connection's handshake has ended: it leaves the HTTP
    // connections.
    void upgraded(uint64_t id) {
        {
            std::lock_guard lock(mutex);
            interrupts.erase(id);
        }
        connection_ended();
    }

    void websocket_born() {
        std::lock_guard lock(mutex);
        ++live_websockets;
    }

    void websocket_gone(uint64_t id) {
        {
            std::lock_guard lock(mutex);
            websockets.erase(id);
            --live_websockets;
        }
        changed.notify();
    }

    void websocket_closed() {
        {
            std::lock_guard lock(mutex);
            --closing_websockets;
        }
        changed.notify();
    }

    void connection_ended() {
        {
            std::lock_guard lock(mutex);
            --open_connections;
        }
        changed.notify();
    }

    bool drained() {
        std::lock_guard lock(mutex);
        return open_connections == 0 && closing_websockets == 0 && live_websockets == 0;
    }

    bool is_stopping() {
        std::lock_guard lock(mutex);
        return stopping;
    }
};

// The place of an upgraded connection, held by its WebSocket: gives the
// place back and leaves the listener's list when the WebSocket goes.
class UpgradedPlace {
  public:
    UpgradedPlace(std::shared_ptr<ListenerState> listener, uint64_t id,
                  std::unique_ptr<ConnectionPlace> place)
        : listener_(std::move(listener)), id_(id), place_(std::move(place)) {
        listener_->websocket_born();
    }
    UpgradedPlace(const UpgradedPlace&) = delete;
    UpgradedPlace& operator=(const UpgradedPlace&) = delete;
    ~UpgradedPlace() { listener_->websocket_gone(id_); }

  private:
    std::shared_ptr<ListenerState> listener_;
    uint64_t id_;
    std::unique_ptr<ConnectionPlace> place_;
};

struct Connection {
    explicit Connection(tcp::socket socket)
        : stream(std::move(socket)), deadline(stream.get_executor()) {}
    beast::tcp_stream stream;
    // Everything below is touched only on the connection's strand.
    asio::steady_timer deadline;
    // Counts the deadlines set, so that a late one does not cut the next
    // read.
    uint64_t deadline_generation = 0;
    // Where a stop or a deadline may interrupt the connection.
    enum class Phase : uint8_t { Idle, Head, Body, Serving };
    Phase phase = Phase::Idle;
    // Whether a request has begun to arrive on it.
    bool used = false;
    bool timed_out = false;
    bool stopped = false;
    // Set when its place went to a new connection: it reads nothing more
    // (a cancel finds no read to end while none is pending).
    bool evicted = false;

    // Cancels the pending read at `at`.
    void expire_at(std::chrono::steady_clock::time_point at,
                   const std::shared_ptr<Connection>& self) {
        const uint64_t generation = ++deadline_generation;
        timed_out = false;
        deadline.expires_at(at);
        deadline.async_wait([weak = std::weak_ptr<Connection>(self),
                             generation](const boost::system::error_code& ec) {
            auto c = weak.lock();
            if (ec || !c || c->deadline_generation != generation)
                return;
            c->timed_out = true;
            boost::system::error_code ignored;
            c->stream.socket().cancel(ignored);
        });
    }

    void no_deadline() {
        ++deadline_generation;
        deadline.cancel();
    }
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

// The largest request head the parser reads (the size Beast takes by
// default), set on every parser so that the refusal names its own limit.
constexpr std::uint32_t kRequestHeadLimit = 8192;

// The answer to a request that could not be read as HTTP, naming what was
// wrong; none for a connection that broke or ended, which nobody reads.
std::optional<HttpResponse> read_error_answer(const boost::system::error_code& ec,
                                              uint64_t body_limit) {
    if (ec.category() != http::make_error_code(http::error::bad_target).category() ||
        ec == http::error::end_of_stream || ec == http::error::partial_message) {
        return std::nullopt;
    }
    if (ec == http::error::body_limit)
        return error_response(
            413, "payload_too_large",
            fmt::format("request body exceeds the server's maximum size ({} bytes)", body_limit));
    if (ec == http::error::header_limit)
        return error_response(
            400, "bad_request",
            fmt::format("the request head is longer than {} bytes, the most it may take",
                        kRequestHeadLimit));
    return error_response(400, "bad_request",
                          "the request is not well-formed HTTP/1.1: " + ec.message());
}

// A malformed or oversized request gets an answer before the connection
// closes; a broken connection does not.
asio::awaitable<void> answer_read_error(beast::tcp_stream& stream,
                                        const boost::system::error_code& ec, uint64_t body_limit) {
    std::optional<HttpResponse> answer = read_error_answer(ec, body_limit);
    if (!answer)
        co_return;
    auto message = to_message(std::move(*answer), 11, false, false);
    boost::system::error_code ignored;
    co_await http::async_write(stream, message, asio::redirect_error(asio::use_awaitable, ignored));
}

// The watch current_peer_gone gives, on the thread that calls the fallback.
thread_local std::shared_ptr<const std::atomic<bool>> t_peer_gone;

// Hands a request to the asynchronous fallback and resumes on this
// connection's executor once it answers, from whichever thread.
asio::awaitable<HttpResponse> serve_deferred(const Router::AsyncFallback& fallback,
                                             HttpRequest request,
                                             std::shared_ptr<const std::atomic<bool>> gone) {
    co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(HttpResponse)>(
        [&fallback, &gone](auto handler, HttpRequest request) {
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
            struct Watch {
                explicit Watch(std::shared_ptr<const std::atomic<bool>> g)
                    : previous(std::exchange(t_peer_gone, std::move(g))) {}
                ~Watch() { t_peer_gone = std::move(previous); }
                std::shared_ptr<const std::atomic<bool>> previous;
            } watch(gone);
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

// How the reading of a body ended.
enum class BodyEnd : uint8_t { Complete, Failed, TimedOut, Stopped };

struct BodyRead {
    BodyEnd end = BodyEnd::Complete;
    // Failed: the parser's or the stream's error (body_limit for a body
    // longer than the limit).
    boost::system::error_code ec;
    // The bytes of the body received, and how long it took.
    uint64_t received = 0;
    std::chrono::steady_clock::duration took{};
};

// The end of a read that a deadline or the stop may have cut.
BodyEnd interrupted_end(const Connection& connection) {
    if (connection.stopped)
        return BodyEnd::Stopped;
    if (connection.timed_out)
        return BodyEnd::TimedOut;
    return BodyEnd::Failed;
}

// Reads the body of a request whose head has been read, up to `limit` bytes,
// under the body deadline. The limit is applied to the data as it arrives: a
// declared length above it is read (and dropped) until one byte more than
// the limit has come, as a chunked body would be, so that the client has
// sent what the refusal answers before the connection closes. A stop while
// the body arrives ends the read.
asio::awaitable<BodyRead> read_body(const std::shared_ptr<ListenerState>& listener,
                                    const std::shared_ptr<Connection>& connection,
                                    beast::flat_buffer& buffer,
                                    http::request_parser<http::string_body>& parser,
                                    uint64_t limit) {
    BodyRead read;
    const auto length = parser.content_length();
    const bool too_long = length && *length > limit;
    if (!too_long && parser.is_done())
        co_return read;
    const auto head_end = std::chrono::steady_clock::now();
    connection->phase = Connection::Phase::Body;
    if (listener->is_stopping()) {
        connection->phase = Connection::Phase::Serving;
        read.end = BodyEnd::Stopped;
        co_return read;
    }
    const auto& deadline = listener->limits.body_deadline;
    // The body may take the base time plus one second per rate's worth of
    // bytes that have come.
    const auto set_deadline = [&] {
        if (!deadline)
            return;
        const auto allowance = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(static_cast<double>(read.received) /
                                          static_cast<double>(deadline->min_bytes_per_second)));
        connection->expire_at(head_end + deadline->base + allowance, connection);
    };
    boost::system::error_code ec;
    if (too_long) {
        read.received = buffer.size();
        buffer.consume(buffer.size());
        std::array<char, 65536> scratch;
        while (read.received <= limit && !ec) {
            set_deadline();
            read.received += co_await connection->stream.async_read_some(
                asio::buffer(scratch), asio::redirect_error(asio::use_awaitable, ec));
        }
        read.end = ec ? interrupted_end(*connection) : BodyEnd::Failed;
        if (read.end == BodyEnd::Failed)
            read.ec = http::make_error_code(http::error::body_limit);
    } else {
        parser.body_limit(limit);
        while (!parser.is_done() && !ec) {
            set_deadline();
            read.received += co_await http::async_read_some(
                connection->stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
        }
        if (ec) {
            read.end = interrupted_end(*connection);
            read.ec = ec;
        }
    }
    connection->no_deadline();
    connection->phase = Connection::Phase::Serving;
    read.took = std::chrono::steady_clock::now() - head_end;
    co_return read;
}

// Seconds with one decimal, the decimal left out when it is 0.
std::string seconds_text(std::chrono::steady_clock::duration duration) {
    const auto tenths =
        std::chrono::duration_cast<std::chrono::milliseconds>(duration).count() / 100;
    if (tenths % 10 == 0)
        return fmt::format("{}", tenths / 10);
    return fmt::format("{}.{}", tenths / 10, tenths % 10);
}

// The answer to a body that did not come in time.
HttpResponse body_timeout_answer(const ServeLimits::BodyDeadline& deadline, const BodyRead& read) {
    return error_response(
        408, "request_timeout",
        fmt::format("the request body did not arrive in time: {} bytes in {} s, where a body may "
                    "take {} s plus one second for every {} bytes received",
                    read.received, seconds_text(read.took), seconds_text(deadline.base),
                    deadline.min_bytes_per_second));
}

HttpResponse stopping_answer() {
    return error_response(503, "shutting_down", "the server is shutting down");
}

// The answer of a body that did not end whole, when the runner gives it
// (408 and 503); nothing for a failed read.
std::optional<HttpResponse> interrupted_body_answer(const ListenerState& listener,
                                                    const BodyRead& read) {
    if (read.end == BodyEnd::TimedOut && listener.limits.body_deadline)
        return body_timeout_answer(*listener.limits.body_deadline, read);
    if (read.end == BodyEnd::Stopped)
        return stopping_answer();
    return std::nullopt;
}

// Waits for the first bytes of the next request and keeps them in `buffer`;
// gives false when the wait was interrupted by a stop or the idle time-out,
// or the connection ended.
asio::awaitable<bool> wait_for_request(const std::shared_ptr<ListenerState>& listener,
                                       const std::shared_ptr<Connection>& connection,
                                       beast::flat_buffer& buffer) {
    if (listener->is_stopping() || connection->evicted)
        co_return false;
    connection->phase = Connection::Phase::Idle;
    const auto& limits = listener->limits;
    const auto& timeout = !connection->used && limits.first_request_timeout
                              ? limits.first_request_timeout
                              : limits.idle_timeout;
    if (timeout)
        connection->expire_at(std::chrono::steady_clock::now() + *timeout, connection);
    boost::system::error_code ec;
    const size_t received = co_await connection->stream.async_read_some(
        buffer.prepare(kFirstReadSize), asio::redirect_error(asio::use_awaitable, ec));
    buffer.commit(received);
    connection->no_deadline();
    connection->phase = Connection::Phase::Head;
    connection->used = connection->used || received > 0;
    // Bytes that arrived make a request in flight, to be served even when a
    // stop came meanwhile.
    co_return !ec && received > 0;
}

// Watches the connection while its request is served elsewhere: when the
// peer closes it (end of stream or a broken connection), `gone` is set. Bytes
// of a next request end the watch without a verdict. Ended by cancelling the
// socket's operations.
void watch_for_peer_close(const std::shared_ptr<Connection>& connection,
                          std::shared_ptr<std::atomic<bool>> gone) {
    auto& socket = connection->stream.socket();
    socket.async_wait(tcp::socket::wait_read, [weak = std::weak_ptr<Connection>(connection),
                                               gone = std::move(gone)](
                                                  const boost::system::error_code& ec) mutable {
        auto c = weak.lock();
        if (ec == asio::error::operation_aborted || !c)
            return;
        if (ec) {
            gone->store(true);
            return;
        }
        char byte = 0;
        const auto peeked =
            ::recv(c->stream.socket().native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        if (peeked == 0 || (peeked < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
            gone->store(true);
            return;
        }
        if (peeked < 0)
            watch_for_peer_close(c, std::move(gone));
    });
}

asio::awaitable<void> write_answer(const std::shared_ptr<Connection>& connection,
                                   HttpResponse answer, unsigned version, bool keep_alive,
                                   bool head_request, boost::system::error_code& ec,
                                   std::optional<std::chrono::milliseconds> timeout) {
    auto message = to_message(std::move(answer), version, keep_alive, head_request);
    if (timeout)
        connection->stream.expires_after(*timeout);
    co_await http::async_write(connection->stream, message,
                               asio::redirect_error(asio::use_awaitable, ec));
    connection->stream.expires_never();
}

asio::awaitable<void> serve_connection(std::shared_ptr<ListenerState> listener,
                                       std::shared_ptr<const Router> router, tcp::socket socket,
                                       uint64_t id, std::unique_ptr<ConnectionPlace> place) {
    auto connection = std::make_shared<Connection>(std::move(socket));
    std::optional<SocketAddress> peer;
    {
        boost::system::error_code ec;
        const auto endpoint = connection->stream.socket().remote_endpoint(ec);
        if (!ec)
            peer = to_socket_address(endpoint);
    }
    {
        // A stop interrupts the connection where it waits for a request or
        // for a body; elsewhere it is let finish.
        std::weak_ptr<Connection> weak = connection;
        auto executor = connection->stream.get_executor();
        std::lock_guard lock(listener->mutex);
        listener->interrupts[id] = [weak, executor] {
            asio::post(executor, [weak] {
                auto c = weak.lock();
                if (!c ||
                    (c->phase != Connection::Phase::Idle && c->phase != Connection::Phase::Body))
                    return;
                c->stopped = true;
                boost::system::error_code ignored;
                c->stream.socket().cancel(ignored);
            });
        };
    }
    // Closes the connection while it waits for a request's head, its place
    // taken by a new connection.
    const auto evict = [weak = std::weak_ptr<Connection>(connection),
                        executor = connection->stream.get_executor()] {
        asio::post(executor, [weak] {
            if (auto c = weak.lock()) {
                c->evicted = true;
                boost::system::error_code ignored;
                c->stream.socket().cancel(ignored);
            }
        });
    };
    ConnectionLimit& limit = place->limit();
    const uint64_t place_id = place->id();
    beast::flat_buffer buffer;
    bool upgraded = false;
    // Set when a body was refused before it had all come: over the limit,
    // or in a coding the server does not read.
    bool refused_body = false;
    for (;;) {
        // A connection that waits for its next request is idle: a stop or
        // the idle time-out ends it. One whose request has begun to arrive
        // is served to the end, but for a body still arriving at a stop.
        // Until a request's whole head has come, the first request's or
        // a later one's once its bytes begin, the connection may be closed
        // to make room for a new one; a kept-alive connection between
        // requests keeps its place.
        if (buffer.size() == 0) {
            if (!connection->used && !limit.wait_for_head(place_id, evict))
                break;
            if (!co_await wait_for_request(listener, connection, buffer))
                break;
        }
        if (!limit.wait_for_head(place_id, evict) || connection->evicted)
            break;
        connection->phase = Connection::Phase::Head;

        boost::system::error_code ec;
        http::request_parser<http::string_body> parser;
        // No limit while the head is read: the router's limit is applied once
        // the head says where the request goes.
        // (Not boost::none: Beast 1.74 compares a declared length against an
        // empty limit as larger.)
        parser.body_limit(std::numeric_limits<uint64_t>::max());
        parser.header_limit(kRequestHeadLimit);
        // The head must arrive in time; the body has its own deadline.
        connection->stream.expires_after(kRequestReadTimeout);
        co_await http::async_read_header(connection->stream, buffer, parser,
                                         asio::redirect_error(asio::use_awaitable, ec));
        connection->stream.expires_never();
        // A connection whose place was taken meanwhile ends unanswered.
        if (!limit.keep(place_id))
            break;
        if (ec) {
            co_await answer_read_error(connection->stream, ec, router->max_body_bytes());
            break;
        }
        // A body in a coding other than chunked has no length the server
        // can find: it would be read as the next request.
        if (parser.get().find(http::field::transfer_encoding) != parser.get().end() &&
            !parser.chunked()) {
            auto refusal =
                to_message(error_response(400, "bad_request",
                                          "a request body is sent as it is with Content-Length, or "
                                          "chunked; no other Transfer-Encoding is read"),
                           parser.get().version(), false, false);
            boost::system::error_code ignored;
            co_await http::async_write(connection->stream, refusal,
                                       asio::redirect_error(asio::use_awaitable, ignored));
            // What the client still sends is dropped, so that the close does
            // not cut the answer off.
            refused_body = true;
            break;
        }

        HttpRequest request = to_request(parser.get(), peer);
        const bool head_request = parser.get().method() == http::verb::head;
        const unsigned version = parser.get().version();
        HttpResponse answer;
        // Set when the body ended without being read whole.
        bool body_cut = false;
        if (router->defers(request)) {
            // The layers and the fallback's head check run before the body
            // is read.
            Router::Dispatch dispatch = router->dispatch(request);
            if (!dispatch.deferred) {
                answer = std::move(dispatch.response);
            } else if (auto early = dispatch.deferred->head(request)) {
                answer = std::move(*early);
            } else {
                const BodyRead read = co_await read_body(listener, connection, buffer, parser,
                                                         router->max_body_bytes());
                if (read.end != BodyEnd::Complete) {
                    body_cut = true;
                    refused_body = read.ec == http::error::body_limit;
                    auto runner_answer = interrupted_body_answer(*listener, read);
                    // A body that broke the framing (a chunk size that is no
                    // number) is malformed, not too long.
                    if (!runner_answer && read.ec != http::error::body_limit)
                        runner_answer = read_error_answer(read.ec, router->max_body_bytes());
                    answer = runner_answer ? std::move(*runner_answer)
                                           : dispatch.deferred->body_failed();
                } else {
                    request.body = std::move(parser.get().body());
                    auto gone = std::make_shared<std::atomic<bool>>(false);
                    watch_for_peer_close(connection, gone);
                    answer = co_await serve_deferred(*dispatch.deferred, std::move(request),
                                                     std::move(gone));
                    boost::system::error_code ignored;
                    connection->stream.socket().cancel(ignored);
                }
            }
        } else {
            const BodyRead read =
                co_await read_body(listener, connection, buffer, parser, router->max_body_bytes());
            if (read.end != BodyEnd::Complete) {
                refused_body = read.ec == http::error::body_limit;
                if (auto runner_answer = interrupted_body_answer(*listener, read)) {
                    co_await write_answer(connection, std::move(*runner_answer), version, false,
                                          head_request, ec, listener->limits.write_timeout);
                } else {
                    co_await answer_read_error(connection->stream, read.ec,
                                               router->max_body_bytes());
                }
                break;
            }
            request.body = std::move(parser.get().body());
            Router::Dispatch dispatch = router->dispatch(request);
            if (dispatch.upgrade) {
                // An upgraded connection leaves the listener's HTTP
                // connections once its handshake has ended; it keeps its
                // place among the open connections while it lives.
                upgraded = true;
                UpgradeWatch watch;
                watch.place = std::make_shared<UpgradedPlace>(listener, id, std::move(place));
                watch.accepted = [listener, id](GoAway close) {
                    listener->add_websocket(id, std::move(close));
                };
                co_await accept_websocket(std::move(connection->stream), std::move(buffer),
                                          parser.release(), std::move(dispatch.response.headers),
                                          std::move(request), peer, *dispatch.upgrade,
                                          std::move(watch));
                listener->upgraded(id);
                co_return;
            }
            answer = std::move(dispatch.response);
        }
        // A body left unread or broken off ends the connection after the
        // answer.
        bool keep_alive = parser.get().keep_alive() && parser.is_done() && !body_cut;
        if (listener->is_stopping())
            keep_alive = false;
        connection->phase = Connection::Phase::Serving;
        co_await write_answer(connection, std::move(answer), version, keep_alive, head_request, ec,
                              listener->limits.write_timeout);
        if (ec || !keep_alive)
            break;
    }
    if (!upgraded) {
        connection->no_deadline();
        boost::system::error_code ignored;
        connection->stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
        if (refused_body && !listener->is_stopping()) {
            // The rest of the refused body is read and dropped until the
            // client ends its side, for a bounded time; a stop cuts it.
            connection->phase = Connection::Phase::Body;
            connection->expire_at(std::chrono::steady_clock::now() + kRefusalLinger, connection);
            std::array<char, 65536> scratch;
            boost::system::error_code ec;
            while (!ec && !connection->stopped) {
                co_await connection->stream.async_read_some(
                    asio::buffer(scratch), asio::redirect_error(asio::use_awaitable, ec));
            }
            connection->no_deadline();
        }
        connection->stream.socket().close(ignored);
        {
            std::lock_guard lock(listener->mutex);
            listener->interrupts.erase(id);
        }
        listener->connection_ended();
    }
}

// The answer of a connection past the limit, written whole without waiting
// (a fresh socket's send buffer takes it): 503 with the error body and
// Connection: close. What the client already sent is read off first, so
// that the close does not reset the connection before the answer is read.
void refuse_past_limit(tcp::socket& socket) {
    static const std::string answer = [] {
        const std::string body =
            R"({"code":"too_many_connections","message":"the server holds as many connections )"
            R"(as it keeps open; try again shortly"})";
        return fmt::format(
            "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\n"
            "Content-Length: {}\r\nRetry-After: 1\r\nConnection: close\r\n\r\n{}",
            body.size(), body);
    }();
    boost::system::error_code ec;
    socket.non_blocking(true, ec);
    if (!ec)
        asio::write(socket, asio::buffer(answer), ec);
    socket.shutdown(tcp::socket::shutdown_send, ec);
    std::array<char, 4096> sink{};
    for (int i = 0; i < 16; ++i) {
        socket.read_some(asio::buffer(sink), ec);
        if (ec)
            break;
    }
    socket.close(ec);
}

asio::awaitable<std::expected<void, IoError>> run_listener(std::shared_ptr<ListenerState> listener,
                                                           std::shared_ptr<const Router> router) {
    const auto executor = co_await asio::this_coro::executor;
    for (;;) {
        boost::system::error_code ec;
        tcp::socket socket =
            co_await listener->acceptor.async_accept(asio::make_strand(listener->base_executor),
                                                     asio::redirect_error(asio::use_awaitable, ec));
        if (listener->is_stopping())
            break;
        if (ec) {
            // Accept failures are the connection's, not the listener's.
            asio::steady_timer pause(executor, kAcceptErrorPause);
            co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
            continue;
        }
        const auto taken = listener->limit->take();
        if (!taken) {
            // Past the limit: accepted, answered 503 and closed at once, so
            // that the listen queue never fills with connections nobody
            // serves and the client learns why.
            refuse_past_limit(socket);
            continue;
        }
        auto place = std::make_unique<ConnectionPlace>(listener->limit, *taken);
        uint64_t id = 0;
        {
            std::lock_guard lock(listener->mutex);
            id = ++listener->next_id;
            ++listener->open_connections;
        }
        auto socket_executor = socket.get_executor();
        asio::co_spawn(socket_executor,
                       serve_connection(listener, router, std::move(socket), id, std::move(place)),
                       asio::detached);
    }
    // Drain: wait until every connection of this listener has closed, every
    // WebSocket has ended its going-away close, and the WebSockets' owners
    // have let them go.
    while (!listener->drained())
        co_await listener->changed.async_wait(asio::use_awaitable);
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
                                                        std::shared_ptr<ShutdownSignal> shutdown,
                                                        ServeLimits limits) {
    struct RunState {
        std::mutex mutex;
        std::vector<std::expected<void, IoError>> results;  // in the order the tasks ended
        bool shutdown = false;
        detail::AsyncEvent changed;
    };
    auto run = std::make_shared<RunState>();
    std::vector<std::shared_ptr<ListenerState>> states;
    // One limit over every listener.
    auto limit = std::make_shared<ConnectionLimit>(limits.max_connections);
    for (auto& acceptor : listeners) {
        auto base = acceptor.get_executor();
        auto state = std::make_shared<ListenerState>(std::move(acceptor), base, limit, limits);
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

std::future<std::expected<void, IoError>> serve_listeners(AsyncRuntime& runtime,
                                                          std::vector<Listener> listeners,
                                                          std::shared_ptr<const Router> router,
                                                          std::shared_ptr<ShutdownSignal> shutdown,
                                                          ServeLimits limits) {
    std::vector<tcp::acceptor> acceptors;
    for (auto& listener : listeners)
        acceptors.push_back(std::move(detail::TransportAccess::impl(listener).acceptor));
    auto done = std::make_shared<std::promise<std::expected<void, IoError>>>();
    auto result = done->get_future();
    asio::co_spawn(*detail::TransportAccess::io(runtime),
                   serve_all(std::move(acceptors), std::move(router), std::move(shutdown), limits),
                   [done](std::exception_ptr failure, std::expected<void, IoError> served) {
                       if (failure)
                           served = std::unexpected(task_failure(failure, "serve task failed"));
                       done->set_value(std::move(served));
                   });
    return result;
}

std::shared_ptr<const std::atomic<bool>> current_peer_gone() {
    return t_peer_gone;
}

std::expected<uint64_t, IoError> raise_descriptor_limit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        const std::error_code ec(errno, std::generic_category());
        return std::unexpected(IoError{ec, ec.message()});
    }
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    return static_cast<uint64_t>(limit.rlim_cur);
}

}  // namespace lib_service

VELLORAN_ASIO_COROUTINES_END
