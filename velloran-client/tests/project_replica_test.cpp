// The project replica without a server: the notify thread's delivery and
// snapshot coalescing, the application of events under the revision rules
// (stale, next, gap, snapshot), the reconcile watchdog on a clock the test
// moves, the read-your-writes waits and created-entity lookups, and open
// and close over a scripted event stream and a loopback fake server.

#include <thread>

#include "fake_server.hpp"
#include "lib_service/ws_client.hpp"
#include "replica_support.hpp"
#include "rest_support.hpp"

namespace velloran_client::project::project_replica_test {
namespace {

using namespace testing;
using velloran_client::testing::FakeServer;
using velloran_client::testing::json_answer;
using velloran_client::testing::SeenRequest;

// One log target for each area, so a test captures just the lines it means to compare in full.
constexpr const char* kReplicaLog = "velloran_client::project::replica";
constexpr const char* kCallbacksLog = "velloran_client::project::callbacks";
constexpr const char* kWatchdogLog = "velloran_client::project::watchdog";

// A listener that fails on every part change, after writing it down.
class FailingRecorder final : public Recorder {
  protected:
    // Every recorded line passes through here, so the exception leaves the listener call that was
    // being written down. Lines of other kinds, such as snapshots, go through without a throw.
    void add(std::string line) override {
        // Worked out before the line is moved away, as the moved string can no longer be relied
        // on.
        const bool fail = line.starts_with("part_changed");
        Recorder::add(std::move(line));
        if (fail) {
            throw std::runtime_error("listener failed");
        }
    }
};

// The state is published as const: holders of the pointer can read it on any thread, and a change
// has to make a new state.
SharedState shared(records::ProjectStateDto state) {
    return std::make_shared<const ReplicaState>(ReplicaState::from_dto(std::move(state)));
}

// The part "a" renamed to `name`, at `revision`.
SharedState part_named(int64_t revision, std::string name) {
    // Each call builds a state of its own, so events queued one after another can be told apart by
    // the name their state carries.
    auto state = state_at(revision, {"a"});
    state.parts[0].part.name = std::move(name);
    return shared(std::move(state));
}

// The lambda keeps its own share of the hub, so the hub outlives the thread's use of it. The stop
// signal is ignored: the tests end the loop by queueing a `notify::Stop`.
lib_base::NamedThread start_notify(const std::shared_ptr<ListenerHub>& hub) {
    return lib_base::NamedThread("velloran-notify-test",
                                 [hub](const lib_base::StopSignal&) { listener_thread(*hub); });
}

TEST(NotifyThread, ARunOfStateMessagesEndsInOneSnapshotAndAFailingListenerStopsNothing) {
    CapturedLog log({kCallbacksLog});
    auto hub = std::make_shared<ListenerHub>("p_0123456789ab");
    auto failing = std::make_shared<FailingRecorder>();
    auto recorder = std::make_shared<Recorder>();
    add_project_listener(*hub, failing);
    add_project_listener(*hub, recorder);
    const Json part_a = Json{{"part_id", "a"}};
    // Queued before the thread starts, so the three events are found as one run. Their revisions
    // are 5, 6 and 7, and the one snapshot that follows is at 7.
    for (int i = 1; i <= 3; ++i) {
        push_notify_message(*hub, notify::Event{part_named(4 + i, "v" + std::to_string(i)),
                                                event("part.modifiers.changed", 4 + i, part_a)});
    }
    auto thread = start_notify(hub);
    const std::vector<std::string> run = {"part_changed a v1", "part_changed a v2",
                                          "part_changed a v3", "snapshot rev 7"};
    // Waiting for the snapshot here keeps the first run apart from the second batch, which would
    // otherwise join it.
    EXPECT_EQ(recorder->wait_for(run.size()), run);
    // The failing listener is called first and throws on all three changes, yet it hears as much
    // as the other one.
    EXPECT_EQ(failing->wait_for(run.size()), run);

    // Snapshots owed by a run of events come as one, before a job that
    // follows; an unreadable job is logged, not delivered.
    subscription::JobEvent started;
    // The only one of the three jobs that can be read, and so the only one that reaches the
    // listeners.
    started.type = "toolpath.job.started";
    started.data = Json{{"job", Json{{"id", "j1"}}}};
    subscription::JobEvent progress;
    progress.type = "toolpath.job.progress";
    // Without a "job" the record reads as null, which is what the logged error says.
    progress.data = Json::object();
    subscription::JobEvent other;
    other.type = "toolpath.job.queued";
    // A job object that is there but empty gives neither a call nor a log line.
    other.data = Json{{"job", Json::object()}};
    {
        // The whole batch goes in under one lock. Pushed one by one, the thread could drain the
        // queue in between and deliver snapshots the expected list does not have.
        std::lock_guard lock(hub->queue_mutex);
        hub->queue.push_back(
            notify::Event{part_named(8, "v4"), event("part.modifiers.changed", 8, part_a)});
        // Has no payload and so makes no call of its own, but it sits in the middle of the run and
        // must not split it into two snapshots.
        hub->queue.push_back(
            notify::Event{part_named(9, "v4"), event("project.undo.state.changed", 9)});
        // The last state before the jobs, so the snapshot owed for 8, 9 and 10 is delivered at
        // revision 10.
        hub->queue.push_back(
            notify::Event{part_named(10, "v5"), event("part.modifiers.changed", 10, part_a)});
        hub->queue.push_back(notify::Job{progress});
        hub->queue.push_back(notify::Job{other});
        hub->queue.push_back(notify::Job{started});
        // Owes a snapshot at 11, which the explicit snapshot at 12 right behind it takes over: one
        // call, at 12.
        hub->queue.push_back(
            notify::Event{part_named(11, "v5"), event("project.undo.state.changed", 11)});
        hub->queue.push_back(notify::Snapshot{part_named(12, "v6")});
        // What is owed is delivered before the thread ends, but the event queued behind the stop
        // is not: no "part_deleted a" appears in the expected lines.
        hub->queue.push_back(notify::Stop{});
        hub->queue.push_back(
            notify::Event{part_named(13, "v7"), event("part.deleted", 13, part_a)});
    }
    // The batch was put into the queue directly, not through `push_notify_message`, so the waiting
    // thread has to be woken by hand.
    hub->wakeup.notify_all();
    // True means the loop ended by itself on the queued stop within the 20 s, so the lines can
    // then be read without waiting.
    EXPECT_TRUE(thread.join_for(20s));
    std::vector<std::string> all = run;
    // v4 comes once, as the event at 9 makes no part call. The snapshot at 10 comes ahead of the
    // job, and the one at 12 closes the list.
    for (const char* line : {"part_changed a v4", "part_changed a v5", "snapshot rev 10",
                             "job_started j1", "snapshot rev 12"}) {
        all.push_back(line);
    }
    EXPECT_EQ(recorder->lines(), all);
    EXPECT_EQ(failing->lines(), all);
    // Five throws, for v1 to v5, give one warning each, and the unreadable progress job gives the
    // sixth. The healthy listener adds none.
    EXPECT_EQ(log.lines->lines(),
              (std::vector<std::string>{
                  "WARN project listener panicked on p_0123456789ab",
                  "WARN project listener panicked on p_0123456789ab",
                  "WARN project listener panicked on p_0123456789ab",
                  "WARN project listener panicked on p_0123456789ab",
                  "WARN project listener panicked on p_0123456789ab",
                  "WARN dropping unparsable job event toolpath.job.progress on project "
                  "p_0123456789ab: invalid type: null, expected struct JobDto",
              }));
}

// The hub holds `twice`, `remover`, `later` and `twice` again, in that order, so the removal
// happens before `later` has its turn in the same round.
TEST(NotifyThread, ListenersRegisteredTwiceOrRemovedMidDelivery) {
    auto hub = std::make_shared<ListenerHub>("p");
    auto twice = std::make_shared<Recorder>();
    auto later = std::make_shared<Recorder>();
    // Removes `later` during its own call: `later` still gets this delivery.
    class Remover final : public Recorder {
      public:
        Remover(ListenerHub& hub, Recorder* victim) : hub_(hub), victim_(victim) {}
        void on_part_deleted(const std::string& id) override {
            // Removes from inside a delivery on the notify thread. If the hub held its listener
            // lock during the calls, this would deadlock.
            remove_project_listener(hub_, victim_);
            Recorder::on_part_deleted(id);
        }

      private:
        ListenerHub& hub_;
        Recorder* victim_;
    };
    // The victim is named by its address. The test's own `later` pointer keeps that object alive
    // after the hub has let go of it.
    auto remover = std::make_shared<Remover>(*hub, later.get());
    add_project_listener(*hub, twice);
    add_project_listener(*hub, remover);
    add_project_listener(*hub, later);
    add_project_listener(*hub, twice);
    const auto state = shared(state_at(3));
    // The id is the number 7, which reaches the listeners as the text "7".
    push_notify_message(*hub, notify::Event{state, event("part.deleted", 3, {{"part_id", 7}})});
    push_notify_message(*hub, notify::Event{state, event("part.deleted", 4, Json::object())});
    // The stop is queued before the thread starts, so the thread finds two events, delivers them
    // with the snapshot they owe, and ends.
    push_notify_message(*hub, notify::Stop{});
    auto thread = start_notify(hub);
    EXPECT_TRUE(thread.join_for(20s));
    // Two registrations mean two calls for each message. The lines stay grouped by message because
    // a round goes through all the listeners before the next one begins.
    EXPECT_EQ(twice->lines(),
              (std::vector<std::string>{"part_deleted 7", "part_deleted 7", "part_deleted ",
                                        "part_deleted ", "snapshot rev 3", "snapshot rev 3"}));
    // The round that was running when it was removed still reaches it; the second delete and the
    // snapshot do not.
    EXPECT_EQ(later->lines(), (std::vector<std::string>{"part_deleted 7"}));
    // One removal by address drops both entries of `twice`. `later` is already gone, so just the
    // remover is left.
    remove_project_listener(*hub, twice.get());
    EXPECT_EQ(hub->listeners.size(), 1u);
}

// The messages' kinds and revisions, in queue order.
std::vector<std::string> kinds(const std::vector<NotifyMessage>& messages) {
    // Written as text so that a test compares a whole queue at once, with the revision of the
    // state each message carries rather than that of its event.
    std::vector<std::string> out;
    for (const NotifyMessage& message : messages) {
        if (const auto* e = std::get_if<notify::Event>(&message)) {
            out.push_back("Event " + e->event.type + " " + std::to_string(e->state->revision()));
        } else if (const auto* s = std::get_if<notify::Snapshot>(&message)) {
            out.push_back("Snapshot " + std::to_string(s->state->revision()));
        } else if (const auto* j = std::get_if<notify::Job>(&message)) {
            out.push_back("Job " + j->event.type);
        } else {
            // Events, snapshots and jobs are handled above, so what is left is the stop message.
            out.push_back("Stop");
        }
    }
    return out;
}

// Fetches that answer from the test's values and count their calls.
struct FakeServerSide {
    // The counters are atomic because a watchdog thread raises them while the test polls them. The
    // answers below are read by the fetches under `mutex`.
    std::atomic<int> state_fetches{0};
    std::atomic<int> operation_fetches{0};
    std::atomic<int> probes{0};
    std::mutex mutex;
    records::ProjectStateDto state;
    int64_t probe_answer = 0;
    std::vector<records::OperationDto> operations;
    int64_t operations_revision = 0;
    // Runs inside a state fetch, if set, which lets a test make the fetch take time on its manual
    // clock.
    std::function<void()> during_fetch;

