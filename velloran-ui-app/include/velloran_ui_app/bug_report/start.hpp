#pragma once
// Starting a bug report: the snapshot on the GUI thread, the form and its
// dialog opened at once, the gathering on its own thread. The report-bug
// action, the start-up after a crash and an answer to the intake's question
// all start here.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib_base/thread.hpp"
#include "lib_bug_report/form.hpp"
#include "lib_bug_report/report_outbox.hpp"
#include "velloran_ui_app/bug_report/snapshot.hpp"
#include "velloran_ui_app/services/dialogs.hpp"

namespace velloran_ui_app::bug_report {

// The name of the window menu that holds the report commands.
inline constexpr std::string_view kProductName = "Velloran";
// The title of the report the window offers after a crash.
inline constexpr std::string_view kStoppedTitle = "Velloran stopped";

// What every road to a report shares: the outbox handle (none when its
// folder could not be prepared), what the snapshot reads and the window's
// dialogs.
struct ReportStarter {
    std::optional<lib_bug_report::ReportOutbox> outbox;
    SnapshotSources sources;
    std::shared_ptr<services::dialogs::Dialogs> dialogs;

    // A report started from `report` with no crash reports offered.
    void operator()(lib_bug_report::BugReport report) const;
};

// GUI thread: the form for `report` opened, its gathering started; an
// error box when there is no outbox.
void open_report_form(const ReportStarter& starter, lib_bug_report::BugReport report,
                      std::vector<std::filesystem::path> offered);
// The report-bug action: a blank report with every crash report of the
// data folder offered.
void start_bug_report(const ReportStarter& starter);
// At start-up: when crash reports wait in the data folder, a report titled
// "Velloran stopped" of the crash category offering them. Whether one
// opened.
bool offer_crash_report(const ReportStarter& starter);

// Without an outbox: "Bug reports cannot be kept: <data dir>/reports
// cannot be written." in an error box.
void show_outbox_unwritable(const ReportStarter& starter);

// The window's bug report pieces made at start-up: the outbox folder opened
// and its handle made (logged when it cannot be), the hourly courier.
struct BugReportService {
    std::optional<lib_bug_report::ReportOutbox> outbox;
    lib_base::NamedThread courier;
};
BugReportService start_bug_report_service(const std::filesystem::path& data_dir,
                                          lib_bug_report::Executor ui_executor);

}  // namespace velloran_ui_app::bug_report
