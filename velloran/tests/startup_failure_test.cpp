// The start-up failure box's text and when a box can be shown at all.

#include "velloran/gui/startup_failure.hpp"

#include <map>

#include <gtest/gtest.h>

namespace velloran::gui::startup_failure_test {
namespace {

// Compares the box's text with an exact string, then runs a table of environments through the
// check that decides whether a box can be shown. The check gets its variables from a lookup passed
// in, so the results don't depend on the session running the tests.
TEST(StartupFailure, TheBoxNamesTheMessageAndTheLog) {
    // The second argument is the folder alone; the expected text adds "/velloran.log" to it.
    EXPECT_EQ(startup_failure_text("Velloran is already running.", "/home/ann/.velloran"),
              "Velloran could not start.\n\nVelloran is already running.\n\nThe log is "
              "/home/ann/.velloran/velloran.log.");
}

TEST(StartupFailure, ABoxOnlyWhereADisplayCanShowAndCloseIt) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> environment;
        bool shown;
    };
    // A display is needed but not enough: "offscreen" and "minimal" give false even with one set.
    const std::vector<Case> cases = {
        {"no display", {}, false},
        {"empty display", {{"DISPLAY", ""}}, false},
        {"X display", {{"DISPLAY", ":0"}}, true},
        {"Wayland", {{"WAYLAND_DISPLAY", "wayland-0"}}, true},
        {"X platform named", {{"DISPLAY", ":0"}, {"QT_QPA_PLATFORM", "xcb"}}, true},
        {"off screen", {{"DISPLAY", ":0"}, {"QT_QPA_PLATFORM", "offscreen"}}, false},
        {"minimal", {{"WAYLAND_DISPLAY", "w"}, {"QT_QPA_PLATFORM", "minimal"}}, false},
    };
    for (const Case& c : cases) {
        const auto reader = [&](const char* name) -> std::optional<std::string> {
            const auto found = c.environment.find(name);
            // Absent gives nullopt, while the "empty display" row passes on an empty string, so
            // both forms are covered.
            return found == c.environment.end() ? std::nullopt : std::optional(found->second);
        };
        EXPECT_EQ(can_show_startup_failure(reader), c.shown) << c.name;
    }
}

}  // namespace
}  // namespace velloran::gui::startup_failure_test
