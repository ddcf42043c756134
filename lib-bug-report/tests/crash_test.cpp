/*
 * Runs the crash-report path from a fatal error on a thread, through the installed hook, to a JSON
 * file that is then listed and later moved aside by the form. The fixture puts a recording hook in
 * place first, so a test can see that the crash hook passes the error on to the hook before it.
 * Log lines are captured by swapping the global log sink for a collector and resetting it
 * afterwards. Hook and sink are shared by the whole process, so these tests must not run at the
 * same time in one process.
 */
#include "lib_bug_report/crash.hpp"

#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include <fmt/core.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "lib_base/log.hpp"
#include "lib_base/thread.hpp"
#include "lib_base/uuid.hpp"
#include "lib_bug_report/form.hpp"
#include "test_support.hpp"

namespace lib_bug_report::crash::crash_test {
namespace {

namespace fs = std::filesystem;

using testing::TempDir;

using Lines = testing::LogLines;

// Binary mode keeps line ends as written, which the exact text checks need. A file that cannot be
// opened reads as an empty string.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Installs the crash hook over a recording hook for one test, and restores
// the default afterwards.
class HookedTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The hook runs on the thread that fails, not on the test's thread, hence the lock. An
        // error without a message is recorded as "(none)".
        lib_base::exchange_fatal_hook([this](const lib_base::FatalError& error) {
            std::lock_guard lock(mutex_);
            previous_calls_.push_back(error.message.value_or("(none)"));
        });
    }
    // The recording lambda holds `this`, so it has to be out of the hook slot before the fixture
    // is destroyed.
    void TearDown() override { lib_base::exchange_fatal_hook(nullptr); }
    std::vector<std::string> previous_calls() {
        // Returns a copy, so the caller compares it without holding the lock.
        std::lock_guard lock(mutex_);
        return previous_calls_;
    }

  private:
    std::mutex mutex_;
    std::vector<std::string> previous_calls_;
};

TEST_F(HookedTest, FatalErrorOnANamedThreadWritesTheReportThenThePreviousHook) {
    TempDir dir;
    // Installed after SetUp has placed the recorder, which makes the recorder the previous hook.
    install_crash_hook(dir.path(), "0.8.35");
    std::thread worker([] {
        lib_base::set_current_thread_name("velloran-autosave");
        // fatal() throws once the hooks have run. The exception must be caught here, because one
        // that leaves a thread function ends the process.
        try {
            lib_base::fatal(fmt::format("journal {} is {}", "p_0123456789ab", "stuck"));
        } catch (const lib_base::FatalException&) {
        }
    });
    // Joining first means the report is complete and the recorder has been called before either is
    // looked at.
    worker.join();
    const auto reports = list_crash_reports(dir.path());
    ASSERT_EQ(reports.size(), 1u);
    const std::string text = read_file(reports[0]);
    // Compared as raw text, since parsing would hide the indentation and the missing newline at
    // the end.
    EXPECT_TRUE(text.starts_with("{\n  \"version\": \"0.8.35\",\n  \"at_ms\": "));
    EXPECT_TRUE(text.ends_with("\n}"));
    // ordered_json keeps the keys in file order; plain nlohmann::json would sort them and the
    // order check below would prove nothing.
    const auto object = nlohmann::ordered_json::parse(text);
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"version", "at_ms", "thread", "message", "location",
                                              "backtrace"}));
    // The file name and the at_ms field must carry the same time.
    EXPECT_EQ(reports[0].filename().string(),
              "crash-" + std::to_string(object["at_ms"].get<uint64_t>()) + ".json");
    EXPECT_EQ(object["thread"], "velloran-autosave");
    EXPECT_EQ(object["message"], "journal p_0123456789ab is stuck");
    // The location is that of the fatal() call above. The line number is left out so that edits to
    // this file do not break the test.
    EXPECT_NE(object["location"].get<std::string>().find("crash_test.cpp:"), std::string::npos);
    EXPECT_FALSE(object["backtrace"].get<std::string>().empty());
    EXPECT_EQ(previous_calls(), std::vector<std::string>{"journal p_0123456789ab is stuck"});
}

