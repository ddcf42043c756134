// The event stream. Without sockets: client frames and their answers, the
// fan-out of a project's events, resync, subscriber counts, channel
// broadcasts and the heartbeat; each connection's outbox has no drainer
// there, so what was posted stays queued where the test reads it. Then over
// loopback sockets to a launched server: the upgrade, the connection task
// and the release of connections that end.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net_support.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "lib_service/ws_client.hpp"
#include "rid_uri/project/project.hpp"
#include "test_support.hpp"
#include "velloran_server/http/support/commands.hpp"
#include "velloran_server/launch/launch.hpp"
#include "velloran_server/ws/event_hub.hpp"
#include "velloran_server/ws/heartbeat.hpp"
#include "velloran_server/ws/socket.hpp"

namespace velloran_server::event_hub_test {
namespace {

using core::ProjectEvent;
using core::registry::ProjectRegistry;
using nlohmann::ordered_json;
namespace ev = core::events;

// Remembers how the outbox was closed.
class RecordingSink final : public lib_service::OutboxSink {
  public:
    // Reports success and keeps nothing: the tests read messages from the outbox's queue, not from
    // the sink.
    std::expected<void, std::string> send(const lib_service::SharedText&) override { return {}; }
    // Appends instead of overwriting, so a second close would show up as a second entry and fail
    // the tests that expect exactly one.
    void close(uint16_t code, std::string_view reason) override {
        std::lock_guard lock(mutex);
        closes.emplace_back(code, std::string(reason));
    }
    // Returns a copy made under the lock, so the caller can compare it without holding the mutex.
    std::vector<std::pair<uint16_t, std::string>> closed() {
        std::lock_guard lock(mutex);
        return closes;
    }

  private:
    std::mutex mutex;
    std::vector<std::pair<uint16_t, std::string>> closes;
};

// A command whose apply renames `count` times.
class RenameCommand final : public core::session::UndoableCommand {
  public:
    // A count of n yields the names "name 0" to "name n-1"; a count of 0 would yield no events
    // from the command itself.
    explicit RenameCommand(int count) : count_(count) {}
    std::string description() const override { return "Rename"; }
    std::expected<std::vector<ProjectEvent>, core::session::ServerError> apply(
        core::session::ProjectSession&) override {
        // The session is left untouched and the renames are only returned. The persistence and
        // undo state events that the tests also see are added when the command is applied, not
        // here.
        std::vector<ProjectEvent> out;
        for (int i = 0; i < count_; ++i)
            out.emplace_back(ev::OperationRenamed{"op", "name " + std::to_string(i)});
        return out;
    }
    std::expected<std::vector<ProjectEvent>, core::session::ServerError> revert(
        core::session::ProjectSession&) override {
        return std::vector<ProjectEvent>{};
    }

  private:
    int count_;
};

// The test's end of one connection. It shares ownership of the sink and the connection, so both
// can still be inspected after the hub has dropped the connection.
struct Client {
    uint64_t id = 0;
    std::shared_ptr<RecordingSink> sink;
    ws::SharedConnection connection;

