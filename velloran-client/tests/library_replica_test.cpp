// The library replica: seeded by the four reads (a loopback fake server, or
// the built server), kept current by the library channel's events (played
// over a scripted connection, or sent by the built server), its event log
// and the writers' waits, listeners called one by one on their own thread,
// and the reseed after a reconnection.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "fake_server.hpp"
#include "lib_base/log.hpp"
#include "lib_service/ws_client.hpp"
#include "rest_support.hpp"
#include "server_restart.hpp"
#include "test_client.hpp"
#include "velloran_client/library/replica.hpp"
#include "velloran_client/rest/library.hpp"

namespace velloran_client::library::library_replica_test {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
using testing::FakeServer;
using testing::json_answer;
using testing::SeenRequest;

// One line a call: the call and the ids of the list it got.
class Recorder final : public LibraryListener {
  public:
    // With fail_on_tools set, the listener throws from its tools call, to show what one bad
    // listener does to the others and to its own later calls.
    explicit Recorder(bool fail_on_tools = false) : fail_on_tools_(fail_on_tools) {}
    // Writes the sizes in the order machines/tools/materials/presets: "library 1/2/1/0" is one
    // machine, two tools, one material and no preset.
    void on_library(const LibrarySnapshot& s) override {
        add("library " + std::to_string(s.machines.size()) + "/" + std::to_string(s.tools.size()) +
            "/" + std::to_string(s.materials.size()) + "/" + std::to_string(s.tool_presets.size()));
    }
    void on_machines_changed(const std::vector<MachineDto>& machines) override {
        add("machines" + ids(machines));
    }
    void on_tools_changed(const std::vector<ToolDto>& tools) override {
        add("tools" + ids(tools));
        // Thrown only after the line is recorded, so a failing recorder is expected to hold the
        // same lines as a healthy one.
        if (fail_on_tools_) {
            throw std::runtime_error("listener failed");
        }
    }
    void on_materials_changed(const std::vector<MaterialDto>& materials) override {
        add("materials" + ids(materials));
    }
    void on_tool_presets_changed(const std::vector<ToolPresetDto>& presets) override {
        add("tool_presets" + ids(presets));
    }

    // Gives back whatever has arrived, also after the time-out, so that a failed comparison shows
    // the real lines. There may be more than count.
    std::vector<std::string> wait_for(size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, 60s, [&] { return lines_.size() >= count; });
        return lines_;
    }
    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }

  private:
    template <class T>
    static std::string ids(const std::vector<T>& list) {
        // Each id brings its own leading blank, so an empty list leaves the bare word, as in
        // "tools".
        std::string out;
        for (const T& entry : list) {
            out += " " + entry.id;
        }
        return out;
    }
    void add(std::string line) {
        {
            std::lock_guard lock(mutex_);
            lines_.push_back(std::move(line));
        }
        // Notified after the lock is released, so the woken test thread does not run straight into
        // a held mutex.
        changed_.notify_all();
    }
    bool fail_on_tools_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
};

// The warnings of the library replica while it lives.
class Warnings final : public lib_base::log::Sink {
  public:
    bool enabled(lib_base::log::Level level, std::string_view target) const override {
        // Lower levels are the more severe ones, so this passes warnings and errors. The target
        // check keeps warnings of other parts from upsetting the exact counts in the tests.
        return level <= lib_base::log::Level::Warn && target == "velloran_client::library::replica";
    }
    void write(const lib_base::log::Record& record) override {
        {
            std::lock_guard lock(mutex_);
            lines_.emplace_back(record.message);
        }
        changed_.notify_all();
    }
    std::vector<std::string> wait_for(size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, 20s, [&] { return lines_.size() >= count; });
        return lines_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
};

// Installs the sink for the whole process and takes it out again on destruction. The tests declare
// it before the replica, so it is still in place while the replica shuts down.
struct CapturedWarnings {
    std::shared_ptr<Warnings> lines = std::make_shared<Warnings>();
    CapturedWarnings() { lib_base::log::set_sink(lines, lib_base::log::Level::Warn); }
    ~CapturedWarnings() { lib_base::log::set_sink(nullptr, lib_base::log::Level::Info); }
};

