// The HTTP/1.1 agent of the client: blocking calls over Boost.Beast, each on
// a connection it holds alone for the exchange. A connection owns its own
// Asio context, so that an exchange runs on the calling thread and nothing
// else; between calls a keep-alive connection waits in the pool.

#include <poll.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

#include "lib_service/asio.hpp"  // before any other Asio header

VELLORAN_ASIO_COROUTINES_BEGIN
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
VELLORAN_ASIO_COROUTINES_END

#include "rest/url.hpp"
#include "velloran_client/rest/transport.hpp"

namespace velloran_client::rest {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using Deadline = std::optional<Clock::time_point>;
using detail::HttpUrl;

// This exact text marks a time-out: send() compares an exchange's error with it, so exchange()
// must return it unchanged.
constexpr std::string_view kTimedOut = "the request timed out";

// The context is declared before the socket because the socket is built on it and must be
// destroyed first.
struct Connection {
    asio::io_context io{1};
    tcp::socket socket{io};
    beast::flat_buffer buffer;
    std::string key;  // where it leads: "host:port"
    // Stamped by Pool::give() and read by Pool::expire(); it has no meaning while a call holds the
    // connection.
    Clock::time_point idle_since;
};

using ConnectionPtr = std::unique_ptr<Connection>;

// Runs one asynchronous operation on the connection's own context until it
// completes or the deadline passes; then the socket is closed and the
// operation ends as timed out.
template <class Start>
boost::system::error_code run_until(Connection& c, const Deadline& deadline, Start start) {
    std::optional<boost::system::error_code> result;
    // A context that has run out of work stays stopped, and without the restart a second operation
    // on this connection would return at once without running.
    c.io.restart();
    start([&result](const boost::system::error_code& ec, auto&&...) { result = ec; });
    if (deadline) {
        c.io.run_until(*deadline);
    } else {
        c.io.run();
    }
    if (!result) {
        // The pending operation still refers to `result` and to the caller's request or parser.
        // Closing the socket cancels it, and the second run lets its handler finish before any of
        // these go out of scope. The aborted code that the handler stores is dropped in favour of
        // timed_out.
        boost::system::error_code ignored;
        c.socket.close(ignored);
        c.io.restart();
        c.io.run();
        return asio::error::timed_out;
    }
    return *result;
}

// An empty deadline means no limit, so it loses to a set one, and two empty ones give no limit.
Deadline earlier(const Deadline& a, const Deadline& b) {
    if (!a) {
        return b;
    }
    if (!b) {
        return a;
    }
    return std::min(*a, *b);
}

// A pooled connection the server closed (or wrote to unasked) reads as ready.
bool still_open(Connection& c) {
    pollfd entry{};
    entry.fd = c.socket.native_handle();
    entry.events = POLLIN;
    // With a zero time-out poll() only looks and does not wait. Just the result 0, nothing to read
    // and no error, lets the connection be used again; a failed poll() counts as closed.
    return ::poll(&entry, 1, 0) == 0;
}

// Methods and header names go into the request head as they are, so an empty text, a space, a
// colon or a line break must not pass. "X-Id" is a token, "X Id" is not.
bool is_token(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    for (const char c : text) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') ||
                        std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
        if (!ok) {
            return false;
        }
    }
    return true;
}

bool is_header_value(std::string_view text) {
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 up would be negative and fall under the 0x20 test;
        // as unsigned they pass. Tab is allowed, while CR, LF and the other control characters are
        // refused. An empty value is valid.
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && c != '\t') || u == 0x7F) {
            return false;
        }
    }
    return true;
}

bool equals_nocase(std::string_view a, std::string_view b) {
    return beast::iequals(beast::string_view(a.data(), a.size()),
                          beast::string_view(b.data(), b.size()));
}

// Holds only idle connections: take() hands ownership to the caller, and a connection that is not
// given back is simply closed by its owner. The mutex guards the list alone, never an exchange.
class Pool {
  public:
    explicit Pool(const AgentSettings& settings) : settings_(settings) {}

    // The most recently used idle connection to `key`, if any.
    ConnectionPtr take(const std::string& key) {
        // Declared ahead of the lock, so it is destroyed after the lock is released and sockets
        // are closed without holding up other callers.
        std::vector<ConnectionPtr> closing;
        ConnectionPtr found;
        {
            std::lock_guard lock(mutex_);
            // Expired connections go first, so the search below cannot hand one out.
            expire(Clock::now(), closing);
            for (auto it = idle_.rbegin(); it != idle_.rend(); ++it) {
                if ((*it)->key == key) {
                    found = std::move(*it);
                    // A reverse iterator's base() lies one element further on; stepping once
                    // before base() gives the element just found. The erase invalidates the
                    // iterators, hence the immediate break.
                    idle_.erase(std::next(it).base());
                    break;
                }
            }
        }
        return found;
    }

