#pragma once
// The records that tie the canvas to the active project tab and carry a
// canvas refresh: the binding of the canvas to one tab, the state the
// refresh, the generated layer and the cut-area regions keep per binding,
// the view's three callbacks, the subscriptions a bound binding holds, and
// the snapshot a refresh hands to the canvas fetch thread. The session
// controller makes a new binding with a new state each time another project
// becomes active.
//
// Concurrency (CanvasModelState): `hooks_lock` guards `view_hooks` only;
// `layer_lock` guards the generated-layer members, `region_cache` to
// `force_refresh`; the subscriptions cell has a lock of its own. No two of
// them are ever held together. `refresh_counter` is a lone atomic counter.
// The pending picks have their own mutex, held only for the take, change and
// store of one slot.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "lib_ui_kit/observable.hpp"
#include "lib_ui_kit/task.hpp"
#include "lib_ui_kit/ui_timer.hpp"
#include "velloran_client/project/listener.hpp"
#include "velloran_client/records/geometry.hpp"
#include "velloran_client/records/group.hpp"
#include "velloran_client/records/library.hpp"
#include "velloran_client/records/operation.hpp"
#include "velloran_client/records/part.hpp"
#include "velloran_client/records/toolpath.hpp"
#include "velloran_ui_app/canvas/debounce.hpp"
#include "velloran_ui_app/canvas/regions.hpp"
#include "velloran_ui_app/selection/selection.hpp"
#include "velloran_ui_session/handle.hpp"

namespace velloran_ui_app::canvas {

namespace records = velloran_client::records;
using velloran_ui_session::handle::SessionHandle;

namespace generated {
struct GeneratedLayer;
}
using generated::GeneratedLayer;

using HiddenIds = lib_ui_kit::Observable<std::set<std::string>>;
using SharedMoves = std::shared_ptr<const std::vector<records::ToolMoveDto>>;
using SharedPolygons = std::shared_ptr<const std::vector<records::PolygonDto>>;

// The picks that stay armed across clicks (islands, dogbone corners, manual
// tabs): each slot holds what the last click of its kind sent, so the next
// click for the same target builds on it even before the server's change
// comes back.
struct PendingIslands {
    std::string operation_id;
    std::vector<records::PathRefDto> islands;
};
struct PendingCorners {
    std::string path_id;
    uint32_t layer = 0;
    std::vector<records::Vec3> corners;
};
struct PendingTabs {
    std::string operation_id;
    std::vector<records::Vec3> positions;
};
struct PendingCanvasEdits {
    std::mutex mutex;
    std::optional<PendingIslands> islands;
    std::optional<PendingCorners> corners;
    std::optional<PendingTabs> tabs;
};

// The view's callbacks, each callable from any thread.
struct CanvasViewHooks {
    // The drawn scene is out of date: mark it and schedule one repaint.
    std::function<void()> scene_changed;
    // Recompute the highlight sets from the selection and the hidden ids.
    std::function<void()> highlights_changed;
    // Take a new generated layer and rebuild the draw lists it feeds.
    std::function<void(std::shared_ptr<const GeneratedLayer>)> layer_ready;
};

// The inputs of the last toolpath-status check.
struct LayerKey {
    std::string project_id;
    uint64_t revision = 0;
    bool two_sided = false;
    friend bool operator==(const LayerKey&, const LayerKey&) = default;
};

// What the window may put in place of the process's own services when it
// makes a binding (tests drive both by hand).
struct CanvasModelSetup {
    // The debounce's scheduler; the process's "ui-timer" when null (and,
    // when that cannot start either, the refresh runs at once).
    std::shared_ptr<lib_ui_kit::Scheduler> scheduler;
    // Where a refresh's layer build runs; the canvas fetch thread when
    // empty (or the refreshing thread when that cannot start).
    lib_ui_kit::Executor fetch;
};

struct CanvasModelState {
    // The gesture handling's pending picks, handed on to the edit context.
    const std::shared_ptr<PendingCanvasEdits> pick_cell = std::make_shared<PendingCanvasEdits>();

    std::mutex hooks_lock;
    std::shared_ptr<const CanvasViewHooks> view_hooks;

    std::mutex layer_lock;
    generated::RegionCache region_cache;
    // Absent until the first status check.
    std::optional<LayerKey> layer_key;
    // VELLORAN_DEBUG_REGION when the state was made (absent when unset or
    // not UTF-8); never changed.
    std::optional<std::string> debug_region;
    // The toolpath last read; a one-sided project uses the front only.
    SharedMoves front_moves;
    SharedPolygons front_collisions;
    SharedMoves back_moves;
    SharedPolygons back_collisions;
    // The next build checks the status even with an unchanged key.
    bool force_refresh = false;

    // Counts the debounced refresh requests.
    const DebounceCounter refresh_counter;

    const std::shared_ptr<lib_ui_kit::Scheduler> scheduler;
    const lib_ui_kit::Executor fetch;

    explicit CanvasModelState(CanvasModelSetup setup);
};

// What a bound binding holds: the binding's project listener and the ids of
// its six cell subscriptions.
struct CanvasSubscriptions {
    std::shared_ptr<velloran_client::project::ProjectListener> listener;
    lib_ui_kit::SubscriptionId parts = 0;
    lib_ui_kit::SubscriptionId operations = 0;
    lib_ui_kit::SubscriptionId project = 0;
    lib_ui_kit::SubscriptionId selection = 0;    // the selected paths
    lib_ui_kit::SubscriptionId selection_2 = 0;  // the selected operations
    lib_ui_kit::SubscriptionId hidden = 0;
};

struct CanvasSubscriptionsCell {
    std::mutex mutex;
    std::optional<CanvasSubscriptions> value;
};

// The canvas's binding to one tab. Copies share every member. The tab's
// selection stands for the window's selection and interaction cells: its
// selected paths and selected operations are the two cells whose changes
// re-highlight, the others pass through to the edit context unchanged.
struct CanvasBinding {
    std::shared_ptr<SessionHandle> session;
    selection::Selection selection;
    std::shared_ptr<HiddenIds> hidden_ids;
    std::shared_ptr<CanvasModelState> state;
    std::shared_ptr<CanvasSubscriptionsCell> subscriptions;
};

// A new binding of the tab with a fresh state (reading VELLORAN_DEBUG_REGION
// now) and an empty subscriptions cell.
CanvasBinding make_canvas_binding(std::shared_ptr<SessionHandle> session,
                                  selection::Selection selection,
                                  std::shared_ptr<HiddenIds> hidden_ids,
                                  CanvasModelSetup setup = {});

// What a refresh hands to the generated-layer build: the tab's cells as
// they were when it was asked for.
struct GeneratedLayerJob {
    std::string project_id;
    std::vector<records::OperationDto> operations;
    std::vector<records::PartStateDto> parts;
    std::vector<records::ToolPresetDto> tool_presets;
    uint64_t revision = 0;
    std::set<std::string> back_side_ids;
    bool two_sided = false;
    CanvasBinding binding;
};

}  // namespace velloran_ui_app::canvas
