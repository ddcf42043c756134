/*
 * Reads canvas data from the server and provides the one background thread such reads can run on.
 * The read functions block and return either a value or the error as text; most go through
 * guarded, which asks guard_blocking_call before making the request. They do not switch threads
 * themselves: a caller wraps them in a task and hands it to submit_canvas_fetch. The process-wide
 * CanvasFetchSlot starts its thread on first use and runs tasks on the caller if that fails.
 */
#include "velloran_ui_app/canvas/fetch.hpp"

#include <utility>

#include "lib_base/log.hpp"
#include "velloran_client/rest/operation_calls.hpp"
#include "velloran_client/rest/operations.hpp"
#include "velloran_client/rest/toolpaths.hpp"
#include "velloran_ui_session/ui_thread.hpp"

namespace velloran_ui_app::canvas {

namespace rest = velloran_client::rest;
using velloran_client::ClientError;
using velloran_client::fmt_client_error;

namespace {

// Whole leaves the switch and becomes nullopt, so the request names no single side.
std::optional<rest::ToolpathSide> client_side(ToolpathSide side) {
    switch (side) {
        case ToolpathSide::Front:
            return rest::ToolpathSide::Front;
        case ToolpathSide::Back:
            return rest::ToolpathSide::Back;
        case ToolpathSide::Whole:
            break;
    }
    return std::nullopt;
}

// The guard under the read's own name, then the call; any failure as text.
template <class T, class Call>
FetchResult<T> guarded(std::string_view call_name, Call call) {
    // A refusal ends the read before call runs, so no request is made.
    if (auto ok = velloran_ui_session::guard_blocking_call(call_name); !ok)
        return std::unexpected(fmt_client_error(ok.error()));
    rest::ClientResult<T> result = call();
    if (!result)
        return std::unexpected(fmt_client_error(result.error()));
    return std::move(*result);
}

const rest::ApiClient& client_of(const SessionHandle& session) {
    return *session.core().client;
}

}  // namespace

CanvasFetchSlot::CanvasFetchSlot(SpawnFetch spawn) : spawn_(std::move(spawn)) {}

std::shared_ptr<lib_ui_kit::TaskThread> CanvasFetchSlot::thread() {
    // Once covers failure too: if the spawn returns an error, thread_ stays null for the life of
    // the slot, the error is logged one time, and later calls get null without another try.
    std::call_once(started_, [this] {
        auto thread = spawn_ ? spawn_() : lib_ui_kit::spawn_task_thread("velloran-canvas-fetch");
        if (!thread) {
            lib_base::log::error(kCanvasTarget, "cannot start the canvas fetch thread: {}",
                                 thread.error().message());
            return;
        }
        thread_ = std::move(*thread);
    });
    // call_once orders the write before every return here.
    return thread_;
}

void CanvasFetchSlot::submit(lib_ui_kit::Task task) {
    // With a thread the task may still be queued when submit returns; without one it has already
    // run, on the caller. Tasks must be able to cope with both.
    if (const auto thread = this->thread()) {
        // The slot never stops its thread, so the post is never dropped.
        lib_ui_kit::post_task(*thread, std::move(task));
        return;
    }
    task();
}

namespace {
CanvasFetchSlot& process_slot() {
    // Never destroyed: refreshes may still be submitted while static
    // objects are torn down.
    static auto* const slot = new CanvasFetchSlot();
    return *slot;
}
}  // namespace

// Calling this ahead of the first submit gets the thread started early; a null result means that
// it could not be started.
std::shared_ptr<lib_ui_kit::TaskThread> start_canvas_fetch() {
    return process_slot().thread();
}

void submit_canvas_fetch(lib_ui_kit::Task task) {
    process_slot().submit(std::move(task));
}

// Asks the session itself and does not pass through guarded; only the error is converted here.
FetchResult<records::ToolpathStatusDto> fetch_toolpath_status(SessionHandle& session) {
    auto status = session.toolpath_status();
    if (!status)
        return std::unexpected(fmt_client_error(status.error()));
    return std::move(*status);
}

FetchResult<std::vector<records::ToolMoveDto>> toolpath_geometry(const SessionHandle& session,
                                                                 ToolpathSide side) {
    return guarded<std::vector<records::ToolMoveDto>>(
        "toolpath_geometry", [&]() -> rest::ClientResult<std::vector<records::ToolMoveDto>> {
            // The lambda spells out its return type because its two returns differ, an error and a
            // vector. Of the geometry that comes back, only the moves are kept.
            auto geometry = rest::fetch_toolpath_geometry(client_of(session), session.project_id(),
                                                          client_side(side));
            if (!geometry)
                return std::unexpected(std::move(geometry.error()));
            return std::move(geometry->moves);
        });
}

FetchResult<std::vector<records::PolygonDto>> collision_regions(const SessionHandle& session,
                                                                ToolpathSide side) {
    // guarded runs the lambda before it returns, so capturing the arguments by reference is enough
    // here and in the reads below.
    return guarded<std::vector<records::PolygonDto>>("collision_regions", [&] {
        return rest::fetch_collision_regions(client_of(session), session.project_id(),
                                             client_side(side));
    });
}

// Callers must tell two cases apart: an unexpected result is a failed read, while an empty
// optional is a read that succeeded and brought no region.
FetchResult<std::optional<records::PolygonSetDto>> operation_region(const SessionHandle& session,
                                                                    std::string_view operation_id) {
    return guarded<std::optional<records::PolygonSetDto>>("operation_region", [&] {
        return rest::fetch_operation_region(client_of(session), session.project_id(), operation_id);
    });
}

FetchResult<std::optional<records::TabPositionsDto>> operation_tab_positions(
    const SessionHandle& session, std::string_view operation_id) {
    return guarded<std::optional<records::TabPositionsDto>>("operation_tab_positions", [&] {
        return rest::fetch_tab_positions(client_of(session), session.project_id(), operation_id);
    });
}

FetchResult<std::optional<records::SurfaceGeometryDto>> surface_geometry(
    const SessionHandle& session, std::string_view operation_id) {
    return guarded<std::optional<records::SurfaceGeometryDto>>("surface_geometry", [&] {
        return rest::fetch_surface_geometry(client_of(session), session.project_id(), operation_id);
    });
}

}  // namespace velloran_ui_app::canvas