    // Keeps a connection for the next call, dropping the oldest of its host
    // or of all when a limit is reached.
    void give(ConnectionPtr connection) {
        std::vector<ConnectionPtr> closing;
        const auto now = Clock::now();
        connection->idle_since = now;
        std::lock_guard lock(mutex_);
        expire(now, closing);
        // A limit of zero turns keeping off. It also ensures that the total limit is at least 1
        // further down, where front() needs a non-empty list.
        if (settings_.max_idle_per_host == 0 || settings_.max_idle_connections == 0) {
            closing.push_back(std::move(connection));
            return;
        }
        // With a limit of 2 per host and two connections held for this key, the older one leaves
        // and the new one joins at the back, so the count stays at 2.
        size_t of_host = 0;
        for (const auto& held : idle_) {
            of_host += held->key == connection->key ? 1 : 0;
        }
        if (of_host >= settings_.max_idle_per_host) {
            for (auto it = idle_.begin(); it != idle_.end(); ++it) {
                if ((*it)->key == connection->key) {
                    closing.push_back(std::move(*it));
                    idle_.erase(it);
                    break;
                }
            }
        }
        // Tested after the per-host drop: if that already made room, no connection of another host
        // is pushed out.
        if (idle_.size() >= settings_.max_idle_connections) {
            closing.push_back(std::move(idle_.front()));
            idle_.pop_front();
        }
        idle_.push_back(std::move(connection));
    }

    // Expiry runs only in take() and give(), so connections past the idle time-out may still be
    // counted here.
    size_t size() const {
        std::lock_guard lock(mutex_);
        return idle_.size();
    }

  private:
    // Moves the connections idle for the idle time-out or longer out, to be
    // closed by the caller once the lock is released (oldest first in idle_).
    void expire(Clock::time_point now, std::vector<ConnectionPtr>& closing) {
        // Stops at the first connection still young enough, relying on the oldest being at the
        // front.
        while (!idle_.empty() && now - idle_.front()->idle_since >= settings_.idle_timeout) {
            closing.push_back(std::move(idle_.front()));
            idle_.pop_front();
        }
    }

    const AgentSettings& settings_;
    mutable std::mutex mutex_;
    std::deque<ConnectionPtr> idle_;  // oldest first
};

using Failure = std::unexpected<std::string>;

struct Exchange {
    HttpResponse response;
    bool keep_alive = false;
};

// Calls are const and may overlap on several threads: each works on a connection it owns, and what
// they share is the locked pool and the atomic counter.
class Agent final : public HttpTransport {
  public:
    explicit Agent(AgentSettings settings) : settings_(std::move(settings)), pool_(settings_) {}

    std::expected<HttpResponse, std::string> execute(const PreparedRequest& request) const override;

    AgentStats stats() const {
        // The two numbers are read one after the other, so they need not describe the same moment
        // while calls are running.
        return AgentStats{opened_.load(std::memory_order_relaxed), pool_.size()};
    }

  private:
    std::expected<HttpResponse, std::string> send(const HttpUrl& url, std::string_view method,
                                                  const std::vector<Header>& headers,
                                                  const std::optional<std::string>& body,
                                                  const Deadline& deadline) const;
    std::expected<ConnectionPtr, std::string> connect(const std::string& host, uint16_t port,
                                                      const Deadline& deadline) const;
    // One request and its answer on a connection; `answered` tells whether
    // any byte of an answer arrived.
    std::expected<Exchange, std::string> exchange(Connection& c,
                                                  http::request<http::string_body>& request,
                                                  bool head, const Deadline& deadline,
                                                  bool& answered) const;

    // Must stay declared before pool_, which keeps a reference to it from construction on.
    AgentSettings settings_;
    mutable Pool pool_;
    mutable std::atomic<uint64_t> opened_{0};
};

