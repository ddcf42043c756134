#include "lib_service/logger.hpp"

#include <chrono>
#include <fstream>
#include <random>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "lib_base/thread.hpp"
#include "test_support.hpp"

namespace lib_service::logger_test {
namespace {

using lib_base::log::Level;
using namespace std::chrono;
using testing::slurp;
using testing::TempDir;

system_clock::time_point at(int y, unsigned mo, unsigned d, int h, int mi, int s, int ms) {
    return sys_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + seconds{s} +
           milliseconds{ms};
}

TEST(LogLevelFromEnv, ReadsTheSixNamesTrimmedInAnyCaseAndElseInfo) {
    const std::pair<std::optional<std::string_view>, Level> cases[] = {
        {" Debug ", Level::Debug},
        {"OFF", Level::Off},
        {"error", Level::Error},
        {"Warn", Level::Warn},
        {"\ttrace\n", Level::Trace},
        {"info", Level::Info},
        {"verbose", Level::Info},
        {"", Level::Info},
        {std::nullopt, Level::Info},
        {"warning", Level::Info},
        {"\u00a0debug\u3000", Level::Debug},
    };
    for (const auto& [value, level] : cases) {
        EXPECT_EQ(log_level_from_env(value), level) << (value ? *value : "<unset>");
    }
}

TEST(LogTimeStamp, FormatsUtcWithMillisecondsAcrossCalendarEdges) {
    const std::pair<system_clock::time_point, std::string_view> cases[] = {
        {at(2025, 3, 7, 9, 5, 1, 42), "2025-03-07T09:05:01.042Z"},
        {at(2024, 2, 29, 23, 59, 59, 999), "2024-02-29T23:59:59.999Z"},
        {at(2023, 12, 31, 12, 0, 0, 0), "2023-12-31T12:00:00.000Z"},
        {at(2100, 2, 28, 0, 0, 0, 0) + days{1}, "2100-03-01T00:00:00.000Z"},
        {at(2000, 2, 29, 1, 2, 3, 4), "2000-02-29T01:02:03.004Z"},
        {system_clock::time_point{}, "1970-01-01T00:00:00.000Z"},
        {at(1969, 12, 31, 23, 59, 59, 0), "1970-01-01T00:00:00.000Z"},
        // Sub-millisecond parts are cut, not rounded.
        {at(2025, 1, 1, 0, 0, 0, 1) + microseconds{999}, "2025-01-01T00:00:00.001Z"},
    };
    for (const auto& [time, text] : cases)
        EXPECT_EQ(log_time_stamp(time), text);
}

TEST(LogTimeStamp, AgreesWithTheStandardCalendarOnRandomTimes) {
    std::mt19937_64 rng(7);
    // 1970 to 2200 in microseconds.
    std::uniform_int_distribution<int64_t> dist(0, int64_t{7'258'118'400} * 1'000'000);
    for (int i = 0; i < 20000; ++i) {
        const system_clock::time_point t{microseconds{dist(rng)}};
        const auto day_point = floor<days>(t);
        const year_month_day ymd{day_point};
        const hh_mm_ss hms{floor<milliseconds>(t - day_point)};
        const std::string expected =
            fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", int(ymd.year()),
                        unsigned(ymd.month()), unsigned(ymd.day()), hms.hours().count(),
                        hms.minutes().count(), hms.seconds().count(), hms.subseconds().count());
        ASSERT_EQ(log_time_stamp(t), expected);
    }
}

TEST(Logger, FiltersOtherTargetsAtWarnWhateverTheLevel) {
    TempDir dir;
    Logger debug(dir.path() / "a.log", Level::Debug);
    Logger error(dir.path() / "b.log", Level::Error);
    Logger off(dir.path() / "c.log", Level::Off);
    struct Case {
        const Logger& logger;
        Level level;
        std::string_view target;
        bool passes;
    };
    const Case cases[] = {
        {debug, Level::Debug, "velloran_server::core::session", true},
        {debug, Level::Trace, "velloran_server::core::session", false},
        {debug, Level::Debug, "lib_service::serve", false},
        {debug, Level::Info, "lib_service::serve", false},
        {debug, Level::Warn, "lib_service::serve", true},
        {debug, Level::Error, "lib_service::panic", true},
        {debug, Level::Debug, "velloran", true},
        {debug, Level::Debug, "velloranx", true},
        {debug, Level::Debug, "vellora", false},
        {debug, Level::Debug, "Velloran::gui", false},
        {error, Level::Warn, "velloran::gui", false},
        {error, Level::Error, "lib_polygon", true},
        {off, Level::Error, "velloran::gui", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.logger.enabled(c.level, c.target), c.passes)
            << c.target << " at " << lib_base::log::to_string(c.level);
    }
}

TEST(Logger, WritesTheLineFormatToTheFile) {
    TempDir dir;
    const auto path = dir.path() / "nested" / "folder" / "velloran.log";
    {
        Logger logger(path, Level::Info);
        ASSERT_TRUE(logger.has_file());
        lib_base::log::Record record;
        record.level = Level::Info;
        record.target = "velloran::gui";
        record.message = "ready";
        record.time = at(2025, 3, 7, 9, 5, 1, 42);
        record.thread = "main";
        logger.write(record);
        record.level = Level::Error;
        record.target = "lib_service::panic";
        record.message = "velloran-project-reaper panicked: boom";
        record.thread = "velloran-project-reaper";
        logger.write(record);
        record.level = Level::Info;  // filtered: not an own target
        logger.write(record);
    }
    EXPECT_EQ(slurp(path),
              "2025-03-07T09:05:01.042Z INFO  [main] velloran::gui: ready\n"
              "2025-03-07T09:05:01.042Z ERROR [velloran-project-reaper] lib_service::panic: "
              "velloran-project-reaper panicked: boom\n");
}

TEST(Logger, AppendsUpToFourMebibytesAndTruncatesLargerFiles) {
    TempDir dir;
    for (const auto& [size, kept] :
         {std::pair<size_t, bool>{4194304, true}, std::pair<size_t, bool>{4194305, false}}) {
        const auto path = dir.path() / fmt::format("log{}", size);
        {
            std::ofstream out(path, std::ios::binary);
            const std::string filler(size, 'x');
            out.write(filler.data(), static_cast<std::streamsize>(filler.size()));
        }
        {
            Logger logger(path, Level::Info);
            lib_base::log::Record record;
            record.target = "velloran";
            record.message = "started";
            record.thread = "main";
            logger.write(record);
        }
        const std::string content = slurp(path);
        EXPECT_TRUE(content.ends_with("[main] velloran: started\n"));
        EXPECT_EQ(content.size() > size, kept) << size;
    }
}

TEST(Logger, RunsWithoutAFileWhenItCannotBeOpened) {
    TempDir dir;
    std::ofstream(dir.path() / "plain").put('x');
    Logger logger(dir.path() / "plain" / "velloran.log", Level::Info);
    EXPECT_FALSE(logger.has_file());
    lib_base::log::Record record;
    record.target = "velloran";
    record.message = "to stderr only";
    logger.write(record);
    logger.flush();
}

TEST(Logger, LabelsLinesWithTheFullThreadName) {
    TempDir dir;
    const auto path = dir.path() / "velloran.log";
    auto logger = std::make_shared<Logger>(path, Level::Info);
    lib_base::log::set_sink(logger, Level::Info);
    {
        lib_base::NamedThread named("velloran-disconnect-grace", [](const lib_base::StopSignal&) {
            lib_base::log::info("velloran_server::core::reapers", "sweep");
        });
        named.join_for(5s);
    }
    std::thread([] { lib_base::log::info("velloran_client", "unnamed"); }).join();
    lib_base::log::debug("velloran::gui", "above the level");
    lib_base::log::set_sink(nullptr, Level::Info);

    const std::string content = slurp(path);
    EXPECT_NE(
        content.find(" INFO  [velloran-disconnect-grace] velloran_server::core::reapers: sweep\n"),
        std::string::npos)
        << content;
    const auto unnamed = content.find("[ThreadId(");
    ASSERT_NE(unnamed, std::string::npos) << content;
    EXPECT_NE(content.find(")] velloran_client: unnamed\n", unnamed), std::string::npos);
    EXPECT_EQ(content.find("above the level"), std::string::npos);
}

TEST(InstallLogger, InstallsOnceAtTheLevelOfTheEnvironment) {
    TempDir first;
    TempDir second;
    ::setenv("VELLORAN_LOG", " Debug ", 1);
    ASSERT_TRUE(install_logger(first.path()));
    ::setenv("VELLORAN_LOG", "off", 1);
    EXPECT_FALSE(install_logger(second.path()));
    ::unsetenv("VELLORAN_LOG");
    EXPECT_EQ(lib_base::log::max_level(), Level::Debug);
    lib_base::log::debug("velloran_server::core::session", "opened {}", 7);
    lib_base::log::debug("lib_service::serve", "not written");
    lib_base::log::sink()->flush();
    lib_base::log::set_sink(nullptr, Level::Info);

    const std::string content = slurp(first.path() / "velloran.log");
    EXPECT_TRUE(content.ends_with(" DEBUG [main] velloran_server::core::session: opened 7\n"))
        << content;
    EXPECT_EQ(content.find("not written"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(second.path() / "velloran.log"));
}

}  // namespace
}  // namespace lib_service::logger_test