    // Reading takes nothing off the queue, so counts and indexes include everything since the
    // connection was made, beginning with the first answer. Tests that look at later frames note
    // the count beforehand.
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (auto& entry : connection->outbox()->queued())
            out.push_back(entry.text);
        return out;
    }
    std::vector<ordered_json> frames() const {
        std::vector<ordered_json> out;
        for (const auto& text : texts())
            out.push_back(ordered_json::parse(text));
        return out;
    }
    // Needs at least one queued frame, since back() on an empty vector is undefined. It returns a
    // copy because the vector from frames() is a temporary.
    ordered_json last() const { return frames().back(); }
    size_t count() const { return connection->outbox()->queued().size(); }
};

// A hub and registry driven directly on the test's thread. The member order matters: the hub's
// initializer uses the registry. The clock captures this, so a fixture must stay where it was
// built and not be copied or moved.
struct HubFixture {
    lib_service::UtcTimestamp now{1'700'000'000, 0};
    // The argument is the grace in milliseconds: after a disconnect the tests expect a deadline at
    // least 30000 past the registry's now_ms().
    std::shared_ptr<ProjectRegistry> registry = std::make_shared<ProjectRegistry>(30000);
    // The clock reads the member at the time of the call, so a test moves the hub's time just by
    // assigning to now.
    std::shared_ptr<ws::EventHub> hub = ws::EventHub::create(registry, [this] { return now; });
    uint64_t next_id = 1;

    // Without this hook, closing a project would send no project.closed frame to the subscribers
    // of the projects channel.
    HubFixture() { registry->add_project_closed_hook(ws::project_closed_broadcaster(hub)); }

    // Ids count up from 1 within a fixture, so no two of its clients share one.
    Client connect() {
        Client client;
        client.id = next_id++;
        client.sink = std::make_shared<RecordingSink>();
        client.connection = std::make_shared<ws::HubConnection>(
            lib_service::Outbox::create(client.sink, lib_service::kOutboxCapacity), now);
        // Frames are handled by connection id, so a client must be in the hub's table before it
        // sends; a frame for an unknown id is dropped without an answer.
        hub->insert_connection(client.id, client.connection);
        return client;
    }
    // A newly registered project already has an HTTP holder counted in its session's clients.
    // Tests that want the last subscriber's leaving to matter store 0 there first.
    core::registry::RegisteredProject open() {
        return registry->register_new_project(
            rid_uri::project::Project::create("P", "Oak", rid_uri::project::Vec3{300, 200, 12},
                                              rid_uri::project::Machine::create("M")));
    }
    void send(const Client& client, const std::string& text) {
        // Runs the handler on the calling thread, so the answer is already queued when this
        // returns. It also means that a resync waiting for a permit blocks its caller.
        ws::handle_client_frame(*hub, client.id, text);
    }
    void subscribe(const Client& client, const std::string& id) {
        // The id is pasted into the JSON without escaping, so it must not contain quotes,
        // backslashes or control characters.
        send(client, R"({"type":"subscribe","project_id":")" + id + R"("})");
    }
};

// Commits one command and so advances the revision by more than count: the undo state event
// follows the renames, and the commit that first makes the project dirty adds a persistence event.
// On a fresh project a count of 2 gives revisions 1 to 4; a further count of 1 gives 5 and 6. The
// assertion leaves only this helper, not the calling test.
void publish(core::session::ProjectSession& session, int count) {
    ASSERT_TRUE(
        http::support::apply_undoable_command(session, std::make_unique<RenameCommand>(count)));
}

// The text with the time stamp's value replaced by "T".
std::string without_ts(std::string text) {
    const std::string key = R"("ts":")";
    // Only the first time stamp is replaced, and a text without one comes back unchanged.
    const size_t start = text.find(key);
    if (start == std::string::npos)
        return text;
    // The value starts after its opening quote and runs to the next quote, so "ts":"abc","data"
    // becomes "ts":"T","data". The quotes themselves stay.
    const size_t value = start + key.size();
    return text.replace(value, text.find('"', value) - value, "T");
}

TEST(EventHub, SubscribeAnswersAndCounts) {
    HubFixture f;
    auto project = f.open();
    const auto client = f.connect();

    f.subscribe(client, project.id);
    // Comparing the raw text also pins the order of the fields. The revision is 0 because nothing
    // has been committed yet.
    EXPECT_EQ(client.texts().back(), R"({"type":"ack","for":"subscribe","ok":true,"project_id":")" +
                                         project.id + R"(","revision":0})");
    f.subscribe(client, project.id);
    EXPECT_EQ(client.last(), (ordered_json{{"type", "error"},
                                           {"for", "subscribe"},
                                           {"code", "already_subscribed"},
                                           {"message", "already subscribed to " + project.id},
                                           {"project_id", project.id}}));
    // The refused second subscribe must not count: a subscriber counted twice would keep the
    // project held after its one unsubscribe.
    EXPECT_EQ(project.session->subscribers.load(), 1);
    EXPECT_EQ(f.hub->project_subscribers(project.id).size(), 1u);

    f.subscribe(client, "p_000000000000");
    EXPECT_EQ(client.last()["code"], "not_found");
    EXPECT_EQ(client.last()["message"], "no such project: p_000000000000");
    EXPECT_EQ(client.last()["project_id"], "p_000000000000");
    EXPECT_FALSE(client.connection->is_subscribed("p_000000000000"));
    // A huge id comes back bounded, in the message and in project_id.
    const std::string huge(1'000'000, 'p');
    // The three bytes after the 200 kept characters are the UTF-8 form of a single ellipsis
    // character, which marks the cut.
    const std::string shown = std::string(200, 'p') + "\xE2\x80\xA6";
    f.subscribe(client, huge);
    EXPECT_EQ(client.last()["message"], "no such project: " + shown);
    EXPECT_EQ(client.last()["project_id"], shown);
    f.send(client, R"({"type":"unsubscribe","project_id":")" + huge + R"("})");
    EXPECT_EQ(client.last()["message"], "not subscribed to " + shown);
    // The shortened id appears twice, in the message and in project_id, at a little over 200 bytes
    // each. With the other fields that makes somewhat over 500 bytes, against a request of a
    // million.
    EXPECT_LT(client.texts().back().size(), 600u);

    // Ping is a frame the server sends and a client answers with pong, so coming from a client it
    // is an unknown type. The error has no "for", as no known request was recognised.
    f.send(client, R"({"type":"ping"})");
    EXPECT_EQ(client.texts().back(),
              R"({"type":"error","code":"invalid_frame","message":"unknown type: ping"})");

    const size_t before = client.count();
    // The clock is moved first so that the recorded pong time can be told from the time of
    // connecting. A pong gets no answer and is stamped with the hub's clock.
    f.now = {1'700'000'050, 7};
    f.send(client, R"({"type":"pong"})");
    EXPECT_EQ(client.count(), before);
    EXPECT_EQ(client.connection->last_pong(), (lib_service::UtcTimestamp{1'700'000'050, 7}));

    f.send(client, R"({"type":"subscribe","channel":"library"})");
    EXPECT_EQ(client.texts().back(),
              R"({"type":"ack","for":"subscribe","ok":true,"channel":"library"})");
    f.send(client, R"({"type":"subscribe","channel":"library"})");
    EXPECT_EQ(client.texts().back(),
              R"({"type":"error","for":"subscribe","code":"already_subscribed",)"
              R"("message":"already subscribed to library"})");
    f.send(client, R"({"type":"unsubscribe","channel":"projects"})");
    EXPECT_EQ(client.texts().back(),
              R"({"type":"error","for":"unsubscribe","code":"not_subscribed",)"
              R"("message":"not subscribed to projects"})");
    f.send(client, "");
    EXPECT_EQ(client.last()["message"], "empty body");
    // A frame of a connection that left the hub is dropped.
    f.hub->take_connection(client.id);
    // The outbox is still reachable through the client's own pointer, so an answer posted by
    // mistake would be counted here.
    const size_t after = client.count();
    f.subscribe(client, project.id);
    EXPECT_EQ(client.count(), after);
}

TEST(EventHub, CommandEventsReachSubscribersInOrderUntilUnsubscribe) {
    HubFixture f;
    auto project = f.open();
    const auto subscriber = f.connect();
    const auto other = f.connect();
    const auto bystander = f.connect();
    f.subscribe(subscriber, project.id);
    f.subscribe(other, project.id);

    publish(*project.session, 2);
    auto texts = subscriber.texts();
    ASSERT_EQ(texts.size(), 5u);  // ack, two renames, persistence, undo state
    const std::string prefix = R"({"type":"operation.renamed","project_id":")" + project.id;
    EXPECT_EQ(without_ts(texts[1]), prefix + R"(","revision":1,"ts":"T","data":)"
                                             R"({"operation_id":"op","name":"name 0"}})");
    EXPECT_EQ(without_ts(texts[2]), prefix + R"(","revision":2,"ts":"T","data":)"
                                             R"({"operation_id":"op","name":"name 1"}})");
    EXPECT_EQ(ordered_json::parse(texts[3])["type"], "project.persistence.changed");
    EXPECT_EQ(ordered_json::parse(texts[3])["revision"], 3);
    EXPECT_EQ(ordered_json::parse(texts[4])["type"], "project.undo.state.changed");
    EXPECT_EQ(ordered_json::parse(texts[4])["revision"], 4);
    // One text for every subscriber: each event encoded once, its bytes
    // shared by every outbox rather than copied into each.
    EXPECT_EQ(other.texts().size(), 5u);
    EXPECT_EQ(other.texts()[1], texts[1]);
    // Equal texts would not prove sharing, so the addresses of the strings are compared. Index 0
    // is skipped because it holds each client's own ack, which was encoded separately.
    const auto mine = subscriber.connection->outbox()->queued();
    const auto theirs = other.connection->outbox()->queued();
    for (size_t i = 1; i < 5; ++i)
        EXPECT_EQ(&mine[i].text.str(), &theirs[i].text.str()) << i;
    EXPECT_EQ(bystander.count(), 0u);

    f.send(subscriber, R"({"type":"unsubscribe","project_id":")" + project.id + R"("})");
    EXPECT_EQ(
        subscriber.last(),
        (ordered_json{
            {"type", "ack"}, {"for", "unsubscribe"}, {"ok", true}, {"project_id", project.id}}));
    const size_t before = subscriber.count();
    publish(*project.session, 1);
    EXPECT_EQ(subscriber.count(), before);
    // Five frames from before plus a rename and an undo state. The project was already dirty, so
    // this commit adds no persistence event.
    EXPECT_EQ(other.count(), 7u);
}

