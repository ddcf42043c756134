#pragma once
// What the tests of this module share: the application they run under (the
// platform from the test's environment, offscreen when none is set), a way
// to run what was posted to the GUI thread, and a receiver that records
// every call (a test may pass some of them on to real logic).

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "lib_qt/application.hpp"
#include "lib_qt/ui_task_queue.hpp"
#include "lib_ui_kit/ui_timer.hpp"
#include "test_support.hpp"
#include "velloran_qt/bridge.hpp"
#include "velloran_qt/ui.hpp"
#include "velloran_ui_app/canvas/debounce.hpp"
#include "velloran_ui_app/canvas/fetch.hpp"

namespace velloran_qt::testing {

// How long a test waits for a window to be shown on the display: generous,
// since a parallel run under the sanitizers can stall the X server and the
// test for seconds (QTest's default gives up after five).
constexpr int kWindowWaitMs = 60'000;

class QtApp : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* platform = std::getenv("QT_QPA_PLATFORM");
        lib_qt::start_application("velloran-qt-test", "velloran-qt-test", "",
                                  platform == nullptr ? "offscreen" : "");
    }
    void TearDown() override {
        bridge::empty_main_window();
        finish_left_work();
        lib_qt::shutdown_application();
    }

    // Lets the work a test's window left in flight end while the application
    // still runs, so that none of it reaches a later test of this process: a
    // canvas refresh its debounce still holds on the process's ui-timer, the
    // layer builds on the process's canvas fetch thread, and the UI tasks
    // each of them posts, round after round until a round finds none.
    static void finish_left_work() {
        drain_ui_tasks();
        do {
            // Timer tasks due at one instant run in the order scheduled: this
            // one runs after every debounce check asked for so far.
            const auto timer_passed = std::make_shared<std::atomic<bool>>(false);
            if (const auto timer = lib_ui_kit::ui_timer())
                timer->schedule_after([timer_passed] { *timer_passed = true; },
                                      velloran_ui_app::canvas::kDebounceDelay);
            else
                *timer_passed = true;
            EXPECT_TRUE(lib_service::testing::wait_until([&] { return timer_passed->load(); }))
                << "the ui-timer did not reach the last debounce";
            // The fetch thread runs its tasks in order: this one after every
            // build handed to it so far.
            const auto built = std::make_shared<std::atomic<bool>>(false);
            velloran_ui_app::canvas::submit_canvas_fetch([built] { *built = true; });
            EXPECT_TRUE(lib_service::testing::wait_until([&] { return built->load(); }))
                << "the canvas fetch thread did not finish its builds";
        } while (drain_ui_tasks());
    }

    // Runs the queued UI tasks, and those they post in turn, until none is
    // left; whether there were any. The process's queue asks for a run only
    // when it turns from empty to not empty, and a run still pending when the
    // application goes goes with it: tasks left queued then would stay
    // there, and no task of a later test of this process would ever run.
    // While the application lives, a queue that is not empty has its run
    // pending as a queued call (a MetaCall event) to the application, so a
    // pass of the event loop that delivers no such call finds it empty.
    static bool drain_ui_tasks() {
        class MetaCalls final : public QObject {
          public:
            bool eventFilter(QObject* watched, QEvent* event) override {
                if (event->type() == QEvent::MetaCall)
                    ++delivered;
                return QObject::eventFilter(watched, event);
            }
            uint64_t delivered = 0;
        };
        MetaCalls calls;
        QCoreApplication::instance()->installEventFilter(&calls);
        for (uint64_t before = ~uint64_t{0}; before != calls.delivered;) {
            before = calls.delivered;
            QCoreApplication::processEvents();
        }
        QCoreApplication::instance()->removeEventFilter(&calls);
        return calls.delivered > 0;
    }
};

// Takes a built window down in the program's order: the controllers let go
// of the view and the canvas of its renderer while the window and Qt are
// still there, then the window goes, then every reference the handle held.
inline void take_window_down(ui::WindowHandle& handle) {
    if (handle.controllers)
        handle.controllers->detach_window();
    bridge::empty_main_window();
    handle = {};
}

// Runs the UI tasks posted so far and the ones they post in turn.
inline void run_ui_tasks() {
    for (int pass = 0; pass < 4; ++pass)
        QCoreApplication::processEvents();
}

// Every call, one line each ("action generate", "tab_activated 2"), and the
// answers of the receivers that return one. The record outlives the
// receiver, whose destruction it notes too.
struct EventRecord {
    std::vector<std::string> calls;
    // What key_pressed and canvas_scrolled answer.
    bool key_answer = false;
    // What tree_key, tree_drag_start and tree_drag_over answer.
    bool tree_key_answer = false;
    bool drag_answer = false;
    DropIndicator drop_answer = DropIndicator::None;
    std::function<void()> on_destroyed;
    std::function<void(std::string_view)> on_action;
};

class RecordingEvents : public bridge::ffi::Events {
  public:
    explicit RecordingEvents(std::shared_ptr<EventRecord> record) : record_(std::move(record)) {}
    ~RecordingEvents() override {
        if (record_->on_destroyed)
            record_->on_destroyed();
    }

