/*
 * Carries a launch from a second start of the program to the window already running, over a
 * Unix-domain stream socket in the data directory. The sending side connects, writes one path and
 * closes, since the close is what marks the end of the message. The receiving side binds the
 * socket, narrows its mode, listens, and then serves connections one by one on its own thread,
 * checking the peer's uid before reading and the size and encoding before calling the handler. The
 * handle and the thread share one stop flag; a stop sets it first and connects afterwards, because
 * the thread looks at the flag only after accept returns.
 */
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>

#include "instance/os_error.hpp"
#include "lib_base/log.hpp"
#include "lib_base/unicode.hpp"
#include "lib_ui_kit/instance.hpp"

namespace lib_ui_kit::instance {

// Owned jointly by the handle and the thread's closure, so the flag stays valid for a thread that
// outlasts the stop's bounded wait.
struct HandoffListener::Shared {
    std::atomic<bool> stop{false};
};

namespace {

using Clock = std::chrono::steady_clock;

// Closes the descriptor when it goes out of scope.
class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    // The source is left at -1, which the destructor skips, so a descriptor is closed once however
    // often it is moved.
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&&) = delete;
    ~Fd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }

  private:
    int fd_;
};

// Serves for content errors, where errno says nothing: a zero byte in the path, an oversized
// message or bad UTF-8.
IoError invalid_data(std::string message) {
    return IoError{std::make_error_code(std::errc::invalid_argument), std::move(message)};
}

// The socket address of `path`: at most 107 bytes and no zero byte, since
// the address field holds 108 bytes with the terminator.
std::expected<sockaddr_un, IoError> socket_address(const std::filesystem::path& path) {
    const std::string& text = path.native();
    // Zero-filled, so the path copied in below is already followed by its terminator.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // With the 108-byte field a path of 107 bytes passes and one of 108 is refused, as it would
    // leave no room for the terminator.
    if (text.size() >= sizeof(address.sun_path)) {
        return std::unexpected(IoError{std::make_error_code(std::errc::filename_too_long),
                                       "path must be shorter than SUN_LEN"});
    }
    // The system reads the path up to its first zero byte, so an embedded one would silently name
    // a different, shorter path.
    if (text.find('\0') != std::string::npos)
        return std::unexpected(invalid_data("the socket path holds a zero byte"));
    std::memcpy(address.sun_path, text.data(), text.size());
    return address;
}

// Used by the sender and by the stop's wake-up. On each failure the error is taken from errno
// before the descriptor is closed on return.
std::expected<Fd, IoError> connect_to(const std::filesystem::path& path) {
    auto address = socket_address(path);
    if (!address)
        return std::unexpected(address.error());
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0)
        return std::unexpected(last_os_error());
    while (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) !=
           0) {
        if (errno != EINTR)
            return std::unexpected(last_os_error());
    }
    return fd;
}

// Every byte, continuing after partial writes; MSG_NOSIGNAL so that a
// listener that went away fails the write instead of killing the process.
std::expected<void, IoError> send_all(int fd, std::string_view bytes) {
    // An empty message skips the loop and sends nothing; the listener then sees the stream end at
    // once and takes it as a launch without a file.
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(last_os_error());
        }
        // No progress without an error is reported as a failure, since trying again could loop
        // forever.
        if (sent == 0)
            return std::unexpected(IoError{std::make_error_code(std::errc::io_error),
                                           "failed to write the whole launch handoff"});
        bytes.remove_prefix(static_cast<size_t>(sent));
    }
    return {};
}

std::string handoff_message(const std::optional<std::filesystem::path>& file) {
    if (!file)
        return {};
    std::error_code ec;
    // The listener may run in another working directory, so a relative path would mean something
    // else there: "a.txt" started in /home/u is sent as "/home/u/a.txt". The file need not exist.
    auto absolute = std::filesystem::absolute(*file, ec);
    // Without a usable working directory the path goes out as it was given.
    if (ec)
        absolute = *file;
    // File names may hold arbitrary bytes, while the listener drops a message that is not UTF-8;
    // replacing the bad bytes lets the launch through.
    return lib_base::unicode::lossy_utf8(absolute.native());
}

// The first byte at which the text stops being well-formed UTF-8.
size_t first_invalid_utf8(std::string_view text) {
    size_t pos = 0;
    while (pos < text.size()) {
        const auto decoded = lib_base::unicode::decode_utf8(text, pos);
        if (!decoded)
            return pos;
        pos += decoded->length;
    }
    // Equals the text's size when everything decoded, which is how the caller tells success. For
    // the bytes 'a', 'b', 0xFF the result is 2.
    return pos;
}

