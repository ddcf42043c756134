// Conversions of fitted points, regions of paths, part path queries and the
// transform and flip geometry of part modifiers.

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "path_test_support.hpp"
#include "rid_uri/part/part_queries.hpp"
#include "rid_uri/part/part_transform.hpp"
#include "rid_uri/path/convert.hpp"
#include "rid_uri/path/dogbone_path.hpp"
#include "rid_uri/path/region.hpp"

namespace rid_uri::part::part_geometry_test {
namespace {

using lib_polygon::Vec2;
using path::testing::expect_point_near;
using path::testing::path_of;
using path::testing::polyline;
using path::testing::pt;

constexpr double kPi = std::numbers::pi;

// Each call makes a new object, which lets the tests compare pointers to see whether a query
// returned the very path put in.
path::PathPtr shared(path::BasePath path) {
    return std::make_shared<path::BasePath>(std::move(path));
}

// The corners run counter-clockwise from (x0, y0). The flip test relies on both that direction and
// that starting corner.
path::PathPtr closed_square(double x0, double y0, double size,
                            std::optional<std::string> name = {}) {
    return shared(path_of(
        polyline({pt(x0, y0), pt(x0 + size, y0), pt(x0 + size, y0 + size), pt(x0, y0 + size)},
                 true),
        true, std::move(name)));
}

// Keys come from each path's own id, so a test with a single path can fetch its result through
// begin().
PathMap map_of(std::initializer_list<path::PathPtr> paths) {
    PathMap map;
    for (const path::PathPtr& p : paths) {
        map.emplace(p->id(), p);
    }
    return map;
}

// Two ids made here differ only in their first byte, so that byte alone decides their order.
Uuid id_with_first_byte(uint8_t first) {
    std::array<uint8_t, 16> bytes{};
    bytes[0] = first;
    bytes[15] = 1;
    return Uuid(bytes);
}

// ---------------------------------------------------------------- conversion

TEST(FittedConversion, PolylineEdgesBecomeSegmentsWithZeroZ) {
    // Edge i runs from vertex i to the next one, so the third entry is the closing edge and counts
    // only when the path is closed: two segments open, three closed. The arc from (10, 0) to (10,
    // 10) about (5, 5) has radius √50 at both ends.
    lib_polygon::FittedPath fitted;
    fitted.vertices = {{0, 0}, {10, 0}, {10, 10}};
    fitted.edge_arcs = {lib_polygon::EdgeArc::straight(),
                        lib_polygon::EdgeArc::active({5, 5}, false),
                        lib_polygon::EdgeArc::straight()};
    auto open = path::path_segments_from_polygon(fitted, false);
    ASSERT_TRUE(open.has_value());
    ASSERT_EQ(open->size(), 2u);
    EXPECT_FALSE((*open)[0].is_arc());
    EXPECT_TRUE((*open)[1].is_arc());
    EXPECT_NEAR((*open)[1].radius, std::sqrt(50.0), 1e-12);
    auto closed = path::path_segments_from_polygon(fitted, true);
    ASSERT_EQ(closed->size(), 3u);
    expect_point_near(closed->back().end, pt(0, 0));
    // No vertices is a success with an empty list, not an error.
    EXPECT_TRUE(path::path_segments_from_polygon({}, false)->empty());

    // An arc slot whose radii disagree is refused, not flattened.
    fitted.edge_arcs[1] = lib_polygon::EdgeArc::active({5, 0}, false);
    // From (5, 0) the edge's start (10, 0) is 5 away but its end (10, 10) is about 11.18 away, so
    // no circle about that centre passes through both.
    auto bad = path::path_segments_from_polygon(fitted, false);
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().kind(), CamError::Kind::InvalidState);
}

TEST(FittedConversion, DenseCirclePointsFitIntoArcs) {
    std::vector<Vec2> points;
    // One point per degree, without repeating the first; the closed flag below is what joins the
    // last point back to it.
    for (int i = 0; i < 360; ++i) {
        const double a = 2 * kPi * i / 360;
        points.push_back({20 * std::cos(a), 20 * std::sin(a)});
    }
    auto segments = path::fit_points_to_segments(points, true);
    ASSERT_TRUE(segments.has_value()) << segments.error().message();
    // The exact number of segments depends on how the fitter splits the circle, so the test asks
    // only for fewer than the 360 edges, at least one arc, and a radius near 20 on every arc.
    EXPECT_LT(segments->size(), 360u);
    std::size_t arcs = 0;
    for (const path::PathSegment& s : *segments) {
        if (s.is_arc()) {
            ++arcs;
            EXPECT_NEAR(s.radius, 20, 1e-3);
        }
    }
    EXPECT_GT(arcs, 0u);
}

TEST(FittedConversion, RefitKeepsShortOrUnimprovedChains) {
    // The input must come back exactly equal, not merely close, when there is nothing to gain from
    // a refit.
    const path::SegmentList two = polyline({pt(0, 0), pt(1, 0), pt(1, 1)}, false);
    EXPECT_EQ(*path::refit_segments(two), two);
    // A zigzag no fit can shorten.
    path::SegmentList zigzag;
    // The ends alternate between y = 0 and y = 5, so no two neighbouring pieces share a line.
    for (int i = 0; i < 10; ++i) {
        zigzag.push_back(
            path::PathSegment::line(pt(i, i % 2 == 0 ? 0 : 5), pt(i + 1, i % 2 == 0 ? 5 : 0)));
    }
    EXPECT_EQ(*path::refit_segments(zigzag), zigzag);
    // Collinear pieces merge into one line.
    const path::SegmentList straight =
        polyline({pt(0, 0), pt(1, 0), pt(2, 0), pt(3, 0), pt(4, 0)}, false);
    // Four unit pieces become one line whose ends are exactly the first and last points.
    auto merged = path::refit_segments(straight);
    ASSERT_TRUE(merged.has_value());
    ASSERT_EQ(merged->size(), 1u);
    EXPECT_EQ((*merged)[0], path::PathSegment::line(pt(0, 0), pt(4, 0)));
}

// ---------------------------------------------------------------- regions

TEST(PathRegions, ChainsSplitWhereSegmentsDoNotTouch) {
    // The gaps of 0.9e-6 and 1.1e-6 bracket the joining tolerance: a gap just under 1e-6 still
    // counts as touching, one just over it starts a new chain.
    const path::SegmentList touching = {path::PathSegment::line(pt(0, 0), pt(1, 0)),
                                        path::PathSegment::line(pt(1 + 0.9e-6, 0), pt(2, 0))};
    EXPECT_EQ(path::split_connected_chains(touching).size(), 1u);
    const path::SegmentList apart = {path::PathSegment::line(pt(0, 0), pt(1, 0)),
                                     path::PathSegment::line(pt(1 + 1.1e-6, 0), pt(2, 0))};
    EXPECT_EQ(path::split_connected_chains(apart).size(), 2u);
    EXPECT_TRUE(path::split_connected_chains({}).empty());
}

TEST(PathRegions, RingsAreTurnedPerPathNotPerRing) {
    // Clockwise big square around a counter-clockwise small one.
    path::SegmentList segments = polyline({pt(0, 0), pt(0, 10), pt(10, 10), pt(10, 0)}, true);
    const path::SegmentList inner = polyline({pt(4, 4), pt(6, 4), pt(6, 6), pt(4, 6)}, true);
    segments.insert(segments.end(), inner.begin(), inner.end());
    const path::BasePath path = path_of(segments, true);
    // The big square is clockwise, so asking for an outer boundary turns the whole path round, and
    // the small ring becomes negative along with it. Turning each ring by itself would make both
    // positive and lose the hole.
    const auto outer = path::path_to_polygons(path, true);
    ASSERT_EQ(outer.size(), 2u);
    EXPECT_GT(outer[0].signed_area(), 0.0);
    EXPECT_LT(outer[1].signed_area(), 0.0);
    // Asked for as a hole, the path already runs the right way, so both rings keep their
    // direction.
    const auto hole = path::path_to_polygons(path, false);
    EXPECT_LT(hole[0].signed_area(), 0.0);
    EXPECT_GT(hole[1].signed_area(), 0.0);

    const path::PathPtr island = closed_square(2, 2, 1);
    const std::vector<path::PathPtr> holes{island};
    // The two rings of the path come first and the island third. The island is built
    // counter-clockwise, so a negative area shows that it was turned to act as a hole.
    const auto region = path::paths_to_region(path, holes);
    ASSERT_EQ(region.size(), 3u);
    EXPECT_LT(region.polygons()[2].signed_area(), 0.0);

    // A single open line encloses nothing and gives no ring.
    const path::BasePath single = path_of({path::PathSegment::line(pt(0, 0), pt(1, 0))}, false);
    EXPECT_TRUE(path::path_to_polygons(single, true).empty());
}

TEST(PathRegions, ArcRunsFitIntoOneArc) {
    path::SegmentList run;
    const Point3D p0 = pt(10, 0), p1 = pt(0, 10), p2 = pt(-10, 0), p3 = pt(0, -10);
    run.push_back(path::PathSegment::arc_from_end_points(p0, p1, pt(0, 0), false));
    run.push_back(path::PathSegment::arc_from_end_points(p1, p2, pt(0, 0), false));
    run.push_back(path::PathSegment::arc_from_end_points(p2, p3, pt(0, 0), false));
    // Three counter-clockwise quarter turns about the origin add up to 3π/2. The sweep has to
    // follow the whole run, since the ends (10, 0) and (0, -10) alone would also fit a clockwise
    // quarter turn.
    const auto arc = path::fit_arc_to_points(run);
    ASSERT_TRUE(arc.has_value());
    expect_point_near(arc->start, p0);
    expect_point_near(arc->end, p3, 1e-12);
    EXPECT_NEAR(arc->radius, 10, 1e-12);
    EXPECT_NEAR(arc->sweep, 3 * kPi / 2, 1e-12);

    // The same points behind a leading line give nothing.
    path::SegmentList led_by_line = run;
    // The line has the same ends as the arc it replaces, so all points still lie on the radius 10
    // circle. Only the kind of the first segment can cause the refusal.
    led_by_line[0] = path::PathSegment::line(p0, p1);
    EXPECT_FALSE(path::fit_arc_to_points(led_by_line).has_value());
    // Points off any one circle.
    path::SegmentList off = {
        path::PathSegment::arc_from_end_points(pt(0, 0), pt(1, 0), pt(0.5, 0), false),
        path::PathSegment::line(pt(1, 0), pt(5, 3)), path::PathSegment::line(pt(5, 3), pt(6, 3.5))};
    // This run starts with an arc, so it isn't turned down for a leading line; its points (0, 0),
    // (1, 0), (5, 3) and (6, 3.5) share no circle.
    EXPECT_FALSE(path::fit_arc_to_points(off).has_value());
    // Two quarter arcs of radius 3 about (14, 6) and (8, 6), both clockwise,
    // meeting at (11, 6): a bump up from (14, 3) to (8, 3). Their three ends
    // lie on the circle of radius 3 about (11, 3), yet neither arc does: no
    // half circle dipping down to (11, 0) stands for them.
    const path::SegmentList bump = {
        path::PathSegment::arc_from_end_points(pt(14, 3), pt(11, 6), pt(14, 6), true),
        path::PathSegment::arc_from_end_points(pt(11, 6), pt(8, 3), pt(8, 6), true)};
    EXPECT_FALSE(path::fit_arc_to_points(bump).has_value());
}

// ---------------------------------------------------------------- queries

TEST(PartQueries, EmptyPartsAndPathsWithoutSegments) {
    const PathMap none;
    EXPECT_EQ(part_bounds(none), BoundingBox{});
    EXPECT_TRUE(path_list(none).empty());
    // A path without segments is still listed but has no extent, so it adds nothing to the bounds
    // and isn't found even in a huge box.
    const path::PathPtr empty = shared(path_of({}, true));
    const PathMap one = map_of({empty});
    EXPECT_EQ(part_bounds(one), BoundingBox{});
    EXPECT_EQ(path_list(one).size(), 1u);
    EXPECT_TRUE(paths_in_bounds(one, BoundingBox{-1e9, -1e9, 1e9, 1e9}).empty());
}

TEST(PartQueries, BoundsCountArcsExactly) {
    const path::PathPtr quarter = shared(path_of(
        {path::PathSegment::arc_from_end_points(pt(1, 0), pt(0, 1), pt(0, 0), false)}, false));
    EXPECT_EQ(part_bounds(map_of({quarter})), (BoundingBox{0, 0, 1, 1}));
    // The half circle passes through (0, 1), which is neither of its ends. Bounds taken from end
    // points alone would stop at y = 0.
    const path::PathPtr half = shared(path_of(
        {path::PathSegment::arc_from_end_points(pt(1, 0), pt(-1, 0), pt(0, 0), false)}, false));
    EXPECT_EQ(part_bounds(map_of({half})), (BoundingBox{-1, 0, 1, 1}));
    // A radius of 0 counts only with its end points.
    path::PathSegment degenerate =
        path::PathSegment::arc_from_end_points(pt(1, 0), pt(-1, 0), pt(0, 0), false);
    // The radius is cleared after construction, so centre and sweep still describe the half
    // circle. The top at y = 1 must drop out and leave a flat box.
    degenerate.radius = 0.0;
    EXPECT_EQ(part_bounds(map_of({shared(path_of({degenerate}, false))})),
              (BoundingBox{-1, 0, 1, 0}));
}

TEST(PartQueries, FiltersByAttributesAndBox) {
    path::PathPtr tagged = shared(
        closed_square(0, 0, 10)->as_base_path()->with_attributes({{"class", "Cut"}, {"id", "a"}}));
    path::PathPtr other = closed_square(20, 0, 5);
    const PathMap map = map_of({tagged, other});
    // Values are matched with regard to case, and an empty filter lets every path through,
    // including the one without attributes.
    EXPECT_EQ(paths_with_attribute(map, {{"class", "Cut"}}).size(), 1u);
    EXPECT_TRUE(paths_with_attribute(map, {{"class", "cut"}}).empty());
    EXPECT_EQ(paths_with_attribute(map, {}).size(), 2u);
    // Touching along an edge counts.
    const auto touching = paths_in_bounds(map, BoundingBox{10, 0, 15, 3});
    ASSERT_EQ(touching.size(), 1u);
    EXPECT_EQ(touching[0], tagged);
}

TEST(PartQueries, InsideAndContaining) {
    const path::PathPtr outer = closed_square(0, 0, 10);
    const path::PathPtr inner = closed_square(2, 2, 3);
    const path::PathPtr open_inner = shared(path_of(polyline({pt(6, 6), pt(8, 8)}, false), false));
    const path::PathPtr beside = closed_square(20, 20, 1);
    const PathMap map = map_of({outer, inner, open_inner, beside});

    // The container itself isn't reported, though it is in the map. The open diagonal lies within
    // the square and counts: only the container has to be closed.
    const auto inside = paths_inside(map, *outer);
    EXPECT_EQ(inside.size(), 2u);
    for (const path::PathPtr& p : inside) {
        EXPECT_TRUE(p == inner || p == open_inner);
    }
    // An open path has no interior, so it holds nothing.
    EXPECT_TRUE(paths_inside(map, *open_inner).empty());

    const auto containing = paths_containing(map, *inner);
    ASSERT_EQ(containing.size(), 1u);
    EXPECT_EQ(containing[0], outer);
    // Open paths never contain anything.
    EXPECT_TRUE(paths_containing(map, *closed_square(6.5, 6.5, 0.5)).size() == 1);
}

TEST(PartQueries, IdsWithTheHighBitSetComeFirst) {
    const path::PathPtr low =
        shared(path::BasePath(id_with_first_byte(0x7f), "low", path::SegmentList{}, false));
    const path::PathPtr high =
        shared(path::BasePath(id_with_first_byte(0x80), "high", path::SegmentList{}, false));
    // The list is ordered as if the first byte were signed: 0x80 reads as -128 and comes before
    // 0x7f, which is 127. An unsigned comparison would swap the two.
    const auto list = path_list(map_of({low, high}));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], high);
    EXPECT_EQ(list[1], low);
}

