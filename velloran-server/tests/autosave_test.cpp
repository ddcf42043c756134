// Autosave on real project files with a clock the test drives: the
// trailing debounce per project and its bound, the skips, the final flush of the stop and
// a failing write. The autosave thread runs as in the server; the test
// moves the clock, wakes the thread and waits until it sleeps again.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib_base/thread.hpp"
#include "lib_service/panic.hpp"
#include "project_file_support.hpp"
#include "rid_uri/loader/project_open.hpp"
#include "test_support.hpp"
#include "velloran_server/core/autosave/autosave.hpp"
#include "velloran_server/core/projects/project_store.hpp"
#include "velloran_server/core/recovery/recovery_journal.hpp"
#include "velloran_server/core/registry/project_registry.hpp"
#include "velloran_server/http/support/commands.hpp"

namespace velloran_server::autosave_test {
namespace {

using namespace std::chrono_literals;
using core::autosave::AutosaveClock;
using core::recovery::recovery_journal_has_changes;
using core::recovery::RecoveryJournalState;
using core::registry::RegisteredProject;

constexpr std::string_view kAutosave = core::autosave::kAutosaveTarget;
constexpr int kPathsPerEdit = 3;

// Time that moves only when the test moves it; the autosave thread's waits
// last until it is woken. The clock notes the time the thread read last
// before each of its waits.
class TestClock final : public AutosaveClock {
  public:
    TimePoint now() const override {
        std::lock_guard lock(mutex_);
        if (lib_base::current_thread_name() == core::autosave::kAutosaveThreadName)
            thread_read_ = now_;
        return now_;
    }
    void wait(std::condition_variable& wake, std::unique_lock<std::mutex>& lock,
              std::optional<TimePoint>) const override {
        {
            std::lock_guard own(mutex_);
            waited_after_ = thread_read_;
        }
        waited_.notify_all();
        wake.wait(lock);
    }
    TimePoint advance(std::chrono::steady_clock::duration by) {
        std::lock_guard lock(mutex_);
        now_ += by;
        return now_;
    }
    // Waits up to 120 s for the thread to wait after reading `time`: it has
    // handled everything that was due then.
    bool waits_after(TimePoint time) const {
        std::unique_lock lock(mutex_);
        return waited_.wait_for(lock, 120s, [&] { return waited_after_ == time; });
    }
    TimePoint start() const { return TimePoint{} + 1000h; }

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable waited_;
    TimePoint now_ = start();
    mutable TimePoint thread_read_{};
    mutable TimePoint waited_after_{};
};

// A write the writer was asked for: the file and the clock's time.
struct WriteCall {
    std::filesystem::path path;
    AutosaveClock::TimePoint at;
};

struct AutosaveRig {
    testing::ScratchDir dir{"autosave"};
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    std::shared_ptr<core::registry::ProjectRegistry> registry =
        std::make_shared<core::registry::ProjectRegistry>(30000);
    std::mutex calls_mutex;
    std::vector<WriteCall> calls;
    std::shared_ptr<core::autosave::Autosaver> autosaver = core::autosave::start_autosave(
        5s,
        [this](const auto& project, const auto& path) {
            {
                std::lock_guard lock(calls_mutex);
                calls.push_back({path, clock->now()});
            }
            if (path.filename() == "panics.vlrn")
                throw std::runtime_error("boom");
            return core::autosave::write_autosave(project, path);
        },
        clock);

    AutosaveRig() {
        registry->set_project_opened_hook(
            [this](const auto& session) { core::autosave::attach_autosave(*autosaver, session); });
    }
    ~AutosaveRig() { core::autosave::stop_autosave_thread(*autosaver); }

