// The help actions: where the documentation is opened from, what the About
// dialog shows for each state of the release check, and the notice of an
// unwritable bug-report folder.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib_base/atomic_file.hpp"
#include "shell_fixture.hpp"
#include "velloran_ui_app/services/help.hpp"

namespace velloran_ui_app::help_test {
namespace {

namespace fs = std::filesystem;
using namespace services::help;
using lib_service::testing::TempDir;
using services::dialogs::AboutButton;
using services::dialogs::AboutDescription;
using services::dialogs::AboutTab;
using shell_fixture::RecordingDialogs;

const std::string kOnline = "https://docs.test/docs/velloran/0.8.89/";

TEST(Documentation, FileUrlsArePercentEncodedByte) {
    EXPECT_EQ(file_url("C:\\Program Files\\App\\docs\\index.html"),
              "file:///C:/Program%20Files/App/docs/index.html");
    EXPECT_EQ(file_url("/opt/v\u00e9l/docs/index.html"), "file:///opt/v%C3%A9l/docs/index.html");
    EXPECT_EQ(file_url("//?/C:/a b/index.html"), "file:///C:/a%20b/index.html");
    EXPECT_EQ(file_url("/a/b#c?d~e_f.html"), "file:///a/b%23c%3Fd~e_f.html");
}

TEST(Documentation, TheInstalledCopyBeforeTheOnlineAddress) {
    TempDir dir;
    const fs::path exe = dir.path() / "bin" / "velloran";
    fs::create_directories(exe.parent_path());
    // No copy yet: the online address.
    EXPECT_EQ(documentation_address(exe, std::nullopt, "https://docs.test"), kOnline);
    // A folder named index.html does not count; the next candidate does.
    fs::create_directories(exe.parent_path() / "docs" / "index.html");
    const fs::path shared = dir.path() / "share" / "doc" / "velloran" / "html" / "index.html";
    fs::create_directories(shared.parent_path());
    ASSERT_TRUE(lib_base::write_file_atomic(shared, "<html/>"));
    EXPECT_EQ(documentation_address(exe, std::nullopt, "https://docs.test"),
              file_url(fs::canonical(shared)));
    // Inside a Flatpak sandbox, or with no executable, the copies are not
    // looked for.
    EXPECT_EQ(documentation_address(exe, std::string("org.velloran.App"), "https://docs.test"),
              kOnline);
    EXPECT_EQ(documentation_address(std::nullopt, std::nullopt, "https://docs.test"), kOnline);
}

TEST(Documentation, AFailedOpenerShowsWhereTheDocumentationIs) {
    TempDir dir;
    const fs::path exe = dir.path() / "velloran";
    fs::create_directories(dir.path() / "docs");
    ASSERT_TRUE(lib_base::write_file_atomic(dir.path() / "docs" / "index.html", "x"));
    std::vector<std::string> opened;
    RecordingDialogs dialogs;
    open_documentation(
        [&](std::string_view address) -> std::expected<void, std::string> {
            opened.emplace_back(address);
            return {};
        },
        dialogs, exe, std::nullopt);
    const std::string local = file_url(fs::canonical(dir.path() / "docs" / "index.html"));
    EXPECT_EQ(opened, std::vector<std::string>{local});
    EXPECT_TRUE(dialogs.messages().empty());

    open_documentation(
        [&](std::string_view address) -> std::expected<void, std::string> {
            return std::unexpected("no application opened " + std::string(address));
        },
        dialogs, exe, std::nullopt);
    const std::vector<RecordingDialogs::Message> shown = {
        {"Documentation", "Documentation", "Documentation is available at:\n" + local}};
    EXPECT_EQ(dialogs.messages(), shown);
}

TEST(About, TheUpdatesTabAndButtonsFollowTheReleaseCheck) {
    using Kind = ReleaseState::Kind;
    const AboutButton check{"check", "Check for Updates"};
    struct Case {
        ReleaseState state;
        std::string updates;
        std::vector<AboutButton> buttons;
    };
    const std::vector<Case> cases = {
        {{Kind::NotChecked, "", "", ""}, "Not checked yet.", {check}},
        {{Kind::Off, "", "", ""}, "The check for updates is turned off in the preferences.", {}},
        {{Kind::Checking, "", "", ""}, "Checking for updates...", {}},
        {{Kind::UpToDate, "", "", ""}, "Velloran is up to date.", {check}},
        {{Kind::Available, "Velloran 0.9.0 is available.", "It was released on 2026-12-01.",
          "Download"},
         "Velloran 0.9.0 is available. It was released on 2026-12-01.",
         {{"download", "Download"}, {"whats-new", "What's New"}}},
        {{Kind::Failed, "", "", ""}, "Could not check for updates.", {check}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.updates);
        const AboutDescription about = about_description(c.state);
        EXPECT_EQ(about.title, "About Velloran");
        EXPECT_EQ(about.heading, "Velloran 0.8.89");
        EXPECT_EQ(
            about.tabs,
            (std::vector<AboutTab>{
                {"version", "Version", "0.8.89, released 2026-11-20"},
                {"updates", "Updates", c.updates},
                {"about", "About",
                 "A CAM application for generating toolpaths and G-code for CNC machines."}}));
        EXPECT_EQ(about.buttons, c.buttons);
    }
}

TEST(BugReports, AnUnwritableFolderIsNoticedWithItsPath) {
    std::vector<std::string> notices;
    warn_reports_folder_unwritable("/data/velloran",
                                   [&](const std::string& text) { notices.push_back(text); });
    EXPECT_EQ(notices,
              std::vector<std::string>{
                  "Bug reports cannot be kept: /data/velloran/reports cannot be written."});
}

}  // namespace
}  // namespace velloran_ui_app::help_test
