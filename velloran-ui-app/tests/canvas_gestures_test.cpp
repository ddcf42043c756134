// Canvas gestures over fixture parts of lines and arcs, through an edit
// port that writes down what it was asked to send.

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "velloran_ui_app/selection/canvas_gestures.hpp"

namespace velloran_ui_app::canvas_gestures_test {
namespace {

using namespace velloran_ui_app::selection;
using canvas::PendingCanvasEdits;
using canvas::model::CanvasEditContext;
using canvas::model::CanvasEdits;
using canvas::model::OperationTarget;
namespace records = velloran_client::records;
namespace g = velloran_ui_app::selection::gesture;

records::PathSegmentDto line(double x0, double y0, double x1, double y1) {
    records::PathSegmentDto s;
    s.type = "line";
    s.start = {x0, y0, 0};
    s.end = {x1, y1, 0};
    return s;
}

records::PathSegmentDto arc(double x0, double y0, double x1, double y1, double cx, double cy,
                            bool clockwise) {
    records::PathSegmentDto s;
    s.type = "arc";
    s.start = {x0, y0, 0};
    s.end = {x1, y1, 0};
    s.center = records::Vec3{cx, cy, 0};
    s.clockwise = clockwise;
    return s;
}

// One write the handler asked for.
struct Sent {
    std::string call;
    std::string id;
    OperationTarget target;
    records::Vec3 point;
    size_t index = 0;
    records::PartModifierDto modifier;
    std::vector<records::PathModifierDto> stack;
    records::TabsSpecDto tabs;
};

class RecordingEdits final : public CanvasEdits {
  public:
    std::vector<records::PartStateDto> part_list;
    std::map<std::string, std::vector<records::PathSegmentDto>> segments;
    std::vector<records::OperationDto> operation_list;
    std::set<std::string> hidden;
    mutable std::vector<Sent> sent;

    std::vector<records::PartStateDto> parts() const override { return part_list; }
    std::optional<std::vector<records::PathSegmentDto>> path_segments(
        std::string_view path_id) const override {
        const auto found = segments.find(std::string(path_id));
        if (found == segments.end())
            return std::nullopt;
        return found->second;
    }
    std::vector<records::OperationDto> operations() const override { return operation_list; }
    bool is_shown(std::string_view id) const override { return !hidden.contains(std::string(id)); }
    void move_part_new_layer(std::string_view part_id,
                             const records::PartModifierDto& modifier) const override {
        record("new layer", part_id).modifier = modifier;
    }
    void move_part_edit_layer(std::string_view part_id, size_t index,
                              const records::PartModifierDto& modifier) const override {
        Sent& s = record("edit layer", part_id);
        s.index = index;
        s.modifier = modifier;
    }
    void set_entry_point(std::string_view operation_id, const records::Vec3& point) const override {
        record("entry point", operation_id).point = point;
    }
    void set_operation_paths(std::string_view operation_id,
                             const OperationTarget& target) const override {
        record("paths", operation_id).target = target;
    }
    void set_dogbone_corners(std::string_view part_id, std::string_view path_id,
                             const std::vector<records::PathModifierDto>& stack) const override {
        record("corners", std::string(part_id) + "/" + std::string(path_id)).stack = stack;
    }
    void place_tabs(std::string_view operation_id,
                    const records::TabsSpecDto& tabs) const override {
        record("tabs", operation_id).tabs = tabs;
    }

