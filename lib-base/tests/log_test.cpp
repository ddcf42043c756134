#include "lib_base/log.hpp"

#include <vector>

#include <fmt/format.h>

#include <gtest/gtest.h>

namespace lib_base::log::log_test {
namespace {

struct Collecting final : Sink {
    Level level = Level::Info;
    std::vector<std::string> lines;
    bool enabled(Level l, std::string_view) const override {
        return static_cast<int>(l) <= static_cast<int>(level);
    }
    void write(const Record& r) override {
        lines.push_back(std::string(to_string(r.level)) + " [" + std::string(r.thread) + "] " +
                        std::string(r.target) + ": " + std::string(r.message));
    }
};

struct CountsFormatting {
    int* count;
};

}  // namespace
}  // namespace lib_base::log::log_test

template <>
struct fmt::formatter<lib_base::log::log_test::CountsFormatting> : fmt::formatter<int> {
    auto format(const lib_base::log::log_test::CountsFormatting& c,
                fmt::format_context& ctx) const {
        ++*c.count;
        return fmt::formatter<int>::format(*c.count, ctx);
    }
};

namespace lib_base::log::log_test {
namespace {

TEST(Log, RecordsReachTheInstalledSinkOnlyWhenEnabledAndFormatLazily) {
    auto sink = std::make_shared<Collecting>();
    set_sink(sink, Level::Debug);
    int formatted = 0;
    info("velloran::gui", "ready {}", 1);
    trace("velloran::gui", "hidden {}", CountsFormatting{&formatted});
    sink->level = Level::Warn;
    debug("velloran::gui", "filtered by the sink {}", CountsFormatting{&formatted});
    warn("other", "shown {}", CountsFormatting{&formatted});
    set_sink(nullptr, Level::Info);
    ASSERT_EQ(sink->lines.size(), 2u);
    EXPECT_EQ(sink->lines[0], "INFO [main] velloran::gui: ready 1");
    EXPECT_EQ(sink->lines[1], "WARN [main] other: shown 1");
    EXPECT_EQ(formatted, 1);
}

TEST(Log, ParsesLevels) {
    EXPECT_EQ(parse_level(" Debug "), Level::Debug);
    EXPECT_EQ(parse_level("WARNING"), Level::Warn);
    EXPECT_EQ(parse_level("off"), Level::Off);
    EXPECT_EQ(parse_level("loud"), std::nullopt);
}

}  // namespace
}  // namespace lib_base::log::log_test