    // A project saved to `name` in the folder, opened from it.
    RegisteredProject open_saved(const std::string& name) {
        const auto path = dir.file(name);
        auto registered = registry->register_new_project(testing::saved_project(path));
        registry->record_save_location(registered.id, *registered.session, path);
        return registered;
    }
    void edit(const RegisteredProject& project, int number) {
        ASSERT_TRUE(http::support::apply_undoable_command(
            *project.session, std::make_unique<testing::AddPartEdit>(number, kPathsPerEdit)));
    }
    // Moves the clock on and waits until the thread has handled what came
    // due and sleeps again.
    void advance(std::chrono::steady_clock::duration by) {
        const auto time = clock->advance(by);
        autosaver->queue()->nudge();
        ASSERT_TRUE(clock->waits_after(time));
    }
    std::vector<WriteCall> written() {
        std::lock_guard lock(calls_mutex);
        return calls;
    }
    // The edits the file's journal brings back.
    std::vector<int> journaled_edits(const std::filesystem::path& path) {
        auto restored = rid_uri::loader::replay_recovery_journal(path);
        EXPECT_TRUE(restored) << restored.error().to_string();
        if (!restored)
            return {};
        return testing::edits_held(**restored, kPathsPerEdit).numbers;
    }
};

std::filesystem::path path_of(const RegisteredProject& project) {
    return *project.session->save_path();
}

TEST(Autosave, ABurstOfEditsIsWrittenOnceOneDelayAfterTheLast) {
    testing::CapturedLog log;
    AutosaveRig rig;
    const auto project = rig.open_saved("burst.vlrn");
    rig.edit(project, 1);
    rig.advance(1s);
    rig.edit(project, 2);
    rig.advance(1s);
    rig.edit(project, 3);
    rig.advance(5s - 1ns);
    EXPECT_TRUE(rig.written().empty());
    EXPECT_EQ(rig.autosaver->queue()->pending_count(), 1u);

    rig.advance(1ns);
    const auto calls = rig.written();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].path, path_of(project));
    EXPECT_EQ(calls[0].at, rig.clock->start() + 7s);
    EXPECT_EQ(rig.autosaver->queue()->pending_count(), 0u);
    EXPECT_EQ(log.lines_of(kAutosave),
              std::vector<std::string>{"DEBUG velloran_server::core::autosave: Autosaved " +
                                       path_of(project).string()});
    // Autosave never saves: the project stays dirty, the saved rows as they were.
    EXPECT_TRUE(project.session->dirty.load());
    EXPECT_EQ(recovery_journal_has_changes(path_of(project)), RecoveryJournalState::HasChanges);
    EXPECT_EQ(rig.journaled_edits(path_of(project)), (std::vector<int>{1, 2, 3}));
    const auto saved = rid_uri::loader::open_project_file(path_of(project));
    ASSERT_TRUE(saved);
    EXPECT_TRUE(testing::edits_held(**saved, kPathsPerEdit).numbers.empty());

    // Nothing more comes due.
    rig.advance(1h);
    EXPECT_EQ(rig.written().size(), 1u);
}

