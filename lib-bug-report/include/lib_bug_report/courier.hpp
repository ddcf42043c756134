#pragma once
// The courier: uploads the outbox's reports in `sending` to the intake and
// follows the others' statuses until fixed or not_a_bug. The hourly courier
// and one-shot passes (Send, Check Now) each run the same sweep on a thread
// of their own; sweeps take no lock (entries are replaced whole).
//
// Nothing is retried within a sweep: a report the intake did not take waits,
// unchanged and unlogged, for the next sweep.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "lib_base/thread.hpp"
#include "lib_bug_report/intake.hpp"
#include "lib_bug_report/outbox.hpp"
#include "lib_bug_report/report_outbox.hpp"

namespace lib_bug_report {

struct ReportForm;

inline constexpr std::string_view kCourierTarget = "lib_bug_report::courier";
inline constexpr auto kCourierSweepInterval = std::chrono::seconds(3600);

// Makes the folder "reports" of the data directory (0700, with missing
// parents) and the handle over it with the intake base of this run.
[[nodiscard]] std::expected<ReportOutbox, ReportError> open_report_outbox(
    const std::filesystem::path& data_dir, Executor executor);

// A 2xx answer holding one Status object and nothing but blanks after it.
[[nodiscard]] std::expected<Status, ReportError> answer_to_status(const IntakeAnswer& answer);

// One walk over the outbox, newest entry first.
[[nodiscard]] std::expected<void, ReportError> sweep_outbox(const std::filesystem::path& folder,
                                                            std::string_view base_url);

// The hourly courier "bug-report-outbox": sweeps at once, then an hour after
// each sweep ends, until the returned thread is stopped. A thread that cannot
// be started is logged ("cannot start the bug report outbox: ...") and none
// is returned.
lib_base::NamedThread start_outbox_courier(const ReportOutbox& outbox);

// What a one-shot pass hands its caller, on the handle's executor: the
// status text of its report (or the error's text).
using PassCompletion = std::function<void(std::string)>;

// One sweep, then the status text of report `id` posted with the completion.
void run_courier_pass(const ReportOutbox& outbox, const std::string& id, PassCompletion completion);
// run_courier_pass on a thread "bug-report-send" that nobody waits for.
void start_courier_pass(const ReportOutbox& outbox, std::string id, PassCompletion completion);

// The report form's completion: the Sent phase takes the text (other phases
// keep theirs); the listener is notified either way; a closed form is left
// alone.
void show_sent_status(const std::weak_ptr<ReportForm>& form, const std::string& text);

}  // namespace lib_bug_report
