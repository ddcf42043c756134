#pragma once
// How the canvas reads the geometry only the server computes: the planned
// moves, the collision footprint, an operation's cut area, its holding-tab
// markers and the height raster of its attached surface. Each read blocks
// its thread for the whole exchange and answers the record or one line of
// error text; it keeps nothing between calls. The reads run on the one
// process-wide "velloran-canvas-fetch" thread, so the server sees one canvas
// read at a time and the GUI thread never waits for one.
//
// Concurrency: the reads share only the session handle and its client, both
// safe on any thread, and hold no lock. The fetch slot starts its thread
// exactly once; concurrent first callers wait for it.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "lib_ui_kit/task.hpp"
#include "lib_ui_kit/task_thread.hpp"
#include "velloran_client/records/geometry.hpp"
#include "velloran_client/records/tab_positions.hpp"
#include "velloran_client/records/toolpath.hpp"
#include "velloran_ui_session/handle.hpp"

namespace velloran_ui_app::canvas {

namespace records = velloran_client::records;
using velloran_ui_session::handle::SessionHandle;

inline constexpr std::string_view kCanvasTarget = "velloran_ui_app::canvas";

// Which side of a two-sided job a toolpath read covers.
enum class ToolpathSide : uint8_t {
    Front = 0,  // the pins, the front and the cut: "side=front"
    Back = 1,   // the back, read where it is drawn: "side=back"
    Whole = 2,  // the whole job as cut (a one-sided job is all front): no side
};

// A read's record, or its failure as one line of text.
template <class T>
using FetchResult = std::expected<T, std::string>;

using SpawnFetch =
    std::function<std::expected<std::shared_ptr<lib_ui_kit::TaskThread>, std::error_code>()>;

// A fetch slot: the thread, started by the first use through `spawn` (by
// default a task thread named "velloran-canvas-fetch"). A failed start is
// logged at error level as "cannot start the canvas fetch thread: <error>"
// and never tried again; the slot then runs every task on its caller. The
// process has one (start_canvas_fetch); tests make their own.
class CanvasFetchSlot {
  public:
    explicit CanvasFetchSlot(SpawnFetch spawn = {});
    CanvasFetchSlot(const CanvasFetchSlot&) = delete;
    CanvasFetchSlot& operator=(const CanvasFetchSlot&) = delete;

    // The thread, or null when it could not be started.
    std::shared_ptr<lib_ui_kit::TaskThread> thread();
    // Posts the task to the thread, or runs it at once here without one.
    void submit(lib_ui_kit::Task task);

  private:
    SpawnFetch spawn_;
    std::once_flag started_;
    std::shared_ptr<lib_ui_kit::TaskThread> thread_;  // written once, inside the call_once
};

// The process's canvas fetch thread, started by the first call; null when it
// could not be started. It is never stopped.
std::shared_ptr<lib_ui_kit::TaskThread> start_canvas_fetch();
// The process slot's submit.
void submit_canvas_fetch(lib_ui_kit::Task task);

// GET .../toolpaths/status through the handle's own call.
[[nodiscard]] FetchResult<records::ToolpathStatusDto> fetch_toolpath_status(SessionHandle& session);
// GET .../toolpaths/geometry ("?side=front" or "?side=back" unless Whole);
// an empty answer is an error.
[[nodiscard]] FetchResult<std::vector<records::ToolMoveDto>> toolpath_geometry(
    const SessionHandle& session, ToolpathSide side);
// Every ring of the footprint, 1000 per page; any failing page fails the
// whole read. An empty answer is an error.
[[nodiscard]] FetchResult<std::vector<records::PolygonDto>> collision_regions(
    const SessionHandle& session, ToolpathSide side);
// The operation's "/region", "/tabs/positions" and "/surface/geometry": an
// empty answer (the server's 204) is no record.
[[nodiscard]] FetchResult<std::optional<records::PolygonSetDto>> operation_region(
    const SessionHandle& session, std::string_view operation_id);
[[nodiscard]] FetchResult<std::optional<records::TabPositionsDto>> operation_tab_positions(
    const SessionHandle& session, std::string_view operation_id);
[[nodiscard]] FetchResult<std::optional<records::SurfaceGeometryDto>> surface_geometry(
    const SessionHandle& session, std::string_view operation_id);

}  // namespace velloran_ui_app::canvas
