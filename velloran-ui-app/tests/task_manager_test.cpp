// The background task manager's bounded shutdown on a real
// "velloran-background" thread, with waits shortened for the test, and the
// main controller's once-only shutdown around it.

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib_ui_kit/task_thread.hpp"
#include "quiet_view.hpp"
#include "session_support.hpp"
#include "test_support.hpp"
#include "velloran_ui_app/controllers/main.hpp"
#include "velloran_ui_app/tasks/manager.hpp"

namespace velloran_ui_app::task_manager_test {
namespace {

using namespace std::chrono_literals;
using controllers::main::ControllerRef;
using controllers::main::MainController;
using lib_service::testing::CapturedLog;
using lib_service::testing::wait_until;
using tasks::TaskContext;
using tasks::TaskManager;
using velloran_ui_session::testing::ManualGui;

constexpr std::string_view kPrefix = "velloran_ui_app::tasks: ";

// The lines of the task manager's target.
std::vector<std::string> task_lines(const CapturedLog& log) {
    std::vector<std::string> out;
    for (const std::string& line : log.lines())
        if (line.find(kPrefix) != std::string::npos)
            out.push_back(line);
    return out;
}

const std::string kQueued = "INFO velloran_ui_app::tasks: queuing background task: Saving project";
const std::string kShuttingDown =
    "INFO velloran_ui_app::tasks: shutting down the background task manager";
const std::string kLate = "WARN velloran_ui_app::tasks: background tasks did not finish in time";
const std::string kCancel = "INFO velloran_ui_app::tasks: cancel requested";
const std::string kStillRunning =
    "ERROR velloran_ui_app::tasks: background tasks still running after shutdown";

class TaskManagerShutdown : public ::testing::Test {
  protected:
    std::shared_ptr<TaskContext> make_context() {
        auto thread = lib_ui_kit::spawn_task_thread(std::string(tasks::kThreadName));
        EXPECT_TRUE(thread.has_value());
        auto context = std::make_shared<TaskContext>();
        context->task_thread = *thread;
        context->ui_executor = gui.executor();
        return context;
    }

    // A task whose work runs `body` and whose completion is noted.
    void spawn(const TaskManager& manager, std::function<void()> body) {
        manager.spawn("Saving project", [this, body = std::move(body)]() -> lib_ui_kit::Task {
            body();
            return [this] { completions.fetch_add(1); };
        });
    }

