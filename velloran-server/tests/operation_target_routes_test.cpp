// The routes that set what an operation acts on (target paths, tabs,
// selector) and the region route, called directly on an open project with
// one part of two paths.

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "open_project_rig.hpp"
#include "project_file_support.hpp"
#include "rid_uri/operation/contour_like.hpp"
#include "rid_uri/operation/operation.hpp"
#include "rid_uri/operation/operation_factory.hpp"
#include "rid_uri/operation/operation_group.hpp"
#include "rid_uri/operation/selector_expansion.hpp"
#include "rid_uri/part/base_part.hpp"
#include "rid_uri/path/path.hpp"
#include "velloran_server/core/events.hpp"
#include "velloran_server/core/registry/project_registry.hpp"
#include "velloran_server/http/operations/edit_routes.hpp"
#include "velloran_server/http/operations/region_route.hpp"
#include "velloran_server/http/support/client_presence.hpp"
#include "velloran_server/http/support/commands.hpp"

namespace velloran_server::operation_target_routes_test {
namespace {

namespace ops = http::operations;
namespace path = rid_uri::path;
using Json = nlohmann::ordered_json;
using lib_base::Uuid;
using rid_uri::operation::OperationGroup;
using rid_uri::operation::SharedNode;
using server::ApiRequest;
using server::ApiResponse;
using testing::body_of;
using testing::expect_refused;
using Route = ApiResponse (*)(core::registry::ProjectRegistry&, const ApiRequest&);

// Corners run counter-clockwise from the lower left: square(inner, "inner", 10, 10, 10) goes
// (10,10), (20,10), (20,20), (10,20) and back to (10,10). The fourth line returns to a, so the
// outline closes without a gap.
path::PathPtr square(const Uuid& id, const char* name, double x, double y, double size) {
    const rid_uri::Point3D a{x, y, 0}, b{x + size, y, 0}, c{x + size, y + size, 0},
        d{x, y + size, 0};
    return std::make_shared<path::BasePath>(
        id, std::string(name),
        std::make_shared<const path::SegmentList>(
            path::SegmentList{path::PathSegment::line(a, b), path::PathSegment::line(b, c),
                              path::PathSegment::line(c, d), path::PathSegment::line(d, a)}),
        std::make_shared<const path::AttributeMap>(), true);
}

// A slot from (0, 60) to (20, 60), 10 wide: two lines and two half circles.
path::PathPtr slot(const Uuid& id) {
    using rid_uri::Point3D;
    // The ring runs counter-clockwise too: along y = 55 to the right, round the right end, back
    // along y = 65, round the left end. The arc centres (20, 60) and (0, 60) lie 5 from their end
    // points, and the region test relies on that shared y of 60 and on the arcs not being
    // clockwise.
    const Point3D a{0, 55, 0}, b{20, 55, 0}, c{20, 65, 0}, d{0, 65, 0};
    return std::make_shared<path::BasePath>(
        id, std::string("slot"),
        std::make_shared<const path::SegmentList>(path::SegmentList{
            path::PathSegment::line(a, b),
            path::PathSegment::arc_from_end_points(b, c, Point3D{20, 60, 0}, false),
            path::PathSegment::line(c, d),
            path::PathSegment::arc_from_end_points(d, a, Point3D{0, 60, 0}, false)}),
        std::make_shared<const path::AttributeMap>(), true);
}

// A contour, a pocket and a group at the root of a project whose one part
// holds the squares "outer" and "inner" and a slot.
struct Rig : testing::OpenProjectRig {
    // Fresh ids for each rig. Members are initialised in the order they are declared and before
    // the constructor body runs, so the ids are ready when the path map is filled.
    Uuid part_id = Uuid::new_v4();
    Uuid outer = Uuid::new_v4();
    Uuid inner = Uuid::new_v4();
    Uuid slotted = Uuid::new_v4();
    // The short names matter: "P" comes back in the refusal texts that the region timeout test
    // compares.
    SharedNode contour = rid_uri::operation::create_operation("contour", Uuid::new_v4(), "C");
    SharedNode pocket = rid_uri::operation::create_operation("pocket", Uuid::new_v4(), "P");
    std::shared_ptr<OperationGroup> group = OperationGroup::create("G");

