// The release check's HTTPS getter: name resolution and connection under
// one deadline, TLS checked against the system's authorities and the host
// name, then the answer read piece by piece, each receive under its own
// deadline, into a parser that refuses a body above the cap. Every wait
// also ends when the check is stopped.

#include <charconv>
#include <condition_variable>
#include <optional>
#include <system_error>
#include <thread>

#include "lib_service/asio.hpp"  // before any other Asio header

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include "lib_base/ascii.hpp"
#include "velloran_ui_app/services/release.hpp"

namespace velloran_ui_app::services::release {

namespace {

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// How often a wait looks at the stop signal.
constexpr auto kStopPoll = std::chrono::milliseconds(25);

enum class Waited : uint8_t { Done, TimedOut, Stopped };

// Runs one asynchronous operation on the call's own context until it
// completes, the deadline passes or a stop is requested; in the last two
// cases the socket is closed and the operation drained.
template <class Start>
Waited run_until(asio::io_context& io, tcp::socket& socket, Clock::time_point deadline,
                 const lib_base::StopSignal& stop, boost::system::error_code& ec, Start start) {
    std::optional<boost::system::error_code> result;
    io.restart();
    start([&result](const boost::system::error_code& done, auto&&...) { result = done; });
    while (!result) {
        Waited ended = Waited::Done;
        if (stop.stop_requested())
            ended = Waited::Stopped;
        else if (Clock::now() >= deadline)
            ended = Waited::TimedOut;
        if (ended != Waited::Done) {
            boost::system::error_code ignored;
            socket.close(ignored);
            io.restart();
            io.run();
            return ended;
        }
        io.run_one_for(std::min<Clock::duration>(kStopPoll, deadline - Clock::now()));
    }
    ec = *result;
    return Waited::Done;
}

// Name resolution runs on a helper thread of its own, since the system's
// resolver cannot be interrupted: a resolution that outlives its deadline
// or a stop is left to finish alone, and its result is dropped.
struct Resolution {
    std::mutex mutex;
    std::condition_variable done_cv;
    bool done = false;
    boost::system::error_code ec;
    std::vector<tcp::endpoint> endpoints;
};

std::expected<std::vector<tcp::endpoint>, std::string> resolve(const HttpsAddress& address,
                                                               Clock::time_point deadline,
                                                               const lib_base::StopSignal& stop) {
    boost::system::error_code ec;
    const auto ip = asio::ip::make_address(address.host, ec);
    if (!ec)
        return std::vector<tcp::endpoint>{tcp::endpoint(ip, address.port)};

    auto state = std::make_shared<Resolution>();
    try {
        std::thread([state, host = address.host, port = std::to_string(address.port)] {
            lib_base::set_current_thread_name("velloran-release-resolve");
            asio::io_context io;
            tcp::resolver resolver(io);
            boost::system::error_code error;
            const auto results = resolver.resolve(host, port, error);
            std::lock_guard lock(state->mutex);
            state->ec = error;
            if (!error)
                for (const auto& entry : results)
                    state->endpoints.push_back(entry.endpoint());
            state->done = true;
            state->done_cv.notify_all();
        }).detach();
    } catch (const std::system_error& error) {
        return std::unexpected("cannot find " + address.host + ": " + error.what());
    }

    std::unique_lock lock(state->mutex);
    while (!state->done) {
        if (stop.stop_requested())
            return std::unexpected("the check was stopped");
        if (Clock::now() >= deadline)
            return std::unexpected("cannot find " + address.host + ": timed out");
        state->done_cv.wait_for(lock, kStopPoll);
    }
    if (state->ec)
        return std::unexpected("cannot find " + address.host + ": " + state->ec.message());
    if (state->endpoints.empty())
        return std::unexpected("no address for " + address.host);
    return state->endpoints;
}

std::string endpoint_text(const tcp::endpoint& endpoint) {
    const auto address = endpoint.address();
    const std::string host =
        address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
    return host + ":" + std::to_string(endpoint.port());
}

std::string waited_text(Waited waited, std::string_view what) {
    return waited == Waited::Stopped ? "the check was stopped" : std::string(what) + ": timed out";
}

std::string too_long(size_t limit) {
    return "the answer's body is longer than " + std::to_string(limit) + " bytes";
}

std::string request_head(const HttpsAddress& address, std::string_view user_agent) {
    const bool v6 = address.host.find(':') != std::string::npos;
    std::string host = v6 ? "[" + address.host + "]" : address.host;
    if (address.port != 443)
        host += ":" + std::to_string(address.port);
    std::string head = "GET " + address.target + " HTTP/1.1\r\n";
    head += "Host: " + host + "\r\n";
    head += "User-Agent: " + std::string(user_agent) + "\r\n";
    head += "Accept: */*\r\n";
    head += "Connection: close\r\n\r\n";
    return head;
}

class HttpsGetter final : public HttpGetter {
  public:
    explicit HttpsGetter(HttpLimits limits) : limits_(limits) {}

