/*
 * Shows the bug report form as a manager page and turns edits, added pictures and the Send button
 * into changes of one shared ReportForm. page() copies the form's state under its mutex and builds
 * the rows from that copy, while select(), send(), finish_send() and add_picture() change the
 * state under the same mutex and notify the listener after releasing it. A send has three steps:
 * send() copies report and bundle, a detached thread seals them, and finish_send() puts the
 * outcome into the form's phase. The dialog's own sending_ flag is guarded by the form's mutex
 * too.
 */
#include "velloran_ui_app/bug_report/form_dialog.hpp"

#include <algorithm>
#include <thread>
#include <utility>
#include <variant>

#include "lib_base/atomic_file.hpp"
#include "lib_base/number_text.hpp"
#include "lib_base/thread.hpp"
#include "lib_base/unicode.hpp"
#include "lib_bug_report/courier.hpp"
#include "lib_bug_report/crash.hpp"
#include "lib_bug_report/seal.hpp"

namespace velloran_ui_app::bug_report {
namespace {

namespace bug = lib_bug_report;
namespace port = services::dialogs;

// The name prefix alone tells the user's pictures from gathered attachments, so add_picture() has
// to name them with it or the limit would not count them.
bool added_picture(const bug::Attachment& attachment) {
    return attachment.name.starts_with(kAddedPicturePrefix);
}

// Takes no lock itself: the caller holds the form's mutex, as page() and add_picture() do. A form
// without a bundle counts zero pictures.
uint64_t added_pictures(const bug::ReportFormState& state) {
    if (!state.bundle)
        return 0;
    return static_cast<uint64_t>(std::count_if(state.bundle->attachments.begin(),
                                               state.bundle->attachments.end(), added_picture));
}

// The first text that applies wins: a sent report's number and status, then what form_notice()
// says, then the size estimate. page() enables Send only while form_notice() is empty, so the
// estimate and a blocking notice never show together. The caller holds the form's mutex.
std::string notice_text(const bug::ReportForm& form, const bug::ReportFormState& state) {
    if (const auto* sent = std::get_if<bug::ReportPhase::Sent>(&state.phase))
        return "Report " + sent->number + ": " + sent->status_text + ". " + form.product +
               " ▸ My Bug Reports follows it from here.";
    if (std::optional<std::string> notice = bug::form_notice(state))
        return *notice;
    const uint64_t estimate = state.bundle ? bug::estimated_sealed_size(*state.bundle) : 1120;
    return "About " + size_text(estimate) + " sealed, of the " + size_text(bug::report_size_limit) +
           " limit.";
}

// What the page needs, copied under the form's lock.
struct PageCopy {
    bug::BugReport report;
    std::string selected;
    std::vector<port::ListItem> attachments;
    std::optional<bug::Attachment> shown;
    bool editable = false;
    bool ready = false;
    bool send_enabled = false;
    uint64_t pictures_left = 0;
    std::string notice;
    std::string category;
};

// The text after the last dot, with ASCII capitals lowered: "Photo.JPG" gives "jpg". A name whose
// only dot comes first, such as ".png", has no extension; ".." needs its own test because its last
// dot is at index 1.
std::string extension_of(std::string_view name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || name == "..")
        return {};
    std::string extension(name.substr(dot + 1));
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return extension;
}

std::string pictures_limit_text() {
    return "A report carries up to " + std::to_string(kAddedPictureLimit) +
           " pictures, while it is not yet sent.";
}

}  // namespace

// Kilobytes round up and megabytes get one decimal: 1,120 bytes give (1120 + 1023) / 1024 = "2
// KB", 1,048,575 give "1024 KB" and 1,572,864 give "1.5 MB".
std::string size_text(uint64_t bytes) {
    if (bytes <= 1023)
        return std::to_string(bytes) + " B";
    if (bytes <= 1'048'575)
        return std::to_string((bytes + 1023) / 1024) + " KB";
    return lib_base::format_fixed_half_up(static_cast<double>(bytes) / 1'048'576.0, 1) + " MB";
}

// Walks all the data, not just the part shown, so one control character after the cut still makes
// the whole attachment binary. The loop runs only on valid UTF-8, which is why the decoded result
// is used without a test.
std::string attachment_preview(std::string_view data) {
    bool text = lib_base::unicode::is_valid_utf8(data);
    size_t characters = 0;
    size_t cut = data.size();
    for (size_t at = 0; text && at < data.size();) {
        const auto decoded = lib_base::unicode::decode_utf8(data, at);
        const char32_t c = decoded->code_point;
        if ((c < 32 && c != '\t' && c != '\n' && c != '\r') || (c >= 127 && c <= 159))
            text = false;
        // Remembers the byte where the first character past the limit starts, so the cut never
        // splits a multi-byte character. With a limit of 3, "aébc" is cut at byte 4, because "é"
        // takes two bytes. Data of exactly the limit is kept whole.
        if (characters == kPreviewCharacters && cut == data.size())
            cut = at;
        ++characters;
        at += decoded->length;
    }
    if (!text)
        return size_text(data.size()) + " of binary data";
    return std::string(data.substr(0, cut));
}