// ---------------------------------------------------------------- transforms

TEST(TransformGeometry, PivotsResolveAgainstTheBox) {
    // Top means the larger y, so TopLeft is (1, 10). The centre is ((1 + 5) / 2, (2 + 10) / 2) =
    // (3, 6), and a custom pivot ignores the box.
    const BoundingBox box{1, 2, 5, 10};
    EXPECT_EQ(resolve_pivot(Pivot::anchored(PivotAnchor::TopLeft), box), (Vec2{1, 10}));
    EXPECT_EQ(resolve_pivot(Pivot::anchored(PivotAnchor::TopRight), box), (Vec2{5, 10}));
    EXPECT_EQ(resolve_pivot(Pivot::anchored(PivotAnchor::BottomLeft), box), (Vec2{1, 2}));
    EXPECT_EQ(resolve_pivot(Pivot::anchored(PivotAnchor::BottomRight), box), (Vec2{5, 2}));
    EXPECT_EQ(resolve_pivot(Pivot::anchored(PivotAnchor::Center), box), (Vec2{3, 6}));
    EXPECT_EQ(resolve_pivot(Pivot::custom(-4, 7), box), (Vec2{-4, 7}));
    // An empty part has the default box, so its centre falls on the origin and needs no special
    // case.
    EXPECT_EQ(resolve_pivot(Pivot::anchored(PivotAnchor::Center), part_bounds({})), (Vec2{0, 0}));
    // This is the largest finite double. Adding it to itself overflows to infinity, so the
    // midpoint can't be formed by summing first and halving afterwards.
    constexpr double big = 1.7976931348623157e308;
    EXPECT_EQ(midpoint(big, big), big);
}

