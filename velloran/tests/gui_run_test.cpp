// The window's whole run with a stand-in shell: a real embedded server, the
// Qt application on the offscreen platform, a main window whose receiver
// records, and the shutdown's order as the log and the data directory show
// it.

#include "velloran/gui/run.hpp"

#include <QCoreApplication>

#include <algorithm>
#include <fstream>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "lib_qt/application.hpp"
#include "lib_qt/ui_task_queue.hpp"
#include "lib_ui_kit/instance.hpp"
#include "qt_app.hpp"
#include "test_support.hpp"
#include "velloran/gui/identity.hpp"
#include "velloran_client/library/replica.hpp"

namespace velloran::gui::gui_run_test {
namespace {

namespace fs = std::filesystem;
namespace instance = lib_ui_kit::instance;
using lib_service::testing::CapturedLog;
using lib_service::testing::TempDir;
using velloran_qt::testing::EventRecord;
using velloran_qt::testing::RecordingEvents;

// It holds no state, so its lifetime is what matters to the tests: the recorder keeps only a weak
// pointer to the instance it hands out, and that pointer tells whether the run let go of it.
class StandInControllers final : public velloran_qt::ui::WiredControllers {
  public:
    std::unique_ptr<velloran_qt::bridge::ffi::Events> make_events(
        const velloran_qt::ui::WindowShares&) override {
        // The record is shared with nobody here, so whatever the run emits is taken and dropped
        // with the sink.
        return std::make_unique<RecordingEvents>(std::make_shared<EventRecord>());
    }
    void attach_window(const velloran_qt::ui::WindowShares&) override {}
};

// A shell that writes down what the run asked of it and, once the first
// project is "open", runs `then` as a UI task.
struct Recorder {
    // Tests compare this whole list in order, so one more entry from any callback changes what
    // they expect.
    std::vector<std::string> steps;
    // Left empty, the first project posts no task, and a run that reaches its event loop then has
    // nothing here to end it.
    std::function<void(const velloran_qt::ui::WindowHandle&)> then;
    // When set, the second stage of the wiring fails with this text before a controller is made,
    // so `wired` stays empty.
    std::optional<std::string> wiring_error;
    size_t library_tools = 0;
    // Weak, so the recorder itself cannot keep the controllers alive. An expired pointer also
    // results when none were ever made, so it says something only for a run whose wiring
    // succeeded.
    std::weak_ptr<velloran_qt::ui::WiredControllers> wired;
    // A strong reference on purpose: it carries the context past the end of the run, where a test
    // can still look at its connection and its features.
    std::shared_ptr<velloran_ui_app::context::AppContext> app;

