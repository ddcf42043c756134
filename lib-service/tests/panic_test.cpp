/*
 * Runs callables through run_guarded and compares both what it returns and the exact log lines it
 * leaves, in order, while a CapturedLog is in place.
 */
#include "lib_service/panic.hpp"

#include <stdexcept>

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace lib_service::panic_test {
namespace {

TEST(PanicGuard, LogsTheLabelAndTheFailureTextAndGoesOn) {
    testing::CapturedLog log;
    EXPECT_FALSE(run_guarded("an autosave", [] { throw std::runtime_error("disk gone"); }));
    EXPECT_FALSE(run_guarded("an event frame", [] { throw std::string("bad frame"); }));
    EXPECT_FALSE(run_guarded("an event frame", [] { throw "literal"; }));
    // An int carries no text, so the fixed word "panicked" takes its place after the colon.
    EXPECT_FALSE(run_guarded("velloran-ws-heartbeat", [] { throw 42; }));
    EXPECT_TRUE(run_guarded("quiet", [] {}));
    // A callable with a result comes back as an optional, where nullopt marks the failure.
    EXPECT_EQ(run_guarded("value", [] { return 5; }), std::optional<int>(5));
    EXPECT_EQ(run_guarded("value", []() -> int { throw std::logic_error("no value"); }),
              std::nullopt);
    // Seven calls leave five lines: the two that return normally log nothing.
    const std::vector<std::string> expected = {
        "ERROR lib_service::panic: an autosave panicked: disk gone",
        "ERROR lib_service::panic: an event frame panicked: bad frame",
        "ERROR lib_service::panic: an event frame panicked: literal",
        "ERROR lib_service::panic: velloran-ws-heartbeat panicked: panicked",
        "ERROR lib_service::panic: value panicked: no value",
    };
    EXPECT_EQ(log.lines(), expected);
}

}  // namespace
}  // namespace lib_service::panic_test