TEST(TransformGeometry, AffineMapScalesRotatesAndMoves) {
    TransformParams rot;
    rot.pivot = Pivot::custom(0, 0);
    rot.rotation = 90;
    const Point3D turned = ModifierMatrix::of(rot, {0, 0}).apply(pt(1, 0));
    // The angle is in degrees. The cosine of 90 degrees converted to radians comes out as this
    // tiny value instead of 0, and the exact comparison means the matrix must not round it away.
    EXPECT_EQ(turned.x, 6.123233995736766e-17);
    EXPECT_EQ(turned.y, 1.0);

    TransformParams grow;
    grow.scale = 2;
    grow.translate_z = 0.5;
    // Scaling works about the pivot passed in: (0 - 5) * 2 + 5 = -5 and (10 - 5) * 2 + 5 = 15.
    // Height scales about zero and is then moved: 1 * 2 + 0.5 = 2.5.
    const ModifierMatrix m = ModifierMatrix::of(grow, {5, 5});
    EXPECT_EQ(m.apply(pt(0, 0, 1)), pt(-5, -5, 2.5));
    EXPECT_EQ(m.apply(pt(10, 10)), pt(15, 15, 0.5));
}

TEST(TransformGeometry, TranslationKeepsArcsAndFullCircles) {
    // The last arc starts and ends at (3, 0), a full clockwise circle. Its end points alone can't
    // tell a full turn from none, so the sweep has to survive the move.
    path::SegmentList segments = {
        path::PathSegment::line(pt(0, 0, -1), pt(10, 0, -1)),
        path::PathSegment::arc_from_end_points(pt(10, 0), pt(0, 0), pt(5, 0), false),
        path::PathSegment::arc_from_end_points(pt(3, 0), pt(3, 0), pt(2, 0), true)};
    const path::PathPtr path = shared(path_of(segments, false, "p").with_attributes({{"k", "v"}}));
    TransformParams params;
    params.translate_x = 5;
    params.translate_y = -2;
    const PathMap out = transform_paths(map_of({path}), params);
    ASSERT_EQ(out.size(), 1u);
    const path::PathPtr& moved = out.begin()->second;
    // The result is a new object, but it keeps id, name, attributes and openness, so whatever
    // refers to the path by id still finds it.
    EXPECT_NE(moved, path);
    EXPECT_EQ(moved->id(), path->id());
    EXPECT_EQ(moved->name(), "p");
    EXPECT_EQ(*moved->attributes(), *path->attributes());
    EXPECT_FALSE(moved->closed());
    const path::SegmentList& s = *moved->segments();
    EXPECT_EQ(s[0], path::PathSegment::line(pt(5, -2, -1), pt(15, -2, -1)));
    // Exact equality: a plain move carries the sweep over and shifts only the points and the
    // centre.
    EXPECT_EQ(s[1].sweep, segments[1].sweep);
    expect_point_near(s[1].center, pt(10, -2));
    EXPECT_EQ(s[2].sweep, -2 * kPi);
}

