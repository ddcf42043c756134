#pragma once
// The process-wide logging front. Code logs through these functions with its
// module path as the target ("velloran_server::core::session"); the records go
// to one replaceable sink (stderr by default; the program installs its own).
// A record is formatted only when it passes the level and the sink's filter.

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/core.h>

namespace lib_base::log {

enum class Level : int { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

std::string_view to_string(Level level);
// Parses a level name, case-insensitive and trimmed ("off", "error", "warn",
// "warning", "info", "debug", "trace"); nothing for anything else.
std::optional<Level> parse_level(std::string_view text);

struct Record {
    Level level = Level::Info;
    std::string_view target;
    std::string_view message;
    std::chrono::system_clock::time_point time;
    // The full name of the writing thread (see lib_base::current_thread_name).
    std::string_view thread;
};

class Sink {
  public:
    virtual ~Sink() = default;
    // Whether a record of this level and target would be written.
    virtual bool enabled(Level level, std::string_view target) const = 0;
    virtual void write(const Record& record) = 0;
    virtual void flush() {}
};

// Writes "LEVEL target: message" lines to stderr for records at `max_level`
// and above.
class StderrSink final : public Sink {
  public:
    explicit StderrSink(Level max_level = Level::Info) : max_level_(max_level) {}
    bool enabled(Level level, std::string_view target) const override;
    void write(const Record& record) override;

  private:
    Level max_level_;
};

// Replaces the process-wide sink; `max_level` is the coarse filter checked
// before the sink is asked. A null sink restores the stderr default.
void set_sink(std::shared_ptr<Sink> sink, Level max_level);
std::shared_ptr<Sink> sink();
Level max_level();

namespace detail {
extern std::atomic<int> g_max_level;
bool sink_enabled(Level level, std::string_view target);
void dispatch(Level level, std::string_view target, std::string_view message);
}  // namespace detail

inline bool enabled(Level level, std::string_view target) {
    if (static_cast<int>(level) > detail::g_max_level.load(std::memory_order_relaxed) ||
        level == Level::Off) {
        return false;
    }
    return detail::sink_enabled(level, target);
}

template <typename... Args>
void write(Level level, std::string_view target, fmt::format_string<Args...> format,
           Args&&... args) {
    if (!enabled(level, target)) {
        return;
    }
    const std::string message = fmt::format(format, std::forward<Args>(args)...);
    detail::dispatch(level, target, message);
}

template <typename... Args>
void error(std::string_view target, fmt::format_string<Args...> f, Args&&... a) {
    write(Level::Error, target, f, std::forward<Args>(a)...);
}
template <typename... Args>
void warn(std::string_view target, fmt::format_string<Args...> f, Args&&... a) {
    write(Level::Warn, target, f, std::forward<Args>(a)...);
}
template <typename... Args>
void info(std::string_view target, fmt::format_string<Args...> f, Args&&... a) {
    write(Level::Info, target, f, std::forward<Args>(a)...);
}
template <typename... Args>
void debug(std::string_view target, fmt::format_string<Args...> f, Args&&... a) {
    write(Level::Debug, target, f, std::forward<Args>(a)...);
}
template <typename... Args>
void trace(std::string_view target, fmt::format_string<Args...> f, Args&&... a) {
    write(Level::Trace, target, f, std::forward<Args>(a)...);
}

}  // namespace lib_base::log