// A stream whose connections the test holds: every subscribe acknowledged.
struct ScriptedStream {
    std::mutex mutex;
    // One entry per connection, in the order they were made. Entries stay after a close, so a test
    // can still play a frame on a connection that has ended.
    std::vector<lib_service::WsCallbacks> peers;
    std::atomic<int> closes{0};

    // Stands in for a socket. It acknowledges a subscribe from within send, on the caller's
    // thread, and ignores other frames; close only counts and reports no on_close back.
    class Connection final : public lib_service::WsConnection {
      public:
        Connection(lib_service::WsCallbacks peer, std::atomic<int>& closes)
            : peer_(std::move(peer)), closes_(closes) {}
        void send(const Json& frame) override {
            if (frame["type"] == "subscribe") {
                peer_.on_frame(Json{{"type", "ack"}, {"for", "subscribe"}, {"ok", true}});
            }
        }
        void close() override { closes_.fetch_add(1); }

      private:
        lib_service::WsCallbacks peer_;
        // Refers to the stream's counter, so the stream has to outlive its connections. The tests
        // declare it before the replica.
        std::atomic<int>& closes_;
    };

    LibraryReplicaOptions options() {
        LibraryReplicaOptions out;
        // Returns at once instead of waiting, so a reconnection costs no real time, and still
        // reports a requested stop.
        out.subscription.sleep = [](std::chrono::nanoseconds, const lib_base::StopSignal& stop) {
            return stop.stop_requested();
        };
        out.connector = [this](lib_service::WsCallbacks callbacks)
            -> std::expected<std::shared_ptr<lib_service::WsConnection>, std::string> {
            std::lock_guard lock(mutex);
            // The callbacks are copied here before they are moved into the connection; the other
            // way round the test would keep an empty set.
            peers.push_back(callbacks);
            return std::make_shared<Connection>(std::move(callbacks), closes);
        };
        return out;
    }
    // Returns a copy, so the test calls it without holding the mutex. The connector needs that
    // mutex when an on_close leads to a new connection. An index with no connection yet throws.
    lib_service::WsCallbacks peer(size_t i) {
        std::lock_guard lock(mutex);
        return peers.at(i);
    }
    size_t connections() {
        std::lock_guard lock(mutex);
        return peers.size();
    }
};

Json event(std::string type, Json data) {
    return Json{{"type", std::move(type)}, {"data", std::move(data)}};
}

// The four reads of a library: the first seed, then what a reseed finds.
struct LibraryServer {
    // Both flags are declared before the server, so they exist before its threads start and are
    // destroyed only after those are joined.
    std::atomic<bool> reseeded{false};
    std::atomic<bool> failing{false};
    FakeServer server{[this](const SeenRequest& request, size_t) {
        if (failing.load()) {
            return json_answer(500, R"({"code":"internal","message":"boom"})");
        }
        // Read once per request. A test sets the flag before it closes the connection, so that all
        // reads of the reseed see the later lists.
        const bool later = reseeded.load();
        if (request.target == "/machines") {
            return json_answer(200, later ? R"([{"id":"m1"},{"id":"m2"}])" : R"([{"id":"m1"}])");
        }
        if (request.target == "/tools") {
            return json_answer(200, later ? R"([{"id":"t5"}])" : R"([{"id":"t0"}])");
        }
        if (request.target == "/materials") {
            return json_answer(200, R"([{"id":"a"}])");
        }
        return json_answer(200, "[]");
    }};
};

// The time-out given here is the one that later bounds wait_for_library_event: nullopt waits
// without limit, and zero looks at the log once.
std::shared_ptr<const rest::ApiClient> client_of(const FakeServer& server,
                                                 std::optional<rest::Duration> sync_timeout) {
    rest::ClientOptions options;
    options.replica_sync_timeout = sync_timeout;
    return testing::test_client(server.url(), options).client;
}

// Empty on success, so one comparison can check either that a wait succeeded or the exact text of
// its error.
std::string failure(const rest::ClientResult<std::optional<LibraryEntity>>& waited) {
    return waited ? "" : fmt_client_error(waited.error());
}

