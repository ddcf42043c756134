// The window's server stage against real servers: the built executable in
// server-only mode to attach to, a server started in this process, a
// listener of another program on the port, and a URL nobody serves.

#include "velloran/gui/server_link.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "test_client.hpp"
#include "test_support.hpp"

namespace velloran::gui::gui_server_link_test {
namespace {

namespace fs = std::filesystem;
namespace rest = velloran_client::rest;
using lib_service::testing::CapturedLog;
using lib_service::testing::TempDir;
using velloran_server::testing::ServerProcess;

// The whole line must match, level and target included. The lines are fetched once, so that begin
// and end belong to the same vector.
bool has_line(const CapturedLog& log, const std::string& line) {
    const auto lines = log.lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// With port 0 the stage starts a server in this process; with another port it attaches if a
// Velloran server answers there and otherwise tries to start one on it.
WindowStartOptions window_options(uint16_t port) {
    WindowStartOptions options;
    options.port = port;
    return options;
}

// A program that is not this one on a loopback port: it answers every
// request with 404 and no body.
class ForeignListener {
  public:
    // Binding to port 0 lets the system choose, and getsockname reads the choice back. The thread
    // starts last, when the socket is already listening and the port is known.
    ForeignListener() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        // EXPECT rather than ASSERT, because a fatal assertion returns from the function and
        // cannot be used in a constructor.
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        EXPECT_EQ(::listen(fd_, 16), 0);
        socklen_t size = sizeof(address);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] {
            while (true) {
                // Blocks until a client connects. The destructor's shutdown makes it fail, and
                // that is the thread's only way out of the loop.
                const int connection = ::accept(fd_, nullptr, nullptr);
                if (connection < 0)
                    return;
                char buffer[4096];
                // The request is read but not interpreted, since every one gets the same answer;
                // one read is enough, and its result does not matter.
                [[maybe_unused]] const auto got = ::read(connection, buffer, sizeof(buffer));
                const std::string_view answer =
                    "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
                // MSG_NOSIGNAL turns a write to a client that has already gone into an error
                // instead of a SIGPIPE, which would end the test program.
                [[maybe_unused]] const auto sent =
                    ::send(connection, answer.data(), answer.size(), MSG_NOSIGNAL);
                ::close(connection);
            }
        });
    }
    // The order matters: shutdown wakes the blocked accept, join waits for the thread, and only
    // then is the descriptor closed. Closing it earlier would let the thread use a number the
    // system may already have given to something else.
    ~ForeignListener() {
        ::shutdown(fd_, SHUT_RDWR);
        thread_.join();
        ::close(fd_);
    }
    uint16_t port() const { return port_; }

  private:
    int fd_;
    uint16_t port_ = 0;
    std::thread thread_;
};

// A loopback port nothing listens on (bound once by the system, then let go).
uint16_t free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t size = sizeof(address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    // Nothing reserves the port once the socket is closed, so the number is meant to be used at
    // once.
    return ntohs(address.sin_port);
}

TEST(WindowServerStart, AttachesToTheServerAlreadyOnThePortAndLeavesItRunning) {
    // The built executable runs as a process of its own, so whether it lives on can be checked
    // apart from anything this process does.
    auto server = ServerProcess::start_server(VELLORAN_EXE);
    TempDir data;
    CapturedLog log;
    {
        auto start = start_or_attach_server(window_options(server->port()), data.path(),
                                            ServerStartEnvironment());
        ASSERT_TRUE(start.has_value()) << start.error();
        ASSERT_TRUE(std::holds_alternative<AttachedLink>(start->link));
        // No library was named in the options, so the path falls back to the data folder.
        EXPECT_EQ(start->library_db, data.path() / "library.db");
        EXPECT_TRUE(fs::is_directory(data.path()));
        // Stopping an attached link must not end a server that the window did not start; the
        // checks after this block depend on the call having been made.
        stop_link_server(start->link, true);
    }
    EXPECT_TRUE(
        has_line(log, "INFO velloran::gui: attaching to the Velloran server already on port " +
                          std::to_string(server->port())));
    EXPECT_FALSE(has_line(log, "INFO velloran::gui: stopping the Velloran server"));
    EXPECT_FALSE(server->exited());
    // A process that has not exited might still have stopped serving, so the health request asks
    // the server itself.
    auto client = rest::new_api_client("http://localhost:" + std::to_string(server->port()),
                                       rest::window_client_options());
    EXPECT_TRUE(rest::fetch_health(*client).has_value());
}