    // The project is complete before it is opened, so building it counts as no edit: the selector
    // test still expects revision 0 after a run of refusals.
    Rig() {
        auto project = testing::new_project();
        project->add_part(std::make_shared<rid_uri::part::BasePart>(
            part_id, "Part",
            rid_uri::part::PathMap{{outer, square(outer, "outer", 0, 0, 40)},
                                   {inner, square(inner, "inner", 10, 10, 10)},
                                   {slotted, slot(slotted)}}));
        // The group is converted so that the braced list has a single element type. EXPECT is used
        // because the ASSERT macros return from the function, which a constructor does not allow.
        for (const SharedNode& node : {contour, pocket, SharedNode(group)})
            EXPECT_TRUE(project->root_group()->add_child(node));
        open(project);
    }

    // The full reference as events carry it, with both ids. Requests may send the path id alone;
    // the route then fills in the part id.
    Json ref(const Uuid& path_id) const {
        return Json{{"part_id", part_id.to_string()}, {"path_id", path_id.to_string()}};
    }
};

// Each call carries a revision that does not match, which alone would give 409. Getting 422 or 400
// instead shows that the body and the paths are checked before the revision.
TEST(SetOperationTarget, RefusalsInCheckOrder) {
    Rig rig;
    const std::vector<server::Header> stale = {{"if-match", "5"}};
    const Uuid stray = Uuid::new_v4();
    const std::string no_path = " names no path of this project: " + stray.to_string();
    // Where a body has two faults, the expected text tells which is found first: in the third case
    // both the edge and the islands are wrong and the edge is reported. The last two cases are
    // well formed and fail on the lookup in the project, one on the edge and one on the second
    // island.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"edge": {"part_id": "x"}})", "edge.path_id is missing or invalid"},
        {R"({"edge": 5})", "edge.path_id is missing or invalid"},
        {R"({"edge": {"path_id": "x"}, "islands": null})", "edge.path_id is missing or invalid"},
        {R"({"islands": null})", "islands must be an array"},
        {R"({"islands": [{"path_id": 3}]})", "islands[].path_id is missing or invalid"},
        {Json{{"edge", rig.ref(stray)}, {"islands", {rig.ref(rig.inner)}}}.dump(),
         "edge.path_id" + no_path},
        {Json{{"edge", rig.ref(rig.outer)}, {"islands", {rig.ref(rig.inner), rig.ref(stray)}}}
             .dump(),
         "islands[].path_id" + no_path},
    };
    for (const auto& [body, message] : cases)
        expect_refused(rig, rig.call(ops::set_operation_target, rig.pocket, body, stale), 422,
                       message);
    expect_refused(rig, rig.call(ops::set_operation_target, rig.pocket, "", stale), 400,
                   "invalid or missing JSON body");
    // An empty object asks for nothing and so passes the body checks; the mismatched revision is
    // all that is left to refuse.
    EXPECT_EQ(rig.call(ops::set_operation_target, rig.pocket, "{}", stale).status, 409u);
}

TEST(SetOperationTarget, EdgeAndIslandsApartAndTheirUndo) {
    Rig rig;
    const std::string op = rig.pocket->id().to_string();
    // Set on the operation itself and not through the route, so it adds no undo step and no event.
    // The undo steps counted below are those of the route calls alone.
    rig.pocket->core().set_edge_id(rig.outer);

    // Islands only keep the edge.
    ASSERT_EQ(
        rig.call(ops::set_operation_target, rig.pocket,
                 Json{{"islands",
                       {{{"path_id", rig.inner.to_string()}}, {{"path_id", rig.slotted.simple()}}}}}
                     .dump())
            .status,
        200u);
    // The request gave path ids without parts, one of them in its simple() form. The event answers
    // with complete references in to_string() form and also repeats the edge, which the request
    // did not mention.
    EXPECT_EQ(rig.only_event("operation.target.changed"),
              (Json{{"operation_id", op},
                    {"edge", rig.ref(rig.outer)},
                    {"islands", {rig.ref(rig.inner), rig.ref(rig.slotted)}}}));
    EXPECT_EQ(rig.pocket->core().island_ids(), (std::vector<Uuid>{rig.inner, rig.slotted}));
    EXPECT_EQ(rig.undo_label(), "Set target");

    // A null edge removes it and keeps the islands.
    ASSERT_EQ(rig.call(ops::set_operation_target, rig.pocket, R"({"edge": null})").status, 200u);
    // Null differs from a missing key: a missing "edge" kept the edge in the call before, a null
    // one clears it.
    EXPECT_EQ(rig.only_event("operation.target.changed")["edge"], nullptr);
    EXPECT_EQ(rig.pocket->core().island_ids().size(), 2u);

    // Two steps are on the stack, the islands and then the removed edge. The first undo brings the
    // edge back, the second empties the islands.
    rig.undo();
    EXPECT_EQ(rig.pocket->core().edge_id(), rig.outer);
    // The first undo has been heard as well; without clearing, only_event below would not be
    // looking at the second undo alone.
    rig.heard.clear();
    rig.undo();
    EXPECT_TRUE(rig.pocket->core().island_ids().empty());
    EXPECT_EQ(rig.only_event("operation.target.changed")["islands"], Json::array());
    // Redoes the islands step and leaves the removal of the edge undone, which is why the edge is
    // still "outer" at the end of the test.
    rig.redo();
    EXPECT_EQ(rig.pocket->core().island_ids(), (std::vector<Uuid>{rig.inner, rig.slotted}));

    // An empty body changes nothing and is still a step.
    rig.heard.clear();
    const size_t depth = rig.undo_depth();
    ASSERT_EQ(rig.call(ops::set_operation_target, rig.pocket, "{}").status, 200u);
    EXPECT_EQ(rig.undo_depth(), depth + 1);
    EXPECT_EQ(rig.pocket->core().edge_id(), rig.outer);
}

TEST(SetOperationTabs, RefusalsInCheckOrder) {
    Rig rig;
    const std::vector<server::Header> stale = {{"if-match", "5"}};
    // Kinds without tabs are refused before the body is read.
    expect_refused(rig, rig.call(ops::set_operation_tabs, rig.group, "", stale), 422,
                   "operation type OperationGroup does not support tabs");
    expect_refused(rig, rig.call(ops::set_operation_tabs, rig.pocket, "", stale), 422,
                   "operation type PocketOperation does not support tabs");
    // "5" parses as JSON but is no object, and it gets the same 400 as text that does not parse.
    // The kind check has passed by now, and the revision is still not looked at.
    expect_refused(rig, rig.call(ops::set_operation_tabs, rig.contour, "5", stale), 400,
                   "invalid or missing JSON body");
    // The text after the prefix describes the detail of the mismatch and is left open here, so
    // that its wording can change without breaking the test.
    const ApiResponse shape = rig.call(ops::set_operation_tabs, rig.contour, R"({"mode": 3})");
    EXPECT_EQ(shape.status, 422u);
    EXPECT_TRUE(
        body_of(shape)["message"].get<std::string>().starts_with("tabs body shape invalid: "));
    expect_refused(rig, rig.call(ops::set_operation_tabs, rig.contour, R"({"mode": "auto"})"), 422,
                   "auto tabs require count, width, height");
    expect_refused(rig, rig.call(ops::set_operation_tabs, rig.contour, R"({"mode": "some"})"), 422,
                   "tabs.mode must be one of off/auto/manual");
    // A tab of no size, or no tab, is refused, not stored for validation to find.
    expect_refused(rig,
                   rig.call(ops::set_operation_tabs, rig.contour,
                            R"({"mode":"auto","count":6,"width":-10,"height":3})"),
                   422,
                   "tabs.width must be a finite number above 0 and at most 1000000.0, got -10.0");
    // Zero is just below the lowest count allowed. Width and height are valid here, so the refusal
    // can come from the count alone.
    expect_refused(rig,
                   rig.call(ops::set_operation_tabs, rig.contour,
                            R"({"mode":"auto","count":0,"width":10,"height":3})"),
                   422, "tabs.count must be a whole number between 1 and 10000, got 0");
    // Mode "off" needs no count, width or height, so this body is valid and the revision check is
    // reached at last.
    EXPECT_EQ(rig.call(ops::set_operation_tabs, rig.contour, R"({"mode": "off"})", stale).status,
              409u);
}

TEST(SetOperationTabs, StoredAndRestored) {
    Rig rig;
    const std::string op = rig.contour->id().to_string();
    // A view into the contour itself, held as a plain pointer. It is valid as long as rig.contour
    // lives, and reading through it after each call shows the operation's current tabs.
    const auto* view = rig.contour->as_contour_like();
    ASSERT_NE(view, nullptr);
    // Kept from before the first edit, to compare with what two undos leave behind.
    const auto before = view->tabs();
    // The mode is sent in capitals and accepted; the event below reports it in lower case.
    ASSERT_EQ(rig.call(ops::set_operation_tabs, rig.contour,
                       R"({"mode": "AUTO", "count": 4, "width": 6, "height": 2})")
                  .status,
              200u);
    ASSERT_TRUE(view->tabs());
    EXPECT_EQ(view->tabs()->mode, rid_uri::operation::TabMode::Auto);
    EXPECT_EQ(view->tabs()->auto_count, 4u);
    const Json event = rig.only_event("operation.tabs.changed");
    EXPECT_EQ(event["operation_id"], op);
    EXPECT_EQ(event["tabs"]["mode"], "auto");
    EXPECT_EQ(event["tabs"]["count"], 4);
    EXPECT_EQ(rig.undo_label(), "Set tabs");

    ASSERT_EQ(rig.call(ops::set_operation_tabs, rig.contour, R"({"mode": "off"})").status, 200u);
    EXPECT_EQ(rig.only_event("operation.tabs.changed")["tabs"]["mode"], "off");
    // The first undo goes from off back to auto, the second from auto to the tabs the contour was
    // created with.
    rig.undo();
    rig.undo();
    EXPECT_EQ(view->tabs(), before);
    rig.heard.clear();
    // One redo replays the first step, so the tabs are auto with a count of 4 again and not yet
    // off.
    rig.redo();
    EXPECT_EQ(view->tabs()->auto_count, 4u);
}

// Whether the point lies on the outline of the axis-aligned square.
bool on_square(const Json& point, double x, double y, double size) {
    const double px = point["x"], py = point["y"];
    // Markers come from computed positions along the path, so the comparison allows 1e-6 instead
    // of asking for exact equality.
    const auto near = [](double a, double b) { return std::abs(a - b) < 1e-6; };
    const bool in_x = px > x - 1e-6 && px < x + size + 1e-6;
    const bool in_y = py > y - 1e-6 && py < y + size + 1e-6;
    // One coordinate must lie on a side and the other within the square's extent. For the square
    // at 0, 0 of size 40, (20, 0) passes on the lower side, (20, 20) fails as an inner point, and
    // (50, 0) fails because x is out of range although y fits.
    return ((near(px, x) || near(px, x + size)) && in_y) ||
           ((near(py, y) || near(py, y + size)) && in_x);
}

TEST(GetOperationTabPositions, NoContentWithoutTabsOrEdge) {
    Rig rig;
    // A kind without tabs, tabs that are off, and auto tabs without an edge.
    EXPECT_EQ(rig.call(ops::get_operation_tab_positions, rig.pocket, "").status, 204u);
    EXPECT_EQ(rig.call(ops::get_operation_tab_positions, rig.group, "").status, 204u);
    // A newly created contour has not been given tabs by this test, and it answers like a kind
    // that cannot have them.
    EXPECT_EQ(rig.call(ops::get_operation_tab_positions, rig.contour, "").status, 204u);
    // From here the tabs are on, so the missing edge is the remaining reason for having no
    // markers.
    ASSERT_EQ(rig.call(ops::set_operation_tabs, rig.contour,
                       R"({"mode": "auto", "count": 4, "width": 6, "height": 2})")
                  .status,
              200u);
    const ApiResponse none = rig.call(ops::get_operation_tab_positions, rig.contour, "");
    EXPECT_EQ(none.status, 204u);
    EXPECT_TRUE(none.body.empty());
}

TEST(GetOperationTabPositions, MarkersAlongTheEdgeAndFromTheCache) {
    Rig rig;
    rig.contour->core().set_edge_id(rig.outer);
    ASSERT_EQ(rig.call(ops::set_operation_tabs, rig.contour,
                       R"({"mode": "auto", "count": 4, "width": 6, "height": 2})")
                  .status,
              200u);
    const ApiResponse answer = rig.call(ops::get_operation_tab_positions, rig.contour, "");
    ASSERT_EQ(answer.status, 200u) << answer.body;
    const Json positions = body_of(answer);
    EXPECT_EQ(positions["width"], 6.0);
    EXPECT_EQ(positions["height"], 2.0);
    // With a single edge, the count of 4 gives exactly four markers.
    ASSERT_EQ(positions["markers"].size(), 4u) << positions;
    for (const Json& marker : positions["markers"]) {
        EXPECT_EQ(marker["origin"], "auto");
        EXPECT_EQ(marker["position"]["z"], 0.0);
        // Just the outline is checked, not where along it each marker sits, so the test does not
        // fix the spacing or the starting point.
        EXPECT_TRUE(on_square(marker["position"], 0, 0, 40)) << marker;
    }
    // The entry is kept under the operation's id as text. The second request must give the very
    // same body, down to the byte.
    EXPECT_TRUE(rig.session->operation_cache().tab_positions(rig.contour->id().to_string()));
    EXPECT_EQ(rig.call(ops::get_operation_tab_positions, rig.contour, "").body, answer.body);

    // Manual tabs replace the entry; a manual marker says so.
    ASSERT_EQ(rig.call(ops::set_operation_tabs, rig.contour,
                       R"({"mode": "manual", "positions": [[20, 0, 0]], "width": 5,
                           "height": 1})")
                  .status,
              200u);
    // The position (20, 0, 0) is the middle of the lower side of "outer". If setting the tabs left
    // the old entry in the cache, the four auto markers would come back here instead of this one.
    const Json manual = body_of(rig.call(ops::get_operation_tab_positions, rig.contour, ""));
    ASSERT_EQ(manual["markers"].size(), 1u) << manual;
    EXPECT_EQ(manual["markers"][0]["origin"], "manual");
    EXPECT_NEAR(manual["markers"][0]["position"]["x"].get<double>(), 20.0, 1e-6);
    EXPECT_EQ(manual["width"], 5.0);
}