TEST(TransformGeometry, FlipMirrorsAndReversesTurns) {
    // Axis X mirrors y about the pivot, 2 * 5 - 1 = 9, and axis Y mirrors x, 2 * 1 - 3 = -1. The
    // other coordinates stay as they are.
    EXPECT_EQ(flip_point(FlipAxis::X, {0, 5}, pt(3, 1, 2)), pt(3, 9, 2));
    EXPECT_EQ(flip_point(FlipAxis::Y, {1, 0}, pt(3, 1, 2)), pt(-1, 1, 2));

    const path::BasePath quarter = path_of(
        {path::PathSegment::arc_from_end_points(pt(1, 0), pt(0, 1), pt(0, 0), false)}, false, "q");
    // Segments keep their order and direction of travel, so the start (1, 0) becomes (-1, 0).
    // Mirroring then turns the counter-clockwise quarter into a clockwise one, which is why the
    // sweep changes sign.
    const path::BasePath mirrored = flip_path(quarter, FlipAxis::Y, {0, 0});
    const path::PathSegment& a = (*mirrored.segments())[0];
    expect_point_near(a.start, pt(-1, 0));
    expect_point_near(a.end, pt(0, 1));
    EXPECT_NEAR(a.sweep, -kPi / 2, 1e-15);
    EXPECT_EQ(mirrored.id(), quarter.id());

    const path::BasePath circle = path_of(
        {path::PathSegment::arc_from_end_points(pt(1, 0), pt(1, 0), pt(0, 0), false)}, true);
    // A full circle must become a full circle the other way, from 2π to -2π, though its start and
    // end coincide.
    EXPECT_EQ((*flip_path(circle, FlipAxis::X, {0, 3}).segments())[0].sweep, -2 * kPi);

    // A flipped closed path runs the other way round.
    const path::PathPtr square = closed_square(0, 0, 10);
    FlipParams params;
    params.axis = FlipAxis::X;
    // No pivot is set, so the default applies: the box centre, at y = 5. The first corner (0, 0)
    // moves to (0, 10) and is still the first point.
    const PathMap out = flip_paths(map_of({square}), params);
    EXPECT_TRUE(out.begin()->second->is_clockwise());
    expect_point_near((*out.begin()->second->segments())[0].start, pt(0, 10));
}

