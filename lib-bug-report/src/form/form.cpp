/*
 * Keeps the state of a bug report form while it is gathered, edited and judged ready to send.
 * Edits and the gathering result change the state under the form's mutex, then notify the change
 * listener after unlocking. form_notice derives from the phase and the fields what still stands in
 * the way of sending. The report itself becomes an attachment named report.json, with the home
 * folder cut out of its text.
 */
#include "lib_bug_report/form.hpp"

#include <algorithm>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "lib_base/number_text.hpp"
#include "lib_base/unicode.hpp"

namespace lib_bug_report {

namespace {

// Indexed by the value of BugCategory in to_string, so the order has to follow the enumerators.
// These words also go into report.json.
constexpr std::string_view kCategoryWords[] = {"crash", "toolpath", "layout", "ui", "other"};

bool is_true(std::string_view value) {
    return value == "true";
}

// Counts in units of 1024 * 1024 bytes with one decimal: 1,572,864 bytes gives "1.5 MB".
std::string megabytes(uint64_t bytes) {
    return lib_base::format_fixed_half_up(static_cast<double>(bytes) / 1'048'576.0, 1) + " MB";
}

// Works in one pass and never rescans what it inserted, so replacing "\" with "\\" comes to an
// end. An empty search text would match at the same place forever, hence the early return.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
    if (from.empty())
        return;
    std::string out;
    size_t at = 0;
    for (size_t found; (found = text.find(from, at)) != std::string::npos;
         at = found + from.size()) {
        out.append(text, at, found - at);
        out.append(to);
    }
    out.append(text, at);
    text = std::move(out);
}

}  // namespace

std::string_view to_string(BugCategory category) {
    return kCategoryWords[static_cast<size_t>(category)];
}

ReportForm::ReportForm(std::string product_name, ReportOutbox outbox_handle,
                       std::vector<std::filesystem::path> offered, BugReport report)
    : product(std::move(product_name)),
      outbox(std::move(outbox_handle)),
      crash_reports(std::move(offered)) {
    state.report = std::move(report);
}

// Adds a fixed base and a fixed extra for each included attachment. With one of 5000 bytes
// included and one of 3000 left out, the result is 1120 + 5000 + 1024 = 7144.
uint64_t estimated_sealed_size(const ReportBundle& bundle) {
    uint64_t total = 1120;
    for (const Attachment& attachment : bundle.attachments) {
        if (attachment.include)
            total += attachment.size + 1024;
    }
    return total;
}

// The texts serve as lookup keys too: edit_bug_report_field finds the category by comparing the
// whole text, product name included.
std::vector<std::pair<BugCategory, std::string>> bug_categories(const ReportForm& form) {
    return {
        {BugCategory::Crash, form.product + " stopped or hung"},
        {BugCategory::Toolpath, "A toolpath or its G-code is wrong"},
        {BugCategory::Layout, "A layout or an export is wrong"},
        {BugCategory::Ui, "Something on screen is wrong"},
        {BugCategory::Other, "Something else"},
    };
}

// An unknown key returns without notifying. A category text that matches nothing leaves the
// category as it was, but the listener still runs.
void edit_bug_report_field(ReportForm& form, std::string_view key, std::string_view value) {
    {
        std::lock_guard lock(form.mutex);
        BugReport& report = form.state.report;
        if (key == "title") {
            report.title = value;
        } else if (key == "happened") {
            report.happened = value;
        } else if (key == "expected") {
            report.expected = value;
        } else if (key == "steps") {
            report.steps = value;
        } else if (key == "category") {
            for (const auto& [category, text] : bug_categories(form)) {
                if (text == value) {
                    report.category = category;
                    break;
                }
            }
        } else if (key == "damaged") {
            report.damaged = is_true(value);
        } else if (key == "keep") {
            report.keep = is_true(value);
        } else if (key == "test_case") {
            report.test_case = is_true(value);
        } else if (key == "include") {
            if (form.state.bundle) {
                auto& attachments = form.state.bundle->attachments;
                auto found = std::find_if(
                    attachments.begin(), attachments.end(),
                    [&](const Attachment& a) { return a.name == form.state.selected; });
                // A required attachment stays included whatever value comes in.
                if (found != attachments.end())
                    found->include = is_true(value) || found->required;
            }
        } else {
            return;
        }
    }
    // Called after the lock is released, so a listener that reads the form can take the mutex
    // without deadlock.
    notify_change_listener(*form.slot);
}

