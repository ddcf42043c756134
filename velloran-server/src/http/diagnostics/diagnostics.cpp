/*
 * Builds two answers for looking into a running server: a JSON document of build data, recent
 * calls, captured exceptions and open projects, and a base64 copy of one open project's file. Both
 * find projects through the shared registry and read a session under its own locks, holding each
 * for a limited step and assembling the JSON afterwards. Paths below the user's home folder are
 * shown with a tilde. Names and paths are turned into valid UTF-8 on the way, and the final dump
 * replaces any bad bytes that remain.
 */
#include "velloran_server/http/diagnostics/diagnostics.hpp"

#include <sodium.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <mutex>
#include <shared_mutex>
#include <system_error>
#include <vector>

#include "common/json_text.hpp"
#include "http/support/path_params.hpp"
#include "lib_base/log.hpp"
#include "lib_base/uuid.hpp"
#include "rid_uri/project/project_save.hpp"
#include "velloran_server/core/events.hpp"
#include "velloran_server/http/support/response.hpp"
#include "velloran_server/launch/build_info.hpp"

namespace velloran_server::http::diagnostics {

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using server::ApiRequest;
using server::ApiResponse;
using support::ErrorCode;

std::string text_of(const fs::path& path) {
    return velloran_server::detail::to_valid_utf8(path.string());
}

// A start that is not before the current reading gives 0, so the result is never negative.
int64_t uptime_ms(std::chrono::steady_clock::time_point started) {
    const auto now = std::chrono::steady_clock::now();
    if (now <= started)
        return 0;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - started);
    return std::min<int64_t>(elapsed.count(), std::numeric_limits<int64_t>::max());
}

Json call_to_value(const filters::Call& call) {
    Json out = Json::object();
    out["at_ms"] = call.at_ms;
    out["operation"] = call.operation;
    out["method"] = call.method;
    out["path"] = velloran_server::detail::to_valid_utf8(call.path);
    out["status"] = call.status;
    out["duration_ms"] = call.duration_ms;
    // A call without an error still carries the key, with null, so every entry has the same
    // members.
    out["error"] = call.error ? Json(velloran_server::detail::to_valid_utf8(*call.error)) : Json();
    return out;
}

std::string base64(const std::string& bytes) {
    if (bytes.empty())
        return {};
    // The length macro counts the terminating NUL as well. Four bytes encode to 8 characters, so
    // the buffer is 9 long and is cut back to 8 below.
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
}

ApiResponse not_written(std::string_view reason) {
    return support::error_response(500, ErrorCode::Internal,
                                   "the project could not be written: " + std::string(reason));
}

std::expected<std::string, std::string> read_whole_file(const fs::path& path) {
    // Cleared first, so that a value left by some earlier call is not reported as the reason for
    // this failure.
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    std::string bytes;
    if (in)
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!in.is_open() || in.bad()) {
        // The stream library need not set errno; a plain input/output error then stands in, so the
        // message is never the text for "no error".
        const int code = errno != 0 ? errno : EIO;
        return std::unexpected(std::error_code(code, std::generic_category()).message());
    }
    return bytes;
}

}  // namespace

// Compares whole components, not characters: with home /home/u, the path /home/u/a/b becomes
// ~/a/b, while /home/u2/a is left as it is. The comparison is purely textual, so links and ".."
// are not resolved. The home folder itself becomes "~/".
std::string tilde_path(const fs::path& path, const std::optional<fs::path>& home) {
    if (home && !home->empty()) {
        auto at = path.begin();
        bool under = true;
        for (const auto& component : *home) {
            if (component.empty())
                continue;  // a trailing separator of the home folder
            if (at == path.end() || *at != component) {
                under = false;
                break;
            }
            ++at;
        }
        if (under) {
            std::string out = "~";
            out += fs::path::preferred_separator;
            bool first = true;
            for (; at != path.end(); ++at) {
                // A trailing separator shows up as an empty component; skipping it avoids a stray
                // separator at the end of the text.
                if (at->empty())
                    continue;
                if (!first)
                    out += fs::path::preferred_separator;
                out += at->string();
                first = false;
            }
            return velloran_server::detail::to_valid_utf8(out);
        }
    }
    return text_of(path);
}

// An unset and an empty HOME count the same; tilde_path then gives paths in full.
std::optional<fs::path> home_folder() {
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0')
        return std::nullopt;
    return fs::path(home);
}