// Follows frames from the connection into the snapshot, the count, the log, the listeners and the
// writers' waits. Every part is checked against the same few events, so the numbers below depend
// on each other.
TEST(LibraryReplicaEvents, AppliedCountedLoggedAndNotified) {
    LibraryServer rest;
    ScriptedStream stream;
    CapturedWarnings warnings;
    auto started = start_library_replica(client_of(rest.server, 1500ms), stream.options());
    ASSERT_TRUE(started) << fmt_client_error(started.error());
    LibraryReplicaCore& core = *(*started)->core();
    // Held to the end of the test on purpose, to show that later events publish new snapshots and
    // leave this one alone.
    const SharedSnapshot seed = library_snapshot(core);
    EXPECT_EQ(seed->machines.size(), 1u);
    EXPECT_EQ(seed->tools.at(0).id, "t0");
    EXPECT_EQ(library_event_count(core), 0);

    // The failing listener is added first: if its exception stopped the round, the second one
    // would miss the calls.
    auto failing = std::make_shared<Recorder>(true);
    auto recorder = std::make_shared<Recorder>();
    add_library_listener(core, failing);
    add_library_listener(core, recorder);
    const auto peer = stream.peer(0);
    // Of these seven frames three are applied: t1 created, t1 renamed and the deletion of an
    // unknown machine. The last changes no list but is still counted, logged and announced, since
    // a writer may be waiting for it.
    for (const Json& frame : {
             // Dropped without a word: no action, no such kind, not a library event.
             event("library.tool", Json{{"tool", {{"id", "x"}}}}),
             event("library.fixture.created", Json{{"fixture", {{"id", "x"}}}}),
             event("project.opened", Json::object()),
             event("library.tool.created", Json{{"tool", {{"id", "t1"}, {"kind", "drill"}}}}),
             event("library.tool.renamed", Json{{"tool", {{"id", "t1"}, {"kind", "vbit"}}}}),
             // Dropped with a warning, changing nothing.
             event("library.material.updated", Json::object()),
             event("library.machine.deleted", Json{{"machine_id", "nobody"}}),
         }) {
        peer.on_frame(frame);
    }
    // Two lines per applied event, first the list of its kind, then the whole library. "library
    // 1/2/1/0" counts m1, then t0 and t1, then the seeded material.
    const std::vector<std::string> expected = {
        "tools t0 t1",     "library 1/2/1/0", "tools t0 t1",
        "library 1/2/1/0", "machines m1",     "library 1/2/1/0",
    };
    EXPECT_EQ(recorder->wait_for(expected.size()), expected);
    EXPECT_EQ(failing->wait_for(expected.size()), expected);
    EXPECT_EQ(library_event_count(core), 3);
    const SharedSnapshot now = library_snapshot(core);
    EXPECT_EQ(now->tools.at(1).kind, "vbit");
    // The published seed is unchanged for whoever still holds it.
    EXPECT_EQ(seed->tools.size(), 1u);

    // The event is long past and is found in the log. It brings the record as it was then: still
    // "drill", though the snapshot already says "vbit".
    const auto created = wait_for_library_event(core, 0, kTool, "created", "t1");
    ASSERT_TRUE(created) << failure(created);
    ASSERT_TRUE(created->has_value());
    EXPECT_EQ(std::get<ToolDto>(**created).kind, "drill");
    // Without an id any event of that kind and action matches.
    const auto any_renamed = wait_for_library_event(core, 0, kTool, "renamed", std::nullopt);
    ASSERT_TRUE(any_renamed) << failure(any_renamed);
    EXPECT_EQ(std::get<ToolDto>(**any_renamed).kind, "vbit");
    // Only events after the second are looked at, and the deletion is the third. A deletion has no
    // record to hand over, so success comes with an empty optional.
    const auto deleted = wait_for_library_event(core, 2, kMachine, "deleted", "nobody");
    ASSERT_TRUE(deleted) << failure(deleted);
    EXPECT_FALSE(deleted->has_value());

    // A rename is not the update a writer waits for.
    const auto updated = wait_for_library_event(core, 0, kTool, "updated", "t1");
    ASSERT_FALSE(updated);
    EXPECT_EQ(updated.error().api.kind, ApiErrorKind::ReplicaSyncTimeout);
    EXPECT_EQ(updated.error().api.status, 0);
    EXPECT_EQ(fmt_client_error(updated.error()),
              "replica_sync_timeout: library tool.updated t1 not observed within 1.5s");
    // Without an id the message simply leaves it out.
    EXPECT_EQ(failure(wait_for_library_event(core, 0, kTool, "updated", std::nullopt)),
              "replica_sync_timeout: library tool.updated not observed within 1.5s");

    // A count read after the write's event skips it: only a later one matches.
    const int64_t late = library_event_count(core);
    // The count is 3 here and the logged creation of t1 was event 1, so the wait must block. The
    // 100 ms check shows that it does before the matching frame is sent.
    auto waiting = std::async(std::launch::async, [&] {
        return wait_for_library_event(core, late, kTool, "created", "t1");
    });
    EXPECT_EQ(waiting.wait_for(100ms), std::future_status::timeout);
    peer.on_frame(event("library.tool.created", Json{{"tool", {{"id", "t1"}, {"kind", "laser"}}}}));
    const auto later = waiting.get();
    ASSERT_TRUE(later) << failure(later);
    // "laser" proves that the new event ended the wait, not the old one with the same id.
    EXPECT_EQ(std::get<ToolDto>(**later).kind, "laser");
    // The wait ends when the event is applied, before its notice is queued:
    // a close right now could queue the notify thread's stop ahead of it.
    ASSERT_EQ(recorder->wait_for(expected.size() + 2).size(), expected.size() + 2);

    // Closed twice: the second call must return as well and log nothing more.
    close_library_replica(**started);
    close_library_replica(**started);
    // One warning for the malformed event, one for each tool notice the
    // failing listener threw on; the two threads log in their own order.
    auto lines = warnings.lines->wait_for(4);
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "dropping malformed library event material.updated: malformed library "
                         "material: invalid type: null, expected struct MaterialDto",
                         "library listener panicked", "library listener panicked",
                         "library listener panicked"}));
}

