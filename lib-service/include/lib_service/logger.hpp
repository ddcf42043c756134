#pragma once
// The process logger: the sink that the program installs into the lib-base
// logging front. Every line goes to standard error and to `velloran.log` in
// the data directory.

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "lib_base/log.hpp"

namespace lib_service {

// Records whose target begins with these bytes belong to the program's own
// top-level modules and pass at the configured level; all others pass only
// at warn and error.
inline constexpr std::string_view kOwnTargetPrefix = "velloran";
// A log file larger than this is truncated when the logger opens it.
inline constexpr std::uintmax_t kLogTruncateAbove = 4u * 1024u * 1024u;
inline constexpr std::string_view kLogFileName = "velloran.log";

// The maximum level given by the value of VELLORAN_LOG: "off", "error",
// "warn", "info", "debug" or "trace", trimmed and in any ASCII case; anything
// else, and no value, gives info.
lib_base::log::Level log_level_from_env(std::optional<std::string_view> value);

// UTC time as "2025-03-07T09:05:01.042Z", computed without any calendar
// library. Times before 1970 give 1970-01-01T00:00:00.000Z.
std::string log_time_stamp(std::chrono::system_clock::time_point time);

// "<stamp> <LEVEL padded to 5> [<thread>] <target>: <message>", no line end.
std::string format_log_line(const lib_base::log::Record& record);

class Logger final : public lib_base::log::Sink {
  public:
    // Opens `path` for appending, or truncates it when it is larger than
    // kLogTruncateAbove; creates missing parent folders. When the file cannot
    // be opened the logger writes to standard error only.
    Logger(const std::filesystem::path& path, lib_base::log::Level max_level);
    ~Logger() override;
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    bool enabled(lib_base::log::Level level, std::string_view target) const override;
    // Filters, formats and writes one line to stderr and the file; write
    // errors are ignored.
    void log(const lib_base::log::Record& record);
    void write(const lib_base::log::Record& record) override { log(record); }
    void flush() override;

    bool has_file() const { return fd_ >= 0; }
    lib_base::log::Level max_level() const { return max_level_; }

  private:
    lib_base::log::Level max_level_;
    int fd_ = -1;
    std::mutex file_mutex_;
};

// Installs the process logger writing to `data_dir`/velloran.log, at the level
// that VELLORAN_LOG gives. Only the first call installs; later calls change
// nothing and return false.
bool install_logger(const std::filesystem::path& data_dir);

}  // namespace lib_service