TEST(GetOperationTabPositions, ASelectorShowsEveryMatchedPathInMatchOrder) {
    Rig rig;
    // Nothing but an exclusion is given, so the two squares match and the slot drops out. No edge
    // is set: the paths come from the selector.
    rig.contour->core().set_path_selector(
        rid_uri::selector::PathSelector{.name_exclude = std::string("slot")});
    ASSERT_EQ(rig.call(ops::set_operation_tabs, rig.contour,
                       R"({"mode": "auto", "count": 2, "width": 4, "height": 1})")
                  .status,
              200u);
    // The order is asked of the matching function and not written down, since the path ids are new
    // in each run and the test should not depend on how they sort.
    const auto matched = rid_uri::operation::selector_matched_paths(*rig.contour);
    ASSERT_EQ(matched.size(), 2u);
    // Gives x, y and size of the matched square, in the order on_square takes them.
    const auto square_of = [&](const path::PathPtr& p) {
        return p->id() == rig.outer ? std::array<double, 3>{0, 0, 40}
                                    : std::array<double, 3>{10, 10, 10};
    };
    const Json positions = body_of(rig.call(ops::get_operation_tab_positions, rig.contour, ""));
    // The count applies to each matched path: 2 tabs on 2 paths make 4 markers.
    ASSERT_EQ(positions["markers"].size(), 4u) << positions;
    for (size_t i = 0; i < 4; ++i) {
        // Markers are grouped by path, so i / 2 gives the path: markers 0 and 1 belong to the
        // first match, 2 and 3 to the second.
        const auto [x, y, size] = square_of(matched[i / 2]);
        EXPECT_TRUE(on_square(positions["markers"][i]["position"], x, y, size)) << i;
    }
    EXPECT_EQ(positions["width"], 4.0);
}

