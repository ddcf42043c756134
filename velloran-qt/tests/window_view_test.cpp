// The window view over a canvas state run by hand: zoom, fit and reset,
// repaint coalescing, the Undo and Redo captions, pick requests, the view
// requests of the zoom actions, and binding a project of the built server.

#include "velloran_qt/window_view.hpp"

#include <gtest/gtest.h>

#include "canvas_state_fixture.hpp"
#include "shell_fixture.hpp"
#include "velloran_qt/canvas/state.hpp"
#include "velloran_qt/canvas_events.hpp"
#include "velloran_qt/main_window.hpp"
#include "velloran_qt/notice.hpp"
#include "velloran_ui_app/prefs/preferences.hpp"
#include "velloran_ui_app/tasks/context.hpp"
#include "velloran_ui_app/view_requests.hpp"

namespace velloran_qt::window_view_test {
namespace {

using ui::WindowView;

// A window view without a real window: its changes land in the fixture's canvas state, and
// canvas.run_ui() plays the GUI thread. Members are built in the order written, so the canvas and
// the notifier must stand before the view that is made from them. The window callback captures
// this, so a View has to stay where it was built.
struct View {
    testing::CanvasStateFixture canvas;
    size_t posted = 0;
    // No display is attached, as the callback does nothing. Tests read the text back through
    // status_line().
    std::shared_ptr<notice::StatusNotifier> notifier = std::make_shared<notice::StatusNotifier>(
        notice::kNoticeDuration, lib_ui_kit::discarding_executor(), [](notice::DisplayCall) {});
    std::shared_ptr<WindowView> view = std::make_shared<WindowView>(ui::WindowViewSetup{
        .canvas = canvas.state,
        .notifier = notifier,
        .toggles = nullptr,
        .post_window_call = [this](bridge::WindowCall) { ++posted; },
        .menus = {},
        .refresh_machines = {},
    });