ReportFormDialog::ReportFormDialog(std::shared_ptr<bug::ReportForm> form,
                                   std::shared_ptr<port::Dialogs> dialogs)
    : form_(std::move(form)), dialogs_(std::move(dialogs)) {}

std::string ReportFormDialog::title() {
    return std::string(kReportFormTitle);
}

port::ManagerPage ReportFormDialog::page() {
    PageCopy copy;
    std::vector<std::pair<bug::BugCategory, std::string>> categories = bug::bug_categories(*form_);
    {
        std::lock_guard lock(form_->mutex);
        const bug::ReportFormState& state = form_->state;
        copy.report = state.report;
        copy.selected = state.selected;
        // A running send leaves the phase as it was, so the flag is what turns ready off and locks
        // the picture button and the "Send it" box meanwhile.
        copy.ready = std::holds_alternative<bug::ReportPhase::Ready>(state.phase) && !sending_;
        // The text fields can already be filled in while the attachments are being gathered;
        // changes to the attachments wait for ready.
        copy.editable =
            copy.ready || std::holds_alternative<bug::ReportPhase::Gathering>(state.phase);
        copy.send_enabled = !sending_ && !bug::form_notice(state);
        copy.notice = notice_text(*form_, state);
        if (copy.ready) {
            const uint64_t added = added_pictures(state);
            // Both numbers are unsigned, so the comparison has to come before the subtraction or a
            // count above the limit would wrap to a huge number. When the form is not ready the
            // value stays 0, which disables Add Picture.
            copy.pictures_left = added < kAddedPictureLimit ? kAddedPictureLimit - added : 0;
        }
        if (state.bundle) {
            for (const bug::Attachment& attachment : state.bundle->attachments) {
                port::ListItem item = port::list_item_new(
                    attachment.name, attachment.name + " · " + size_text(attachment.size));
                // Italic marks an attachment that the user has left out of the report.
                item.italic = !attachment.include;
                copy.attachments.push_back(std::move(item));
                // Copied with its data, because the bundle may change as soon as the lock is
                // released and the preview is made after that.
                if (!copy.shown && attachment.name == state.selected)
                    copy.shown = attachment;
            }
        }
    }
    // Has to run before the "Kind:" row is built, since that row moves the texts out of this list.
    for (const auto& [category, text] : categories)
        if (category == copy.report.category)
            copy.category = text;

    port::ManagerPage page;
    port::ListItem report_heading = port::list_item_new("", "Report");
    report_heading.bold = true;
    page.items.push_back(std::move(report_heading));
    page.items.push_back(port::list_item_new(kReportPageId, "What happened"));
    if (!copy.attachments.empty()) {
        port::ListItem sent_heading = port::list_item_new("", "What is sent");
        sent_heading.bold = true;
        page.items.push_back(std::move(sent_heading));
        for (port::ListItem& item : copy.attachments)
            page.items.push_back(std::move(item));
    }

    // The selected id decides the form: the report's own fields, or one attachment's details. An
    // id that matches neither leaves the form empty.
    if (copy.selected == kReportPageId) {
        std::vector<FormField>& rows = page.form;
        rows.push_back(form_field_new("", FieldKind::Heading, "What happened", ""));
        FormField title = form_field_new("title", FieldKind::Text, "Title:", copy.report.title);
        title.placeholder = "One line about the bug";
        rows.push_back(std::move(title));
        rows.push_back(form_field_new("happened", FieldKind::MultiLine,
                                      "What happened:", copy.report.happened));
        rows.push_back(form_field_new("expected", FieldKind::MultiLine,
                                      "What you expected:", copy.report.expected));
        rows.push_back(form_field_new("steps", FieldKind::MultiLine,
                                      "How to make it happen:", copy.report.steps));
        std::vector<std::string> options;
        for (auto& [category, text] : categories)
            options.push_back(std::move(text));
        rows.push_back(choice_field("category", "Kind:", std::move(options), copy.category));
        rows.push_back(form_field_check_box("damaged", "It damaged a part, a tool or a machine",
                                            copy.report.damaged));
        rows.push_back(form_field_new("", FieldKind::Heading, "Consent", ""));
        rows.push_back(form_field_check_box("keep",
                                            "Keep this report and its attachments for up to " +
                                                std::to_string(kKeepDays) + " days to fix the bug",
                                            copy.report.keep));
        rows.push_back(form_field_check_box(
            "test_case", "My project may become a test case in " + form_->product + "'s test suite",
            copy.report.test_case));
        FormField pictures =
            form_field_new("", FieldKind::Note, "",
                           std::to_string(copy.pictures_left) + " more pictures may be added.");
        pictures.muted = true;
        rows.push_back(form_field_with_button(std::move(pictures), "attach", "Add Picture…",
                                              copy.pictures_left > 0));
        // Runs before the notice row is added, so the notice is not disabled together with the
        // fields.
        for (FormField& row : rows)
            row.enabled = copy.editable;
        FormField notice = form_field_new("", FieldKind::Note, "", copy.notice);
        notice.muted = true;
        rows.push_back(std::move(notice));
    } else if (copy.shown) {
        const bug::Attachment& shown = *copy.shown;
        std::vector<FormField>& rows = page.form;
        rows.push_back(form_field_new("", FieldKind::Heading, shown.name, ""));
        FormField include = form_field_check_box("include", "Send it", shown.include);
        // A required attachment shows its box but cannot be unticked.
        include.enabled = copy.ready && !shown.required;
        rows.push_back(std::move(include));
        rows.push_back(form_field_new(
            "", FieldKind::Note,
            "Size:", size_text(shown.data.size()) + " (" + size_text(shown.size) + " as sent)"));
        FormField preview = form_field_new("", FieldKind::Note, "", attachment_preview(shown.data));
        preview.muted = true;
        rows.push_back(std::move(preview));
    }
    page.buttons.push_back({.id = "send", .label = "Send", .enabled = copy.send_enabled});
    page.help = "Gathering the report…";
    page.selected_id = copy.selected;
    return page;
}

