// The library link's hooks, the lookups in the library replica and the
// session follower, alone and against the built server.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "library_server_fixture.hpp"
#include "replica_support.hpp"
#include "rest_support.hpp"
#include "session_support.hpp"
#include "test_client.hpp"
#include "test_support.hpp"
#include "velloran_client/rest/library.hpp"
#include "velloran_client/rest/operation_calls.hpp"
#include "velloran_ui_app/controllers/library/library_link.hpp"

namespace velloran_ui_app::library_link_test {
namespace {

using namespace controllers::library;
using velloran_client::fmt_client_error;
using velloran_server::testing::HttpClient;
using velloran_server::testing::Json;
using velloran_ui_session::testing::ManualGui;
namespace client_lib = velloran_client::library;
namespace handle = velloran_ui_session::handle;
namespace project = velloran_client::project;
namespace records = velloran_client::records;
namespace rest = velloran_client::rest;

// Counts its calls.
struct Counter {
    // Atomic because a hook may run on the replica's notify thread while the test thread reads the
    // count.
    std::atomic<int> calls{0};
    // The returned function holds a plain pointer to this Counter, so the Counter must outlive
    // every call of the hook.
    LibraryHook hook() {
        return std::make_shared<const std::function<void()>>([this] { ++calls; });
    }
};

TEST(LibraryLinkHooks, EachChangeReachesOnlyItsHookWhileTheLinkLives) {
    auto link = std::make_shared<LibraryLink>(std::nullopt);
    LibraryLinkListener listener(link);
    // No hook set: nothing to call.
    listener.on_tools_changed({});

    Counter tools, presets, materials;
    link->set_tools_hook(tools.hook());
    link->set_presets_hook(presets.hook());
    link->set_materials_hook(materials.hook());
    listener.on_tool_presets_changed({});
    listener.on_tool_presets_changed({});
    listener.on_materials_changed({});
    // The link has no hook for machines or for the whole library, so these two notices must leave
    // all three counts alone.
    listener.on_machines_changed({});
    listener.on_library({});
    EXPECT_EQ(tools.calls, 0);
    EXPECT_EQ(presets.calls, 2);
    EXPECT_EQ(materials.calls, 1);

    // The listener outlives the link here. Its later notices must find the link gone and do
    // nothing, so the counts stay at 0 and 2.
    link.reset();
    listener.on_tools_changed({});
    listener.on_tool_presets_changed({});
    EXPECT_EQ(tools.calls, 0);
    EXPECT_EQ(presets.calls, 2);
}

// The first hook drops the link's reference to itself while it is still running, so the forwarding
// code has to hold its own reference to the function for the length of the call. A replacement
// takes effect from the next notice: the first forward gives counts 1 and 0, the second 1 and 1.
TEST(LibraryLinkHooks, AHookMayReplaceHooksWhileItRuns) {
    auto link = std::make_shared<LibraryLink>(std::nullopt);
    Counter later;
    int first_calls = 0;
    link->set_tools_hook(std::make_shared<const std::function<void()>>([&] {
        ++first_calls;
        link->set_tools_hook(later.hook());
        link->set_presets_hook(nullptr);
    }));
    forward_tools_changed(link);
    EXPECT_EQ(first_calls, 1);
    EXPECT_EQ(later.calls, 0);
    forward_tools_changed(link);
    EXPECT_EQ(first_calls, 1);
    EXPECT_EQ(later.calls, 1);
}

// Only a machines change reaches the observers, in the order added; an
// observer that changes the list changes the next notification; once the
// MachineState is gone nothing is called.
TEST(LibraryLinkHooks, MachineChangesReachTheMachineStatesObserversInOrder) {
    auto machines = std::make_shared<services::machine::MachineState>();
    MachineStateListener listener(machines);
    listener.on_machines_changed({});  // no observer yet

    std::vector<std::string> calls;
    // Declared ahead of the first observer, which captures it by reference; the real id is stored
    // before any machines notice is sent.
    lib_ui_kit::SubscriptionId second = 0;
    const auto first = machines->add_machines_observer([&] {
        calls.push_back("first");
        machines->remove_machines_observer(second);
        machines->add_machines_observer([&] { calls.push_back("third"); });
    });
    second = machines->add_machines_observer([&] { calls.push_back("second"); });
    listener.on_tools_changed({});
    listener.on_tool_presets_changed({});
    listener.on_materials_changed({});
    listener.on_library({});
    EXPECT_TRUE(calls.empty());

    // The first observer removes the second and adds a third during this round, yet the round
    // still calls the observers it started with: first, then second.
    listener.on_machines_changed({});
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "second"}));
    // Without this removal the first observer would run again and add another "third" observer.
    // With it gone, and second already removed, one observer is left for the next round.
    machines->remove_machines_observer(first);
    calls.clear();
    listener.on_machines_changed({});
    EXPECT_EQ(calls, (std::vector<std::string>{"third"}));

    // The test drops its own strong pointer, so an expired weak pointer proves that the listener
    // holds none. Both the listener and the direct forward must then cope with a MachineState that
    // is gone.
    const std::weak_ptr<services::machine::MachineState> weak = machines;
    machines.reset();
    EXPECT_TRUE(weak.expired()) << "the listener must not keep the machine state alive";
    calls.clear();
    listener.on_machines_changed({});
    forward_machines_changed(weak);
    EXPECT_TRUE(calls.empty());
}

