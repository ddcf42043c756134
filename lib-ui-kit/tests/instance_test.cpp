/*
 * Exercises the instance lock and the launch handoff with real files and Unix sockets in temporary
 * directories. The handoff tests start a listener that feeds a Launches collector, send through
 * hand_off_launch or a RawPeer, and wait for the expected count before comparing the whole list.
 * Where input must be rejected, a valid launch follows it: once that one arrives alone, the
 * earlier one is known to have been dropped, with no need for a fixed sleep.
 */
#include "lib_ui_kit/instance.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace lib_ui_kit::instance_test {
namespace {

using namespace std::chrono_literals;
using lib_service::testing::CapturedLog;
using lib_service::testing::TempDir;
using lib_service::testing::wait_until;
using namespace lib_ui_kit::instance;
using Launch = std::optional<std::filesystem::path>;

// The tests expect the lock and socket files to carry this name, with .lock and .sock appended.
constexpr std::string_view kApp = "velloran";

// What the listener handed on, in order.
class Launches {
  public:
    // The handler captures `this`, so the collector must outlive the listener. The tests declare
    // it before the listener, which makes it the later of the two to be destroyed.
    LaunchHandler handler() {
        return [this](Launch launch) {
            std::lock_guard lock(mutex_);
            launches_.push_back(std::move(launch));
            arrived_.notify_all();
        };
    }
    // True once at least `count` launches have arrived, false after 30 seconds without them. Extra
    // launches also satisfy it, so the tests compare the full list afterwards.
    bool wait_for_count(size_t count) {
        std::unique_lock lock(mutex_);
        return arrived_.wait_for(lock, 30s, [&] { return launches_.size() >= count; });
    }
    // Gives a copy made under the lock, so the caller can compare it while the handler may still
    // append.
    std::vector<Launch> taken() const {
        std::lock_guard lock(mutex_);
        return launches_;
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<Launch> launches_;
};

// A peer that is not hand_off_launch: raw bytes, or a connection left open.
class RawPeer {
  public:
    // A failed connect is only recorded, for the test to assert through connected(): gtest's fatal
    // assertions cannot be used in a constructor.
    explicit RawPeer(const std::filesystem::path& socket_path)
        : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Copies at most one byte less than the field holds; the zero-initialised address supplies
        // the terminating zero.
        std::strncpy(address.sun_path, socket_path.c_str(), sizeof(address.sun_path) - 1);
        connected_ =
            ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    }
    ~RawPeer() { close(); }
    bool connected() const { return connected_; }
    void send(std::string_view bytes) {
        // MSG_NOSIGNAL makes a write to a closed connection fail with an error instead of raising
        // SIGPIPE, which would end the whole test run.
        ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }
    void close() {
        if (fd_ >= 0)
            ::close(fd_);
        // Makes a second close harmless, as the destructor calls it too.
        fd_ = -1;
    }