  private:
    Sent& record(std::string call, std::string_view id) const {
        Sent& s = sent.emplace_back();
        s.call = std::move(call);
        s.id = std::string(id);
        return s;
    }
};

records::PathDto path(std::string id) {
    records::PathDto p;
    p.id = std::move(id);
    return p;
}

records::PathModifierDto dogbone(std::vector<records::Vec3> corners) {
    records::PathModifierDto m;
    m.diameter = 6;
    m.corner_markers = std::move(corners);
    return m;
}

// A path of dogbone layers, innermost first.
records::PathDto path_with_layers(std::string id, std::vector<records::PathModifierDto> layers) {
    records::PathDto level = path(id);
    for (auto& layer : layers) {
        records::PathDto outer = path(id);
        outer.modifier = std::move(layer);
        outer.base = records::Boxed<records::PathDto>(std::move(level));
        level = std::move(outer);
    }
    return level;
}

records::PartModifierDto layer(std::string type, double tx = 0, double ty = 0) {
    records::PartModifierDto m;
    m.type = std::move(type);
    m.label = m.type;
    m.enabled = true;
    if (m.type == "transform") {
        m.translate_x = tx;
        m.translate_y = ty;
        m.scale = 2.0;
    }
    return m;
}

// A part whose modifier layers are `layers`, innermost first.
records::PartStateDto part(std::string id, std::vector<records::PathDto> paths,
                           std::vector<records::PartModifierDto> layers = {}) {
    records::PartDto level;
    level.id = id;
    for (auto& m : layers) {
        records::PartDto outer;
        outer.id = id;
        outer.modifier = std::move(m);
        outer.base = records::Boxed<records::PartDto>(std::move(level));
        level = std::move(outer);
    }
    records::PartStateDto out;
    out.part = std::move(level);
    out.paths = std::move(paths);
    return out;
}

// Part "p" holds "low" (y = 0, x 0..10) and "high" (y = 2); part "q" holds
// "quarter" (centre (20, 0), radius 5, from (25, 0) counter-clockwise to
// (20, 5)) and "cw" (the same quarter clockwise, from (20, 5) to (25, 0),
// centred on (40, 0) shifted: centre (40, 0), from (40, 5) to (45, 0)).
struct Fixture {
    std::shared_ptr<RecordingEdits> edits = std::make_shared<RecordingEdits>();
    selection::Selection selection = selection::Selection::create();
    std::shared_ptr<PendingCanvasEdits> picks = std::make_shared<PendingCanvasEdits>();

