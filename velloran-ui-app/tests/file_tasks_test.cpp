// The background file tasks on a real "velloran-background" thread with a
// GUI queue the test pumps, and the part sink's debounced refresh.

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "lib_ui_kit/task_thread.hpp"
#include "session_support.hpp"
#include "test_support.hpp"
#include "velloran_ui_app/controllers/file.hpp"

namespace velloran_ui_app::file_tasks_test {
namespace {

using namespace std::chrono_literals;
using controllers::file::FileController;
using controllers::file::MessageSinkForwarder;
using controllers::file::part_sink_handler;
using lib_service::testing::wait_until;
using velloran_ui_session::testing::ManualGui;
using namespace velloran_ui_app::tasks;

// A task body that waits until the test opens its gate.
struct Gate {
    // Must stay above the future, whose initialiser uses it: members are initialised in the order
    // of their declaration.
    std::promise<void> opened;
    std::shared_future<void> wait = opened.get_future().share();
};

// Records what the task observables report, in order, in one list. A test holds a task at its gate
// to look at a state in between, opens the gate, and pumps the queue to let notices and
// completions arrive. A gate left closed would block the task thread and make the wait in TearDown
// fail.
class BackgroundTasks : public ::testing::Test {
  protected:
    void SetUp() override {
        auto thread = lib_ui_kit::spawn_task_thread(std::string(kThreadName));
        ASSERT_TRUE(thread.has_value());
        context = std::make_shared<TaskContext>();
        context->task_thread = *thread;
        context->ui_executor = gui.executor();
        context->task_status->subscribe([this](const std::string& s) { note("status " + s); });
        context->task_busy->subscribe([this](bool b) { note(b ? "busy" : "idle"); });
        // The cast shortens the text: -1.0 becomes "progress -1" and 0.0 becomes "progress 0".
        context->task_progress->subscribe(
            [this](float p) { note("progress " + std::to_string(static_cast<int>(p))); });
    }
    void TearDown() override {
        // Tasks and completions capture the fixture, so both must be finished before it is
        // destroyed; the thread stops after that.
        ASSERT_TRUE(context->running_tasks->wait_idle(30s));
        gui.pump();
        lib_ui_kit::stop_task_thread(*context->task_thread);
    }

    void note(std::string line) {
        std::lock_guard lock(mutex);
        events.push_back(std::move(line));
    }
    // Takes the list and leaves an empty one, so a later call returns just the events since this
    // one.
    std::vector<std::string> take_events() {
        std::lock_guard lock(mutex);
        return std::exchange(events, {});
    }

    // Queues a task that waits for `gate`, then ends with `error` (none:
    // success), its completion running finish_background_task.
    void queue(std::string label, std::shared_ptr<Gate> gate, std::optional<std::string> error) {
        // The body blocks on the task thread and returns the completion, which runs on the GUI
        // queue. Label, gate and error are captured by value because the body runs after this call
        // has returned.
        queue_background_task(context, label, [this, label, gate, error]() -> lib_ui_kit::Task {
            gate->wait.wait();
            return [this, label, error] {
                finish_background_task(label, error, *context);
                note("done " + label);
            };
        });
    }

