/*
 * Shows the reports kept in the outbox folder and lets the user check their status, answer a
 * question or save a sealed copy. The dialog and its save callback share an OutboxDialogState,
 * whose mutex guards the entries, the selection and the checking flag. Check Now sets that flag
 * and starts a courier pass, whose callback runs refresh_outbox_list() to read the folder again
 * and clear the flag. selected_entry() takes the mutex itself, so it must be called with the mutex
 * released.
 */
#include "velloran_ui_app/bug_report/outbox_dialog.hpp"

#include <chrono>
#include <cstdio>
#include <utility>

#include "lib_base/atomic_file.hpp"
#include "lib_bug_report/courier.hpp"
#include "lib_bug_report/seal.hpp"

namespace velloran_ui_app::bug_report {
namespace {

namespace bug = lib_bug_report;
namespace port = services::dialogs;

// 9999-12-31 23:59:59 UTC.
constexpr int64_t kLastDateSecond = 253'402'300'799;

// A folder that cannot be listed shows as an empty outbox instead of an error.
std::vector<bug::Entry> list_or_none(const std::filesystem::path& folder) {
    auto entries = bug::list_outbox_entries(folder);
    return entries ? std::move(*entries) : std::vector<bug::Entry>{};
}

FormField note(std::string_view label, std::string value) {
    return form_field_new("", FieldKind::Note, label, std::move(value));
}

// Creates or replaces the file's content.
std::expected<void, bug::ReportError> write_whole(const std::filesystem::path& path,
                                                  std::string_view bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return std::unexpected(
            bug::ReportError::io(path.string() + ": " + std::system_category().message(errno)));
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Saved before fclose(), which may overwrite errno.
    const int error = errno;
    // fclose() stands first so that the file is closed after a failed write too. It is also tested
    // because buffered bytes may reach the disk only then; its errno is reported only if the write
    // itself had succeeded.
    if (std::fclose(file) != 0 || !written)
        return std::unexpected(bug::ReportError::io(
            path.string() + ": " + std::system_category().message(written ? errno : error)));
    return {};
}

// Reads the entry again by its id, so the saved envelope is the one in the folder now and not the
// listed copy. Both reads come before the first write, so a report that is gone from the folder
// creates no file.
std::expected<void, bug::ReportError> save_report(const OutboxDialogState& state,
                                                  const std::filesystem::path& path) {
    std::optional<bug::Entry> selected = selected_entry(state);
    if (!selected)
        return std::unexpected(bug::ReportError::no_report(""));
    const std::string& id = selected->envelope.id;
    auto entry = bug::read_outbox_entry(state.outbox.folder, id);
    if (!entry)
        return std::unexpected(entry.error());
    auto sealed = bug::read_sealed_report(state.outbox.folder, id);
    if (!sealed)
        return std::unexpected(sealed.error());
    if (auto written = write_whole(path, *sealed); !written)
        return written;
    auto envelope = bug::write_envelope_json(entry->envelope);
    if (!envelope)
        return std::unexpected(envelope.error());
    // The ending is added, not replaced: "a.vlbr" gets its envelope in "a.vlbr.json", the name
    // that save_report_to() tells the user.
    std::filesystem::path envelope_path = path;
    envelope_path += ".json";
    return write_whole(envelope_path, *envelope);
}

}  // namespace

std::shared_ptr<OutboxDialogState> OutboxDialogState::create(bug::ReportOutbox outbox) {
    auto state = std::make_shared<OutboxDialogState>();
    state->entries = list_or_none(outbox.folder);
    state->outbox = std::move(outbox);
    // check_outbox_now() passes this reference to the courier's callback. It can be set only once
    // the shared pointer exists, so a state has to come from create() for its list to refresh
    // after a check.
    state->self_ref = state;
    return state;
}

// The UTC day of a Unix time: 86,399 gives "1970-01-01" and 86,400 gives "1970-01-02". Negative
// times count as 0. Times after the year 9999 give an empty text, which keeps the year at four
// digits and the result within the buffer.
std::string report_date_text(int64_t seconds) {
    if (seconds > kLastDateSecond)
        return {};
    if (seconds < 0)
        seconds = 0;
    const std::chrono::sys_days day = std::chrono::floor<std::chrono::days>(
        std::chrono::sys_seconds(std::chrono::seconds(seconds)));
    const std::chrono::year_month_day date(day);
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return text;
}

// Returns a copy, so the caller can go on using it after the lock is released and the list is
// replaced. A selected id that is no longer in the list gives nothing, as if nothing were
// selected.
std::optional<bug::Entry> selected_entry(const OutboxDialogState& state) {
    std::lock_guard lock(state.mutex);
    if (!state.selected)
        return std::nullopt;
    for (const bug::Entry& entry : state.entries)
        if (entry.envelope.id == *state.selected)
            return entry;
    return std::nullopt;
}

void refresh_outbox_list(const std::weak_ptr<OutboxDialogState>& weak) {
    // The state may have gone while the courier was working; then there is no list left to update.
    const std::shared_ptr<OutboxDialogState> state = weak.lock();
    if (!state)
        return;
    // The folder is read before the lock is taken, so disk work does not hold up page(). The
    // selection is kept across the refresh.
    std::vector<bug::Entry> entries = list_or_none(state->outbox.folder);
    {
        std::lock_guard lock(state->mutex);
        state->checking = false;
        state->entries = std::move(entries);
    }
    bug::notify_change_listener(*state->listener);
}

OutboxDialog::OutboxDialog(std::shared_ptr<OutboxDialogState> state, ReportStarter starter)
    : state_(std::move(state)), starter_(std::move(starter)) {}

std::string OutboxDialog::title() {
    return std::string(kOutboxTitle);
}

port::ManagerPage OutboxDialog::page() {
    port::ManagerPage page;
    bool checking = false;
    {
        std::lock_guard lock(state_->mutex);
        for (const bug::Entry& entry : state_->entries)
            page.items.push_back(port::list_item_new(
                entry.envelope.id, entry.title + ": " + bug::status_text(entry.status)));
        page.selected_id = state_->selected;
        checking = state_->checking;
    }
    // Stands after the block above because selected_entry() locks the same mutex.
    if (std::optional<bug::Entry> entry = selected_entry(*state_)) {
        const bool needs_info = entry->status.kind == bug::Status::Kind::NeedsInfo;
        // Found out by reading the sealed file on each page, so Save Report is enabled only while
        // the folder still has it; the entry itself may stay listed longer.
        const bool saveable =
            bug::read_sealed_report(state_->outbox.folder, entry->envelope.id).has_value();
        std::vector<FormField>& rows = page.form;
        rows.push_back(form_field_new("", FieldKind::Heading, entry->title, ""));
        rows.push_back(note("Number:", bug::report_number(entry->envelope.id)));
        rows.push_back(note("Sent:", report_date_text(static_cast<int64_t>(entry->made))));
        rows.push_back(note("Status:", bug::status_text(entry->status)));
        if (needs_info) {
            rows.push_back(note("Question:", entry->status.detail));
            rows.push_back(form_field_with_button(note("", ""), "answer", "Answer…", true));
        }
        FormField keeps = note("", "The outbox keeps the sealed report until the intake has it.");
        keeps.muted = true;
        rows.push_back(form_field_with_button(std::move(keeps), "save", "Save Report…", saveable));
    }
    page.buttons.push_back(
        {.id = "check", .label = checking ? "Checking…" : "Check Now", .enabled = !checking});
    page.help = "No bug reports yet. " + state_->menu_name + " ▸ Report a Bug… sends one.";
    return page;
}

void OutboxDialog::select(std::string_view id) {
    {
        std::lock_guard lock(state_->mutex);
        state_->selected = std::string(id);
    }
    bug::notify_change_listener(*state_->listener);
}

// The buttons inside the form arrive here under their key, while the page's own Check Now button
// goes to pressed().
void OutboxDialog::edited(std::string_view key, std::string_view) {
    if (key == "answer")
        answer_question();
    else if (key == "save")
        ask_save_report();
}

void OutboxDialog::pressed(std::string_view id) {
    if (id == "check")
        check_outbox_now();
}

void OutboxDialog::searched(std::string_view) {}

void OutboxDialog::set_listener(port::ManagerListener listener) {
    bug::set_change_listener(*state_->listener, std::move(listener));
}

// A courier pass or an open file picker can still hold the state for a while, so the listener is
// removed here; otherwise a late refresh would call into a closed window.
void OutboxDialog::closed() {
    bug::clear_change_listener(*state_->listener);
}

void OutboxDialog::answer_question() {
    std::optional<bug::Entry> entry = selected_entry(*state_);
    // Checked again, because a refresh may have changed the entry since the page with the Answer
    // button was drawn.
    if (!entry || entry->status.kind != bug::Status::Kind::NeedsInfo)
        return;
    bug::BugReport report;
    report.title = "Re: " + entry->title;
    report.happened = "Asked: " + entry->status.detail + "\n\n";
    // The id ties the new report to the one that asked; the question itself is copied into the
    // text above.
    report.follows = entry->envelope.id;
    report.category = bug::BugCategory::Other;
    starter_(std::move(report));
}

void OutboxDialog::ask_save_report() {
    std::optional<bug::Entry> entry = selected_entry(*state_);
    if (!entry || !bug::read_sealed_report(state_->outbox.folder, entry->envelope.id))
        return;
    if (!starter_.dialogs)
        return;
    // The callback holds the state and the dialogs service, not this dialog, so the save still
    // works if the dialog is gone when the path arrives. No path means that nothing is saved.
    starter_.dialogs->ask_save_file(
        "Save Report", "bug-report-" + bug::report_number(entry->envelope.id) + ".vlbr",
        port::file_filter_new("Sealed bug reports", {"*.vlbr"}),
        [state = state_, dialogs = starter_.dialogs](std::optional<std::filesystem::path> path) {
            if (path)
                save_report_to(*state, *dialogs, *path);
        });
}

void OutboxDialog::check_outbox_now() {
    std::string id;
    {
        std::lock_guard lock(state_->mutex);
        // Test and set happen under one lock, so a second press during a check starts no second
        // pass. The flag stays set until refresh_outbox_list() runs.
        if (state_->checking)
            return;
        state_->checking = true;
        id = state_->selected.value_or(std::string());
    }
    // Lets the page show "Checking…" before the pass begins.
    bug::notify_change_listener(*state_->listener);
    bug::start_courier_pass(state_->outbox, std::move(id),
                            [weak = state_->self_ref](std::string) { refresh_outbox_list(weak); });
}

void save_report_to(const OutboxDialogState& state, port::Dialogs& dialogs,
                    const std::filesystem::path& path) {
    if (auto saved = save_report(state, path); !saved) {
        dialogs.show_error("The report could not be saved: " + saved.error().message());
        return;
    }
    dialogs.show_message("Save Report", "Report saved",
                         "The sealed report is in " + path.string() + ", and its envelope in " +
                             path.string() + ".json. Only the intake can open it.");
}

// Each opening creates a new state and so lists the folder afresh. A starter without an outbox
// shows the unwritable notice instead, and one without a dialogs service opens nothing.
void open_outbox_dialog(const ReportStarter& starter) {
    if (!starter.outbox) {
        show_outbox_unwritable(starter);
        return;
    }
    if (!starter.dialogs)
        return;
    starter.dialogs->open_manager(
        std::make_shared<OutboxDialog>(OutboxDialogState::create(*starter.outbox), starter));
}

}  // namespace velloran_ui_app::bug_report