// The whole message of one connection: read until the peer closes, never
// more than one byte past the limit, within `limit` in all.
std::expected<std::string, IoError> read_message(int fd, std::chrono::milliseconds limit) {
    // Fixed once for the whole message, so a peer sending a byte now and then gains no extra time.
    const auto deadline = Clock::now() + limit;
    std::string message;
    char buffer[16384];
    // At exactly 65536 bytes the loop goes round again, to learn whether the stream ends there or
    // one byte more arrives; 65537 ends it.
    while (message.size() <= kMaxHandoffBytes) {
        // Rounded up so that a remainder of 0.4 ms still polls for 1 ms instead of counting as
        // expired.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd polled{fd, POLLIN, 0};
        // A negative timeout would make poll wait without end, so a passed deadline skips the call
        // and counts as not ready.
        const int ready = left > 0 ? ::poll(&polled, 1, static_cast<int>(left)) : 0;
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(last_os_error());
        }
        if (ready == 0) {
            return std::unexpected(
                IoError{std::make_error_code(std::errc::timed_out),
                        fmt::format("a launch handoff did not end within {} ms", limit.count())});
        }
        // With 65000 bytes held, room is 537. The loop condition keeps it at 1 or more, so a read
        // of 0 can only mean that the peer closed.
        const size_t room = std::min(sizeof(buffer), kMaxHandoffBytes + 1 - message.size());
        const ssize_t got = ::read(fd, buffer, room);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(last_os_error());
        }
        if (got == 0)
            break;
        message.append(buffer, static_cast<size_t>(got));
    }
    // Checked before the encoding, because an oversized message is cut at an arbitrary byte and
    // could end inside a character.
    if (message.size() > kMaxHandoffBytes)
        return std::unexpected(
            invalid_data(fmt::format("a launch handoff is over {} bytes", kMaxHandoffBytes)));
    if (const size_t bad = first_invalid_utf8(message); bad < message.size())
        return std::unexpected(invalid_data(fmt::format("invalid UTF-8 at byte {}", bad)));
    return message;
}

// One accepted connection: the peer checked before a byte is read, then the
// message. Nothing for a connection that is dropped.
std::optional<std::optional<std::filesystem::path>> receive_launch(int connection,
                                                                   const ListenerOptions& options) {
    const auto peer = options.peer_uid(connection);
    if (!peer) {
        lib_base::log::warn(kInstanceTarget, "failed to receive a launch handoff: {}",
                            peer.error().message);
        return std::nullopt;
    }
    if (*peer != ::geteuid()) {
        lib_base::log::warn(kInstanceTarget, "refused a launch handoff from uid {}", *peer);
        return std::nullopt;
    }
    auto message = read_message(connection, options.read_limit);
    if (!message) {
        lib_base::log::warn(kInstanceTarget, "failed to receive a launch handoff: {}",
                            message.error().message);
        return std::nullopt;
    }
    // The outer optional is filled and the inner one empty: a valid launch with no file, unlike
    // the nullopt returned for a dropped connection.
    if (message->empty())
        return std::optional<std::filesystem::path>();
    return std::optional<std::filesystem::path>(std::filesystem::path(std::move(*message)));
}

// The body of "launch-handoff". The stop flag is read only when an accept
// returns: the stop's own connection is what wakes it.
void run_handoff_listener(const Fd& listening, const HandoffListener::Shared& shared,
                          const LaunchHandler& handler, const ListenerOptions& options) {
    while (true) {
        const int accepted = ::accept4(listening.get(), nullptr, nullptr, SOCK_CLOEXEC);
        if (accepted < 0) {
            if (shared.stop.load())
                return;
            lib_base::log::warn(kInstanceTarget, "failed to receive a launch handoff: {}",
                                last_os_error().message);
            continue;
        }
        // Declared outside the block so that the connection is closed before the handler runs.
        std::optional<std::optional<std::filesystem::path>> launch;
        {
            const Fd connection(accepted);
            // Covers the stop's own wake-up connection, and equally a real launch accepted after
            // the flag was set; both are closed unread.
            if (shared.stop.load())
                return;
            launch = receive_launch(connection.get(), options);
        }
        if (launch)
            handler(std::move(*launch));
    }
}

}  // namespace

std::expected<uid_t, IoError> socket_peer_uid(int fd) {
    // The kernel fills this in from the peer's credentials at the time it connected, not from
    // anything the peer sends.
    ucred credentials{};
    socklen_t size = sizeof(credentials);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return std::unexpected(last_os_error());
    return credentials.uid;
}

std::filesystem::path handoff_socket_path(const std::filesystem::path& data_dir,
                                          std::string_view app_name) {
    return data_dir / (std::string(app_name) + ".sock");
}

