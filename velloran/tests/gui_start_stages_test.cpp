// The window's identity and its single-instance stage.

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <mutex>

#include <gtest/gtest.h>

#include "test_support.hpp"
#include "velloran/gui/identity.hpp"
#include "velloran/gui/instance_stage.hpp"

namespace velloran::gui::gui_start_stages_test {
namespace {

namespace fs = std::filesystem;
namespace instance = lib_ui_kit::instance;
using lib_service::testing::CapturedLog;
using lib_service::testing::TempDir;

bool has_line(const CapturedLog& log, const std::string& line) {
    const auto lines = log.lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(WindowIdentity, OnlyAnExecutableNamedVelloranDevIsTheDevelopmentBuild) {
    // The cases mark the limits: one ".exe" may follow the name, but "velloran-dev.old.exe" still
    // leaves "velloran-dev.old"; upper case does not match, nor does a leading dot. A path without
    // a file name and an unknown executable both give the normal id.
    const std::vector<std::pair<std::optional<fs::path>, std::string_view>> cases = {
        {fs::path("/opt/velloran/bin/velloran-dev"), "velloran-dev"},
        {fs::path("C:/Velloran/velloran-dev.exe"), "velloran-dev"},
        {fs::path("velloran-dev.old.exe"), kApplicationId},
        {fs::path("Velloran-Dev.exe"), kApplicationId},
        {fs::path("/usr/bin/velloran"), kApplicationId},
        {fs::path("/home/u/.velloran-dev"), kApplicationId},
        {fs::path("/"), kApplicationId},
        {std::nullopt, kApplicationId},
    };
    for (const auto& [executable, expected] : cases)
        EXPECT_EQ(application_id_for(executable), expected) << executable.value_or("(none)");
    EXPECT_EQ(kApplicationId, "org.velloran.Velloran");
    // The test program is not the development build.
    EXPECT_EQ(running_application_id(), kApplicationId);
}

// What a running window's listener received.
struct Received {
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<std::optional<fs::path>> launches;
    // The handler captures this object by pointer, so it must outlive the listener; the test
    // declares it first for that reason.
    instance::LaunchHandler handler() {
        return [this](std::optional<fs::path> launch) {
            std::lock_guard lock(mutex);
            launches.push_back(std::move(launch));
            arrived.notify_all();
        };
    }
    bool wait_for_one() {
        std::unique_lock lock(mutex);
        // The predicate is checked before waiting, so a launch that arrived earlier is not missed.
        // After 30 s without one the result is false instead of a hang.
        return arrived.wait_for(lock, std::chrono::seconds(30), [&] { return !launches.empty(); });
    }
};

TEST(WindowInstanceStage, TheFirstStartHoldsTheLockALaterOneHandsItsFileOver) {
    TempDir data;
    CapturedLog log;
    auto first = take_lock_or_hand_off(data.path(), std::nullopt);
    ASSERT_TRUE(first.has_value()) << first.error();
    // Points into `first`, which stays in scope and keeps the lock held for the two later starts.
    auto* primary = std::get_if<Primary>(&*first);
    ASSERT_NE(primary, nullptr);
    ASSERT_TRUE(primary->lock.has_value());

    // Lock held, listener not bound yet: the window is still being built.
    auto early = take_lock_or_hand_off(data.path(), fs::path("/p/part.vlrn"));
    // The lock alone does not make a hand-off possible: without a listener the later start is
    // refused, and its file goes nowhere.
    ASSERT_FALSE(early.has_value());
    EXPECT_EQ(early.error(), "Velloran is already running.");

    Received received;
    auto listener =
        instance::start_handoff_listener(data.path(), kInstanceName, received.handler());
    ASSERT_TRUE(listener.has_value());
    auto second = take_lock_or_hand_off(data.path(), fs::path("/p/part.vlrn"));
    ASSERT_TRUE(second.has_value()) << second.error();
    EXPECT_TRUE(std::holds_alternative<HandedOff>(*second));
    EXPECT_TRUE(has_line(log, "INFO velloran::gui: handed the launch to the running Velloran"));
    ASSERT_TRUE(received.wait_for_one());
    // The listener is still running at this point, so the list is read under its mutex.
    std::lock_guard lock(received.mutex);
    EXPECT_EQ(received.launches, std::vector<std::optional<fs::path>>{fs::path("/p/part.vlrn")});
}

TEST(WindowInstanceStage, ALockThatCannotBeTakenIsAWarningAndTheWindowRunsWithoutIt) {
    TempDir data;
    // A regular file as the parent makes the data folder impossible to create, and with it the
    // lock.
    std::ofstream(data.path() / "file") << "x";
    CapturedLog log;
    auto role = take_lock_or_hand_off(data.path() / "file" / "data", std::nullopt);
    ASSERT_TRUE(role.has_value()) << role.error();
    auto* primary = std::get_if<Primary>(&*role);
    ASSERT_NE(primary, nullptr);
    // The role is still Primary; only the empty lock shows that nothing keeps a second window from
    // starting.
    EXPECT_FALSE(primary->lock.has_value());
    const auto lines = log.lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.starts_with(
            "WARN velloran::gui: cannot take the single-instance lock, continuing without it: ");
    }));
}

}  // namespace
}  // namespace velloran::gui::gui_start_stages_test
