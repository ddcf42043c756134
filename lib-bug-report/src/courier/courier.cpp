/*
 * Carries the outbox's reports to the intake and brings their status back. A sweep lists the
 * entries, uploads those still sending, polls the others until their status is final, and rewrites
 * an entry when its status has changed. The same sweep serves a background thread that repeats it
 * at an interval and a one-time pass that then posts one report's status text through the
 * executor. Both work on the folder's files and keep no state of their own between sweeps.
 */
#include "lib_bug_report/courier.hpp"

#include <system_error>
#include <thread>

#include "lib_base/log.hpp"
#include "lib_base/unicode.hpp"
#include "lib_bug_report/form.hpp"
#include "lib_bug_report/intake_settings.hpp"

namespace lib_bug_report {

namespace {

// NeedsInfo and Known are not final: such entries are still polled, since a later answer may
// differ.
bool is_final(Status::Kind kind) {
    return kind == Status::Kind::Fixed || kind == Status::Kind::NotABug;
}

std::string_view trim(std::string_view text) {
    constexpr std::string_view kSpace = " \t\r\n\f\v";
    const size_t first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos)
        return {};
    // For " ok\n" first is 1 and the last match 2, so the length is 2. The second search cannot
    // fail once the first has found a character.
    return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// The stored status picks the request: Sending uploads the sealed file, any other status polls by
// id. The upload carries just the token's hash; the token itself goes out with the poll. If an
// upload's answer is lost, the entry stays Sending and the next sweep posts the same id again.
std::expected<IntakeAnswer, ReportError> ask_intake(const std::filesystem::path& folder,
                                                    std::string_view base_url, const Entry& entry,
                                                    bool& skipped) {
    skipped = false;
    if (entry.status.kind == Status::Kind::Sending) {
        auto sealed = read_sealed_report(folder, entry.envelope.id);
        if (!sealed) {
            skipped = true;
            return std::unexpected(sealed.error());
        }
        const Envelope& e = entry.envelope;
        return send_intake_request("POST", std::string(base_url) + "/api/report",
                                   {
                                       {"X-Velloran-Client", "1"},
                                       {"Content-Type", "application/octet-stream"},
                                       {"X-Report-Id", e.id},
                                       {"X-Report-App", e.app},
                                       {"X-Report-Version", e.version},
                                       {"X-Report-Size", std::to_string(e.size)},
                                       {"X-Report-Sha256", e.sha256},
                                       {"X-Report-Token-Hash", e.token_hash},
                                   },
                                   *sealed);
    }
    return send_intake_request("GET", std::string(base_url) + "/api/report/" + entry.envelope.id,
                               {{"X-Velloran-Client", "1"}, {"X-Report-Token", entry.token}}, {});
}

void log_sweep_failure(const ReportError& error) {
    lib_base::log::warn(kCourierTarget, "the bug report outbox cannot be read: {}",
                        error.message());
}

}  // namespace

std::expected<ReportOutbox, ReportError> open_report_outbox(const std::filesystem::path& data_dir,
                                                            Executor executor) {
    const std::filesystem::path folder = data_dir / "reports";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // One error code serves both calls, so permissions are set only after the folder exists and
    // the first failure is the one reported.
    if (!ec) {
        // The entries hold bearer tokens: the folder is the user's alone.
        std::filesystem::permissions(folder, static_cast<std::filesystem::perms>(kOutboxFolderMode),
                                     ec);
    }
    if (ec)
        return std::unexpected(ReportError::io(ec.message()));
    // Crash reports and sealed reports share this folder. The base URL is read once here; sweeps
    // use this copy, not the environment.
    return ReportOutbox{folder, folder, intake_base_url(), std::move(executor)};
}

std::expected<Status, ReportError> answer_to_status(const IntakeAnswer& answer) {
    // The body can hold any bytes; it is made valid UTF-8 before it enters an error text or the
    // JSON reader.
    const std::string body = lib_base::unicode::lossy_utf8(answer.body);
    // A 503 with the body " busy\n" becomes the intake error "503: busy".
    if (answer.status < 200 || answer.status > 299)
        return std::unexpected(
            ReportError::intake(std::to_string(answer.status) + ": " + std::string(trim(body))));
    auto status = read_status_json(body);
    if (!status)
        return std::unexpected(
            ReportError::intake("an answer that is not a status: " + status.error().message()));
    return status;
}

// Trouble with the intake passes over one entry, while a failure to read, write or remove local
// files ends the sweep with an error.
std::expected<void, ReportError> sweep_outbox(const std::filesystem::path& folder,
                                              std::string_view base_url) {
    auto entries = list_outbox_entries(folder);
    if (!entries)
        return std::unexpected(entries.error());
    for (const Entry& entry : *entries) {
        if (is_final(entry.status.kind))
            continue;
        bool skipped = false;
        auto answer = ask_intake(folder, base_url, entry, skipped);
        // The entry stays as it was, so the next sweep asks again.
        if (!answer)
            continue;
        auto status = answer_to_status(*answer);
        // The detail is compared too: NeedsInfo with a new text counts as a change and is written.
        if (!status || *status == entry.status)
            continue;
        // The list was read before a request that can take long; the fresh copy keeps what else
        // may have changed in the entry since then.
        auto current = read_outbox_entry(folder, entry.envelope.id);
        if (!current)
            return std::unexpected(current.error());
        // Relies on the order of Status::Kind: from Stored on the copy goes, for Sending and
        // Received it stays. Removing a file that is already gone is no error, so later status
        // changes pass here as well.
        if (status->kind > Status::Kind::Received) {
            // The intake holds the report: its sealed copy is no longer needed.
            std::error_code ec;
            std::filesystem::remove(outbox_sealed_path(folder, entry.envelope.id), ec);
            if (ec)
                return std::unexpected(ReportError::io(ec.message()));
        }
        current->status = std::move(*status);
        if (auto written = write_outbox_entry(folder, *current); !written)
            return std::unexpected(written.error());
    }
    return {};
}

lib_base::NamedThread start_outbox_courier(const ReportOutbox& outbox) {
    try {
        return lib_base::NamedThread(
            "bug-report-outbox",
            [folder = outbox.folder, base = outbox.base_url](const lib_base::StopSignal& stop) {
                // The first sweep runs at once, the wait comes after it. A failed sweep is logged
                // and the loop goes on.
                do {
                    if (auto swept = sweep_outbox(folder, base); !swept)
                        log_sweep_failure(swept.error());
                } while (!stop.wait_for(kCourierSweepInterval));
            });
    } catch (const std::system_error& failure) {
        lib_base::log::warn(kCourierTarget, "cannot start the bug report outbox: {}",
                            failure.code().message());
        return {};
    }
}

void run_courier_pass(const ReportOutbox& outbox, const std::string& id,
                      PassCompletion completion) {
    if (auto swept = sweep_outbox(outbox.folder, outbox.base_url); !swept)
        log_sweep_failure(swept.error());
    // Read back after the sweep, so the text shows what is stored, even when the sweep failed.
    auto entry = read_outbox_entry(outbox.folder, id);
    std::string text = entry ? status_text(entry->status) : entry.error().message();
    if (outbox.executor) {
        outbox.executor([completion = std::move(completion), text = std::move(text)]() mutable {
            completion(std::move(text));
        });
    }
}

void start_courier_pass(const ReportOutbox& outbox, std::string id, PassCompletion completion) {
    try {
        // Nobody waits for a pass: it ends after posting its completion.
        std::thread([outbox, id = std::move(id), completion = std::move(completion)]() mutable {
            // The thread owns its copies of outbox, id and completion; nothing here refers to the
            // caller's objects.
            lib_base::set_current_thread_name("bug-report-send");
            run_courier_pass(outbox, id, std::move(completion));
        }).detach();
    } catch (const std::system_error& failure) {
        lib_base::log::warn(kCourierTarget, "cannot start sending bug reports: {}",
                            failure.code().message());
    }
}

// The form may have been closed while the pass ran; the weak pointer then yields nothing and the
// text is dropped.
void show_sent_status(const std::weak_ptr<ReportForm>& weak, const std::string& text) {
    const std::shared_ptr<ReportForm> form = weak.lock();
    if (!form)
        return;
    {
        std::lock_guard lock(form->mutex);
        // The user may have moved the form on to another phase; the text is for Sent alone.
        if (auto* sent = std::get_if<ReportPhase::Sent>(&form->state.phase))
            sent->status_text = text;
    }
    // Called after the lock is released, so a listener that locks the form's mutex does not
    // deadlock.
    notify_change_listener(*form->slot);
}

}  // namespace lib_bug_report