TEST(LibraryLinkHooks, NoServerMeansNoConnectionAndNoLookups) {
    const auto none = require_server_connection(std::nullopt);
    ASSERT_FALSE(none);
    EXPECT_EQ(fmt_client_error(none.error()), "the Velloran server is not running");
    // An optional that holds a null connection is refused just like an empty optional.
    EXPECT_FALSE(require_server_connection(SharedConnection()));
    EXPECT_EQ(find_library_tool(std::nullopt, "t1"), std::nullopt);
    EXPECT_EQ(find_library_preset(std::nullopt, "p1"), std::nullopt);
}

// Counts the notices of one kind it hears, and waits for a count.
class NoticesHeard : public client_lib::LibraryListener {
  public:
    // The count runs from construction, so a second wait asks for 2, not for 1 more. The predicate
    // also covers a notice that came before the wait began. Returns false if the count isn't
    // reached in 30 seconds.
    bool wait_for(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return count_ >= count; });
    }

  protected:
    void heard() {
        std::lock_guard lock(mutex_);
        ++count_;
        changed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int count_ = 0;
};

// Writes down the tools notices it hears, after the link's listener.
class ToolsHeard final : public NoticesHeard {
  public:
    void on_tools_changed(const std::vector<client_lib::ToolDto>&) override { heard(); }
};

// Writes down the machines notices it hears, after the adapters.
class MachinesHeard final : public NoticesHeard {
  public:
    void on_machines_changed(const std::vector<client_lib::MachineDto>&) override { heard(); }
};

// Only the name varies, so the two machines that one test creates differ in nothing else they
// send.
rest::MachineWrite linked_machine(const std::string& name) {
    rest::MachineWrite m;
    m.name = name;
    m.min_rpm = 8000;
    m.max_rpm = 24000;
    m.max_feed_rate = 5000;
    m.max_cutting_rate = 3000;
    m.work_area = {600, 400, 100};
    m.supports_spindle = true;
    m.gcode_dialect = "grbl";
    m.gcode_units = "mm";
    m.cutter_comp = "off";
    return m;
}

// Adds one shared connection to the server fixture. The links under test and the test's own
// listeners go through it, so they see the same library replica.
class LibraryLinkAgainstServer : public library_server_fixture::LibraryAgainstServer {
  protected:
    void SetUp() override {
        // A fatal failure in the base SetUp returns from that function alone. The macro stops here
        // as well, before connection() is used on a half-built fixture.
        ASSERT_NO_FATAL_FAILURE(LibraryAgainstServer::SetUp());
        connection_ = std::make_shared<const ServerConnection>(connection());
    }

    // Creates a flat endmill through the client; its id.
    std::string create_tool(const std::string& name) {
        // The base name is qualified because this one-argument overload hides it.
        return LibraryAgainstServer::create_tool("flat_endmill", Json{{"name", name},
                                                                      {"diameter", 3.175},
                                                                      {"height", 20.0},
                                                                      {"shankWidth", 6.0},
                                                                      {"flutes", 2}});
    }

    SharedConnection connection_;
};

