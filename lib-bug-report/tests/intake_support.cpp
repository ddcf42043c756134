/*
 * Makes a throwaway certificate authority in memory and runs a small loopback server that records
 * requests and sends back whatever bytes the handler returns. The constructor listens before it
 * starts the thread, so the port can be used as soon as the object exists. The thread then repeats
 * accept, optional TLS handshake, one request, one answer and close. To stop it, the destructor
 * sets a flag and connects once itself, because accept blocks. The flag and the recorded requests
 * are shared with the thread under one mutex.
 */
#include "intake_support.hpp"

#include "lib_service/asio.hpp"  // before any other Asio header

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace lib_bug_report::testing {

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

// `value` uses OpenSSL's configuration syntax, for example "critical,CA:TRUE". The certificate
// takes its own copy of the extension, so the one made here is freed.
void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// A null issuer makes a self-signed CA; otherwise issuer and issuer_key must be given together.
// The caller frees the result.
X509* make_cert(EVP_PKEY* key, const char* common_name, X509* issuer, EVP_PKEY* issuer_key,
                long serial) {
    X509* cert = X509_new();
    // Versions count from zero, so 2 means X.509 v3, the version that allows extensions.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    // Starts an hour in the past, so a small clock difference does not make the certificate "not
    // yet valid".
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
    X509_set_pubkey(cert, key);
    // Points into the certificate: the entry is added in place and the name must not be freed.
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
    X509_set_issuer_name(cert, issuer != nullptr ? X509_get_subject_name(issuer) : name);
    X509* signer = issuer != nullptr ? issuer : cert;
    if (issuer == nullptr) {
        add_extension(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
        add_extension(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        add_extension(cert, signer, NID_basic_constraints, "CA:FALSE");
        add_extension(cert, signer, NID_ext_key_usage, "serverAuth");
        // Clients check the address against the IP entry and the host name against the DNS entry,
        // so both are needed.
        add_extension(cert, signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    }
    // Signed last, because the signature covers the fields and extensions set above.
    X509_sign(cert, issuer_key != nullptr ? issuer_key : key, EVP_sha256());
    return cert;
}

std::string pem_of(X509* cert) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    // The pointer refers to memory owned by the BIO, so the text is copied before the BIO is
    // freed.
    const long size = BIO_get_mem_data(bio, &data);
    std::string out(data, static_cast<size_t>(size));
    BIO_free(bio);
    return out;
}

std::string pem_of(EVP_PKEY* key) {
    BIO* bio = BIO_new(BIO_s_mem());
    // No cipher is given, so the key is written unencrypted and can be loaded without a password.
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    std::string out(data, static_cast<size_t>(size));
    BIO_free(bio);
    return out;
}

}  // namespace

TestCa TestCa::make(const char* ca_name) {
    EVP_PKEY* ca_key = EVP_EC_gen("P-256");
    EVP_PKEY* server_key = EVP_EC_gen("P-256");
    X509* ca = make_cert(ca_key, ca_name, nullptr, nullptr, 1);
    // Signed with the CA's key, so a client that trusts only the CA accepts this certificate.
    X509* server = make_cert(server_key, "127.0.0.1", ca, ca_key, 2);
    // The PEM texts are copies, which allows the OpenSSL objects to be freed right after.
    TestCa out{pem_of(ca), pem_of(server), pem_of(server_key)};
    X509_free(server);
    X509_free(ca);
    EVP_PKEY_free(server_key);
    EVP_PKEY_free(ca_key);
    return out;
}

// Names are compared with case, and the first match wins. A missing header gives the same empty
// string as an empty one; has() tells the two apart.
std::string SeenRequest::header(std::string_view name) const {
    for (const auto& [n, v] : headers) {
        if (n == name)
            return v;
    }
    return {};
}

bool SeenRequest::has(std::string_view name) const {
    for (const auto& [n, v] : headers) {
        if (n == name)
            return true;
    }
    return false;
}

// For 200 and "{}" this gives "HTTP/1.1 200 X", "Content-Length: 2", an empty line and the body.
// The length is counted in bytes.
std::string http_answer(int status, std::string_view body) {
    return "HTTP/1.1 " + std::to_string(status) +
           " X\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

// Held by shared_ptr from both the TestIntake and its thread. `io` is declared before `acceptor`,
// which is built on it and must be destroyed first.
struct TestIntake::State {
    asio::io_context io;
    tcp::acceptor acceptor{io};
    // Null means plain HTTP.
    std::unique_ptr<ssl::context> tls;
    Handler handler;
    mutable std::mutex mutex;
    std::vector<SeenRequest> seen;  // guarded by mutex
    bool stopping = false;          // guarded by mutex
};

namespace {

// Works on a plain socket and on a TLS stream alike.
template <class Stream>
void serve_one(TestIntake::Handler& handler, Stream& stream, std::mutex& mutex,
               std::vector<SeenRequest>& seen) {
    boost::beast::flat_buffer buffer;
    http::request_parser<http::string_body> parser;
    // Set explicitly because Beast's default limit for request bodies is much smaller.
    parser.body_limit(64 * 1024 * 1024);
    boost::system::error_code ec;
    http::read(stream, buffer, parser, ec);
    // A request that cannot be read is neither recorded nor answered.
    if (ec)
        return;
    const auto& request = parser.get();
    SeenRequest one;
    one.method = std::string(request.method_string());
    one.target = std::string(request.target());
    for (const auto& field : request)
        one.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    one.body = request.body();
    // The handler runs on the server thread and without the mutex held.
    const std::string answer = handler(one);
    {
        // Recorded before the answer is sent, so a client that has its answer will find the
        // request in seen() without waiting.
        std::lock_guard lock(mutex);
        seen.push_back(std::move(one));
    }
    asio::write(stream, asio::buffer(answer), ec);
}

}  // namespace

TestIntake::TestIntake(const TestCa* ca, Handler handler) : state_(std::make_shared<State>()) {
    State& s = *state_;
    s.handler = std::move(handler);
    if (ca != nullptr) {
        s.tls = std::make_unique<ssl::context>(ssl::context::tls_server);
        s.tls->use_certificate_chain(asio::buffer(ca->server_cert_pem));
        s.tls->use_private_key(asio::buffer(ca->server_key_pem), ssl::context::pem);
    }
    // Port 0 lets the system choose a free port, which is read back once the socket is bound.
    const tcp::endpoint at(asio::ip::make_address("127.0.0.1"), 0);
    s.acceptor.open(at.protocol());
    s.acceptor.set_option(tcp::acceptor::reuse_address(true));
    s.acceptor.bind(at);
    s.acceptor.listen();
    port_ = s.acceptor.local_endpoint().port();
    thread_ = std::thread([state = state_] {
        for (;;) {
            tcp::socket socket(state->io);
            boost::system::error_code ec;
            state->acceptor.accept(socket, ec);
            {
                // Checked before the accept error, so the thread ends whether the waking
                // connection succeeded or not.
                std::lock_guard lock(state->mutex);
                if (state->stopping)
                    return;
            }
            if (ec)
                continue;
            if (state->tls) {
                // The stream only refers to the socket, which therefore has to outlive it.
                ssl::stream<tcp::socket&> stream(socket, *state->tls);
                stream.handshake(ssl::stream_base::server, ec);
                // A client that rejects the certificate ends just its own connection; the server
                // goes on to the next one.
                if (ec)
                    continue;
                serve_one(state->handler, stream, state->mutex, state->seen);
                stream.shutdown(ec);
            } else {
                serve_one(state->handler, socket, state->mutex, state->seen);
            }
            // Closing marks the end of answers that carry no length.
            socket.shutdown(tcp::socket::shutdown_both, ec);
        }
    });
}

TestIntake::~TestIntake() {
    {
        // The flag must be set before the connection below. Otherwise the thread could wake, see
        // it unset and block in accept again, and the join would hang.
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    // Wakes the accepting thread with a connection of our own.
    asio::io_context io;
    tcp::socket wake(io);
    boost::system::error_code ec;
    wake.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_), ec);
    thread_.join();
}

std::vector<SeenRequest> TestIntake::seen() const {
    // Returns a copy, so a test can read it while the server is still running.
    std::lock_guard lock(state_->mutex);
    return state_->seen;
}

}  // namespace lib_bug_report::testing
