#pragma once
// The model behind the bug report form: the report the user writes, the
// gathered bundle, the form's phase, the edits it applies by field key, the
// checks before sending and report.json.
//
// Concurrency: the form has one lock over its whole state. An operation
// changes the state under it, releases it, and only then notifies the form's
// change listener.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "lib_bug_report/bundle.hpp"
#include "lib_bug_report/change_listener.hpp"
#include "lib_bug_report/report_error.hpp"
#include "lib_bug_report/report_outbox.hpp"

namespace lib_bug_report {

enum class BugCategory : uint8_t { Crash, Toolpath, Layout, Ui, Other };

// "crash", "toolpath", "layout", "ui", "other".
std::string_view to_string(BugCategory category);

struct BugReport {
    std::string title;
    std::string happened;
    std::string expected;
    std::string steps;
    BugCategory category = BugCategory::Other;
    bool damaged = false;
    // The consent to keep the report while the bug is fixed: required to send.
    bool keep = false;
    bool test_case = false;
    // The id of an earlier report this one answers.
    std::optional<std::string> follows;
};

struct ReportPhase {
    struct Gathering {};
    struct Ready {};
    struct Sent {
        std::string number;
        std::string status_text;
    };
    struct Failed {
        std::string message;
    };
};
using ReportPhaseValue = std::variant<ReportPhase::Gathering, ReportPhase::Ready, ReportPhase::Sent,
                                      ReportPhase::Failed>;

struct ReportFormState {
    BugReport report;
    // "report" for the report's own page, else an attachment's name.
    std::string selected = "report";
    std::optional<ReportBundle> bundle;
    ReportPhaseValue phase = ReportPhase::Gathering{};
};

// The shared model of one open form; gathering and courier completions hold
// it weakly.
struct ReportForm {
    ReportForm(std::string product, ReportOutbox outbox,
               std::vector<std::filesystem::path> crash_reports, BugReport report);

    const std::string product;
    const ReportOutbox outbox;
    // The crash reports offered with the report, set aside when it closes.
    const std::vector<std::filesystem::path> crash_reports;
    const std::shared_ptr<ChangeListenerSlot> slot = std::make_shared<ChangeListenerSlot>();

    mutable std::mutex mutex;
    ReportFormState state;  // guarded by mutex
};

// The form's estimate of the sealed size: 1120 and, per included
// attachment, its compressed size and 1024.
uint64_t estimated_sealed_size(const ReportBundle& bundle);

// The five categories with their display texts, in value order.
std::vector<std::pair<BugCategory, std::string>> bug_categories(const ReportForm& form);

// Applies one edit of the form by field key; a known key notifies the
// listener, an unknown one changes nothing and notifies nobody.
void edit_bug_report_field(ReportForm& form, std::string_view key, std::string_view value);

// The notice the form shows for the state; none means the report may be sent.
std::optional<std::string> form_notice(const ReportFormState& state);

// Writes the report as report.json (required, home folder hidden) into the
// bundle.
[[nodiscard]] std::expected<void, ReportError> write_report_json(ReportBundle& bundle,
                                                                 const BugReport& report);

// The end of gathering: Ready with the bundle, or Failed.
void report_gathered(ReportForm& form, std::expected<ReportBundle, ReportError> result);

// The text with the home folder (two characters or more, trailing
// separators removed) written as "~", also where a JSON text writes its
// backslashes twice.
std::string redact_home(std::string_view text, const std::optional<std::string>& home);

}  // namespace lib_bug_report