TEST(WindowServerStart, PortZeroStartsAServerHereIgnoringTheHostAndForgetsAMissingFile) {
    TempDir data;
    CapturedLog log;
    auto options = window_options(0);
    // A file that is missing does not stop the start: it is dropped with a warning, and the window
    // opens without it.
    options.file_to_open = data.path() / "nope.vlrn";
    ServerStartEnvironment environment;
    // With a fixed port this host is refused because it is not an IP address. That the start
    // succeeds here shows that port 0 leaves the host aside.
    environment.host = "localhost";
    auto start = start_or_attach_server(options, data.path() / "home", environment);
    ASSERT_TRUE(start.has_value()) << start.error();
    EXPECT_FALSE(start->file_to_open.has_value());
    EXPECT_TRUE(has_line(log, "WARN velloran::gui: the file to open does not exist: " +
                                  (data.path() / "nope.vlrn").string()));
    auto* embedded = std::get_if<EmbeddedLink>(&start->link);
    ASSERT_NE(embedded, nullptr);
    // The link carries the port that was really bound, not the 0 that was asked for.
    EXPECT_NE(embedded->port, 0);
    EXPECT_TRUE(has_line(log, "INFO velloran::gui: started a Velloran server on port " +
                                  std::to_string(embedded->port)));
    // The "home" folder did not exist before, so the start has made both it and the library in it.
    EXPECT_TRUE(fs::exists(data.path() / "home" / "library.db"));
    EXPECT_TRUE(rest::fetch_health(*link_client(start->link)).has_value());

    stop_link_server(start->link, true);
    EXPECT_TRUE(has_line(log, "INFO velloran::gui: stopping the Velloran server"));
    // The link still yields a client after the stop, so the failing request shows that the server
    // is gone, not that the address was lost.
    EXPECT_FALSE(rest::fetch_health(*link_client(start->link)).has_value());
}

TEST(WindowServerStart, AnExistingFileIsKeptAsWritten) {
    TempDir data;
    // The content is no real project, yet the path is kept: this stage asks only whether the file
    // exists.
    std::ofstream(data.path() / "part.vlrn") << "x";
    auto options = window_options(0);
    options.file_to_open = data.path() / "part.vlrn";
    auto start = start_or_attach_server(options, data.path(), ServerStartEnvironment());
    ASSERT_TRUE(start.has_value()) << start.error();
    EXPECT_EQ(start->file_to_open, data.path() / "part.vlrn");
}

TEST(WindowServerStart, AForeignListenerOnThePortEndsTheStart) {
    ForeignListener foreign;
    TempDir data;
    auto start = start_or_attach_server(window_options(foreign.port()), data.path(),
                                        ServerStartEnvironment());
    ASSERT_FALSE(start.has_value());
    // The 404 keeps the listener from being taken for a Velloran server, so the stage goes on to
    // start its own and fails on the occupied port. The system's reason after the last colon is
    // left open.
    EXPECT_TRUE(
        start.error().starts_with("cannot start the Velloran server: cannot bind 127.0.0.1:" +
                                  std::to_string(foreign.port()) + ": "))
        << start.error();
}