    // The callbacks capture this recorder by pointer, so it must outlive the returned shell and
    // every copy of it. Tests declare the recorder in the same scope, before the run.
    WindowShell shell() {
        WindowShell shell;
        // Wiring has two stages. This outer call sees the run's context and logs the step; the
        // function it returns makes the controllers later. A wiring that fails in the second stage
        // has therefore still left its "wire" entry.
        shell.wire = [this](const RunContext& context) -> velloran_qt::ui::WireUi {
            const auto library = context.app->connection.library();
            // One entry tells which parts were ready: all three give "wire with client with
            // settings with library", and a missing store would give "wire with client with
            // library".
            steps.push_back(std::string("wire") + (context.client ? " with client" : "") +
                            (context.app->store ? " with settings" : "") +
                            (library ? " with library" : ""));
            // The tools are counted now because the connection is closed by the time the run
            // returns. Without a library the count stays 0.
            if (library)
                library_tools =
                    velloran_client::library::library_snapshot(*library->core())->tools.size();
            app = context.app;
            return [this](const lib_ui_kit::Executor&)
                       -> std::expected<std::shared_ptr<velloran_qt::ui::WiredControllers>,
                                        velloran_qt::ui::WiringError> {
                if (wiring_error)
                    return std::unexpected(velloran_qt::ui::WiringError{*wiring_error});
                auto controllers = std::make_shared<StandInControllers>();
                // Only the weak pointer stays behind; the returned one is the sole owner, so the
                // controllers die when the run drops its last copy.
                wired = controllers;
                return controllers;
            };
        };
        shell.open_first_project = [this](const velloran_qt::ui::WindowHandle& handle,
                                          const std::optional<fs::path>& file) {
            steps.push_back("first " + (file ? file->string() : std::string("none")));
            if (then) {
                // Posted instead of called, so this callback returns before `then` can quit the
                // application. The task refers to the handle without copying it and relies on the
                // run keeping that object alive until the task has run.
                lib_qt::post_ui_task([this, &handle] { then(handle); });
            }
        };
        shell.open_file = [this](const velloran_qt::ui::WindowHandle&, const fs::path& file) {
            steps.push_back("open " + file.string());
        };
        shell.shutdown_controllers = [this](const velloran_qt::ui::WindowHandle&) {
            steps.push_back("shutdown controllers");
        };
        return shell;
    }
};

// Port 0 makes each run start an embedded server on a port chosen at bind time, so tests neither
// collide with each other nor attach to a server that happens to be running on the machine.
WindowStartOptions options_for_port_zero() {
    WindowStartOptions options;
    options.port = 0;
    return options;
}

// The lock, the preferences and the library all land in the test's own folder, and the offscreen
// platform needs no display.
RunEnvironment environment_in(const fs::path& data_dir) {
    RunEnvironment environment;
    environment.data_dir = data_dir;
    environment.qt_platform = "offscreen";
    return environment;
}

// The index of the first line that starts with `start`, or the line count.
size_t line_index(const std::vector<std::string>& lines, std::string_view start) {
    // No match yields the line count, which makes "index < size" a test for presence and "index ==
    // size" one for absence. In three lines without a match the result is 3.
    return std::find_if(lines.begin(), lines.end(),
                        [&](const std::string& line) { return line.starts_with(start); }) -
           lines.begin();
}

// Goes through the callable in the window's shares, which is held by pointer, and so ends the run
// with success; the test for another status calls Qt's exit directly instead.
void quit_through_the_hook(const velloran_qt::ui::WindowHandle& handle) {
    (*handle.shares.quit)();
}

TEST(WindowRun, ClosingEndsTheRunInOrderAndFreesTheLockLast) {
    TempDir data;
    CapturedLog log;
    Recorder recorder;
    recorder.then = quit_through_the_hook;
    const auto outcome =
        run_gui(options_for_port_zero(), recorder.shell(), environment_in(data.path()));
    ASSERT_TRUE(outcome.has_value()) << outcome.error();
    // No file was given and none was requested, so the first project gets "none" and there is no
    // "open" entry.
    EXPECT_EQ(recorder.steps,
              (std::vector<std::string>{"wire with client with settings with library", "first none",
                                        "shutdown controllers"}));
    const auto lines = log.lines();
    const size_t started =
        line_index(lines, "INFO velloran::gui: started a Velloran server on port ");
    const size_t ready = line_index(lines, "INFO velloran::gui: Velloran ready");
    const size_t stopping = line_index(lines, "INFO velloran::gui: stopping the Velloran server");
    // The three comparisons form a chain, started < ready < stopping < size. A line that is
    // missing has the index size, so the chain proves presence as well as order.
    EXPECT_LT(started, ready);
    EXPECT_LT(ready, stopping);
    EXPECT_LT(stopping, lines.size());
    EXPECT_GT(recorder.library_tools, 0u) << "the seeded library reached the wiring";
    EXPECT_TRUE(recorder.wired.expired()) << "the run keeps no controller past its end";
    EXPECT_TRUE(fs::exists(data.path() / "preferences.toml"));
    EXPECT_FALSE(fs::exists(data.path() / "velloran.sock"));
    // The run took this same lock, so a second acquisition in the test can succeed only after the
    // run has released it. A value alone is not enough: the result is a variant, and Held is the
    // case that counts.
    auto next = instance::acquire_instance_lock(data.path(), kInstanceName);
    ASSERT_TRUE(next.has_value());
    EXPECT_TRUE(std::holds_alternative<instance::Held>(*next));
}

TEST(WindowRun, EachStartIsCountedAndTheExperimentalFeaturesAreHeldOnce) {
    TempDir data;
    auto options = options_for_port_zero();
    // The repeated name is deliberate: enabling is logged for each mention, while the set of held
    // names keeps one.
    options.experimental = {"nesting", "probe", "nesting"};
    // Both runs share the data folder, but each has its own log and recorder, so the counts below
    // are per run and do not add up to 4 in the second.
    for (int64_t run = 1; run <= 2; ++run) {
        CapturedLog log;
        Recorder recorder;
        recorder.then = quit_through_the_hook;
        const auto outcome = run_gui(options, recorder.shell(), environment_in(data.path()));
        ASSERT_TRUE(outcome.has_value()) << outcome.error();
        // The store is loaded afresh from disk, which shows that the count was saved and not
        // merely held in memory: 1 after the first run, 2 after the second.
        EXPECT_EQ(velloran_ui_app::prefs::load_settings_store(data.path(), data.path())
                      ->setting_i64("preferences", "startCount", 0),
                  run);
        const auto lines = log.lines();
        EXPECT_EQ(
            std::count(lines.begin(), lines.end(),
                       "INFO velloran_ui_app::context: experimental feature enabled: nesting"),
            2);
        ASSERT_NE(recorder.app, nullptr);
        EXPECT_EQ(recorder.app->experimental.names(),
                  (std::set<std::string, std::less<>>{"nesting", "probe"}));
        EXPECT_FALSE(recorder.app->connection.get().has_value())
            << "the library connection is closed before the server stops";
    }
}

TEST(WindowRun, AnotherStatusIsTheOutcomeAfterEveryShutdownStep) {
    TempDir data;
    CapturedLog log;
    Recorder recorder;
    // Leaves the event loop with a status other than 0 without touching the quit hook. That status
    // becomes the error text, but the shutdown steps must still all run.
    recorder.then = [](const velloran_qt::ui::WindowHandle&) { QCoreApplication::exit(3); };
    const auto outcome =
        run_gui(options_for_port_zero(), recorder.shell(), environment_in(data.path()));
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error(), "the UI stopped with status 3");
    // The last entry shows that the controllers were shut down before the run returned its error.
    EXPECT_EQ(recorder.steps.back(), "shutdown controllers");
    EXPECT_LT(line_index(log.lines(), "INFO velloran::gui: stopping the Velloran server"),
              log.lines().size());
    auto next = instance::acquire_instance_lock(data.path(), kInstanceName);
    ASSERT_TRUE(next.has_value());
    EXPECT_TRUE(std::holds_alternative<instance::Held>(*next));
}

TEST(WindowRun, PreferencesThatCannotBeSavedAreOneWarningAndTheLockIsStillReleased) {
    TempDir data;
    // A folder where the file should be: it reads as an empty store and
    // cannot be replaced.
    fs::create_directories(data.path() / "preferences.toml" / "x");
    CapturedLog log;
    Recorder recorder;
    recorder.then = quit_through_the_hook;
    const auto outcome =
        run_gui(options_for_port_zero(), recorder.shell(), environment_in(data.path()));
    // A failed save is only logged; it does not turn a normal end into an error.
    ASSERT_TRUE(outcome.has_value()) << outcome.error();
    const auto lines = log.lines();
    // Matched by its start, since the cause after the colon is left open. Exactly one line is
    // expected, so a repeated warning fails too.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                                return line.starts_with(
                                    "WARN velloran::gui: cannot save the preferences: ");
                            }),
              1);
    auto next = instance::acquire_instance_lock(data.path(), kInstanceName);
    ASSERT_TRUE(next.has_value());
    EXPECT_TRUE(std::holds_alternative<instance::Held>(*next));
}