TEST(SetOperationSelector, RefusalsAndTheFirstSelectorUndone) {
    Rig rig;
    // The body is empty, yet the answer is 422 and not 400: the kind of operation is checked
    // before the body is parsed.
    expect_refused(rig, rig.call(ops::set_operation_selector, rig.group, ""), 422,
                   "selector can only be set on a selector-capable operation (selector, "
                   "laser_fill)");
    // Valid JSON, but an array where an object is needed, so it counts as an invalid body and not
    // as a wrong shape.
    expect_refused(rig, rig.call(ops::set_operation_selector, rig.contour, "[]"), 400,
                   "invalid or missing JSON body");
    const ApiResponse shape =
        rig.call(ops::set_operation_selector, rig.contour, R"({"name_include": 5})");
    EXPECT_EQ(shape.status, 422u);
    EXPECT_TRUE(
        body_of(shape)["message"].get<std::string>().starts_with("selector body shape invalid: "));
    // None of the refusals above may count as a change of the project.
    EXPECT_EQ(rig.revision(), 0);

    ASSERT_EQ(
        rig.call(ops::set_operation_selector, rig.contour, R"({"name_include": "out*"})").status,
        200u);
    const Json event = rig.only_event("operation.selector.changed");
    EXPECT_EQ(event["selector"]["name_include"], "out*");
    EXPECT_EQ(rig.undo_label(), "Set selector");
    // There was no selector before the first one, so undo has to remove it altogether and not
    // leave an empty one. The event then carries null.
    rig.undo();
    EXPECT_FALSE(rig.contour->core().path_selector());
    EXPECT_EQ(rig.only_event("operation.selector.changed")["selector"], nullptr);
    rig.redo();
    EXPECT_EQ(rig.contour->core().path_selector()->name_include, "out*");
}