// No value means nothing blocks sending. The mutex is not taken here, so a caller sharing the form
// between threads has to hold it during the call.
std::optional<std::string> form_notice(const ReportFormState& state) {
    struct Visitor {
        const ReportFormState& state;
        std::optional<std::string> operator()(const ReportPhase::Gathering&) const {
            return "Gathering the report…";
        }
        std::optional<std::string> operator()(const ReportPhase::Ready&) const {
            if (lib_base::unicode::trim_white_space(state.report.title).empty())
                return "Give the report a title.";
            if (!state.report.keep)
                return "A report is sent only with the consent to keep it while the bug is fixed.";
            if (state.bundle && !state.bundle->attachments.empty()) {
                const uint64_t estimate = estimated_sealed_size(*state.bundle);
                // An estimate exactly at the limit still passes.
                if (estimate > report_size_limit)
                    return "The report is about " + megabytes(estimate) + " sealed, over the " +
                           megabytes(report_size_limit) + " limit: leave some attachments out.";
            }
            return std::nullopt;
        }
        std::optional<std::string> operator()(const ReportPhase::Sent&) const {
            return "This report is sent.";
        }
        std::optional<std::string> operator()(const ReportPhase::Failed& failed) const {
            return failed.message;
        }
    };
    return std::visit(Visitor{state}, state.phase);
}

std::expected<void, ReportError> write_report_json(ReportBundle& bundle, const BugReport& report) {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["title"] = report.title;
    object["happened"] = report.happened;
    object["expected"] = report.expected;
    object["steps"] = report.steps;
    object["category"] = std::string(to_string(report.category));
    object["damaged"] = report.damaged;
    object["keep"] = report.keep;
    object["test_case"] = report.test_case;
    if (report.follows)
        object["follows"] = *report.follows;
    std::string text;
    // dump throws on text that is not valid UTF-8; that becomes an error value here.
    try {
        text = object.dump(2);
    } catch (const nlohmann::json::exception& failure) {
        return std::unexpected(ReportError::json(failure.what()));
    }
    // Redaction runs on the finished JSON, where each backslash is already doubled, which is why
    // redact_home also looks for the doubled form.
    add_attachment(bundle, "report.json", redact_home(text, bundle.home), true);
    return {};
}

void report_gathered(ReportForm& form, std::expected<ReportBundle, ReportError> result) {
    {
        std::lock_guard lock(form.mutex);
        if (result) {
            form.state.bundle = std::move(*result);
            form.state.phase = ReportPhase::Ready{};
        } else {
            // Only the phase changes on failure; the typed fields stay, and form_notice shows this
            // message.
            form.state.phase =
                ReportPhase::Failed{"The report could not be made: " + result.error().message()};
        }
    }
    notify_change_listener(*form.slot);
}

std::string redact_home(std::string_view text, const std::optional<std::string>& home) {
    // A home of one character, such as "/", would turn every separator in the text into "~".
    if (!home || home->size() < 2)
        return std::string(text);
    std::string_view folder = *home;
    // Trailing separators go first, so that home "/home/user/" turns "/home/user/a.txt" into
    // "~/a.txt" and keeps the slash.
    while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\'))
        folder.remove_suffix(1);
    // A home folder of separators only names no folder to hide.
    if (folder.empty())
        return std::string(text);
    std::string out(text);
    replace_all(out, folder, "~");
    // A second pass for paths inside JSON strings, where C:\Users\x is written C:\\Users\\x.
    if (folder.find('\\') != std::string_view::npos) {
        std::string doubled(folder);
        replace_all(doubled, "\\", "\\\\");
        replace_all(out, doubled, "~");
    }
    return out;
}

}  // namespace lib_bug_report
