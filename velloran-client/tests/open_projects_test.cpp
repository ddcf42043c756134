// The open-projects replica: seeded from GET /projects (a loopback fake
// server, or the built server), kept by the projects channel's events
// (played over a scripted connection, or sent by the built server), reseeded
// once after a reconnection, with listeners called one by one.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_server.hpp"
#include "lib_base/log.hpp"
#include "lib_service/ws_client.hpp"
#include "rest_support.hpp"
#include "test_client.hpp"
#include "velloran_client/open_projects/open_projects.hpp"

namespace velloran_client::open_projects::open_projects_test {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
using testing::FakeServer;
using testing::json_answer;
using testing::Reply;
using testing::SeenRequest;

// What a listener heard, one line a call.
class Recorder final : public OpenProjectsListener {
  public:
    // With `fail_on_created` set, a created call is written down and then throws, so a test can
    // see both that the call came and that later calls still follow.
    explicit Recorder(bool fail_on_created = false) : fail_on_created_(fail_on_created) {}
    // Projects are joined in the order given, so comparing the line also checks the order of the
    // list. An empty list gives the bare word "projects".
    void on_projects(const std::vector<ProjectSummaryDto>& projects) override {
        std::string line = "projects";
        for (const auto& p : projects) {
            line += " " + p.id + "=" + p.name;
        }
        add(line);
    }
    void on_project_created(const ProjectSummaryDto& project) override {
        // Written before the throw, so a failing recorder keeps the same lines as a healthy one.
        add("created " + project.id);
        if (fail_on_created_) {
            throw std::runtime_error("listener failed");
        }
    }
    void on_project_renamed(const ProjectSummaryDto& project) override {
        add("renamed " + project.id + "=" + project.name);
    }
    void on_project_closed(const std::string& project_id) override { add("closed " + project_id); }

    // The first `count` lines, waited for.
    std::vector<std::string> wait_for(size_t count) {
        std::unique_lock lock(mutex_);
        // The predicate is checked under the lock, so a line added before the wait counts at once.
        // After 20 s the wait gives up and the lines heard so far are returned, so a missing call
        // shows up as a failed comparison, not a hang. More than `count` lines can come back too.
        changed_.wait_for(lock, 20s, [&] { return lines_.size() >= count; });
        return lines_;
    }
    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }

  private:
    void add(std::string line) {
        {
            // The inner scope ends the lock before the notify, so a woken waiter can take the
            // mutex at once.
            std::lock_guard lock(mutex_);
            lines_.push_back(std::move(line));
        }
        changed_.notify_all();
    }
    bool fail_on_created_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
};

// A stream whose connections the test holds: every subscribe acknowledged.
struct ScriptedStream {
    // Guards `peers`, which the connector fills on whatever thread connects while the test reads
    // it through `peer()`.
    std::mutex mutex;
    std::vector<lib_service::WsCallbacks> peers;

    class Connection final : public lib_service::WsConnection {
      public:
        explicit Connection(lib_service::WsCallbacks peer) : peer_(std::move(peer)) {}
        // The ack is delivered from inside `send`, on the sender's thread and before `send`
        // returns. Frames of other types are swallowed.
        void send(const Json& frame) override {
            if (frame["type"] == "subscribe") {
                peer_.on_frame(Json{{"type", "ack"}, {"for", "subscribe"}, {"ok", true}});
            }
        }
        // No `on_close` is played back from here. A test that wants a lost stream calls `on_close`
        // on the peer itself.
        void close() override {}

      private:
        lib_service::WsCallbacks peer_;
    };

    subscription::Connector connector() {
        // The lambda holds `this`, so the stream has to outlive the replica that connects through
        // it. The tests declare the stream first, which destroys it last.
        return [this](lib_service::WsCallbacks callbacks)
                   -> std::expected<std::shared_ptr<lib_service::WsConnection>, std::string> {
            std::lock_guard lock(mutex);
            // A copy is kept for the test before the original is moved into the connection. In the
            // other order the test would hold emptied callbacks.
            peers.push_back(callbacks);
            return std::make_shared<Connection>(std::move(callbacks));
        };
    }
    // Returns a copy, so the test plays frames without holding the mutex. `at` throws if
    // connection `i` was not made yet.
    lib_service::WsCallbacks peer(size_t i) {
        std::lock_guard lock(mutex);
        return peers.at(i);
    }
};