    void action(std::string_view name) override {
        add("action " + std::string(name));
        if (record_->on_action)
            record_->on_action(name);
    }
    void canvas_exposed(bool exposed) override { add("canvas_exposed " + flag(exposed)); }
    void canvas_moved(double x, double y) override {
        add("canvas_moved " + number(x) + " " + number(y));
    }
    void canvas_pressed(double x, double y, int button, bool ctrl, bool shift) override {
        add("canvas_pressed " + number(x) + " " + number(y) + " " + std::to_string(button) + " " +
            flag(ctrl) + flag(shift));
    }
    void canvas_released(double x, double y, int button, bool ctrl, bool shift) override {
        add("canvas_released " + number(x) + " " + number(y) + " " + std::to_string(button) + " " +
            flag(ctrl) + flag(shift));
    }
    void canvas_resized(double width, double height, double) override {
        add("canvas_resized " + number(width) + " " + number(height));
    }
    bool canvas_scrolled(double x, double y, double delta) override {
        add("canvas_scrolled " + number(x) + " " + number(y) + " " + number(delta));
        return record_->key_answer;
    }
    void close_requested() override { add("close_requested"); }
    bool key_pressed(int key, std::string_view text, bool ctrl, bool shift, bool alt) override {
        add("key_pressed " + std::to_string(key) + " '" + std::string(text) + "' " + flag(ctrl) +
            flag(shift) + flag(alt));
        return record_->key_answer;
    }
    void new_tab() override { add("new_tab"); }
    void open_recent(uint64_t index) override { add("open_recent " + std::to_string(index)); }
    void outline_resized(int height) override { add("outline_resized " + std::to_string(height)); }
    void property_edited(std::string_view key, std::string_view value) override {
        add("property_edited " + std::string(key) + "=" + std::string(value));
    }
    void property_focus(std::string_view key, bool focused) override {
        add("property_focus " + std::string(key) + " " + flag(focused));
    }
    void scheme_changed(bool dark) override { add("scheme_changed " + flag(dark)); }
    void select_machine(std::string_view id) override { add("select_machine " + std::string(id)); }
    void tab_activated(uint64_t index) override { add("tab_activated " + std::to_string(index)); }
    void tab_close_requested(uint64_t index) override {
        add("tab_close_requested " + std::to_string(index));
    }
    void tree_checked(uint64_t row, bool checked) override {
        add("tree_checked " + std::to_string(row) + " " + flag(checked));
    }
    void tree_clicked(uint64_t row, bool additive, bool range) override {
        add("tree_clicked " + std::to_string(row) + " " + flag(additive) + flag(range));
    }
    DropIndicator tree_drag_over(uint64_t row, bool lower_half) override {
        add("tree_drag_over " + std::to_string(row) + " " + flag(lower_half));
        return record_->drop_answer;
    }
    bool tree_drag_start(uint64_t row) override {
        add("tree_drag_start " + std::to_string(row));
        return record_->drag_answer;
    }
    void tree_drop(uint64_t row, bool lower_half) override {
        add("tree_drop " + std::to_string(row) + " " + flag(lower_half));
    }
    void tree_drag_end() override { add("tree_drag_end"); }
    bool tree_key(int key) override {
        add("tree_key " + std::to_string(key));
        return record_->tree_key_answer;
    }
    void tree_menu(uint64_t row, std::string_view action, std::string_view argument) override {
        add("tree_menu " + std::to_string(row) + " " + std::string(action) + " '" +
            std::string(argument) + "'");
    }
    void tree_toggled(uint64_t row) override { add("tree_toggled " + std::to_string(row)); }

  private:
    static std::string flag(bool value) { return value ? "1" : "0"; }
    // Whole numbers in the tests' events: no fraction to print.
    static std::string number(double value) { return std::to_string(static_cast<long>(value)); }
    void add(std::string call) { record_->calls.push_back(std::move(call)); }

    std::shared_ptr<EventRecord> record_;
};

// Controllers for a window shown by itself: its receiver records into a
// record nobody reads, and attaching the window does nothing.
class IdleControllers final : public ui::WiredControllers {
  public:
    std::unique_ptr<bridge::ffi::Events> make_events(const ui::WindowShares&) override {
        return std::make_unique<RecordingEvents>(std::make_shared<EventRecord>());
    }
    void attach_window(const ui::WindowShares&) override {}
};

// A main window over idle controllers, built and stored in the slot.
inline std::expected<ui::WindowHandle, ui::WiringError> build_idle_window() {
    return ui::build_ui(
        [](const lib_ui_kit::Executor&) { return std::make_shared<IdleControllers>(); },
        lib_qt::ui_executor(), nullptr);
}

// The calls of `record` that begin with `prefix`.
inline std::vector<std::string> calls_of(const EventRecord& record, std::string_view prefix) {
    std::vector<std::string> found;
    for (const auto& call : record.calls)
        if (call.starts_with(prefix))
            found.push_back(call);
    return found;
}

}  // namespace velloran_qt::testing