  private:
    int fd_;
    bool connected_ = false;
};

// Compares whole lines, level and target included, so a change of log wording fails the tests that
// use it.
bool has_line(const CapturedLog& log, const std::string& line) {
    const auto lines = log.lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(InstanceLock, OneHolderPerDataDirectoryUntilReleased) {
    TempDir dir;
    // Two missing levels, so the first acquire also has to create the directories.
    const auto data_dir = dir.path() / "nested" / "data";
    auto first = acquire_instance_lock(data_dir, kApp);
    ASSERT_TRUE(first.has_value()) << first.error().message;
    ASSERT_TRUE(std::holds_alternative<Held>(*first));
    const auto lock_file = data_dir / "velloran.lock";
    EXPECT_TRUE(std::filesystem::is_regular_file(lock_file));

    // Another open of the file is refused as another process would be.
    auto second = acquire_instance_lock(data_dir, kApp);
    // A held lock is a successful outcome carrying Busy, not an error.
    ASSERT_TRUE(second.has_value()) << second.error().message;
    EXPECT_TRUE(std::holds_alternative<Busy>(*second));

    release_instance_lock(std::move(std::get<Held>(*first).lock));
    // Releasing leaves the file in place, and it stays empty because the lock code writes nothing
    // to it.
    EXPECT_TRUE(std::filesystem::is_regular_file(lock_file));
    EXPECT_EQ(std::filesystem::file_size(lock_file), 0u);
    auto third = acquire_instance_lock(data_dir, kApp);
    ASSERT_TRUE(third.has_value());
    ASSERT_TRUE(std::holds_alternative<Held>(*third));

    // Dropping the handle closes the file, which frees the lock as well.
    third->emplace<Busy>();
    auto fourth = acquire_instance_lock(data_dir, kApp);
    ASSERT_TRUE(fourth.has_value());
    EXPECT_TRUE(std::holds_alternative<Held>(*fourth));
}

TEST(InstanceLock, ADataDirectoryThatCannotBeMadeIsAnErrorNotBusy) {
    TempDir dir;
    std::ofstream(dir.path() / "file") << "x";
    // A regular file stands where a parent directory is needed, so create_directories fails and
    // acquire returns before it opens anything.
    auto outcome = acquire_instance_lock(dir.path() / "file" / "data", kApp);
    ASSERT_FALSE(outcome.has_value());
    EXPECT_FALSE(outcome.error().message.empty());
}

TEST(HandoffListener, DeliversEachLaunchInOrderAsAnAbsolutePathOrNone) {
    TempDir dir;
    Launches launches;
    auto listener = start_handoff_listener(dir.path(), kApp, launches.handler());
    ASSERT_TRUE(listener.has_value()) << listener.error().message;
    const auto socket = dir.path() / "velloran.sock";
    EXPECT_EQ(listener->socket_path(), socket);

    // Three shapes of launch: an absolute path with a space in it, no path at all, and a relative
    // path that must arrive joined to the current directory.
    ASSERT_TRUE(hand_off_launch(dir.path(), kApp, dir.path() / "a b.vlrn"));
    ASSERT_TRUE(hand_off_launch(dir.path(), kApp, std::nullopt));
    ASSERT_TRUE(hand_off_launch(dir.path(), kApp, std::filesystem::path("rel/x.vlrn")));
    ASSERT_TRUE(launches.wait_for_count(3));
    EXPECT_EQ(launches.taken(),
              (std::vector<Launch>{dir.path() / "a b.vlrn", std::nullopt,
                                   std::filesystem::current_path() / "rel/x.vlrn"}));
}

TEST(HandoffListener, SocketFileIsTheOwnersAloneAndAStaleOneIsReplaced) {
    TempDir dir;
    const auto socket = dir.path() / "velloran.sock";
    // Binding a Unix socket to a path that already exists fails, so the listener can start only if
    // it clears this file first.
    std::ofstream(socket) << "left by a crashed window";
    Launches launches;
    auto listener = start_handoff_listener(dir.path(), kApp, launches.handler());
    ASSERT_TRUE(listener.has_value()) << listener.error().message;
    struct stat status {};
    ASSERT_EQ(::stat(socket.c_str(), &status), 0);
    EXPECT_TRUE(S_ISSOCK(status.st_mode));
    // The mask drops the file type bits and keeps the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST(HandoffListener, SixtyFiveThousandFiveHundredThirtySixBytesPassOneMoreIsRejected) {
    TempDir dir;
    CapturedLog log;
    Launches launches;
    auto listener = start_handoff_listener(dir.path(), kApp, launches.handler());
    ASSERT_TRUE(listener.has_value());
    // The slash counts too: 1 + (65536 - 1) = 65536 bytes, exactly the limit, and one more letter
    // makes 65537.
    const std::string longest = "/" + std::string(kMaxHandoffBytes - 1, 'a');
    const std::string too_long = longest + "a";
    // The sender sees success even for the oversized launch, since the limit is enforced on the
    // receiving side. It goes first so that the arrival of the second shows it was passed over.
    ASSERT_TRUE(hand_off_launch(dir.path(), kApp, std::filesystem::path(too_long)));
    ASSERT_TRUE(hand_off_launch(dir.path(), kApp, std::filesystem::path(longest)));
    ASSERT_TRUE(launches.wait_for_count(1));
    EXPECT_EQ(launches.taken(), std::vector<Launch>{std::filesystem::path(longest)});
    EXPECT_TRUE(has_line(log,
                         "WARN lib_ui_kit::instance: failed to receive a launch handoff: a launch "
                         "handoff is over 65536 bytes"));
}

TEST(HandoffListener, BytesThatAreNotUtf8AreLoggedAndNothingReachesTheWindow) {
    TempDir dir;
    CapturedLog log;
    Launches launches;
    auto listener = start_handoff_listener(dir.path(), kApp, launches.handler());
    ASSERT_TRUE(listener.has_value());
    {
        RawPeer peer(listener->socket_path());
        ASSERT_TRUE(peer.connected());
        // The byte 0xff never occurs in UTF-8. The five bytes of "/tmp/" take offsets 0 to 4, so
        // the log must name byte 5. Leaving the block closes the connection and so ends the
        // message.
        peer.send("/tmp/\xff.vlrn");
    }
    {
        // Connected and closed at once: an empty launch, which only raises.
        RawPeer peer(listener->socket_path());
        ASSERT_TRUE(peer.connected());
    }
    ASSERT_TRUE(launches.wait_for_count(1));
    // The only entry comes from the empty connection; the malformed bytes added none.
    EXPECT_EQ(launches.taken(), std::vector<Launch>{std::nullopt});
    EXPECT_TRUE(has_line(log,
                         "WARN lib_ui_kit::instance: failed to receive a launch handoff: invalid "
                         "UTF-8 at byte 5"));
}

TEST(HandoffListener, APeerOfAnotherUserIsRefusedUnread) {
    TempDir dir;
    CapturedLog log;
    Launches launches;
    // Any uid other than the test's own will do; no such user has to exist, because the lookup
    // below is replaced.
    const uid_t stranger = ::geteuid() + 1;
    std::vector<uid_t> peers = {stranger, ::geteuid()};
    std::mutex peers_mutex;
    ListenerOptions options;
    // Answers lookups in order, the stranger first and then the owner. The list holds two entries
    // and front() needs one, so the test must not cause a third lookup. The captured locals are
    // declared before the listener and so outlive it.
    options.peer_uid = [&](int) -> std::expected<uid_t, IoError> {
        std::lock_guard lock(peers_mutex);
        const uid_t next = peers.front();
        peers.erase(peers.begin());
        return next;
    };
    auto listener = start_handoff_listener(dir.path(), kApp, launches.handler(), options);
    ASSERT_TRUE(listener.has_value());
    // Closed unread: the stranger's write may fail or not, as the close
    // finds it.
    [[maybe_unused]] const auto refused =
        hand_off_launch(dir.path(), kApp, std::filesystem::path("/from/stranger.vlrn"));
    ASSERT_TRUE(hand_off_launch(dir.path(), kApp, std::filesystem::path("/from/owner.vlrn")));
    ASSERT_TRUE(launches.wait_for_count(1));
    EXPECT_EQ(launches.taken(), std::vector<Launch>{std::filesystem::path("/from/owner.vlrn")});
    EXPECT_TRUE(has_line(log, "WARN lib_ui_kit::instance: refused a launch handoff from uid " +
                                  std::to_string(stranger)));
}

// A peer that connects and sends nothing holds the listener only for the
// read limit; the launch behind it still arrives.
void expect_silent_peer_dropped(const ListenerOptions& options) {
    TempDir dir;
    CapturedLog log;
    Launches launches;
    auto listener = start_handoff_listener(dir.path(), kApp, launches.handler(), options);
    ASSERT_TRUE(listener.has_value());
    RawPeer silent(listener->socket_path());
    ASSERT_TRUE(silent.connected());
    // Part of a message with no close after it. The peer stays open until this function returns,
    // so only the read limit can end the listener's read.
    silent.send("/half");
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(hand_off_launch(dir.path(), kApp, std::filesystem::path("/after.vlrn")));
    ASSERT_TRUE(launches.wait_for_count(1));
    // The clock starts after the silent peer has connected, so some of its limit may already be
    // spent; 50 ms allow for that. With a limit of 300 ms the launch must take at least 250 ms.
    EXPECT_GE(std::chrono::steady_clock::now() - started, options.read_limit - 50ms);
    EXPECT_EQ(launches.taken(), std::vector<Launch>{std::filesystem::path("/after.vlrn")});
    EXPECT_TRUE(has_line(log, fmt::format("WARN lib_ui_kit::instance: failed to receive a launch "
                                          "handoff: a launch handoff did not end within {} ms",
                                          options.read_limit.count())));
}

TEST(HandoffListener, ASilentPeerIsDroppedAfterTheReadLimit) {
    ListenerOptions options;
    // A short limit keeps this test quick; the slow variant waits out the default one.
    options.read_limit = 300ms;
    expect_silent_peer_dropped(options);
}

TEST(HandoffListenerSlow, ASilentPeerIsDroppedAfterFiveSeconds) {
    expect_silent_peer_dropped(ListenerOptions());
}

TEST(HandoffListener, StopRemovesTheSocketAndLaterHandOffsFail) {
    TempDir dir;
    CapturedLog log;
    Launches launches;
    auto listener = start_handoff_listener(dir.path(), kApp, launches.handler());
    ASSERT_TRUE(listener.has_value());
    // Copied before the stop, because the checks after it still need the path.
    const auto socket = listener->socket_path();
    stop_handoff_listener(*listener);
    EXPECT_FALSE(std::filesystem::exists(socket));
    const auto lines_after_first_stop = log.lines().size();
    stop_handoff_listener(*listener);
    // A second stop must be a silent no-op, so the line count may not grow.
    EXPECT_EQ(log.lines().size(), lines_after_first_stop);

    auto handed = hand_off_launch(dir.path(), kApp, std::nullopt);
    ASSERT_FALSE(handed.has_value());
    // The failure is both returned to the caller and logged at debug level, with the same message.
    EXPECT_TRUE(has_line(log, "DEBUG lib_ui_kit::instance: no instance took the handoff on " +
                                  socket.string() + ": " + handed.error().message));
    EXPECT_TRUE(launches.taken().empty());
}

TEST(HandoffListener, ASocketPathOverOneHundredSevenBytesFailsBothWays) {
    TempDir dir;
    // The 120-byte directory name alone exceeds the 107 bytes a socket path may have, however
    // short the temporary directory's own path is.
    const auto data_dir = dir.path() / std::string(120, 'd');
    Launches launches;
    auto listener = start_handoff_listener(data_dir, kApp, launches.handler());
    ASSERT_FALSE(listener.has_value());
    EXPECT_EQ(listener.error().message, "path must be shorter than SUN_LEN");
    auto handed = hand_off_launch(data_dir, kApp, std::nullopt);
    ASSERT_FALSE(handed.has_value());
    EXPECT_EQ(handed.error().message, "path must be shorter than SUN_LEN");
}

}  // namespace
}  // namespace lib_ui_kit::instance_test
