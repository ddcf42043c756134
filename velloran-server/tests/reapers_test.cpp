// The idle-project reaper, one pass at a time at times the test sets, and
// the disconnect-grace sweep on its own thread with a short interval and a
// clock the test sets, behind a real event-stream socket.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "net_support.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "lib_service/ws_client.hpp"
#include "project_file_support.hpp"
#include "rid_uri/loader/project_open.hpp"
#include "test_support.hpp"
#include "velloran_server/core/reapers/reapers.hpp"
#include "velloran_server/core/recovery/recovery_journal.hpp"
#include "velloran_server/http/filters/call_log.hpp"
#include "velloran_server/http/filters/idempotency.hpp"
#include "velloran_server/http/support/commands.hpp"
#include "velloran_server/ws/event_hub.hpp"

namespace velloran_server::reapers_test {
namespace {

using namespace std::chrono_literals;
using core::registry::ProjectRegistry;
using core::registry::RegisteredProject;
using nlohmann::ordered_json;

// Test times are written as offsets from this start, and the clocks hold still until a test moves
// them, so idle times and deadlines come out exact to the millisecond.
constexpr int64_t kStart = 1'760'000'000'000;  // wall-clock ms of the tests' start
constexpr int64_t kIdle = 900'000;

// ---- the reaper ----

struct ReaperRig {
    testing::ScratchDir dir{"reaper"};
    // Both lambdas below read this through the rig, so the registry stamps accesses and the reaper
    // measures idle time on the same clock.
    std::atomic<int64_t> now{kStart};
    std::shared_ptr<ProjectRegistry> registry =
        std::make_shared<ProjectRegistry>(30000, [this] { return now.load(); });
    // The rig starts no thread: the 60 s interval is part of the settings, but a pass runs when
    // pass_at() calls for it, so nothing is reaped between the steps of a test.
    core::reapers::IdleReaper reaper{registry, kIdle, 60s, [this] { return now.load(); }};
    std::vector<std::string> closed;