TEST(WindowRun, LaterLaunchesAndFileOpenRequestsOpenInOrderAfterTheFirstProject) {
    TempDir data;
    // Reported by the operating system before the window exists.
    lib_qt::bridge::ffi::file_opened("/early/one.vlrn");
    // Both requests have to be kept until the window can take them and then come out in the order
    // they arrived, behind the first project and the setup check.
    lib_qt::bridge::ffi::file_opened("/early/two.vlrn");
    Recorder recorder;
    // Declared outside the callback because the callback returns at once, while the thread may
    // still be handing over its launch. It is joined after the run.
    std::thread second;
    recorder.then = [&](const velloran_qt::ui::WindowHandle&) {
        // A second start, off the GUI thread as another process would be;
        // the window quits once its launch is delivered.
        second = std::thread([&] {
            ASSERT_TRUE(instance::hand_off_launch(data.path(), kInstanceName,
                                                  fs::path("/later/three.vlrn")));
        });
    };
    auto shell = recorder.shell();
    shell.setup_check = [&](const velloran_qt::ui::WindowHandle&) -> lib_ui_kit::Task {
        // The entry is written when the returned task runs, not when the shell is asked for it, so
        // its place in the list is that of the check itself.
        return [&] { recorder.steps.push_back("setup check"); };
    };
    // A copy of the recording callback, taken before the member is replaced. The wrapper calls
    // this copy; calling the member would make it call itself without end.
    auto open_file = shell.open_file;
    shell.open_file = [&](const velloran_qt::ui::WindowHandle& handle, const fs::path& file) {
        open_file(handle, file);
        // Only the launch that comes last quits. The step is recorded first, so "open
        // /later/three.vlrn" stands before the shutdown entry.
        if (file == "/later/three.vlrn")
            quit_through_the_hook(handle);
    };
    const auto outcome = run_gui(options_for_port_zero(), shell, environment_in(data.path()));
    second.join();
    ASSERT_TRUE(outcome.has_value()) << outcome.error();
    EXPECT_EQ(recorder.steps, (std::vector<std::string>{
                                  "wire with client with settings with library", "first none",
                                  "setup check", "open /early/one.vlrn", "open /early/two.vlrn",
                                  "open /later/three.vlrn", "shutdown controllers"}));
    // Neither the listener nor the file-open handler keeps the window.
    EXPECT_TRUE(recorder.wired.expired());
}

