/*
 * Checks a guard that refuses, logs or ignores blocking calls made on the thread marked as the UI
 * thread. All tests but the last build their own guard, because the first mark and the first mode
 * stay for good and would otherwise carry over from one case to the next. The last goes through
 * the free functions and the guard of the whole process. Short-lived threads show how the same
 * calls behave off the marked thread.
 */
#include "lib_ui_kit/ui_thread.hpp"

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.hpp"
#include "ui_thread/guard.hpp"

namespace lib_ui_kit::ui_thread_test {
namespace {

// The same text is expected as the returned error and, behind level and target, as the logged
// warning.
const std::string kSaveRefusal =
    "Blocking client call 'save' on the UI thread; run it on a background executor so the "
    "window stays responsive";

// Runs the check for "save" on a thread of its own.
std::expected<void, std::string> check_on_other_thread(UiThreadGuard& guard) {
    // Starts out as success, the default of `std::expected<void, ...>`. The immediate join ends
    // the write before the value is read.
    std::expected<void, std::string> result;
    std::thread([&] { result = guard.check_blocking_call("save"); }).join();
    return result;
}

TEST(UiThreadGuard, EachModeOnTheMarkedThreadAndSilenceElsewhere) {
    struct Case {
        std::optional<UiGuardMode> mode;  // none: no mode stored before the check
        bool refused;
        std::vector<std::string> logged;
    };
    const std::string warning = "WARN lib_ui_kit::ui_thread: " + kSaveRefusal;
    const std::vector<Case> cases = {
        {UiGuardMode::Refuse, true, {}},
        {UiGuardMode::Log, false, {warning}},
        {UiGuardMode::Off, false, {}},
        {std::nullopt, false, {warning}},
    };
    for (const Case& c : cases) {
        // -1 stands for the case with no mode in a failure's trace.
        SCOPED_TRACE(c.mode ? static_cast<int>(*c.mode) : -1);
        lib_service::testing::CapturedLog log;
        UiThreadGuard guard;
        if (c.mode)
            guard.set_mode(*c.mode);
        guard.mark_ui_thread();
        EXPECT_TRUE(guard.is_ui_thread());

        const auto on_ui = guard.check_blocking_call("save");
        if (c.refused) {
            // Must stop the test on failure, since reading `error()` of a result that holds a
            // value is undefined.
            ASSERT_FALSE(on_ui.has_value());
            EXPECT_EQ(on_ui.error(), kSaveRefusal);
        } else {
            EXPECT_TRUE(on_ui.has_value());
        }
        EXPECT_EQ(log.lines(), c.logged);

        // Another thread is let through silently in every mode.
        EXPECT_TRUE(check_on_other_thread(guard).has_value());
        // Comparing with the same lines again shows that the other thread's check added none.
        EXPECT_EQ(log.lines(), c.logged);
    }
}

TEST(UiThreadGuard, BeforeAnyThreadIsMarkedEveryCheckPasses) {
    lib_service::testing::CapturedLog log;
    UiThreadGuard guard;
    guard.set_mode(UiGuardMode::Refuse);
    EXPECT_FALSE(guard.is_ui_thread());
    EXPECT_TRUE(guard.check_blocking_call("set_machine").has_value());
    EXPECT_TRUE(log.lines().empty());
}

TEST(UiThreadGuard, TheFirstMarkAndTheFirstModeStay) {
    UiThreadGuard guard;
    guard.mark_ui_thread();
    // The later mark is ignored: it neither makes this thread the UI thread nor takes the mark
    // from the first one.
    std::thread([&] {
        guard.mark_ui_thread();
        EXPECT_FALSE(guard.is_ui_thread());
    }).join();
    EXPECT_TRUE(guard.is_ui_thread());

    guard.set_mode(UiGuardMode::Refuse);
    guard.set_mode(UiGuardMode::Off);
    // Had Off replaced Refuse, this call would pass.
    EXPECT_FALSE(guard.check_blocking_call("rename").has_value());
}

TEST(UiThreadGuard, ACheckOnTheUiThreadWithoutAModeFixesLog) {
    lib_service::testing::CapturedLog log;
    UiThreadGuard guard;
    guard.mark_ui_thread();
    EXPECT_TRUE(guard.check_blocking_call("export_gcode").has_value());
    // The setting read later no longer changes the mode.
    guard.set_mode(UiGuardMode::Refuse);
    EXPECT_TRUE(guard.check_blocking_call("export_gcode").has_value());
    // One warning for each check: the second was still logged, not refused.
    EXPECT_EQ(log.lines().size(), 2u);
}

TEST(UiThreadGuard, LogModeWritesNothingWhenWarningsAreNotAdmitted) {
    // `enabled` admits everything, so it is the Error level given to `set_sink` that has to keep
    // the warning out.
    struct ErrorsOnly final : lib_base::log::Sink {
        std::vector<std::string> lines;
        bool enabled(lib_base::log::Level, std::string_view) const override { return true; }
        void write(const lib_base::log::Record& r) override { lines.emplace_back(r.message); }
    };
    auto sink = std::make_shared<ErrorsOnly>();
    lib_base::log::set_sink(sink, lib_base::log::Level::Error);
    UiThreadGuard guard;
    guard.set_mode(UiGuardMode::Log);
    guard.mark_ui_thread();
    EXPECT_TRUE(guard.check_blocking_call("save").has_value());
    // The sink was set for more than this test, so it is replaced before the test ends. The
    // expectations above do not return on failure, so this line is reached even then.
    lib_base::log::set_sink(nullptr, lib_base::log::Level::Info);
    EXPECT_TRUE(sink->lines.empty());
}

// The process's own guard behind the free functions: the main thread of the
// test program stands in for the GUI thread.
TEST(UiThreadGuard, TheProcessGuardRefusesOnTheMarkedThreadOnly) {
    // Mark and mode stay set on the process's guard after this test, so later users of the free
    // functions in the same process meet them.
    mark_ui_thread();
    set_ui_guard_mode(UiGuardMode::Refuse);
    EXPECT_TRUE(is_ui_thread());
    const auto refused = check_blocking_call("save");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), kSaveRefusal);
    EXPECT_EQ(blocking_call_message("save"), kSaveRefusal);
    std::thread([] {
        mark_ui_thread();
        EXPECT_FALSE(is_ui_thread());
        EXPECT_TRUE(check_blocking_call("save").has_value());
    }).join();
}

}  // namespace
}  // namespace lib_ui_kit::ui_thread_test
