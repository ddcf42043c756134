#include "lib_service/logger.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "common/text.hpp"
#include "lib_service/clock.hpp"

namespace lib_service {
namespace {

using detail::equals_ascii_nocase;
using detail::trim_unicode;
using lib_base::log::Level;

// Writes all of `bytes`, continuing short writes and retrying interrupted
// ones; gives up silently on any other failure.
void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (n == 0)
            return;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
}

void append_two(std::string& out, unsigned value) {
    out.push_back(static_cast<char>('0' + value / 10 % 10));
    out.push_back(static_cast<char>('0' + value % 10));
}

}  // namespace

Level log_level_from_env(std::optional<std::string_view> value) {
    if (!value)
        return Level::Info;
    const std::string_view text = trim_unicode(*value);
    static constexpr std::array<std::pair<std::string_view, Level>, 6> kNames{{
        {"off", Level::Off},
        {"error", Level::Error},
        {"warn", Level::Warn},
        {"info", Level::Info},
        {"debug", Level::Debug},
        {"trace", Level::Trace},
    }};
    for (const auto& [name, level] : kNames) {
        if (equals_ascii_nocase(text, name))
            return level;
    }
    return Level::Info;
}

std::string log_time_stamp(std::chrono::system_clock::time_point time) {
    const auto since_epoch =
        std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
    // 100-nanosecond ticks since 1970; earlier times clamp to the epoch.
    const int64_t ticks = since_epoch < 0 ? 0 : since_epoch / 100;
    const int64_t seconds = ticks / 10'000'000;
    const auto millis = static_cast<unsigned>((ticks % 10'000'000) / 10'000);
    std::string out;
    out.reserve(24);
    append_utc_date_time(out, seconds);
    out.push_back('.');
    out.push_back(static_cast<char>('0' + millis / 100));
    append_two(out, millis % 100);
    out.push_back('Z');
    return out;
}

std::string format_log_line(const lib_base::log::Record& record) {
    std::string line = log_time_stamp(record.time);
    const std::string_view level = lib_base::log::to_string(record.level);
    line.reserve(line.size() + record.thread.size() + record.target.size() + record.message.size() +
                 16);
    line.push_back(' ');
    line.append(level);
    for (size_t i = level.size(); i < 5; ++i)
        line.push_back(' ');
    line.append(" [");
    line.append(record.thread);
    line.append("] ");
    line.append(record.target);
    line.append(": ");
    line.append(record.message);
    return line;
}

Logger::Logger(const std::filesystem::path& path, Level max_level) : max_level_(max_level) {
    std::error_code ec;
    bool truncate = false;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (!ec && size > kLogTruncateAbove)
        truncate = true;
    if (path.has_parent_path()) {
        std::filesystem::create_directories(path.parent_path(), ec);
    }
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (truncate ? O_TRUNC : O_APPEND);
    fd_ = ::open(path.c_str(), flags, 0644);
}

Logger::~Logger() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool Logger::enabled(Level level, std::string_view target) const {
    int limit = static_cast<int>(max_level_);
    if (!target.starts_with(kOwnTargetPrefix)) {
        limit = std::min(limit, static_cast<int>(Level::Warn));
    }
    return level != Level::Off && static_cast<int>(level) <= limit;
}

void Logger::log(const lib_base::log::Record& record) {
    if (!enabled(record.level, record.target))
        return;
    std::string line = format_log_line(record);
    line.push_back('\n');
    flockfile(stderr);
    std::fwrite(line.data(), 1, line.size(), stderr);
    funlockfile(stderr);
    if (fd_ >= 0) {
        std::lock_guard lock(file_mutex_);
        write_all(fd_, line);
    }
}

void Logger::flush() {
    // Lines go straight to the file descriptor, so only the stderr stream
    // can hold anything back.
    std::fflush(stderr);
}

bool install_logger(const std::filesystem::path& data_dir) {
    static std::atomic<bool> installed{false};
    // Checked before the file is opened, so that a second attempt cannot
    // truncate the log of the first.
    if (installed.exchange(true))
        return false;
    const char* env = std::getenv("VELLORAN_LOG");
    const Level level =
        log_level_from_env(env ? std::optional<std::string_view>(env) : std::nullopt);
    auto logger = std::make_shared<Logger>(data_dir / kLogFileName, level);
    lib_base::log::set_sink(std::move(logger), level);
    return true;
}

}  // namespace lib_service