TEST(EventHub, JobProgressIsCoalescedAndCompletionNeverReplaced) {
    HubFixture f;
    auto project = f.open();
    const auto client = f.connect();
    f.subscribe(client, project.id);
    // Builds a job event that is sent straight to the subscribers, without a command. Its frame
    // therefore carries the job's revision_at_start, here 7, and not a revision drawn from the
    // project.
    auto job_event = [&](core::JobPhase phase, const std::string& job_id, int percent) {
        ev::ToolpathJob job;
        job.phase = phase;
        job.job.id = job_id;
        job.job.project_id = project.id;
        job.job.revision_at_start = 7;
        job.job.progress = records::JobProgressDto{std::nullopt, 1, 2, percent};
        return ProjectEvent(std::move(job));
    };
    ws::send_event_to_subscribers(*f.hub, project.id,
                                  job_event(core::JobPhase::Progress, "j1", 10));
    ws::send_event_to_subscribers(*f.hub, project.id,
                                  job_event(core::JobPhase::Progress, "j2", 15));
    ws::send_event_to_subscribers(*f.hub, project.id,
                                  job_event(core::JobPhase::Progress, "j1", 20));
    ws::send_event_to_subscribers(*f.hub, project.id,
                                  job_event(core::JobPhase::Completed, "j1", 100));
    ws::send_event_to_subscribers(*f.hub, project.id,
                                  job_event(core::JobPhase::Progress, "j1", 30));
    // Each progress of j1 replaced the one queued before it; the completion
    // stays where it was queued.
    const auto frames = client.frames();
    // Six frames were posted, counting the ack, and four remain: the ack, j2 at 15, the completion
    // of j1, and j1 at 30. The j1 frames at 10 and 20 are gone. A replacement joins the end of the
    // queue instead of taking the old place, and jobs are told apart by id.
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[1]["type"], "toolpath.job.progress");
    EXPECT_EQ(frames[1]["data"]["job"]["id"], "j2");
    EXPECT_EQ(frames[2]["type"], "toolpath.job.completed");
    EXPECT_EQ(frames[2]["revision"], 7);
    EXPECT_EQ(frames[3]["type"], "toolpath.job.progress");
    EXPECT_EQ(frames[3]["data"]["job"]["progress"]["overall_percent"], 30);
}

