/*
 * Collects the contents of a bug report on a detached thread and hands the bundle to the form.
 * start_gathering() starts the thread; gather_bug_report() runs gather_bundle() there and posts
 * the result through the outbox's executor to report_gathered(). A failure to write report.json,
 * system.json or the selection ends the gathering with an error. Any other source that fails, such
 * as the log, the server or the library, is left out and the rest still goes.
 */
#include "velloran_ui_app/bug_report/gather.hpp"

#include <sodium.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>
#include <thread>
#include <utility>

#include "lib_base/log.hpp"
#include "lib_base/thread.hpp"
#include "lib_base/unicode.hpp"
#include "lib_base/uuid.hpp"
#include "lib_base/version.hpp"
#include "lib_ui_kit/ui_thread.hpp"
#include "velloran_client/client_error.hpp"
#include "velloran_client/rest/diagnostics.hpp"
#include "velloran_client/rest/export.hpp"
#include "velloran_ui_app/services/tabs.hpp"
#include "velloran_ui_session/handle.hpp"

namespace velloran_ui_app::bug_report {
namespace {

namespace bug = lib_bug_report;
namespace rest = velloran_client::rest;

std::string errno_text(int error) {
    return std::system_category().message(error);
}

// The whole file; the error's text when it cannot be read.
std::expected<std::string, std::string> read_whole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::unexpected(errno_text(errno));
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Reaching the end of the file is the normal way out of the read; only bad() means that it
    // broke off, and then an error is returned instead of a shortened file.
    if (in.bad())
        return std::unexpected(errno_text(errno));
    return bytes;
}

// Standard base 64 with canonical "=" padding.
std::expected<std::string, std::string> decode_base64(std::string_view text) {
    // Four characters decode to at most three bytes, and the extra three cover a length that is
    // not a multiple of four. "TWE=" gets room for 6 bytes and decodes to 2.
    std::string bytes(text.size() / 4 * 3 + 3, '\0');
    size_t length = 0;
    // With no characters to ignore and no end pointer, libsodium refuses a blank, a line break or
    // trailing text instead of skipping it.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(),
                          text.size(), nullptr, &length, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        return std::unexpected(std::string("the text is not canonical standard base 64"));
    // Drops the unused room, which would otherwise stay as zero bytes at the end of the file.
    bytes.resize(length);
    return bytes;
}

// The project list comes from the diagnostics, so without them no project file can be fetched
// either.
void add_diagnostics(bug::ReportBundle& bundle, const rest::ApiClient& client) {
    auto diagnostics = rest::fetch_diagnostics(client);
    if (!diagnostics) {
        warn_left_without("the server's diagnostics",
                          velloran_client::fmt_client_error(diagnostics.error()));
        return;
    }
    bug::add_attachment(
        bundle, "trail.json",
        bug::redact_home(velloran_client::records::write_diagnostics(*diagnostics), bundle.home),
        true);
    // A project that cannot be fetched or decoded is skipped with a warning, and the following
    // ones are still tried.
    for (const auto& project : diagnostics->projects) {
        auto file = rest::fetch_project_file(client, project.project_id);
        if (!file) {
            warn_left_without(project.name, velloran_client::fmt_client_error(file.error()));
            continue;
        }
        auto bytes = decode_base64(file->vlrn_base64);
        if (!bytes) {
            warn_left_without(project.name, bytes.error());
            continue;
        }
        // The project's id in front keeps two projects with the same file name apart.
        bug::add_attachment(
            bundle, "state/" + project.project_id + "-" + safe_name(file->file_name, bundle.home),
            std::move(*bytes), false);
    }
}

void add_crash_report(bug::ReportBundle& bundle, const std::filesystem::path& path) {
    auto text = read_whole(path);
    // Invalid UTF-8 is turned into the same kind of error as a failed read, so the one branch
    // below handles both.
    if (text && !lib_base::unicode::is_valid_utf8(*text))
        text = std::unexpected(std::string("the file is not valid UTF-8"));
    if (!text) {
        warn_left_without(path.string(), text.error());
        return;
    }
    bug::add_attachment(bundle, "crash.json", bug::redact_home(*text, bundle.home), false);
}

void add_gcode(bug::ReportBundle& bundle, services::tabs::SessionHandle& session) {
    // A refusal by begin_call() and a failed request both end in this one result, so there is a
    // single failure path and no request is sent after a refusal.
    auto answer = [&]() -> rest::ClientResult<velloran_client::records::GcodeExportDto> {
        if (auto allowed = session.begin_call("export_gcode"); !allowed)
            return std::unexpected(std::move(allowed.error()));
        return rest::request_gcode_export(
            *session.core().client, session.project_id(),
            {.z_datum = std::nullopt, .per_tool_files = std::nullopt, .include_gcode = true});
    }();
    if (!answer) {
        lib_base::log::info(kGatherTarget, "a bug report goes without G-code: {}",
                            velloran_client::fmt_client_error(answer.error()));
        return;
    }
    for (const auto& program : answer->programs) {
        if (!program.gcode)
            continue;
        bug::add_attachment(bundle, "state/gcode/" + safe_name(program.name, bundle.home) + ".nc",
                            bug::redact_home(*program.gcode, bundle.home), false);
    }
}

}  // namespace

GatherFacts process_facts() {
    return {.version = std::string(lib_base::kProgramVersion), .environment = process_environment};
}

