// The application context's lazily started task threads and the push of
// the generation preferences, against the built server and against a fake
// server for the answers the real one never gives.

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fake_server.hpp"
#include "session_support.hpp"
#include "test_client.hpp"
#include "test_support.hpp"
#include "velloran_ui_app/context/context.hpp"

namespace velloran_ui_app::app_context_test {
namespace {

using context::AppContext;
using context::LazyTaskThread;
using lib_service::testing::CapturedLog;
using lib_service::testing::TempDir;
using lib_service::testing::wait_until;
using velloran_client::testing::FakeServer;
using velloran_client::testing::json_answer;
using velloran_client::testing::Reply;
using velloran_client::testing::SeenRequest;
using velloran_server::testing::HttpClient;
using velloran_server::testing::ServerProcess;

constexpr std::string_view kTarget = "velloran_ui_app::context: ";

// Keeps the lines of this one target in the order they were logged. The target is searched for
// anywhere in the line because the level, such as WARN or ERROR, stands before it.
std::vector<std::string> context_lines(const CapturedLog& log) {
    std::vector<std::string> out;
    for (const std::string& line : log.lines())
        if (line.find(kTarget) != std::string::npos)
            out.push_back(line);
    return out;
}

// A preferences record over a store in a fresh folder, with the three
// generation values set.
struct PreferencesFixture {
    // Declared first because the store below is loaded from this folder: members are initialised
    // in order and destroyed in reverse, so the folder outlives both the store and the
    // preferences.
    TempDir dir;
    std::shared_ptr<prefs::SettingsStore> store =
        prefs::load_settings_store(dir.path(), dir.path());
    std::shared_ptr<prefs::PreferencesController> preferences;