// With 257 events and room for 256, exactly one falls out of the log. The count still runs to 257,
// because it numbers events and is not the size of the log.
TEST(LibraryReplicaEvents, TheLogKeepsTheLast256AndAZeroTimeOutStillScansIt) {
    LibraryServer rest;
    ScriptedStream stream;
    auto started = start_library_replica(client_of(rest.server, 0ns), stream.options());
    ASSERT_TRUE(started) << fmt_client_error(started.error());
    LibraryReplicaCore& core = *(*started)->core();
    auto recorder = std::make_shared<Recorder>();
    add_library_listener(core, recorder);
    const auto peer = stream.peer(0);
    for (int i = 1; i <= 257; ++i) {
        // None of these tools exists, yet each deletion is applied and announced, which gives 2 *
        // 257 = 514 lines.
        peer.on_frame(event("library.tool.deleted", Json{{"tool_id", "x" + std::to_string(i)}}));
    }
    // The lines of the last event show that all were applied. That has to be known first, since a
    // wait with a zero time-out gives no event time to arrive.
    ASSERT_EQ(recorder->wait_for(2 * 257).size(), 2u * 257);
    EXPECT_EQ(library_event_count(core), 257);
    // x1 was the first event and has been pushed out; x2 is now the oldest one kept.
    EXPECT_EQ(failure(wait_for_library_event(core, 0, kTool, "deleted", "x1")),
              "replica_sync_timeout: library tool.deleted x1 not observed within 0ns");
    EXPECT_EQ(failure(wait_for_library_event(core, 0, kTool, "deleted", "x2")), "");
    EXPECT_EQ(failure(wait_for_library_event(core, 0, kTool, "deleted", "x257")), "");
    // x256 is event 256 and still in the log, but a wait from 256 starts behind it and could only
    // see x257.
    EXPECT_EQ(failure(wait_for_library_event(core, 256, kTool, "deleted", "x256")),
              "replica_sync_timeout: library tool.deleted x256 not observed within 0ns");
}