// A log that does not exist yet gives an empty text, not an error; a log that exists but cannot be
// opened or read gives the error's text.
std::expected<std::string, std::string> read_log_tail(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // Copied at once, because the exists() call below may change errno. The overload with an
        // error code is used so that the check does not throw.
        const int error = errno;
        std::error_code missing;
        if (error == ENOENT || !std::filesystem::exists(path, missing))
            return std::string();
        return std::unexpected(errno_text(error));
    }
    in.seekg(0, std::ios::end);
    const std::streamoff length = in.tellg();
    if (length < 0)
        return std::unexpected(std::string("cannot read the length of the log"));
    const uint64_t size = static_cast<uint64_t>(length);
    // With a limit of 100 bytes, a log of 250 is read from byte 150 and a log of 80 from byte 0;
    // the comparison keeps the unsigned subtraction from wrapping.
    const uint64_t start = size >= kLogTailBytes ? size - kLogTailBytes : 0;
    in.seekg(static_cast<std::streamoff>(start), std::ios::beg);
    if (!in)
        return std::unexpected(std::string("cannot move in the log"));
    // To the end as the file stands now: the logger may still append.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return std::unexpected(errno_text(errno));
    // The start may fall inside a multi-byte character. The conversion makes such bytes valid
    // text, and the step below removes them with the rest of the first line.
    std::string text = lib_base::unicode::lossy_utf8(bytes);
    // Only a shortened log loses its first line, which is probably cut. At exactly the limit the
    // read began at byte 0, so nothing is dropped. A tail without a line feed is one cut line and
    // becomes empty.
    if (size > kLogTailBytes) {
        const size_t line_feed = text.find('\n');
        text = line_feed == std::string::npos ? std::string() : text.substr(line_feed + 1);
    }
    return text;
}

std::expected<bug::ReportBundle, bug::ReportError> gather_bundle(const ReportSnapshot& snapshot,
                                                                 const bug::BugReport& draft,
                                                                 const GatherFacts& facts) {
    const SystemInfo system = make_system_info(facts.version, facts.environment);
    // The home folder is set before anything is attached, because the redact_home() calls below
    // take it from the bundle.
    bug::ReportBundle bundle{
        .app = std::string(kReportApp),
        .version = facts.version,
        .attachments = {},
        .home = home_folder(facts.environment),
        .id = lib_base::Uuid::new_v4(),
    };
    if (auto written = bug::write_report_json(bundle, draft); !written)
        return std::unexpected(written.error());
    auto system_json = write_system_json(system);
    if (!system_json)
        return std::unexpected(system_json.error());
    bug::add_attachment(bundle, "system.json", bug::redact_home(*system_json, bundle.home), true);

    if (auto log = read_log_tail(snapshot.data_dir / "velloran.log"))
        bug::add_attachment(bundle, "log", bug::redact_home(*log, bundle.home), true);
    else
        warn_left_without("the log", log.error());

    if (snapshot.client)
        add_diagnostics(bundle, *snapshot.client);
    // The test is needed because back() on an empty vector is undefined. Of several crash reports,
    // only the last in the list is attached.
    if (!snapshot.crash_reports.empty())
        add_crash_report(bundle, snapshot.crash_reports.back());
    if (snapshot.session)
        add_gcode(bundle, *snapshot.session);
    if (auto added = add_json_entry(bundle, "state/selection.json", snapshot.selection, false);
        !added)
        return std::unexpected(added.error());

    if (auto library = read_whole(snapshot.data_dir / "library.db"))
        bug::add_attachment(bundle, "library/library.db", std::move(*library), false);
    else
        lib_base::log::info(kGatherTarget, "a bug report goes without the library: {}",
                            library.error());
    // Preferences that cannot be read or are not valid UTF-8 are left out without a log line.
    if (auto preferences = read_whole(snapshot.data_dir / "preferences.toml");
        preferences && lib_base::unicode::is_valid_utf8(*preferences))
        bug::add_attachment(bundle, "library/preferences.toml",
                            bug::redact_home(*preferences, bundle.home), false);

    if (snapshot.canvas_png)
        bug::add_attachment(bundle, "screenshots/canvas.png", *snapshot.canvas_png, false);
    for (const view::WindowCapture& picture : snapshot.window_pictures)
        bug::add_attachment(bundle, "screenshots/" + safe_name(picture.name, bundle.home) + ".png",
                            std::string(picture.png.begin(), picture.png.end()), false);
    return bundle;
}

void gather_bug_report(GatherInput input, const GatherFacts& facts) {
    auto result = gather_bundle(input.snapshot, input.draft, facts);
    // The snapshot's buffers and its client and session go before the
    // hand-over.
    input.snapshot = ReportSnapshot{};
    // Without an executor there is no way to hand the result to the form, so it is dropped.
    if (!input.outbox.executor)
        return;
    // The form is locked inside the task, not before it is posted, so a form that went away in the
    // meantime is noticed and the bundle is discarded.
    input.outbox.executor([form = std::move(input.form), result = std::move(result)]() mutable {
        if (std::shared_ptr<bug::ReportForm> open = form.lock())
            bug::report_gathered(*open, std::move(result));
    });
}

void gather_task_main(GatherInput input) {
    gather_bug_report(std::move(input), process_facts());
}

// The input is moved into the thread's function before the thread starts, so it is used up even
// when an error comes back; another try needs a new input.
std::expected<void, std::string> start_gathering(GatherInput input) {
    try {
        std::thread([input = std::move(input)]() mutable {
            lib_base::set_current_thread_name(std::string(kGatherThread));
            gather_task_main(std::move(input));
        }).detach();
    } catch (const std::system_error& failure) {
        return std::unexpected(failure.code().message());
    }
    return {};
}

}  // namespace velloran_ui_app::bug_report