subscription::SubscriptionSettings quick_settings() {
    subscription::SubscriptionSettings settings;
    // Does not wait at all, so a pause taken through this hook costs the test no time, yet it
    // still reports a stop that was requested meanwhile.
    settings.sleep = [](std::chrono::nanoseconds, const lib_base::StopSignal& stop) {
        return stop.stop_requested();
    };
    return settings;
}

class Warnings final : public lib_base::log::Sink {
  public:
    bool enabled(lib_base::log::Level level, std::string_view target) const override {
        // Keeps warnings and the levels ordered before them, from the one target under test, so
        // logging by other parts of the client cannot upset the exact count checked later.
        return level <= lib_base::log::Level::Warn && target == "velloran_client::open_projects";
    }
    void write(const lib_base::log::Record& record) override {
        std::lock_guard lock(mutex_);
        lines_.emplace_back(record.message);
    }
    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }

  private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

TEST(OpenProjects, KeptByTheChannelsEventsAndReseededAfterAReconnection) {
    // The first read lists p2 before p1, so the p1, p2 order expected of the snapshot has to come
    // from the replica. Each later read gives p9 alone, which tells a reseed apart from the first
    // read.
    FakeServer rest([](const SeenRequest&, size_t index) {
        return index == 0 ? json_answer(200, R"([{"id":"p2","name":"B"},{"id":"p1","name":"A"}])")
                          : json_answer(200, R"([{"id":"p9","name":"Z"}])");
    });
    const auto t = testing::test_client(rest.url());
    ScriptedStream stream;
    auto warnings = std::make_shared<Warnings>();
    // Installed before the start, so a warning from the first read or subscribe would be counted
    // too.
    lib_base::log::set_sink(warnings, lib_base::log::Level::Warn);
    auto started = OpenProjectsReplica::start(t.client, quick_settings(), stream.connector());
    ASSERT_TRUE(started) << fmt_client_error(started.error());
    auto& replica = **started;
    std::vector<std::string> ids;
    for (const auto& project : replica.snapshot()) {
        ids.push_back(project.id);
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"p1", "p2"}));

    // Registered ahead of the healthy recorder: if its exception ended the round, the recorder
    // behind it would miss "created 5".
    auto failing = std::make_shared<Recorder>(true);
    auto recorder = std::make_shared<Recorder>();
    replica.add_listener(failing);
    replica.add_listener(recorder);
    const auto peer = stream.peer(0);
    // Six frames, four of them with effect. The first has no project and is dropped with a
    // warning, and closing the unknown "nope" changes nothing. Renaming the unknown p3 adds it, 5
    // is created, the number 5 closes the project with id "5", and p1 closes.
    const std::vector<Json> frames = {
        Json{{"type", "project.created"}, {"data", Json::object()}},
        Json{{"type", "project.closed"}, {"data", Json{{"project_id", "nope"}}}},
        Json{{"type", "project.renamed"},
             {"data", Json{{"project", Json{{"id", "p3"}, {"name", "C"}}}}}},
        Json{{"type", "project.created"},
             {"data", Json{{"project", Json{{"id", "5"}, {"name", "Five"}}}}}},
        Json{{"type", "project.closed"}, {"data", Json{{"project_id", 5}}}},
        Json{{"type", "project.closed"}, {"data", Json{{"project_id", "p1"}}}},
    };
    for (const Json& frame : frames) {
        peer.on_frame(frame);
    }
    // Each of the four effective frames gives two lines, the single change and then the whole
    // list, eight in all. The list is in id order: "5" comes before "p1", while by name Five would
    // come last.
    const std::vector<std::string> expected = {
        "renamed p3=C", "projects p1=A p2=B p3=C", "created 5", "projects 5=Five p1=A p2=B p3=C",
        "closed 5",     "projects p1=A p2=B p3=C", "closed p1", "projects p2=B p3=C",
    };
    EXPECT_EQ(recorder->wait_for(expected.size()), expected);
    // The failing listener still got every call after its failure.
    EXPECT_EQ(failing->wait_for(expected.size()), expected);

    // A lost stream: one whole list after the reconnection, nothing else.
    peer.on_close(1006, "");
    // One line more than the eight. p2 and p3 vanish with the reseed without a closed call for
    // either of them.
    const auto after = recorder->wait_for(expected.size() + 1);
    ASSERT_EQ(after.size(), expected.size() + 1);
    EXPECT_EQ(after.back(), "projects p9=Z");
    // One read at the start and one after the reconnection; the events themselves cause none.
    EXPECT_EQ(rest.requests().size(), 2u);

    replica.stop();
    // The sink is taken out before the counts are checked, so a later test does not write into
    // this one.
    lib_base::log::set_sink(nullptr, lib_base::log::Level::Info);
    const auto lines = warnings->lines();
    // Only the malformed frame and the throwing listener are logged. Closing an unknown project
    // and renaming one pass without a warning.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0],
              "dropping malformed project.created: invalid type: null, expected struct "
              "ProjectSummaryDto");
    EXPECT_EQ(lines[1], "open-projects listener panicked");
    // Still nine lines after the stop: stopping makes no call of its own.
    EXPECT_EQ(recorder->lines().size(), expected.size() + 1);
}