    std::expected<HttpAnswer, std::string> get(std::string_view address_text,
                                               std::string_view agent,
                                               const lib_base::StopSignal& stop) const override {
        auto address = split_https_address(address_text);
        if (!address)
            return std::unexpected(address.error());
        // The user agent reaches the request's head: no line breaks.
        for (const char c : agent)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                return std::unexpected(std::string("the user agent holds a control character"));

        const Clock::time_point connect_deadline = Clock::now() + limits_.connect;
        auto endpoints = resolve(*address, connect_deadline, stop);
        if (!endpoints)
            return std::unexpected(endpoints.error());

        asio::io_context io;
        tcp::socket socket(io);
        std::string pending = "no address to connect to";
        bool connected = false;
        for (const tcp::endpoint& endpoint : *endpoints) {
            boost::system::error_code ignored;
            socket.close(ignored);
            boost::system::error_code ec;
            const Waited waited = run_until(io, socket, connect_deadline, stop, ec, [&](auto done) {
                socket.async_connect(endpoint, std::move(done));
            });
            if (waited != Waited::Done)
                return std::unexpected(
                    waited_text(waited, "cannot connect to " + endpoint_text(endpoint)));
            if (!ec) {
                connected = true;
                break;
            }
            pending = "cannot connect to " + endpoint_text(endpoint) + ": " + ec.message();
        }
        if (!connected)
            return std::unexpected(pending);

        ssl::context context(ssl::context::tls_client);
        context.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                            ssl::context::no_sslv3 | ssl::context::no_tlsv1 |
                            ssl::context::no_tlsv1_1);
        // The system's authorities; OpenSSL reads SSL_CERT_FILE and
        // SSL_CERT_DIR in place of them when they are set.
        boost::system::error_code ec;
        context.set_default_verify_paths(ec);
        if (ec)
            return std::unexpected("cannot read the system's certificate authorities: " +
                                   ec.message());
        context.set_verify_mode(ssl::verify_peer);
        ssl::stream<tcp::socket&> stream(socket, context);
        SSL* handle = stream.native_handle();
        X509_VERIFY_PARAM* param = SSL_get0_param(handle);
        boost::system::error_code not_ip;
        (void)asio::ip::make_address(address->host, not_ip);
        if (!not_ip) {
            X509_VERIFY_PARAM_set1_ip_asc(param, address->host.c_str());
        } else {
            SSL_set_tlsext_host_name(handle, address->host.c_str());
            X509_VERIFY_PARAM_set1_host(param, address->host.c_str(), 0);
        }
        // The TLS layer's text comes from this thread's error queue: start
        // it empty, so nothing left there before is reported as ours.
        ERR_clear_error();
        Waited waited = run_until(io, socket, Clock::now() + limits_.io, stop, ec, [&](auto done) {
            stream.async_handshake(ssl::stream_base::client, std::move(done));
        });
        if (waited != Waited::Done)
            return std::unexpected(waited_text(waited, "the TLS handshake"));
        if (ec)
            return std::unexpected("the TLS handshake failed: " + ec.message());

        const std::string head = request_head(*address, agent);
        waited = run_until(io, socket, Clock::now() + limits_.io, stop, ec, [&](auto done) {
            asio::async_write(stream, asio::buffer(head), std::move(done));
        });
        if (waited != Waited::Done)
            return std::unexpected(waited_text(waited, "sending the request"));
        if (ec)
            return std::unexpected("cannot send the request: " + ec.message());