void ReportFormDialog::select(std::string_view id) {
    {
        std::lock_guard lock(form_->mutex);
        form_->state.selected = id;
    }
    // Called after the lock's block has ended: a listener that asks for page() would need the same
    // mutex.
    bug::notify_change_listener(*form_->slot);
}

void ReportFormDialog::edited(std::string_view key, std::string_view value) {
    // A button inside the form arrives here under its key like a field edit. The picker's callback
    // holds the form and the dialogs service but not this dialog, so an answer that comes after
    // the dialog is gone still has valid objects to work on.
    if (key == "attach") {
        dialogs_->ask_open_file(
            "Add Picture", port::file_filter_new("Pictures", {"*.png", "*.jpg", "*.jpeg"}),
            [form = form_, dialogs = dialogs_](std::optional<std::filesystem::path> path) {
                if (path)
                    add_picture(*form, *dialogs, *path);
            });
        return;
    }
    {
        // Edits made while the report seals would not travel with it.
        std::lock_guard lock(form_->mutex);
        if (sending_)
            return;
    }
    bug::edit_bug_report_field(*form_, key, value);
}

void ReportFormDialog::pressed(std::string_view id) {
    if (id == "send")
        send();
}

void ReportFormDialog::searched(std::string_view) {}

void ReportFormDialog::set_listener(port::ManagerListener listener) {
    bug::set_change_listener(*form_->slot, std::move(listener));
}

void ReportFormDialog::closed() {
    bug::crash::keep_crash_reports(*form_);
}

bool ReportFormDialog::sending() const {
    std::lock_guard lock(form_->mutex);
    return sending_;
}

