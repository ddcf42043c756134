// The network side of the intake client: name resolution, connection with a
// time-out per address, TLS with the host name checked against the anchors
// of this call, and the answer read up to its limit.

#include <dirent.h>

#include <chrono>
#include <cstdlib>
#include <optional>

#include "lib_service/asio.hpp"  // before any other Asio header

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <boost/asio/ssl.hpp>

#include "lib_bug_report/intake.hpp"
#include "lib_bug_report/intake_settings.hpp"

namespace lib_bug_report {

namespace {

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// Applies to each address in turn, so a host with three silent addresses takes up to 30 seconds.
constexpr auto kConnectTimeout = std::chrono::seconds(10);
// Applies to each operation: the whole handshake, the whole request, but every single read of the
// answer anew.
constexpr auto kIoTimeout = std::chrono::seconds(60);

std::unexpected<ReportError> fail(std::string text) {
    return std::unexpected(ReportError::intake(std::move(text)));
}

// Runs one asynchronous operation on the call's own context with a deadline;
// on time-out the socket is closed and the operation ends as timed out.
template <class Start>
boost::system::error_code run_for(asio::io_context& io, tcp::socket& socket,
                                  Clock::duration timeout, Start start,
                                  size_t* transferred = nullptr) {
    // Stays empty until the handler has run, which tells a time-out from an operation that ended
    // with or without an error.
    std::optional<boost::system::error_code> result;
    // A context that has run out of work counts as stopped; without the restart the next run would
    // return at once and look like a time-out.
    io.restart();
    start([&](const boost::system::error_code& ec, auto&&... rest) {
        result = ec;
        // Reads and writes pass a byte count after the error code; connect and handshake do not.
        if constexpr (sizeof...(rest) == 1) {
            if (transferred != nullptr)
                *transferred = (static_cast<size_t>(rest), ...);
        }
    });
    io.run_for(timeout);
    // The handler still refers to locals of this call. Closing the socket cancels the operation,
    // and the second run lets its handler finish before those locals go; the cancelled result is
    // dropped in favour of timed_out.
    if (!result) {
        boost::system::error_code ignored;
        socket.close(ignored);
        io.restart();
        io.run();
        return asio::error::timed_out;
    }
    return *result;
}

std::string endpoint_text(const tcp::endpoint& endpoint) {
    const auto address = endpoint.address();
    // Brackets keep an IPv6 address apart from the port, as in "[::1]:443".
    const std::string host =
        address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
    return host + ":" + std::to_string(endpoint.port());
}

bool is_ip_address(const std::string& host) {
    boost::system::error_code ec;
    asio::ip::make_address(host, ec);
    return !ec;
}

// Accepts ASCII letters, digits, "-" and "_" in labels of 1 to 63 characters, 253 in all. "a..b"
// and ".a" fail on the empty label; one dot at the end passes, because an empty label is noticed
// only at a following dot.
bool is_dns_name(std::string_view host) {
    if (host.empty() || host.size() > 253)
        return false;
    size_t label = 0;
    for (const char c : host) {
        if (c == '.') {
            if (label == 0)
                return false;
            label = 0;
            continue;
        }
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok || ++label > 63)
            return false;
    }
    return true;
}

// Loads the PEM certificates of one file into the store; failures are
// passed over.
void load_pem_file(X509_STORE* store, const std::string& path) {
    (void)X509_STORE_load_file(store, path.c_str());
    // A file that cannot be loaded leaves entries in the thread's OpenSSL error queue, where a
    // later TLS call could take them for its own.
    ERR_clear_error();
}

void load_pem_folder(X509_STORE* store, const std::string& path) {
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr)
        return;
    while (const dirent* item = ::readdir(dir)) {
        const std::string name = item->d_name;
        if (name == "." || name == "..")
            continue;
        // Each name is tried as a PEM file, so the folder needs no hashed file names; what does
        // not load is passed over.
        load_pem_file(store, path + "/" + name);
    }
    ::closedir(dir);
}

// The trust anchors of this call: SSL_CERT_FILE and SSL_CERT_DIR when set,
// else the system's store. False when none could be read.
bool load_anchors(ssl::context& context) {
    // The store belongs to the context and is not freed here.
    X509_STORE* store = SSL_CTX_get_cert_store(context.native_handle());
    const char* file = std::getenv("SSL_CERT_FILE");
    const char* folder = std::getenv("SSL_CERT_DIR");
    // Setting either variable turns off both default locations: with SSL_CERT_FILE alone, that
    // file is the only source.
    if (file != nullptr || folder != nullptr) {
        if (file != nullptr)
            load_pem_file(store, file);
        if (folder != nullptr)
            load_pem_folder(store, folder);
    } else {
        load_pem_file(store, X509_get_default_cert_file());
        load_pem_folder(store, X509_get_default_cert_dir());
    }
    STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store);
    // Single failures were ignored above, so the number of loaded objects decides.
    return objects != nullptr && sk_X509_OBJECT_num(objects) > 0;
}