// Covers a reseed that succeeds, one that fails, and an event after both. One writer waits through
// all of it, and its wait must end only with the event.
TEST(LibraryReplicaEvents, ReseededAfterAReconnectionWithEightCallsPerListener) {
    LibraryServer rest;
    ScriptedStream stream;
    CapturedWarnings warnings;
    auto started = start_library_replica(client_of(rest.server, std::nullopt), stream.options());
    ASSERT_TRUE(started) << fmt_client_error(started.error());
    LibraryReplicaCore& core = *(*started)->core();
    auto failing = std::make_shared<Recorder>(true);
    auto recorder = std::make_shared<Recorder>();
    add_library_listener(core, failing);
    add_library_listener(core, recorder);
    // Empties the tools and brings the count to 1, which is where the writer below starts.
    stream.peer(0).on_frame(event("library.tool.deleted", Json{{"tool_id", "t0"}}));
    ASSERT_EQ(recorder->wait_for(2).size(), 2u);

    // A writer waiting without a time-out wakes at the reseed, finds
    // nothing new and waits on.
    auto waiting = std::async(std::launch::async, [&] {
        return wait_for_library_event(core, 1, kTool, "created", std::nullopt);
    });
    rest.reseeded = true;
    stream.peer(0).on_close(1006, "");
    // The first two lines belong to the deletion of t0. The other eight are the reseed, four lists
    // each followed by the library. The whole new snapshot is in place before the first call, so
    // the line after the machines already reads 2/1/1/0.
    const std::vector<std::string> expected = {
        "tools",        "library 1/0/1/0", "machines m1 m2", "library 2/1/1/0",
        "tools t5",     "library 2/1/1/0", "materials a",    "library 2/1/1/0",
        "tool_presets", "library 2/1/1/0",
    };
    EXPECT_EQ(recorder->wait_for(expected.size()), expected);
    // Also makes the warnings below predictable: with its later calls recorded, both of this
    // listener's throws have been logged.
    EXPECT_EQ(failing->wait_for(expected.size()), expected);
    // A reseed replaces the lists but is no event, so the count stays at 1.
    EXPECT_EQ(library_event_count(core), 1);
    EXPECT_EQ(library_snapshot(core)->tools.at(0).id, "t5");
    EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout);

    // A reseed that fails keeps the snapshot and tells nobody.
    rest.failing = true;
    // Peer 1 is the connection made after the first close.
    stream.peer(1).on_close(1006, "");
    const auto lines = warnings.lines->wait_for(3);
    ASSERT_GE(lines.size(), 3u);
    // The third warning, after the two for the tools calls of the failing listener: the deletion
    // of t0 and the first reseed.
    EXPECT_EQ(lines[2], "library reseed after reconnect failed: internal: boom");
    // The third connection is kept although the reads failed, so events go on arriving and apply
    // to the old snapshot.
    EXPECT_EQ(stream.connections(), 3u);
    EXPECT_EQ(library_snapshot(core)->tools.at(0).id, "t5");

    stream.peer(2).on_frame(
        event("library.tool.created", Json{{"tool", {{"id", "t6"}, {"kind", "drill"}}}}));
    const auto created = waiting.get();
    ASSERT_TRUE(created) << failure(created);
    EXPECT_EQ(std::get<ToolDto>(**created).id, "t6");
    // Only the two lines of t6 were added to the ten, so the failed reseed announced nothing.
    EXPECT_EQ(recorder->wait_for(expected.size() + 2).size(), expected.size() + 2);
    close_library_replica(**started);
    EXPECT_EQ(recorder->lines().size(), expected.size() + 2);
}

// Code 1000 is a normal close and ends the replica, unlike the 1006 in the reconnection test,
// which leads to a new connection and a reseed.
TEST(LibraryReplicaEvents, ANormalCloseByTheServerEndsTheReplicaThread) {
    LibraryServer rest;
    ScriptedStream stream;
    auto started = start_library_replica(client_of(rest.server, std::nullopt), stream.options());
    ASSERT_TRUE(started) << fmt_client_error(started.error());
    LibraryReplicaCore& core = *(*started)->core();
    // It makes no difference whether this wait starts before or after the close: both ways it has
    // to end with the same error.
    auto waiting = std::async(std::launch::async, [&] {
        return wait_for_library_event(core, 0, kTool, "created", std::nullopt);
    });
    stream.peer(0).on_close(1000, "bye");
    // Without a time-out the wait still ends: nothing can come any more.
    const auto ended = waiting.get();
    ASSERT_FALSE(ended);
    // Not the time-out error: a writer can tell that the event is impossible now, not merely late.
    EXPECT_EQ(ended.error().kind, ClientError::Kind::InvalidState);
    EXPECT_EQ(fmt_client_error(ended.error()),
              "library tool.created cannot arrive: the library replica has stopped");
    // A frame played on the ended connection must change neither the count nor the lists.
    stream.peer(0).on_frame(event("library.tool.deleted", Json{{"tool_id", "t0"}}));
    EXPECT_EQ(library_event_count(core), 0);
    EXPECT_EQ(library_snapshot(core)->tools.size(), 1u);
}