TEST(WindowRun, AFailedWiringEndsWithItsTextAfterTheRestIsShutDown) {
    TempDir data;
    CapturedLog log;
    Recorder recorder;
    recorder.wiring_error = "cannot start the task manager";
    const auto outcome =
        run_gui(options_for_port_zero(), recorder.shell(), environment_in(data.path()));
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error(), "cannot start the task manager");
    // There is no "first" entry because no window came up, and no "shutdown controllers" because
    // no controllers were made. The server, the preferences and the lock are still dealt with, as
    // the checks below show.
    EXPECT_EQ(recorder.steps,
              (std::vector<std::string>{"wire with client with settings with library"}));
    EXPECT_LT(line_index(log.lines(), "INFO velloran::gui: stopping the Velloran server"),
              log.lines().size());
    EXPECT_TRUE(fs::exists(data.path() / "preferences.toml"));
    auto next = instance::acquire_instance_lock(data.path(), kInstanceName);
    ASSERT_TRUE(next.has_value());
    EXPECT_TRUE(std::holds_alternative<instance::Held>(*next));
}

TEST(WindowRun, AStartThatFindsTheLockHeldHandsOffOrFailsAndStopsItsServer) {
    TempDir data;
    // Stays in scope to the end of the test, so both runs below meet a lock that is taken.
    auto held = instance::acquire_instance_lock(data.path(), kInstanceName);
    ASSERT_TRUE(held.has_value());
    ASSERT_TRUE(std::holds_alternative<instance::Held>(*held));
    Recorder recorder;
    CapturedLog log;
    auto options = options_for_port_zero();
    // The lock is held but nobody listens for launches, so there is no one to hand over to and the
    // start is refused.
    const auto refused = run_gui(options, recorder.shell(), environment_in(data.path()));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "Velloran is already running.");

    // Guards the launches, which the listener's handler adds to while the test polls them.
    std::mutex mutex;
    std::vector<std::optional<fs::path>> launches;
    // Declared after the mutex and the list its handler refers to, so it is destroyed before them.
    auto listener = instance::start_handoff_listener(data.path(), kInstanceName,
                                                     [&](std::optional<fs::path> launch) {
                                                         std::lock_guard lock(mutex);
                                                         launches.push_back(std::move(launch));
                                                     });
    ASSERT_TRUE(listener.has_value());
    const auto handed = run_gui(options, recorder.shell(), environment_in(data.path()));
    ASSERT_TRUE(handed.has_value()) << handed.error();
    // The recorder served both runs, so the empty list shows that neither the refused one nor the
    // one that handed off got as far as wiring.
    EXPECT_TRUE(recorder.steps.empty());
    // The hand-off can return before the handler has stored the launch, hence the wait instead of
    // a direct check.
    EXPECT_TRUE(lib_service::testing::wait_until([&] {
        std::lock_guard lock(mutex);
        return launches.size() == 1;
    }));
    // An index equal to the line count means the line is absent. The log was captured from before
    // the first run, so this holds for both.
    EXPECT_EQ(line_index(log.lines(), "INFO velloran::gui: stopping the Velloran server"),
              log.lines().size());
}

}  // namespace
}  // namespace velloran::gui::gui_run_test