    ManualGui gui;
    std::atomic<int> completions{0};
};

TEST_F(TaskManagerShutdown, WithoutTasksLogsOnlyItsStartAndDropsLaterTasks) {
    CapturedLog log;
    const TaskManager manager(make_context(), 50ms, 50ms);
    EXPECT_EQ(manager.grace(), 50ms);
    EXPECT_EQ(TaskManager(manager.context()).grace(), 5s);
    EXPECT_EQ(TaskManager(manager.context()).cancel_wait(), 2s);

    // With nothing to wait for it waits neither its grace nor its cancel
    // wait (50 ms each here): the bound is the default grace, 5 s, which a
    // shutdown that ignored the given ones would wait.
    const auto started = std::chrono::steady_clock::now();
    manager.shutdown();
    EXPECT_LT(std::chrono::steady_clock::now() - started, tasks::kShutdownGrace);
    EXPECT_EQ(task_lines(log), std::vector<std::string>{kShuttingDown});
    EXPECT_FALSE(manager.context()->cancel->load());

    // The thread takes nothing more: the task is counted, never runs.
    std::atomic<bool> ran{false};
    spawn(manager, [&] { ran = true; });
    EXPECT_EQ(manager.context()->running_tasks->count(), 1u);
    EXPECT_FALSE(manager.context()->running_tasks->wait_idle(100ms));
    EXPECT_FALSE(ran.load());
}

// Each case: how the task behaves, and what the shutdown logs after its
// first line.
struct StopCase {
    const char* name;
    // Whether the task ends by itself before the grace is over (gate opened
    // by the test), ends when asked to stop, or ignores the request.
    enum Behaviour { EndsInTime, HonoursCancel, IgnoresCancel } behaviour;
    std::vector<std::string> after_start;
    bool cancelled;
};

TEST_F(TaskManagerShutdown, WaitsThenAsksThenGivesUpAsTheTaskBehaves) {
    const std::vector<StopCase> cases = {
        {"ends in time", StopCase::EndsInTime, {}, false},
        {"honours cancel", StopCase::HonoursCancel, {kLate, kCancel}, true},
        {"ignores cancel", StopCase::IgnoresCancel, {kLate, kCancel, kStillRunning}, true},
    };
    for (const StopCase& c : cases) {
        SCOPED_TRACE(c.name);
        completions = 0;
        auto context = make_context();
        // Ends in time: a generous grace that the gate ends early. The
        // others: short waits.
        const TaskManager manager(context, c.behaviour == StopCase::EndsInTime ? 30s : 100ms,
                                  c.behaviour == StopCase::HonoursCancel ? 30s : 100ms);
        std::promise<void> gate;
        std::shared_future<void> opened = gate.get_future().share();
        std::atomic<bool> working{false};
        spawn(manager, [&, opened, behaviour = c.behaviour] {
            working = true;
            if (behaviour == StopCase::HonoursCancel) {
                wait_until([&] { return context->cancel->load(); });
                return;
            }
            opened.wait();
        });
        ASSERT_TRUE(wait_until([&] { return working.load(); }));

        CapturedLog log;
        std::thread opener;
        if (c.behaviour == StopCase::EndsInTime)
            opener = std::thread([&] {
                std::this_thread::sleep_for(200ms);
                gate.set_value();
            });
        manager.shutdown();
        if (opener.joinable())
            opener.join();
        std::vector<std::string> expected{kShuttingDown};
        expected.insert(expected.end(), c.after_start.begin(), c.after_start.end());
        EXPECT_EQ(task_lines(log), expected);
        EXPECT_EQ(context->cancel->load(), c.cancelled);

        if (c.behaviour == StopCase::IgnoresCancel)
            gate.set_value();
        ASSERT_TRUE(context->running_tasks->wait_idle(30s));
        // The completion reached the GUI queue before the count dropped.
        gui.pump();
        EXPECT_EQ(completions.load(), 1);
    }
}

TEST_F(TaskManagerShutdown, QueuingLogsTheTaskName) {
    CapturedLog log;
    const TaskManager manager(make_context(), 30s, 30s);
    spawn(manager, [] {});
    ASSERT_TRUE(manager.context()->running_tasks->wait_idle(30s));
    manager.shutdown();
    EXPECT_EQ(task_lines(log), (std::vector<std::string>{kQueued, kShuttingDown}));
}

// Counts the view's shutdown; every other view call is not part of this.
class ShutdownView final : public view::testing::QuietView {
  public:
    std::atomic<int> shutdowns{0};
    void shutdown() override { shutdowns.fetch_add(1); }
};

TEST_F(TaskManagerShutdown, TheControllerShutsDownOnceWhicheverCallerComesFirst) {
    auto controller = std::make_shared<MainController>(TaskManager(make_context(), 50ms, 50ms));
    auto ref = std::make_shared<ControllerRef>();
    const auto hook = controllers::main::make_shutdown_hook(ref);
    auto view = std::make_shared<ShutdownView>();
    controller->view->set(view);

    // Before the controller is live the hook reaches nothing.
    hook();
    EXPECT_EQ(view->shutdowns.load(), 0);
    ref->set(controller);

    CapturedLog log;
    controller->shutdown();
    hook();
    controller->shutdown();
    EXPECT_EQ(task_lines(log), std::vector<std::string>{kShuttingDown});
    EXPECT_EQ(view->shutdowns.load(), 1);

    // Released, the hook finds nothing.
    controller.reset();
    hook();
}

}  // namespace
}  // namespace velloran_ui_app::task_manager_test
