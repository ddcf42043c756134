#include "velloran_qt/notice.hpp"

#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "lib_qt/ui_task_queue.hpp"
#include "qt_app.hpp"
#include "test_support.hpp"
#include "velloran_qt/main_window.hpp"

namespace velloran_qt::notice_test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A status line that records every set_status on the GUI thread.
class RecordingDisplay final : public notice::StatusDisplay {
  public:
    void set_status(std::string_view text, bool busy, float fraction, int32_t pending) override {
        shown.push_back({std::string(text), fraction, pending, busy});
        if (on_shown)
            on_shown();
    }

    std::vector<notice::StatusLine> shown;
    std::function<void()> on_shown;
};

// The notifier's update tasks go to a queue of the test's own, which the
// test thread runs as the GUI thread would. An expiry thread may still post
// after its test has ended: the post then finds no queue and drops the task.
struct TaskQueue {
    std::mutex mutex;
    std::vector<lib_ui_kit::Task> tasks;
};

class NoticeTest : public ::testing::Test {
  protected:
    lib_ui_kit::Executor post() {
        return [weak = std::weak_ptr<TaskQueue>(queue)](lib_ui_kit::Task task) {
            if (auto alive = weak.lock()) {
                std::lock_guard lock(alive->mutex);
                alive->tasks.push_back(std::move(task));
            }
        };
    }
    // Runs the queued tasks and the ones they post in turn.
    void run_ui_tasks() {
        for (;;) {
            std::vector<lib_ui_kit::Task> batch;
            {
                std::lock_guard lock(queue->mutex);
                batch.swap(queue->tasks);
            }
            if (batch.empty())
                return;
            for (auto& task : batch)
                task();
        }
    }
    notice::StatusNotifier notifier(std::chrono::nanoseconds duration) {
        return notice::StatusNotifier(duration, post(),
                                      [this](notice::DisplayCall call) { call(display); });
    }
    // Until `done` holds, running the posted tasks meanwhile.
    bool settle(const std::function<bool()>& done) {
        return lib_service::testing::wait_until([&] {
            run_ui_tasks();
            return done();
        });
    }

    std::shared_ptr<TaskQueue> queue = std::make_shared<TaskQueue>();
    RecordingDisplay display;
};

TEST_F(NoticeTest, ATimedNoticeDisappearsAndLeavesBusyFractionAndPending) {
    auto status = notifier(200ms);
    status.set_busy(true);
    status.set_fraction(0.5F);
    status.set_pending_changes(4);
    status.show_text("Saved", true);
    run_ui_tasks();
    ASSERT_FALSE(display.shown.empty());
    EXPECT_EQ(display.shown.back().text, "Saved");

    ASSERT_TRUE(
        settle([&] { return !status.timer_running() && display.shown.back().text.empty(); }));
    const auto& last = display.shown.back();
    EXPECT_TRUE(last.busy);
    EXPECT_EQ(last.fraction, 0.5F);
    EXPECT_EQ(last.pending, 4);
    EXPECT_EQ(status.expiry_threads_started(), 1U);
}

TEST_F(NoticeTest, ASecondNoticeStaysItsFullDurationOnTheSameThread) {
    constexpr auto duration = 1500ms;
    auto status = notifier(duration);
    status.show_text("first", true);
    std::this_thread::sleep_for(300ms);
    const auto second_shown = Clock::now();
    status.show_text("second", true);

    ASSERT_TRUE(settle([&] { return status.status_line().text.empty(); }));
    EXPECT_GE(Clock::now() - second_shown, duration) << "the first countdown cut the second short";
    EXPECT_EQ(status.expiry_threads_started(), 1U);
    ASSERT_TRUE(settle([&] { return !status.timer_running(); }));
}

TEST_F(NoticeTest, AnUntimedTextOutlivesTheCountdown) {
    auto status = notifier(100ms);
    status.show_text("Saved", true);
    status.show_text("Generating", false);
    ASSERT_TRUE(settle([&] { return !status.timer_running(); }));
    run_ui_tasks();
    EXPECT_EQ(status.status_line().text, "Generating");
    EXPECT_EQ(display.shown.back().text, "Generating");
}

