// Valid but degenerate regions, each with the spokes its axis must have:
// the ends at radius zero (the corners the axis runs into) and the branch
// points, in every circle mode, with every piece on the axis.

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "distance.hpp"
#include "lib_medial_axis/input.hpp"
#include "lib_medial_axis/medial_axis.hpp"
#include "lib_polygon/edge_arc.hpp"
#include "lib_polygon/polygon.hpp"
#include "medial_check.hpp"

namespace lib_medial_axis::medial_axis_degenerate_test {
namespace {

using lib_polygon::Vec2;
using testing::Rings;

struct DegenerateCase {
    const char* name;
    Rings rings;
    // Where the axis reaches the boundary; no other end has radius zero.
    std::vector<Vec2> corners;
    // Points where spokes meet; each is a piece end.
    std::vector<Vec2> branches;
};

Rings nearly_collinear_chain() {
    // A 10 x 4 rectangle whose bottom runs through 50 segments that turn by
    // 1e-12 mm either way.
    std::vector<Vec2> ring;
    for (int i = 0; i < 50; ++i) {
        ring.push_back({0.2 * i, i % 2 == 0 ? 0.0 : 1e-12});
    }
    for (const Vec2 p : {Vec2{10, 0}, Vec2{10, 4}, Vec2{0, 4}}) {
        ring.push_back(p);
    }
    return {ring};
}

// The axis of the rings (the first the boundary) in one circle mode.
std::expected<std::vector<MedialEdge>, MedialAxisApiError> axis_of(const Rings& rings,
                                                                   CircleMode mode) {
    MedialAxisInput input;
    input.circle_mode = mode;
    for (size_t i = 0; i < rings.size(); ++i) {
        input.add_ring(rings[i], i == 0);
    }
    return medial_axis_compute(input);
}

bool near(Vec2 a, Vec2 b, double tol) {
    return std::hypot(a.x - b.x, a.y - b.y) <= tol;
}

TEST(MedialAxisDegenerateTest, ValidDegenerateRegionsKeepTheirSpokes) {
    const std::vector<Vec2> square_corners{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    const std::vector<DegenerateCase> cases{
        {"V notch 1e-9 deep",
         {{{0, 0}, {4, 0}, {5, 1e-9}, {6, 0}, {10, 0}, {10, 10}, {0, 10}}},
         square_corners,
         {{5, 5}}},
        {"two vertices 1e-13 apart",
         {{{0, 0}, {10, 0}, {10, 1e-13}, {10, 10}, {0, 10}}},
         square_corners,
         {{5, 5}}},
        {"hole vertex on the inside of an outer edge",
         {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {{5, 0}, {3, 4}, {7, 4}}},
         {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {5, 0}},
         {}},
        {"chain of nearly collinear segments",
         nearly_collinear_chain(),
         {{0, 0}, {10, 0}, {10, 4}, {0, 4}},
         {{2, 2}, {8, 2}}},
    };
    for (const DegenerateCase& c : cases) {
        for (CircleMode mode : {CircleMode::Hybrid, CircleMode::Fast, CircleMode::Exact}) {
            const std::string context =
                std::string(c.name) + " mode " + std::to_string(static_cast<int>(mode));
            const auto r = axis_of(c.rings, mode);
            ASSERT_TRUE(r) << context << ": " << r.error().to_string();
            testing::expect_medial(c.rings, *r, context);
            const double tol = 1e-6;
            std::vector<Vec2> ends;
            for (const MedialEdge& e : *r) {
                for (const auto& [p, radius] :
                     {std::pair{e.start, e.start_radius}, std::pair{e.end, e.end_radius}}) {
                    ends.push_back(p);
                    if (radius > tol) {
                        continue;
                    }
                    bool expected = false;
                    for (const Vec2 q : c.corners) {
                        expected = expected || near(p, q, tol);
                    }
                    EXPECT_TRUE(expected) << context << ": a spoke into (" << p.x << ", " << p.y
                                          << ") that is no corner";
                }
            }
            for (const Vec2 q : c.corners) {
                bool found = false;
                for (const Vec2 p : ends) {
                    found = found || near(p, q, tol);
                }
                EXPECT_TRUE(found) << context << ": no spoke into (" << q.x << ", " << q.y << ")";
            }
            for (const Vec2 q : c.branches) {
                bool found = false;
                for (const Vec2 p : ends) {
                    found = found || near(p, q, tol);
                }
                EXPECT_TRUE(found)
                    << context << ": no branch point at (" << q.x << ", " << q.y << ")";
            }
        }
    }
}

// A ring of counter-clockwise arcs, each centred two chord lengths off its
// chord's middle (as the fuzzer draws them): two vertices make a lens.
lib_polygon::Polygon arcs_two_chords_off(std::vector<Vec2> v) {
    std::vector<lib_polygon::EdgeArc> arcs;
    for (size_t i = 0; i < v.size(); ++i) {
        const Vec2 a = v[i];
        const Vec2 b = v[(i + 1) % v.size()];
        arcs.push_back(lib_polygon::EdgeArc::active(
            {(a.x + b.x) / 2 + 2 * (b.y - a.y), (a.y + b.y) / 2 - 2 * (b.x - a.x)}, false));
    }
    return lib_polygon::Polygon::from_parts_unchecked(std::move(v), std::move(arcs));
}

// Whether the heavy cases run at the size the fuzzer found them (as `make
// stress` runs them, VELLORAN_FULL_SIZE set) or at a tenth of it, which
// shows the same faults in CI.
bool full_size() {
    const char* full = std::getenv("VELLORAN_FULL_SIZE");
    return full != nullptr && *full != '\0' && std::string_view(full) != "0";
}

// A lens of two arcs (each sweeping 332 degrees) drawn with its second
// vertex repeated six times, as the fuzzer found it at a radius of 600.685
// mm: about 70,000 chords of 0.1 mm (7,000 at the tenth of that CI draws).
// Every arc used to be listed in every grid cell its box covered, so each
// distance query from inside measured both arcs in thousands of cells:
// minutes per region. The grid now lists an arc only where its curve
// passes, a few cells a row, which the listing's size shows whatever the
// machine's speed (the lens at full size takes seconds under the
// sanitizers, where it took minutes).
TEST(MedialAxisDegenerateTest, LargeLensWithRepeatedVerticesListsEachArcAlongItsCurve) {
    const double scale = full_size() ? 1.0 : 0.1;
    std::vector<Vec2> v{{0, 291.375 * scale}};
    v.insert(v.end(), 6, Vec2{0, 0});
    const auto lens = arcs_two_chords_off(std::move(v));
    const double disc_radius = std::hypot(582.75, 145.6875) * scale;
    for (CircleMode mode : {CircleMode::Fast, CircleMode::Hybrid}) {
        MedialAxisInput input;
        input.circle_mode = mode;
        ASSERT_TRUE(medial_axis_builder(input, lens, true));
        ASSERT_GT(input.segments.size(), 60000U * scale);
        // A curve crosses about four cells of each of the grid's n rows;
        // listing the arcs by their boxes gave n^2 cells each.
        const SegmentGrid arcs = SegmentGrid::build_arcs(input.segments, input.arcs);
        ASSERT_TRUE(arcs.has_grid);
        EXPECT_LE(arcs.cell_items.size(), size_t{8} * arcs.n * input.arcs.size())
            << "a grid of " << arcs.n << " x " << arcs.n << " cells";
        const auto r = medial_axis_compute(input);
        ASSERT_TRUE(r) << r.error().to_string();
        // The axis reaches both discs' centres and never lies farther from
        // the boundary than they do.
        double largest = 0;
        for (const MedialEdge& e : *r) {
            for (const double radius : {e.start_radius, e.end_radius}) {
                EXPECT_GE(radius, 0.0);
                EXPECT_LE(radius, disc_radius * (1 + 1e-9));
                largest = std::max(largest, radius);
            }
        }
        EXPECT_NEAR(largest, disc_radius, 1e-3 * scale);
    }
}

// Radii no larger than the region allows where the sweep's tolerances meet
// their limits: an edge nearer to vertical than the predicates resolve
// (circle events behind the sweep line put a vertex 0.06 mm too far from
// the star's spike); a vertical edge ending at y = 0 (a circle through its
// end, rounded one unit in the last place below it, was refused in doubles:
// a radius of 1.5e6 where 77,248 is right); circles tangent to a hole's
// vertical edge, or far behind a vertical edge, whose place in the sweep
// against that edge's sites doubles could not tell (an axis 1.2 mm too far
// out beside the hole); and the circle through two points whose chord is
// parallel to an edge to 1e-16, where the general form's decimals cancel
// out (a vertex off the axis in every mode that used them).
TEST(MedialAxisDegenerateTest, NearlyVerticalEdgesKeepTrueRadii) {
    auto text = [](double v) {
        char buffer[32];
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, v).ptr;
        return std::string(buffer, end);
    };
    // A star (as the fuzzer drew it) whose edge from the fifth vertex to
    // the sixth is `tilt` of its length off vertical, with a square hole.
    // Shifted, the star's nearly vertical edge starts at x = 0.
    auto star = [](double tilt, double scale, bool shifted = false) {
        std::vector<Vec2> ring{{65, 0},
                               {53.840226101195597, 34.601012317158244},
                               {26.586560832120732, 58.216447702689173},
                               {-43.548340511625213, 302.88536121556541},
                               {-41.911086972498239, 48.367972758672529},
                               {-61.407550311327832, 18.030883637851499},
                               {-61.407550311327839, -18.030883637851481},
                               {-46.495112110115251, -53.658219779152333},
                               {-45.39843340917799, -315.75303996001753},
                               {132.51738914760165, -290.17260651809141},
                               {268.35987697314681, -172.46442076833557}};
        std::vector<Vec2> hole{{-16, -16}, {-16, 16}, {16, 16}, {16, -16}};
        const double dx = shifted ? -ring[5].x : 0.0;
        for (auto* r : {&ring, &hole}) {
            for (Vec2& v : *r) {
                v = {(v.x + dx) * scale, v.y * scale};
            }
        }
        if (tilt != 0) {
            ring[6].x = ring[5].x + tilt * (ring[5].y - ring[6].y);
        }
        return Rings{ring, hole};
    };
    struct Case {
        std::string name;
        Rings rings;
    };
    std::vector<Case> cases{
        {"fuzzed star with a hole", star(0, 1)},
        {"thin quadrilateral at 1e4",
         {{{-17520000, 66250}, {40953750, 100000}, {0, -1600000}, {0, 0}}}},
        {"star with circles tangent to the hole's side",
         {{{64, 0},
           {61.407550311327832, 18.030883637851499},
           {53.840226101195597, 34.601012317158244},
           {41.911086972498246, 48.367972758672529},
           {26.586560832120732, 58.216447702689173},
           {9.1081496494902474, 63.348572280379692},
           {-9.1081496494902403, 63.348572280379699},
           {-63.558496989288606, 139.17369528924132},
           {-41.911086972498239, 48.367972758672529},
           {-53.84022610119559, 34.601012317158258},
           {-61.407550311327832, 18.030883637851499},
           {-153, 8.6682745134014083e-14},
           {-305.11876560941022, -89.590953075574546},
           {-60.570254363845045, -38.926138856803021},
           {-204.97140972487426, -236.54961677288281},
           {-132.51738914760199, -290.17260651809124},
           {-45.39843340917799, -315.75303996001753},
           {44.829174056084732, -311.79375419249385},
           {26.586560832120707, -58.216447702689187},
           {127.0429823853852, -146.61541742472619},
           {161.52067830358681, -103.80303695147471},
           {61.407550311327832, -18.030883637851506}},
          {{-16, -16}, {-16, 16}, {16, 16}, {16, -16}}}},
        {"spiked star with a circle far behind its vertical edge",
         {{{306, 0},
           {49.792888802733572, 41.781194629625048},
           {53.136342366080704, 301.35117242173567},
           {-61.499999999999972, 106.52112466548596},
           {-60.140327730298132, 21.889289172842808},
           {-60.140327730298139, -21.889289172842794},
           {-32.000000000000028, -55.425625842204056},
           {11.113483370683518, -63.02769619278132},
           {49.026844359614579, -41.138407019938533}}}},
        {"edge from x = 1.6e-319 to x = 0",
         {{{0, 0.31803750000000003},
           {0.0012375000000000001, 0.31680000000000003},
           {0.31803750000000003, 0.31803750000000003},
           {0.31803750000000003, 0.31803750000000003},
           {1.573895521391875e-319, 0},
           {0, 0}}}},
        {"vertex at (-1e-192, 3e-214) two edges from one at (0, 0)",
         {{{48.1875, 598.04999999999995},
           {-1.0451926569248614e-192, 2.7806742796640363e-214},
           {-0.037499999999999999, -0.037499999999999999},
           {1031.2124999999999, -5.5874999999999995},
           {0, 0},
           {0, 0}}}},
        {"small star with a chord parallel to an edge",
         {{{0.031900000000000005, 0},
           {0.029976194603070484, 0.010910442572088834},
           {0.0049026844359614597, 0.0041138407019938516},
           {0.0047500000000000007, 0.0082272413359521668},
           {0.0043932988949733397, 0.024915636151208863},
           {-0.0055393768675750773, 0.031415367321089439},
           {-0.015949999999999995, 0.0276262103807236},
           {-0.0244368177354954, 0.020504924749000612},
           {-0.02997619460307048, 0.010910442572088839},
           {-0.031900000000000005, 3.9066232892800572e-18},
           {-0.029976194603070484, -0.010910442572088832},
           {-0.024436817735495414, -0.020504924749000595},
           {-0.0040500000000000033, -0.0070148057706539502},
           {-0.0055393768675750781, -0.031415367321089439},
           {0.0055393768675750668, -0.031415367321089446},
           {0.015949999999999982, -0.027626210380723611},
           {0.024436817735495397, -0.020504924749000616},
           {0.0060140327730298145, -0.0021889289172842791}}}},
    };
    for (const double tilt : {1e-16, -1e-15, 1e-13, 1e-12, -1e-11, 1e-11, 1e-10, 3e-10, -1e-9, 1e-9,
                              3e-9, 1e-8, 1e-7, 1e-6}) {
        for (const double scale : {1e-3, 0.07, 1.0, 123.456}) {
            cases.push_back({"star, tilt " + text(tilt) + " at " + text(scale), star(tilt, scale)});
            cases.push_back({"star on x = 0, tilt " + text(tilt) + " at " + text(scale),
                             star(tilt, scale, true)});
        }
    }
    size_t checked = 0;
    for (const Case& c : cases) {
        for (CircleMode mode : {CircleMode::Hybrid, CircleMode::Fast, CircleMode::Exact}) {
            const std::string context = c.name + " mode " + std::to_string(static_cast<int>(mode));
            const auto r = axis_of(c.rings, mode);
            ASSERT_TRUE(r) << context << ": " << r.error().to_string();
            checked += testing::expect_medial(c.rings, *r, context);
        }
    }
    EXPECT_GT(checked, 1000U);
}

// Regions that come closer to themselves than the sweep's predicates can
// resolve without touching: two points of a ring 1e-16 apart (a figure
// eight whose waist the flattening of two arcs left open by 6e-17, as the
// fuzzer drew it) and a hole vertex 1e-14 from an outer edge. The
// predicates took the nearly shared sites for one and put axis vertices
// up to 0.09 mm farther from the boundary than it allows, in every mode;
// each contact is now made exact first, and kept exact where a nearly
// vertical edge is made vertical.
TEST(MedialAxisDegenerateTest, RegionsNearlyTouchingThemselvesKeepTrueRadii) {
    // Two diamonds meeting at the origin, the second leaving it from `gap`.
    auto figure_eight = [](Vec2 gap) {
        return Rings{{{0, 0}, {2, -1}, {4, 0}, {2, 1}, gap, {-2, 1}, {-4, 0}, {-2, -1}}};
    };
    // The fuzzer's figure eight: two arcs from (0.3982, 0.3587) through
    // (0.34715, 0.116775) to (-0.24125, 0.3587) and straight back through
    // that point again.
    const Vec2 a{0.3982, 0.35873750000000004};
    const Vec2 waist{0.34715, 0.116775};
    const Vec2 c{-0.24125000000000002, 0.35873750000000004};
    const auto arcs = lib_polygon::Polygon::from_parts_unchecked(
        {a, waist, c, waist},
        {lib_polygon::EdgeArc::active({0.47853359375, 0.21542187500000004}, true),
         lib_polygon::EdgeArc::active({-0.14364453125, -0.24031875}, true),
         lib_polygon::EdgeArc::straight(), lib_polygon::EdgeArc::straight()});
    const auto flattened = arcs.flatten_arcs(0.1);
    ASSERT_TRUE(flattened);
    // A small loop at a point the ring passes twice, the first time at the
    // end of a chord 6e-15 off vertical, which the sweep gets vertical:
    // that end must not leave the other visit (the fuzzer's region).
    const Vec2 loop{-1.25e-05, -1.25e-05};
    const auto waisted_arcs = lib_polygon::Polygon::from_parts_unchecked(
        {{0.1721125, 0.2848}, {-0.0001375, -1.25e-05}, loop, {0.0, -1.25e-05}, loop},
        {lib_polygon::EdgeArc::active({-0.48363750000000005, 0.48689375}, false),
         lib_polygon::EdgeArc::active({-7.500000000000001e-05, -0.00010625000000000001}, false),
         lib_polygon::EdgeArc::active({-6.25e-06, -2.5e-05}, false),
         lib_polygon::EdgeArc::straight(), lib_polygon::EdgeArc::straight()});
    const auto waisted = waisted_arcs.flatten_arcs(0.1);
    ASSERT_TRUE(waisted);
    // An arc lens whose tip lies 5.5e-17 from a chord of a hole of arcs
    // (the fuzzer's region): the tip becomes a vertex of that chord 1.4e-21
    // right of x = 0.
    const auto tip_outer =
        arcs_two_chords_off({{0.4042375, 0.002825}, {0, 1.25e-05}}).flatten_arcs(0.1);
    const auto tip_hole =
        arcs_two_chords_off({{0.0006, 0}, {0, 0}, {0, 0}, {0, 0}}).flatten_arcs(0.1);
    ASSERT_TRUE(tip_outer);
    ASSERT_TRUE(tip_hole);
    const std::vector<std::pair<std::string, Rings>> cases{
        {"figure eight of arcs", {flattened->vertices()}},
        {"figure eight 1e-16 apart", figure_eight({1e-16, 0})},
        {"loop at a waist met by a nearly vertical chord", {waisted->vertices()}},
        {"lens tip 5.5e-17 from a hole's chord", {tip_outer->vertices(), tip_hole->vertices()}},
        {"hole vertex 1e-14 from an outer edge",
         {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {{10 - 1e-14, 5}, {6, 7}, {6, 3}}}},
        {"hole vertex 1e-14 from a slanted outer edge",
         {{{0, 0}, {10, 0}, {12, 10}, {0, 10}}, {{11 - 1e-14, 5}, {6, 7}, {6, 3}}}},
    };
    size_t checked = 0;
    for (const auto& [name, rings] : cases) {
        for (CircleMode mode : {CircleMode::Hybrid, CircleMode::Fast, CircleMode::Exact}) {
            const std::string context = name + " mode " + std::to_string(static_cast<int>(mode));
            const auto r = axis_of(rings, mode);
            ASSERT_TRUE(r) << context << ": " << r.error().to_string();
            checked += testing::expect_medial(rings, *r, context);
        }
    }
    EXPECT_GT(checked, 100U);
}

// Regions of arcs, as the fuzzer drew them, whose flattening leaves points
// closer than the sweep's predicates resolve, each with the radius checked
// at every piece end against the chords and the exact arcs, and the axis of
// the flattened rings alone checked as an axis.
//
// A disc of radius 0.83 mm cut by a chord 0.4 mm long, with a hole of two
// arcs under the chord's end: flattening puts the hole's left vertices at
// x = 1.4e-19 and x = -2.7e-20, either side of the outer vertex at x = 0,
// in a region whose coordinates the predicates resolve to 2e-16 (the
// spacing of doubles at its largest coordinate, 1.64). The sweep put a
// diagram vertex 0.4 um nearer to the outer chord than to its own sites,
// and the axis beyond it ran outside the region with radii up to 0.02 mm
// off, in every circle mode.
//
// A ring of an arc and two lines whose last vertex repeats the first (with
// an arc of no length from it): the flattened arc starts 6e-17 from that
// vertex, and the ring's last segment ended there instead of at the first
// point, a gap of two point sites the sweep could not tell apart; radii
// beside it were up to 3e-3 mm too large.
TEST(MedialAxisDegenerateTest, ArcRegionsWithPointsCloserThanTheSweepResolvesKeepTrueRadii) {
    const lib_polygon::Polygon cut = arcs_two_chords_off({{-0.40425, 0.0035625}, {0, 0.0031875}});
    const auto cut_disc = lib_polygon::Polygon::from_parts_unchecked(
        cut.vertices(), {cut.edge_arc(0), lib_polygon::EdgeArc::straight()});
    const lib_polygon::Polygon two_arc_hole = arcs_two_chords_off({{0.0003375, 0}, {0, 0}});
    const Vec2 start{0.347, 0.116775};
    const auto returning = lib_polygon::Polygon::from_parts_unchecked(
        {start, {-0.24125, 1.25e-05}, {0.032, -0.0440375}, start},
        {lib_polygon::EdgeArc::active({0.10395859375, -0.198965625}, true),
         lib_polygon::EdgeArc::straight(), lib_polygon::EdgeArc::straight(),
         lib_polygon::EdgeArc::active(start, true)});
    struct Case {
        const char* name;
        std::vector<lib_polygon::Polygon> rings;
        Rings flat;
    };
    std::vector<Case> cases{
        {"cut disc with a two-arc hole", {cut_disc, two_arc_hole}, {}},
        {"arc returning beside its start", {returning}, {}},
    };
    for (Case& c : cases) {
        for (const lib_polygon::Polygon& ring : c.rings) {
            const auto flat = ring.flatten_arcs(0.1);
            ASSERT_TRUE(flat) << c.name;
            c.flat.push_back(flat->vertices());
        }
    }
    // What the flattening left, which the faults needed: a column of three
    // sites within 2e-19 of x = 0, and a last vertex 6e-17 from the first.
    ASSERT_EQ(cases[0].flat[1].size(), 4U);
    ASSERT_GT(cases[0].flat[1][1].x, 0.0);
    ASSERT_LT(cases[0].flat[1][2].x, 0.0);
    ASSERT_LT(cases[0].flat[1][1].x - cases[0].flat[1][2].x, 1e-18);
    const Vec2 first = cases[1].flat[0].front();
    const Vec2 last = cases[1].flat[0].back();
    ASSERT_FALSE(first == last);
    ASSERT_LT(std::hypot(first.x - last.x, first.y - last.y), 1e-16);

    size_t checked = 0;
    for (const Case& c : cases) {
        const double tol = testing::medial_tolerance(c.flat);
        for (CircleMode mode : {CircleMode::Hybrid, CircleMode::Fast, CircleMode::Exact}) {
            const std::string context =
                std::string(c.name) + " mode " + std::to_string(static_cast<int>(mode));
            MedialAxisInput input;
            input.circle_mode = mode;
            for (size_t i = 0; i < c.rings.size(); ++i) {
                ASSERT_TRUE(medial_axis_builder(input, c.rings[i], i == 0)) << context;
            }
            const auto r = medial_axis_compute(input);
            ASSERT_TRUE(r) << context << ": " << r.error().to_string();
            ASSERT_FALSE(r->empty()) << context;
            for (const MedialEdge& e : *r) {
                for (const auto& [p, radius] :
                     {std::pair{e.start, e.start_radius}, std::pair{e.end, e.end_radius}}) {
                    const double expected = testing::boundary_distance(input, p);
                    EXPECT_NEAR(radius, expected, tol)
                        << context << ": radius at (" << p.x << ", " << p.y << ")";
                    EXPECT_TRUE(expected <= tol || testing::in_region(c.flat, p))
                        << context << ": (" << p.x << ", " << p.y << ") outside the region";
                    ++checked;
                }
            }
            const auto flat = axis_of(c.flat, mode);
            ASSERT_TRUE(flat) << context << ": " << flat.error().to_string();
            checked += testing::expect_medial(c.flat, *flat, context + ", flattened");
        }
    }
    EXPECT_GT(checked, 200U);
}

}  // namespace
}  // namespace lib_medial_axis::medial_axis_degenerate_test
