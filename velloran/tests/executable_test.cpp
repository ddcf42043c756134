// The built executable, run as a user runs it: server-only mode with a
// temporary home, its lines on standard error, its token file, its answers
// over real sockets and its stop on SIGINT.

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "lib_service/asio.hpp"

#include <gtest/gtest.h>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "lib_base/uuid.hpp"
#include "test_client.hpp"

namespace velloran::executable_test {
namespace {

namespace fs = std::filesystem;
namespace asio = boost::asio;
namespace bhttp = boost::beast::http;

using velloran_server::testing::HttpClient;
using velloran_server::testing::RequestOptions;
using velloran_server::testing::ServerProcess;

// One run of the executable.
class Process : public ServerProcess {
  public:
    Process(const std::vector<std::string>& args, const std::vector<std::string>& env)
        : ServerProcess(VELLORAN_EXE, args, env) {}

    // Waits up to two minutes for the listening line; gives its port text.
    // The bound only ends a start that never comes: the start-up migrates and
    // seeds a new library, which under the sanitizers on a loaded machine has
    // taken more than 20 s. The line names localhost, or `address` (the bound
    // address without its port) and then `token_file`.
    std::optional<std::string> wait_for_listening(
        const std::string& library, const std::string& address = "localhost",
        const std::optional<std::string>& token_file = std::nullopt) {
        if (!wait_for_port(std::chrono::seconds(120)))
            return std::nullopt;
        const std::string start = "Velloran server listening on http://" + address + ":";
        const std::string tail = token_file ? "; token file: " + *token_file + ")" : ")";
        const std::string text = output();
        const size_t at = text.find(start);
        const size_t end = at == std::string::npos ? at : text.find('\n', at);
        if (end == std::string::npos)
            return std::nullopt;
        const std::string rest = text.substr(at + start.size(), end - at - start.size());
        const size_t blank = rest.find(' ');
        if (blank == std::string::npos || rest.substr(blank) != " (library DB: " + library + tail)
            return std::nullopt;
        return rest.substr(0, blank);
    }
};

// Whether the server's output holds `text` within 30 s. The server writes a
// line before the effect it tells of, but the test's reader thread takes it
// from the pipe when it next runs, which on a loaded machine can be well
// after the test has seen the effect.
bool wait_for_output(const Process& server, std::string_view text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (server.output().find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

struct Answer {
    unsigned status = 0;
    std::string body;
};

Answer get(uint16_t port, const std::string& target, const std::optional<std::string>& token) {
    HttpClient client(port);
    RequestOptions options;
    options.bearer_token = token;
    const auto res = client.get(target, options);
    return {res.status, res.body};
}

class Executable : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("velloran-exe-" + lib_base::new_uuid_string());
        fs::create_directories(root_ / "home");
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    std::vector<std::string> env(std::optional<std::string> host,
                                 std::vector<std::string> more = {}) const {
        std::vector<std::string> out{"HOME=" + (root_ / "home").string(), "PATH=/usr/bin:/bin"};
        out.insert(out.end(), more.begin(), more.end());
        if (host)
            out.push_back("VELLORAN_HOST=" + *host);
        if (const char* asan = std::getenv("ASAN_OPTIONS"))
            out.push_back(std::string("ASAN_OPTIONS=") + asan);
        return out;
    }
    std::string library() const { return (root_ / "lib" / "library.db").string(); }
    std::vector<std::string> server_args() const {
        return {"--server", "--port", "0", "--library-db", library()};
    }
    fs::path root_;
};

bool is_lower_hex(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

TEST_F(Executable, ServerOnlyWithTokenForAMappedAddressThenStopsOnSigint) {
    Process server(server_args(), env("::ffff:127.0.0.1"));
    // Not localhost, where nothing listens: the bound address and the token.
    const auto port_text = server.wait_for_listening(library(), "[::ffff:127.0.0.1]",
                                                     (root_ / "lib" / "server.token").string());
    ASSERT_TRUE(port_text) << server.output();
    const auto port = static_cast<uint16_t>(std::stoi(*port_text));

    const fs::path token_file = root_ / "lib" / "server.token";
    struct stat info {};
    ASSERT_EQ(::stat(token_file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    std::string token;
    std::ifstream(token_file) >> token;
    EXPECT_EQ(token.size(), 32u);
    EXPECT_TRUE(is_lower_hex(token)) << token;
    // The data directory is the owner's alone.
    ASSERT_EQ(::stat((root_ / "home" / ".velloran").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // The mapped listener sees an IPv4 peer as ::ffff:127.0.0.1, which is
    // not loopback: it needs the token.
    const auto refused = get(port, "/health", std::nullopt);
    EXPECT_EQ(refused.status, 401u);
    const auto allowed = get(port, "/health", token);
    EXPECT_EQ(allowed.status, 200u);
    EXPECT_TRUE(allowed.body.starts_with(R"({"status":"ok","uptime_ms":)")) << allowed.body;
    EXPECT_TRUE(allowed.body.ends_with("}")) << allowed.body;

    // A second server on that port fails and leaves the token alone.
    {
        auto args = server_args();
        args[2] = *port_text;
        Process second(args, env("::ffff:127.0.0.1"));
        EXPECT_EQ(second.wait(), 1);
        EXPECT_NE(second.output().find("cannot bind port " + *port_text + ": "), std::string::npos)
            << second.output();
        std::string after;
        std::ifstream(token_file) >> after;
        EXPECT_EQ(after, token);
    }

    server.signal(SIGINT);
    EXPECT_EQ(server.wait(), 0);
    EXPECT_NE(server.output().find("Stopping Velloran server on port " + *port_text + "\n"),
              std::string::npos)
        << server.output();
}

TEST_F(Executable, LoopbackNeedsNoTokenAndSigtermStops) {
    Process server(server_args(), env(std::nullopt));
    const auto port_text = server.wait_for_listening(library());
    ASSERT_TRUE(port_text) << server.output();
    EXPECT_EQ(get(static_cast<uint16_t>(std::stoi(*port_text)), "/health", std::nullopt).status,
              200u);
    EXPECT_FALSE(fs::exists(root_ / "lib" / "server.token"));
    EXPECT_TRUE(fs::exists(root_ / "home" / ".velloran" / "velloran.log"));
    server.signal(SIGTERM);
    EXPECT_EQ(server.wait(), 0);
}

TEST_F(Executable, ShortRuns) {
    struct Case {
        std::vector<std::string> args;
        std::optional<std::string> host;
        int code;
        std::string output_start;
    };
    const std::vector<Case> cases = {
        {{"-V"}, std::nullopt, 0, "velloran 0.8.89\n"},
        {{"-V", "-h"}, std::nullopt, 0, "Velloran \xE2\x80\x94 desktop CAM"},
        {{"--port", "70000"},
         std::nullopt,
         2,
         "--port must be in [0, 65535], got: 70000\n\nVelloran \xE2\x80\x94"},
        {{"--server", "--client", "-h"},
         std::nullopt,
         2,
         "--server cannot be combined with --client or --server-url\n\n"},
        {{"--port", "--server"}, std::nullopt, 2, "--port must be an integer, got: --server\n"},
        {server_args(), "localhost", 1, "the host must be an IP address, got: localhost"},
        // The window modes' start-up failures, before any window (and,
        // without a display, with no box).
        {{"--client", "--server-url", "http://127.0.0.1:1"},
         std::nullopt,
         1,
         "Cannot reach Velloran server at http://127.0.0.1:1: "},
        {{"--server-url", "http://127.0.0.1:1"},
         std::nullopt,
         1,
         "\nStart one with:  velloran --server\n"},
        {{"--port", "1"},
         "localhost",
         1,
         "cannot start the Velloran server: the host must be an IP address, got: localhost\n"},
        {{"--server", "--port", "0", "drawing.svg"},
         std::nullopt,
         2,
         "a file cannot be opened in server-only mode, got: drawing.svg\n\nVelloran "
         "\xE2\x80\x94"},
        {{"--server", "--port", "0", "--library-db", root_.string()},
         std::nullopt,
         1,
         "the library database " + root_.string() + " is a directory\n"},
        {{"-h"}, std::nullopt, 0, "  VELLORAN_MAX_CONNECTIONS   Lower the server's limit"},
    };
    for (const auto& c : cases) {
        Process run(c.args, env(c.host));
        EXPECT_EQ(run.wait(), c.code) << c.output_start;
        // Log lines of the build may come first.
        EXPECT_NE(run.output().find(c.output_start), std::string::npos) << run.output();
    }
}

// Waits up to 15 s for the server to end the connection; how long it took,
// or nothing when it did not (or sent something instead).
std::optional<std::chrono::steady_clock::duration> time_to_close(asio::ip::tcp::socket& socket) {
    const auto start = std::chrono::steady_clock::now();
    socket.non_blocking(true);
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(15)) {
        char byte;
        boost::system::error_code ec;
        const size_t n = socket.read_some(asio::buffer(&byte, 1), ec);
        if (ec == asio::error::would_block) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        if (ec == asio::error::eof || ec == asio::error::connection_reset)
            return std::chrono::steady_clock::now() - start;
        if (n > 0 || ec)
            return std::nullopt;
    }
    return std::nullopt;
}

std::string post_head(uint16_t port, size_t length) {
    return "POST /v1/nothing HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
           "\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
}

// One GET /health on a kept-alive connection.
unsigned health(asio::ip::tcp::socket& socket, uint16_t port) {
    bhttp::request<bhttp::string_body> req(bhttp::verb::get, "/health", 11);
    req.set(bhttp::field::host, "127.0.0.1:" + std::to_string(port));
    boost::system::error_code ec;
    bhttp::write(socket, req, ec);
    boost::beast::flat_buffer buffer;
    bhttp::response<bhttp::string_body> res;
    if (!ec)
        bhttp::read(socket, buffer, res, ec);
    return ec ? 0 : res.result_int();
}

bhttp::response<bhttp::string_body> read_answer(asio::ip::tcp::socket& socket) {
    boost::beast::flat_buffer buffer;
    bhttp::response<bhttp::string_body> res;
    boost::system::error_code ec;
    bhttp::read(socket, buffer, res, ec);
    return res;
}

// Each time bound here is a deadline the server promises, lowered for the
// test: bodies within VELLORAN_BODY_TIMEOUT_S (2 s: the slow body's answer
// comes at 1.9 to 4 s, while its trickle would go on for 10 s), idle
// connections closed after VELLORAN_IDLE_TIMEOUT_S (3 s: at 2.5 to 6 s),
// and a connection past VELLORAN_MAX_CONNECTIONS answered and closed at
// once, before the 2 s the server lingers on a refused request's body.
TEST_F(Executable, ServerHoldsConnectionsToItsLimitsAndSaysGoingAwayAtSigterm) {
    // The limits lowered for the test: 6 connections, bodies within 2 s,
    // idle connections closed after 3 s.
    Process server(server_args(),
                   env(std::nullopt, {"VELLORAN_MAX_CONNECTIONS=6", "VELLORAN_BODY_TIMEOUT_S=2",
                                      "VELLORAN_IDLE_TIMEOUT_S=3"}));
    const auto port_text = server.wait_for_listening(library());
    ASSERT_TRUE(port_text) << server.output();
    const auto port = static_cast<uint16_t>(std::stoi(*port_text));
    const asio::ip::tcp::endpoint endpoint{asio::ip::make_address("127.0.0.1"), port};
    asio::io_context io;
    using Socket = asio::ip::tcp::socket;
    using Clock = std::chrono::steady_clock;
    using std::chrono::milliseconds;

    // Past the limit a connection is answered 503 and closed at once, while
    // a request on an earlier one is still answered.
    {
        std::vector<std::unique_ptr<Socket>> held;
        for (int i = 0; i < 6; ++i) {
            held.push_back(std::make_unique<Socket>(io));
            held.back()->connect(endpoint);
            ASSERT_EQ(health(*held.back(), port), 200u) << i;
        }
        Socket past(io);
        past.connect(endpoint);
        const auto start = Clock::now();
        const auto refused = read_answer(past);
        EXPECT_EQ(refused.result_int(), 503u) << server.output();
        EXPECT_NE(refused.body().find("too_many_connections"), std::string::npos);
        const auto closed = time_to_close(past);
        ASSERT_TRUE(closed) << server.output();
        EXPECT_LT(Clock::now() - start, milliseconds(1500));
        EXPECT_EQ(health(*held.front(), port), 200u);
        EXPECT_TRUE(wait_for_output(server, "6 connections are open, the most this server keeps"))
            << server.output();
    }
    // The places come back once those connections have ended.
    bool served = false;
    for (int i = 0; i < 100 && !served; ++i) {
        Socket next(io);
        next.connect(endpoint);
        served = health(next, port) == 200;
        if (!served)
            std::this_thread::sleep_for(milliseconds(20));
    }
    ASSERT_TRUE(served);

    // A body at one byte per second gets 408 at its deadline; a body never
    // sent is closed at it; idle connections close after the quiet period.
    Socket slow(io);
    slow.connect(endpoint);
    Socket silent(io);
    silent.connect(endpoint);
    Socket never(io);
    never.connect(endpoint);
    Socket kept(io);
    kept.connect(endpoint);
    ASSERT_EQ(health(kept, port), 200u);
    const auto start = Clock::now();
    asio::write(slow, asio::buffer(post_head(port, 100)));
    asio::write(silent, asio::buffer(post_head(port, 100)));
    std::thread trickle([&] {
        boost::system::error_code ec;
        for (int i = 0; i < 10 && !ec; ++i) {
            asio::write(slow, asio::buffer("x", 1), ec);
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
    });
    const auto answer = read_answer(slow);
    const auto slow_took = Clock::now() - start;
    EXPECT_EQ(answer.result_int(), 408u);
    EXPECT_NE(answer.body().find(R"("code":"request_timeout")"), std::string::npos)
        << answer.body();
    EXPECT_GE(slow_took, milliseconds(1900));
    EXPECT_LT(slow_took, milliseconds(4000));
    EXPECT_EQ(read_answer(silent).result_int(), 408u);
    const auto silent_closed = time_to_close(silent);
    EXPECT_TRUE(silent_closed);
    EXPECT_LT(Clock::now() - start, milliseconds(4500));
    const auto idle_closed = time_to_close(never);
    ASSERT_TRUE(idle_closed);
    EXPECT_GE(Clock::now() - start, milliseconds(2500));
    EXPECT_LT(Clock::now() - start, milliseconds(6000));
    EXPECT_TRUE(time_to_close(kept));
    trickle.join();

    // A subscriber of the event stream gets the going-away close at SIGTERM.
    boost::beast::websocket::stream<boost::beast::tcp_stream> ws(io);
    boost::beast::get_lowest_layer(ws).connect(endpoint);
    ws.handshake("127.0.0.1:" + *port_text, "/v1/events");
    ws.write(asio::buffer(std::string(R"({"type":"subscribe","channel":"projects"})")));
    boost::beast::flat_buffer buffer;
    ws.read(buffer);
    EXPECT_EQ(boost::beast::buffers_to_string(buffer.data()),
              R"({"type":"ack","for":"subscribe","ok":true,"channel":"projects"})");
    buffer.consume(buffer.size());
    server.signal(SIGTERM);
    boost::beast::get_lowest_layer(ws).expires_after(std::chrono::seconds(10));
    boost::system::error_code ec;
    ws.read(buffer, ec);
    EXPECT_EQ(ec, boost::beast::websocket::error::closed) << ec.message();
    EXPECT_EQ(ws.reason().code, 1001);
    EXPECT_EQ(std::string(ws.reason().reason.data(), ws.reason().reason.size()), "going away");
    EXPECT_EQ(server.wait(), 0);
}

}  // namespace
}  // namespace velloran::executable_test