// The connection is made even though the fetch fails, so the start has something to undo: it
// closes the one connection and returns the error of the read.
TEST(LibraryReplicaEvents, AFailedFetchClosesTheSubscription) {
    LibraryServer rest;
    rest.failing = true;
    ScriptedStream stream;
    const auto started =
        start_library_replica(client_of(rest.server, std::nullopt), stream.options());
    ASSERT_FALSE(started);
    EXPECT_EQ(fmt_client_error(started.error()), "internal: boom");
    EXPECT_EQ(stream.connections(), 1u);
    EXPECT_EQ(stream.closes.load(), 1);
    // Only the first read was made.
    EXPECT_EQ(rest.server.requests().size(), 1u);
}

// ---- against the built server ----------------------------------------------

using velloran_server::testing::HttpClient;
using velloran_server::testing::ServerProcess;

Json machine_body(const std::string& name) {
    // The max_rpm of 24000 is looked for again in the update event, to show that the whole record
    // travels with it and not just the new name.
    return Json{{"name", name},
                {"min_rpm", 8000},
                {"max_rpm", 24000},
                {"max_feed_rate", 4000},
                {"work_area", {{"x", 600}, {"y", 400}, {"z", 90}}}};
}

// Runs the replica on real events: a tool written through its own client, then a machine changed
// by a client that knows nothing of it.
TEST(LibraryReplicaAgainstServer, SeededWrittenAndToldOfOtherClientsWrites) {
    const auto server = ServerProcess::start_server(VELLORAN_EXE);
    const auto client = rest::new_api_client("http://localhost:" + std::to_string(server->port()),
                                             rest::window_client_options());
    const auto fetched = fetch_library(*client);
    ASSERT_TRUE(fetched) << fmt_client_error(fetched.error());
    EXPECT_FALSE(fetched->machines.empty());
    EXPECT_FALSE(fetched->tools.empty());
    EXPECT_FALSE(fetched->materials.empty());
    EXPECT_FALSE(fetched->tool_presets.empty());

    auto started = start_library_replica(client);
    ASSERT_TRUE(started) << fmt_client_error(started.error());
    LibraryReplicaCore& core = *(*started)->core();
    // Nothing writes between the two fetches, so the replica's seed has to equal the separate read
    // in full.
    EXPECT_EQ(*library_snapshot(core), *fetched);
    auto recorder = std::make_shared<Recorder>();
    add_library_listener(core, recorder);

    // A tool of this window: created, then waited for by the id the
    // answer's Location gives.
    rest::ToolWriteDto tool;
    tool.kind = "flat_endmill";
    tool.properties = Json{{"name", "Replica bit"},
                           {"diameter", 3.175},
                           {"height", 20.0},
                           {"shankWidth", 6.0},
                           {"flutes", 2}};
    // Read before the write is sent. The event may arrive ahead of the HTTP answer, and a count
    // taken afterwards could already include it, so the wait would miss it.
    const int64_t before = library_event_count(core);
    auto request = rest::new_tool_write_request(*client, "POST", rest::kTools, tool);
    ASSERT_TRUE(request);
    const auto answer = rest::send_with_retries(*client, *request);
    ASSERT_TRUE(answer) << fmt_client_error(answer.error());
    ASSERT_TRUE(rest::is_success(answer->status)) << answer->body;
    const auto id = rest::created_id_from_location(answer->headers);
    ASSERT_TRUE(id);
    // The id narrows the wait to this tool, so a creation by another client could not end it.
    const auto created = wait_for_library_event(core, before, kTool, "created", id);
    ASSERT_TRUE(created) << failure(created);
    const ToolDto& made = std::get<ToolDto>(**created);
    EXPECT_EQ(made.id, *id);
    EXPECT_EQ(made.kind, "flat_endmill");
    EXPECT_EQ(made.properties["name"], "Replica bit");
    // A new id is appended, so the created tool is the last one.
    EXPECT_EQ(library_snapshot(core)->tools.back().id, *id);

    // A machine of another client reaches this replica and its listeners.
    const std::string machine_id = fetched->machines.front().id;
    const int64_t counted = library_event_count(core);
    HttpClient other(server->port());
    const auto replaced =
        other.request("PUT", "/machines/" + machine_id, machine_body("Renamed elsewhere").dump());
    // 204 has no body, so the new record reaches the replica only through the event.
    ASSERT_EQ(replaced.status, 204u) << replaced.body;
    const auto updated = wait_for_library_event(core, counted, kMachine, "updated", machine_id);
    ASSERT_TRUE(updated) << failure(updated);
    EXPECT_EQ(std::get<MachineDto>(**updated).name, "Renamed elsewhere");
    EXPECT_EQ(std::get<MachineDto>(**updated).max_rpm, 24000);
    // Two lines for the tool and two for the machine, which puts the machine list at index 2. The
    // machine was replaced in place and is still the first id there.
    const auto heard = recorder->wait_for(4);
    ASSERT_EQ(heard.size(), 4u);
    EXPECT_TRUE(heard[2].starts_with("machines " + machine_id)) << heard[2];
    close_library_replica(**started);
    EXPECT_EQ(server->stop(), 0) << server->output();
}

