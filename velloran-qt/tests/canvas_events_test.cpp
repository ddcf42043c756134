// The canvas window's raw input against a canvas state run by hand and a
// recording gesture sink: clicks, boxes, picks, part drags, the wheel and
// the first resize.

#include "velloran_qt/canvas_events.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "canvas_state_fixture.hpp"
#include "velloran_qt/canvas/state.hpp"

namespace velloran_qt::canvas_events_test {
namespace {

namespace gesture = velloran_ui_app::selection::gesture;
using events::CanvasInput;
using velloran_ui_app::selection::CanvasGesture;

// Button codes as CanvasInput takes them. They are not Qt's values throughout: Qt::MiddleButton is
// 4.
constexpr int kLeft = 1;
constexpr int kMiddle = 2;

// A canvas, its input handler and a log of the gestures delivered. The order of the members
// matters: input is built from canvas.state and its callback writes to gestures, so both must
// exist first. The callback also captures this, so a Pointer has to stay where it was built.
struct Pointer {
    testing::CanvasStateFixture canvas;
    std::vector<CanvasGesture> gestures;
    CanvasInput input{canvas.state, [this](const velloran_ui_app::canvas::CanvasBinding&,
                                           const CanvasGesture& g) { gestures.push_back(g); }};

    // A part "part" with one path "edge" from (0, 0) to (100, 0), bound;
    // the view at zoom 2 with the origin at screen (50, 400).
    Pointer() {
        canvas.add_part("part", {"edge"});
        canvas.cache_path("edge", {testing::line_segment(0, 0, 100, 0)});
        canvas.bind();
        // The lock is held until the constructor ends and is given up before a test sends input.
        auto content = canvas.state->lock();
        content->binding = velloran_ui_app::canvas::make_canvas_binding(
            canvas.project.session, velloran_ui_app::selection::Selection::create(),
            canvas.project.hidden_ids);
        content->view.zoom = 2.0;
        content->view.pan_x = 50.0;
        content->view.pan_y = 400.0;
    }
    // Mode 0 is no mirror, 1 mirrors in x and 2 in y; the axis is the project coordinate that
    // stays in place.
    void mirror(int32_t mode, double axis) {
        auto content = canvas.state->lock();
        content->view.applied_mirror = mode;
        content->view.applied_mirror_axis = axis;
    }
    // Press and release at one point with no move between them, which is the shortest way to a
    // click or a pick.
    void click(double x, double y, bool control = false, bool shift = false) {
        input.pressed(x, y, kLeft, control, shift);
        input.released(x, y, kLeft, control, shift);
    }
};

// Screen (x, y) at zoom 2 with the origin at (50, 400).
double wx(double x) {
    // Undoes the view: subtract the pan, then divide by the zoom. Screen x 100 gives (100 - 50) /
    // 2 = 25.
    return (x - 50.0) / 2.0;
}
double wy(double y) {
    // The sign is turned because screen y grows downwards and project y upwards: screen y 100
    // gives (400 - 100) / 2 = 150.
    return (400.0 - y) / 2.0;
}

TEST(CanvasInput, ClicksAndBoxesFromPressMoveAndRelease) {
    struct Move {
        double x, y;
    };
    // The rows pin three rules. A click selects at the release point, so (102, 101) gives (26,
    // 149.5). A box needs a move of more than 3 px from the press, and once begun it stays a box
    // even if the pointer returns to its start. Box corners are sorted in project units: press
    // (200, 100) and release (150, 160) give x 50 to 75 and y 120 to 150, so the lower edge comes
    // from the larger screen y.
    const struct Case {
        const char* name;
        Move press;
        std::vector<Move> moves;
        Move release;
        bool control, shift;
        std::optional<CanvasGesture> expected;
    } cases[] = {
        {"a click",
         {100, 100},
         {},
         {102, 101},
         false,
         false,
         gesture::Select{wx(102), wy(101), 3.0, false}},
        {"a control click adds",
         {100, 100},
         {},
         {100, 100},
         true,
         false,
         gesture::Select{wx(100), wy(100), 3.0, true}},
        {"a shift click adds",
         {100, 100},
         {},
         {100, 100},
         false,
         true,
         gesture::Select{wx(100), wy(100), 3.0, true}},
        {"a move of exactly 3 px is still a click",
         {100, 100},
         {{103, 100}},
         {103, 100},
         false,
         false,
         gesture::Select{wx(103), wy(100), 3.0, false}},
        {"3.01 px makes a box",
         {100, 100},
         {{103.01, 100}},
         {103.01, 100},
         false,
         false,
         gesture::SelectBox{wx(100), wy(100), wx(103.01), wy(100)}},
        {"a box from its two corners",
         {200, 100},
         {{150, 160}},
         {150, 160},
         false,
         false,
         gesture::SelectBox{wx(150), wy(160), wx(200), wy(100)}},
        {"a drag back to its start is a zero box",
         {100, 100},
         {{140, 130}, {100, 100}},
         {100, 100},
         false,
         false,
         gesture::SelectBox{wx(100), wy(100), wx(100), wy(100)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pointer p;
        p.input.pressed(c.press.x, c.press.y, kLeft, c.control, c.shift);
        for (const Move& m : c.moves)
            p.input.moved(m.x, m.y);
        p.input.released(c.release.x, c.release.y, kLeft, c.control, c.shift);
        // Exactly one gesture per press and release: a box must not deliver a selecting click as
        // well.
        ASSERT_EQ(p.gestures.size(), 1u);
        // The expected alternative decides which fields are compared; the check on the delivered
        // one stops the test before a null pointer is read.
        if (const auto* select = std::get_if<gesture::Select>(&*c.expected)) {
            const auto* got = std::get_if<gesture::Select>(&p.gestures[0]);
            ASSERT_TRUE(got);
            EXPECT_DOUBLE_EQ(got->x, select->x);
            EXPECT_DOUBLE_EQ(got->y, select->y);
            EXPECT_DOUBLE_EQ(got->tolerance, select->tolerance);
            EXPECT_EQ(got->additive, select->additive);
        } else {
            const auto& box = std::get<gesture::SelectBox>(*c.expected);
            const auto* got = std::get_if<gesture::SelectBox>(&p.gestures[0]);
            ASSERT_TRUE(got);
            EXPECT_DOUBLE_EQ(got->min_x, box.min_x);
            EXPECT_DOUBLE_EQ(got->min_y, box.min_y);
            EXPECT_DOUBLE_EQ(got->max_x, box.max_x);
            EXPECT_DOUBLE_EQ(got->max_y, box.max_y);
        }
        // The release must leave the state idle, or the next move would carry on with an old
        // gesture.
        EXPECT_TRUE(
            std::holds_alternative<canvas::GestureIdle>(p.canvas.state->lock()->pointer.gesture));
    }
}

TEST(CanvasInput, PicksTakeTheClickInTheirOrder) {
    Pointer p;
    {
        // Both picks are armed together, so the first click shows which goes first. The block
        // gives up the lock before the click is sent.
        auto content = p.canvas.state->lock();
        content->picks.entry_point = "op-entry";
        content->picks.tab = canvas::TabPickRequest{"op-tab", 4.0, 2.0};
    }
    p.click(60, 380);
    ASSERT_EQ(p.gestures.size(), 1u);
    const auto* entry = std::get_if<gesture::PickEntryPoint>(&p.gestures[0]);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->operation_id, "op-entry");
    // Screen (60, 380) is project ((60 - 50) / 2, (400 - 380) / 2) = (5, 10).
    EXPECT_DOUBLE_EQ(entry->x, 5.0);
    EXPECT_DOUBLE_EQ(entry->y, 10.0);
    // The entry point pick is good for one click, which is what lets the next click reach the tab
    // pick.
    EXPECT_FALSE(p.canvas.state->lock()->picks.entry_point);

    p.click(70, 380);
    p.click(70, 380);
    ASSERT_EQ(p.gestures.size(), 3u);
    // Gesture 0 is the entry point; 1 and 2 come from the two identical clicks and must match,
    // with the tab size handed on from the request.
    for (size_t i = 1; i < 3; ++i) {
        const auto* tab = std::get_if<gesture::PickTab>(&p.gestures[i]);
        ASSERT_TRUE(tab);
        EXPECT_EQ(tab->operation_id, "op-tab");
        EXPECT_DOUBLE_EQ(tab->x, 10.0);
        EXPECT_DOUBLE_EQ(tab->tolerance, 3.0);
        EXPECT_DOUBLE_EQ(tab->tab_width, 4.0);
        EXPECT_DOUBLE_EQ(tab->tab_height, 2.0);
    }
    EXPECT_TRUE(p.canvas.state->lock()->picks.tab) << "the tab pick stays armed";

    // The islands come before the edge; the edge is used up, the islands
    // stay, and the dogbone layer is passed on.
    {
        auto content = p.canvas.state->lock();
        // The tab pick does not clear itself, so it is removed here before the remaining three are
        // armed.
        content->picks = {};
        content->picks.paths = "op-islands";
        content->picks.paths_once = "op-edge";
        content->picks.dogbone = canvas::DogbonePickRequest{"edge", 2};
    }
    p.click(70, 380);
    ASSERT_TRUE(std::holds_alternative<gesture::PickIsland>(p.gestures.back()));
    EXPECT_TRUE(p.canvas.state->lock()->picks.paths);
    // The islands pick also stays armed and would take every further click, so the test has to
    // clear it to reach the edge pick. The lock is a temporary that ends with this statement.
    p.canvas.state->lock()->picks.paths.reset();
    p.click(70, 380);
    ASSERT_TRUE(std::holds_alternative<gesture::PickEdge>(p.gestures.back()));
    EXPECT_FALSE(p.canvas.state->lock()->picks.paths_once);
    // With the islands cleared by hand and the edge used up, the dogbone pick is the first one
    // left.
    p.click(70, 380);
    const auto* corner = std::get_if<gesture::PickDogboneCorner>(&p.gestures.back());
    ASSERT_TRUE(corner);
    EXPECT_EQ(corner->path_id, "edge");
    EXPECT_EQ(corner->layer, 2u);
}

TEST(CanvasInput, APressWithAPickSetNeverBoxes) {
    Pointer p;
    p.canvas.state->lock()->picks.paths = "op";
    p.input.pressed(100, 100, kLeft, false, false);
    p.input.moved(160, 160);
    // The press starts no gesture while a pick is armed, although the pointer has moved 60 px each
    // way.
    EXPECT_TRUE(
        std::holds_alternative<canvas::GestureIdle>(p.canvas.state->lock()->pointer.gesture));
    p.input.released(160, 160, kLeft, false, false);
    // The release after such a drag does not pick either; only a press and release without the
    // drag counts as a pick.
    EXPECT_TRUE(p.gestures.empty());
}

TEST(CanvasInput, AControlDragOnAPartMovesItInProjectUnits) {
    // The press at (100, 400) is project (25, 0), on the path. Releasing at (120, 380) is project
    // (35, 10), hence the offset (10, 10). A mirror turns the sign of the offset along its own
    // direction only, since the part's own coordinates run the other way there.
    const struct {
        const char* name;
        int32_t mirror;
        double release_x, release_y;
        std::optional<std::pair<double, double>> offset;
    } cases[] = {
        {"a drag", 0, 120, 380, std::pair{10.0, 10.0}},
        {"mirrored in x", 1, 120, 380, std::pair{-10.0, 10.0}},
        {"mirrored in y", 2, 120, 380, std::pair{10.0, -10.0}},
        {"back at the press point", 0, 100, 400, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Mirrored about x 50, project x 25 falls on 75, still between 0 and 100; mirrored about y
        // 0, the path stays on its line. The press therefore hits the part in every row.
        Pointer p;
        // The mirror about 50 keeps the path (x 0 to 100) under the press.
        p.mirror(c.mirror, c.mirror == 2 ? 0.0 : 50.0);
        p.input.pressed(100, 400, kLeft, true, false);
        // Takes a copy, as the lock ends with the statement and the state must not be read through
        // a reference afterwards.
        const auto drag = p.canvas.state->lock()->pointer.gesture;
        ASSERT_TRUE(std::holds_alternative<canvas::GestureDrag>(drag));
        EXPECT_EQ(std::get<canvas::GestureDrag>(drag).part_id, "part");
        // Passes through a point further out than any release, so the offset must come from the
        // release position and not from the last move.
        p.input.moved(140, 360);
        p.input.released(c.release_x, c.release_y, kLeft, true, false);
        // A drag that ends where it began has a zero offset and delivers nothing, so no empty move
        // reaches the project.
        if (!c.offset) {
            EXPECT_TRUE(p.gestures.empty());
            continue;
        }
        ASSERT_EQ(p.gestures.size(), 1u);
        const auto* move = std::get_if<gesture::MovePart>(&p.gestures[0]);
        ASSERT_TRUE(move);
        EXPECT_EQ(move->part_id, "part");
        EXPECT_DOUBLE_EQ(move->dx, c.offset->first);
        EXPECT_DOUBLE_EQ(move->dy, c.offset->second);
    }
}

TEST(CanvasInput, AControlPressBesideEveryPartGrabsNothing) {
    Pointer p;
    // Project (25, 150), far above the path on y 0. With control held, a press that misses does
    // not fall back to a box, even after a move of 50 px each way.
    p.input.pressed(100, 100, kLeft, true, false);
    p.input.moved(150, 150);
    p.input.released(150, 150, kLeft, true, false);
    EXPECT_TRUE(p.gestures.empty());
}

TEST(CanvasInput, WithoutAProjectNothingIsDelivered) {
    Pointer p;
    // The gesture callback receives the binding by reference, so without one there is nothing to
    // call it with.
    p.canvas.state->lock()->binding.reset();
    p.click(100, 100);
    EXPECT_TRUE(p.gestures.empty());
}

TEST(CanvasInput, MiddleDragPansAndAWheelTurnEndsIt) {
    Pointer p;
    p.input.pressed(100, 100, kMiddle, false, false);
    p.input.moved(130, 90);
    {
        auto content = p.canvas.state->lock();
        // The pan follows the pointer in screen pixels, not scaled by the zoom of 2: 50 + 30 = 80
        // and 400 - 10 = 390.
        EXPECT_DOUBLE_EQ(content->view.pan_x, 80.0);
        EXPECT_DOUBLE_EQ(content->view.pan_y, 390.0);
    }
    EXPECT_TRUE(p.input.scrolled(130, 90, 120));
    p.input.moved(200, 200);
    // Read after one move past the wheel turn and compared after another. A pan still in progress
    // would add the 50 px between the two.
    const double zoomed_pan_x = p.canvas.state->lock()->view.pan_x;
    p.input.moved(250, 250);
    EXPECT_DOUBLE_EQ(p.canvas.state->lock()->view.pan_x, zoomed_pan_x);
    p.input.released(250, 250, kMiddle, false, false);
    EXPECT_TRUE(p.gestures.empty());
}

TEST(CanvasInput, TheWheelZoomsAboutThePointer) {
    // The point under the pointer stays put: from zoom 1 to 1.1 about 100 with pan 0, the new pan
    // is 100 - 100 * 1.1 = -10. Only the sign of delta counts, so 1 and 120 give the same step,
    // and a step down divides by 1.1. At the limits 0.1 and 100 zoom and pan stay as they are, yet
    // the turn still counts as handled.
    const struct {
        const char* name;
        double zoom, pan_x, pan_y, x, y, delta;
        bool handled;
        double expected_zoom, expected_pan_x, expected_pan_y;
    } cases[] = {
        {"delta 0", 1, 0, 0, 100, 100, 0, false, 1, 0, 0},
        {"one notch up", 1, 0, 0, 100, 100, 120, true, 1.1, -10, -10},
        {"any size is one notch", 1, 0, 0, 100, 100, 1, true, 1.1, -10, -10},
        {"one notch down", 1.1, 0, 0, 0, 0, -120, true, 1.0, 0, 0},
        {"held at 100", 100, 5, 7, 100, 100, 120, true, 100, 5, 7},
        {"held at 0.1", 0.1, 5, 7, 100, 100, -120, true, 0.1, 5, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::CanvasStateFixture canvas;
        CanvasInput input(canvas.state, [](const auto&, const auto&) {});
        {
            auto content = canvas.state->lock();
            content->view.zoom = c.zoom;
            content->view.pan_x = c.pan_x;
            content->view.pan_y = c.pan_y;
        }
        EXPECT_EQ(input.scrolled(c.x, c.y, c.delta), c.handled);
        const canvas::CanvasView view = canvas.state->lock()->view;
        EXPECT_NEAR(view.zoom, c.expected_zoom, 1e-12);
        EXPECT_NEAR(view.pan_x, c.expected_pan_x, 1e-9);
        EXPECT_NEAR(view.pan_y, c.expected_pan_y, 1e-9);
        // Frame requests wait in the fixture's UI queue, which this test does not run, so its size
        // is the number of requests.
        EXPECT_EQ(canvas.ui.size(), c.handled ? 1u : 0u) << "a handled turn asks for a frame";
    }
}

TEST(CanvasInput, TheFirstResizePlacesTheViewAndLaterOnesKeepIt) {
    testing::CanvasStateFixture canvas;
    CanvasInput input(canvas.state, [](const auto&, const auto&) {});
    input.resized(0, 0, 1);
    // A size of zero must not use up the first placement, or the view would be laid out for an
    // empty window.
    EXPECT_FALSE(canvas.state->lock()->view.initialised);
    canvas.run_ui();
    input.resized(800, 600, 1);
    {
        const canvas::CanvasView view = canvas.state->lock()->view;
        EXPECT_EQ(view.zoom, 1.0);
        // The origin lands 65 px from the left and, at 600 - 545, 55 px above the bottom edge.
        EXPECT_EQ(view.pan_x, 65.0);
        EXPECT_EQ(view.pan_y, 545.0);
    }
    // Empties the queue, so anything found in it afterwards comes from the next resize.
    canvas.run_ui();
    const int frames = canvas.frames;
    input.resized(800, 600, 1);
    EXPECT_TRUE(canvas.ui.empty()) << "the same size and ratio ask for no frame";
    input.resized(1000, 700, 1);
    canvas.run_ui();
    EXPECT_EQ(canvas.frames, frames + 1);
    const canvas::CanvasView view = canvas.state->lock()->view;
    EXPECT_EQ(view.pan_x, 65.0);
    // Still 545 at a height of 700: a later resize updates the stored size but does not place the
    // origin again, which would throw away the user's pan.
    EXPECT_EQ(view.pan_y, 545.0);
    EXPECT_EQ(view.width, 1000.0);
}

// A dialog closed over the visible canvas exposes it again: that, too,
// asks for a frame; hidden, it asks for none.
TEST(CanvasInput, EveryExposureOfTheVisibleCanvasAsksForAFrame) {
    testing::CanvasStateFixture canvas;
    CanvasInput input(canvas.state, [](const auto&, const auto&) {});
    input.exposed(true);
    EXPECT_EQ(canvas.ui.size(), 1u);
    canvas.run_ui();
    // A second exposure with no hiding in between. The queue was drained just before, so the one
    // entry is a new request and not the first one left over.
    input.exposed(true);
    EXPECT_EQ(canvas.ui.size(), 1u);
    canvas.run_ui();
    input.exposed(false);
    EXPECT_FALSE(canvas.state->lock()->view.window_usable);
    EXPECT_TRUE(canvas.ui.empty());
    input.exposed(true);
    EXPECT_TRUE(canvas.state->lock()->view.window_usable);
    EXPECT_EQ(canvas.ui.size(), 1u);
    canvas.run_ui();
}

TEST(CanvasInput, MovesWithoutAButtonOnlyFollowThePointer) {
    Pointer p;
    p.input.moved(10, 20);
    // The position is kept in screen pixels, without the view applied.
    EXPECT_EQ(p.canvas.state->lock()->pointer_position, (canvas::CanvasPoint{10, 20}));
    // A plain move must not ask for a frame, or each movement of the mouse would redraw the
    // canvas.
    EXPECT_TRUE(p.canvas.ui.empty());
}

}  // namespace
}  // namespace velloran_qt::canvas_events_test