    ManualGui gui;
    std::shared_ptr<TaskContext> context;
    std::mutex mutex;
    std::vector<std::string> events;
};

TEST_F(BackgroundTasks, TwoTasksRunOneAfterTheOtherEachWithItsNoticeAndCompletion) {
    auto first = std::make_shared<Gate>();
    auto second = std::make_shared<Gate>();
    context->start_flag->store(true);
    queue("Saving project", first, std::nullopt);
    queue("Exporting SVG", second, std::nullopt);
    // Both gates are closed, so the count includes the running task as well as the one still
    // waiting.
    EXPECT_EQ(context->running_tasks->count(), 2u);

    // The flag was set before queueing; once it is clear, the first task has started.
    ASSERT_TRUE(wait_until([&] { return !context->start_flag->load(); }));
    first->opened.set_value();
    // The second gate is still closed, so a count of one shows that the first task ended on its
    // own.
    ASSERT_TRUE(wait_until([&] { return context->running_tasks->count() == 1; }));
    second->opened.set_value();
    ASSERT_TRUE(context->running_tasks->wait_idle(30s));
    // Every completion was posted before the count reached zero.
    gui.pump();
    // Nothing was pumped before, yet the second start notice follows the first completion. Notices
    // and completions thus share one queue, and their order is the order of the work.
    EXPECT_EQ(take_events(),
              (std::vector<std::string>{"busy", "progress -1", "status Saving project", "idle",
                                        "progress 0", "status ", "done Saving project", "busy",
                                        "progress -1", "status Exporting SVG", "idle", "progress 0",
                                        "status ", "done Exporting SVG"}));
}

TEST_F(BackgroundTasks, AFailureStaysInTheStatusLineUntilTheNextTaskStarts) {
    auto gate = std::make_shared<Gate>();
    // The gate is opened in advance, so this task runs through without waiting.
    gate->opened.set_value();
    lib_service::testing::CapturedLog log;
    queue("Exporting G-code", gate, "no_toolpath: nothing generated");
    ASSERT_TRUE(context->running_tasks->wait_idle(30s));
    gui.pump();
    EXPECT_EQ(context->task_status->get(), "Error: no_toolpath: nothing generated");
    EXPECT_FALSE(context->task_busy->get());
    EXPECT_EQ(context->task_progress->get(), 0.0F);
    bool logged = false;
    for (const std::string& line : log.lines())
        logged = logged || line ==
                               "ERROR velloran_ui_app::tasks: background task failed: "
                               "Exporting G-code: no_toolpath: nothing generated";
    EXPECT_TRUE(logged);

    auto next = std::make_shared<Gate>();
    // Held at its gate, so the new label can be seen before the task's end clears it. The label
    // replaces the error as soon as the start notice is pumped.
    queue("Exporting SVG", next, std::nullopt);
    ASSERT_TRUE(gui.pump_until([&] { return context->task_status->get() == "Exporting SVG"; }));
    next->opened.set_value();
    ASSERT_TRUE(context->running_tasks->wait_idle(30s));
    gui.pump();
    EXPECT_EQ(context->task_status->get(), "");
}

// Setting -1 twice gives one call, because the second value equals the first. NaN is unequal even
// to itself, so both NaN settings notify, which makes three calls in all.
TEST(TaskObservables, ProgressNotifiesOnChangeAndEveryNaN) {
    TaskContext context;
    int calls = 0;
    context.task_progress->subscribe([&](float) { ++calls; });
    context.task_progress->set(-1.0F);
    context.task_progress->set(-1.0F);
    EXPECT_EQ(calls, 1);
    context.task_progress->set(std::nanf(""));
    context.task_progress->set(std::nanf(""));
    EXPECT_EQ(calls, 3);
}

TEST(TaskSinks, UnregisteredSinksAndForwardersDropTheirText) {
    TaskHooks hooks;
    call_sink(hooks.sinks().message, "Project saved");  // nothing registered: dropped
    MessageSinkForwarder forwarder;
    hooks.set_message_sink([&](const std::string& text) { forwarder(text); });
    // The hook is registered but the forwarder has no target yet. The text is dropped and not kept
    // for later, so only the next one is shown.
    call_sink(hooks.sinks().message, "before the window");
    std::vector<std::string> shown;
    forwarder.set_target([&](const std::string& text) { shown.push_back(text); });
    call_sink(hooks.sinks().message, "Project saved");
    EXPECT_EQ(shown, (std::vector<std::string>{"Project saved"}));
}

// A scheduler the test runs by hand: each task with its delay.
class ManualScheduler final : public lib_ui_kit::Scheduler {
  public:
    // Stores the task without running it, so a test can check the number of tasks and their delays
    // first.
    void schedule_after(lib_ui_kit::Task task, std::chrono::nanoseconds delay) override {
        std::lock_guard lock(mutex);
        tasks.emplace_back(std::move(task), delay);
    }
    void run_all() {
        std::vector<std::pair<lib_ui_kit::Task, std::chrono::nanoseconds>> due;
        {
            std::lock_guard lock(mutex);
            // The tasks are taken out under the lock and run without it. A task that schedules
            // another one would otherwise lock the same mutex twice; the new task waits for the
            // next run.
            due.swap(tasks);
        }
        for (auto& [task, delay] : due)
            task();
    }
    std::mutex mutex;
    std::vector<std::pair<lib_ui_kit::Task, std::chrono::nanoseconds>> tasks;
};

std::shared_ptr<FileController> controller_with(std::shared_ptr<lib_ui_kit::Scheduler> scheduler) {
    // Tabs and view stay null, so a controller made here is fit for the refresh tests and not for
    // opening or saving.
    return std::make_shared<FileController>(controllers::file::FileControllerParts{
        .recent_section = prefs::SettingsSection(
            "recent", std::make_shared<prefs::SettingsStore>(
                          std::nullopt, std::vector<prefs::SettingsSectionEntry>{})),
        .tasks = std::make_shared<TaskContext>(),
        .delay_scheduler = std::move(scheduler),
        .tabs = nullptr,
        .view = nullptr});
}

// Five parts schedule five checks, and none is cancelled. When they run, the first four find that
// a later part has come and do nothing; the fifth refreshes.
TEST(PartSink, OnlyTheLastOfABurstRefreshesAfter120Milliseconds) {
    auto scheduler = std::make_shared<ManualScheduler>();
    auto controller = controller_with(scheduler);
    int refreshes = 0;
    controller->refresh_hook.set([&] { ++refreshes; });
    const auto sink = part_sink_handler(controller);
    const velloran_client::records::PartDto part;
    for (int i = 0; i < 5; ++i)
        sink(part);
    ASSERT_EQ(scheduler->tasks.size(), 5u);
    for (const auto& [task, delay] : scheduler->tasks)
        EXPECT_EQ(delay, 120ms);
    scheduler->run_all();
    EXPECT_EQ(refreshes, 1);

    // Without a scheduler each part refreshes at once.
    auto direct = controller_with(nullptr);
    int direct_refreshes = 0;
    direct->refresh_hook.set([&] { ++direct_refreshes; });
    part_sink_handler(direct)(part);
    part_sink_handler(direct)(part);
    EXPECT_EQ(direct_refreshes, 2);

    // A part after the controller is gone does nothing.
    std::weak_ptr<FileController> weak = controller;
    const auto orphan = part_sink_handler(weak);
    // This was the last strong reference, so the handlers must hold the controller weakly. The
    // list was emptied by run_all, so it stays empty only if the orphan schedules nothing.
    controller.reset();
    orphan(part);
    EXPECT_TRUE(scheduler->tasks.empty());
}

// On the window's timer: three parts 50 ms apart give one refresh, no
// sooner than 120 ms after the third.
TEST(PartSink, ThreePartsFiftyMillisecondsApartOnTheTimer) {
    // With parts at about 0, 50 and 100 ms, the checks fall due at about 120, 170 and 220 ms, and
    // only the third may refresh.
    auto controller = controller_with(lib_ui_kit::ui_timer());
    std::mutex mutex;
    std::vector<std::chrono::steady_clock::time_point> refreshed;
    controller->refresh_hook.set([&] {
        std::lock_guard lock(mutex);
        refreshed.push_back(std::chrono::steady_clock::now());
    });
    const auto sink = part_sink_handler(controller);
    const velloran_client::records::PartDto part;
    sink(part);
    std::this_thread::sleep_for(50ms);
    sink(part);
    std::this_thread::sleep_for(50ms);
    // Taken before the part is sent, so the measured gap includes the whole delay and cannot come
    // out shorter than it.
    const auto third = std::chrono::steady_clock::now();
    sink(part);
    ASSERT_TRUE(wait_until([&] {
        std::lock_guard lock(mutex);
        return !refreshed.empty();
    }));
    // The two earlier checks were due before the refresh ran; a later
    // refresh would come from one of them.
    std::promise<void> after;
    // A task without delay serves as a marker: once it has run, the timer has dealt with the
    // checks that were due before it, and the count can be compared.
    lib_ui_kit::ui_timer()->schedule_after([&] { after.set_value(); }, 0ns);
    after.get_future().wait();
    std::lock_guard lock(mutex);
    ASSERT_EQ(refreshed.size(), 1u);
    EXPECT_GE(refreshed[0] - third, 120ms);
}

}  // namespace
}  // namespace velloran_ui_app::file_tasks_test
