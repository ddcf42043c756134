#pragma once
// One window per data directory: an exclusive lock on "<name>.lock" there
// decides which start is the primary, and a later start hands its launch
// (the file to open, or nothing) to the primary over a Unix-domain stream
// socket bound to "<name>.sock" beside it.
//
// One launch hand-off is one connection carrying the UTF-8 absolute path of
// the file to open (empty for none), at most 65536 bytes, ended by the
// sender closing its side; nothing is sent back.
//
// Concurrency: every call here runs on the window's start-up (GUI) thread,
// except the launch handler, which the listener thread "launch-handoff"
// calls, one message at a time in the order the connections were accepted.
// That thread shares only the stop flag with its handle: the stop sets it
// and then wakes the blocked accept with one connection of its own.
//
// Only the peer the socket layer names as this process's own user is heard:
// the socket file is the owner's alone, a connection from another uid is
// closed unread, and each connection is read for a bounded time so that a
// silent peer cannot hold up the launches behind it.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <variant>

#include "lib_base/thread.hpp"
#include "lib_service/io_error.hpp"

namespace lib_ui_kit::instance {

inline constexpr std::string_view kInstanceTarget = "lib_ui_kit::instance";
inline constexpr size_t kMaxHandoffBytes = 65536;
// How long one connection may take to deliver its whole message.
inline constexpr std::chrono::milliseconds kHandoffReadLimit = std::chrono::seconds(5);
// How long a stop waits for the listener thread to end before leaving it to
// end on its own.
inline constexpr std::chrono::milliseconds kListenerStopWait = std::chrono::seconds(2);
inline constexpr int kListenBacklog = 128;

using IoError = lib_service::IoError;

// The open lock file while it holds the exclusive lock. The lock lasts as
// long as the file stays open: closing it, or the process ending in any way,
// releases it.
class InstanceLock {
  public:
    explicit InstanceLock(int fd) : fd_(fd) {}
    InstanceLock(InstanceLock&& other) noexcept;
    InstanceLock& operator=(InstanceLock&& other) noexcept;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    // Closes the file without the unlock call (the close releases it).
    ~InstanceLock();

  private:
    friend void release_instance_lock(InstanceLock lock);
    int fd_ = -1;
};

struct Held {
    InstanceLock lock;
};
// Another process (or another open of the file) holds the lock.
struct Busy {};
using LockOutcome = std::variant<Held, Busy>;

// "<name>.lock" in `data_dir`, its folders made when missing, opened for
// appending (created empty, never written) and locked whole without waiting.
[[nodiscard]] std::expected<LockOutcome, IoError> acquire_instance_lock(
    const std::filesystem::path& data_dir, std::string_view app_name);

// Unlocks (a failure is logged at debug) and closes the file, which stays.
void release_instance_lock(InstanceLock lock);

// `data_dir` joined with "<name>.sock".
std::filesystem::path handoff_socket_path(const std::filesystem::path& data_dir,
                                          std::string_view app_name);

// Sends the launch to the listener of the running window: the file made
// absolute against the working directory (textually) in UTF-8, characters
// that do not convert replaced by U+FFFD; nothing for no file. A failed
// connect or write is logged at debug ("no instance took the handoff on
// <path>: <error>") and returned.
[[nodiscard]] std::expected<void, IoError> hand_off_launch(
    const std::filesystem::path& data_dir, std::string_view app_name,
    const std::optional<std::filesystem::path>& file);

// Called on the listener thread with each accepted launch's file (none for
// an empty message). It must only pass the launch on (post it to the GUI
// thread), never touch the window itself.
using LaunchHandler = std::function<void(std::optional<std::filesystem::path>)>;

// The uid the socket layer reports for the peer of a connected socket.
using PeerUidReader = std::function<std::expected<uid_t, IoError>(int fd)>;
// SO_PEERCRED's uid.
[[nodiscard]] std::expected<uid_t, IoError> socket_peer_uid(int fd);

struct ListenerOptions {
    // Tests put a reader of their own here to play a foreign peer.
    PeerUidReader peer_uid = socket_peer_uid;
    std::chrono::milliseconds read_limit = kHandoffReadLimit;
};

// The start-up's handle of a running listener. Destroying it stops the
// listener as stop_handoff_listener does.
class HandoffListener {
  public:
    struct Shared;
    HandoffListener(std::filesystem::path socket_path, std::shared_ptr<Shared> shared,
                    lib_base::NamedThread thread);
    HandoffListener(HandoffListener&&) noexcept;
    HandoffListener& operator=(HandoffListener&&) noexcept;
    HandoffListener(const HandoffListener&) = delete;
    HandoffListener& operator=(const HandoffListener&) = delete;
    ~HandoffListener();

    const std::filesystem::path& socket_path() const { return socket_path_; }

  private:
    friend void stop_handoff_listener(HandoffListener& listener);
    std::filesystem::path socket_path_;
    std::shared_ptr<Shared> shared_;
    lib_base::NamedThread thread_;
};

// Makes the folders, removes a socket file a crashed window left behind,
// binds "<name>.sock" (made the owner's alone before it listens, with a
// backlog of 128) and starts the "launch-handoff" thread. A path of more
// than 107 bytes fails with "path must be shorter than SUN_LEN".
//
// Each accepted connection, in turn: a peer whose uid is not this process's
// effective uid is closed unread with the warning "refused a launch handoff
// from uid <n>"; otherwise the message is read until the peer closes, for at
// most `read_limit`. A message over 65536 bytes ("a launch handoff is over
// 65536 bytes"), not UTF-8 (the decoder's text), cut short by the time limit
// or failing to read is logged at warn as "failed to receive a launch
// handoff: <error>" and dropped; a good one goes to the handler.
[[nodiscard]] std::expected<HandoffListener, IoError> start_handoff_listener(
    const std::filesystem::path& data_dir, std::string_view app_name, LaunchHandler handler,
    ListenerOptions options = {});

// Sets the stop flag (a second stop does nothing), wakes the thread with one
// connection, removes the socket file (a failure is logged at debug) and
// waits up to kListenerStopWait for the thread to end.
void stop_handoff_listener(HandoffListener& listener);

}  // namespace lib_ui_kit::instance