TEST(Autosave, EditsThatKeepComingAreJournaledAtLeastEveryLongestWait) {
    static_assert(core::autosave::kAutosaveLongestWait == 10s);
    AutosaveRig rig;
    const auto project = rig.open_saved("steady.vlrn");
    // An edit every 4 s: the debounce alone would never come due.
    rig.edit(project, 1);
    rig.advance(4s);
    rig.edit(project, 2);
    rig.advance(4s);
    rig.edit(project, 3);
    EXPECT_TRUE(rig.written().empty());
    rig.advance(2s);
    auto calls = rig.written();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].at, rig.clock->start() + 10s);
    EXPECT_EQ(rig.journaled_edits(path_of(project)), (std::vector<int>{1, 2, 3}));

    // The bound starts again with the first change after a write.
    rig.edit(project, 4);
    rig.advance(4s);
    rig.edit(project, 5);
    rig.advance(5s - 1ns);
    EXPECT_EQ(rig.written().size(), 1u);
    rig.advance(1ns);
    calls = rig.written();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].at, rig.clock->start() + 19s);
    EXPECT_EQ(rig.journaled_edits(path_of(project)), (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST(Autosave, SkipsWhatNeedsNoJournal) {
    testing::CapturedLog log;
    AutosaveRig rig;
    // Never saved: never queued.
    const auto unsaved = rig.registry->register_new_project(testing::new_project());
    rig.edit(unsaved, 1);
    EXPECT_EQ(rig.autosaver->queue()->pending_count(), 0u);

    // Saved by the user 2 s after its change: clean when it comes due.
    const auto saved = rig.open_saved("saved.vlrn");
    rig.edit(saved, 1);
    rig.advance(2s);
    {
        std::lock_guard journal(saved.session->journal_lock);
        std::shared_lock read(saved.session->write_lock);
        ASSERT_TRUE(core::projects::ProjectStore().save(saved.session->project(), path_of(saved)));
        saved.session->dirty.store(false);
    }

    // Closed and freed before its deadline.
    auto closed = rig.open_saved("closed.vlrn");
    rig.edit(closed, 1);
    rig.registry->with_open_close_lock([&](core::registry::PathIndex& index) {
        rig.registry->remove_project(index, closed.id, *closed.session);
    });
    std::weak_ptr<core::session::ProjectSession> gone = closed.session;
    closed.session.reset();
    ASSERT_TRUE(gone.expired());
    EXPECT_EQ(rig.autosaver->queue()->pending_count(), 2u);

    rig.advance(1h);
    EXPECT_TRUE(rig.written().empty());
    EXPECT_EQ(rig.autosaver->queue()->pending_count(), 0u);
    EXPECT_TRUE(log.lines_of(kAutosave).empty());
    EXPECT_EQ(recovery_journal_has_changes(path_of(saved)), RecoveryJournalState::NoChanges);
}

TEST(Autosave, TheStopWritesEverythingPendingAndAcceptsNoMore) {
    AutosaveRig rig;
    const auto first = rig.open_saved("first.vlrn");
    const auto second = rig.open_saved("second.vlrn");
    rig.edit(first, 1);
    rig.edit(second, 1);
    rig.edit(second, 2);
    rig.advance(1s);
    ASSERT_TRUE(rig.written().empty());

    core::autosave::stop_autosave_thread(*rig.autosaver);
    EXPECT_FALSE(rig.autosaver->running());
    auto calls = rig.written();
    ASSERT_EQ(calls.size(), 2u);
    for (const auto& call : calls)
        EXPECT_EQ(call.at, rig.clock->start() + 1s);
    EXPECT_EQ(rig.journaled_edits(path_of(first)), (std::vector<int>{1}));
    EXPECT_EQ(rig.journaled_edits(path_of(second)), (std::vector<int>{1, 2}));

    rig.edit(first, 2);
    EXPECT_EQ(rig.autosaver->queue()->pending_count(), 0u);
    // A second stop finds no thread.
    core::autosave::stop_autosave_thread(*rig.autosaver);
}

TEST(Autosave, AFailedWriteIsReportedOnItsProjectAndTheOthersAreWritten) {
    testing::CapturedLog log;
    AutosaveRig rig;
    const auto good = rig.open_saved("good.vlrn");
    const auto moved = rig.open_saved("moved.vlrn");
    const auto panics = rig.open_saved("panics.vlrn");
    // Its save location names a file the project is not bound to.
    const auto elsewhere = rig.dir.file("elsewhere.vlrn");
    rig.registry->record_save_location(moved.id, *moved.session, elsewhere);
    std::mutex heard_mutex;
    std::vector<std::pair<core::session::SharedEvent, int64_t>> heard;
    moved.session->set_event_listener(std::make_shared<const core::session::EventListener>(
        [&](const core::session::SharedEvent& event, int64_t revision) {
            std::lock_guard lock(heard_mutex);
            heard.emplace_back(event, revision);
        }));
    rig.edit(good, 1);
    rig.edit(moved, 1);
    rig.edit(panics, 1);
    const int64_t revision = moved.session->revision();
    {
        std::lock_guard lock(heard_mutex);
        heard.clear();
    }

    rig.advance(5s);
    EXPECT_EQ(rig.written().size(), 3u);
    EXPECT_EQ(rig.journaled_edits(path_of(good)), (std::vector<int>{1}));

    const std::string refusal =
        elsewhere.string() +
        " is not the file the project was last loaded from or saved to, or it changed since; "
        "save the project to keep its changes";
    // The due projects are written in no particular order.
    auto lines = log.lines_of(kAutosave);
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines,
              (std::vector<std::string>{
                  "DEBUG velloran_server::core::autosave: Autosaved " + path_of(good).string(),
                  "WARN velloran_server::core::autosave: Autosave to " + elsewhere.string() +
                      " failed: " + refusal}));
    EXPECT_EQ(log.lines_of(lib_service::kPanicTarget),
              std::vector<std::string>{"ERROR lib_service::panic: an autosave panicked: boom"});
    EXPECT_TRUE(moved.session->dirty.load());
    EXPECT_EQ(moved.session->revision(), revision + 1);
    std::lock_guard lock(heard_mutex);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].second, revision + 1);
    const auto* changed = std::get_if<core::events::PersistenceChanged>(&heard[0].first->value);
    ASSERT_NE(changed, nullptr);
    EXPECT_TRUE(changed->dirty);
    EXPECT_EQ(changed->path, elsewhere.string());
    EXPECT_EQ(changed->autosave_error, refusal);
}

}  // namespace
}  // namespace velloran_server::autosave_test
