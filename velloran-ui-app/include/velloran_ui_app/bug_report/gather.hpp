#pragma once
// The gathering of a bug report's bundle on its own thread
// "bug-report-gather": the report's record, system.json, the end of the
// log, the server's diagnostics and open projects, the newest crash report,
// the active project's G-code, the selection, the library, the preferences
// and the pictures, in that order. A failing source costs only its
// attachment. The finished bundle (or the error that stopped it) is posted
// to the form on the GUI thread; the form is held weakly, so a form closed
// meanwhile drops the result.
//
// The gathering reads only these sources: never the server's token, the
// outbox (whose entries hold report tokens), the lock or the hand-off
// socket.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "lib_bug_report/form.hpp"
#include "lib_bug_report/report_outbox.hpp"
#include "velloran_ui_app/bug_report/snapshot.hpp"
#include "velloran_ui_app/bug_report/system.hpp"

namespace velloran_ui_app::bug_report {

inline constexpr std::string_view kGatherThread = "bug-report-gather";
// The log travels with at most its last 2 MiB.
inline constexpr uint64_t kLogTailBytes = 2'097'152;

struct GatherInput {
    ReportSnapshot snapshot;
    lib_bug_report::BugReport draft;
    lib_bug_report::ReportOutbox outbox;
    std::weak_ptr<lib_bug_report::ReportForm> form;
};

// What the gathering takes from the program and the process: the version
// and the environment (HOME, the desktop and LANG).
struct GatherFacts {
    std::string version;
    EnvironmentReader environment;
};
// This program's version and the process's environment.
GatherFacts process_facts();

// The log's text for a report: a missing file gives an empty text; a file
// over kLogTailBytes gives its last kLogTailBytes from the first whole line
// on. Bad UTF-8 becomes U+FFFD. The error's text when it cannot be read.
[[nodiscard]] std::expected<std::string, std::string> read_log_tail(
    const std::filesystem::path& path);

// The bundle of the snapshot and the draft, attachments in their fixed
// order; a Json error of report.json, system.json or the selection stops it.
[[nodiscard]] std::expected<lib_bug_report::ReportBundle, lib_bug_report::ReportError>
gather_bundle(const ReportSnapshot& snapshot, const lib_bug_report::BugReport& draft,
              const GatherFacts& facts);

// The thread's whole work: the bundle, then its hand-over through the
// outbox's executor to the form, when the form still exists.
void gather_bug_report(GatherInput input, const GatherFacts& facts);
void gather_task_main(GatherInput input);

// Starts "bug-report-gather" for the input; nobody waits for it. The
// system's error text when the thread cannot start.
[[nodiscard]] std::expected<void, std::string> start_gathering(GatherInput input);

}  // namespace velloran_ui_app::bug_report