    // Starts from what the empty store yields and overrides just the three generation values, so
    // the other preferences keep what reading gave them.
    PreferencesFixture(std::string execution, bool automatic, int64_t debounce) {
        prefs::Preferences values = prefs::read_preferences(*store);
        values.generation_execution = std::move(execution);
        values.generation_auto = automatic;
        // The setter ignores a negative debounce; the record keeps whatever
        // the file held, so a test that needs one builds the record so.
        values.generation_debounce_ms = debounce;
        preferences = std::make_shared<prefs::PreferencesController>(
            prefs::SettingsSection("preferences", store), values, prefs::read_window_state(*store));
    }
};

// A thread starter that fails every time with the same error and ignores the name. It has the
// signature that LazyTaskThread and AppContext accept, so tests can reach the failure path without
// exhausting the system's threads.
std::expected<std::shared_ptr<lib_ui_kit::TaskThread>, std::error_code> refuse_start(
    const std::string&) {
    return std::unexpected(std::make_error_code(std::errc::resource_unavailable_try_again));
}

TEST(ContextTaskThreads, AThreadStartsOnFirstUseAndIsKept) {
    LazyTaskThread cell(std::string(context::kLibraryThread));
    EXPECT_FALSE(cell.initialised());
    auto first = cell.force();
    // Two things are checked: the outcome holds a value, and the pointer in it is not null.
    ASSERT_TRUE(first && *first);
    EXPECT_TRUE(cell.initialised());
    EXPECT_EQ(cell.force(), first);

    // Its executor runs tasks on that thread.
    std::atomic<bool> elsewhere{false};
    const auto here = std::this_thread::get_id();
    context::executor_or_inline(first)([&] { elsewhere = std::this_thread::get_id() != here; });
    // The flag starts false and a task run inline would store false again, so the wait succeeds
    // only if the task ran on another thread.
    ASSERT_TRUE(wait_until([&] { return elsewhere.load(); }));
    cell.stop();
}

TEST(ContextTaskThreads, AThreadThatCannotStartIsLoggedOnceAndTasksRunInline) {
    CapturedLog log;
    std::atomic<int> starts{0};
    // The starter counts its calls, which lets the test tell one start whose outcome is shared
    // from several starts that fail alike.
    LazyTaskThread cell(std::string(context::kLibraryThread), [&](const std::string& name) {
        starts.fetch_add(1);
        return refuse_start(name);
    });
    // Two threads force the cell at once: one start, one outcome.
    std::optional<std::shared_ptr<lib_ui_kit::TaskThread>> a, b;
    std::thread other([&] { a = cell.force(); });
    b = cell.force();
    // The other thread writes its result without a lock; joining it first is what makes reading
    // that result below free of a race.
    other.join();
    EXPECT_FALSE(a);
    EXPECT_FALSE(b);
    // A later call gets the remembered failure. The count of 1 below shows that the start is not
    // tried again.
    EXPECT_FALSE(cell.force());
    EXPECT_EQ(starts.load(), 1);
    const std::string expected =
        "ERROR velloran_ui_app::context: cannot start velloran-library: " +
        std::make_error_code(std::errc::resource_unavailable_try_again).message();
    // Three calls to force, but one line: the failure is logged where the start is tried, not
    // where its outcome is handed out.
    EXPECT_EQ(context_lines(log), std::vector<std::string>{expected});

    bool ran_here = false;
    // With no thread to use, the executor runs the task before the call returns, so a plain bool
    // is enough here, unlike the atomic in the test above.
    context::executor_or_inline(cell.force())([&] { ran_here = true; });
    EXPECT_TRUE(ran_here);
    cell.stop();
}

TEST(ContextTaskThreads, TheContextNamesItsTwoCells) {
    PreferencesFixture prefs("parallel", false, 750);
    // The refusing starter would turn any start into a failure, but building the context forces
    // neither cell, as the initialised checks below confirm.
    AppContext context(prefs.dir.path(), prefs.store, prefs.preferences, refuse_start);
    EXPECT_EQ(context.project_mutations.name(), "velloran-project-mutations");
    EXPECT_EQ(context.library.name(), "velloran-library");
    EXPECT_FALSE(context.project_mutations.initialised());
    EXPECT_FALSE(context.library.initialised());
    // Enabling answers whether something changed: true the first time, false for a name that is
    // already on.
    EXPECT_TRUE(context.experimental.enable("a"));
    EXPECT_FALSE(context.experimental.enable("a"));
    EXPECT_FALSE(context.connection.get());
}

// Pushes against a fake server. A test calls serve first, then pushes through client_ and reads
// what arrived from fake_.
class GenerationPreferencesPush : public ::testing::Test {
  protected:
    // A client of a fake that answers every request with `reply`.
    void serve(Reply reply) {
        // The reply is captured by value because the handler outlives this call. Each call also
        // replaces the earlier fake, so a test that serves several replies in turn finds a request
        // list holding just the current case's requests.
        fake_ = std::make_unique<FakeServer>([reply](const SeenRequest&, size_t) { return reply; });
        client_ = velloran_ui_session::testing::logged_client(fake_->url()).first;
    }
    std::unique_ptr<FakeServer> fake_;
    std::shared_ptr<velloran_client::rest::ApiClient> client_;
};

TEST_F(GenerationPreferencesPush, SendsThePreferencesAndReadsTheAnswer) {
    struct Case {
        const char* name;
        Reply reply;
        std::string execution;
        int64_t debounce;
        std::string body;
        // The full log lines expected, or the single word "malformed", which makes the loop below
        // check only the fixed parts of the line.
        std::vector<std::string> logged;
    };
    const std::string warn = "WARN velloran_ui_app::context: cannot set how toolpaths generate: ";
    const std::vector<Case> cases = {
        {"an empty record is success",
         json_answer(200, "{}"),
         "parallel",
         750,
         R"({"execution_strategy":"parallel","auto_generate_toolpaths":false,"generation_debounce_ms":750})",
         {}},
        {"the array form is success",
         json_answer(200, R"(["serial",true,5])"),
         "parallel",
         750,
         R"({"execution_strategy":"parallel","auto_generate_toolpaths":false,"generation_debounce_ms":750})",
         {}},
        {"an empty body",
         velloran_client::testing::answer(200),
         "parallel",
         750,
         R"({"execution_strategy":"parallel","auto_generate_toolpaths":false,"generation_debounce_ms":750})",
         {warn + "the server answered with an empty body"}},
        {"a negative debounce is sent unchanged and refused",
         json_answer(422, R"({"code":"validation_failed","message":"bad debounce"})"),
         "serial",
         -5,
         R"({"execution_strategy":"serial","auto_generate_toolpaths":false,"generation_debounce_ms":-5})",
         {warn + "validation_failed: bad debounce"}},
        {"a quote and a control character are escaped",
         json_answer(200, "{}"),
         "cu\"st\x01om",
         0,
         R"({"execution_strategy":"cu\"st\u0001om","auto_generate_toolpaths":false,"generation_debounce_ms":0})",
         {}},
        {"a key twice is malformed",
         json_answer(200, R"({"execution_strategy":"a","execution_strategy":"b"})"),
         "parallel",
         750,
         R"({"execution_strategy":"parallel","auto_generate_toolpaths":false,"generation_debounce_ms":750})",
         {"malformed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        serve(c.reply);
        PreferencesFixture prefs(c.execution, false, c.debounce);
        CapturedLog log;
        // Runs on the test's own thread and returns once the answer has been dealt with, so the
        // request and the log can be read right after it.
        context::apply_generation_preferences(*client_, *prefs.preferences);

        const auto requests = fake_->requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].method, "PUT");
        EXPECT_EQ(requests[0].target, "/preferences/generation");
        EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
        // 36 characters is the length of a UUID in its hyphenated text form: 32 hex digits and
        // four hyphens.
        EXPECT_EQ(requests[0].header("Idempotency-Key").size(), 36u);
        EXPECT_EQ(requests[0].body, c.body);
        const auto lines = context_lines(log);
        if (c.logged == std::vector<std::string>{"malformed"}) {
            ASSERT_EQ(lines.size(), 1u);
            // A reverse search limited to position 0 is a starts-with test. What follows
            // "malformed JSON response: " is the parser's own wording, so it is left out of the
            // comparison.
            EXPECT_EQ(lines[0].rfind(warn, 0), 0u) << lines[0];
            EXPECT_NE(lines[0].find("malformed JSON response: "), std::string::npos) << lines[0];
        } else {
            EXPECT_EQ(lines, c.logged);
        }
        // The user's values stay whatever the server said.
        EXPECT_EQ(prefs.preferences->current_preferences().generation_debounce_ms, c.debounce);
    }
}

