/*
 * Opens the bug report form and sets off the work that fills it, for a report handed over by other
 * code, a blank one, or one offered because crash files were found. All three ways end in
 * open_report_form, which needs an outbox: without one it shows a warning and opens nothing.
 * start_bug_report_service opens an outbox and starts the courier that works on it.
 */
#include "velloran_ui_app/bug_report/start.hpp"

#include <utility>

#include "lib_base/log.hpp"
#include "lib_bug_report/courier.hpp"
#include "lib_bug_report/crash.hpp"
#include "velloran_ui_app/bug_report/form_dialog.hpp"
#include "velloran_ui_app/bug_report/gather.hpp"
#include "velloran_ui_app/services/help.hpp"

namespace velloran_ui_app::bug_report {
namespace {

namespace bug = lib_bug_report;

// Where the window's bug report pieces log what keeps them from working.
constexpr std::string_view kBugReportTarget = "velloran_ui_app::bug_report";

// Without an app this is an empty path, and the crash listing and the folder warning are then
// given that.
std::filesystem::path data_dir_of(const ReportStarter& starter) {
    return starter.sources.app ? starter.sources.app->data_dir : std::filesystem::path();
}

}  // namespace

void ReportStarter::operator()(bug::BugReport report) const {
    open_report_form(*this, std::move(report), {});
}

void show_outbox_unwritable(const ReportStarter& starter) {
    if (!starter.dialogs)
        return;
    services::help::warn_reports_folder_unwritable(
        data_dir_of(starter),
        [dialogs = starter.dialogs](const std::string& text) { dialogs->show_error(text); });
}

void open_report_form(const ReportStarter& starter, bug::BugReport report,
                      std::vector<std::filesystem::path> offered) {
    if (!starter.outbox) {
        show_outbox_unwritable(starter);
        return;
    }
    // Passes a copy of offered, because the form takes the list itself just below. The snapshot
    // comes first so that the form is not yet open when the windows are captured.
    ReportSnapshot snapshot = take_report_snapshot(starter.sources, offered);
    auto form = std::make_shared<bug::ReportForm>(std::string(kProductName), *starter.outbox,
                                                  std::move(offered), std::move(report));
    if (starter.dialogs)
        starter.dialogs->open_manager(std::make_shared<ReportFormDialog>(form, starter.dialogs));
    // The report was moved into the form, so the draft is copied back out of its state, under the
    // lock because the dialog may share the form by now.
    bug::BugReport draft;
    {
        std::lock_guard lock(form->mutex);
        draft = form->state.report;
    }
    auto started = start_gathering(GatherInput{.snapshot = std::move(snapshot),
                                               .draft = std::move(draft),
                                               .outbox = *starter.outbox,
                                               .form = form});
    // Gathering that did not start will deliver no result, so the form is told of the failure
    // here.
    if (!started)
        bug::report_gathered(*form, std::unexpected(bug::ReportError::io(started.error())));
}

void start_bug_report(const ReportStarter& starter) {
    open_report_form(starter, bug::BugReport{},
                     bug::crash::list_crash_reports(data_dir_of(starter)));
}

// True means that crash files were found and the form was asked for; without an outbox,
// open_report_form answers with its warning instead.
bool offer_crash_report(const ReportStarter& starter) {
    std::vector<std::filesystem::path> crashes =
        bug::crash::list_crash_reports(data_dir_of(starter));
    if (crashes.empty())
        return false;
    bug::BugReport report;
    report.title = std::string(kStoppedTitle);
    report.category = bug::BugCategory::Crash;
    open_report_form(starter, std::move(report), std::move(crashes));
    return true;
}

BugReportService start_bug_report_service(const std::filesystem::path& data_dir,
                                          bug::Executor ui_executor) {
    BugReportService service;
    auto outbox = bug::open_report_outbox(data_dir, std::move(ui_executor));
    // Not fatal to the program: the failure is logged and the service comes back with neither
    // outbox nor courier.
    if (!outbox) {
        lib_base::log::error(kBugReportTarget, "no bug reports: {}", outbox.error().message());
        return service;
    }
    service.outbox = std::move(*outbox);
    service.courier = bug::start_outbox_courier(*service.outbox);
    return service;
}

}  // namespace velloran_ui_app::bug_report
