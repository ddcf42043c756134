/*
 * Checks the bridge between the program and the Qt window: the slot that holds the main window,
 * the guards on callbacks, and the forwarding of form reports to receivers. View calls go through
 * the slot, which can be empty, free or borrowed by a running call, and the tests cover what
 * becomes of a call in each state. Calls that are put off run from the UI queue, so the tests
 * drain it with run_ui_tasks before they look at the outcome. Receivers are recording objects
 * whose logs are compared as plain strings.
 */
#include "velloran_qt/bridge.hpp"

#include <QDialog>
#include <QMainWindow>
#include <QString>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib_base/fatal.hpp"
#include "qt_app.hpp"
#include "velloran_qt/main_window.hpp"

namespace velloran_qt::bridge_test {
namespace {

using testing::EventRecord;
using testing::RecordingEvents;

class BridgeTest : public testing::QtApp {
  protected:
    std::unique_ptr<MainWindow> window(std::shared_ptr<EventRecord> record) {
        return std::make_unique<MainWindow>(std::make_unique<RecordingEvents>(std::move(record)));
    }
};

TEST_F(BridgeTest, AViewCallWithoutAWindowDoesNothingAndReleasesItsData) {
    auto data = std::make_shared<int>(7);
    std::weak_ptr<int> watch = data;
    bool ran = false;
    // The closure takes over the only strong reference, so the weak pointer shows whether dropping
    // the call also frees what it captured.
    bridge::post_window_call([&ran, data = std::move(data)](MainWindow&) { ran = true; });
    testing::run_ui_tasks();
    EXPECT_FALSE(ran);
    EXPECT_TRUE(watch.expired());

    bridge::install_main_window(window(std::make_shared<EventRecord>()));
    // The second half repeats the check with a slot that held a window once and was emptied.
    bridge::empty_main_window();
    EXPECT_FALSE(bridge::has_main_window());
    bridge::post_window_call([&ran](MainWindow&) { ran = true; });
    testing::run_ui_tasks();
    EXPECT_FALSE(ran);
}

TEST_F(BridgeTest, AViewCallThatFindsTheSlotBorrowedRunsLaterWithTheSameData) {
    bridge::install_main_window(window(std::make_shared<EventRecord>()));
    std::vector<std::string> order;
    bridge::with_main_window([&](MainWindow&) {
        order.push_back("outer");
        // The outer call still borrows the window here, so this one is queued. Its unique_ptr
        // capture cannot be copied, which proves that the closure itself is moved into the queue
        // with its data.
        bridge::with_main_window(
            [&, data = std::make_unique<std::string>("title")](MainWindow& inner) {
                order.push_back("inner " + *data);
                inner.set_window_title(*data);
            });
        order.push_back("outer done");
    });
    // "outer done" comes directly after "outer": the nested call neither ran in place nor blocked.
    EXPECT_EQ(order, (std::vector<std::string>{"outer", "outer done"}));
    testing::run_ui_tasks();
    EXPECT_EQ(order, (std::vector<std::string>{"outer", "outer done", "inner title"}));
    bridge::with_main_window(
        [](MainWindow& main) { EXPECT_EQ(main.frame()->windowTitle(), "title"); });
}

TEST_F(BridgeTest, ACallThatNeedsAnAnswerNowRunsOnlyWithAFreeWindow) {
    int runs = 0;
    const auto count = [&](MainWindow&) { ++runs; };
    EXPECT_FALSE(bridge::with_main_window_now(count));
    bridge::install_main_window(window(std::make_shared<EventRecord>()));
    EXPECT_TRUE(bridge::with_main_window_now(count));
    bridge::with_main_window(
        [&](MainWindow&) { EXPECT_FALSE(bridge::with_main_window_now(count)); });
    // Draining the queue shows that the refused calls were dropped rather than put off: of three
    // attempts only the one with a free window counts, so runs stays 1.
    testing::run_ui_tasks();
    EXPECT_EQ(runs, 1);
}

TEST_F(BridgeTest, StoringAWindowDestroysTheOneBeforeFirst) {
    auto first = std::make_shared<EventRecord>();
    std::vector<bool> slot_held_while_destroyed;
    // Runs while the first window's receiver is being destroyed and notes whether the slot holds a
    // window at that moment. The single false expected below means the slot is emptied before the
    // old window goes and filled only afterwards.
    first->on_destroyed = [&] { slot_held_while_destroyed.push_back(bridge::has_main_window()); };
    bridge::install_main_window(window(first));
    bridge::install_main_window(window(std::make_shared<EventRecord>()));
    EXPECT_EQ(slot_held_while_destroyed, std::vector<bool>{false});
    EXPECT_TRUE(bridge::has_main_window());
}

TEST_F(BridgeTest, StoringAWindowFromInsideAViewCallIsFatal) {
    bridge::install_main_window(window(std::make_shared<EventRecord>()));
    bridge::with_main_window([&](MainWindow&) {
        // The refusal has to come before the slot is touched, since the outer call is still using
        // the window; the check after it confirms that the window is still there.
        EXPECT_THROW(bridge::install_main_window(nullptr), lib_base::FatalException);
    });
    EXPECT_TRUE(bridge::has_main_window());
}

// A dialog owner as the dialogs hold theirs: the flag cleared after the
// receiver is dropped, before the dialog is hidden and deleted.
struct DialogOwner {
    DialogOwner() : dialog(new QDialog()) {
        QObject::connect(dialog, &QDialog::finished, dialog,
                         bridge::Guarded(alive, [this](int) { receiver->push_back("finished"); }));
    }
    ~DialogOwner() {
        receiver.reset();
        *alive = false;
        // reject() on an open dialog emits finished straight away. The receiver pointer is already
        // null by then, so only the cleared flag keeps the slot from using it.
        dialog->reject();
        dialog->deleteLater();
    }

