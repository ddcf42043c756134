// Unsaved work survives a crash. A child program runs the server build with
// its autosave thread, loads a project file through the store and edits it
// in bursts, each followed by a pause longer than the autosave delay; it
// reports each acknowledged edit and each completed journal write. The test
// kills it with SIGKILL before, during and after the journal write of a
// pause, then asks the file's journal and restores it: the project holds
// the edits of whole acknowledged edits only, never part of one, and every
// edit acknowledged before the last completed write. The file without its
// journal is still the saved state.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "project_file_support.hpp"
#include "rid_uri/loader/project_open.hpp"
#include "velloran_server/core/recovery/recovery_journal.hpp"

namespace velloran_server::autosave_crash_test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using core::recovery::RecoveryJournalState;

constexpr int kDelayMs = 200;
constexpr int kBursts = 3;
constexpr int kEditsPerBurst = 3;
constexpr int kPathsPerEdit = 40;
constexpr int kPauseMs = kDelayMs + 100;

// When the child is killed, relative to one burst's journal write.
struct Moment {
    enum class Kind { LastAck, AfterAck, Autosaved };
    int burst = 1;
    Kind kind = Kind::LastAck;
    // For AfterAck: this long after the burst's last acknowledgement.
    std::chrono::microseconds after{0};
};

// What the parent saw of one run.
struct ChildRun {
    std::vector<int> acked;          // edits acknowledged, in order
    size_t acked_at_last_write = 0;  // how many before the last "Autosaved" line
    int writes = 0;                  // "Autosaved" lines
    bool done = false;
    bool killed = false;
    // Per burst, from its last acknowledgement to its journal write's line.
    std::vector<std::chrono::microseconds> write_lag;
};

class Child {
  public:
    explicit Child(const std::vector<std::string>& args) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(VELLORAN_AUTOSAVE_CHILD));
        for (const auto& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(fds[1], STDOUT_FILENO);
            ::execv(VELLORAN_AUTOSAVE_CHILD, argv.data());
            ::_exit(127);
        }
        ::close(fds[1]);
        fd_ = fds[0];
        if (pid_ < 0)
            throw std::runtime_error("fork failed");
    }
    ~Child() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (fd_ >= 0)
            ::close(fd_);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // The next line, or nothing at the end of the output or after `until`.
    std::optional<std::string> line(Clock::time_point until) {
        for (;;) {
            if (const auto end = buffer_.find('\n'); end != std::string::npos) {
                std::string text = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return text;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
            if (ended_ || left.count() <= 0)
                return std::nullopt;
            pollfd poll_fd{fd_, POLLIN, 0};
            if (::poll(&poll_fd, 1, static_cast<int>(left.count())) <= 0)
                continue;
            char chunk[4096];
            const ssize_t n = ::read(fd_, chunk, sizeof chunk);
            if (n <= 0) {
                ended_ = true;
                return std::nullopt;
            }
            buffer_.append(chunk, static_cast<size_t>(n));
        }
    }
    void kill() { ::kill(pid_, SIGKILL); }
    // Whether its output has ended.
    bool ended() const { return ended_; }
    // The exit status once it ended.
    int wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }

  private:
    pid_t pid_ = -1;
    int fd_ = -1;
    std::string buffer_;
    bool ended_ = false;
};

struct CrashRig {
    testing::ScratchDir dir{"autosave-crash"};
    std::filesystem::path pristine = dir.file("pristine.vlrn");
    std::filesystem::path work = dir.file("work.vlrn");
    std::filesystem::path library = dir.file("library.db");

    CrashRig() { testing::saved_project(pristine); }