        http::response_parser<http::string_body> parser;
        parser.body_limit(limits_.max_body);
        parser.header_limit(16 * 1024);
        parser.eager(true);
        boost::beast::flat_buffer buffer;
        while (!parser.is_done()) {
            waited = run_until(io, socket, Clock::now() + limits_.io, stop, ec, [&](auto done) {
                http::async_read_some(stream, buffer, parser, std::move(done));
            });
            if (waited != Waited::Done)
                return std::unexpected(waited_text(waited, "reading the answer"));
            if (ec == http::error::body_limit)
                return std::unexpected(too_long(limits_.max_body));
            if (ec)
                return std::unexpected("cannot read the answer: " + ec.message());
            // The parser holds its limit against the bytes of a body as they
            // come; a declared length above it is refused before any.
            if (parser.is_header_done()) {
                if (const auto length = parser.content_length();
                    length && *length > limits_.max_body)
                    return std::unexpected(too_long(limits_.max_body));
            }
        }
        boost::system::error_code ignored;
        socket.close(ignored);
        HttpAnswer answer;
        answer.status = parser.get().result_int();
        answer.body = std::move(parser.get().body());
        return answer;
    }

  private:
    const HttpLimits limits_;
};

bool is_host_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_';
}

}  // namespace

std::expected<HttpsAddress, std::string> split_https_address(std::string_view text) {
    const auto refuse = [&](std::string_view why) {
        return std::unexpected(std::string(text).append(why));
    };
    constexpr std::string_view kScheme = "https://";
    if (text.size() < kScheme.size() ||
        !lib_base::ascii::equal_ignoring_case(text.substr(0, kScheme.size()), kScheme))
        return refuse(" is not an https address");
    for (const char c : text)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F)
            return refuse(" holds a space or a control character");
    std::string_view rest = text.substr(kScheme.size());
    const size_t authority_end = rest.find_first_of("/?#");
    const std::string_view authority = rest.substr(0, authority_end);
    std::string_view tail =
        authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);
    if (authority.find('@') != std::string_view::npos)
        return refuse(" carries user information");

    HttpsAddress out;
    std::string_view port_text;
    if (authority.starts_with('[')) {
        const size_t close = authority.find(']');
        if (close == std::string_view::npos)
            return refuse(" has an unclosed IPv6 address");
        out.host = std::string(authority.substr(1, close - 1));
        boost::system::error_code ec;
        (void)asio::ip::make_address_v6(out.host, ec);
        if (ec)
            return refuse(" has a bad IPv6 address");
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (!after.starts_with(':'))
                return refuse(" has a bad port");
            port_text = after.substr(1);
        }
    } else {
        const size_t colon = authority.find(':');
        out.host = std::string(authority.substr(0, colon));
        if (colon != std::string_view::npos)
            port_text = authority.substr(colon + 1);
        for (const char c : out.host)
            if (!is_host_char(c))
                return refuse(" has a bad host name");
    }
    if (out.host.empty())
        return refuse(" has no host");
    if (!port_text.empty() || authority.ends_with(':')) {
        unsigned value = 0;
        const auto [end, error] =
            std::from_chars(port_text.data(), port_text.data() + port_text.size(), value);
        if (port_text.empty() || error != std::errc() ||
            end != port_text.data() + port_text.size() || value == 0 || value > 65535)
            return refuse(" has a bad port");
        out.port = static_cast<uint16_t>(value);
    }
    if (const size_t fragment = tail.find('#'); fragment != std::string_view::npos)
        tail = tail.substr(0, fragment);
    if (tail.empty())
        out.target = "/";
    else if (tail.starts_with('?'))
        out.target = "/" + std::string(tail);
    else
        out.target = std::string(tail);
    return out;
}

std::shared_ptr<const HttpGetter> make_https_getter(HttpLimits limits) {
    return std::make_shared<HttpsGetter>(limits);
}

}  // namespace velloran_ui_app::services::release