TEST_F(LibraryLinkAgainstServer, ACreatedToolReachesTheToolsHookAndTheLookup) {
    auto link = std::make_shared<LibraryLink>(connection_);
    auto& core = *connection_->library->core();
    client_lib::add_library_listener(core, std::make_shared<LibraryLinkListener>(link));
    auto heard = std::make_shared<ToolsHeard>();
    // Registered after the link's listener, so once this one has heard a notice, the link's
    // listener has already handled it. The checks that a count did not change rely on that order.
    client_lib::add_library_listener(core, heard);
    Counter tools, presets;
    link->set_tools_hook(tools.hook());
    link->set_presets_hook(presets.hook());

    const std::string id = create_tool("Link bit");
    // The hook runs on another thread, so its count is polled instead of read right after the
    // create call.
    ASSERT_TRUE(lib_service::testing::wait_until([&] { return tools.calls.load() == 1; }));
    ASSERT_TRUE(heard->wait_for(1));
    EXPECT_EQ(presets.calls, 0);

    const auto found = find_library_tool(link->connection(), id);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->id, id);
    EXPECT_EQ(found->properties.at("name"), "Link bit");
    EXPECT_EQ(found->kind, "flat_endmill");
    EXPECT_EQ(find_library_tool(link->connection(), "no-such-tool"), std::nullopt);

    const auto snapshot = client_lib::library_snapshot(core);
    ASSERT_FALSE(snapshot->tool_presets.empty());
    const records::ToolPresetDto& first = snapshot->tool_presets.front();
    // The preset lookup must return the whole record, equal to the one in the snapshot. The tool's
    // id then finds nothing, since the lookup searches presets alone.
    EXPECT_EQ(find_library_preset(link->connection(), first.id), first);
    EXPECT_EQ(find_library_preset(link->connection(), id), std::nullopt);

    // Released: the next change calls nothing.
    link.reset();
    create_tool("After the link");
    // Waiting for the second notice gives the check below its meaning: a count still at 1 shows
    // that the released link stayed silent, not that the notice was still on its way.
    ASSERT_TRUE(heard->wait_for(2));
    EXPECT_EQ(tools.calls, 1);
    EXPECT_EQ(presets.calls, 0);
}

// A machine created through the client reaches the MachineState's
// observers on the replica's notify thread and no hook of the link; after
// the MachineState is released the next machine change calls nothing.
TEST_F(LibraryLinkAgainstServer, AMachineChangeReachesTheMachineStateObservers) {
    auto link = std::make_shared<LibraryLink>(connection_);
    auto machines = std::make_shared<services::machine::MachineState>();
    auto& core = *connection_->library->core();
    client_lib::add_library_listener(core, std::make_shared<LibraryLinkListener>(link));
    client_lib::add_library_listener(core, std::make_shared<MachineStateListener>(machines));
    auto heard = std::make_shared<MachinesHeard>();
    client_lib::add_library_listener(core, heard);
    Counter tools, presets, materials;
    link->set_tools_hook(tools.hook());
    link->set_presets_hook(presets.hook());
    link->set_materials_hook(materials.hook());
    std::mutex mutex;
    std::vector<std::string> seen;
    const auto record = [&](const std::string& name) {
        // The name is copied because the parameter refers to a temporary that is gone once record
        // returns. The rest is captured by reference and must outlive the observers.
        return [&, name] {
            // Each observer reads the library itself, as the window's do.
            const auto snapshot = client_lib::library_snapshot(core);
            std::lock_guard lock(mutex);
            seen.push_back(name + " " + std::to_string(snapshot->machines.size()));
        };
    };
    machines->add_machines_observer(record("a"));
    machines->add_machines_observer(record("b"));
    // Taken before the create call, since the expected texts are built from it. If the library
    // starts with 3 machines, the observers must write "a 4" and "b 4", which also shows that the
    // snapshot is already updated when they run.
    const size_t before = client_lib::library_snapshot(core)->machines.size();

    const auto created = rest::create_machine(*client_, linked_machine("Linked router"));
    ASSERT_TRUE(created) << fmt_client_error(created.error());
    // This listener was added last, so both observers have finished by the time it hears the
    // notice.
    ASSERT_TRUE(heard->wait_for(1));
    // Returns a copy made under the lock, so the comparison doesn't race with an observer that is
    // still writing.
    const auto seen_now = [&] {
        std::lock_guard lock(mutex);
        return seen;
    };
    const std::string count = std::to_string(before + 1);
    EXPECT_EQ(seen_now(), (std::vector<std::string>{"a " + count, "b " + count}));
    EXPECT_EQ(tools.calls + presets.calls + materials.calls, 0);

    machines.reset();
    const auto again = rest::create_machine(*client_, linked_machine("Released router"));
    ASSERT_TRUE(again) << fmt_client_error(again.error());
    ASSERT_TRUE(heard->wait_for(2));
    // Still the two entries from the first machine; the second one added none.
    EXPECT_EQ(seen_now().size(), 2u);
}