    // Writes the size straight into the state instead of sending a resize. The pan of 3 and 4 is a
    // mark: the zoom cases expect it back unchanged, while the reset and fit cases expect other
    // values.
    void set_view(double width, double height, double zoom = 1.0) {
        auto content = canvas.state->lock();
        content->view.width = width;
        content->view.height = height;
        content->view.zoom = zoom;
        content->view.pan_x = 3.0;
        content->view.pan_y = 4.0;
    }
    // Returns a copy. The lock is a temporary that ends with the statement, so no test holds the
    // state while it compares.
    canvas::CanvasView current() { return canvas.state->lock()->view; }
};

TEST(WindowViewZoom, InAndOutStayWithinTheirBoundsAndKeepTheOrigin) {
    const struct {
        double zoom;
        bool in;
        double expected;
    } cases[] = {
        {90, true, 100},   {100, true, 100},   {1, true, 1.25},
        {0.1, false, 0.1}, {0.11, false, 0.1}, {1, false, 0.8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zoom);
        View v;
        v.set_view(800, 600, c.zoom);
        c.in ? v.view->zoom_in() : v.view->zoom_out();
        EXPECT_DOUBLE_EQ(v.current().zoom, c.expected);
        // These steps scale about the drawing's origin, so the pan must come through untouched
        // even when the zoom is clamped.
        EXPECT_EQ(v.current().pan_x, 3.0);
        EXPECT_EQ(v.current().pan_y, 4.0);
    }
}

TEST(WindowViewZoom, ResetPlacesTheOriginNearTheBottomLeft) {
    View v;
    v.set_view(800, 600, 7);
    v.view->reset_view();
    EXPECT_EQ(v.current().zoom, 1.0);
    // The origin is set in from the left and bottom by 25 px plus 5% of the canvas: 25 + 40 = 65
    // across and 600 - 25 - 30 = 545 down, with screen y growing downwards.
    EXPECT_EQ(v.current().pan_x, 65.0);
    EXPECT_EQ(v.current().pan_y, 545.0);
}

// The numbers follow from leaving out 25 px at the left and bottom: 775 by 575 px of an 800 by 600
// canvas, centred at (412.5, 287.5), of which the drawing gets nine tenths. For the 100 by 50 path
// the zoom is the smaller of 697.5 / 100 = 6.975 and 517.5 / 50 = 10.35. Then pan_x is 412.5 -
// 6.975 * 50 = 63.75 and pan_y is 287.5 + 6.975 * 25 = 461.875.
TEST(WindowViewFit, FitsTheDrawingIntoTheUsableArea) {
    using testing::line_segment;
    // A single point has no extent, so the zoom goes to its bound of 100 and the pan centres the
    // point: 412.5 - 100 * 10 = -587.5. A canvas 25 px wide or high has no usable area left and
    // gets the reset view, where 25 + 0.05 * 25 = 26.25 is the pan across. Path and stock are
    // fitted by their common bounds.
    const struct Case {
        const char* name;
        double width, height;
        std::vector<velloran_client::records::PathSegmentDto> segments;
        std::optional<std::array<double, 4>> stock;
        int32_t mirror;
        // The drawing is reflected about this line, so a coordinate c becomes 2 * axis - c. With
        // the axis at 100, x from 0 to 100 becomes 200 down to 100, and the new centre 150 gives
        // pan_x = 412.5 - 6.975 * 150 = -633.75.
        double axis;
        double zoom, pan_x, pan_y;
    } cases[] = {
        {"nothing drawn", 800, 600, {}, std::nullopt, 0, 0, 1, 65, 545},
        {"one point",
         800,
         600,
         {line_segment(10, 20, 10, 20)},
         std::nullopt,
         0,
         0,
         100,
         -587.5,
         2287.5},
        {"a path",
         800,
         600,
         {line_segment(0, 0, 100, 50)},
         std::nullopt,
         0,
         0,
         6.975,
         63.75,
         461.875},
        {"the stock alone",
         800,
         600,
         {},
         std::array<double, 4>{0, 0, 200, 100},
         0,
         0,
         3.4875,
         63.75,
         461.875},
        {"a path and the stock",
         800,
         600,
         {line_segment(100, 50, 200, 100)},
         std::array<double, 4>{0, 0, 100, 50},
         0,
         0,
         3.4875,
         63.75,
         461.875},
        {"a canvas 25 px wide",
         25,
         600,
         {line_segment(0, 0, 100, 50)},
         std::nullopt,
         0,
         0,
         1,
         26.25,
         545},
        {"a canvas 25 px high",
         800,
         25,
         {line_segment(0, 0, 100, 50)},
         std::nullopt,
         0,
         0,
         1,
         65,
         -1.25},
        {"mirrored in x",
         800,
         600,
         {line_segment(0, 0, 100, 50)},
         std::nullopt,
         1,
         100,
         6.975,
         -633.75,
         461.875},
        {"mirrored in y",
         800,
         600,
         {line_segment(0, 0, 100, 50)},
         std::nullopt,
         2,
         100,
         6.975,
         63.75,
         1508.125},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        View v;
        // The starting zoom of 5 matches no expected zoom, so a fit that left the view alone would
        // fail in every case.
        v.set_view(c.width, c.height, 5);
        {
            // The inner block gives up the lock before zoom_to_fit and current() work on the same
            // state.
            auto content = v.canvas.state->lock();
            if (!c.segments.empty())
                content->path_entries.push_back({"part", "path", c.segments});
            // An entry without segments is in every case, also in "nothing drawn": it must neither
            // widen the bounds nor count as something to fit.
            content->path_entries.push_back({"part", "unknown", std::nullopt});
            content->stock = c.stock;
            content->view.applied_mirror = c.mirror;
            content->view.applied_mirror_axis = c.axis;
        }
        v.view->zoom_to_fit();
        EXPECT_DOUBLE_EQ(v.current().zoom, c.zoom);
        EXPECT_DOUBLE_EQ(v.current().pan_x, c.pan_x);
        EXPECT_DOUBLE_EQ(v.current().pan_y, c.pan_y);
    }
}

// A file opened before the window is laid out asks for the fit while the
// canvas has no size yet; its first size fits then, unless a reset came
// after the fit or there is nothing to fit.
TEST(WindowViewFit, AFitBeforeTheFirstSizeIsDoneByIt) {
    // The stock row expects what a direct fit at 800 by 600 gives, 697.5 / 200 = 3.4875. The other
    // two rows end at the reset view for that size.
    const struct Case {
        const char* name;
        std::optional<std::array<double, 4>> stock;
        bool reset_after;
        double zoom, pan_x, pan_y;
    } cases[] = {
        {"the stock", std::array<double, 4>{0, 0, 200, 100}, false, 3.4875, 63.75, 461.875},
        {"reset after the fit", std::array<double, 4>{0, 0, 200, 100}, true, 1, 65, 545},
        {"nothing drawn", std::nullopt, false, 1, 65, 545},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        View v;
        v.canvas.state->lock()->stock = c.stock;
        v.view->zoom_to_fit();
        // Without a size there is nothing to scale to, so the zoom is still 1 and the fit has to
        // wait.
        EXPECT_DOUBLE_EQ(v.current().zoom, 1);
        if (c.reset_after)
            v.view->reset_view();
        // The size comes in through the input path here, because a size written by set_view would
        // not be a resize.
        const events::CanvasInput input(v.canvas.state);
        input.resized(800, 600, 1);
        EXPECT_DOUBLE_EQ(v.current().zoom, c.zoom);
        EXPECT_DOUBLE_EQ(v.current().pan_x, c.pan_x);
        EXPECT_DOUBLE_EQ(v.current().pan_y, c.pan_y);
        // Later sizes keep the view.
        input.resized(1000, 700, 1);
        // The wait ends with the first size: a second fit at 1000 by 700 would change the zoom of
        // the stock case.
        EXPECT_DOUBLE_EQ(v.current().zoom, c.zoom);
    }
}

// The sum 1e308 + 1.6e308 is beyond the largest double, about 1.8e308, so a centre taken as (min +
// max) / 2 would be infinite. Halving each end first gives 1.3e308.
TEST(WindowViewFit, HugeCoordinatesDoNotOverflowTheCentre) {
    View v;
    v.set_view(800, 600);
    v.canvas.state->lock()->path_entries.push_back(
        {"part", "path", std::vector{testing::line_segment(1e308, 0, 1.6e308, 0)}});
    v.view->zoom_to_fit();
    // The width of 0.6e308 asks for a zoom near zero, which the lower bound lifts to 0.1.
    EXPECT_EQ(v.current().zoom, 0.1);
    EXPECT_TRUE(std::isfinite(v.current().pan_x));
    EXPECT_DOUBLE_EQ(v.current().pan_x, 412.5 - 0.1 * (0.5 * 1e308 + 0.5 * 1.6e308));
}

TEST(WindowViewCaptions, UndoAndRedoCaptions) {
    using velloran_ui_app::view::UndoRedoState;
    // A description is added to a caption only when its action is available and the text is not
    // empty, so "Move" is dropped when undo is off.
    const struct {
        const char* name;
        std::optional<UndoRedoState> state;
        ui::UndoRedoCaptions captions;
    } cases[] = {
        {"none", std::nullopt, {false, "Undo", false, "Redo"}},
        {"both with descriptions",
         UndoRedoState{true, true, "Move", "Rename"},
         {true, "Undo Move", true, "Redo Rename"}},
        {"an empty description has no trailing space",
         UndoRedoState{true, false, "", "x"},
         {true, "Undo", false, "Redo"}},
        {"a description that cannot be undone",
         UndoRedoState{false, true, "Move", std::nullopt},
         {false, "Undo", true, "Redo"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ui::undo_redo_captions(c.state), c.captions);
    }
}

// The first request queues one GUI task and the next nine find it pending, whichever of the two
// calls they come from.
TEST(WindowViewRepaint, TenRequestsBeforeTheGuiThreadRunsMakeOneFrame) {
    View v;
    for (int i = 0; i < 5; ++i) {
        v.view->request_repaint();
        v.view->request_redraw();
    }
    EXPECT_EQ(v.canvas.ui.size(), 1u);
    v.canvas.run_ui();
    EXPECT_EQ(v.canvas.frames, 1);
    // Both calls ask for a repaint themselves. The second frame shows that running the queued task
    // lets new requests through again, and that these two are merged as well.
    v.view->zoom_in();
    v.view->reset_view();
    v.canvas.run_ui();
    EXPECT_EQ(v.canvas.frames, 2);
}

// The numbers of an update are read by kind: a dogbone takes the first (3), and a tab the second
// and third (4 and 2).
TEST(WindowViewPicks, APickRequestChangesOnlyItsOwnPickOnTheGuiThread) {
    View v;
    using Update = velloran_ui_app::view::PickRequestUpdate;
    v.view->set_pick_request({Update::Kind::EntryPoint, "op", 0, 0, 0});
    v.view->set_pick_request({Update::Kind::Tab, "op", 0, 4, 2});
    v.view->set_pick_request({Update::Kind::Dogbone, "path", 3, 0, 0});
    // The updates are still queued at this point; the state changes in run_ui().
    EXPECT_FALSE(v.canvas.state->lock()->picks.any()) << "changed on the GUI thread";
    v.canvas.run_ui();
    {
        const canvas::CanvasPickRequests picks = v.canvas.state->lock()->picks;
        EXPECT_EQ(picks.entry_point, "op");
        EXPECT_EQ(picks.tab, (canvas::TabPickRequest{"op", 4, 2}));
        EXPECT_EQ(picks.dogbone, (canvas::DogbonePickRequest{"path", 3}));
    }
    // An update without an id clears the pick of its kind, and the entry point set earlier must
    // survive that.
    v.view->set_pick_request({Update::Kind::Tab, std::nullopt, 0, 0, 0});
    v.canvas.run_ui();
    EXPECT_FALSE(v.canvas.state->lock()->picks.tab);
    EXPECT_EQ(v.canvas.state->lock()->picks.entry_point, "op");
}

TEST(WindowViewPreferences, GridAndTogglesReachTheCanvasAndTheCutAreasStay) {
    View v;
    // The toggles go first, so that the preferences applied later have to override the toolpaths
    // and leave the cut areas off.
    v.view->apply_display_toggles({1, 1, 0});
    auto preferences = std::make_shared<velloran_ui_app::prefs::Preferences>();
    preferences->grid_spacing = 5;
    preferences->show_toolpaths = false;
    preferences->show_rapids = true;
    v.view->apply_preferences(preferences);
    // This keeps the state locked until the test ends, so nothing after it may lock the state
    // again.
    const auto content = v.canvas.state->lock();
    EXPECT_EQ(content->grid_spacing, 5.0);
    EXPECT_FALSE(content->view.show_toolpaths);
    EXPECT_TRUE(content->view.show_rapids);
    EXPECT_FALSE(content->view.show_cut_areas);
}

TEST(ViewRequests, NothingBeforeAViewIsBoundAndRepeatedZoomInStopsAt100) {
    // An empty slot must swallow the requests. The three calls before a view is set pass if they
    // simply return.
    velloran_ui_app::view::ViewSlot slot;
    velloran_ui_app::view::view_zoom_in(slot);
    velloran_ui_app::view::view_zoom_to_fit(slot);
    velloran_ui_app::view::view_reset(slot);

    View v;
    v.set_view(800, 600, 1);
    slot.set(v.view);
    // From 1, 21 steps of 1.25 pass 100 (1.25^20 is about 87), so 40 steps run into the bound many
    // times over.
    for (int i = 0; i < 40; ++i)
        velloran_ui_app::view::view_zoom_in(slot);
    EXPECT_EQ(v.current().zoom, 100.0);
    velloran_ui_app::view::view_reset(slot);
    EXPECT_EQ(v.current().zoom, 1.0);
    EXPECT_EQ(v.current().pan_x, 65.0);
}

// The status line follows the background tasks from their next change on;
// a second source replaces the first, and a view that is gone leaves no
// listener on its source.
TEST(WindowViewTaskStatus, TheStatusLineFollowsTheBoundSourceOnly) {
    namespace tasks = velloran_ui_app::tasks;
    tasks::TaskContext first;
    tasks::TaskContext second;
    first.task_status->set("Earlier");
    // Held by pointer so that the view and its notifier can be destroyed in the middle of the
    // test, while both task contexts live on.
    auto v = std::make_unique<View>();
    v->view->bind_task_status(tasks::task_status_source(first));
    EXPECT_EQ(v->notifier->status_line().text, "") << "nothing is read when binding";

    tasks::announce_task_started("Saving project", *first.task_busy, *first.task_progress,
                                 *first.task_status);
    notice::StatusLine line = v->notifier->status_line();
    EXPECT_TRUE(line.busy);
    // A started task has no progress to show yet, and the line carries -1 for that instead of a
    // fraction.
    EXPECT_EQ(line.fraction, -1.0F);
    EXPECT_EQ(line.text, "Saving project");

    // Binding does not read the second source, so the line keeps the busy state and text of the
    // first until the second changes.
    v->view->bind_task_status(tasks::task_status_source(second));
    first.task_busy->set(false);
    first.task_status->set("Left behind");
    line = v->notifier->status_line();
    EXPECT_TRUE(line.busy);
    EXPECT_EQ(line.text, "Saving project");

    second.task_busy->set(true);
    second.task_progress->set(0.5F);
    second.task_status->set("Error: disk full");
    line = v->notifier->status_line();
    EXPECT_TRUE(line.busy);
    EXPECT_EQ(line.fraction, 0.5F);
    EXPECT_EQ(line.text, "Error: disk full");
    EXPECT_FALSE(v->notifier->timer_running()) << "a task's text is not a timed notice";

    // A weak pointer, since a shared one would itself keep the notifier alive and hide a listener
    // that still holds it.
    const std::weak_ptr<notice::StatusNotifier> notifier = v->notifier;
    v.reset();
    EXPECT_TRUE(notifier.expired()) << "the source keeps the status line";
    // Changes made after the view is gone must find no listener that reaches for it.
    second.task_status->set("After the window");
    second.task_busy->set(false);
}

using velloran_ui_app::shell_fixture::ShellServer;
using velloran_ui_app::shell_fixture::TabHandle;

// Gives these tests a suite name of their own; open_tab and gui_ come from ShellServer.
class WindowViewBinding : public ShellServer {};

// A second bind of the same binding first detaches what the first
// registered: after unbinding, no change of the tab's cells reaches the
// canvas.
TEST_F(WindowViewBinding, BindingTwiceRegistersEachListenerOnce) {
    const TabHandle tab = open_tab("Bound");
    gui_.pump();
    View v;
    // Kept by the test as well as by the binding, so that changing it later acts on the cell the
    // canvas listens to.
    auto hidden = std::make_shared<velloran_ui_app::canvas::HiddenIds>(std::set<std::string>{});
    const auto binding = velloran_ui_app::canvas::make_canvas_binding(
        tab->session, tab->selection, hidden,
        velloran_ui_app::canvas::CanvasModelSetup{nullptr, lib_ui_kit::discarding_executor()});
    v.view->bind_session(binding);
    v.view->bind_session(binding);
    // The binding and the project are in the state as soon as bind_session returns, before any
    // settling.
    EXPECT_TRUE(v.canvas.state->lock()->binding.has_value());
    EXPECT_TRUE(v.canvas.state->lock()->project.has_value());
    v.view->bind_session(std::nullopt);
    v.canvas.settle();
    EXPECT_FALSE(v.canvas.state->lock()->binding.has_value());
    EXPECT_FALSE(v.canvas.state->lock()->project.has_value());
    // Cleared after settling, so that a set flag further down can come only from the changes that
    // follow.
    v.canvas.state->lock()->project_sources_dirty = false;

    // One change to each of the two cells: the selection and the hidden ids. A listener left by
    // either bind would queue GUI work or set the flag.
    tab->selection.select_paths({"a"});
    hidden->set({"b"});
    EXPECT_TRUE(v.canvas.ui.empty()) << "a listener is still registered";
    EXPECT_FALSE(v.canvas.state->lock()->project_sources_dirty);

    // Bound once, the same changes do reach it.
    v.view->bind_session(binding);
    v.canvas.settle();
    v.canvas.state->lock()->project_sources_dirty = false;
    // Uses another id than before, so that the set really changes.
    hidden->set({"c"});
    EXPECT_TRUE(v.canvas.state->lock()->project_sources_dirty);
    // Unbinds and settles before the tab goes, so that no listener or queued work outlives the
    // test.
    v.view->bind_session(std::nullopt);
    v.canvas.settle();
}

}  // namespace
}  // namespace velloran_qt::window_view_test