TEST(TransformGeometry, DogbonePathsAreRebuiltOverTheTransformedBase) {
    auto dog = path::DogbonePath::create(closed_square(0, 0, 10, "pocket"),
                                         path::DogboneStyle::Corner, 2, path::CutSide::Inside);
    ASSERT_TRUE(dog.has_value());
    // The ratio and the corner choice are set after creation, so a rebuild from the creation
    // arguments alone would lose them. The checks below make sure both are carried over.
    ASSERT_TRUE((*dog)->set_fillet_ratio(0.25).has_value());
    (*dog)->set_corners({pt(10, 10)});
    TransformParams params;
    params.pivot = Pivot::custom(0, 0);
    params.scale = 0.5;
    params.rotation = 90;
    // The scale applies to the tool as well as the shape, so the diameter goes from 2 to 1, while
    // the ratio has no length in it and stays 0.25. The chosen corner (10, 10) shrinks to (5, 5)
    // and turns to (-5, 5).
    const PathMap out = transform_paths(map_of({*dog}), params);
    const path::PathPtr& rebuilt = out.begin()->second;
    const path::DogbonePath* result = rebuilt->as_dogbone();
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->diameter(), 1.0);
    EXPECT_EQ(result->fillet_ratio(), 0.25);
    EXPECT_EQ(result->style(), path::DogboneStyle::Corner);
    EXPECT_EQ(result->id(), (*dog)->id());
    // The one selected corner moved with the geometry: still one relief.
    ASSERT_EQ(result->corners().size(), 1u);
    expect_point_near(result->corners()[0], pt(-5, 5), 1e-12);
    // Four sides plus one relief. Had the selection not followed the geometry, the number of
    // segments would differ.
    EXPECT_EQ(result->segments()->size(), 5u);

    // The flip keeps the selection too.
    FlipParams flip;
    flip.axis = FlipAxis::Y;
    const PathMap source = map_of({*dog});
    // The default pivot comes from the bounds of the dogbone path, reliefs included, not from its
    // base square. The test resolves it the same way instead of assuming (5, 5).
    const Vec2 pivot = resolve_pivot(flip.pivot, part_bounds(source));
    const PathMap flipped = flip_paths(source, flip);
    const path::DogbonePath* mirrored = flipped.begin()->second->as_dogbone();
    ASSERT_NE(mirrored, nullptr);
    EXPECT_EQ(mirrored->segments()->size(), 5u);
    expect_point_near(mirrored->corners()[0], flip_point(FlipAxis::Y, pivot, pt(10, 10)));
}

}  // namespace
}  // namespace rid_uri::part::part_geometry_test
