#pragma once
// Crash reports: one small JSON file in the data directory per fatal
// internal error, written on the failing thread before it unwinds, and
// found again by the next bug report.
//
// Concurrency: the hook may run on several threads at once; its state is
// read-only once installed and it takes no lock of its own.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "lib_base/fatal.hpp"

namespace lib_bug_report {
struct ReportForm;
}

namespace lib_bug_report::crash {

inline constexpr std::string_view kCrashTarget = "lib_bug_report::crash";

// The installed hook's state.
struct CrashHook {
    std::filesystem::path data_dir;
    std::string version;
    lib_base::FatalHook previous;
};

// One report's six members, in file order.
struct CrashReport {
    std::string version;
    uint64_t at_ms = 0;
    std::string thread;
    std::string message;
    std::string location;
    std::string backtrace;
};

// Installs write_crash_report as the process-wide fatal-error hook, over
// the hook installed now, which it calls after each report.
void install_crash_hook(std::filesystem::path data_dir, std::string version);

// The report of a fatal error on the calling thread: now, its name
// ("unnamed" for a thread without one), the message ("panicked" without
// text), the position and the rendered stack.
CrashReport make_crash_report(const std::string& version, const lib_base::FatalError& error);
// The file's text: two-space pretty JSON, members in order, no line break
// after the closing brace.
std::string crash_report_text(const CrashReport& report);

// Writes crash-<at_ms>.json into the data directory (made when missing),
// logs "could not write the crash report to {}: {}" at error when that
// fails, and always calls the previous hook.
void write_crash_report(const CrashHook& hook, const lib_base::FatalError& error);

// The crash reports of a folder, full paths in ascending order: names
// beginning with "crash-" whose extension is json in any case. An
// unreadable folder gives none.
std::vector<std::filesystem::path> list_crash_reports(const std::filesystem::path& folder);

// The form's closing: clears its change listener, then moves the crash
// reports it offered into "crashes" inside the outbox's crash folder, where
// no later report finds them. Failures are logged as warnings; a report that
// cannot be moved is offered again next time.
void keep_crash_reports(const ReportForm& form);

}  // namespace lib_bug_report::crash