    ReaperRig() {
        registry->add_project_closed_hook([this](const std::string& id) { closed.push_back(id); });
    }
    // A saved, clean project opened now; its HTTP client has closed it.
    RegisteredProject open_saved(const std::string& name) {
        const auto path = dir.file(name);
        auto registered = registry->register_new_project(testing::saved_project(path));
        registry->record_save_location(registered.id, *registered.session, path);
        registered.session->clients.store(0);
        return registered;
    }
    bool open(const RegisteredProject& project) const {
        // This look does not count as an access, and the first test depends on that: were it to
        // restart the idle time at 901 s, the last pass at 1401.999 s would see about 501 s of
        // idleness and keep the project.
        return registry->find_open_project(project.id) != nullptr;
    }
    void pass_at(int64_t at) {
        // The clock moves first, then one pass runs to its end before this returns, so the result
        // can be checked at once.
        now = at;
        core::reapers::reap_idle_projects(reaper);
    }
};

TEST(IdleReaper, ReapsASavedCleanProjectOnceItIsIdleLongEnough) {
    testing::CapturedLog log;
    ReaperRig rig;
    const auto project = rig.open_saved("p.vlrn");
    rig.pass_at(kStart + kIdle - 1);
    EXPECT_TRUE(rig.open(project));
    // A lookup is an access: the idle time starts again.
    rig.now = kStart + 500'000;
    ASSERT_TRUE(rig.registry->lookup_open_project(project.id));
    // This is 901 s after the opening but 401 s after the lookup, so the project stays; a pass
    // that measured from the opening would close it here.
    rig.pass_at(kStart + kIdle + 1000);
    EXPECT_TRUE(rig.open(project));
    EXPECT_TRUE(rig.closed.empty());

    // Idle for 900,000 + 1,999 = 901,999 ms since the lookup. The log below says 901s, so the
    // seconds are cut off and not rounded to 902.
    rig.pass_at(kStart + 500'000 + kIdle + 1999);
    EXPECT_FALSE(rig.open(project));
    EXPECT_EQ(rig.closed, std::vector<std::string>{project.id});
    EXPECT_EQ(log.lines_of(core::reapers::kReapersTarget),
              std::vector<std::string>{"INFO velloran_server::core::reapers: Reaped idle project " +
                                       project.id +
                                       " after 901s idle (no live subscribers, saved to disk, no "
                                       "unsaved changes)"});
    // Its file is free again: a later open finds no open project for it.
    EXPECT_FALSE(rig.registry->find_open_project_by_path(*project.session->save_path()));
}

// Each row changes one condition of a saved, clean, long idle project, so a wrong outcome points
// at that condition. A subscriber holds the project back; an HTTP client does not.
TEST(IdleReaper, WhatKeepsAProjectAndWhatDoesNot) {
    struct Case {
        const char* name;
        void (*prepare)(ReaperRig&, const RegisteredProject&);
        bool reaped;
    };
    const Case cases[] = {
        {"a live subscriber",
         [](ReaperRig&, const RegisteredProject& p) { p.session->subscribers.store(1); }, false},
        {"unsaved changes",
         [](ReaperRig&, const RegisteredProject& p) { p.session->dirty.store(true); }, false},
        {"never saved",
         [](ReaperRig&, const RegisteredProject& p) { p.session->set_save_path(std::nullopt); },
         false},
        {"an HTTP client and no subscriber",
         [](ReaperRig&, const RegisteredProject& p) { p.session->clients.store(1); }, true},
    };
    for (const Case& c : cases) {
        ReaperRig rig;
        const auto project = rig.open_saved("p.vlrn");
        c.prepare(rig, project);
        // Ten days are 864,000,000 ms against a limit of 900,000, so a project that stays is not
        // staying for want of idle time.
        rig.pass_at(kStart + 10 * 24 * 3'600'000LL);
        EXPECT_EQ(!rig.open(project), c.reaped) << c.name;
    }
}

// An hour before the opening the idle time is negative and must not pass for a long one, as it
// would in unsigned arithmetic. The second pass, 899,999 ms after the opening, shows that the
// early pass did not move the start of the idle time back: counted from there it would be
// 4,499,999 ms and the project would go.
TEST(IdleReaper, AClockSetBackReapsNothing) {
    testing::CapturedLog log;
    ReaperRig rig;
    const auto project = rig.open_saved("p.vlrn");
    rig.pass_at(kStart - 3'600'000);
    rig.pass_at(kStart + kIdle - 1);
    EXPECT_TRUE(rig.open(project));
    EXPECT_TRUE(log.lines_of(core::reapers::kReapersTarget).empty());
}

// ---- the disconnect grace ----

// What one event-stream client received.
class Inbox {
  public:
    // The callbacks hold this, so an inbox has to outlive its connection; the tests and GraceRig
    // declare the inbox ahead of the client, which destroys the client first.
    lib_service::WsCallbacks callbacks() {
        return {.on_frame =
                    [this](const ordered_json& frame) {
                        std::lock_guard lock(mutex_);
                        frames_.push_back(frame);
                        changed_.notify_all();
                        return std::optional<std::string>();
                    },
                .on_close = [](uint16_t, const std::string&) {},
                .on_error = [](const std::string&) {}};
    }
    // Waits up to 120 s for a frame with that type (and project id, when given).
    bool received(const std::string& type, const std::optional<std::string>& project_id = {}) {
        std::unique_lock lock(mutex_);
        // Frames are kept, so one that came before this call counts at once. The wait gives up the
        // lock while it sleeps, which lets on_frame add frames, and the result is false once the
        // time is over.
        return changed_.wait_for(lock, 120s, [&] { return has_locked(type, project_id); });
    }
    bool has(const std::string& type, const std::optional<std::string>& project_id = {}) {
        std::lock_guard lock(mutex_);
        return has_locked(type, project_id);
    }

  private:
    bool has_locked(const std::string& type, const std::optional<std::string>& project_id) const {
        // The caller holds mutex_. The project id may stand at the top of a frame or inside its
        // data object, and either place counts; a missing key reads as an empty string and so does
        // not match a real id.
        for (const auto& frame : frames_) {
            if (frame.value("type", "") != type)
                continue;
            if (!project_id)
                return true;
            if (frame.value("project_id", "") == *project_id)
                return true;
            if (frame.contains("data") && frame["data"].value("project_id", "") == *project_id)
                return true;
        }
        return false;
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<ordered_json> frames_;
};

// Waits up to 120 s for `done`, looking again every millisecond.
template <class Done>
bool eventually(Done done) {
    const auto until = std::chrono::steady_clock::now() + 120s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// The sweep's clock: the test's time, and a count of its readings (one at
// the start of each pass).
class SweepClock {
  public:
    // Meant for the sweep alone, since the count of readings stands for the count of passes. The
    // registry reads the time through now(), which leaves the count as it is.
    int64_t read() {
        std::lock_guard lock(mutex_);
        ++reads_;
        changed_.notify_all();
        return now_;
    }
    int64_t now() {
        std::lock_guard lock(mutex_);
        return now_;
    }
    void set(int64_t at) {
        std::lock_guard lock(mutex_);
        now_ = at;
    }
    // Waits until a pass that began after this call has ended: the second
    // reading from now on opens the pass after it.
    bool wait_for_a_whole_pass() {
        std::unique_lock lock(mutex_);
        // With 7 readings so far, pass 7 may still be running on the old time. Reading 8 starts a
        // pass that sees the new time, and reading 9 comes when that pass is over, so the wait is
        // for 9. Stopping at 8 would let a test look at the project in the middle of the pass.
        const uint64_t from = reads_;
        return changed_.wait_for(lock, 120s, [&] { return reads_ >= from + 2; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int64_t now_ = kStart;
    uint64_t reads_ = 0;
};

struct GraceRig {
    testing::ScratchDir dir{"grace"};
    std::shared_ptr<SweepClock> clock = std::make_shared<SweepClock>();
    std::shared_ptr<ProjectRegistry> registry =
        std::make_shared<ProjectRegistry>(30000, [clock = clock] { return clock->now(); });
    std::shared_ptr<ws::EventHub> hub = ws::EventHub::create(registry);
    testing::TransportServer server{api_state(), hub};
    lib_service::PeriodicSlot sweep;
    Inbox watcher_inbox;
    std::shared_ptr<lib_service::WsConnection> watcher;

    GraceRig() {
        registry->add_project_closed_hook(ws::project_closed_broadcaster(hub));
        auto settings = std::make_shared<core::reapers::DisconnectGraceSweep>();
        settings->registry = registry;
        settings->sweep_interval = 2ms;
        settings->clock = [clock = clock] { return clock->read(); };
        sweep.task.emplace(core::reapers::start_disconnect_grace_sweep(settings).value());
        watcher = connect(watcher_inbox);
        watcher->send({{"type", "subscribe"}, {"channel", "projects"}});
        // The ack shows that the subscription stands, so a later project.closed is not missed.
        // EXPECT is used because gtest's fatal assertions cannot stand in a constructor.
        EXPECT_TRUE(watcher_inbox.received("ack"));
    }
    // The sweep is stopped before the members go, while the registry and hub it works on are still
    // whole.
    ~GraceRig() { lib_service::stop_periodic_task(sweep); }

    static std::shared_ptr<server::ApiState> api_state() {
        auto api = std::make_shared<server::ApiState>();
        api->idempotency = std::make_shared<http::filters::IdempotencyCache>(
            std::make_shared<http::filters::SystemClock>(), 600000, 10000);
        api->call_log = std::make_shared<http::filters::CallLog>();
        return api;
    }
    std::shared_ptr<lib_service::WsConnection> connect(Inbox& inbox) {
        auto client = lib_service::ws_connect(
            "ws://127.0.0.1:" + std::to_string(server.port()) + "/v1/events", 120s,
            inbox.callbacks());
        if (!client)
            throw std::runtime_error(client.error());
        return std::move(*client);
    }
    // A client subscribed to the project, its subscription counted.
    std::shared_ptr<lib_service::WsConnection> subscribe(Inbox& inbox,
                                                         const RegisteredProject& project) {
        auto client = connect(inbox);
        client->send({{"type", "subscribe"}, {"project_id", project.id}});
        // Without this wait lose() could read the subscriber count before this subscription is in
        // it, and then wait for a drop that does not come.
        EXPECT_TRUE(inbox.received("ack", project.id));
        return client;
    }
    // The only subscriber's connection goes; gives the grace deadline, once
    // the server has counted the loss (0 when none was set).
    int64_t lose(std::shared_ptr<lib_service::WsConnection>& client,
                 const RegisteredProject& project) {
        const int32_t before = project.session->subscribers.load();
        client->close();
        client.reset();
        // Read under the open/close lock, inside which the release counts
        // the loss and stamps the deadline together.
        EXPECT_TRUE(eventually([&] {
            return registry->with_open_close_lock([&](core::registry::PathIndex&) {
                return project.session->subscribers.load() == before - 1;
            });
        }));
        return project.session->grace_deadline_ms.load();
    }
    // Sets the clock and waits for a whole pass of the sweep at that time.
    void sweep_at(int64_t at) {
        // The clock is set before the wait begins, so the pass waited for reads the new time. A
        // failed ASSERT leaves this function but not the test that called it.
        clock->set(at);
        ASSERT_TRUE(clock->wait_for_a_whole_pass());
    }
    bool open(const RegisteredProject& project) const {
        return registry->find_open_project(project.id) != nullptr;
    }
    // A project with no HTTP client, unsaved or saved to `file`.
    RegisteredProject open_project(std::optional<std::string> file = std::nullopt) {
        RegisteredProject registered;
        if (file) {
            const auto path = dir.file(*file);
            registered = registry->register_new_project(testing::saved_project(path));
            registry->record_save_location(registered.id, *registered.session, path);
        } else {
            registered = registry->register_new_project(testing::new_project());
        }
        registered.session->clients.store(0);
        return registered;
    }
};

const std::string kClosedLine = "INFO velloran_server::core::registry: Closed project ";

TEST(DisconnectGrace, ClosesAnOrphanedProjectAtTheFirstPassAfterItsGrace) {
    testing::CapturedLog log;
    GraceRig rig;
    const auto project = rig.open_project();
    Inbox inbox;
    auto client = rig.subscribe(inbox, project);
    const int64_t lost_at = rig.clock->now();
    const int64_t deadline = rig.lose(client, project);
    EXPECT_EQ(deadline, lost_at + 30000);

    // The deadline itself is the first time that closes: one millisecond earlier the project
    // stays, and at the deadline it goes.
    rig.sweep_at(deadline - 1);
    EXPECT_TRUE(rig.open(project));
    EXPECT_FALSE(rig.watcher_inbox.has("project.closed", project.id));

    rig.sweep_at(deadline);
    EXPECT_FALSE(rig.open(project));
    EXPECT_TRUE(rig.watcher_inbox.received("project.closed", project.id));
    const auto closes = log.lines_of(core::registry::kRegistryTarget);
    EXPECT_EQ(
        std::count(closes.begin(), closes.end(),
                   kClosedLine + project.id + ", reconnect grace elapsed with no re-subscription"),
        1);
}

TEST(DisconnectGrace, AResubscribeOrAnHttpClientKeepsTheProject) {
    GraceRig rig;
    // Subscribed again 20 s after the break.
    const auto returned = rig.open_project();
    Inbox first;
    auto client = rig.subscribe(first, returned);
    const int64_t deadline = rig.lose(client, returned);
    ASSERT_NE(deadline, 0);
    rig.clock->set(deadline - 10000);
    Inbox second;
    auto again = rig.subscribe(second, returned);
    // Zero means that no deadline is set, so the sweep an hour later finds nothing to act on.
    EXPECT_EQ(returned.session->grace_deadline_ms.load(), 0);

    // Held over HTTP as well: its deadline is never set.
    const auto held = rig.open_project();
    held.session->clients.store(1);
    Inbox third;
    auto holder_stream = rig.subscribe(third, held);
    EXPECT_EQ(rig.lose(holder_stream, held), 0);

    rig.sweep_at(deadline + 3'600'000);
    EXPECT_TRUE(rig.open(returned));
    EXPECT_TRUE(rig.open(held));
}

TEST(DisconnectGrace, ADirtyProjectKeepsItsChanges) {
    testing::CapturedLog log;
    GraceRig rig;
    // With a file: its journal is written before it closes.
    const auto saved = rig.open_project("saved.vlrn");
    const auto path = *saved.session->save_path();
    // Never saved: closing would lose the change, so it stays open.
    const auto unsaved = rig.open_project();
    Inbox a, b;
    auto saved_stream = rig.subscribe(a, saved);
    auto unsaved_stream = rig.subscribe(b, unsaved);
    for (const auto* project : {&saved, &unsaved}) {
        ASSERT_TRUE(http::support::apply_undoable_command(
            *project->session, std::make_unique<testing::AddPartEdit>(1, 2)));
    }
    // The edit has not written the journal by itself, so the changes found in it further down come
    // from the sweep.
    ASSERT_EQ(core::recovery::recovery_journal_has_changes(path),
              core::recovery::RecoveryJournalState::NoChanges);
    const int64_t deadline = rig.lose(saved_stream, saved);
    // Both losses happen at the same clock time and get the same deadline, so one pass judges both
    // projects.
    ASSERT_EQ(rig.lose(unsaved_stream, unsaved), deadline);

    rig.sweep_at(deadline);
    EXPECT_FALSE(rig.open(saved));
    EXPECT_TRUE(rig.watcher_inbox.received("project.closed", saved.id));
    EXPECT_TRUE(rig.open(unsaved));
    EXPECT_TRUE(unsaved.session->dirty.load());

    // Opening the file again offers the change.
    EXPECT_EQ(core::recovery::recovery_journal_has_changes(path),
              core::recovery::RecoveryJournalState::HasChanges);
    const auto restored = rid_uri::loader::replay_recovery_journal(path);
    ASSERT_TRUE(restored) << restored.error().to_string();
    EXPECT_EQ(testing::edits_held(**restored, 2).numbers, std::vector<int>{1});
    const auto autosaved = log.lines_of(core::autosave::kAutosaveTarget);
    // One line is the whole autosave log: the saved project is journalled once, and the unsaved
    // one, having no file, not at all.
    EXPECT_EQ(autosaved, std::vector<std::string>{
                             "DEBUG velloran_server::core::autosave: Autosaved " + path.string()});

    rig.sweep_at(deadline + 3'600'000);
    EXPECT_TRUE(rig.open(unsaved));
}

}  // namespace
}  // namespace velloran_server::reapers_test