// Stops a server under a running replica and starts another on the same port; the replica has to
// find it by itself and take over its lists.
TEST(LibraryReplicaAgainstServer, ReseededAfterTheServerRestartsOnItsPort) {
    auto first = ServerProcess::start_server(VELLORAN_EXE);
    const uint16_t port = first->port();
    const auto client = rest::new_api_client("http://localhost:" + std::to_string(port),
                                             rest::window_client_options());
    auto started = start_library_replica(client);
    ASSERT_TRUE(started) << fmt_client_error(started.error());
    LibraryReplicaCore& core = *(*started)->core();
    // Two listeners, to show that each gets the full set of reseed calls and they do not share
    // one.
    std::vector<std::shared_ptr<Recorder>> recorders = {std::make_shared<Recorder>(),
                                                        std::make_shared<Recorder>()};
    for (const auto& recorder : recorders) {
        add_library_listener(core, recorder);
    }
    ASSERT_EQ(first->stop(), 0) << first->output();

    // The second server has a library of its own: the reseed reads it.
    const testing::ServerHome home;
    // The client's address was fixed at the start, so the new server must listen on the very same
    // port.
    const auto second = testing::start_server_on(port, home);
    ASSERT_TRUE(second) << "the port " << port << " could not be bound again";
    HttpClient http(port);
    // Asked from the second server directly, so the reseeded snapshot is compared with its own
    // answer and not with anything the replica says.
    const auto machines = http.get("/machines").json();
    for (const auto& recorder : recorders) {
        // No event was sent, so all eight lines come from the reseed: the lists at 0, 2, 4 and 6,
        // each with the library line right after it.
        const auto heard = recorder->wait_for(8);
        ASSERT_EQ(heard.size(), 8u);
        EXPECT_TRUE(heard[0].starts_with("machines ")) << heard[0];
        EXPECT_TRUE(heard[2].starts_with("tools ")) << heard[2];
        EXPECT_TRUE(heard[4].starts_with("materials ")) << heard[4];
        EXPECT_TRUE(heard[6].starts_with("tool_presets ")) << heard[6];
        for (size_t i = 1; i < 8; i += 2) {
            EXPECT_TRUE(heard[i].starts_with("library ")) << heard[i];
        }
    }
    const SharedSnapshot reseeded = library_snapshot(core);
    ASSERT_EQ(reseeded->machines.size(), machines.size());
    EXPECT_EQ(reseeded->machines.front().id, machines[0]["id"]);
    // Still zero after a full change of the lists, so a writer's earlier count stays usable across
    // a reconnection.
    EXPECT_EQ(library_event_count(core), 0);
    close_library_replica(**started);
    EXPECT_EQ(second->stop(), 0) << second->output();
}

}  // namespace
}  // namespace velloran_client::library::library_replica_test
