// The handle's calls against the client tests' scripted HTTP server: what
// each sends, the answers the real server never gives, retries, and a
// closed tab.

#include <gtest/gtest.h>

#include "session_support.hpp"
#include "velloran_ui_session/ui_thread.hpp"

namespace velloran_ui_session::testing::handle_scripted_test {
namespace {

using velloran_client::ClientError;
using velloran_client::fmt_client_error;
using velloran_client::testing::FakeServer;
using velloran_client::testing::json_answer;
using velloran_client::testing::Reply;
using velloran_client::testing::SeenRequest;

const std::string kProject = "/projects/p_0123456789ab";

// Answers every write with revision 3 and every read the refresh makes
// with 404, so only the calls under test get answers that matter.
Reply acknowledge(const SeenRequest& request, size_t) {
    if (request.method == "GET" && request.target == kProject + "/toolpaths/status")
        return json_answer(200, R"({"state":"fresh","last_job_id":null})");
    if (request.method == "GET")
        return json_answer(404, R"({"code":"not_found","message":"no such thing"})");
    if (request.target == kProject + ":save")
        return json_answer(200, R"({"revision":3,"path":"/tmp/x.vlrn"})");
    return json_answer(200, R"({"revision":3})");
}

TEST(SessionScripted, BodiesHeadersAndRoutesOfTheSetupCalls) {
    FakeServer server(acknowledge);
    ManualGui gui;
    auto s = scripted_session(server, gui, 5);

    records::KeepOutDto clamp;
    clamp.name = "Clamp";
    clamp.shape = "RECTANGLE";
    clamp.x1 = 20;
    clamp.y1 = 10;
    clamp.top = 15;
    clamp.frame = "WORK";
    ASSERT_TRUE(s.handle->set_keep_outs({clamp}));
    ASSERT_TRUE(s.handle->set_keep_outs({}));
    ASSERT_TRUE(s.handle->set_waste_areas({}));
    ASSERT_TRUE(s.handle->set_machine("m-1"));
    ASSERT_TRUE(s.handle->rename("Plate"));
    ASSERT_TRUE(s.handle->save());
    const auto status = s.handle->toolpath_status();
    ASSERT_TRUE(status) << fmt_client_error(status.error());
    EXPECT_EQ(status->state, "fresh");

    const auto keep_outs = requests_to(server, "PUT", kProject + "/setup/keep-outs");
    ASSERT_EQ(keep_outs.size(), 2u);
    EXPECT_EQ(keep_outs[0].body,
              R"({"keep_outs":[{"id":"","name":"Clamp","shape":"RECTANGLE","x0":0.0,"y0":0.0,)"
              R"("x1":20.0,"y1":10.0,"radius":0.0,"path_id":null,"bottom":0.0,"top":15.0,)"
              R"("margin":0.0,"frame":"WORK"}]})");
    EXPECT_EQ(keep_outs[1].body, R"({"keep_outs":[]})");
    EXPECT_EQ(requests_to(server, "PUT", kProject + "/setup/waste-areas").at(0).body,
              R"({"waste_areas":[]})");
    EXPECT_EQ(requests_to(server, "PUT", kProject + "/setup/machine").at(0).body,
              R"({"machine_id":"m-1"})");
    EXPECT_EQ(requests_to(server, "PUT", kProject + "/setup/name").at(0).body,
              R"({"name":"Plate"})");

    const auto saves = requests_to(server, "POST", kProject + ":save");
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(saves[0].body, "");
    EXPECT_FALSE(saves[0].has_header("If-Match"));
    EXPECT_EQ(saves[0].header("Idempotency-Key").size(), 36u);
    EXPECT_EQ(saves[0].header("Accept"), "application/json");

    const auto reads = requests_to(server, "GET", kProject + "/toolpaths/status");
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_FALSE(reads[0].has_header("Idempotency-Key"));
    EXPECT_EQ(reads[0].header("Accept"), "application/json");

    // Every write carries a key of its own and no If-Match.
    std::set<std::string> keys;
    size_t writes = 0;
    for (const SeenRequest& r : server.requests()) {
        if (r.method == "GET")
            continue;
        ++writes;
        EXPECT_FALSE(r.has_header("If-Match")) << r.target;
        EXPECT_EQ(r.header("Content-Type").empty(), r.body.empty()) << r.target;
        keys.insert(r.header("Idempotency-Key"));
    }
    EXPECT_EQ(writes, 6u);
    EXPECT_EQ(keys.size(), writes);
    s.handle->close();
}

// A write that gets no answer twice is sent a third time with the same
// key, and returns; the next write draws a new key.
TEST(SessionScripted, ARetriedWriteSendsOneKeyThreeTimes) {
    std::atomic<int> renames{0};
    FakeServer server([&](const SeenRequest& request, size_t index) {
        if (request.target == kProject + "/setup/name" && renames.fetch_add(1) < 2)
            return Reply::drop();
        return acknowledge(request, index);
    });
    ManualGui gui;
    auto s = scripted_session(server, gui, 5);
    const auto renamed = s.handle->rename("Again");
    ASSERT_TRUE(renamed) << fmt_client_error(renamed.error());
    ASSERT_TRUE(s.handle->rename("Once more"));
    const auto sent = requests_to(server, "PUT", kProject + "/setup/name");
    ASSERT_EQ(sent.size(), 4u);
    const std::string key = sent[0].header("Idempotency-Key");
    EXPECT_EQ(key.size(), 36u);
    EXPECT_EQ(sent[1].header("Idempotency-Key"), key);
    EXPECT_EQ(sent[2].header("Idempotency-Key"), key);
    EXPECT_NE(sent[3].header("Idempotency-Key"), key);
    s.handle->close();
}

TEST(SessionScripted, AnswersThatEndACallBeforeAnyWait) {
    struct Case {
        const char* name;
        unsigned status;
        const char* body;
        ClientError::Kind kind;
        std::string text;
        uint16_t api_status;
    };
    const std::vector<Case> cases = {
        {"empty", 200, "", ClientError::Kind::InvalidState,
         "the server answered with an empty body", 0},
        {"conflict", 409, R"({"code":"revision_conflict","message":"stale"})",
         ClientError::Kind::Api, "revision_conflict: stale", 409},
        {"invalid", 422, R"({"code":"validation_failed","message":"bad machine"})",
         ClientError::Kind::Api, "validation_failed: bad machine", 422},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeServer server([&](const SeenRequest& request, size_t index) {
            if (request.method == "PUT")
                return json_answer(c.status, c.body);
            return acknowledge(request, index);
        });
        ManualGui gui;
        // The replica stands below anything a wait could reach: a call that
        // waited would not return.
        auto s = scripted_session(server, gui, 0);
        const auto result = s.handle->set_machine("m");
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind, c.kind);
        EXPECT_EQ(fmt_client_error(result.error()), c.text);
        EXPECT_EQ(result.error().api.status, c.api_status);
        s.handle->close();
    }
}

// Once the tab is closed, its calls fail at once and send nothing; a write
// already waiting is woken by the replica's close.
TEST(SessionScripted, AClosedTabsCallsFailWithoutSending) {
    FakeServer server([](const SeenRequest& request, size_t index) {
        if (request.target == kProject + "/setup/name")
            return json_answer(200, R"({"revision":9})");
        return acknowledge(request, index);
    });
    ManualGui gui;
    auto s = scripted_session(server, gui, 5);
    // The start-up refresh reads on its own thread; its last read (the
    // project's tools) must be in before the count below is taken.
    ASSERT_TRUE(lib_service::testing::wait_until(
        [&] { return !requests_to(server, "GET", kProject + "/tools").empty(); }));
    std::optional<rest::ClientResult<void>> waiting;
    std::thread writer([&] { waiting = s.handle->rename("Late"); });
    ASSERT_TRUE(lib_service::testing::wait_until(
        [&] { return !requests_to(server, "PUT", kProject + "/setup/name").empty(); }));
    s.handle->close();
    writer.join();
    ASSERT_TRUE(waiting.has_value());
    ASSERT_FALSE(*waiting);
    EXPECT_EQ(fmt_client_error(waiting->error()),
              "project p_0123456789ab was closed before revision 9 arrived");

    const size_t before = server.requests().size();
    for (const auto& call : std::vector<std::function<rest::ClientResult<void>()>>{
             [&] { return s.handle->save(); },
             [&] { return s.handle->set_machine("m"); },
             [&] {
                 auto r = s.handle->toolpath_status();
                 return r ? rest::ClientResult<void>() : std::unexpected(r.error());
             },
         }) {
        const auto result = call();
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind, ClientError::Kind::InvalidState);
        EXPECT_EQ(fmt_client_error(result.error()), "the project tab was closed");
    }
    EXPECT_EQ(server.requests().size(), before);
    s.handle->close();  // a second close does nothing more
}

