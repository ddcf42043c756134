#pragma once
// The canvas state of one main window: everything a frame needs, shared by
// the window's event handlers, its view operations, the level caches'
// background builders and the frame task.
//
// Concurrency: the members fixed at construction (the six level caches, the
// upload context cell, the callables, the UI executor) carry their own
// locking. Everything else lives behind the state's one mutex (lock()): the
// GUI-thread handlers, the frame task and the highlight refresh take it. It
// is taken before a level cache's lock or a session handle's list lock
// whenever both are held, and never while a level source is installed, a
// builder runs or the side-view callback is called. The pending-repaint flag
// is a lock-free atomic outside it.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <variant>
#include <vector>

#include "lib_qt/glyph_atlas.hpp"
#include "lib_qt_canvas/renderer.hpp"
#include "lib_ui_kit/observable.hpp"
#include "lib_ui_kit/task.hpp"
#include "velloran_qt/canvas/images.hpp"
#include "velloran_qt/canvas/level.hpp"
#include "velloran_ui_app/canvas/records.hpp"

namespace velloran_ui_session::handle {
class SessionHandle;
}

namespace velloran_qt::canvas {

struct CanvasScene;

inline constexpr double kMinZoom = 0.1;
inline constexpr double kMaxZoom = 100.0;

using Rgba = std::array<uint8_t, 4>;

// The ten colours of the canvas chrome, each R, G, B, A.
struct CanvasPalette {
    Rgba background;
    Rgba major_grid;
    Rgba minor_grid;
    Rgba stock;
    Rgba machine_area;
    Rgba ruler_band;
    Rgba minor_tick;
    Rgba major_tick;
    Rgba separator;
    Rgba label;
    friend bool operator==(const CanvasPalette&, const CanvasPalette&) = default;
};

CanvasPalette dark_palette();
CanvasPalette light_palette();

// The active project tab as the canvas reads it: its session handle and the
// tree's selection records, each with a lock of its own.
struct CanvasProject {
    std::shared_ptr<velloran_ui_session::handle::SessionHandle> session;
    std::shared_ptr<lib_ui_kit::Observable<std::vector<std::string>>> selected_ids;
    std::shared_ptr<lib_ui_kit::Observable<std::vector<std::string>>> selected_operation_ids;
    // The path whose dogbone corner markers the selection shows.
    std::shared_ptr<lib_ui_kit::Observable<std::optional<std::string>>> path_cell;
    // The ids whose tree check box is cleared.
    std::shared_ptr<lib_ui_kit::Observable<std::set<std::string>>> hidden_ids;
};

// A path and one of its dogbone layers (0 the innermost) that the pointer
// works on.
struct PointerPath {
    std::string path_id;
    uint32_t layer = 0;
    friend bool operator==(const PointerPath&, const PointerPath&) = default;
};

struct GestureIdle {};
// A press that has not become a drag or a rubber band yet; a wheel event
// returns it to idle.
struct GesturePressed {};
struct GestureRubberBand {
    double ax = 0.0;  // screen corners
    double ay = 0.0;
    double bx = 0.0;
    double by = 0.0;
};
// A part moved by a control-left drag; the offset is the pointer's project
// point minus where the press grabbed it.
struct GestureDrag {
    std::string part_id;
    double dx = 0.0;  // mm
    double dy = 0.0;
    double press_x = 0.0;  // mm, after the mirror
    double press_y = 0.0;
};
// A middle-button drag, with the pan at the press.
struct GesturePanning {
    double pan_x = 0.0;
    double pan_y = 0.0;
};
using CanvasGesture =
    std::variant<GestureIdle, GesturePressed, GestureRubberBand, GestureDrag, GesturePanning>;

struct CanvasPointerState {
    std::optional<PointerPath> pointer_path;
    CanvasGesture gesture;
    // A button is held on the canvas; where it was pressed (logical
    // pixels); whether the pointer has since moved more than 3 pixels away.
    bool button_down = false;
    double press_x = 0.0;
    double press_y = 0.0;
    bool dragged = false;
};

// The canvas view model's requests for a click on the canvas, each holding
// what the click hands back unchanged.
struct DogbonePickRequest {
    std::string path_id;
    uint64_t layer = 0;
    friend bool operator==(const DogbonePickRequest&, const DogbonePickRequest&) = default;
};
struct TabPickRequest {
    std::string operation_id;
    double width = 0.0;
    double height = 0.0;
    friend bool operator==(const TabPickRequest&, const TabPickRequest&) = default;
};
struct CanvasPickRequests {
    std::optional<std::string> entry_point;  // an operation id
    std::optional<std::string> paths;        // islands: stays armed
    std::optional<std::string> paths_once;   // the edge: taken by a click
    std::optional<DogbonePickRequest> dogbone;
    std::optional<TabPickRequest> tab;
    bool any() const { return entry_point || paths || paths_once || dogbone || tab; }
};

struct CanvasPoint {
    double x = 0.0;
    double y = 0.0;
    friend bool operator==(const CanvasPoint&, const CanvasPoint&) = default;
};

struct TabMarker {
    double x = 0.0;
    double y = 0.0;
    bool manual = false;
};

// The view: screen x = pan_x + zoom * x, screen y = pan_y - zoom * y, in
// logical pixels with y down; zoom in pixels per millimetre.
struct CanvasView {
    double zoom = 1.0;
    double pan_x = 0.0;
    double pan_y = 0.0;
    double width = 0.0;
    double height = 0.0;
    double pixel_ratio = 0.0;
    bool initialised = false;
    bool window_usable = false;
    int32_t applied_mirror = 0;  // 0 none, 1 mirror x, 2 mirror y
    double applied_mirror_axis = 0.0;
    int64_t project_mirror = -1;  // -1: the project is one-sided
    double project_mirror_axis = 0.0;
    // A fit asked for before the first size, done by the first size.
    bool fit_pending = false;
    bool view_back = false;
    uint8_t side_choice = 0;
    bool show_toolpaths = true;
    bool show_rapids = true;
    bool show_cut_areas = true;
};

// Scales the zoom by `factor` within [kMinZoom, kMaxZoom], keeping the
// screen point (x, y) over the same world point; a factor that would give a
// zoom that is not a number changes nothing.
void zoom_view_at(CanvasView& view, double factor, double x, double y);

// The initial placement, also the reset view's: zoom 1 with the project
// origin 25 pixels plus 5 % of the width in from the left edge and 25
// pixels plus 5 % of the height up from the bottom edge.
void place_view_at_origin(CanvasView& view);

struct CanvasContent;

// Zoom to fit: the drawing (the path entries' segments and the stock, the
// view's mirror applied) centred in the area inside the rulers and filling
// 90 % of its tighter side, the zoom within [kMinZoom, kMaxZoom]. Without a
// drawing or an area the origin placement; a drawing asked to fit before
// the canvas's first size is fitted at that size (fit_pending).
void fit_view_to_drawing(CanvasContent& content);

// The frame statistics of the current window of frames.
struct CanvasStats {
    std::optional<std::chrono::steady_clock::time_point> window_start;
    std::chrono::steady_clock::time_point last_frame;
    std::chrono::nanoseconds total_drawing{0};
    std::chrono::nanoseconds worst_drawing{0};
    uint64_t paints_at_start = 0;
    uint32_t frames = 0;
};

// The members behind the state's lock.
struct CanvasContent {
    CanvasView view;
    double grid_spacing = 10.0;  // mm
    CanvasPalette colours = dark_palette();

