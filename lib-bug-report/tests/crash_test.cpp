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

namespace lib_bug_report::crash {
namespace {

namespace fs = std::filesystem;

class TempDir {
  public:
    TempDir()
        : path_(fs::temp_directory_path() / ("velloran-crash-" + lib_base::new_uuid_string())) {
        fs::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

struct Lines final : lib_base::log::Sink {
    std::mutex mutex;
    std::vector<std::string> lines;
    bool enabled(lib_base::log::Level, std::string_view) const override { return true; }
    void write(const lib_base::log::Record& r) override {
        std::lock_guard lock(mutex);
        lines.push_back(std::string(r.target) + ": " + std::string(r.message));
    }
};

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
        lib_base::exchange_fatal_hook([this](const lib_base::FatalError& error) {
            std::lock_guard lock(mutex_);
            previous_calls_.push_back(error.message.value_or("(none)"));
        });
    }
    void TearDown() override { lib_base::exchange_fatal_hook(nullptr); }
    std::vector<std::string> previous_calls() {
        std::lock_guard lock(mutex_);
        return previous_calls_;
    }

  private:
    std::mutex mutex_;
    std::vector<std::string> previous_calls_;
};

TEST_F(HookedTest, FatalErrorOnANamedThreadWritesTheReportThenThePreviousHook) {
    TempDir dir;
    install_crash_hook(dir.path(), "0.8.35");
    std::thread worker([] {
        lib_base::set_current_thread_name("velloran-autosave");
        try {
            lib_base::fatal(fmt::format("journal {} is {}", "p_0123456789ab", "stuck"));
        } catch (const lib_base::FatalException&) {
        }
    });
    worker.join();
    const auto reports = list_crash_reports(dir.path());
    ASSERT_EQ(reports.size(), 1u);
    const std::string text = read_file(reports[0]);
    EXPECT_TRUE(text.starts_with("{\n  \"version\": \"0.8.35\",\n  \"at_ms\": "));
    EXPECT_TRUE(text.ends_with("\n}"));
    const auto object = nlohmann::ordered_json::parse(text);
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"version", "at_ms", "thread", "message", "location",
                                              "backtrace"}));
    EXPECT_EQ(reports[0].filename().string(),
              "crash-" + std::to_string(object["at_ms"].get<uint64_t>()) + ".json");
    EXPECT_EQ(object["thread"], "velloran-autosave");
    EXPECT_EQ(object["message"], "journal p_0123456789ab is stuck");
    EXPECT_NE(object["location"].get<std::string>().find("crash_test.cpp:"), std::string::npos);
    EXPECT_FALSE(object["backtrace"].get<std::string>().empty());
    EXPECT_EQ(previous_calls(), std::vector<std::string>{"journal p_0123456789ab is stuck"});
}

TEST_F(HookedTest, UnnamedThreadAndNoTextAndUnwritableFolder) {
    TempDir dir;
    std::ofstream(dir.path() / "file") << "x";
    const fs::path blocked = dir.path() / "file" / "data";
    auto sink = std::make_shared<Lines>();
    lib_base::log::set_sink(sink, lib_base::log::Level::Trace);
    const CrashHook hook{blocked, "0.8.35",
                         [this](const lib_base::FatalError& e) { lib_base::run_fatal_hook(e); }};
    write_crash_report(hook, {std::nullopt, {"a.cpp", 1, 2}});
    lib_base::log::set_sink(nullptr, lib_base::log::Level::Info);
    ASSERT_EQ(sink->lines.size(), 1u);
    EXPECT_TRUE(
        sink->lines[0].starts_with("lib_bug_report::crash: could not write the crash "
                                   "report to " +
                                   blocked.string() + ": "))
        << sink->lines[0];
    EXPECT_EQ(previous_calls(), std::vector<std::string>{"(none)"});

    CrashReport unnamed;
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
    fs::create_directories(dir.path() / "crash-7.json");
    std::vector<std::string> names;
    for (const auto& path : list_crash_reports(dir.path())) {
        EXPECT_EQ(path.parent_path(), dir.path());
        names.push_back(path.filename().string());
    }
    EXPECT_EQ(names,
              (std::vector<std::string>{"crash-1700000000000.json", "crash-1700000000001.json",
                                        "crash-5.JSON", "crash-5.json", "crash-7.json"}));
    EXPECT_TRUE(list_crash_reports(dir.path() / "missing").empty());
}

}  // namespace
}  // namespace lib_bug_report::crash