TEST(EventHub, ResyncReplaysOrSendsASnapshot) {
    HubFixture f;
    auto project = f.open();
    const auto client = f.connect();
    // 130 events before anyone listens: the log keeps them.
    publish(*project.session, 128);  // 128 renames, persistence, undo state
    f.subscribe(client, project.id);
    // The ack tells the client the revision it joined at; the 130 earlier events are not sent
    // unless it asks for them.
    EXPECT_EQ(client.last()["revision"], 130);
    auto resync = [&](int64_t since) {
        f.send(client, R"({"type":"resync","project_id":")" + project.id +
                           R"(","since_revision":)" + std::to_string(since) + "}");
    };

    size_t seen = client.count();
    // A client that is already at the current revision has missed nothing, so it gets the ack
    // alone.
    resync(130);
    ASSERT_EQ(client.count(), seen + 1);
    EXPECT_EQ(client.last(), (ordered_json{{"type", "ack"},
                                           {"for", "resync"},
                                           {"ok", true},
                                           {"project_id", project.id},
                                           {"revision", 130}}));

    seen = client.count();
    resync(2);  // 128 missed: replayed
    auto frames = client.frames();
    // Revisions 3 to 130 are 128 events, and the ack after them makes 129 frames. Frame i of the
    // replay therefore carries revision i + 3, and the last event sits at index 127.
    ASSERT_EQ(frames.size(), seen + 129);
    for (size_t i = 0; i < 128; ++i)
        EXPECT_EQ(frames[seen + i]["revision"], static_cast<int64_t>(i + 3));
    EXPECT_EQ(frames[seen + 127]["type"], "project.undo.state.changed");
    EXPECT_EQ(frames.back()["type"], "ack");

    f.hub->take_connection(client.id);
    const auto fresh = f.connect();
    f.subscribe(fresh, project.id);
    // Three ways to get a snapshot instead of a replay: since 1, 129 events were missed, one more
    // than the case replayed above; -1 lies below the valid revisions; 131 lies beyond the current
    // one.
    for (const int64_t since : {int64_t{1}, int64_t{-1}, int64_t{131}}) {
        seen = fresh.count();
        f.send(fresh, R"({"type":"resync","project_id":")" + project.id + R"(","since_revision":)" +
                          std::to_string(since) + "}");
        frames = fresh.frames();
        // One snapshot and then the ack, in that order, so the ack marks the end of the catching
        // up in both forms of answer.
        ASSERT_EQ(frames.size(), seen + 2) << since;
        EXPECT_EQ(frames[seen]["type"], "project.snapshot");
        EXPECT_EQ(frames[seen]["revision"], 130);
        EXPECT_EQ(frames[seen]["data"]["project"]["id"], project.id);
        EXPECT_EQ(frames[seen]["data"]["project"]["revision"], 130);
        EXPECT_EQ(frames.back()["for"], "resync");
    }

    // A connection that never subscribed gets an error and neither events nor a snapshot, even
    // though the project is open.
    const auto stranger = f.connect();
    f.send(stranger,
           R"({"type":"resync","project_id":")" + project.id + R"(","since_revision":0})");
    EXPECT_EQ(stranger.last()["message"], "subscribe to " + project.id + " before resyncing");
    EXPECT_EQ(stranger.last()["code"], "not_subscribed");
}