// The bundle is taken under the form's lock; report.json and the sealing
// (up to 20 MiB) run on "bug-report-send" so the window stays responsive.
void ReportFormDialog::send() {
    bug::BugReport report;
    bug::ReportBundle bundle;
    {
        std::lock_guard lock(form_->mutex);
        // Tested again although page() disables the button, because a second press can come before
        // the page is rebuilt. Testing and setting sending_ under one lock lets only one of two
        // presses through.
        if (sending_ || bug::form_notice(form_->state) || !form_->state.bundle)
            return;
        report = form_->state.report;
        bundle = *form_->state.bundle;
        sending_ = true;
    }
    bug::notify_change_listener(*form_->slot);

    // The thread owns its copies and holds the form and the dialog weakly, so closing the window
    // neither stops the sealing nor is held up by it.
    auto work = [outbox = form_->outbox, report = std::move(report), bundle = std::move(bundle),
                 weak_form = std::weak_ptr(form_), weak_dialog = weak_from_this()]() mutable {
        lib_base::set_current_thread_name(std::string(kSendThread));
        std::expected<bug::SealedReport, bug::ReportError> outcome = [&] {
            // gather_bundle() wrote report.json from the draft; it is written again here from the
            // fields as they stood when Send was pressed.
            if (auto written = bug::write_report_json(bundle, report); !written)
                return std::expected<bug::SealedReport, bug::ReportError>(
                    std::unexpected(written.error()));
            return bug::build_sealed_report(outbox.folder, bundle, report.title);
        }();
        // The id is copied out first, because the outcome is moved into the executor's task below
        // and the courier pass still needs the id.
        std::optional<std::string> id;
        if (outcome)
            id = outcome->envelope.id;
        // Posted before the courier pass starts, so the form can learn that the report is sealed
        // without waiting for the delivery. If the dialog has gone by then, the outcome is
        // dropped.
        if (outbox.executor) {
            outbox.executor([weak_dialog, outcome = std::move(outcome)]() mutable {
                if (auto dialog = weak_dialog.lock())
                    dialog->finish_send(std::move(outcome));
            });
        }
        // Without a sealed report there is no id and nothing to deliver. Later status texts reach
        // the form through the weak pointer.
        if (id)
            bug::run_courier_pass(outbox, *id, [weak_form](std::string text) {
                bug::show_sent_status(weak_form, text);
            });
    };
    // The std::thread constructor throws when the system cannot start a thread. finish_send() then
    // clears sending_, without which Send would stay disabled; it locks the mutex itself, so it
    // must be called with the mutex released.
    try {
        std::thread(std::move(work)).detach();
    } catch (const std::system_error& failure) {
        finish_send(std::unexpected(bug::ReportError::io(failure.code().message())));
    }
}

// Clears sending_ on every outcome, then takes one of three ways: success moves the form to Sent,
// a full outbox leaves the phase alone and shows an error box, and any other error moves the form
// to Failed.
void ReportFormDialog::finish_send(std::expected<bug::SealedReport, bug::ReportError> outcome) {
    // The outbox's bound on waiting reports refuses a send that fits the
    // report limit: the report stays as written, to send later.
    const bool refused_by_outbox =
        !outcome && outcome.error().kind == bug::ReportError::Kind::OutboxFull;
    {
        std::lock_guard lock(form_->mutex);
        sending_ = false;
        if (outcome)
            form_->state.phase =
                bug::ReportPhase::Sent{bug::report_number(outcome->envelope.id), "Sending"};
        else if (!refused_by_outbox)
            form_->state.phase = bug::ReportPhase::Failed{"The report could not be kept: " +
                                                          outcome.error().message()};
    }
    bug::notify_change_listener(*form_->slot);
    if (refused_by_outbox)
        dialogs_->show_error("The report could not be kept: " + outcome.error().message());
}

// Reads the file before taking the lock, so a slow disk does not hold up page(). An unreadable
// file and a wrong extension are each refused with their own message before the form is touched.
void add_picture(bug::ReportForm& form, port::Dialogs& dialogs, const std::filesystem::path& path) {
    const std::string name = lib_base::unicode::lossy_utf8(path.filename().string());
    auto bytes = lib_base::read_file(path);
    if (!bytes) {
        dialogs.show_error(path.string() + " cannot be read: " + bytes.error());
        return;
    }
    const std::string extension = extension_of(name);
    if (extension != "png" && extension != "jpg" && extension != "jpeg") {
        dialogs.show_error(name + " is not a PNG or JPEG picture.");
        return;
    }
    bool added = false;
    {
        // Counting, testing and adding share one lock, so two pictures cannot both take the last
        // free place. The picture gets a new name: with two added already, "Photo.PNG" becomes the
        // prefix followed by "3.png".
        std::lock_guard lock(form.mutex);
        bug::ReportFormState& state = form.state;
        const uint64_t count = added_pictures(state);
        if (state.bundle && std::holds_alternative<bug::ReportPhase::Ready>(state.phase) &&
            count < kAddedPictureLimit) {
            std::string attachment =
                std::string(kAddedPicturePrefix) + std::to_string(count + 1) + "." + extension;
            bug::add_attachment(*state.bundle, attachment, std::move(*bytes), false);
            // Selecting the new picture makes the next page show it. The name may be moved only
            // now, after add_attachment() has used it.
            state.selected = std::move(attachment);
            added = true;
        }
    }
    // One message covers three cases: the limit is reached, there is no bundle yet, or the phase
    // is not Ready.
    if (!added) {
        dialogs.show_error(pictures_limit_text());
        return;
    }
    bug::notify_change_listener(*form.slot);
}

}  // namespace velloran_ui_app::bug_report