// The values are read in separate steps, not as one snapshot: a change made in between can put an
// event in the list that is newer than the revision reported beside it.
Json project_diagnostics(const std::string& id, core::session::ProjectSession& session,
                         const std::optional<fs::path>& home) {
    size_t undo_depth = 0;
    size_t redo_depth = 0;
    {
        // Shared, so other readers go on. The block ends before state_mutex is taken below, so
        // this function never holds the two together.
        std::shared_lock read(session.write_lock);
        undo_depth = session.history.undo.size();
        redo_depth = session.history.redo.size();
    }
    const std::string name = session.project()->name();
    const auto save_path = core::session::session_save_path(session);
    const bool dirty = session.dirty.load();
    const int64_t revision = session.revision();
    std::vector<core::session::LoggedEvent> events;
    {
        std::lock_guard state(session.state_mutex);
        const auto& log = session.log.events;
        // Capping the count at the log's size keeps the start iterator inside the log: a log of 3
        // events under a larger limit gives 3 and is copied whole. The copy keeps log order and
        // lets the JSON be built after the mutex is released.
        const size_t count = std::min(kDiagnosticsEventLimit, log.size());
        events.assign(log.end() - static_cast<std::ptrdiff_t>(count), log.end());
    }

    Json out = Json::object();
    out["project_id"] = id;
    out["name"] = velloran_server::detail::to_valid_utf8(name);
    out["save_path"] = save_path ? Json(tilde_path(*save_path, home)) : Json();
    out["dirty"] = dirty;
    out["revision"] = revision;
    out["undo_depth"] = undo_depth;
    out["redo_depth"] = redo_depth;
    Json listed = Json::array();
    for (const auto& logged : events) {
        Json entry = Json::object();
        entry["revision"] = logged.revision;
        entry["kind"] = core::event_type_name(*logged.event);
        listed.push_back(std::move(entry));
    }
    out["events"] = std::move(listed);
    return out;
}

ApiResponse get_diagnostics(const DiagnosticsState& state, const ApiRequest&) {
    const auto home = home_folder();
    auto open = state.registry->snapshot_open_projects();
    // Sorted by id, so the list does not depend on the order in which the registry hands the
    // projects out.
    std::sort(open.begin(), open.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    Json projects = Json::array();
    for (const auto& [id, session] : open)
        projects.push_back(project_diagnostics(id, *session, home));

    Json server = Json::object();
    server["version"] = launch::kBuildVersion;
    server["os"] = launch::kBuildOs;
    server["arch"] = launch::kBuildArch;
    server["uptime_ms"] = uptime_ms(state.started);
    server["library"] = tilde_path(state.library_db, home);

    Json calls = Json::array();
    // The call record and the exception store are both optional; without one, its list is still
    // present but empty.
    if (state.calls) {
        for (const auto& call : state.calls->snapshot())
            calls.push_back(call_to_value(call));
    }
    Json exceptions = Json::array();
    if (state.exceptions) {
        for (const auto& record : state.exceptions->recent_captures(kDiagnosticsCaptureLimit,
                                                                    std::nullopt, std::nullopt))
            exceptions.push_back(core::exceptions::to_json_value(record));
    }

    Json document = Json::object();
    document["server"] = std::move(server);
    document["calls"] = std::move(calls);
    document["exceptions"] = std::move(exceptions);
    document["projects"] = std::move(projects);
    // The default error handler throws on invalid UTF-8. Replacing bad bytes keeps one odd string,
    // such as in a captured exception, from losing the whole document.
    return support::json_response(200,
                                  document.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// Saves a temporary copy of the project as it is in memory, reads it back, deletes it and sends
// the bytes. The project's own file is not what is read.
ApiResponse get_project_file(const DiagnosticsState& state, const ApiRequest& request) {
    const std::string id = support::path_param(request, "project_id");
    const auto session = state.registry->lookup_open_project(id);
    if (!session)
        return support::no_such("project", id);
    std::error_code error;
    fs::create_directories(state.import_staging, error);
    if (error)
        return not_written(error.message());
    // A fresh UUID per request keeps two requests running at once from writing to the same file.
    const fs::path copy =
        state.import_staging / ("report-" + lib_base::Uuid::new_v4().simple() + ".vlrn");

    std::expected<std::string, std::string> bytes;
    {
        // The journal lock is taken before the write lock. Code that needs both must keep this
        // order, or two threads can each wait for the other.
        std::lock_guard journal(session->journal_lock);
        std::shared_lock read(session->write_lock);
        if (auto written = rid_uri::project::save_project_copy(session->project(), copy); !written)
            bytes = std::unexpected(written.error().to_string());
        else
            bytes = read_whole_file(copy);
    }
    // Runs before the result is looked at, so a failed save or read leaves no copy behind either.
    // A file that was never created is no error, and one that cannot be removed is only logged:
    // the answer is still sent.
    if (!fs::remove(copy, error) && error && error != std::errc::no_such_file_or_directory) {
        lib_base::log::warn(kDiagnosticsTarget, "could not remove {}: {}", copy.string(),
                            error.message());
    }
    if (!bytes)
        return not_written(bytes.error());

    Json answer = Json::object();
    answer["file_name"] =
        velloran_server::detail::to_valid_utf8(session->project()->name()) + ".vlrn";
    answer["vlrn_base64"] = base64(*bytes);
    return support::json_response(200, answer.dump(-1, ' ', false, Json::error_handler_t::replace));
}

}  // namespace velloran_server::http::diagnostics