TEST(GetOperationRegion, NoRegionTwiceAndARegionFromTheCache) {
    Rig rig;
    // Nothing to cut: 204, and again from the cache.
    for (int i = 0; i < 2; ++i) {
        // The first pass computes, the second finds the stored answer; both must look alike to the
        // client.
        const ApiResponse none = rig.call(ops::get_operation_region, rig.group, "");
        EXPECT_EQ(none.status, 204u);
        EXPECT_TRUE(none.body.empty());
    }
    // The entry exists although the group has no region. The cache thus tells "computed, and there
    // is none" from "not computed yet", which spares a repeated computation.
    EXPECT_TRUE(rig.session->operation_cache().region(rig.group->id().to_string()));

    rig.pocket->core().set_edge_id(rig.outer);
    const ApiResponse region = rig.call(ops::get_operation_region, rig.pocket, "");
    ASSERT_EQ(region.status, 200u) << region.body;
    const Json polygons = body_of(region)["polygons"];
    ASSERT_FALSE(polygons.empty());
    for (const Json& polygon : polygons) {
        EXPECT_GE(polygon["vertices"].size(), 3u);
        // Straight squares carry no arcs.
        EXPECT_EQ(polygon["edge_arcs"], Json::array());
        // Vertices are flat [x, y] pairs without a z.
        EXPECT_EQ(polygon["vertices"][0].size(), 2u);
    }
    EXPECT_EQ(rig.call(ops::get_operation_region, rig.pocket, "").body, region.body);
    EXPECT_TRUE(rig.session->operation_cache().region(rig.pocket->id().to_string()));

    // A polygon with arcs lists one entry per edge, null for its lines.
    rig.pocket->core().set_edge_id(rig.slotted);
    // Setting the edge directly goes around the route, so the stored region of "outer" has to be
    // cleared by hand, or the next request could answer with it.
    rig.session->operation_cache().clear();
    const Json slot_region = body_of(rig.call(ops::get_operation_region, rig.pocket, ""));
    ASSERT_EQ(slot_region["polygons"].size(), 1u) << slot_region;
    const Json& ring = slot_region["polygons"][0];
    // The list of arcs is either empty, as for the squares, or as long as the list of vertices, so
    // that entry i belongs to edge i.
    ASSERT_EQ(ring["edge_arcs"].size(), ring["vertices"].size()) << ring;
    size_t arcs = 0;
    for (const Json& arc : ring["edge_arcs"]) {
        if (arc.is_null())
            continue;
        ++arcs;
        // Both half circles are centred on y = 60. Their x differs, 20 and 0, and is not checked
        // because the order of the edges is left open.
        EXPECT_EQ(arc["center"]["y"], 60.0);
        EXPECT_FALSE(arc["clockwise"]);
    }
    // At least one arc for each rounded end, while a half circle may be split into more. There
    // must also be fewer arcs than edges, since the straight sides give null entries.
    EXPECT_GE(arcs, 2u);
    EXPECT_LT(arcs, ring["vertices"].size());
    // Back to "outer", again directly and with the cache cleared by hand, so that the change below
    // starts from the square whose body is kept in region.
    rig.pocket->core().set_edge_id(rig.outer);
    rig.session->operation_cache().clear();

    // A change of the target drops the cached region.
    ASSERT_EQ(rig.call(ops::set_operation_target, rig.pocket,
                       Json{{"islands", {{{"path_id", rig.inner.to_string()}}}}}.dump())
                  .status,
              200u);
    EXPECT_FALSE(rig.session->operation_cache().region(rig.pocket->id().to_string()));
    // The edge is the same as for the first region, but "inner" is now an island in it, so the
    // computed body has to differ.
    EXPECT_NE(rig.call(ops::get_operation_region, rig.pocket, "").body, region.body);
}