    Fixture() {
        edits->part_list = {part("p", {path("low"), path("high")}),
                            part("q", {path("quarter"), path("cw"), path("uncached")})};
        edits->segments["low"] = {line(0, 0, 10, 0)};
        edits->segments["high"] = {line(0, 2, 10, 2)};
        edits->segments["quarter"] = {arc(25, 0, 20, 5, 20, 0, false)};
        edits->segments["cw"] = {arc(40, 5, 45, 0, 40, 0, true)};
        records::OperationDto op;
        op.id = "op";
        op.islands = {{"p", "low"}};
        edits->operation_list = {op};
    }
    CanvasEditContext context() const { return {edits, selection, picks}; }
    void handle(const CanvasGesture& gesture) { handle_canvas_gesture(context(), gesture); }
    std::vector<std::string> selected() const { return selection.selected_paths->get(); }
};

TEST(CanvasHitTest, TheNearestPathWithinTheToleranceAndTheLaterOneOnATie) {
    struct Case {
        const char* name;
        double x, y, tolerance;
        std::optional<std::string> hit;
    };
    const std::vector<Case> cases = {
        {"equal distances go to the later path", 5, 1, 1.5, "high"},
        {"nearer to the first", 5, 0.5, 1.5, "low"},
        {"exactly at the tolerance", 5, -1, 1, "low"},
        {"beyond the tolerance", 5, -1.01, 1, std::nullopt},
        {"past a line's end: the distance to the end point", 12, 0, 1.9, std::nullopt},
        {"on the arc", 20 + 5 * std::cos(0.7), 5 * std::sin(0.7), 1e-9, "quarter"},
        {"on the arc's end angle", 20, 5, 1e-9, "quarter"},
        {"on the arc's start angle, outside", 27, 0, 2.0, "quarter"},
        {"beyond the arc's end: the distance to its end", 17, 4, 1.0, std::nullopt},
        {"inside a clockwise arc", 40 + 3, 4, 1e-9, "cw"},
        {"beyond a clockwise arc's start", 37, 4, 1.0, std::nullopt},
        {"nowhere near", 100, 100, 5, std::nullopt},
    };
    Fixture f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto hit = hit_test_path(*f.edits, c.x, c.y, c.tolerance);
        EXPECT_EQ(hit ? std::optional(hit->path_id) : std::nullopt, c.hit);
    }
    f.edits->hidden = {"p"};
    EXPECT_FALSE(hit_test_path(*f.edits, 5, 0, 1)) << "a hidden part's paths are not hit";
}

TEST(CanvasGestures, ClicksAndBoxesChangeThePathSelection) {
    struct Case {
        const char* name;
        std::vector<std::string> before;
        CanvasGesture gesture;
        std::vector<std::string> after;
    };
    const std::vector<Case> cases = {
        {"a click selects", {"high"}, g::Select{5, 0, 0.5, false}, {"low"}},
        {"an additive click adds", {"high"}, g::Select{5, 0, 0.5, true}, {"high", "low"}},
        {"an additive click on a selected path removes it",
         {"high", "low"},
         g::Select{5, 0, 0.5, true},
         {"high"}},
        {"a click on nothing clears", {"high"}, g::Select{50, 50, 0.5, false}, {}},
        {"an additive click on nothing keeps", {"high"}, g::Select{50, 50, 0.5, true}, {"high"}},
        {"a box crossing a path between its vertices", {}, g::SelectBox{4, -1, 6, 1}, {"low"}},
        {"a box over both lines, in their order",
         {"quarter"},
         g::SelectBox{4, -1, 6, 3},
         {"low", "high"}},
        {"a box touching an edge", {}, g::SelectBox{10, 2, 11, 3}, {"high"}},
        {"a box across an arc's chords", {}, g::SelectBox{23, 3, 24, 4}, {"quarter"}},
        {"a box inside the arc's bulge but off it", {}, g::SelectBox{21, 1, 22, 2}, {}},
        {"a box touching nothing clears", {"low"}, g::SelectBox{60, 60, 70, 70}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        if (!c.before.empty())
            f.selection.select_paths(c.before);
        f.handle(c.gesture);
        EXPECT_EQ(f.selected(), c.after);
        EXPECT_TRUE(f.edits->sent.empty());
    }
}

TEST(CanvasGestures, EntryPointAndEdgePicksSendOneWrite) {
    Fixture f;
    f.handle(g::PickEntryPoint{"op", 3.5, -2});
    f.handle(g::PickEdge{"op", 5, 2.1, 0.5});
    f.handle(g::PickEdge{"op", 50, 50, 0.5});
    ASSERT_EQ(f.edits->sent.size(), 2u);
    EXPECT_EQ(f.edits->sent[0].call, "entry point");
    EXPECT_EQ(f.edits->sent[0].point, (records::Vec3{3.5, -2, 0}));
    EXPECT_EQ(f.edits->sent[1].call, "paths");
    EXPECT_EQ(f.edits->sent[1].target.edge, (records::PathRefDto{"p", "high"}));
    EXPECT_FALSE(f.edits->sent[1].target.islands);
}

std::vector<records::PathRefDto> islands_sent(const Fixture& f) {
    const Sent& last = f.edits->sent.back();
    EXPECT_EQ(last.call, "paths");
    EXPECT_FALSE(last.target.edge);
    return last.target.islands.value_or(std::vector<records::PathRefDto>{});
}

TEST(CanvasGestures, IslandPicksBuildOnThePendingListUntilCancelled) {
    Fixture f;
    const records::PathRefDto low{"p", "low"}, high{"p", "high"}, quarter{"q", "quarter"};
    f.handle(g::PickIsland{"op", 5, 2, 0.5});
    EXPECT_EQ(islands_sent(f), (std::vector{low, high}));
    f.handle(g::PickIsland{"op", 5, 2, 0.5});
    EXPECT_EQ(islands_sent(f), (std::vector{low, high})) << "clicked twice: the same list";
    // The server's islands change meanwhile (an undo): the pending list wins.
    f.edits->operation_list[0].islands = {quarter};
    f.handle(g::PickIsland{"op", 20, 5, 0.5});
    EXPECT_EQ(islands_sent(f), (std::vector{low, high, quarter}));
    f.handle(g::PickIsland{"op", 5, 0, 0.5});
    EXPECT_EQ(islands_sent(f), (std::vector{low, high, quarter}));
    // Escape: the next pick starts from the server's islands again.
    f.handle(g::Cancel{});
    f.handle(g::PickIsland{"op", 5, 2, 0.5});
    EXPECT_EQ(islands_sent(f), (std::vector{quarter, high}));
    // A miss sends nothing; another operation starts from its own list.
    const size_t before = f.edits->sent.size();
    f.handle(g::PickIsland{"op", 50, 50, 0.5});
    EXPECT_EQ(f.edits->sent.size(), before);
    f.handle(g::PickIsland{"missing", 5, 0, 0.5});
    EXPECT_EQ(f.edits->sent.back().id, "missing");
    EXPECT_EQ(islands_sent(f), (std::vector{low}));
}

TEST(CanvasGestures, TabAndCornerPicksToggleWithinTheTolerance) {
    Fixture f;
    records::OperationDto contour;
    contour.id = "contour";
    contour.tabs =
        records::TabsSpecDto{"auto", 4, 5.0, 2.0, std::vector<records::Vec3>{{9, 9, 0}}, true};
    f.edits->operation_list.push_back(contour);
    f.handle(g::PickTab{"contour", 1, 1, 0.5, 6, 3});
    ASSERT_EQ(f.edits->sent.back().call, "tabs");
    records::TabsSpecDto tabs = f.edits->sent.back().tabs;
    EXPECT_EQ(tabs.mode, "manual");
    EXPECT_EQ(tabs.width, 6.0);
    EXPECT_EQ(tabs.height, 3.0);
    EXPECT_FALSE(tabs.count);
    EXPECT_TRUE(tabs.split_faces);
    EXPECT_EQ(tabs.positions, (std::vector<records::Vec3>{{1, 1, 0}}))
        << "auto tabs' positions are not taken over";
    f.handle(g::PickTab{"contour", 1.3, 1.2, 0.5, 6, 3});
    EXPECT_EQ(f.edits->sent.back().tabs.positions, std::vector<records::Vec3>{})
        << "a second click within the tolerance removes the tab";

    // Corners of the outer of two dogbone layers.
    f.edits->part_list[0].paths[0] =
        path_with_layers("low", {dogbone({{0, 0, 0}}), dogbone({{10, 0, 0}})});
    f.handle(g::PickDogboneCorner{"low", 1, 10.1, 0, 0.5});
    ASSERT_EQ(f.edits->sent.back().call, "corners");
    EXPECT_EQ(f.edits->sent.back().id, "p/low");
    std::vector<records::PathModifierDto> stack = f.edits->sent.back().stack;
    ASSERT_EQ(stack.size(), 2u);
    EXPECT_EQ(stack[0].corner_markers, (std::vector<records::Vec3>{{0, 0, 0}}));
    EXPECT_TRUE(stack[1].corner_markers.empty());
    f.handle(g::PickDogboneCorner{"low", 1, 3, 0, 0.5});
    EXPECT_EQ(f.edits->sent.back().stack[1].corner_markers,
              (std::vector<records::Vec3>{{3, 0, 0}}));
    const size_t before = f.edits->sent.size();
    f.handle(g::PickDogboneCorner{"low", 2, 3, 0, 0.5});
    f.handle(g::PickDogboneCorner{"nowhere", 0, 3, 0, 0.5});
    EXPECT_EQ(f.edits->sent.size(), before) << "no such layer, no such path: nothing sent";
}

TEST(CanvasGestures, APartDragMovesItThroughItsTransformLayer) {
    struct Case {
        const char* name;
        std::vector<records::PartModifierDto> layers;
        double dx, dy;
        std::string call;
        size_t index;
        records::PartModifierDto sent;
    };
    records::PartModifierDto updated = layer("transform", 6, 7);
    updated.rotation = 0.0;
    records::PartModifierDto fresh;
    fresh.type = "transform";
    fresh.label = "Transform";
    fresh.enabled = true;
    fresh.translate_x = 1.0;
    fresh.translate_y = 2.0;
    fresh.scale = 1.0;
    fresh.rotation = 0.0;
    const std::vector<Case> cases = {
        {"a transform layer at index 2",
         {layer("flip"), layer("flip"), layer("transform", 5, 5), layer("transform", 50, 50)},
         1,
         2,
         "edit layer",
         2,
         updated},
        {"no layer", {}, 1, 2, "new layer", 0, fresh},
        {"only other layers", {layer("flip")}, 1, 2, "new layer", 0, fresh},
        {"released where pressed", {layer("transform", 5, 5)}, 0, 0, "", 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.edits->part_list[0] = part("p", {path("low")}, c.layers);
        f.handle(g::MovePart{"p", c.dx, c.dy});
        f.handle(g::MovePart{"gone", c.dx, c.dy});
        if (c.call.empty()) {
            EXPECT_TRUE(f.edits->sent.empty());
            continue;
        }
        ASSERT_EQ(f.edits->sent.size(), 1u);
        EXPECT_EQ(f.edits->sent[0].call, c.call);
        EXPECT_EQ(f.edits->sent[0].id, "p");
        EXPECT_EQ(f.edits->sent[0].index, c.index);
        EXPECT_EQ(f.edits->sent[0].modifier, c.sent);
    }
}

}  // namespace
}  // namespace velloran_ui_app::canvas_gestures_test