TEST(WindowServerStart, AHostThatIsNotAnIpAddressEndsTheStart) {
    TempDir data;
    ServerStartEnvironment environment;
    // The spaces show that the host is trimmed before it is judged: the message ends in
    // "localhost" without them. The port is free, so there is nothing to attach to and the host
    // does get used.
    environment.host = " localhost ";
    auto start = start_or_attach_server(window_options(free_port()), data.path(), environment);
    ASSERT_FALSE(start.has_value());
    EXPECT_EQ(start.error(),
              "cannot start the Velloran server: the host must be an IP address, got: localhost");
}

TEST(WindowServerStart, ALibraryFolderThatCannotBeMadeEndsTheStartFirst) {
    TempDir data;
    // A regular file stands where a folder is needed, so "file/lib" cannot be created under it.
    // The error names the library's parent folder, not the library file.
    std::ofstream(data.path() / "file") << "x";
    auto options = window_options(free_port());
    options.library_db = data.path() / "file" / "lib" / "library.db";
    auto start = start_or_attach_server(options, data.path(), ServerStartEnvironment());
    ASSERT_FALSE(start.has_value());
    EXPECT_TRUE(start.error().starts_with("cannot create " +
                                          (data.path() / "file" / "lib").string() + ": "))
        << start.error();
}

// A program that takes the connection (the system's backlog does) and
// never answers: the client mode says so within a few seconds.
TEST(WindowServerStart, TheClientModeTellsASilentListenerWithinSeconds) {
    // Listens but never calls accept. The system completes the connection by itself, so the client
    // connects and then waits for a reply that does not come.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(fd, 16), 0);
    socklen_t size = sizeof(address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));

    TempDir data;
    auto options = window_options(kDefaultPort);
    options.mode = Mode::WindowAsClient;
    options.server_url = url;
    // A steady clock, so a change of the system time during the wait cannot distort the
    // measurement.
    const auto started = std::chrono::steady_clock::now();
    auto silent = start_or_attach_server(options, data.path(), ServerStartEnvironment());
    const auto took = std::chrono::steady_clock::now() - started;
    ::close(fd);
    ASSERT_FALSE(silent.has_value());
    EXPECT_EQ(silent.error(),
              "The server at " + url +
                  " does not answer: no reply within 3 s\nCheck that the address is a Velloran "
                  "server's and that it is running, or start one with:  velloran --server");
    // The promise the message states: the window gives up on a silent
    // server after 3 s; the bound leaves 2 s of margin.
    EXPECT_LT(took, std::chrono::seconds(5));
}

TEST(WindowServerStart, TheClientModeChecksItsUrl) {
    TempDir data;
    auto options = window_options(kDefaultPort);
    options.mode = Mode::WindowAsClient;
    // Nothing is expected to listen on port 1, so the connection fails outright. That gives a
    // different message from a server that connects and stays silent; the cause in the middle is
    // not compared.
    options.server_url = "http://127.0.0.1:1";
    auto unreachable = start_or_attach_server(options, data.path(), ServerStartEnvironment());
    ASSERT_FALSE(unreachable.has_value());
    EXPECT_TRUE(
        unreachable.error().starts_with("Cannot reach Velloran server at http://127.0.0.1:1: "))
        << unreachable.error();
    EXPECT_TRUE(unreachable.error().ends_with("\nStart one with:  velloran --server"))
        << unreachable.error();

    auto server = ServerProcess::start_server(VELLORAN_EXE);
    // Captured only after the failed attempt, so the line found below comes from the second one.
    CapturedLog log;
    // The same options are used again with only the URL changed, so the address alone decides
    // between failure and success.
    options.server_url = "http://localhost:" + std::to_string(server->port());
    auto reached = start_or_attach_server(options, data.path(), ServerStartEnvironment());
    ASSERT_TRUE(reached.has_value()) << reached.error();
    // The link is of the same kind as for a server found on the port, one that the window does not
    // own.
    EXPECT_TRUE(std::holds_alternative<AttachedLink>(reached->link));
    EXPECT_TRUE(has_line(
        log, "INFO velloran::gui: connecting to the Velloran server at " + *options.server_url));
}

}  // namespace
}  // namespace velloran::gui::gui_server_link_test