TEST(EventHub, AtMostFourResyncsRunAtOnce) {
    HubFixture f;
    auto project = f.open();
    const auto client = f.connect();
    f.subscribe(client, project.id);
    // The test takes all four permits itself, so the next resync has to wait.
    for (int i = 0; i < 4; ++i)
        f.hub->acquire_resync_permit();
    // Needs its own thread: the handler blocks its caller, and the permit it waits for is released
    // by the test's thread.
    std::thread resync([&] {
        f.send(client,
               R"({"type":"resync","project_id":")" + project.id + R"(","since_revision":0})");
    });
    // Gives the thread time to reach the wait. If it is slower than this, the count below is still
    // 1, the subscribe's ack, so a busy machine cannot make the check fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(client.count(), 1u);  // waiting for a permit
    f.hub->release_resync_permit();
    // The join comes before the read so that the answer is certain to be queued.
    resync.join();
    EXPECT_EQ(client.last()["for"], "resync");
    for (int i = 0; i < 3; ++i)
        f.hub->release_resync_permit();
}

TEST(EventHub, LastUnsubscribeClosesACleanProjectAndADisconnectHoldsIt) {
    testing::CapturedLog log;
    HubFixture f;
    auto project = f.open();
    project.session->clients.store(0);  // no HTTP holder left
    // The watcher must be on the projects channel before the project closes, since it learns of
    // the closing from a broadcast.
    const auto watcher = f.connect();
    f.send(watcher, R"({"type":"subscribe","channel":"projects"})");
    const auto client = f.connect();
    f.subscribe(client, project.id);
    f.send(client, R"({"type":"unsubscribe","project_id":")" + project.id + R"("})");
    EXPECT_EQ(client.last()["type"], "ack");
    // With no HTTP holder, no subscriber and no unsaved change, the project goes at once, without
    // a grace.
    EXPECT_FALSE(f.registry->find_open_project(project.id));
    EXPECT_EQ(log.lines_of("velloran_server::core::registry").back(),
              "INFO velloran_server::core::registry: Closed project " + project.id +
                  ", last reference released (WebSocket unsubscribe)");
    EXPECT_EQ(
        without_ts(watcher.texts().back()),
        R"({"type":"project.closed","ts":"T","data":{"project_id":")" + project.id + R"("}})");

    // A dirty project is held for the grace instead of being dropped.
    auto dirty = f.open();
    dirty.session->clients.store(0);
    // Sets the flag directly, which makes the project dirty without a commit and its events.
    dirty.session->dirty.store(true);
    f.subscribe(client, dirty.id);
    f.send(client, R"({"type":"unsubscribe","project_id":")" + dirty.id + R"("})");
    EXPECT_TRUE(f.registry->find_open_project(dirty.id));
    EXPECT_GT(dirty.session->grace_deadline_ms.load(), 0);

    // A disconnect only sets the deadline; a new subscribe clears it.
    auto held = f.open();
    held.session->clients.store(0);
    f.subscribe(client, held.id);
    f.send(client, R"({"type":"subscribe","channel":"library"})");
    // Follows the order in which a connection ends: out of the hub's table first, then release of
    // what it was subscribed to. This project is clean, yet it is held, because a disconnect may
    // be followed by a reconnect while an unsubscribe is deliberate.
    ASSERT_TRUE(f.hub->take_connection(client.id));
    // Read before the release, so that the deadline can be no earlier than this time plus the
    // grace, however long the release takes.
    const int64_t before = f.registry->now_ms();
    ws::release_subscriber(*f.hub, client.connection);
    EXPECT_TRUE(f.registry->find_open_project(held.id));
    EXPECT_GE(held.session->grace_deadline_ms.load(), before + 30000);
    EXPECT_EQ(held.session->subscribers.load(), 0);
    EXPECT_TRUE(f.hub->channel_members(ws::Channel::Library).empty());
    EXPECT_TRUE(f.hub->project_subscribers(held.id).empty());
    EXPECT_EQ(log.lines_of("velloran_server::core::registry").back(),
              "INFO velloran_server::core::registry: Project " + held.id +
                  " lost its last subscriber to a disconnect, holding 30000ms for reconnect");
    const auto back = f.connect();
    f.subscribe(back, held.id);
    // A deadline of 0 means none is set, so the project is no longer waiting to be dropped.
    EXPECT_EQ(held.session->grace_deadline_ms.load(), 0);
}