// A window listener that notes each call and the thread it ran on.
class ThreadRecorder final : public project::testing::Recorder {
  public:
    std::vector<std::thread::id> threads() {
        std::lock_guard lock(mutex_);
        return threads_;
    }

  protected:
    void add(std::string text) override {
        {
            std::lock_guard lock(mutex_);
            threads_.push_back(std::this_thread::get_id());
        }
        Recorder::add(std::move(text));
    }

  private:
    std::mutex mutex_;
    std::vector<std::thread::id> threads_;
};

// The replica's notify thread calls the adapters; the window's listener
// runs later, on the GUI, in the replica's order, once per registration.
TEST(SessionScripted, ListenerAdaptersHopToTheGuiInReplicaOrder) {
    FakeServer server(acknowledge);
    ManualGui gui;
    auto s = scripted_session(server, gui, 5);
    project::ListenerHub& hub = *s.core->hub.object;
    // What the notify thread does for one event: each listener in turn.
    const auto notify = [&](const std::string& part_id) {
        std::thread([&] {
            project::deliver_to_listeners(
                hub, [&](project::ProjectListener& l) { l.on_part_deleted(part_id); });
        }).join();
    };
    auto listener = std::make_shared<ThreadRecorder>();
    s.handle->add_listener(listener);
    s.handle->add_listener(listener);
    notify("a");
    notify("b");
    // Nothing runs before the GUI does; the arguments were copied.
    EXPECT_TRUE(listener->lines().empty());
    gui.pump();
    EXPECT_EQ(listener->lines(), (std::vector<std::string>{"part_deleted a", "part_deleted a",
                                                           "part_deleted b", "part_deleted b"}));
    for (std::thread::id id : listener->threads())
        EXPECT_EQ(id, std::this_thread::get_id());

    // Queued before the removal: still delivered. After it: once.
    notify("c");
    s.handle->remove_listener(listener);
    notify("d");
    gui.pump();
    EXPECT_EQ(listener->lines().size(), 7u);
    EXPECT_EQ(listener->lines()[4], "part_deleted c");
    EXPECT_EQ(listener->lines()[5], "part_deleted c");
    EXPECT_EQ(listener->lines()[6], "part_deleted d");

    // An equal object never added changes nothing; the second removal
    // ends the deliveries.
    s.handle->remove_listener(std::make_shared<ThreadRecorder>());
    notify("e");
    gui.pump();
    EXPECT_EQ(listener->lines().size(), 8u);
    s.handle->remove_listener(listener);
    notify("f");
    gui.pump();
    EXPECT_EQ(listener->lines().size(), 8u);
    s.handle->close();
}

TEST(SessionScripted, GuardModeFromItsSetting) {
    using lib_ui_kit::UiGuardMode;
    const std::vector<std::pair<std::optional<std::string>, UiGuardMode>> cases = {
        {std::nullopt, UiGuardMode::Log}, {"refuse", UiGuardMode::Refuse},
        {"REFUSE", UiGuardMode::Refuse},  {"ReFuSe", UiGuardMode::Refuse},
        {"log", UiGuardMode::Log},        {"off", UiGuardMode::Off},
        {"OFF", UiGuardMode::Off},        {" refuse", UiGuardMode::Log},
        {"refuse ", UiGuardMode::Log},    {"", UiGuardMode::Log},
        {"never", UiGuardMode::Log},      {"\xff\xfe", UiGuardMode::Log},
    };
    for (const auto& [value, mode] : cases) {
        SCOPED_TRACE(value.value_or("<unset>"));
        EXPECT_EQ(
            ui_guard_mode_from(value ? std::optional<std::string_view>(*value) : std::nullopt),
            mode);
    }
}

}  // namespace
}  // namespace velloran_ui_session::testing::handle_scripted_test