TEST(GetOperationRegion, StopsPastItsTimeAndWhenTheClientGoes) {
    Rig rig;
    // A selector without conditions matches the three paths of the part, which gives the
    // computation something to work on.
    rig.pocket->core().set_path_selector(rid_uri::selector::PathSelector{});
    const auto now = std::chrono::steady_clock::now();
    const ApiRequest request;
    // The deadline is already one second past, so the stop is tested without waiting for a slow
    // computation.
    const auto late = ops::bounded_region(request, *rig.pocket, now - std::chrono::seconds(1));
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().status, 422u);
    // The text speaks of 20 s although the deadline passed in was a different one: the figure is
    // not worked out from the argument.
    EXPECT_EQ(body_of(late.error()),
              (Json{{"code", "validation_failed"},
                    {"message",
                     "the region of P was not computed: it would take longer than 20 "
                     "s; narrow its path selector or split it into smaller "
                     "operations"}}));

    // Shared with the watch, so changing it here later is seen by the watch as well. It starts as
    // true: the client has already left.
    auto gone = std::make_shared<std::atomic<bool>>(true);
    {
        // bounded_region is not handed the flag; it learns of the client through the watch, which
        // is in force for this block. The block's end matters, as the last check expects no client
        // to be reported gone after it.
        const http::support::ClientWatch watch(gone);
        // An hour is left, so time cannot be the reason for stopping, and the message must name
        // the closed connection.
        const auto left = ops::bounded_region(request, *rig.pocket, now + std::chrono::hours(1));
        ASSERT_FALSE(left);
        EXPECT_EQ(body_of(left.error())["message"],
                  "the region of P was not computed: the client closed its connection; narrow "
                  "its path selector or split it into smaller operations");

        // In time and with the client there, the regions of the three paths.
        gone->store(false);
        const auto region = ops::bounded_region(request, *rig.pocket, now + std::chrono::hours(1));
        ASSERT_TRUE(region);
        // Two separate questions: region tells whether the computation finished or was refused,
        // *region whether it found anything to cut. A finished computation may still have no
        // region.
        ASSERT_TRUE(*region);
        EXPECT_FALSE((**region)->at("polygons").empty());
    }
    // Nobody watches outside the transport's scope.
    EXPECT_FALSE(http::support::client_gone());
}