    bridge::AliveFlag alive = std::make_shared<bool>(true);
    std::unique_ptr<std::vector<std::string>> receiver =
        std::make_unique<std::vector<std::string>>();
    // Not owned by a smart pointer: the dialog has no parent and is freed through deleteLater in
    // the destructor.
    QDialog* dialog;
};

TEST_F(BridgeTest, ASignalEmittedWhileTheDialogOwnerIsDestroyedReachesNoReceiver) {
    auto owner = std::make_unique<DialogOwner>();
    owner->dialog->open();
    owner->dialog->accept();
    EXPECT_EQ(*owner->receiver, std::vector<std::string>{"finished"});
    // Opened again so that the destructor's reject() has an open dialog to finish.
    owner->dialog->open();
    // With the guard this would otherwise call into the dropped receiver.
    owner.reset();
    testing::run_ui_tasks();
}

TEST_F(BridgeTest, GuardedCallsReachTheTargetOnlyWhileTheFlagHolds) {
    auto alive = std::make_shared<bool>(true);
    int calls = 0;
    const bridge::Guarded guarded(alive, [&calls](int step) { calls += step; });
    // A copy shares the flag instead of taking its current value, so clearing it once silences
    // both.
    const auto copy = guarded;
    guarded(1);
    copy(10);
    *alive = false;
    guarded(100);
    copy(100);
    // 1 + 10 from the calls before the flag was cleared; the two calls with 100 are dropped.
    EXPECT_EQ(calls, 11);
    // The three owners are the local variable, guarded and its copy.
    EXPECT_EQ(alive.use_count(), 3);
}

TEST_F(BridgeTest, EditsToPassesOnlyCommittedEditsAsUtf8) {
    std::vector<std::string> edits;
    const auto report = bridge::edits_to([&](std::string_view key, std::string_view value) {
        edits.push_back(std::string(key) + "=" + std::string(value));
    });
    report(FormReport::Typed, "name", "Pock");
    report(FormReport::FocusIn, "name", "");
    report(FormReport::Edited, "name", QStringLiteral("Tasche \u00e4"));
    report(FormReport::FocusOut, "name", "");
    // The one surviving report carries the umlaut as the two UTF-8 bytes c3 a4.
    EXPECT_EQ(edits, std::vector<std::string>{"name=Tasche \xc3\xa4"});

    // A missing callback is accepted when the reporter is built and becomes fatal only when there
    // is an edit to deliver.
    const auto empty = bridge::edits_to(nullptr);
    EXPECT_THROW(empty(FormReport::Edited, "name", "x"), lib_base::FatalException);
}

TEST_F(BridgeTest, ThePropertyFormReportsEditsAndFocusButNoTyping) {
    auto record = std::make_shared<EventRecord>();
    RecordingEvents events(record);
    bridge::report_property_form(events, FormReport::FocusIn, "depth", "");
    bridge::report_property_form(events, FormReport::Typed, "depth", "1");
    bridge::report_property_form(events, FormReport::Typed, "depth", "12");
    bridge::report_property_form(events, FormReport::Edited, "depth", "12");
    bridge::report_property_form(events, FormReport::FocusOut, "depth", "");
    // Five reports leave three calls: both Typed reports vanish, and focus arrives as 1 for in and
    // 0 for out.
    EXPECT_EQ(record->calls,
              (std::vector<std::string>{"property_focus depth 1", "property_edited depth=12",
                                        "property_focus depth 0"}));
}

TEST(BridgeDeathTest, AFailureInsideAReceiverEndsTheProgramNamingIt) {
    // The threadsafe style starts the test binary afresh for the child process instead of carrying
    // on from a bare fork, which matters when other threads may exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(bridge::call_receiver("velloran_qt::bridge::ffi::Events::action",
                                       [] { throw std::runtime_error("no such controller"); }),
                 "velloran_qt::bridge::ffi::Events::action failed: no such controller");
    // A fatal error raised by the program's own library is reported in the same form as a standard
    // exception.
    EXPECT_DEATH(bridge::call_receiver("velloran_qt::bridge::ffi::Events::new_tab",
                                       [] { lib_base::fatal("broken tab list"); }),
                 "velloran_qt::bridge::ffi::Events::new_tab failed: broken tab list");
}

}  // namespace
}  // namespace velloran_qt::bridge_test