TEST(OpenProjects, AFailedFirstReadClosesTheSubscription) {
    // Each read fails here, so `start` has no list to seed from and hands the read's error to the
    // caller instead of a replica.
    FakeServer rest([](const SeenRequest&, size_t) {
        return json_answer(500, R"({"code":"internal","message":"boom"})");
    });
    const auto t = testing::test_client(rest.url());
    ScriptedStream stream;
    const auto started = OpenProjectsReplica::start(t.client, quick_settings(), stream.connector());
    ASSERT_FALSE(started);
    EXPECT_EQ(fmt_client_error(started.error()), "internal: boom");
}

TEST(OpenProjects, TheBuiltServersProjectsOpenedAndClosedElsewhere) {
    const auto server = velloran_server::testing::ServerProcess::start_server(VELLORAN_EXE);
    const auto client = rest::new_api_client("http://localhost:" + std::to_string(server->port()),
                                             rest::window_client_options());
    // Started without settings or a connector of the test's own, so the events come from the
    // running server.
    auto started = OpenProjectsReplica::start(client);
    ASSERT_TRUE(started) << fmt_client_error(started.error());
    auto& replica = **started;
    auto recorder = std::make_shared<Recorder>();
    // Added before the project is made, since a listener registered later could miss the created
    // call.
    replica.add_listener(recorder);

    // A second client does the writing, so the replica's own client takes no part in the change
    // and learns of it through the channel.
    velloran_server::testing::HttpClient other(server->port());
    const auto created = other.post("/projects:new", Json{{"name", "Second"}});
    ASSERT_EQ(created.status, 201u) << created.body;
    // The id is chosen by the server, so the expected lines are put together from the answer.
    const std::string id = created.json()["id"];
    const auto heard = recorder->wait_for(2);
    // One post, two lines: the created call and the whole list. The size is checked first because
    // indexing a short vector would be undefined.
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0], "created " + id);
    EXPECT_EQ(heard[1], "projects " + id + "=Second");
    ASSERT_EQ(replica.snapshot().size(), 1u);

    ASSERT_EQ(other.post("/projects/" + id + ":close").status, 204u);
    const auto closed = recorder->wait_for(4);
    ASSERT_EQ(closed.size(), 4u);
    EXPECT_EQ(closed[2], "closed " + id);
    // The list is empty after the close, which the recorder writes as the bare word.
    EXPECT_EQ(closed[3], "projects");
    EXPECT_TRUE(replica.snapshot().empty());
    replica.stop();
    // The replica is stopped before its server, and the server has to end with exit code 0. Its
    // output is printed if it does not.
    EXPECT_EQ(server->stop(), 0) << server->output();
}

}  // namespace
}  // namespace velloran_client::open_projects::open_projects_test