std::string where(const std::string& host, uint16_t port) {
    // A colon in the host means an IPv6 address, which needs brackets to keep its colons apart
    // from the port's: "::1" and 80 give "[::1]:80". The result serves both as pool key and in
    // error texts.
    const bool v6 = host.find(':') != std::string::npos;
    return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::expected<ConnectionPtr, std::string> Agent::connect(const std::string& host, uint16_t port,
                                                         const Deadline& deadline) const {
    auto c = std::make_unique<Connection>();
    c->key = where(host, port);
    boost::system::error_code ec;
    tcp::resolver resolver(c->io);
    // This call blocks and the deadline cannot interrupt it, so the clock is checked right after
    // it returns.
    const auto endpoints = resolver.resolve(host, std::to_string(port), ec);
    if (ec) {
        return Failure("cannot resolve " + host + ": " + ec.message());
    }
    if (deadline && Clock::now() >= *deadline) {
        return Failure(std::string(kTimedOut));
    }
    // With a connect time-out of 60 s and 10 s left for the request, the attempt gets 10 s. The
    // one limit covers all resolved addresses, which are tried in turn.
    const Deadline connect_by = earlier(Clock::now() + settings_.connect_timeout, deadline);
    ec = run_until(*c, connect_by, [&](auto handler) {
        asio::async_connect(c->socket, endpoints, std::move(handler));
    });
    // The system's own connect time-out carries the same error code and is reported the same way.
    if (ec == asio::error::timed_out) {
        return Failure("connecting to " + c->key + " timed out");
    }
    if (ec) {
        return Failure("cannot connect to " + c->key + ": " + ec.message());
    }
    // Sends small requests without waiting to gather more data. The error is not looked at, since
    // the connection works without the option.
    c->socket.set_option(tcp::no_delay(true), ec);
    opened_.fetch_add(1, std::memory_order_relaxed);
    return c;
}

std::expected<Exchange, std::string> Agent::exchange(Connection& c,
                                                     http::request<http::string_body>& request,
                                                     bool head, const Deadline& deadline,
                                                     bool& answered) const {
    // Cleared first, so that a failed write reports no answer; send() bases its second attempt on
    // this.
    answered = false;
    auto ec = run_until(c, deadline, [&](auto handler) {
        http::async_write(c.socket, request, std::move(handler));
    });
    if (ec == asio::error::timed_out) {
        return Failure(std::string(kTimedOut));
    }
    if (ec) {
        return Failure("cannot send the request to " + c.key + ": " + ec.message());
    }
    http::response_parser<http::string_body> parser;
    parser.header_limit(static_cast<std::uint32_t>(settings_.max_header_bytes));
    // Lifts Beast's default cap on body size; the header block keeps the limit set above.
    parser.body_limit(boost::none);
    // An answer to HEAD may announce a length but has no body, and without this the parser would
    // wait for bytes that never come.
    parser.skip(head);
    c.buffer.clear();
    ec = run_until(c, deadline, [&](auto handler) {
        http::async_read(c.socket, c.buffer, parser, std::move(handler));
    });
    // Counts bytes the parser took as well as bytes read but not yet parsed, and is set before the
    // error checks so that failed reads report it too.
    answered = parser.got_some() || c.buffer.size() > 0;
    if (ec == asio::error::timed_out) {
        return Failure(std::string(kTimedOut));
    }
    if (ec == http::error::header_limit) {
        return Failure("the answer of " + c.key + " has a header block over " +
                       std::to_string(settings_.max_header_bytes) + " bytes");
    }
    // A peer can end the connection before the first byte, in the middle of a message or with a
    // reset; the caller gets one text for all of these.
    if (ec == http::error::end_of_stream || ec == asio::error::eof ||
        ec == asio::error::connection_reset || ec == http::error::partial_message) {
        return Failure("the connection to " + c.key + " closed before the whole answer came");
    }
    if (ec) {
        return Failure("cannot read the answer of " + c.key + ": " + ec.message());
    }
    auto message = parser.release();
    Exchange out;
    // Bytes left over after the answer would be taken for the start of the next one, so such a
    // connection is not kept even if the server allows it.
    out.keep_alive = message.keep_alive() && c.buffer.size() == 0;
    out.response.status = static_cast<uint16_t>(message.result_int());
    // Repeated fields stay separate entries, in the order of the message.
    for (const auto& field : message) {
        out.response.headers.emplace_back(std::string(field.name_string()),
                                          std::string(field.value()));
    }
    out.response.body = std::move(message.body());
    return out;
}

std::expected<HttpResponse, std::string> Agent::send(const HttpUrl& url, std::string_view method,
                                                     const std::vector<Header>& headers,
                                                     const std::optional<std::string>& body,
                                                     const Deadline& deadline) const {
    const bool proxied = settings_.proxy && uses_proxy(*settings_.proxy, url.host);
    const std::string& host = proxied ? settings_.proxy->host : url.host;
    const uint16_t port = proxied ? settings_.proxy->port : url.port;

    http::request<http::string_body> request;
    request.version(11);
    request.method_string(beast::string_view(method.data(), method.size()));
    // A proxy needs the whole URL in the request line to know where to forward; a direct server
    // gets the path form. The Host field names the target server in both cases.
    const std::string target = proxied ? url.absolute() : url.target;
    request.target(target);
    request.set(http::field::host, url.authority());
    for (const auto& [name, value] : headers) {
        // insert() adds a field without replacing one of the same name, so repeated headers from
        // the caller all go out.
        request.insert(name, value);
    }
    if (proxied && !settings_.proxy->credentials.empty()) {
        request.set(http::field::proxy_authorization,
                    "Basic " + detail::base64(settings_.proxy->credentials));
    }
    // An empty but present body still sends a Content-Length of 0, whereas no body adds no length
    // here.
    if (body) {
        request.body() = *body;
        request.content_length(body->size());
    }
    const bool head = method == "HEAD";

    // Built from the proxy's address when one is used, so requests to different servers through it
    // share its connections.
    const std::string key = where(host, port);
    ConnectionPtr c = pool_.take(key);
    // Each dead connection is closed when the next one replaces it; the loop ends with a usable
    // one or with none.
    while (c && !still_open(*c)) {
        c = pool_.take(key);
    }
    bool reused = c != nullptr;
    if (!c) {
        auto fresh = connect(host, port, deadline);
        if (!fresh) {
            return Failure(std::move(fresh.error()));
        }
        c = std::move(*fresh);
    }
    bool answered = false;
    auto result = exchange(*c, request, head, deadline, answered);
    if (!result && reused && !answered && result.error() != kTimedOut) {
        // The server closed the kept connection as this request went out:
        // the request never reached it, so it goes once more on a new one.
        auto fresh = connect(host, port, deadline);
        if (!fresh) {
            return Failure(std::move(fresh.error()));
        }
        c = std::move(*fresh);
        result = exchange(*c, request, head, deadline, answered);
    }
    if (!result) {
        return Failure(std::move(result.error()));
    }
    // Otherwise the connection is closed when `c` goes out of scope.
    if (result->keep_alive) {
        pool_.give(std::move(c));
    }
    return std::move(result->response);
}

// Other 3xx answers, such as 304, go back to the caller as ordinary answers.
bool is_followed_redirect(uint16_t status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::expected<HttpResponse, std::string> Agent::execute(const PreparedRequest& request) const {
    // Fixed once, before the loop, so all redirects share one time budget. The stricter of the
    // agent's and the request's time-out applies.
    const Deadline deadline =
        earlier(settings_.request_timeout ? Deadline(Clock::now() + *settings_.request_timeout)
                                          : std::nullopt,
                request.timeout ? Deadline(Clock::now() + *request.timeout) : std::nullopt);
    if (!is_token(request.method)) {
        return Failure("invalid method: " + request.method);
    }
    for (const auto& [name, value] : request.headers) {
        if (!is_token(name) || !is_header_value(value)) {
            return Failure("invalid header: " + name);
        }
    }
    std::string url = request.url;
    std::string method = request.method;
    std::vector<Header> headers = request.headers;
    std::optional<std::string> body = request.body;
    for (uint32_t redirects = 0;; ++redirects) {
        auto parsed = detail::parse_http_url(url);
        if (!parsed) {
            return Failure(std::move(parsed.error()));
        }
        // Checked on each round, so a redirect to https ends in this error as well.
        if (parsed->https) {
            return Failure("https is not supported by this client: " + url);
        }
        auto response = send(*parsed, method, headers, body, deadline);
        if (!response || !is_followed_redirect(response->status)) {
            return response;
        }
        const auto location =
            std::find_if(response->headers.begin(), response->headers.end(),
                         [](const Header& h) { return equals_nocase(h.first, "Location"); });
        // Without a Location there is nowhere to go, so the redirect itself is the answer.
        if (location == response->headers.end()) {
            return response;
        }
        // With a limit of 2, two redirects are followed and the third fails; with 0 the first one
        // already does.
        if (redirects == settings_.max_redirects) {
            return Failure("too many redirects (more than " +
                           std::to_string(settings_.max_redirects) + ") from " + request.url);
        }
        url = detail::resolve_location(*parsed, location->second);
        const uint16_t status = response->status;
        // These statuses turn a POST into a GET without a body, while 307 and 308 repeat method
        // and body unchanged. HEAD stays HEAD, so its answer is still read without a body.
        if ((status == 301 || status == 302 || status == 303) && method != "GET" &&
            method != "HEAD") {
            method = "GET";
            body.reset();
            // These fields describe the body just dropped and would be false on the GET.
            std::erase_if(headers, [](const Header& h) {
                return equals_nocase(h.first, "Content-Type") ||
                       equals_nocase(h.first, "Content-Length");
            });
        }
    }
}

}  // namespace

std::shared_ptr<const HttpTransport> new_http_agent(AgentSettings settings) {
    return std::make_shared<Agent>(std::move(settings));
}

AgentStats agent_stats(const HttpTransport& transport) {
    // A transport of another kind is no error; it yields default statistics.
    const auto* agent = dynamic_cast<const Agent*>(&transport);
    return agent != nullptr ? agent->stats() : AgentStats{};
}

}  // namespace velloran_client::rest