    // Runs the child on a fresh copy of the saved file, killing it at
    // `moment` (never, without one).
    ChildRun run(std::optional<Moment> moment) {
        for (const auto& suffix : {"", "-wal", "-shm"})
            std::filesystem::remove(work.string() + suffix);
        std::filesystem::copy_file(pristine, work);
        Child child({work.string(), library.string(), std::to_string(kDelayMs),
                     std::to_string(kBursts), std::to_string(kEditsPerBurst),
                     std::to_string(kPathsPerEdit), std::to_string(kPauseMs)});
        ChildRun run;
        const auto until = Clock::now() + 5min;
        // When the child is to be killed; time_point::max() for no set time.
        Clock::time_point kill_at = Clock::time_point::max();
        Clock::time_point last_ack;
        int burst = 1;
        const auto kill = [&] {
            child.kill();
            run.killed = true;
            kill_at = Clock::time_point::max();
        };
        // After the kill the rest of what the child wrote is read as well:
        // a line written before it died is a fact of the run.
        for (;;) {
            auto line = child.line(std::min(kill_at, until));
            if (Clock::now() >= kill_at)
                kill();
            if (!line) {
                if (child.ended() || Clock::now() >= until)
                    break;
                continue;
            }
            const bool act = moment && !run.killed;
            if (line->starts_with("ack ")) {
                run.acked.push_back(std::stoi(line->substr(4)));
                last_ack = Clock::now();
                const bool burst_end = run.acked.size() % kEditsPerBurst == 0;
                if (act && burst_end && moment->burst == burst) {
                    if (moment->kind == Moment::Kind::LastAck)
                        kill();
                    else if (moment->kind == Moment::Kind::AfterAck)
                        kill_at = last_ack + moment->after;
                }
            } else if (line->starts_with("Autosaved ")) {
                EXPECT_EQ(*line, "Autosaved " + work.string());
                run.writes += 1;
                run.acked_at_last_write = run.acked.size();
                run.write_lag.push_back(
                    std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - last_ack));
                if (act && moment->kind == Moment::Kind::Autosaved && moment->burst == burst)
                    kill();
                burst += 1;
            } else if (*line == "done") {
                run.done = true;
            }
        }
        const int status = child.wait();
        if (!run.killed) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
        return run;
    }

    // The journal and the saved file against what the run acknowledged.
    void check(const ChildRun& run, const std::string& label) {
        SCOPED_TRACE(label);
        const auto journal = core::recovery::recovery_journal_has_changes(work);
        ASSERT_NE(journal, RecoveryJournalState::Unreadable);
        if (run.writes > 0) {
            EXPECT_EQ(journal, RecoveryJournalState::HasChanges);
        }

        const auto restored = rid_uri::loader::replay_recovery_journal(work);
        ASSERT_TRUE(restored) << restored.error().to_string();
        const auto held = testing::edits_held(**restored, kPathsPerEdit);
        EXPECT_EQ(held.incomplete, 0);
        const int k = static_cast<int>(held.numbers.size());
        for (int i = 0; i < k; ++i)
            ASSERT_EQ(held.numbers[static_cast<size_t>(i)], i + 1);
        EXPECT_GE(static_cast<size_t>(k), run.acked_at_last_write);
        EXPECT_LE(static_cast<size_t>(k), run.acked.size());
        EXPECT_EQ(held.notes,
                  k == 0 ? std::nullopt : std::optional<std::string>(testing::edit_part_name(k)));
        if (journal == RecoveryJournalState::NoChanges) {
            EXPECT_EQ(k, 0);
        }

        const auto saved = rid_uri::loader::open_project_file(work);
        ASSERT_TRUE(saved) << saved.error().to_string();
        const auto kept = testing::edits_held(**saved, kPathsPerEdit);
        EXPECT_TRUE(kept.numbers.empty());
        EXPECT_EQ(kept.notes, std::nullopt);
    }
};

TEST(AutosaveCrash, AKilledServerKeepsEveryEditAcknowledgedBeforeItsLastJournalWrite) {
    CrashRig rig;
    // Once to its end: every burst's journal is written, and how long after
    // the burst's last edit the write's line comes.
    const ChildRun whole = rig.run(std::nullopt);
    ASSERT_TRUE(whole.done);
    ASSERT_EQ(whole.writes, kBursts);
    ASSERT_EQ(whole.acked.size(), static_cast<size_t>(kBursts * kEditsPerBurst));
    rig.check(whole, "not killed");

    int kills = 0;
    // Around the first journal write (before it the journal is empty) and
    // the last, the longest.
    for (const int burst : {1, kBursts}) {
        const auto lag = whole.write_lag[static_cast<size_t>(burst - 1)];
        const std::chrono::microseconds delay = std::chrono::milliseconds(kDelayMs);
        const auto write_time = std::max(lag - delay, std::chrono::microseconds(1000));
        std::vector<Moment> moments = {{burst, Moment::Kind::LastAck, {}},
                                       {burst, Moment::Kind::Autosaved, {}}};
        // Into the write itself: the transaction keeps the earlier journal.
        for (const int tenth : {2, 5, 8})
            moments.push_back(
                Moment{burst, Moment::Kind::AfterAck, delay + write_time * tenth / 10});
        for (const Moment& moment : moments) {
            const ChildRun run = rig.run(moment);
            const std::string label = "burst " + std::to_string(burst) + " moment " +
                                      std::to_string(static_cast<int>(moment.kind)) + " after " +
                                      std::to_string(moment.after.count()) + "us";
            // A loaded machine may let the child finish before a late kill;
            // what it wrote must hold all the same.
            kills += run.killed ? 1 : 0;
            rig.check(run, label);
        }
    }
    RecordProperty("kills", kills);
}

}  // namespace
}  // namespace velloran_server::autosave_crash_test
