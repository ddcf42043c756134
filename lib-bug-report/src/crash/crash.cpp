/*
 * Turns a fatal error into a JSON report on disk, and later lists such reports and sets them
 * aside. install_crash_hook registers a callback that runs write_crash_report, which gathers the
 * facts, renders them as text and writes a file named after the time in milliseconds.
 * list_crash_reports finds files by that same name pattern, so the prefix and extension have to
 * change in both places together. keep_crash_reports moves the reports a form offered into a
 * subfolder.
 */
#include "lib_bug_report/crash.hpp"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <system_error>

#define BOOST_STACKTRACE_USE_BACKTRACE
#include <boost/stacktrace.hpp>
#include <nlohmann/json.hpp>

#include "lib_base/log.hpp"
#include "lib_base/thread.hpp"
#include "lib_base/unicode.hpp"
#include "lib_bug_report/form.hpp"

namespace lib_bug_report::crash {

namespace {

// A clock set before 1970 gives a negative count, which becomes 0 so that the cast can't turn it
// into a huge stamp.
uint64_t now_ms() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    return ms < 0 ? 0 : static_cast<uint64_t>(ms);
}

// ASCII case is ignored, so "crash-5.json" and "crash-5.JSON" both pass. A name whose only dot
// comes first, such as ".json", counts as having no extension.
bool is_json_extension(std::string_view name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || name == "..")
        return false;
    const std::string_view extension = name.substr(dot + 1);
    if (extension.size() != 4)
        return false;
    for (size_t i = 0; i < 4; ++i) {
        char c = extension[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
        if (c != "json"[i])
            return false;
    }
    return true;
}

}  // namespace

void install_crash_hook(std::filesystem::path data_dir, std::string version) {
    // Shared with the lambda below, so the state lives as long as the installed hook and outlasts
    // this call.
    auto hook = std::make_shared<CrashHook>();
    hook->data_dir = std::move(data_dir);
    hook->version = std::move(version);
    // The previous hook is taken out of the slot in the same exchange that
    // installs ours, then kept in our state.
    auto previous = lib_base::exchange_fatal_hook(
        [hook](const lib_base::FatalError& error) { write_crash_report(*hook, error); });
    hook->previous = std::move(previous);
}

CrashReport make_crash_report(const std::string& version, const lib_base::FatalError& error) {
    CrashReport report;
    report.version = version;
    report.at_ms = now_ms();
    // The trace is of the calling thread at this point, so the reporting code's own frames come
    // first. Taken on another thread, it would show the wrong stack.
    report.backtrace = boost::stacktrace::to_string(boost::stacktrace::stacktrace());
    report.thread = lib_base::given_thread_name().value_or("unnamed");
    report.message = error.message.value_or("panicked");
    report.location = error.position.to_string();
    return report;
}

std::string crash_report_text(const CrashReport& report) {
    nlohmann::ordered_json object;
    object["version"] = report.version;
    object["at_ms"] = report.at_ms;
    object["thread"] = report.thread;
    object["message"] = report.message;
    object["location"] = report.location;
    object["backtrace"] = report.backtrace;
    // The replace handler swaps invalid UTF-8 for U+FFFD. The default handler would throw, and the
    // whole report would be lost over one bad byte.
    return object.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void write_crash_report(const CrashHook& hook, const lib_base::FatalError& error) {
    try {
        const CrashReport report = make_crash_report(hook.version, error);
        const std::string text = crash_report_text(report);
        std::error_code ec;
        std::filesystem::create_directories(hook.data_dir, ec);
        if (ec) {
            lib_base::log::error(kCrashTarget, "could not write the crash report to {}: {}",
                                 hook.data_dir.string(), ec.message());
        } else {
            const auto path = hook.data_dir / ("crash-" + std::to_string(report.at_ms) + ".json");
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(text.data(), static_cast<std::streamsize>(text.size()));
            // Pushes the buffered bytes out now, so that a full disk shows in the check below and
            // not unseen in the destructor.
            out.flush();
            if (!out) {
                // The stream tells only that it failed, so errno supplies the cause. EIO stands in
                // for zero, which would read as success.
                const std::error_code cause(errno ? errno : EIO, std::generic_category());
                lib_base::log::error(kCrashTarget, "could not write the crash report to {}: {}",
                                     hook.data_dir.string(), cause.message());
            }
        }
    } catch (const std::exception& failure) {
        lib_base::log::error(kCrashTarget, "could not write the crash report to {}: {}",
                             hook.data_dir.string(), failure.what());
    }
    // Placed after the try block, so the earlier hook still runs when writing the report failed
    // and was logged.
    if (hook.previous)
        hook.previous(error);
}

// A folder that can't be opened gives an empty list, and an error midway keeps the reports found
// so far.
std::vector<std::filesystem::path> list_crash_reports(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> found;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec)
        return found;
    for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
        if (ec)
            break;
        const std::string name = it->path().filename().string();
        if (!lib_base::unicode::is_valid_utf8(name))
            continue;
        if (name.starts_with("crash-") && is_json_extension(name))
            found.push_back(folder / name);
    }
    // Paths sort as text, so stamps with the same number of digits come out oldest first.
    std::sort(found.begin(), found.end());
    return found;
}

void keep_crash_reports(const ReportForm& form) {
    // Done before the early returns, so the listener is dropped even when there is nothing to
    // move.
    clear_change_listener(*form.slot);
    if (form.crash_reports.empty())
        return;
    const std::filesystem::path kept = form.outbox.crash_folder / "crashes";
    std::error_code ec;
    std::filesystem::create_directories(kept, ec);
    if (ec) {
        lib_base::log::warn(kCrashTarget, "cannot keep the crash reports in {}: {}", kept.string(),
                            ec.message());
        return;
    }
    for (const std::filesystem::path& offered : form.crash_reports) {
        if (!offered.has_filename())
            continue;
        // Each rename sets or clears ec anew, so one failure is logged and the loop goes on.
        std::filesystem::rename(offered, kept / offered.filename(), ec);
        if (ec)
            lib_base::log::warn(kCrashTarget, "cannot set {} aside: {}", offered.string(),
                                ec.message());
    }
}

}  // namespace lib_bug_report::crash
