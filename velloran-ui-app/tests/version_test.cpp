// The program's version text as the title reads it, and the status sink.

#include <gtest/gtest.h>

#include "velloran_ui_app/services/status.hpp"
#include "velloran_ui_app/services/version.hpp"

namespace velloran_ui_app::version_test {
namespace {

using services::version::AppVersion;
using services::version::parse_app_version;

TEST(AppVersion, ParsesReleaseAndSnapshotVersions) {
    struct Case {
        std::string text;
        std::optional<AppVersion> expected;
    };
    // Surrounding white space is dropped, including the no-break and em spaces, and a number may
    // carry a plus but not a minus. Each part must fit 64 unsigned bits: 18446744073709551615
    // parses, one more does not. An empty part, as in "1..2", rejects the whole text, and the
    // suffix must be in capitals.
    const Case cases[] = {
        {"0.8.35", AppVersion{{0, 8, 35}, true}},
        {"1.2.3-SNAPSHOT", AppVersion{{1, 2, 3}, false}},
        {" \n0.8.35\t\r\n", AppVersion{{0, 8, 35}, true}},
        {"\u00a01.0\u2003", AppVersion{{1, 0}, true}},
        {"+1.+2", AppVersion{{1, 2}, true}},
        {"7", AppVersion{{7}, true}},
        {"18446744073709551615", AppVersion{{18446744073709551615u}, true}},
        {"-SNAPSHOT", std::nullopt},
        {"1..2", std::nullopt},
        {"1.a", std::nullopt},
        {"1.2.", std::nullopt},
        {".1", std::nullopt},
        {"18446744073709551616", std::nullopt},
        {"1.-2", std::nullopt},
        {"+", std::nullopt},
        {"1.2-snapshot", std::nullopt},
        {"", std::nullopt},
        {"  ", std::nullopt},
    };
    for (const Case& c : cases) {
        // Names the text in a failure message, as the loop's assertion is the same for each case.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_app_version(c.text), c.expected);
    }
}

TEST(AppVersion, TheTitleBaseIsDevUnlessARelease) {
    // Text that cannot be parsed is treated like a snapshot, so both get the DEV title.
    EXPECT_EQ(services::version::app_name(parse_app_version("0.8.35")), "Velloran");
    EXPECT_EQ(services::version::app_name(parse_app_version("0.8.35-SNAPSHOT")), "Velloran - DEV");
    EXPECT_EQ(services::version::app_name(std::nullopt), "Velloran - DEV");
    // This build.
    EXPECT_EQ(parse_app_version(), (AppVersion{{0, 8, 89}, true}));
    // Without an argument the program's own version is used. The number expected above is fixed
    // and has to change together with that version.
    EXPECT_EQ(services::version::app_name(), "Velloran");
}

TEST(StatusSink, MessagesBeforeASinkGoNowhere) {
    services::status::StatusSink status;
    // The message is dropped, not kept for later: once a sink is set, only the second one arrives.
    services::status::show_status_message(status, "No project open.");
    std::vector<std::string> shown;
    status.set_sink([&](std::string_view text) { shown.emplace_back(text); });
    services::status::show_status_message(status, "Project saved");
    EXPECT_EQ(shown, std::vector<std::string>{"Project saved"});
}

}  // namespace
}  // namespace velloran_ui_app::version_test