// Reads until the peer closes or the limit is reached.
template <class Stream>
std::expected<std::string, ReportError> read_answer(asio::io_context& io, tcp::socket& socket,
                                                    Stream& stream) {
    std::string answer(answer_read_limit, '\0');
    size_t used = 0;
    // Reaching the limit ends the loop without an error; a body shorter than its Content-Length is
    // then refused by parse_intake_answer.
    while (used < answer_read_limit) {
        size_t got = 0;
        const auto ec = run_for(
            io, socket, kIoTimeout,
            [&](auto handler) {
                stream.async_read_some(asio::buffer(answer.data() + used, answer_read_limit - used),
                                       std::move(handler));
            },
            &got);
        used += got;
        if (ec == asio::error::eof)
            break;
        // Some servers close the connection without the TLS closing message. Once bytes have come
        // this counts as the end; a cut chunked body, or one shorter than its Content-Length, is
        // still found when the answer is parsed.
        if (ec == ssl::error::stream_truncated && used > 0)
            break;
        // An interrupted call is no failure of the connection: read again at the same place.
        if (ec == asio::error::interrupted)
            continue;
        if (ec)
            return fail(ec.message());
    }
    answer.resize(used);
    return answer;
}

// The bytes are not copied for the write. They need to live only until this returns, since run_for
// does not leave before the handler has run.
template <class Stream>
std::expected<void, ReportError> write_all(asio::io_context& io, tcp::socket& socket,
                                           Stream& stream, std::string_view bytes) {
    const auto ec = run_for(io, socket, kIoTimeout, [&](auto handler) {
        asio::async_write(stream, asio::buffer(bytes.data(), bytes.size()), std::move(handler));
    });
    if (ec)
        return fail(ec.message());
    return {};
}

}  // namespace

std::expected<IntakeAnswer, ReportError> send_intake_request(
    std::string_view method, std::string_view url_text, const std::vector<IntakeHeader>& headers,
    std::string_view body) {
    auto url = split_intake_url(url_text);
    if (!url)
        return std::unexpected(url.error());
    // The URL is checked and the request complete before any network access.
    const std::string request = build_intake_request(method, *url, headers, body);

    asio::io_context io;
    boost::system::error_code ec;
    tcp::resolver resolver(io);
    const auto endpoints = resolver.resolve(url->host, std::to_string(url->port), ec);
    if (ec)
        return fail("cannot find " + url->host + ": " + ec.message());
    if (endpoints.empty())
        return fail("no address for " + url->host);

    tcp::socket socket(io);
    std::string pending;
    bool connected = false;
    for (const auto& entry : endpoints) {
        // A failed attempt can leave the socket open; closing it gives the next address a fresh
        // one, which async_connect opens for the right protocol.
        boost::system::error_code ignored;
        socket.close(ignored);
        const auto result = run_for(io, socket, kConnectTimeout, [&](auto handler) {
            socket.async_connect(entry.endpoint(), std::move(handler));
        });
        if (!result) {
            connected = true;
            break;
        }
        // Overwritten at each failure, so the error shown is that of the last address tried.
        pending = "cannot connect to " + endpoint_text(entry.endpoint()) + ": " + result.message();
    }
    if (!connected)
        return fail(pending);

    std::expected<std::string, ReportError> raw;
    if (url->tls) {
        // An address is checked against the certificate's IP entries, a name against its DNS
        // names. Server name indication is sent for names only, as it does not allow addresses.
        const bool ip = is_ip_address(url->host);
        if (!ip && !is_dns_name(url->host))
            return fail("not a host name: " + url->host);
        ssl::context context(ssl::context::tls_client);
        if (!load_anchors(context))
            return fail("the operating system has no certificate authorities to check " +
                        std::string(default_intake_host()) + " against");
        // Without this a client handshake would succeed with any certificate. It and the name set
        // below must be in place before the handshake starts.
        context.set_verify_mode(ssl::verify_peer);
        // The stream only refers to the socket, which therefore has to outlive it; run_for closes
        // that same socket on a time-out.
        ssl::stream<tcp::socket&> stream(socket, context);
        SSL* handle = stream.native_handle();
        X509_VERIFY_PARAM* param = SSL_get0_param(handle);
        if (ip) {
            X509_VERIFY_PARAM_set1_ip_asc(param, url->host.c_str());
        } else {
            SSL_set_tlsext_host_name(handle, url->host.c_str());
            X509_VERIFY_PARAM_set1_host(param, url->host.c_str(), 0);
        }
        // The TLS layer's text comes from this thread's error queue: start it
        // empty, so nothing another caller left there is reported as ours.
        ERR_clear_error();
        const auto shaken = run_for(io, socket, kIoTimeout, [&](auto handler) {
            stream.async_handshake(ssl::stream_base::client, std::move(handler));
        });
        if (shaken)
            return fail(shaken.message());
        if (auto written = write_all(io, socket, stream, request); !written)
            return std::unexpected(written.error());
        raw = read_answer(io, socket, stream);
    } else {
        // The socket is passed twice: as the one to close on a time-out and as the stream itself.
        // split_intake_url lets only loopback hosts come this way.
        if (auto written = write_all(io, socket, socket, request); !written)
            return std::unexpected(written.error());
        raw = read_answer(io, socket, socket);
    }
    boost::system::error_code ignored;
    socket.close(ignored);
    if (!raw)
        return std::unexpected(raw.error());
    return parse_intake_answer(*raw);
}

}  // namespace lib_bug_report
