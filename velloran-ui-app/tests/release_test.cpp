// The release check: versions and their order, the release file's reading,
// the update status and notice, and the whole check against a local HTTPS
// server with a certificate authority made for the test.

#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "intake_support.hpp"
#include "lib_service/asio.hpp"  // before any other Asio header
#include "session_support.hpp"
#include "shell_fixture.hpp"
#include "test_support.hpp"
#include "velloran_ui_app/controllers/help_actions.hpp"
#include "velloran_ui_app/controllers/main.hpp"
#include "velloran_ui_app/services/release.hpp"
#include "velloran_ui_app/services/semver.hpp"

namespace velloran_ui_app::release_test {
namespace {

using namespace services::release;
using lib_bug_report::testing::http_answer;
using lib_bug_report::testing::TestCa;
using lib_bug_report::testing::TestIntake;
using lib_service::testing::TempDir;
using services::semver::parse_version;
using shell_fixture::RecordingDialogs;
using Kind = UpdateStatus::Kind;
using Clock = std::chrono::steady_clock;

// ---- versions ----------------------------------------------------------

TEST(ReleaseVersion, StrictSyntaxWithItsReasons) {
    // One input with its expected outcome; the null error marks the inputs that have to survive a
    // round trip through parsing and printing.
    struct Case {
        const char* text;
        const char* error;  // nullptr: parses and prints back the same
    };
    const Case cases[] = {
        {"0.8.35", nullptr},
        {"0.9.0-beta.1+dev.20261201", nullptr},
        {"1.0.0-alpha-1.0a+001.x-y", nullptr},
        {"18446744073709551615.0.0", nullptr},
        {"", "the version is empty"},
        {"0.8", "expected major.minor.patch, found \"0.8\""},
        {"0.8.35.1", "the patch number \"35.1\" is not a decimal number"},
        {"01.8.35", "the major number \"01\" has a leading zero"},
        {"0..35", "the minor number is missing"},
        {"18446744073709551616.0.0", "the major number \"18446744073709551616\" is too large"},
        {"0.8.35-", "an empty pre-release identifier"},
        {"0.8.35-rc..1", "an empty pre-release identifier"},
        {"0.8.35-rc.01", "the numeric pre-release identifier \"01\" has a leading zero"},
        {"0.8.35+", "an empty build identifier"},
        {"0.8.35+dev_7",
         "the build identifier \"dev_7\" holds a character other than 0-9, A-Z, a-z and -"},
        {" 0.8.35", "the major number \" 0\" is not a decimal number"},
        // Control bytes are spelled out, so that a refusal stays one line.
        {"\n", "expected major.minor.patch, found \"\\n\""},
        {"0.8.3\x01\t\"\\", "the patch number \"3\\u{1}\\t\\\"\\\\\" is not a decimal number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto parsed = parse_version(c.text);
        if (c.error == nullptr) {
            // The assertion ends the test before a failed result could be dereferenced below; the
            // streamed error says why the parse failed.
            ASSERT_TRUE(parsed) << parsed.error();
            EXPECT_EQ(services::semver::to_string(*parsed), c.text);
        } else {
            ASSERT_FALSE(parsed);
            EXPECT_EQ(parsed.error(), c.error);
        }
    }
}

TEST(ReleaseVersion, PrecedenceThenBuildMetadataIsATotalOrder) {
    // Ascending; each pair of the list must compare as its positions do.
    const std::vector<std::string> ascending = {
        "0.8.35-rc.1",  "0.8.35",        "0.8.35+1",       "0.8.35+01",        "0.8.35+2",
        "0.8.35+dev",   "0.8.35+dev.7",  "0.8.35+dev.7.1", "0.9.0-1",          "0.9.0-2",
        "0.9.0-11",     "0.9.0-alpha",   "0.9.0-alpha.1",  "0.9.0-alpha.beta", "0.9.0-beta",
        "0.9.0-beta.2", "0.9.0-beta.11", "0.9.0-rc.1",     "0.9.0-rc.1+build", "0.9.0",
        "0.10.0",       "1.0.0",         "10.0.0",
    };
    // All 23 × 23 = 529 ordered pairs are compared, so both directions of a pair are checked as
    // well as each version against itself.
    for (size_t i = 0; i < ascending.size(); ++i) {
        for (size_t j = 0; j < ascending.size(); ++j) {
            SCOPED_TRACE(ascending[i] + " vs " + ascending[j]);
            // The positions are equal only when i is j, so "0.8.35+1" and "0.8.35+01" may not
            // compare as equal although only their build metadata differs. Numeric identifiers go
            // by value: "beta.2" at position 15 comes before "beta.11" at 16.
            EXPECT_EQ(services::semver::compare(*parse_version(ascending[i]),
                                                *parse_version(ascending[j])),
                      i <=> j);
        }
    }
}

// ---- the release file --------------------------------------------------

TEST(ReleaseFile, DatesAreRealDaysOfTheCalendar) {
    struct Case {
        const char* text;
        const char* shown;  // nullptr: refused
    };
    // The century rule is covered from both sides: 2000 is a leap year and 1900 is not.
    // Single-digit months and days are read and printed back padded, "2026-1-5" as "2026-01-05",
    // while signs, slashes and trailing text are refused.
    const Case cases[] = {
        {"2026-11-20", "2026-11-20"}, {"2024-02-29", "2024-02-29"},
        {"2000-02-29", "2000-02-29"}, {"2026-1-5", "2026-01-05"},
        {"2026-02-30", nullptr},      {"2023-02-29", nullptr},
        {"1900-02-29", nullptr},      {"2026-13-01", nullptr},
        {"2026-00-10", nullptr},      {"2026-04-31", nullptr},
        {"2026-11", nullptr},         {"2026-11-20x", nullptr},
        {"2026/11/20", nullptr},      {"-2026-11-20", nullptr},
        {"2026-+1-20", nullptr},      {"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto date = parse_release_date(c.text);
        if (c.shown == nullptr) {
            EXPECT_FALSE(date);
        } else {
            ASSERT_TRUE(date);
            EXPECT_EQ(to_string(*date), c.shown);
        }
    }
}

TEST(ReleaseFile, ReadStrictly) {
    const std::string at = "https://h.test/latest.json";
    // The expected errors are compared whole, so the wording and the reported column are part of
    // what the test fixes.
    struct Case {
        std::string body;
        std::string error;  // empty: read, with version 0.9.0
    };
    // Columns count from 1 and mostly lie just past the offending text: the integer 9 is character
    // 12 and is reported at 13, and the closing brace of the object without a url is character 43,
    // reported at 44. The stray "x" is reported at its own place, 70. Unknown fields such as
    // "notes" are passed over, but a repeated unknown field is still an error. An array of three
    // strings is read by position.
    const std::vector<Case> cases = {
        {R"({"version":"0.9.0","released":"2026-11-20","url":"https://h.test/d"})", ""},
        {R"( {"notes":{"a":[1,2]},"url":"https://h.test/d","released":"2026-11-20","version":"0.9.0"} )",
         ""},
        {R"(["0.9.0","2026-11-20","https://h.test/d"])", ""},
        {R"({"version":"0.9.0","released":"2026-11-20"})",
         at + " is not the latest-release file: missing field `url` at line 1 column 44"},
        {R"({"version":"0.9.0","version":"0.9.1","released":"2026-11-20","url":"https://h.test/d"})",
         at + " is not the latest-release file: duplicate field `version` at line 1 column 30"},
        {R"({"n":1,"n":2,"version":"0.9.0","released":"2026-11-20","url":"https://h.test/d"})",
         at + " is not the latest-release file: duplicate field `n` at line 1 column 12"},
        {R"({"version":9,"released":"2026-11-20","url":"https://h.test/d"})",
         at + " is not the latest-release file: invalid type: integer `9`, expected a string at "
              "line 1 column 13"},
        {R"({"version":"0.9.0","released":"2026-11-20","url":"https://h.test/d"} x)",
         at + " is not the latest-release file: trailing characters at line 1 column 70"},
        {R"(["0.9.0","2026-11-20"])",
         at + " is not the latest-release file: invalid length 2, expected an array of 3 strings "
              "at line 1 column 23"},
        {R"({"version":"0.9","released":"2026-11-20","url":"https://h.test/d"})",
         "version \"0.9\": expected major.minor.patch, found \"0.9\""},
        {R"({"version":"0.9.0","released":"2026-02-30","url":"https://h.test/d"})",
         "released \"2026-02-30\" is not YYYY-MM-DD"},
        {R"({"version":"0.9.0","released":"2026-11-20","url":"file:///bin/sh"})",
         "url \"file:///bin/sh\" is not an https address"},
        {R"({"version":"0.9.0","released":"2026-11-20","url":"http://h.test/d"})",
         "url \"http://h.test/d\" is not an https address"},
        {R"({"version":"0.9.0","released":"2026-11-20\r\nX","url":"https://h.test/d"})",
         R"(released "2026-11-20\r\nX" is not YYYY-MM-DD)"},
    };
    // The bodies are raw strings, so the "\r\n" in the last case is a JSON escape: it is decoded
    // to real control characters, and the message has to spell them out again.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        auto release = read_latest_release(at, c.body);
        if (c.error.empty()) {
            ASSERT_TRUE(release) << release.error();
            EXPECT_EQ(services::semver::to_string(release->version), "0.9.0");
            EXPECT_EQ(release->released, (Date{2026, 11, 20}));
            EXPECT_EQ(release->url, "https://h.test/d");
        } else {
            ASSERT_FALSE(release);
            EXPECT_EQ(release.error(), c.error);
        }
    }
}

TEST(ReleaseFile, HttpsAddressesOnly) {
    struct Case {
        std::string text;
        std::string host;  // empty: refused
        uint16_t port = 0;
        std::string target;
    };
    const std::vector<Case> cases = {
        {"https://velloran.example/latest.json", "velloran.example", 443, "/latest.json"},
        {"HTTPS://h.test:8443", "h.test", 8443, "/"},
        {"https://127.0.0.1:9/a?b=c#frag", "127.0.0.1", 9, "/a?b=c"},
        {"https://[::1]:7/x", "::1", 7, "/x"},
        {"https://h.test?q", "h.test", 443, "/?q"},
        {"http://h.test/latest.json", "", 0, ""},
        {"file:///etc/passwd", "", 0, ""},
        {"https://user@h.test/", "", 0, ""},
        {"https://h.test/a b", "", 0, ""},
        {"https://h.test/a\r\nX-Injected: 1", "", 0, ""},
        {"https://:443/", "", 0, ""},
        {"https://h.test:0/", "", 0, ""},
        {"https://h.test:65536/", "", 0, ""},
        {"https://h.test:/", "", 0, ""},
        {"https://[::1/", "", 0, ""},
        {"https://h%2etest/", "", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto address = split_https_address(c.text);
        // An empty host in the table marks a refusal, so the port and target of those rows are not
        // compared.
        if (c.host.empty()) {
            EXPECT_FALSE(address);
        } else {
            ASSERT_TRUE(address) << address.error();
            EXPECT_EQ(address->host, c.host);
            EXPECT_EQ(address->port, c.port);
            EXPECT_EQ(address->target, c.target);
        }
    }
    EXPECT_EQ(split_https_address("http://h.test/").error(),
              "http://h.test/ is not an https address");
}

// ---- the status and the notice -----------------------------------------

struct Opened {
    // Guards the list against an address being added on one thread while a test reads it on
    // another.
    std::mutex mutex;
    std::vector<std::string> addresses;
    std::optional<std::string> refuse;  // the opener's error, when set

    // The returned function holds a pointer to this record, so the record must stay in place and
    // outlive whoever keeps the opener.
    services::help::Opener opener() {
        return [this](std::string_view address) -> std::expected<void, std::string> {
            std::lock_guard lock(mutex);
            // The address is noted before the refusal is looked at, so a refused address appears
            // in the list as well.
            addresses.emplace_back(address);
            if (refuse)
                return std::unexpected(*refuse);
            return {};
        };
    }
    std::vector<std::string> all() {
        std::lock_guard lock(mutex);
        return addresses;
    }
};

// The member order matters: the check is built last from the dialogs, opener and preferences above
// it, and those members are destroyed after the fixture's own hold on the check is released.
struct CheckFixture {
    TempDir dir;
    std::shared_ptr<prefs::SettingsStore> store =
        prefs::load_settings_store(dir.path(), dir.path());
    std::shared_ptr<prefs::PreferencesController> preferences =
        std::make_shared<prefs::PreferencesController>(prefs::SettingsSection("preferences", store),
                                                       prefs::read_preferences(*store),
                                                       prefs::read_window_state(*store));
    std::shared_ptr<RecordingDialogs> dialogs = std::make_shared<RecordingDialogs>();
    Opened opened;
    // Results run where they are posted: the tests read the status.
    std::shared_ptr<ReleaseCheck> check = std::make_shared<ReleaseCheck>(ReleaseCheck::Services{
        .ui_executor = [](lib_ui_kit::Task task) { task(); },
        .dialogs = dialogs,
        .opener = opened.opener(),
        .preferences = preferences,
    });

    // The text must be a valid version, as the parse result is dereferenced directly. The fixed
    // day and address are the ones the expected notice texts repeat.
    LatestRelease release(const char* version) {
        return LatestRelease{*parse_version(version), {2026, 12, 1}, "https://h.test/get"};
    }

    // Polls every 10 ms while the status is Checking. On running out of time it returns the status
    // as it stands, so a check that hangs shows up in the caller's comparison as Checking rather
    // than blocking the test run. It is meant to follow a start that returned true; before one it
    // returns at once.
    UpdateStatus wait_settled(Clock::duration limit = std::chrono::seconds(30)) {
        const auto until = Clock::now() + limit;
        while (check->status().kind == Kind::Checking && Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return check->status();
    }
};

TEST(ReleaseStatus, TheReleaseRankedAgainstTheRunningVersion) {
    struct Case {
        const char* version;
        Kind kind;
        const char* detail;
    };
    // The running version is 0.8.89, as the User-Agent expected further down shows. The same
    // version, its release candidate and 0.8.88 are up to date. Build metadata ranks above the
    // plain version, so "0.8.89+dev" counts as newer; "+dev.7" is described as a dev release,
    // whereas "+dev" gets the ordinary text with the date.
    const Case cases[] = {
        {"0.8.89", Kind::UpToDate, ""},
        {"0.8.89-rc.1", Kind::UpToDate, ""},
        {"0.8.88", Kind::UpToDate, ""},
        {"0.8.89+dev.7", Kind::Available,
         "It is a dev release. You can download it from https://h.test/get."},
        {"0.8.89+dev", Kind::Available,
         "It was released on 2026-12-01. You can download it from https://h.test/get."},
        {"0.9.0-rc.1", Kind::Available,
         "It was released on 2026-12-01. You can download it from https://h.test/get."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        // A new fixture for each case keeps an earlier status or notice from satisfying the checks
        // of the next one.
        CheckFixture f;
        // The result is handed over directly, with no thread or network, so the status can be read
        // on the next line.
        show_release_result(f.release(c.version), *f.check, CheckMode::OnRequest);
        const UpdateStatus status = f.check->status();
        EXPECT_EQ(status.kind, c.kind);
        EXPECT_EQ(status.detail, c.detail);
        if (c.kind == Kind::Available) {
            EXPECT_EQ(status.headline, std::string("Velloran ") + c.version + " is available.");
            EXPECT_EQ(status.action_label, "Download");
            EXPECT_EQ(status.action_url, "https://h.test/get");
            // The version goes into the address unchanged, build metadata included: "0.8.89+dev.7"
            // gives "/docs/velloran/0.8.89+dev.7/release-notes.html".
            EXPECT_EQ(status.whats_new_url, std::string(services::help::documentation_base()) +
                                                "/docs/velloran/" + c.version +
                                                "/release-notes.html");
        }
        // A check on request never shows the notice.
        EXPECT_TRUE(f.dialogs->choice_count() == 0);
    }
    CheckFixture f;
    // No release stands for a check that found nothing usable. The status records the failure, but
    // even at start-up no notice interrupts the user.
    show_release_result(std::nullopt, *f.check, CheckMode::AtStartUp);
    EXPECT_EQ(f.check->status().kind, Kind::Failed);
    EXPECT_TRUE(f.dialogs->choice_count() == 0);
}

TEST(ReleaseStatus, TheNoticeAtStartUpAndItsButtons) {
    CheckFixture f;
    int changes = 0;
    f.check->set_status_listener([&] { ++changes; });
    show_release_result(f.release("0.9.0"), *f.check, CheckMode::AtStartUp);
    // Showing a result changes the status once; the notice itself does not call the listener
    // again.
    EXPECT_EQ(changes, 1);
    ASSERT_EQ(f.dialogs->choice_count(), 1u);
    // Binding by position makes the order of the recorded parts matter: title, text, informative
    // text, then the buttons.
    const auto [title, text, informative, buttons] = f.dialogs->choice(0);
    EXPECT_EQ(title, "Velloran Update");
    EXPECT_EQ(text, "Velloran 0.9.0 is available.");
    EXPECT_EQ(informative,
              "It was released on 2026-12-01. You can download it from https://h.test/get.");
    EXPECT_EQ(buttons, (std::vector<std::string>{"Download", "What's New", "Later"}));

    const std::string notes = std::string(services::help::documentation_base()) +
                              "/docs/velloran/0.9.0/release-notes.html";
    // Each answer to a notice of its own: Later, closed, Download, What's New.
    const std::optional<uint32_t> answers[] = {2, std::nullopt, 0, 1};
    // The first notice is already up from the call above, so only the later rounds raise a new
    // one, and answer i goes to notice i. The numbers are positions in the button list: 0 is
    // Download, 1 is What's New and 2 is Later.
    for (size_t i = 0; i < std::size(answers); ++i) {
        if (i > 0)
            show_release_result(f.release("0.9.0"), *f.check, CheckMode::AtStartUp);
        f.dialogs->answer_choice(i, answers[i]);
        // By now Later and closing the dialog have both been answered, and neither may open an
        // address.
        if (i == 1) {
            EXPECT_TRUE(f.opened.all().empty());
        }
    }
    // Download was answered before What's New, so the two addresses are expected in that order.
    EXPECT_EQ(f.opened.all(), (std::vector<std::string>{"https://h.test/get", notes}));
    EXPECT_TRUE(f.dialogs->errors().empty());

    // The About dialog's buttons open the same addresses; an opener that
    // fails shows why.
    f.opened.refuse = "no application opened " + notes;
    // The status is still Available from the last result, which is where the button takes its
    // address. The error shown is "Cannot open", the address, and then the opener's own reason.
    press_about_button(f.check, "whats-new");
    EXPECT_EQ(f.dialogs->errors(), std::vector<std::string>{"Cannot open " + notes +
                                                            ": no application opened " + notes});
}

TEST(ReleaseStatus, WithoutSourcesOrWhenTurnedOffNoCheckStarts) {
    CheckFixture f;
    // With no sources installed the start reports false and leaves the status untouched, rather
    // than reporting a failure.
    EXPECT_FALSE(start_release_check(f.check, CheckMode::AtStartUp));
    EXPECT_EQ(f.check->status().kind, Kind::NotChecked);

    // Sources are installed first, so that the preference is the only thing left that can hold the
    // check back.
    f.check->install_sources({"https://127.0.0.1:1/latest.json"}, make_https_getter());
    f.preferences->set_update_check_enabled(false);
    EXPECT_FALSE(start_release_check(f.check, CheckMode::AtStartUp));
    EXPECT_EQ(f.check->status().kind, Kind::Off);
    // The button goes by the same preference: pressing it does not get round the setting, and the
    // status stays Off.
    press_about_button(f.check, "check");
    EXPECT_EQ(f.check->status().kind, Kind::Off);
    // "download" does nothing unless a newer release is available.
    press_about_button(f.check, "download");
    EXPECT_TRUE(f.opened.all().empty());
}

// ---- against a local HTTPS server --------------------------------------

// The test CA's certificate as the authorities of this process, for the
// life of the record.
class TrustedCa {
  public:
    // OpenSSL takes its default authorities from these two variables, which apply to the whole
    // process, so the record has to exist before a check loads them. The file is written and
    // closed first. Pointing the directory variable at the temporary folder keeps the system's own
    // certificates out.
    explicit TrustedCa(const TestCa& ca) {
        file_ = dir_.path() / "ca.pem";
        std::ofstream(file_) << ca.ca_pem;
        ::setenv("SSL_CERT_FILE", file_.c_str(), 1);
        ::setenv("SSL_CERT_DIR", dir_.path().c_str(), 1);
    }
    // The variables go first: members are destroyed after this body has run, so the variables do
    // not name a folder that is already deleted.
    ~TrustedCa() {
        ::unsetenv("SSL_CERT_FILE");
        ::unsetenv("SSL_CERT_DIR");
    }

  private:
    // Declared before the file's path, which is built from it, and removed with the certificate
    // when the record ends.
    TempDir dir_;
    std::filesystem::path file_;
};

// Newer than the running 0.8.89, so an answer with this body leads to Available whenever it is
// accepted.
const std::string kNewer =
    R"({"version":"0.9.0","released":"2026-12-01","url":"https://h.test/get"})";

struct ServedCheck : CheckFixture {
    // Declared before the trust record, which writes this authority's certificate out while it is
    // being constructed.
    TestCa ca = TestCa::make();
    TrustedCa trusted{ca};

    // The check's thread ends before the authorities are taken back.
    ~ServedCheck() { check->shutdown(); }

    // The host is a numeric address, so no name lookup takes part, and the port is the one the
    // server reports.
    std::string address(const TestIntake& server, std::string_view path = "/latest.json") {
        return "https://127.0.0.1:" + std::to_string(server.port()) + std::string(path);
    }
    // The sources must be in place before the start, which returns false without them. Going
    // through start-up mode lets the notice be tested as well as the status.
    UpdateStatus run(std::vector<std::string> addresses, HttpLimits limits = {}) {
        check->install_sources(std::move(addresses), make_https_getter(limits));
        // An expectation rather than an assertion, since the fatal kind can only be used in
        // functions that return nothing.
        EXPECT_TRUE(start_release_check(check, CheckMode::AtStartUp));
        return wait_settled();
    }
};

TEST(ReleaseCheckAgainstServer, ANewerReleaseIsFetchedWithItsHeadersAndNoticed) {
    // The fixture comes before the server because the server uses its authority; the server is
    // then also the first to be destroyed.
    ServedCheck f;
    TestIntake server(&f.ca, [](const auto&) { return http_answer(200, kNewer); });
    const UpdateStatus status = f.run({f.address(server)});
    EXPECT_EQ(status.kind, Kind::Available);
    EXPECT_EQ(status.headline, "Velloran 0.9.0 is available.");
    const auto seen = server.seen();
    // Exactly one request is required here, which also makes the indexing below valid.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].target, "/latest.json");
    // The port belongs in the Host header because it is not the 443 that https implies.
    EXPECT_EQ(seen[0].header("Host"), "127.0.0.1:" + std::to_string(server.port()));
    EXPECT_EQ(seen[0].header("User-Agent"), "Velloran/0.8.89 (linux)");
    EXPECT_EQ(seen[0].header("Accept"), "*/*");
    EXPECT_EQ(seen[0].header("Connection"), "close");
    // The results run on the check's thread here, and the notice is asked just
    // after the status is set: the thread has ended once it is joined.
    f.check->shutdown();
    EXPECT_EQ(f.dialogs->choice_count(), 1u);
}

TEST(ReleaseCheckAgainstServer, TheHighestVersionWinsAndAFailedAddressIsPassedOver) {
    ServedCheck f;
    TestIntake older(&f.ca, [](const auto&) {
        return http_answer(200, R"(["0.8.36","2026-11-30","https://h.test/older"])");
    });
    TestIntake missing(&f.ca, [](const auto&) { return http_answer(404, "no"); });
    TestIntake newer(&f.ca, [](const auto&) { return http_answer(200, kNewer); });
    // The newest release comes first and the oldest last, so taking the last good answer would
    // fail here: 0.8.36 is below the running 0.8.89 and would give UpToDate. The 404 in the middle
    // must not end the round before the remaining address is read.
    const UpdateStatus status = f.run({f.address(newer), f.address(missing), f.address(older)});
    EXPECT_EQ(status.kind, Kind::Available);
    EXPECT_EQ(status.action_url, "https://h.test/get");
}

TEST(ReleaseCheckAgainstServer, RefusedAnswersFailWithoutOpeningAnything) {
    ServedCheck f;
    // One byte over the limit of 65,536, with its partner below exactly on it. Spaces after the
    // JSON value are allowed, so both bodies are valid and only their size decides.
    std::string big(65'537, ' ');
    // Replaces as many characters as it inserts, so the string keeps its length.
    big.replace(0, kNewer.size(), kNewer);
    std::string fits(65'536, ' ');
    fits.replace(0, kNewer.size(), kNewer);
    struct Case {
        const char* name;
        std::string answer;
        Kind kind;
    };
    // The 404 answer carries a perfectly good body, so its status alone has to refuse it. The last
    // answer states no length, which means the limit has to be applied while the body is being
    // read and not just to a header.
    const std::vector<Case> cases = {
        {"redirect",
         "HTTP/1.1 301 Moved Permanently\r\nLocation: /moved.json\r\nContent-Length: 0\r\n\r\n",
         Kind::Failed},
        {"65,537 bytes", http_answer(200, big), Kind::Failed},
        {"65,536 bytes", http_answer(200, fits), Kind::Available},
        {"not found", http_answer(404, kNewer), Kind::Failed},
        {"file url",
         http_answer(200, R"({"version":"0.9.0","released":"2026-12-01","url":"file:///bin/sh"})"),
         Kind::Failed},
        {"no such day",
         http_answer(200,
                     R"({"version":"0.9.0","released":"2026-02-30","url":"https://h.test/get"})"),
         Kind::Failed},
        {"no length, closed after 65,537 bytes",
         "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + big, Kind::Failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own status and dialogs, while the outer fixture provides the authority
        // and keeps it trusted throughout the loop.
        CheckFixture run;
        TestIntake server(&f.ca, [&](const auto&) { return c.answer; });
        run.check->install_sources({f.address(server)}, make_https_getter());
        ASSERT_TRUE(start_release_check(run.check, CheckMode::AtStartUp));
        EXPECT_EQ(run.wait_settled().kind, c.kind);
        // Only the one request: the redirect was not followed.
        EXPECT_EQ(server.seen().size(), 1u);
        if (c.kind == Kind::Failed) {
            EXPECT_TRUE(run.dialogs->choice_count() == 0);
            EXPECT_TRUE(run.opened.all().empty());
        }
    }
}

TEST(ReleaseCheckAgainstServer, AnHttpFeedOrAnUntrustedServerIsNeverRead) {
    ServedCheck f;
    // Without an authority the server speaks plain HTTP. It would offer a newer release if asked,
    // so the empty request list shows that the http address was turned down before any request was
    // made.
    TestIntake plain(nullptr, [](const auto&) { return http_answer(200, kNewer); });
    EXPECT_EQ(f.run({"http://127.0.0.1:" + std::to_string(plain.port()) + "/latest.json"}).kind,
              Kind::Failed);
    EXPECT_TRUE(plain.seen().empty());

    // A server whose certificate no trusted authority signed.
    const TestCa other = TestCa::make("Other CA");
    CheckFixture run;
    // This server's certificate comes from the other authority, while the process trusts only the
    // fixture's. The handshake fails on the client's side, so the server does not get to see a
    // request.
    TestIntake stranger(&other, [](const auto&) { return http_answer(200, kNewer); });
    run.check->install_sources({f.address(stranger)}, make_https_getter());
    ASSERT_TRUE(start_release_check(run.check, CheckMode::AtStartUp));
    EXPECT_EQ(run.wait_settled().kind, Kind::Failed);
    EXPECT_TRUE(stranger.seen().empty());
    EXPECT_TRUE(run.opened.all().empty());
}

// A port that accepts connections into its backlog and never reads or
// answers them.
class SilentServer {
  public:
    // Port 0 lets the system choose a free port. Nothing accepts the connections, yet the system
    // completes them into the backlog once the port is listening, so a client connects
    // successfully and then waits for a TLS answer that does not come.
    SilentServer() : acceptor_(io_) {
        namespace asio = boost::asio;
        const asio::ip::tcp::endpoint at(asio::ip::make_address("127.0.0.1"), 0);
        acceptor_.open(at.protocol());
        acceptor_.bind(at);
        acceptor_.listen();
    }
    uint16_t port() const { return acceptor_.local_endpoint().port(); }

  private:
    // Declared before the acceptor, which is built on it and has to be destroyed first.
    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_;
};

// The acceptor is bound to a port of the system's choice and closes on return, so the number
// belongs to a port where nothing listens any more and a connection is refused instead of left
// waiting.
uint16_t closed_port() {
    namespace asio = boost::asio;
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
    return acceptor.local_endpoint().port();
}

TEST(ReleaseCheckAgainstServer, SilentServersAndClosedPortsFailWithinTheBounds) {
    // A small set of authorities: reading the system's whole set is slow
    // under the sanitizers, and the bounds are the network's.
    const TestCa ca = TestCa::make();
    const TrustedCa trusted(ca);
    SilentServer silent;
    // Short bounds keep the test quick: the silent server connects at once and uses up the second
    // bound in the handshake, while the closed port should fail before either runs out.
    const HttpLimits limits{.connect = std::chrono::milliseconds(600),
                            .io = std::chrono::milliseconds(600)};
    for (const uint16_t port : {silent.port(), closed_port()}) {
        SCOPED_TRACE(port);
        CheckFixture f;
        f.check->install_sources({"https://127.0.0.1:" + std::to_string(port) + "/latest.json"},
                                 make_https_getter(limits));
        const auto started = Clock::now();
        ASSERT_TRUE(start_release_check(f.check, CheckMode::AtStartUp));
        // The start returns at once; the check runs on: a start that waited
        // for it would wait at least the connection's bound on the silent
        // server.
        EXPECT_LT(Clock::now() - started, limits.connect);
        // The 10 s only limit the polling; a check still running then would be returned as
        // Checking and fail the comparison.
        EXPECT_EQ(f.wait_settled(std::chrono::seconds(10)).kind, Kind::Failed);
        // Far below the 20 s of a single wait by default, with room for a
        // loaded machine.
        EXPECT_LT(Clock::now() - started, limits.connect + limits.io + std::chrono::seconds(5));
        EXPECT_TRUE(f.dialogs->choice_count() == 0);
    }
}

// The shutdown stops the check's I/O rather than waiting for it: given a
// bound longer than the check's own wait, it still ends far sooner than
// that wait (20 s for the handshake).
TEST(ReleaseCheckAgainstServer, ShutdownEndsAWaitingCheckWithoutWaitingForIt) {
    const TestCa ca = TestCa::make();
    const TrustedCa trusted(ca);
    SilentServer silent;
    CheckFixture f;
    // The real bounds: the check would wait 20 s for the handshake.
    f.check->install_sources(
        {"https://127.0.0.1:" + std::to_string(silent.port()) + "/latest.json"},
        make_https_getter());
    ASSERT_TRUE(start_release_check(f.check, CheckMode::AtStartUp));
    // Gives the check's thread time to connect and settle into the handshake, so that the shutdown
    // meets a wait in progress and not a check that has yet to begin.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto stopping = Clock::now();
    // Allowing 60 s means the bound itself cannot be what ends the call early. If it waited for
    // the handshake it would take about 19.5 s more, well over the 10 s accepted below.
    f.check->shutdown(std::chrono::milliseconds(60'000));
    EXPECT_LT(Clock::now() - stopping, std::chrono::seconds(10));
    // No later start.
    EXPECT_FALSE(start_release_check(f.check, CheckMode::OnRequest));
}

TEST(ReleaseCheckAgainstServer, TheAboutDialogFollowsTheCheckInTheWiredWindow) {
    TempDir dir;
    auto store = prefs::load_settings_store(dir.path(), dir.path());
    auto app = std::make_shared<context::AppContext>(
        dir.path(), store,
        std::make_shared<prefs::PreferencesController>(prefs::SettingsSection("preferences", store),
                                                       prefs::read_preferences(*store),
                                                       prefs::read_window_state(*store)));
    // Tasks posted to this executor wait until the test pumps them, so states that pass quickly,
    // such as the one during a check, can be looked at one by one.
    velloran_ui_session::testing::ManualGui gui;
    auto dialogs = std::make_shared<RecordingDialogs>();
    Opened opened;
    auto wired = controllers::main::wire_ui(app, {gui.executor(), dialogs, opened.opener()});
    ASSERT_TRUE(wired);
    const std::shared_ptr<controllers::main::MainController> controller = *wired;
    // A closed port makes the check fail without a server, and replacing the sources before the
    // first action keeps the test on the local machine.
    controller->release_check->install_sources(
        {"https://127.0.0.1:" + std::to_string(closed_port()) + "/latest.json"},
        make_https_getter());
    dialogs->set_about_showing(true);

    // Takes one recorded About dialog apart into the text of its second tab and its buttons. Using
    // at() turns a missing record or tab into an exception, which fails the test.
    const auto updates = [&](size_t i) {
        const auto about = dialogs->abouts().at(i);
        return std::pair(about.tabs.at(1).body, about.buttons);
    };
    using Buttons = std::vector<services::dialogs::AboutButton>;
    const Buttons check_button = {{"check", "Check for Updates"}};

    // The About dialog as it stands, then a check since none ran.
    controllers::help_actions::about_action(controller->release_check, *dialogs);
    // The first record is there before any pumping, so the dialog appears with the old status and
    // does not wait for the check.
    EXPECT_EQ(updates(0), std::pair(std::string("Not checked yet."), check_button));
    // The second record comes from the status change, not from another call of the action. While
    // the check runs the dialog offers no button, so a second check cannot be asked for there.
    ASSERT_TRUE(gui.pump_until([&] { return dialogs->abouts().size() >= 2; }));
    EXPECT_EQ(updates(1), std::pair(std::string("Checking for updates..."), Buttons{}));
    ASSERT_TRUE(
        gui.pump_until([&] { return controller->release_check->status().kind == Kind::Failed; }));
    // The status can turn to Failed before the dialog's update has run, so the tasks still queued
    // are run before the last record is read.
    gui.pump();
    EXPECT_EQ(updates(dialogs->abouts().size() - 1),
              std::pair(std::string("Could not check for updates."), check_button));

    // Its "check" button checks again; a second "about" shows the dialog
    // without starting another.
    const size_t shown = dialogs->abouts().size();
    dialogs->press_about("check");
    gui.pump();
    // The count taken before the press is the index of the first record after it, which has to
    // show the new check under way.
    EXPECT_EQ(updates(shown), std::pair(std::string("Checking for updates..."), Buttons{}));
    ASSERT_TRUE(
        gui.pump_until([&] { return controller->release_check->status().kind == Kind::Failed; }));
    gui.pump();
    // Taken after pumping, so late updates of the previous check are not counted as an effect of
    // the next action.
    const size_t before_about = dialogs->abouts().size();
    controllers::help_actions::about_action(controller->release_check, *dialogs);
    gui.pump();
    // One more record is the dialog itself. A newly started check would have added its own update
    // on top, so a check that has already run, even a failed one, is not repeated by opening the
    // dialog.
    EXPECT_EQ(dialogs->abouts().size(), before_about + 1);
    EXPECT_TRUE(opened.all().empty());
    EXPECT_EQ(dialogs->choice_count(), 0u);

    // The controller stops first, then the pump runs whatever it left queued, and only after that
    // do the application's own services stop, so those last tasks still find them running.
    controller->shutdown();
    gui.pump();
    app->project_mutations.stop();
    app->library.stop();
}

}  // namespace
}  // namespace velloran_ui_app::release_test