    bool project_sources_dirty = false;
    std::vector<CanvasPathEntry> path_entries;
    std::optional<std::array<double, 4>> stock;         // x0, y0, x1, y1 mm
    std::optional<std::array<double, 2>> machine_area;  // width, height mm
    std::optional<CanvasProject> project;
    // The active tab's canvas binding, from which a gesture's edit port is
    // built; absent while no project is open.
    std::optional<velloran_ui_app::canvas::CanvasBinding> binding;
    CanvasPointerState pointer;
    CanvasPickRequests picks;

    // The last pointer position over the canvas window, logical pixels.
    std::optional<CanvasPoint> pointer_position;

    // The current scene, with its tab markers and surface images.
    std::shared_ptr<const CanvasScene> scene;
    std::vector<TabMarker> tab_markers;
    std::shared_ptr<const CanvasImageLayer> images;

    std::unordered_set<std::string> selected_ids;
    std::unordered_set<std::string> operation_path_ids;
    std::vector<CanvasPoint> corner_markers;
    std::shared_ptr<const std::set<std::string>> hidden_ids =
        std::make_shared<const std::set<std::string>>();

    // Both absent or both present: set together, once, by the frame task.
    std::shared_ptr<lib_qt_canvas::CanvasPipelines> renderer;
    std::shared_ptr<lib_qt_canvas::CanvasSurface> surface;
    bool renderer_failed = false;
    // The canvas window is gone for good (release_canvas_window).
    bool window_released = false;
    std::optional<lib_qt::GlyphAtlas> glyph_atlas;
    CanvasStats stats;
};

class CanvasState;

// The body of one frame, run on the GUI thread with the state (after the
// pending-repaint flag has been cleared).
using CanvasFrameTask = std::function<void(const std::shared_ptr<CanvasState>&)>;

struct CanvasCallables {
    // The canvas window the renderer draws into; null while the main window
    // has none.
    std::function<lib_qt::CanvasWindow*()> canvas_window;
    // Makes the renderer on that window; create_canvas on OpenGL when empty.
    std::function<std::expected<lib_qt_canvas::CanvasRenderer, std::string>(lib_qt::CanvasWindow&)>
        create_renderer;
    std::function<lib_qt::GlyphAtlas(double pixel_ratio)> glyph_rasteriser;
    std::function<uint64_t()> paint_count;
    std::function<void(bool two_sided, bool view_back, uint8_t sides)> side_view;
};

struct CanvasStateSetup {
    CanvasCallables callables;
    // Runs tasks on the GUI thread in posting order.
    lib_ui_kit::Executor ui_executor;
    CanvasFrameTask frame_task;
    // Where level builds run; the process's canvas flattener when empty.
    std::function<void(levels::FlattenJob)> flatten;
};

class CanvasState {
  public:
    static std::shared_ptr<CanvasState> create(CanvasStateSetup setup);
    CanvasState(const CanvasState&) = delete;
    CanvasState& operator=(const CanvasState&) = delete;