TEST_F(LibraryLinkAgainstServer, FollowingASessionRegistersOnceAndMovesBetweenProjects) {
    HttpClient http(server_->port());
    const auto new_project = [&](const std::string& name) {
        const auto created = http.post("/projects:new", Json{{"name", name}});
        EXPECT_EQ(created.status, 201u) << created.body;
        return created.json()["id"].get<std::string>();
    };
    // Session callbacks are queued here and run when the test pumps the queue, which keeps them on
    // the test thread.
    ManualGui gui;
    std::vector<std::shared_ptr<handle::SessionHandle>> handles;
    // Each call opens a replica of its own, even for a project that is already open. The handles
    // are kept so that created_in can reach every session of a project and the end of the test can
    // close them.
    const auto open = [&](const std::string& project_id) {
        auto replica = project::open_project_replica(client_, project_id, true);
        EXPECT_TRUE(replica) << fmt_client_error(replica.error());
        handle::SessionSetup setup;
        setup.project_id = project_id;
        setup.client = client_;
        setup.replica = *replica;
        setup.ui_executor = gui.executor();
        handles.push_back(handle::open_session_handle(std::move(setup)));
        return handles.back();
    };
    const std::string a = new_project("Follow A");
    const std::string b = new_project("Follow B");
    const auto a1 = open(a);
    const auto a2 = open(a);
    const auto on_b = open(b);
    const auto followed = std::make_shared<project::testing::Recorder>();
    SessionFollower follower;

    // How often the followed listener heard of an operation made in `h`.
    // Each session of that project gets a fresh recorder, registered after
    // the followed listener: the replica notifies in registration order and
    // the GUI queue runs in posting order, so once every fresh recorder has
    // the line, whatever the followed listener was sent has run too.
    const auto created_in = [&](const std::shared_ptr<handle::SessionHandle>& h,
                                const std::string& name) {
        std::vector<std::pair<std::shared_ptr<handle::SessionHandle>,
                              std::shared_ptr<project::testing::Recorder>>>
            sentinels;
        for (const auto& other : handles) {
            // Sessions of another project would not hear of this operation, and waiting for their
            // recorders would run into the timeout.
            if (other->project_id() != h->project_id())
                continue;
            sentinels.emplace_back(other, std::make_shared<project::testing::Recorder>());
            other->add_listener(sentinels.back().second);
        }
        rest::OperationCreate create;
        create.type = "pause";
        create.name = name;
        const auto made = rest::create_operation(h->core().replica, create);
        EXPECT_TRUE(made) << fmt_client_error(made.error());
        // The id is part of the line, so operations made in earlier calls don't count.
        const std::string line = "operation_created " + made.value().id;
        EXPECT_TRUE(gui.pump_until([&] {
            // Waiting for all sessions of the project matters for a1 and a2: had the follower
            // registered on both, the followed recorder would hold the line twice and the count
            // would be 2 instead of 1.
            return std::all_of(sentinels.begin(), sentinels.end(), [&](const auto& sentinel) {
                const auto lines = sentinel.second->lines();
                return std::find(lines.begin(), lines.end(), line) != lines.end();
            });
        }));
        gui.pump();
        // The fresh recorders come off again, so each call leaves the sessions with the listeners
        // they had before.
        for (const auto& [other, sentinel] : sentinels)
            other->remove_listener(sentinel);
        const auto lines = followed->lines();
        return std::count(lines.begin(), lines.end(), line);
    };

    // The first call registers the followed listener on a1. The second is given a different handle
    // of the same project, so the follower stays with a1 and the operation is heard once, not
    // twice.
    follow_session(follower, followed, a1);
    follow_session(follower, followed, a2);  // the same project: nothing changes
    EXPECT_EQ(follower.session, a1);
    EXPECT_EQ(created_in(a1, "First"), 1);

    follow_session(follower, followed, on_b);
    EXPECT_EQ(follower.session, on_b);
    // A count of 0 proves that moving to project B took the listener off a1; the 1 that follows
    // proves it was added to the new session.
    EXPECT_EQ(created_in(a1, "Second"), 0);
    EXPECT_EQ(created_in(on_b, "Third"), 1);

    for (const auto& h : handles)
        h->close();
}

}  // namespace
}  // namespace velloran_ui_app::library_link_test