TEST_F(HookedTest, UnnamedThreadAndNoTextAndUnwritableFolder) {
    TempDir dir;
    std::ofstream(dir.path() / "file") << "x";
    // A path below a regular file cannot be created as a folder, so writing the report has to
    // fail.
    const fs::path blocked = dir.path() / "file" / "data";
    auto sink = std::make_shared<Lines>();
    lib_base::log::set_sink(sink, lib_base::log::Level::Trace);
    // Built by hand instead of installed: its previous hook forwards to the recorder that SetUp
    // put in place.
    const CrashHook hook{blocked, "0.8.35",
                         [this](const lib_base::FatalError& e) { lib_base::run_fatal_hook(e); }};
    write_crash_report(hook, {std::nullopt, {"a.cpp", 1, 2}});
    // Reset before the assertions, because a failing ASSERT returns at once and would leave the
    // collector in place.
    lib_base::log::set_sink(nullptr, lib_base::log::Level::Info);
    ASSERT_EQ(sink->lines.size(), 1u);
    EXPECT_TRUE(
        sink->lines[0].starts_with("lib_bug_report::crash: could not write the crash "
                                   "report to " +
                                   blocked.string() + ": "))
        << sink->lines[0];
    // The previous hook is still called when the report could not be written.
    EXPECT_EQ(previous_calls(), std::vector<std::string>{"(none)"});

    CrashReport unnamed;
    // A fresh thread that was given no name. The join ends before `unnamed` is read.
    std::thread([&] { unnamed = make_crash_report("v", {std::nullopt, {"b.cpp", 3, 4}}); }).join();
    EXPECT_EQ(unnamed.thread, "unnamed");
    EXPECT_EQ(unnamed.message, "panicked");
    EXPECT_EQ(unnamed.location, "b.cpp:3:4");
    EXPECT_EQ(make_crash_report("v", {"m", {}}).thread, "main");
}

TEST(ListCrashReports, NamesKeptAndOrder) {
    TempDir dir;
    for (const char* name :
         {"crash-5.json", "crash-5.JSON", "Crash-5.json", "crash-5.json.part", "crash-5",
          "report.json", "crash-1700000000001.json", "crash-1700000000000.json"}) {
        std::ofstream(dir.path() / name) << "{}";
    }
    // A folder whose name fits is listed as well, as crash-7.json below shows.
    fs::create_directories(dir.path() / "crash-7.json");
    std::vector<std::string> names;
    for (const auto& path : list_crash_reports(dir.path())) {
        EXPECT_EQ(path.parent_path(), dir.path());
        names.push_back(path.filename().string());
    }
    // The "crash-" prefix must match in case, the extension need not. The order is that of text,
    // not of numbers: "crash-17…" comes before "crash-5" because '1' sorts before '5', and ".JSON"
    // before ".json" because 'J' sorts before 'j'.
    EXPECT_EQ(names,
              (std::vector<std::string>{"crash-1700000000000.json", "crash-1700000000001.json",
                                        "crash-5.JSON", "crash-5.json", "crash-7.json"}));
    // A missing folder gives an empty list, not an error.
    EXPECT_TRUE(list_crash_reports(dir.path() / "missing").empty());
}

}  // namespace
}  // namespace lib_bug_report::crash::crash_test

namespace lib_bug_report::crash::crash_test {
namespace {

ReportForm form_offering(const fs::path& reports, std::vector<fs::path> offered) {
    ReportOutbox outbox;
    outbox.crash_folder = reports;
    outbox.folder = reports;
    return ReportForm("Velloran", outbox, std::move(offered), BugReport{});
}

TEST(KeepCrashReports, MovesTheOfferedReportsAndClearsTheListener) {
    TempDir dir;
    const fs::path reports = dir.path() / "reports";
    std::vector<fs::path> offered;
    for (const char* name : {"crash-100.json", "crash-200.json", "crash-300.json"}) {
        // Each file holds its own name, so the content shows which file arrived.
        std::ofstream(dir.path() / name) << name;
        offered.push_back(dir.path() / name);
    }
    // Written while the form was open: not offered, stays.
    std::ofstream(dir.path() / "crash-400.json") << "later";
    // An offered report that has vanished must not stop the move of the ones after it.
    fs::remove(offered[1]);
    ReportForm form = form_offering(reports, offered);
    int calls = 0;
    set_change_listener(*form.slot, [&] { ++calls; });

    auto sink = std::make_shared<Lines>();
    lib_base::log::set_sink(sink, lib_base::log::Level::Trace);
    keep_crash_reports(form);
    lib_base::log::set_sink(nullptr, lib_base::log::Level::Info);

    EXPECT_TRUE(fs::exists(reports / "crashes" / "crash-100.json"));
    EXPECT_TRUE(fs::exists(reports / "crashes" / "crash-300.json"));
    EXPECT_EQ(read_file(reports / "crashes" / "crash-300.json"), "crash-300.json");
    // Only the report that was not offered is left, so the others were moved and not just copied.
    EXPECT_EQ(list_crash_reports(dir.path()),
              (std::vector<fs::path>{dir.path() / "crash-400.json"}));
    ASSERT_EQ(sink->lines.size(), 1u);
    EXPECT_TRUE(sink->lines[0].starts_with("lib_bug_report::crash: cannot set " +
                                           offered[1].string() + " aside: "))
        << sink->lines[0];
    // A count of zero shows both that keeping the reports did not notify and that the listener is
    // gone afterwards.
    notify_change_listener(*form.slot);
    EXPECT_EQ(calls, 0);
}

TEST(KeepCrashReports, NoneOfferedMakesNoFolder) {
    TempDir dir;
    keep_crash_reports(form_offering(dir.path() / "reports", {}));
    // The target folder is made only when there is something to move into it.
    EXPECT_FALSE(fs::exists(dir.path() / "reports"));
}

}  // namespace
}  // namespace lib_bug_report::crash::crash_test