    // The three functions hold `this`, so this object has to outlive the core that is given them.
    // The tests declare it before the core.
    WatchdogActions actions() {
        WatchdogActions out;
        out.fetch_state = [this]() -> rest::ClientResult<records::ProjectStateDto> {
            ++state_fetches;
            // Called before the mutex is taken, so the hook may itself lock it or block without
            // holding up the other fetches.
            if (during_fetch) {
                during_fetch();
            }
            std::lock_guard lock(mutex);
            return state;
        };
        out.fetch_operations = [this]() -> rest::ClientResult<rest::OperationsAtRevision> {
            ++operation_fetches;
            std::lock_guard lock(mutex);
            return rest::OperationsAtRevision{operations, operations_revision};
        };
        out.probe_revision = [this]() -> rest::ClientResult<int64_t> {
            ++probes;
            std::lock_guard lock(mutex);
            return probe_answer;
        };
        return out;
    }
};

TEST(ReplicaEvents, NextStaleGapAndSnapshotByRevision) {
    CapturedLog log({kReplicaLog, kWatchdogLog});
    FakeServerSide server;
    // The server's state still has part "a", so the result after the gap tells a fetched state
    // from one to which the missed delete was applied.
    server.state = state_at(9, {"a", "b"});
    server.probe_answer = 9;
    // Time stands still: the fetches log 0 ms however loaded the machine.
    auto core = bare_core(state_at(4, {"a"}, {"op1"}), server.actions(), std::nullopt,
                          std::make_shared<ManualClock>());
    // Kept to show later that applying events makes new states and leaves this one as it was.
    const SharedState at_four = core->current_state();

    // Each revision is one above the state's, starting from 4, so all three apply. Only the last
    // carries "TRUE", which reads as true; "no" reads as false.
    for (int64_t r : {5, 6, 7}) {
        apply_project_event(*core, event("project.persistence.changed", r,
                                         {{"dirty", r == 7 ? "TRUE" : "no"}, {"path", "/x.vlrn"}}));
    }
    EXPECT_EQ(core->current_state()->revision(), 7);
    EXPECT_TRUE(core->current_state()->project.dirty);
    EXPECT_EQ(core->current_state()->project.path, "/x.vlrn");
    // Unchanged records are shared with the state before; the old state
    // still reads as it was.
    EXPECT_EQ(core->current_state()->parts[0], at_four->parts[0]);
    EXPECT_EQ(core->current_state()->operations[0], at_four->operations[0]);
    EXPECT_EQ(at_four->revision(), 4);
    EXPECT_FALSE(at_four->project.dirty);

    // Stale: dropped without a word, but its created id is kept and the
    // applied revision holds.
    apply_project_event(*core, event("operation.created", 7, {{"operation", {{"id", "op9"}}}}));
    // A null id leaves no entry behind, which the check for revision 0 confirms.
    apply_project_event(*core, event("operation.created", 0, {{"operation", {{"id", nullptr}}}}));
    EXPECT_EQ(core->created.at(7), "op9");
    EXPECT_FALSE(core->created.contains(0));
    EXPECT_EQ(core->applied_revision, 7);
    // The two stale events put nothing into the queue. Draining also empties it, so each later
    // check sees just what came since.
    EXPECT_EQ(kinds(drain(*core->hub.object)),
              (std::vector<std::string>{"Event project.persistence.changed 5",
                                        "Event project.persistence.changed 6",
                                        "Event project.persistence.changed 7"}));
    EXPECT_TRUE(log.lines->lines().empty());

    // A gap reconciles at once, on this thread: probe, then the full fetch.
    apply_project_event(*core, event("part.deleted", 9, {{"part_id", "a"}}));
    EXPECT_EQ(server.probes.load(), 1);
    EXPECT_EQ(server.state_fetches.load(), 1);
    EXPECT_EQ(core->current_state()->revision(), 9);
    // Both parts are there: the delete that revealed the gap is not applied on top, as the state
    // fetched at 9 is taken as the truth.
    EXPECT_EQ(core->current_state()->parts.size(), 2u);
    EXPECT_EQ(core->applied_revision, 9);
    // A reconciled state is announced as one snapshot, with no event for the delete.
    EXPECT_EQ(kinds(drain(*core->hub.object)), (std::vector<std::string>{"Snapshot 9"}));

    // A snapshot sets its own revision, older or not; the next event is
    // judged against it.
    Json snapshot_payload = {{"project",
                              {{"id", "p_0123456789ab"},
                               {"revision", 12},
                               {"undo_depth", 3},
                               {"parts", {{{"id", "s"}, {"paths", Json::array()}}}},
                               {"groups", {{{"id", "g"}, {"child_ids", {"stale"}}}}},
                               {"operations", {{{"id", "c"}, {"parent_group_id", "g"}}}}}}};
    apply_project_event(*core, event("project.snapshot", 30, snapshot_payload));
    // The state takes 12 from the payload, not 30 from the event.
    EXPECT_EQ(core->current_state()->revision(), 12);
    // The children are worked out from the operations' parent ids, so the list that came with the
    // group is replaced.
    EXPECT_EQ(core->current_state()->groups.at(0).child_ids, (std::vector<std::string>{"c"}));
    // 13 is the next after 12, although it is below the 30 of the event before, so it is applied
    // and removes the only part.
    apply_project_event(*core, event("part.deleted", 13, {{"part_id", "s"}}));
    EXPECT_EQ(core->current_state()->revision(), 13);
    EXPECT_TRUE(core->current_state()->parts.empty());
    server.probe_answer = 31;
    {
        std::lock_guard lock(server.mutex);
        server.state = state_at(31);
    }
    // From 13 to 31 is a gap again, which leads to the second probe and the second full fetch.
    apply_project_event(*core, event("part.deleted", 31, {{"part_id", "s"}}));
    EXPECT_EQ(core->current_state()->revision(), 31);

    // A malformed snapshot keeps the state and reconciles (the server is
    // at the replica's revision: nothing is fetched after the probe).
    apply_project_event(*core, event("project.snapshot", 40, {{"other", 1}}));
    // The payload has no "project", so nothing can be taken from it. The probe answers 31, the
    // revision the replica already has, and the fetch count stays at two.
    EXPECT_EQ(core->current_state()->revision(), 31);
    EXPECT_EQ(server.state_fetches.load(), 2);
    EXPECT_EQ(server.probes.load(), 3);
    // The dropped event still counts as seen, so `applied_revision` is 40 while the state stays at
    // 31.
    EXPECT_EQ(core->applied_revision, 40);
    // The usable snapshot is queued as an event with its state at 12. The malformed one leaves no
    // message.
    EXPECT_EQ(kinds(drain(*core->hub.object)),
              (std::vector<std::string>{"Event project.snapshot 12", "Event part.deleted 13",
                                        "Snapshot 31"}));
    // Each gap and each malformed event is logged once, followed by the result of its reconcile.
    // The last is "probe" and not "full", since no state was fetched.
    EXPECT_EQ(log.lines->lines(),
              (std::vector<std::string>{
                  "WARN gap in event stream for project p_0123456789ab: have rev 7, got 9 "
                  "(part.deleted), reconciling",
                  "INFO reconcile[full] p_0123456789ab fetch 0ms, 0 ops, adopted (rev 9)",
                  "WARN gap in event stream for project p_0123456789ab: have rev 13, got 31 "
                  "(part.deleted), reconciling",
                  "INFO reconcile[full] p_0123456789ab fetch 0ms, 0 ops, adopted (rev 31)",
                  "WARN dropping unmodelable event project.snapshot on project p_0123456789ab, "
                  "reconciling: malformed event payload for ProjectStateDto: invalid type: "
                  "null, expected struct ProjectStateDto",
                  "INFO reconcile[probe] p_0123456789ab fetch 0ms, 0 ops, in-sync (rev 31)",
              }));
}

// One event applied on a state of parts "a" (paths "x", "y") and "b": the
// parts after it ("id:path=name,...|group=name[members],..." each) or, after
// "!", the failure logged.
struct EventCase {
    std::string type;
    Json data;
    std::string outcome;
};

std::string describe_parts(const ReplicaState& state) {
    std::string out;
    for (const PartHandle& part : state.parts) {
        // A space goes between parts only, while paths and groups each keep a comma behind them.
        out += out.empty() ? "" : " ";
        out += part->part.id + ":";
        for (const records::PathDto& path : part->paths) {
            out += path.id + "=" + path.name.value_or("-") + ",";
        }
        out += "|";
        for (const records::PathGroupDto& group : part->part.path_groups) {
            // Of a group's members only the number is written: path ids "x" and 5 give "g=G[2]".
            out += group.id + "=" + group.name + "[" + std::to_string(group.path_ids.size()) + "],";
        }
    }
    return out;
}

TEST(ReplicaEvents, PartPathAndProjectEventsAllOrNothing) {
    const Json path_x = {{"id", "x"}, {"name", "X2"}};
    // An event for an unknown part changes no part but still moves the revision to 5. A missing
    // field fails the event, and the first one looked for is named: a rename with just a part id
    // reports the name. Importing an id that already exists appends a second part. In the list of
    // three path changes the first is good and the second is not, so none is applied.
    const std::vector<EventCase> cases = {
        {"part.imported",
         {{"part_id", "c"}, {"part", {{"id", "c"}}}, {"paths", {{{"id", "z"}}}}},
         "a:x=-,y=-,|g=G[0], b:| c:z=-,|"},
        {"part.imported",
         {{"part_id", "a"}, {"part", {{"id", "a"}}}},
         "a:x=-,y=-,|g=G[0], b:| a:|"},
        {"part.imported",
         {{"part", {{"id", "c"}}}, {"paths", nullptr}},
         "!"
         "malformed event payload for PathDto: invalid type: null, expected a sequence"},
        {"part.modifiers.changed",
         {{"part", {{"id", "b"}, {"name", "B"}}}},
         "a:x=-,y=-,|g=G[0], b:|"},
        {"part.modifiers.changed", {{"part", {{"id", "nope"}}}}, "a:x=-,y=-,|g=G[0], b:|"},
        {"part.deleted", {{"part_id", "a"}}, "b:|"},
        {"part.deleted", {{"part_id", "nope"}}, "a:x=-,y=-,|g=G[0], b:|"},
        {"part.deleted", Json::object(), "!event payload has no part_id"},
        {"path.renamed",
         {{"name", "N"}, {"part_id", "a"}, {"path_id", "y"}},
         "a:x=-,y=N,|g=G[0], b:|"},
        {"path.renamed", {{"part_id", "a"}}, "!event payload has no name"},
        {"path.renamed", {{"name", "N"}, {"part_id", "a"}}, "!event payload has no path_id"},
        {"path.modifier.changed", {{"part_id", "a"}, {"path", path_x}}, "a:x=X2,y=-,|g=G[0], b:|"},
        {"path.modifier.changed", {{"path", path_x}}, "!event payload has no part_id"},
        {"paths.modifiers.changed",
         {{"changes",
           {{{"part_id", "a"}, {"path", path_x}},
            {{"part_id", "a"}, {"path", "bad"}},
            {{"part_id", "a"}, {"path", {{"id", "y"}, {"name", "Y2"}}}}}}},
         "!"
         "malformed event payload for PathDto: invalid type: string \"bad\", expected struct "
         "PathDto"},
        {"paths.modifiers.changed", {{"changes", "none"}}, "a:x=-,y=-,|g=G[0], b:|"},
        {"path_group.created",
         {{"part_id", "a"}, {"group", {{"id", "h"}, {"name", "H"}}}},
         "a:x=-,y=-,|g=G[0],h=H[0], b:|"},
        {"path_group.created",
         {{"part_id", "a"}},
         "!"
         "malformed event payload for PathGroupDto: invalid type: null, expected struct "
         "PathGroupDto"},
        {"path_group.renamed",
         {{"group_id", "g"}, {"name", "R"}, {"part_id", "a"}},
         "a:x=-,y=-,|g=R[0], b:|"},
        {"path_group.renamed", Json::object(), "!event payload has no group_id"},
        {"path_group.deleted", {{"group_id", "g"}, {"part_id", "a"}}, "a:x=-,y=-,| b:|"},
        {"path_group.changed",
         {{"group_id", "g"}, {"path_ids", {"x", 5}}, {"part_id", "a"}},
         "a:x=-,y=-,|g=G[2], b:|"},
        {"path_group.changed", {{"group_id", "g"}}, "!event payload has no part_id"},
        {"project.renamed", {{"name", "N"}}, "!unhandled event: project.renamed"},
    };
    for (const EventCase& c : cases) {
        SCOPED_TRACE(c.type + " " + c.data.dump());
        CapturedLog log({kReplicaLog});
        auto state = state_at(4, {"a", "b"});
        // Part a gets two unnamed paths and an empty group, and b stays bare. This is the text
        // "a:x=-,y=-,|g=G[0], b:|" that the outcomes start from.
        state.parts[0].paths = {records::PathDto{}, records::PathDto{}};
        state.parts[0].paths[0].id = "x";
        state.parts[0].paths[1].id = "y";
        state.parts[0].part.path_groups = {records::PathGroupDto{"g", "G", {}, {}}};
        // The reconcile after a failure finds the server where the replica is.
        FakeServerSide server;
        // Equal to the replica's revision, so the reconcile ends after the probe. A fetch would
        // replace the state and hide whether the failed event had touched it.
        server.probe_answer = 4;
        auto core = bare_core(state, server.actions());
        const SharedState before = core->current_state();
        apply_project_event(*core, event(c.type, 5, c.data));
        if (c.outcome.starts_with("!")) {
            // Compares pointers: after a failure the very same state is still published, not an
            // equal copy.
            EXPECT_EQ(core->current_state(), before);
            EXPECT_EQ(log.lines->lines(),
                      (std::vector<std::string>{
                          "WARN dropping unmodelable event " + c.type +
                          " on project p_0123456789ab, reconciling: " + c.outcome.substr(1)}));
        } else {
            // Reaching 5 is checked beside the parts, because an event that finds nothing to
            // change must still advance the revision, or the next one would look like a gap.
            EXPECT_EQ(describe_parts(*core->current_state()), c.outcome);
            EXPECT_EQ(core->current_state()->revision(), 5);
            EXPECT_TRUE(log.lines->lines().empty());
            // A part the event does not replace is shared with the state
            // before.
            for (const PartHandle& part : core->current_state()->parts) {
                // b is replaced only by its own modifiers event. After the delete of a it has
                // moved to the front, so it is found by id here rather than by index.
                if (part->part.id == "b" && c.type != "part.modifiers.changed") {
                    EXPECT_EQ(part, before->parts[1]);
                }
            }
        }
        // The earlier state is read once more, to catch a change made in place to a record both
        // states share.
        EXPECT_EQ(describe_parts(*before), "a:x=-,y=-,|g=G[0], b:|");
    }
}

TEST(ReplicaEvents, ProjectClientsAndDirtyReadLeniently) {
    // 3000000000 does not fit an int32 (at most 2147483647) and reads as 0. Text is trimmed and
    // parsed, so " -2 " gives -2. True counts as 1, and null and the fraction 2.5 give 0.
    const std::vector<std::pair<Json, int32_t>> clients = {
        {3000000000LL, 0}, {"4", 4}, {" -2 ", -2}, {true, 1}, {Json(), 0}, {2.5, 0}};
    for (const auto& [value, expected] : clients) {
        // A new core for each value, so revision 2 is the next one each time.
        auto core = bare_core(state_at(1));
        apply_project_event(*core, event("project.opened", 2, {{"clients", value}}));
        EXPECT_EQ(core->current_state()->project.clients, expected) << value.dump();
    }
    auto core = bare_core(state_at(1));
    // Spaces and case are ignored in the text. No path is sent, and the project is left without
    // one rather than with an empty string.
    apply_project_event(*core, event("project.persistence.changed", 2, {{"dirty", " TRUE "}}));
    EXPECT_TRUE(core->current_state()->project.dirty);
    EXPECT_FALSE(core->current_state()->project.path.has_value());
}

TEST(ReplicaEvents, JobEventsGoToTheNotifyQueueUntouched) {
    auto core = bare_core(state_at(1));
    subscription::JobEvent job;
    job.type = "toolpath.job.completed";
    // The job has no data at all, yet it is queued: it is not read before the notify thread
    // delivers it.
    apply_project_event(*core, job);
    // An ack leaves no message and moves no revision.
    apply_project_event(*core, subscription::Ack{});
    EXPECT_EQ(kinds(drain(*core->hub.object)),
              (std::vector<std::string>{"Job toolpath.job.completed"}));
    EXPECT_EQ(core->applied_revision, 1);
}

TEST(ReconcileTarget, AdoptionsTakeNoOlderStatesAndOperationsOfTheSameRevision) {
    auto core = bare_core(state_at(5, {"a"}, {"op1"}));
    const SharedState before = core->current_state();
    // An older state is refused and announces nothing, as it would take the replica back from 5 to
    // 4.
    EXPECT_FALSE(core->adopt_state(state_at(4)));
    EXPECT_TRUE(drain(*core->hub.object).empty());
    records::OperationDto fetched;
    fetched.id = "op2";
    // Operations read at 6 do not fit the parts held at 5, so they are refused. The same list is
    // taken when it was read at 5.
    EXPECT_FALSE(core->adopt_operations({fetched}, 6));
    EXPECT_TRUE(core->adopt_operations({fetched}, 5));
    EXPECT_EQ(core->current_state()->operations.at(0)->id, "op2");
    // Only the operations are replaced; the part is still the same shared record.
    EXPECT_EQ(core->current_state()->parts.at(0), before->parts.at(0));
    EXPECT_TRUE(core->adopt_state(state_at(6)));
    EXPECT_EQ(core->current_state()->revision(), 6);
    // The state held from before the adoptions still lists op1.
    EXPECT_EQ(before->operations.at(0)->id, "op1");
    // A state read at the replica's own revision brings what the server
    // computes and no event carries.
    EXPECT_TRUE(core->adopt_state(state_at(6, {"a"})));
    EXPECT_EQ(core->current_state()->parts.size(), 1u);
    // One snapshot for each adoption that was taken, and none for the two refused. Adopting
    // operations leaves the revision at 5.
    EXPECT_EQ(kinds(drain(*core->hub.object)),
              (std::vector<std::string>{"Snapshot 5", "Snapshot 6", "Snapshot 6"}));
    EXPECT_FALSE(core->is_closed());
    EXPECT_TRUE(close_project_replica(*core));
    EXPECT_TRUE(core->is_closed());
}

// The values the server computes that an event leaves out: a path's
// modifier (a dogbone) moves its part's bounds, read at once at the
// event's revision; a new operation, a setup change and the delete of a
// part an operation holds an edge or island on change the operations'
// validation, depths and edges, which the operations check refetches.
TEST(ReplicaEvents, WhatAnEventLeavesOutIsReadAfterIt) {
    {
        auto state = state_at(4, {"a"});
        state.parts[0].paths = {records::PathDto{}};
        state.parts[0].paths[0].id = "x";
        FakeServerSide server;
        server.probe_answer = 5;
        // The server's copy differs only in its revision, 5, and the part's width, so the width
        // checked below can only have come from the fetch.
        server.state = state;
        server.state.project.revision = 5;
        server.state.parts[0].part.width = 126.0;
        auto core = bare_core(state, server.actions());
        apply_project_event(
            *core, event("path.modifier.changed", 5, {{"part_id", "a"}, {"path", {{"id", "x"}}}}));
        // The event is applied and the state read on this thread, so the count is already final.
        // No probe is needed, since the event itself tells that something is missing.
        EXPECT_EQ(server.state_fetches.load(), 1);
        EXPECT_EQ(server.probes.load(), 0);
        EXPECT_EQ(core->current_state()->revision(), 5);
        // The event has brought the state to 5 by itself, and the fetched state is at 5 too, so
        // this relies on adopting a state of an equal revision.
        EXPECT_EQ(core->current_state()->parts.at(0)->part.width, 126.0);
        // The full state brings the operations along, so no separate check of them is left
        // waiting.
        EXPECT_FALSE(core->watchdog.object->ops_check_pending.load());
    }
    struct Case {
        std::string type;
        Json data;
        bool refetch;
    };
    // A setup change asks for the check when it carries the stock, but not with just a machine id
    // and an empty operations list. Deleting c asks for none, as no operation refers to it.
    const std::vector<Case> cases = {
        {"operation.created", {{"operation", {{"id", "op3"}}}}, true},
        {"operation.duplicated", {{"operation", {{"id", "op3"}}}}, true},
        {"project.setup.changed", {{"stock", {{"x", 200}, {"y", 100}, {"z", 12}}}}, true},
        {"project.setup.changed", {{"machine_id", "m"}, {"operations", Json::array()}}, false},
        {"part.deleted", {{"part_id", "a"}}, true},
        {"part.deleted", {{"part_id", "b"}}, true},
        {"part.deleted", {{"part_id", "c"}}, false},
        {"path.renamed", {{"name", "N"}, {"part_id", "a"}, {"path_id", "x"}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type + " " + c.data.dump());
        // op1 cuts along a path of part a, op2 keeps part b's path as an
        // island.
        auto state = state_at(4, {"a", "b", "c"}, {"op1", "op2"});
        state.parts[0].paths = {records::PathDto{}};
        state.parts[0].paths[0].id = "x";
        // op1 refers to part a by its edge and op2 to part b by an island, so the two deletes that
        // need the check cover one kind of reference each.
        state.operations[0].edge = records::PathRefDto{"a", "x"};
        state.operations[1].islands = {records::PathRefDto{"b", "y"}};
        FakeServerSide server;
        auto core = bare_core(state, server.actions());
        apply_project_event(*core, event(c.type, 5, c.data));
        EXPECT_EQ(core->current_state()->revision(), 5);
        // No watchdog thread runs on this core, so the flag stays as the event left it and can be
        // read directly.
        EXPECT_EQ(core->watchdog.object->ops_check_pending.load(), c.refetch);
        // The check waits for the watchdog; applying these events reads no full state.
        EXPECT_EQ(server.state_fetches.load(), 0);
    }
}

// A part or a path group that an undo brings back returns to the place its
// delete took it from, as it does on the server; a new one is appended. A
// full read of the state between the delete and the undo keeps the place.
TEST(ReplicaEvents, APartOrPathGroupBroughtBackTakesItsFormerPlace) {
    // Carries no path groups, so a part that comes back this way has none, even if it had some
    // before its delete.
    const auto part_event = [](const std::string& id) {
        return Json{{"part_id", id}, {"part", {{"id", id}}}, {"paths", Json::array()}};
    };
    const auto group_event = [](const std::string& id) {
        return Json{{"part_id", "a"}, {"group", {{"id", id}, {"name", id}}}};
    };
    const auto group_deleted = [](const std::string& id) {
        return Json{{"part_id", "a"}, {"group_id", id}};
    };
    struct Step {
        std::string type;
        Json data;
    };
    struct Case {
        std::string label;
        std::vector<Step> steps;
        // When set, the full read is taken after the first step, which is between the delete and
        // the undo.
        bool read_between;
        std::string outcome;
    };
    // In the case of two deletes, a leaves from the first place and c then from the second, behind
    // b. Undone in reverse, c goes back behind b and a in front of it, which gives a, b, c. Parts
    // d and group k were never deleted, so they go to the end.
    const std::vector<Case> cases = {
        // A part brought back has what its event carries: no groups here.
        {"the first part",
         {{"part.deleted", {{"part_id", "a"}}}, {"part.imported", part_event("a")}},
         false,
         "a:| b:| c:|"},
        {"a middle part, after a full read",
         {{"part.deleted", {{"part_id", "b"}}}, {"part.imported", part_event("b")}},
         true,
         "a:|g=g[0],h=h[0], b:| c:|"},
        {"a new part",
         {{"part.imported", part_event("d")}},
         false,
         "a:|g=g[0],h=h[0], b:| c:| d:|"},
        {"two deletes undone in turn",
         {{"part.deleted", {{"part_id", "a"}}},
          {"part.deleted", {{"part_id", "c"}}},
          {"part.imported", part_event("c")},
          {"part.imported", part_event("a")}},
         false,
         "a:| b:| c:|"},
        {"the first path group",
         {{"path_group.deleted", group_deleted("g")}, {"path_group.created", group_event("g")}},
         false,
         "a:|g=g[0],h=h[0], b:| c:|"},
        {"a new path group",
         {{"path_group.created", group_event("k")}},
         false,
         "a:|g=g[0],h=h[0],k=k[0], b:| c:|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto state = state_at(4, {"a", "b", "c"});
        // Two groups, so that g coming back in front of h can be told from g being appended.
        state.parts[0].part.path_groups = {records::PathGroupDto{"g", "g", {}, {}},
                                           records::PathGroupDto{"h", "h", {}, {}}};
        auto core = bare_core(state);
        int64_t revision = 4;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            // The revision goes up by one with each step, so no step is taken for a gap or as
            // stale.
            apply_project_event(*core, event(c.steps[i].type, ++revision, c.steps[i].data));
            if (c.read_between && i == 0) {
                // The state is turned into a record and adopted at its own revision, which
                // rebuilds it. The former place therefore has to survive a state that knows
                // nothing of the deleted part.
                records::ProjectStateDto read = core->current_state()->to_dto();
                ASSERT_TRUE(core->adopt_state(std::move(read)));
            }
        }
        EXPECT_EQ(core->current_state()->revision(), revision);
        EXPECT_EQ(describe_parts(*core->current_state()), c.outcome);
    }
}

// The watchdog of a bare core, on its own thread, with a manual clock.
struct WatchedCore {
    // Members are destroyed in reverse order: the thread goes first, then the core, then the
    // server its actions point to. Moving `server` below `core` would leave the actions with a
    // dead object.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    FakeServerSide server;
    std::shared_ptr<ReplicaCore> core;
    lib_base::NamedThread thread;

    explicit WatchedCore(records::ProjectStateDto state) {
        // The actions point into this object, so it has to stay where it was built. The 2 s is the
        // watchdog's period, counted on the manual clock.
        core = bare_core(std::move(state), server.actions(), 2s, clock);
        // The thread holds its own share of the watchdog, so its loop does not depend on the core
        // being alive.
        auto watchdog = core->watchdog.object;
        thread = lib_base::NamedThread(
            "velloran-reconcile-test",
            [watchdog](const lib_base::StopSignal&) { watchdog_loop(*watchdog); });
        // The thread has to settle before the clock is first moved, or an advance could come
        // before it has begun to wait.
        EXPECT_TRUE(clock->settle());
    }
    ~WatchedCore() {
        // Stops the loop through the watchdog itself, as the thread's lambda ignores its stop
        // signal. Joining comes after, while the server and the clock still exist.
        core->watchdog.object->stop();
        thread.join_for(20s);
    }
    // Moves the clock in steps of `step` until `done` or `limit`; the time
    // from the start when `done` first held.
    template <class Done>
    Duration run_until(Done done, Duration step, Duration limit) {
        for (Duration t = 0s; t < limit; t += step) {
            // Checked before each step, so the time returned is exact to one `step`. Reaching
            // `limit` also returns the time, and a condition that never held shows up as a wrong
            // time in the caller. A `done` that stays false just moves the clock by `limit`.
            if (done()) {
                return clock->since_start();
            }
            clock->advance(step);
            // Lets the thread finish what the step set off before `done` is looked at again;
            // otherwise a pass could be seen one step late.
            EXPECT_TRUE(clock->settle());
        }
        return clock->since_start();
    }
};

TEST(ReconcileWatchdog, APassFollowsThePauseAfterTheLastEvent) {
    CapturedLog log({kWatchdogLog});
    WatchedCore w(state_at(4, {"a"}));
    w.server.probe_answer = 7;  // the events below bring the replica there
    // The events come at 0 s, 1 s and 1.5 s. Each one moves the pass to 2 s after itself, so the
    // only pass is due at 1.5 s + 2 s = 3.5 s.
    for (int64_t r : {5, 6, 7}) {
        apply_project_event(*w.core, event("project.opened", r, {{"clients", 1}}));
        if (r == 5) {
            w.run_until([] { return false; }, 100ms, 1s);
        } else if (r == 6) {
            w.run_until([] { return false; }, 100ms, 500ms);
        }
    }
    const Duration at = w.run_until([&] { return w.server.probes.load() > 0; }, 100ms, 10s);
    EXPECT_EQ(std::chrono::round<std::chrono::milliseconds>(at), 3500ms);
    // In sync: not re-armed, and nothing more runs.
    EXPECT_FALSE(w.core->watchdog.object->deadline().has_value());
    // Five more seconds, over twice the period, bring no second probe.
    w.run_until([] { return false; }, 1s, 5s);
    EXPECT_EQ(w.server.probes.load(), 1);
    EXPECT_EQ(w.server.state_fetches.load(), 0);
    EXPECT_EQ(log.lines->lines(),
              (std::vector<std::string>{
                  "INFO reconcile[probe] p_0123456789ab fetch 0ms, 0 ops, in-sync (rev 7)"}));
}

TEST(ReconcileWatchdog, AnImportBeforeASelectorRefetchesTheOperationsAfter150ms) {
    CapturedLog log({kWatchdogLog});
    auto state = state_at(4, {}, {"op1", "op2"});
    // Set, although empty, which makes op1 an operation with matched paths. op2 is left without,
    // so the imported part matters only for the first.
    state.operations[0].matched_paths = std::vector<records::PathRefDto>{};
    WatchedCore w(state);
    w.server.operations = state.operations;
    // A name only the server has, on the operation the import does not concern, shows that the
    // whole list is taken over.
    w.server.operations[1].name = "from the server";
    // The revision the replica has after the import. Operations read at another revision would be
    // refused.
    w.server.operations_revision = 5;
    apply_project_event(*w.core,
                        event("part.imported", 5, {{"part_id", "c"}, {"part", {{"id", "c"}}}}));
    // The flag is raised as the event is applied, before the clock has moved.
    EXPECT_TRUE(w.core->watchdog.object->ops_check_pending.load());
    // Steps of 10 ms, because the steps of 100 ms used elsewhere could not hit 150 ms.
    const Duration at =
        w.run_until([&] { return w.server.operation_fetches.load() > 0; }, 10ms, 5s);
    EXPECT_EQ(std::chrono::round<std::chrono::milliseconds>(at), 150ms);
    EXPECT_EQ(w.core->current_state()->operations.at(1)->name, "from the server");
    // The operations are fetched straight away, without asking for the revision first.
    EXPECT_EQ(w.server.probes.load(), 0);
    // Armed again at the longer of the period and 2 s.
    const auto deadline = w.core->watchdog.object->deadline();
    ASSERT_TRUE(deadline.has_value());
    // The period of this core is itself 2 s, so both values give the same deadline.
    EXPECT_EQ(*deadline - w.clock->now(), 2s);
    EXPECT_EQ(log.lines->lines(),
              (std::vector<std::string>{
                  "INFO reconcile[ops] p_0123456789ab fetch 0ms, 2 ops, adopted (rev 5)"}));
}

TEST(ReconcileWatchdog, SlowFetchesAreWarnedFromOneHundredAndFiftyMilliseconds) {
    // One time on each side of the limit: 180 ms is a warning marked SLOW, 149 ms an ordinary
    // line.
    for (const auto& [took, line] : std::vector<std::pair<Duration, std::string>>{
             {180ms,
              "WARN reconcile[full] p_0123456789ab SLOW: fetch 180ms, 0 ops, adopted (rev 9)"},
             {149ms, "INFO reconcile[full] p_0123456789ab fetch 149ms, 0 ops, adopted (rev 9)"}}) {
        CapturedLog log({kWatchdogLog});
        WatchedCore w(state_at(4));
        // Ahead of the replica's 4, so the probe is followed by a full fetch, the one being timed.
        w.server.probe_answer = 9;
        w.server.state = state_at(9);
        // Moves the clock from inside the fetch, so the fetch seems to last exactly `took` without
        // any real waiting. `took` is copied into the hook.
        w.server.during_fetch = [&w, took = took] { w.clock->advance(took); };
        schedule_reconcile(*w.core->watchdog.object, 2s);
        // The counter goes up as the fetch begins; the settle at the end of the step is what lets
        // the pass finish before the checks below.
        w.run_until([&] { return w.server.state_fetches.load() > 0; }, 100ms, 5s);
        EXPECT_EQ(w.core->current_state()->revision(), 9);
        EXPECT_EQ(log.lines->lines(), (std::vector<std::string>{line}));
    }
}

TEST(ReplicaWaits, ReturnAtOnceTimeOutOrFailWhenClosed) {
    // The last argument bounds the waits to 2 s of real time, which the timeout further down uses
    // up in full.
    auto core = bare_core(state_at(41), {}, std::nullopt, steady_watchdog_clock(), 2s);
    // Revisions at or below the state's 41 return without waiting.
    EXPECT_TRUE(wait_for_replica_revision(*core, 41));
    EXPECT_TRUE(wait_for_replica_events(*core, 3));
    const auto start = std::chrono::steady_clock::now();
    const auto timed_out = wait_for_replica_revision(*core, 42);
    // Only the lower bound is checked, as a loaded machine may take longer than 2 s.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 2s);
    ASSERT_FALSE(timed_out);
    EXPECT_EQ(timed_out.error().api.kind, ApiErrorKind::ReplicaSyncTimeout);
    EXPECT_EQ(fmt_client_error(timed_out.error()),
              "replica_sync_timeout: replica reached revision 41 but the write expected 42 "
              "within 2s");

    // A wait without a bound ends when the event comes, or at close.
    auto unbounded = bare_core(state_at(41));
    std::optional<rest::ClientResult<void>> result;
    std::thread waiter([&] { result = wait_for_replica_revision(*unbounded, 43); });
    // 42 is not yet the 43 waited for, so the waiter has to go on waiting and is ended by the
    // close. If the thread starts only after the close, the result is the same.
    apply_project_event(*unbounded, event("project.opened", 42));
    EXPECT_TRUE(close_project_replica(*unbounded));
    waiter.join();
    // `result` is written by the waiter without a lock, so it may be read only after the join.
    ASSERT_TRUE(result.has_value());
    ASSERT_FALSE(*result);
    EXPECT_EQ(fmt_client_error(result->error()),
              "project p_0123456789ab was closed before revision 43 arrived");
    // Closing fails only waits that cannot be met any more: 42 has been reached and still
    // succeeds.
    EXPECT_TRUE(wait_for_replica_revision(*unbounded, 42));
}

TEST(ReplicaWaits, EventsWaitForTheStateToo) {
    auto core = bare_core(state_at(41), {}, std::nullopt, steady_watchdog_clock(), 20s);
    std::optional<rest::ClientResult<void>> result;
    {
        std::lock_guard lock(core->state_mutex);
        // Puts the events ahead of the state by hand: 42 counts as applied while the state is
        // still at 41. A wait that looked only at this number would return before the state can be
        // read.
        core->applied_revision = 42;
    }
    std::thread waiter([&] { result = wait_for_replica_events(*core, 42); });
    // Still taken as the next event, because it is judged against the state's 41. It brings the
    // state to 42 and ends the wait.
    apply_project_event(*core, event("project.opened", 42));
    waiter.join();
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(*result);
}

TEST(ReplicaWaits, CreatedEntityLookupsTakeTheNewestEntryOfTheWindow) {
    auto core = bare_core(state_at(42, {}, {"op1"}));
    // Leaves three created entries, at 43, 44 and 45, each with its part in the state.
    for (int64_t r : {43, 44, 45}) {
        const std::string id = "part" + std::to_string(r);
        apply_project_event(*core,
                            event("part.imported", r, {{"part_id", id}, {"part", {{"id", id}}}}));
    }
    // The window leaves out its lower end: (42, 45] covers all three entries, and the newest is
    // taken first.
    const auto part = find_created_part(*core, 42, 45);
    ASSERT_TRUE(part) << fmt_client_error(part.error());
    EXPECT_EQ(part->part.id, "part45");
    // A lookup uses up the entry it returns, so asking again gives the next older one, part44.
    EXPECT_EQ(core->created.size(), 2u);
    const auto again = find_created_part(*core, 42, 45);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->part.id, "part44");

    // Just part43 is left. It is a part, so the search among the operations fails by naming it,
    // and the existing op1 is not offered instead.
    const auto wrong_kind = find_created_operation(*core, 42, 45);
    ASSERT_FALSE(wrong_kind);
    EXPECT_EQ(fmt_client_error(wrong_kind.error()), "created entity part43 absent from replica");
    // From 45 to 45 the window is empty, which is an error of its own, apart from an entity that
    // cannot be found.
    const auto none = find_created_operation(*core, 45, 45);
    ASSERT_FALSE(none);
    EXPECT_EQ(fmt_client_error(none.error()), "no created entity in revisions (45, 45]");
}

// An event stream the test plays: every subscribe is acknowledged and
// every frame the client sends is written down.
struct ScriptedStream {
    // Guards both lists, as frames and connections may come from threads of the client while the
    // test reads.
    std::mutex mutex;
    std::vector<lib_service::WsCallbacks> peers;
    std::vector<std::string> sent;

