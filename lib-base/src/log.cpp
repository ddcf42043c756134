#include "lib_base/log.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <mutex>
#include <vector>

#include "lib_base/thread.hpp"

namespace lib_base::log {
namespace detail {
std::atomic<int> g_max_level{static_cast<int>(Level::Info)};
}  // namespace detail

namespace {

// Every installed sink stays alive until the process ends, so that the hot
// path can read the current one through a plain atomic pointer: no lock and
// no reference count on each record. Sinks are installed a handful of times
// per process.
struct SinkSlot {
    std::mutex mutex;
    std::vector<std::shared_ptr<Sink>> installed{std::make_shared<StderrSink>()};
    std::atomic<Sink*> current{installed.front().get()};
};

SinkSlot& slot() {
    static SinkSlot* s = new SinkSlot();  // never destroyed: logging may run during exit
    return *s;
}

Sink* current_sink() {
    return slot().current.load(std::memory_order_acquire);
}

}  // namespace

std::string_view to_string(Level level) {
    switch (level) {
        case Level::Off:
            return "OFF";
        case Level::Error:
            return "ERROR";
        case Level::Warn:
            return "WARN";
        case Level::Info:
            return "INFO";
        case Level::Debug:
            return "DEBUG";
        case Level::Trace:
            return "TRACE";
    }
    return "INFO";
}

std::optional<Level> parse_level(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.remove_suffix(1);
    }
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower == "off")
        return Level::Off;
    if (lower == "error")
        return Level::Error;
    if (lower == "warn" || lower == "warning")
        return Level::Warn;
    if (lower == "info")
        return Level::Info;
    if (lower == "debug")
        return Level::Debug;
    if (lower == "trace")
        return Level::Trace;
    return std::nullopt;
}

bool StderrSink::enabled(Level level, std::string_view) const {
    return level != Level::Off && static_cast<int>(level) <= static_cast<int>(max_level_);
}

void StderrSink::write(const Record& record) {
    const std::string line =
        fmt::format("{} {}: {}\n", to_string(record.level), record.target, record.message);
    std::fwrite(line.data(), 1, line.size(), stderr);
}

void set_sink(std::shared_ptr<Sink> sink, Level max_level) {
    SinkSlot& s = slot();
    std::lock_guard lock(s.mutex);
    if (!sink) {
        sink = std::make_shared<StderrSink>(max_level);
    }
    Sink* raw = sink.get();
    if (std::find(s.installed.begin(), s.installed.end(), sink) == s.installed.end()) {
        s.installed.push_back(std::move(sink));
    }
    s.current.store(raw, std::memory_order_release);
    detail::g_max_level.store(static_cast<int>(max_level), std::memory_order_relaxed);
}

std::shared_ptr<Sink> sink() {
    SinkSlot& s = slot();
    std::lock_guard lock(s.mutex);
    Sink* raw = s.current.load(std::memory_order_acquire);
    for (const auto& p : s.installed) {
        if (p.get() == raw)
            return p;
    }
    return nullptr;
}

Level max_level() {
    return static_cast<Level>(detail::g_max_level.load());
}

namespace detail {

bool sink_enabled(Level level, std::string_view target) {
    return current_sink()->enabled(level, target);
}

void dispatch(Level level, std::string_view target, std::string_view message) {
    Record record;
    record.level = level;
    record.target = target;
    record.message = message;
    record.time = std::chrono::system_clock::now();
    const std::string thread = current_thread_name();
    record.thread = thread;
    current_sink()->write(record);
}

}  // namespace detail
}  // namespace lib_base::log