std::expected<void, IoError> hand_off_launch(const std::filesystem::path& data_dir,
                                             std::string_view app_name,
                                             const std::optional<std::filesystem::path>& file) {
    const auto path = handoff_socket_path(data_dir, app_name);
    // Gathers connect and send failures into one result, logged once below. Success means the
    // bytes were written to the socket; a message the listener later drops is not reported here.
    auto sent = [&]() -> std::expected<void, IoError> {
        auto connection = connect_to(path);
        if (!connection)
            return std::unexpected(connection.error());
        // Closing the connection (on return) ends the message.
        return send_all(connection->get(), handoff_message(file));
    }();
    if (!sent) {
        lib_base::log::debug(kInstanceTarget, "no instance took the handoff on {}: {}",
                             path.string(), sent.error().message);
    }
    return sent;
}

HandoffListener::HandoffListener(std::filesystem::path socket_path, std::shared_ptr<Shared> shared,
                                 lib_base::NamedThread thread)
    : socket_path_(std::move(socket_path)),
      shared_(std::move(shared)),
      thread_(std::move(thread)) {}

// Leaves the source with a null shared_, which makes a stop on it, including the one in its
// destructor, return at once.
HandoffListener::HandoffListener(HandoffListener&&) noexcept = default;

HandoffListener& HandoffListener::operator=(HandoffListener&& other) noexcept {
    if (this != &other) {
        // Must come before the members are replaced: the stop needs the old path, flag and thread.
        // The self-assignment check keeps a running listener from stopping itself.
        stop_handoff_listener(*this);
        socket_path_ = std::move(other.socket_path_);
        shared_ = std::move(other.shared_);
        thread_ = std::move(other.thread_);
    }
    return *this;
}

HandoffListener::~HandoffListener() {
    stop_handoff_listener(*this);
}

// Call this only while holding the instance lock: a socket file at the path is removed without
// asking whether a listener still serves it.
std::expected<HandoffListener, IoError> start_handoff_listener(
    const std::filesystem::path& data_dir, std::string_view app_name, LaunchHandler handler,
    ListenerOptions options) {
    const auto path = handoff_socket_path(data_dir, app_name);
    std::error_code ec;
    if (path.has_parent_path()) {
        std::filesystem::create_directories(path.parent_path(), ec);
        if (ec)
            return std::unexpected(IoError{ec, ec.message()});
    }
    // A socket file of a window that crashed; none there is fine.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        return std::unexpected(last_os_error());
    auto address = socket_address(path);
    if (!address)
        return std::unexpected(address.error());
    auto listening = std::make_shared<Fd>(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (listening->get() < 0)
        return std::unexpected(last_os_error());
    if (::bind(listening->get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) !=
        0) {
        return std::unexpected(last_os_error());
    }
    // Before listen nobody can connect, so no other user's launch can
    // arrive between the bind and the narrowing.
    if (::chmod(path.c_str(), S_IRUSR | S_IWUSR) != 0 ||
        ::listen(listening->get(), kListenBacklog) != 0) {
        // Saved first, since the unlink may overwrite errno.
        auto error = last_os_error();
        ::unlink(path.c_str());
        return std::unexpected(std::move(error));
    }
    auto shared = std::make_shared<HandoffListener::Shared>();
    // The closure owns the socket, the flag, the handler and the options, so the thread never
    // depends on the handle or on this call's locals. Its StopSignal is ignored; the flag and the
    // wake-up connection end the loop.
    auto thread = lib_base::NamedThread::start(
        "launch-handoff",
        [listening, shared, handler = std::move(handler),
         options = std::move(options)](const lib_base::StopSignal&) {
            run_handoff_listener(*listening, *shared, handler, options);
        },
        0);
    if (!thread) {
        ::unlink(path.c_str());
        return std::unexpected(
            IoError{std::make_error_code(std::errc::resource_unavailable_try_again),
                    std::move(thread.error())});
    }
    return HandoffListener(path, std::move(shared), std::move(*thread));
}

void stop_handoff_listener(HandoffListener& listener) {
    // A null shared_ marks a moved-from handle. The exchange lets only the first stop go on, so an
    // explicit stop followed by the destructor does the work once.
    if (!listener.shared_ || listener.shared_->stop.exchange(true))
        return;
    // The wake-up: the blocked accept returns with this connection, and the
    // thread finds the flag set.
    { auto wake = connect_to(listener.socket_path_); }
    // Comes after the wake-up, which needs the file to connect.
    if (::unlink(listener.socket_path_.c_str()) != 0) {
        lib_base::log::debug(kInstanceTarget, "cannot remove the handoff socket {}: {}",
                             listener.socket_path_.string(), last_os_error().message);
    }
    // The thread may be inside a read of up to 5 s by default while this waits 2 s. A launch being
    // received then can still reach the handler after the stop has returned, so whatever the
    // handler captures must stay valid until the thread ends.
    listener.thread_.join_for(kListenerStopWait);
}

}  // namespace lib_ui_kit::instance