TEST(EventHub, FullOutboxClosesWithQueueOverflow) {
    HubFixture f;
    auto project = f.open();
    const auto reader = f.connect();
    f.subscribe(reader, project.id);
    // With the ack, 150 commits would make 302 frames, more than the 256 that fit. The first
    // commit brings the queue to 4 and each later one adds 2, so it is full after 127 commits and
    // the next rename overflows it.
    for (int i = 0; i < 150; ++i)
        publish(*project.session, 1);  // a rename and the undo state (and once persistence)
    EXPECT_EQ(reader.count(), 256u);
    // Posting goes on for many commits after the overflow, yet the sink is closed once, and the
    // frames already queued stay as they were.
    EXPECT_EQ(reader.sink->closed(),
              (std::vector<std::pair<uint16_t, std::string>>{{4001, "queue overflow"}}));
}

TEST(Heartbeat, PingsTheLiveAndDropsTheSilent) {
    HubFixture f;
    auto project = f.open();
    project.session->clients.store(0);
    const auto fresh = f.connect();
    const auto edge = f.connect();
    const auto silent = f.connect();
    const auto closed = f.connect();
    f.subscribe(silent, project.id);
    lib_service::outbox_close(*closed.connection->outbox(), 4001, "queue overflow");
    ws::HeartbeatSettings settings;
    settings.hub = f.hub;
    // A fixed time makes the ages below exact; the heartbeat reads this clock and not the
    // fixture's.
    settings.clock = [] { return lib_service::UtcTimestamp{1'700'000'090, 500}; };
    edge.connection->set_last_pong({1'700'000'000, 500});    // exactly 90 s
    // Its second field is one less than that of the edge connection, the smallest step past the
    // limit. Together the two show that an age of exactly 90 s is still accepted.
    silent.connection->set_last_pong({1'700'000'000, 499});  // a little more
    fresh.connection->set_last_pong({1'700'000'080, 0});

    ws::heartbeat_pass(settings);
    // The ping carries the time of the heartbeat's clock, and the live connections get the same
    // text.
    EXPECT_EQ(fresh.texts(), (std::vector<std::string>{
                                 ws::encode_server_frame(ws::frames::Ping{{1'700'000'090, 500}})}));
    EXPECT_EQ(edge.texts(), fresh.texts());
    EXPECT_EQ(silent.sink->closed(),
              (std::vector<std::pair<uint16_t, std::string>>{{1011, "internal error"}}));
    // The silent connection is removed and released like a disconnect: its project loses the
    // subscriber and is held for the grace, not closed at once.
    EXPECT_FALSE(f.hub->find_connection(silent.id));
    EXPECT_EQ(project.session->subscribers.load(), 0);
    EXPECT_GT(project.session->grace_deadline_ms.load(), 0);
    // A connection whose outbox is already closed is passed over: it gets no ping, and the
    // heartbeat leaves it in the table.
    EXPECT_EQ(closed.count(), 0u);
    EXPECT_TRUE(f.hub->find_connection(closed.id));
}

// ---- over sockets ----

// What a client of the event stream received.
class Inbox {
  public:
    // The callbacks capture this, so the inbox must outlive the client that calls them. The tests
    // declare it before the client, which means it is destroyed after it.
    lib_service::WsCallbacks callbacks() {
        return {
            .on_frame =
                [this](const ordered_json& frame) {
                    std::lock_guard lock(mutex_);
                    frames_.push_back(frame);
                    changed_.notify_all();
                    return std::optional<std::string>();
                },
            .on_close =
                [this](uint16_t code, const std::string& reason) {
                    std::lock_guard lock(mutex_);
                    ended_ = std::to_string(code) + " " + reason;
                    changed_.notify_all();
                },
            .on_error =
                [this](const std::string& message) {
                    std::lock_guard lock(mutex_);
                    ended_ = "error " + message;
                    changed_.notify_all();
                },
        };
    }
    // The frame at `index`, waiting up to ten seconds for it.
    ordered_json frame(size_t index) {
        // The frame at index 0 needs a size of at least 1, hence the strict comparison. Frames
        // that arrived before the call count too, so there is no race with the sender.
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, std::chrono::seconds(10),
                               [&] { return frames_.size() > index; })) {
            // Records the failure without ending the test. The null returned then fails the
            // caller's comparison as well, instead of leaving it to wait forever.
            ADD_FAILURE() << "no frame " << index;
            return nullptr;
        }
        return frames_[index];
    }
    // A generous bound: a 64 MiB message under the sanitizers on a busy machine
    // takes far longer than 10 s to reach the server and be refused.
    std::optional<std::string> ended() {
        // Holds the close code and reason, or the error text, whichever callback ran last; it is
        // empty if neither came in time.
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(120), [&] { return ended_.has_value(); });
        return ended_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<ordered_json> frames_;
    std::optional<std::string> ended_;
};

// Waits up to a minute for `done`.
template <class Done>
bool eventually(Done done) {
    // The steady clock is used so that a change of the system time cannot shorten or stretch the
    // wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One last check after the deadline catches a condition that came true during the final sleep.
    return done();
}

// Keeps the server running for as long as the test holds it and gives the test the hub inside, so
// that server state can be checked next to what clients receive.
struct LaunchedServer {
    launch::EmbeddedServer server;
    ws::EventHub& hub() { return *server.parts->events; }
    std::string url() const {
        return "ws://127.0.0.1:" + std::to_string(server.port) + "/v1/events";
    }
    std::string upgrade(const std::string& method, const std::string& headers) const {
        // Each line in headers must bring its own line ending; the one added here is the empty
        // line that ends the request head.
        return method + " /v1/events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port) +
               "\r\n" + headers + "\r\n";
    }
};

LaunchedServer launch_for_test() {
    // Port 0 lets the system choose a free port, so tests can run side by side; the chosen one is
    // then read from the server's port.
    auto launched =
        launch::launch_server(lib_service::SocketAddress::v4({127, 0, 0, 1}, 0), std::nullopt);
    // Throws because the fatal assertions of the test library work only in functions that return
    // void. The exception fails the test that called.
    if (!launched)
        throw std::runtime_error(launched.error().to_string());
    return LaunchedServer{std::move(*launched)};
}

// Leaves out the version header, so that each case can add its own. The accept value in the answer
// depends on the key alone, so a fixed key gives one fixed value to compare with.
constexpr const char* kHandshake =
    "Connection: Upgrade\r\nUpgrade: websocket\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";

TEST(EventStream, UpgradeChecksAndConnectionIds) {
    testing::CapturedLog log;
    auto s = launch_for_test();
    // Each case breaks one thing: no upgrade headers at all, a method other than GET with an
    // otherwise good handshake, twice, and a version the server does not speak.
    const struct {
        const char* method;
        std::string headers;
        unsigned status;
    } refusals[] = {
        {"GET", "", 400},
        {"HEAD", kHandshake + std::string("Sec-WebSocket-Version: 13\r\n"), 405},
        {"POST", kHandshake + std::string("Sec-WebSocket-Version: 13\r\nContent-Length: 0\r\n"),
         405},
        {"GET", kHandshake + std::string("Sec-WebSocket-Version: 8\r\n"), 400},
    };
    for (const auto& refusal : refusals) {
        testing::RawClient client(s.server.port);
        // The answer to a HEAD has no body even if its headers give a length, so the client has to
        // be told not to wait for one.
        const auto answer = client.exchange(s.upgrade(refusal.method, refusal.headers),
                                            std::string_view(refusal.method) == "HEAD");
        EXPECT_EQ(answer.result_int(), refusal.status) << refusal.method << " " << refusal.headers;
        // The API behind the route is never reached: no JSON error body.
        EXPECT_EQ(answer.body().find("code"), std::string::npos);
    }
    // Ids start at 1, so this shows that no refused request was entered as a connection. The
    // accepted ones below take 1 and 2.
    EXPECT_FALSE(s.hub().find_connection(1));

    // Connection is a list here, as some clients send it, and Upgrade must be found within it. The
    // offered subprotocol is not echoed, which tells the client that none was chosen.
    const std::string accepted =
        "Connection: keep-alive, Upgrade\r\nUpgrade: websocket\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
        "Sec-WebSocket-Protocol: chat\r\n";
    {
        testing::RawClient first(s.server.port);
        testing::RawClient second(s.server.port);
        for (auto* client : {&first, &second}) {
            const auto answer = client->exchange(s.upgrade("GET", accepted));
            EXPECT_EQ(answer.result_int(), 101u);
            EXPECT_EQ(answer.count("Sec-WebSocket-Protocol"), 0u);
            EXPECT_EQ(answer["Sec-WebSocket-Accept"], "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
        }
        // The answer can reach the client before the connection is in the hub's table, so the test
        // waits for it.
        EXPECT_TRUE(
            eventually([&] { return s.hub().find_connection(1) && s.hub().find_connection(2); }));
        // Both sockets are dropped here without a close frame.
    }
    EXPECT_TRUE(eventually([&] { return s.hub().connections().empty(); }));
    const auto warnings = log.lines_of(ws::kSocketTarget);
    ASSERT_EQ(warnings.size(), 2u);
    for (const auto& line : warnings)
        EXPECT_TRUE(
            line.starts_with("WARN velloran_server::ws::socket: WebSocket error on connection "))
            << line;
}

TEST(EventStream, SubscribedClientGetsEventsAndItsCloseReleasesIt) {
    testing::CapturedLog log;
    auto s = launch_for_test();
    // Registered directly in the running server's registry, so the test has the session at hand to
    // publish into while the client listens over the socket.
    auto project = s.server.parts->registry->register_new_project(rid_uri::project::Project::create(
        "P", "Oak", rid_uri::project::Vec3{300, 200, 12}, rid_uri::project::Machine::create("M")));
    Inbox inbox;
    auto client = lib_service::ws_connect(s.url(), std::chrono::seconds(10), inbox.callbacks());
    ASSERT_TRUE(client) << client.error();
    (*client)->send({{"type", "subscribe"}, {"project_id", project.id}});
    EXPECT_EQ(inbox.frame(0), (ordered_json{{"type", "ack"},
                                            {"for", "subscribe"},
                                            {"ok", true},
                                            {"project_id", project.id},
                                            {"revision", 0}}));
    (*client)->send({{"type", "ping"}});
    EXPECT_EQ(inbox.frame(1)["message"], "unknown type: ping");
    publish(*project.session, 2);
    // Frames 0 and 1 were the ack and the error, so frames 2 to 5 carry revisions 1 to 4: two
    // renames, the persistence change and the undo state.
    for (size_t i = 2; i < 6; ++i)
        EXPECT_EQ(inbox.frame(i)["revision"], static_cast<int64_t>(i - 1));
    EXPECT_EQ(inbox.frame(2)["data"]["name"], "name 0");
    EXPECT_EQ(project.session->subscribers.load(), 1);

    (*client)->close();
    // The release happens on the server some time after the client's close, so both the count and
    // the table are polled.
    EXPECT_TRUE(eventually([&] { return project.session->subscribers.load() == 0; }));
    EXPECT_TRUE(eventually([&] { return s.hub().connections().empty(); }));
    // An orderly close logs no warning, unlike the sockets dropped without a close frame in the
    // test above.
    EXPECT_TRUE(log.lines_of(ws::kSocketTarget).empty());
    // An HTTP client still holds the project.
    EXPECT_TRUE(s.server.parts->registry->find_open_project(project.id));
}

TEST(EventStream, OversizedMessageEndsTheRead) {
    testing::CapturedLog log;
    auto s = launch_for_test();
    Inbox inbox;
    auto client = lib_service::ws_connect(s.url(), std::chrono::seconds(10), inbox.callbacks());
    ASSERT_TRUE(client) << client.error();
    ASSERT_TRUE(eventually([&] { return s.hub().find_connection(1) != nullptr; }));
    // Holds the connection itself, so its outbox can still be checked once the hub has let go of
    // it. The channel name sent next is as long as the largest message allowed, so the JSON around
    // it takes the frame over the limit.
    const auto connection = s.hub().find_connection(1);
    (*client)->send({{"type", "subscribe"},
                     {"channel", std::string(lib_service::kWebSocketMaxMessageBytes, 'x')}});
    // Either a close or an error will do: which one the client sees depends on how far its large
    // write had come when the server stopped reading.
    EXPECT_TRUE(inbox.ended());
    EXPECT_TRUE(eventually([&] { return s.hub().connections().empty(); }));
    // The release takes the connection out of the table first and closes its
    // outbox after: the test can look in between.
    EXPECT_TRUE(eventually([&] { return connection->outbox()->closed(); }));
    const auto warnings = log.lines_of(ws::kSocketTarget);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(warnings[0].starts_with(
        "WARN velloran_server::ws::socket: WebSocket error on connection 1: "))
        << warnings[0];
}

}  // namespace
}  // namespace velloran_server::event_hub_test