TEST_F(NoticeTest, AnEmptyTimedTextClearsAtOnceAndStartsNoThread) {
    auto status = notifier(100ms);
    status.show_text("Working", false);
    status.show_text("", true);
    run_ui_tasks();
    EXPECT_EQ(display.shown.back().text, "");
    EXPECT_FALSE(status.timer_running());
    EXPECT_EQ(status.expiry_threads_started(), 0U);
}

TEST_F(NoticeTest, ManyChangesFromAnotherThreadGiveOneViewCallWithTheLast) {
    auto status = notifier(6s);
    std::thread writer([&] {
        for (int i = 1; i <= 100; ++i)
            status.set_fraction(static_cast<float>(i) / 100.0F);
    });
    writer.join();
    run_ui_tasks();
    ASSERT_EQ(display.shown.size(), 1U);
    EXPECT_EQ(display.shown[0].fraction, 1.0F);
}

TEST_F(NoticeTest, AChangeMadeWhileTheLineIsShownGetsATaskOfItsOwn) {
    auto status = notifier(6s);
    display.on_shown = [&] {
        display.on_shown = nullptr;
        status.set_pending_changes(7);
    };
    status.set_busy(true);
    run_ui_tasks();
    ASSERT_EQ(display.shown.size(), 2U);
    EXPECT_EQ(display.shown[0].pending, 0);
    EXPECT_EQ(display.shown[1].pending, 7);
}

TEST_F(NoticeTest, AnUpdateThatFindsTheWindowBusyComesBackAndShowsLaterChanges) {
    bool busy = true;
    std::unique_ptr<notice::StatusNotifier> status;
    status = std::make_unique<notice::StatusNotifier>(6s, post(), [&](notice::DisplayCall call) {
        if (!busy) {
            call(display);
            return;
        }
        busy = false;
        post()([&, call = std::move(call)]() mutable { call(display); });
        // The queued update has not taken its snapshot: no second task.
        status->set_fraction(0.9F);
    });
    status->set_fraction(0.75F);
    run_ui_tasks();
    ASSERT_EQ(display.shown.size(), 1U);
    EXPECT_EQ(display.shown[0].fraction, 0.9F);
}

// Through the main window's slot into its generation panel.
class NoticeInMainWindow : public testing::QtApp {};

TEST_F(NoticeInMainWindow, TheLineShowsInThePanelWithThePendingCountCapped) {
    auto record = std::make_shared<testing::EventRecord>();
    notice::StatusNotifier status(6s, lib_qt::ui_executor(), notice::main_window_display());
    // Without a window the update is dropped.
    status.set_busy(true);
    testing::run_ui_tasks();

    bridge::install_main_window(
        std::make_unique<MainWindow>(std::make_unique<testing::RecordingEvents>(record)));
    notice::StatusNotifier shown(6s, lib_qt::ui_executor(), notice::main_window_display());
    shown.set_busy(true);
    shown.set_fraction(0.25F);
    shown.set_pending_changes(5000000000ULL);
    shown.show_text("Generating toolpaths", false);
    testing::run_ui_tasks();

    bool checked = false;
    bridge::with_main_window([&](MainWindow& window) {
        QLabel* pending = nullptr;
        for (auto* label : window.frame()->findChildren<QLabel*>())
            if (label->text().startsWith(QStringLiteral("Receiving changes")))
                pending = label;
        ASSERT_NE(pending, nullptr);
        EXPECT_EQ(pending->text(), QStringLiteral("Receiving changes\u2026 (2147483647)"));
        auto* bar = window.frame()->findChild<QProgressBar*>();
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->value(), 250);
        checked = true;
    });
    EXPECT_TRUE(checked);
    EXPECT_EQ(shown.status_line().pending, notice::kMaxPendingShown);
}

}  // namespace
}  // namespace velloran_qt::notice_test