    // The guarded members, held while the returned object lives.
    class Locked {
      public:
        CanvasContent* operator->() const { return content_; }
        CanvasContent& operator*() const { return *content_; }

      private:
        friend class CanvasState;
        Locked(std::mutex& mutex, CanvasContent& content) : lock_(mutex), content_(&content) {}
        std::unique_lock<std::mutex> lock_;
        CanvasContent* content_;
    };
    Locked lock() { return Locked(mutex_, content_); }

    // Empty until the frame task has made the renderer.
    const std::shared_ptr<UploadContextCell> upload_context;
    const std::shared_ptr<CanvasLevelCache> part_paths;
    const std::shared_ptr<CanvasLevelCache> waste_areas;
    const std::shared_ptr<CanvasLevelCache> keep_outs;
    const std::shared_ptr<CanvasLevelCache> cut_areas;
    const std::shared_ptr<CanvasLevelCache> collisions;
    const std::shared_ptr<CanvasLevelCache> toolpaths;
    const CanvasCallables callables;
    const lib_ui_kit::Executor ui_executor;

    // How the caches, made before the state's first strong reference, reach
    // it.
    struct Link;

  private:
    CanvasState(CanvasStateSetup setup, const std::shared_ptr<Link>& link);
    friend void request_canvas_repaint(const std::shared_ptr<CanvasState>& state);

    const CanvasFrameTask frame_task_;
    std::mutex mutex_;
    CanvasContent content_;
    // True exactly while a frame task is handed to the executor and has not
    // started.
    std::atomic<bool> repaint_pending_{false};
};

// Asks for one frame: hands at most one frame task to the UI executor until
// that task starts; a change made after it started asks for the next.
void request_canvas_repaint(const std::shared_ptr<CanvasState>& state);

}  // namespace velloran_qt::canvas