// The region is computed with no lock of the session held: edits of the
// operation's target go on meanwhile, and the region kept at the end is
// the one of the target as it ends.
TEST(RegionWhileEditing, ReadsAndEditsRunTogether) {
    Rig rig;
    rig.pocket->core().set_edge_id(rig.outer);
    // Read by the reader thread and written by this one, hence atomic.
    std::atomic<bool> editing{true};
    std::thread reader([&] {
        while (editing.load()) {
            // A request may meet any stage of the edits, so the test accepts a region or none, but
            // no error.
            const ApiResponse region = rig.call(ops::get_operation_region, rig.pocket, "");
            EXPECT_TRUE(region.status == 200u || region.status == 204u) << region.body;
        }
    });
    for (int i = 0; i < 40; ++i) {
        // Even rounds choose the slot and odd ones the square. The first edit therefore changes
        // the edge, and the last, with i = 39, leaves it at "outer".
        const Uuid& edge = i % 2 == 0 ? rig.slotted : rig.outer;
        const ApiResponse set = rig.call(ops::set_operation_target, rig.pocket,
                                         Json{{"edge", {{"path_id", edge.to_string()}}}}.dump());
        // EXPECT and not ASSERT: an early return would destroy a thread that has not been joined,
        // which terminates the whole process.
        EXPECT_EQ(set.status, 200u) << set.body;
    }
    editing = false;
    // Joined before the final reads, so no request of the reader is still running that could store
    // a region after the cache is cleared.
    reader.join();
    // This may come from the cache, where the reader could have stored a region computed for an
    // earlier target. Clearing forces a fresh computation, and equal bodies show that no outdated
    // region was kept.
    const std::string kept = rig.call(ops::get_operation_region, rig.pocket, "").body;
    rig.session->operation_cache().clear();
    EXPECT_EQ(rig.call(ops::get_operation_region, rig.pocket, "").body, kept);
}

}  // namespace
}  // namespace velloran_server::operation_target_routes_test