    class Connection final : public lib_service::WsConnection {
      public:
        Connection(ScriptedStream& stream, lib_service::WsCallbacks peer)
            : stream_(stream), peer_(std::move(peer)) {}
        void send(const Json& frame) override {
            {
                // The lock ends before the ack is played. A frame sent from inside that callback
                // comes back to this method, and a plain mutex cannot be taken twice by one
                // thread.
                std::lock_guard lock(stream_.mutex);
                stream_.sent.push_back(frame["type"].get<std::string>());
            }
            if (frame["type"] == "subscribe") {
                peer_.on_frame(Json{{"type", "ack"}, {"for", "subscribe"}, {"ok", true}});
            }
        }
        void close() override {}

      private:
        // A reference, so the stream has to outlive its connections; the tests declare it before
        // they open the project.
        ScriptedStream& stream_;
        lib_service::WsCallbacks peer_;
    };

    subscription::Connector connector() {
        return [this](lib_service::WsCallbacks callbacks)
                   -> std::expected<std::shared_ptr<lib_service::WsConnection>, std::string> {
            std::lock_guard lock(mutex);
            // Copied for the test first and moved into the connection after, so both have working
            // callbacks.
            peers.push_back(callbacks);
            return std::make_shared<Connection>(*this, std::move(callbacks));
        };
    }
    lib_service::WsCallbacks peer(size_t i) {
        // The callbacks are returned as a copy, so the test calls them after the lock has been
        // released.
        std::lock_guard lock(mutex);
        return peers.at(i);
    }
    std::vector<std::string> frames() {
        std::lock_guard lock(mutex);
        return sent;
    }
};

ReplicaOptions scripted(ScriptedStream& stream) {
    ReplicaOptions options;
    options.connector = stream.connector();
    // Returns at once with whether a stop was requested, so no retry pause costs real time and a
    // stop is still noticed.
    options.subscription.sleep = [](std::chrono::nanoseconds, const lib_base::StopSignal& stop) {
        return stop.stop_requested();
    };
    return options;
}

TEST(ReplicaLifecycle, AFailedReadUnsubscribesAndLeavesNothing) {
    FakeServer rest([](const SeenRequest&, size_t) {
        return json_answer(404, R"({"code":"not_found","message":"no project p_x"})");
    });
    const auto t = velloran_client::testing::test_client(rest.url());
    ScriptedStream stream;
    const auto opened = open_project_replica(t.client, "p_x", true, scripted(stream));
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().api.kind, ApiErrorKind::NotFound);
    // The subscription is made before the project is read, so no event can fall between the two.
    // The failed read therefore has to take it back, and has done so by the time the call returns.
    EXPECT_EQ(stream.frames(), (std::vector<std::string>{"subscribe", "unsubscribe"}));
}

// Closes its own project from its first part change.
class ClosingListener final : public Recorder {
  public:
    // Weak, because the core's hub holds this listener: a shared pointer back would keep the two
    // alive for good.
    std::weak_ptr<ReplicaCore> core;
    std::optional<rest::ClientResult<void>> closed;
    void on_part_changed(const records::PartStateDto& part) override {
        // Runs on the notify thread, the one the close has to end, so a close that joined it from
        // here would wait for itself. The result is stored before the line is recorded, which is
        // what lets the test read it after waiting for the lines.
        closed = close_project_replica(*core.lock());
        Recorder::on_part_changed(part);
    }
};

TEST(ReplicaLifecycle, AListenerClosesItsOwnProjectAndTheReleaseIsSentOnce) {
    CapturedLog log({kReplicaLog});
    const std::string state = R"({"id":"p_1","revision":3,"parts":[{"id":"a","name":"A"}]})";
    // The read is answered with the project at revision 3, and each other request, here the
    // release, with an empty 204.
    FakeServer rest([&](const SeenRequest& request, size_t) {
        if (request.method == "GET") {
            return json_answer(200, state);
        }
        return velloran_client::testing::answer(204);
    });
    const auto t = velloran_client::testing::test_client(rest.url());
    ScriptedStream stream;
    auto opened = open_project_replica(t.client, "p_1", true, scripted(stream));
    ASSERT_TRUE(opened) << fmt_client_error(opened.error());
    auto listener = std::make_shared<ClosingListener>();
    // Set before the listener is added, since the first part change uses it.
    listener->core = opened->core;
    add_project_listener(*opened->core, listener);
    // Revision 4 follows the 3 that was read, so the event is applied directly and no reconcile
    // gets in between.
    stream.peer(0).on_frame(
        Json{{"type", "part.modifiers.changed"},
             {"project_id", "p_1"},
             {"revision", 4},
             {"data", {{"part_id", "a"}, {"part", {{"id", "a"}, {"name", "A2"}}}}}});
    // The listener's close ends the notify thread after its call: the
    // snapshot owed for the event still comes.
    EXPECT_EQ(listener->wait_for(2),
              (std::vector<std::string>{"part_changed a A2", "snapshot rev 4"}));
    // The order is checked as well: first the watchdog, then the listener thread, then the event
    // stream, and the server is told last.
    const auto lines = log.lines->wait_for(4);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "INFO closing project p_1: stopping the reconcile watchdog",
                         "INFO closing project p_1: stopping the listener thread",
                         "INFO closing project p_1: closing the event stream",
                         "INFO closing project p_1: releasing it on the server",
                     }));
    ASSERT_TRUE(listener->closed.has_value());
    EXPECT_TRUE(*listener->closed);
    // A second close succeeds too but does nothing: the log stays at four lines and no other
    // request or frame is sent.
    EXPECT_TRUE(close_project_replica(*opened->core));
    EXPECT_EQ(log.lines->lines().size(), 4u);
    const auto requests = rest.requests();
    // One read and one release, although the project was closed twice.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(requests[1].target, "/projects/p_1:close");
    EXPECT_EQ(requests[1].body, R"({"force":true})");
    // The key itself differs from run to run, so the test only asks that one was sent.
    EXPECT_FALSE(requests[1].header("Idempotency-Key").empty());
    EXPECT_EQ(stream.frames(), (std::vector<std::string>{"subscribe", "unsubscribe"}));
    // The last state can still be read after the close, with the event that set it off applied.
    EXPECT_EQ(replica_project(*opened->core).revision, 4);
}

}  // namespace
}  // namespace velloran_client::project::project_replica_test