TEST_F(GenerationPreferencesPush, EachPushHasItsOwnKey) {
    serve(json_answer(200, "{}"));
    PreferencesFixture prefs("parallel", false, 750);
    // The same values go out twice on purpose: the second push must count as a new request and not
    // as a repeat of the first.
    context::apply_generation_preferences(*client_, *prefs.preferences);
    context::apply_generation_preferences(*client_, *prefs.preferences);
    const auto requests = fake_->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[0].header("Idempotency-Key"), requests[1].header("Idempotency-Key"));
}

TEST_F(GenerationPreferencesPush, WithoutAClientInTheSlotNothingIsSentOrLogged) {
    serve(json_answer(200, "{}"));
    PreferencesFixture prefs("parallel", false, 750);
    auto context = std::make_shared<AppContext>(prefs.dir.path(), prefs.store, prefs.preferences);
    CapturedLog log;
    // The context's connection slot is still empty. That is a normal state, so the push does
    // nothing and logs no warning either.
    context::push_generation_preferences(context, std::nullopt);
    EXPECT_TRUE(fake_->requests().empty());
    EXPECT_TRUE(context_lines(log).empty());

    // With one, the push runs on the executor it is given.
    context->connection.set(services::ServerConnection{client_, nullptr});
    // This executor only stores its tasks, which separates posting from sending: one task posted
    // and no request seen, then one request once the test runs the task itself.
    std::vector<lib_ui_kit::Task> posted;
    context::push_generation_preferences(context, lib_ui_kit::Executor([&](lib_ui_kit::Task task) {
                                             posted.push_back(std::move(task));
                                         }));
    EXPECT_TRUE(fake_->requests().empty());
    ASSERT_EQ(posted.size(), 1u);
    posted[0]();
    EXPECT_EQ(fake_->requests().size(), 1u);
}

// Pushes to a real server process and reads the values back over a separate HTTP client, so the
// check does not depend on the client under test.
TEST(GenerationPreferencesAgainstServer, TheServerTakesTheValues) {
    auto server = ServerProcess::start_server(VELLORAN_EXE);
    auto client = velloran_ui_session::testing::logged_client("http://127.0.0.1:" +
                                                              std::to_string(server->port()))
                      .first;
    PreferencesFixture prefs("parallel", false, 750);
    CapturedLog log;
    context::apply_generation_preferences(*client, *prefs.preferences);
    EXPECT_TRUE(context_lines(log).empty());
    HttpClient http(server->port());
    const auto now = http.get("/preferences/generation");
    ASSERT_EQ(now.status, 200u) << now.body;
    EXPECT_EQ(now.json()["execution_strategy"], "parallel");
    EXPECT_EQ(now.json()["auto_generate_toolpaths"], false);
    EXPECT_EQ(now.json()["generation_debounce_ms"], 750);

    // A negative debounce is refused and changes nothing there.
    PreferencesFixture negative("serial", true, -5);
    context::apply_generation_preferences(*client, *negative.preferences);
    // The same log has been captured since before the first push, which added nothing, so the one
    // line must come from the refused push.
    const auto lines = context_lines(log);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(
        lines[0].rfind("WARN velloran_ui_app::context: cannot set how toolpaths generate: ", 0),
        0u);
    // The refused push carried -5; the server still answers with the 750 from the first one.
    EXPECT_EQ(http.get("/preferences/generation").json()["generation_debounce_ms"], 750);
}

TEST(GenerationPreferencesAgainstServer, NoServerLogsOneWarning) {
    // A port nothing listens on: the fake is gone before the push.
    std::string url;
    {
        FakeServer gone([](const SeenRequest&, size_t) { return json_answer(200, "{}"); });
        url = gone.url();
    }
    auto client = velloran_ui_session::testing::logged_client(url).first;
    PreferencesFixture prefs("parallel", false, 750);
    CapturedLog log;
    context::apply_generation_preferences(*client, *prefs.preferences);
    const auto lines = context_lines(log);
    // A failed connection takes the same path as a refusal: one warning with the same opening
    // words, and the call returns normally. The rest of the line depends on the system and is not
    // compared.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(
        lines[0].rfind("WARN velloran_ui_app::context: cannot set how toolpaths generate: ", 0),
        0u);
}

}  // namespace
}  // namespace velloran_ui_app::app_context_test
