/*
 * Builds bore jobs from one edge and one flat tool, generates their cuts and checks the resulting
 * arcs, lines and pecks, or the error message given instead. Each test makes a fixture, changes
 * settings on the operation's core and then generates; settings must come first, since each helper
 * call generates anew from the state at that moment. Depending on tool and hole width the cuts are
 * pecks, a single helix, or levels of helix, outward spiral and full turn. Expected counts follow
 * from the tool's width, descent angle, stepover and depth of cut. Refused input, work limits,
 * footprint and duplication are covered as well.
 */
#include "rid_uri/operation/bore/bore_operation.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "hole_test_support.hpp"
#include "rid_uri/operation/type_name.hpp"

namespace rid_uri::project::bore_operation_test {
namespace {

using operation::BoreOperation;
using test_support::circle_edge;
using test_support::cut_points;
using test_support::flat_tool;
using test_support::HoleJob;
using toolpath::plan::CutSegment;
using toolpath::plan::CuttingGroup;

// The centre lies off the origin, so cuts placed around 0, 0 instead of the edge's own centre
// would miss the expected points.
constexpr double kCx = 40;
constexpr double kCy = 30;

// A ready job that bores from 0 to -6 in steps of 2 unless a test changes it. When an edge is
// passed it replaces the circle and hole_radius has no effect.
struct Bore : HoleJob<BoreOperation> {
    explicit Bore(double hole_radius, double tool_diameter, path::PathPtr edge = nullptr)
        : HoleJob(BoreOperation::create(Uuid::new_v4(), "Hole"),
                  edge ? edge : circle_edge(kCx, kCy, hole_radius), flat_tool(tool_diameter)) {
        op->core().set_end_depth(-6);
        op->core().set_depth_of_cut(2);
    }
    // An error is recorded as a test failure and turned into an empty list, so the test goes on.
    // Callers must therefore assert the size before indexing, or use at(), which throws on an
    // empty list.
    std::vector<CuttingGroup> groups() const {
        auto made = op->generate();
        EXPECT_TRUE(made.has_value()) << (made ? "" : made.error().message());
        return made ? *made : std::vector<CuttingGroup>{};
    }
    // An unexpected success gives an empty string, so a caller comparing messages fails as well
    // instead of reading an error that does not exist.
    std::string failure() const {
        auto made = op->generate();
        EXPECT_FALSE(made.has_value());
        return made ? std::string() : made.error().message();
    }
};

// Measured in XY at the end point; Z is left out because a helix arc changes height along its way.
double arc_radius(const CutSegment& s) {
    return std::hypot(s.end.x - s.center.x, s.end.y - s.center.y);
}

// X and Y come from trigonometry and get a tolerance. Z is compared exactly, so a level must land
// on the very depth that was asked for, without rounding drift.
void expect_near(const Point3D& a, const Point3D& b) {
    EXPECT_NEAR(a.x, b.x, 1e-9);
    EXPECT_NEAR(a.y, b.y, 1e-9);
    EXPECT_EQ(a.z, b.z);
}

double distance_from_centre(const Point3D& p) {
    return std::hypot(p.x - kCx, p.y - kCy);
}

TEST(BoreOperation, OneHelixOnTheFinishingCircleThenOneFullTurn) {
    // The tool's centre runs at hole radius minus tool radius: 5 - 3 = 2.
    Bore bore(5, 6);
    const auto groups = bore.groups();
    ASSERT_EQ(groups.size(), 1u);
    ASSERT_EQ(groups[0].paths.size(), 1u);
    // One half turn is 2π = 6.28 mm long and drops 6.28 × tan 3° = 0.329 mm. 6 / 0.329 = 18.2 is
    // rounded up to 19, which makes the real descent slightly flatter than 3°, never steeper.
    const auto segments = groups[0].paths[0].segments();
    EXPECT_FALSE(groups[0].paths[0].is_loop());
    // Radius 2 at the 3° default over 6 mm: 19 half turns, then two more.
    ASSERT_EQ(segments.size(), 21u);
    expect_near(segments.front().start, Point3D{kCx + 2, kCy, 0});
    for (size_t i = 0; i < segments.size(); ++i) {
        const CutSegment& s = segments[i];
        ASSERT_TRUE(s.is_arc());
        EXPECT_FALSE(s.clockwise);
        EXPECT_NEAR(arc_radius(s), 2.0, 1e-12);
        EXPECT_NEAR(s.center.x, kCx, 1e-9);
        // The centre carries the height of the arc's end, not of its start, even while the arc
        // descends.
        EXPECT_EQ(s.center.z, s.end.z);
        // The drop is shared evenly over the 19 helix arcs. The two arcs after them stay at the
        // floor and clean up the slope that the helix leaves behind.
        if (i < 19) {
            EXPECT_NEAR(s.start.z - s.end.z, 6.0 / 19.0, 1e-12);
            EXPECT_NEAR(6.0 / 19.0, 0.3158, 5e-5);
        } else {
            EXPECT_EQ(s.end.z, -6.0);
        }
    }
    EXPECT_EQ(segments[18].end.z, -6.0);
    // 21 half turns is an odd number, so the path ends on the side of the circle opposite its
    // start.
    expect_near(segments.back().end, Point3D{kCx - 2, kCy, -6});
}

TEST(BoreOperation, ToolAsWideAsTheHolePecksAndAWiderOneIsRefused) {
    struct Case {
        double tool;
        std::vector<double> zs;
    };
    // At 10.02 the tool is 0.01 mm over the hole's radius and still pecks; at 10.04 it is 0.02 mm
    // over and refused below. Each peck goes one depth of cut further and returns to 0 in between.
    for (const Case& c : {Case{10.0, {0, -2, 0, -4, 0, -6}}, Case{10.02, {0, -2, 0, -4, 0, -6}}}) {
        Bore bore(5, c.tool);
        bore.op->core().set_spring_pass(true);
        const auto groups = bore.groups();
        ASSERT_EQ(groups.size(), 1u) << c.tool;  // no spring pass when pecking
        std::vector<double> zs;
        for (const Point3D& p : cut_points(groups[0].paths[0])) {
            EXPECT_NEAR(p.x, kCx, 1e-9);
            EXPECT_NEAR(p.y, kCy, 1e-9);
            zs.push_back(p.z);
        }
        EXPECT_EQ(zs, c.zs);
    }
    EXPECT_EQ(Bore(5, 10.04).failure(),
              "The tool is wider than the hole and would cut it oversize: pick a narrower tool");
}

TEST(BoreOperation, WideHoleClearsEachLevelWithHelixSpiralAndFullTurn) {
    // The finishing radius is 10 - 1.5 = 8.5, too far out for one helix to clear the middle. End
    // depth -4 at 2 mm per cut gives two levels.
    Bore bore(10, 3);
    bore.op->core().set_stepover(0.5);
    bore.op->core().set_end_depth(-4);
    const auto groups = bore.groups();
    const auto segments = groups.at(0).paths.at(0).segments();
    // Per level: a helix of 17 half turns at 0.75 (2 mm at 3°), 11 half
    // turns out to 8.5, a full turn; the second level starts with a line
    // back to 0.75.
    const size_t level = 17 + 11 + 2;
    ASSERT_EQ(segments.size(), 2 * level + 1);
    expect_near(segments.front().start, Point3D{kCx + 0.75, kCy, 0});
    for (size_t i = 0; i < 17; ++i) {
        EXPECT_NEAR(arc_radius(segments[i]), 0.75, 1e-12);
    }
    EXPECT_EQ(segments[16].end.z, -2.0);
    std::vector<double> radii;
    // The radius grows by 0.5 × 3 / 2 = 0.75 per half turn, so a full turn moves out by the
    // stepover of 1.5 mm. After ten half turns it is 0.75 + 7.5 = 8.25, and the eleventh is cut
    // short at 8.5; the steps are not evened out.
    for (size_t i = 17; i < 28; ++i) {
        EXPECT_EQ(segments[i].end.z, -2.0);
        radii.push_back(distance_from_centre(segments[i].end));
    }
    EXPECT_NEAR(radii.front(), 1.5, 1e-12);
    EXPECT_NEAR(radii.back(), 8.5, 1e-12);
    // Half turns from r to r' are centred halfway between their ends.
    const CutSegment& out = segments[17];
    EXPECT_NEAR(out.center.x, (out.start.x + out.end.x) / 2.0, 1e-12);
    // With 30 arcs per level, index 30 is the joining line. It starts at -2, so the tool crosses
    // the cleared floor without lifting before the next helix begins.
    const CutSegment& back = segments[level];
    EXPECT_FALSE(back.is_arc());
    EXPECT_EQ(back.start.z, -2.0);
    EXPECT_NEAR(distance_from_centre(back.end), 0.75, 1e-12);
    EXPECT_EQ(segments.back().end.z, -4.0);
    EXPECT_NEAR(distance_from_centre(segments.back().end), 8.5, 1e-12);
}

TEST(BoreOperation, SettingsShapeTheHelixAndDirection) {
    // A ramp of 0° takes the whole depth in one half turn.
    Bore ramp(5, 6);
    ramp.op->core().set_entry_strategy(property::EntryStrategy::ramp(0));
    // One half turn dropping the full 6 mm, then the two halves of the flat full turn.
    EXPECT_EQ(ramp.groups().at(0).paths.at(0).run()->size(), 3u);

    // Conventional runs clockwise.
    Bore conventional(5, 6);
    conventional.op->core().set_direction(property::CutDirection::Conventional);
    // Kept in a local so that the path outlives the loop; before C++23 a range-based for does not
    // keep inner temporaries of its range expression alive.
    const auto turned = conventional.groups();
    for (const CutSegment& s : turned.at(0).paths.at(0).segments()) {
        EXPECT_TRUE(s.clockwise);
    }

    // Stepover unset, 0 or below: a quarter of the tool's width per half turn.
    for (const std::optional<double> stepover :
         {std::optional<double>{}, std::optional(0.0), std::optional(-1.0)}) {
        // The helix of a 4 mm tool runs at radius 1 here, half the tool's radius.
        Bore wide(10, 4);
        wide.op->core().set_stepover(stepover);
        wide.op->core().set_end_depth(-2);
        const auto groups = wide.groups();
        const auto segments = groups.at(0).paths.at(0).segments();
        double first_out = 0;
        for (const CutSegment& s : segments) {
            // Finds the first arc that leaves the helix circle; the small margin keeps rounding on
            // helix arcs from counting. The expected value is 1 + 4 / 4 = 2.
            if (distance_from_centre(s.end) > 1.0 + 1e-9) {
                first_out = distance_from_centre(s.end);
                break;
            }
        }
        EXPECT_NEAR(first_out, 2.0, 1e-12);
    }
}

TEST(BoreOperation, SpringPassIsASecondGroupLoopAtTheFloor) {
    Bore bore(5, 6);
    bore.op->core().set_spring_pass(true);
    const auto groups = bore.groups();
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].pass_kind, toolpath::plan::kNormalPass);
    EXPECT_EQ(groups[1].pass_kind, toolpath::plan::kSpringPass);
    ASSERT_TRUE(groups[1].paths.at(0).is_loop());
    const auto loop = groups[1].paths[0].segments();
    // The loop is a closed circle of two half turns on the finishing radius, already at full
    // depth, with no helix of its own.
    ASSERT_EQ(loop.size(), 2u);
    expect_near(loop[0].start, Point3D{kCx + 2, kCy, -6});
    expect_near(loop[0].end, Point3D{kCx - 2, kCy, -6});

    // The framework labels the spring group.
    auto planned = bore.op->plan();
    ASSERT_TRUE(planned.has_value()) << planned.error().message();
    ASSERT_EQ(planned->size(), 2u);
    EXPECT_EQ((*planned)[1].pass_kind, toolpath::plan::kSpringPass);
}

TEST(BoreOperation, EdgeMustDrawACircle) {
    const std::string message = "A bore needs a round edge: its hole is the circle the edge draws";
    const path::PathPtr open =
        test_support::polygon_edge({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}, false);
    // An outline can be regular and still be refused: with corners at radius 5 the sides of a
    // hexagon pass 0.67 mm inside the circle, those of the 64-gon below just 0.006 mm.
    for (const path::PathPtr& edge : {test_support::square_edge(0, 0, 10),
                                      test_support::regular_polygon(kCx, kCy, 5, 6), open}) {
        Bore bore(5, 3, edge);
        EXPECT_EQ(bore.failure(), message);
        bool listed = false;
        // The same text must show up as a critical issue, so the problem is visible without
        // generating the cuts.
        for (const auto& issue : bore.op->issues()) {
            listed |= issue.message == message && issue.severity == check::Severity::Critical;
        }
        EXPECT_TRUE(listed);
    }
    // A 64-gon is round enough.
    Bore many(5, 3, test_support::regular_polygon(kCx, kCy, 5, 64));
    const auto circle = operation::edge_circle(*many.op);
    ASSERT_TRUE(circle.has_value());
    EXPECT_NEAR(circle->center.x, kCx, 1e-9);
    EXPECT_NEAR(circle->radius, 5, 0.01);
    for (const auto& issue : many.op->issues()) {
        EXPECT_NE(issue.message, message);
    }
}

TEST(BoreOperation, DepthsAndTheirFailures) {
    // Without an end depth the hole goes through the 12 mm stock.
    Bore through(5, 10);
    through.op->core().set_end_depth(std::nullopt);
    // More than the stock's thickness, so a single peck reaches the bottom and the list holds just
    // the two ends.
    through.op->core().set_depth_of_cut(20);
    EXPECT_EQ(test_support::cut_zs(through.groups().at(0).paths.at(0)),
              (std::vector<double>{0, -12}));

    // An end depth at 0 below a start above the stock: pecks and single
    // helices bore it, the levels of a wide hole refuse it.
    for (const double tool : {10.0, 6.0}) {
        Bore above(5, tool);
        above.op->core().set_start_depth(2);
        above.op->core().set_end_depth(0);
        EXPECT_EQ(above.groups().size(), 1u) << tool;
    }
    // A 2 mm tool has to spiral out to radius 4, which takes the path with levels and its stricter
    // depth rule.
    Bore wide(5, 2);
    wide.op->core().set_start_depth(2);
    wide.op->core().set_end_depth(0);
    EXPECT_EQ(wide.failure(), "End depth must be negative (below stock surface)");

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        std::optional<double> start, end, dpp;
        std::string message;
    };
    // NaN compares false with everything, so a test such as end >= start would let it pass. These
    // rows pin that NaN and infinity get the same messages as plain wrong values, and that an
    // unset depth of cut is treated like 0.
    for (const Case& c : {
             Case{"end above start", 0.0, 1.0, 2.0, "End depth must be below start depth"},
             Case{"NaN end", 0.0, nan, 2.0, "End depth must be below start depth"},
             Case{"infinite end", 0.0, -inf, 2.0, "End depth must be below start depth"},
             Case{"NaN start", nan, -6.0, 2.0, "End depth must be below start depth"},
             Case{"no depth of cut", 0.0, -6.0, std::nullopt, "Depth of cut must be specified"},
             Case{"zero depth of cut", 0.0, -6.0, 0.0, "Depth of cut must be specified"},
             Case{"NaN depth of cut", 0.0, -6.0, nan, "Depth of cut must be specified"},
         }) {
        Bore bore(5, 3);
        bore.op->core().set_start_depth(c.start);
        bore.op->core().set_end_depth(c.end);
        bore.op->core().set_depth_of_cut(c.dpp);
        EXPECT_EQ(bore.failure(), c.message) << c.what;
    }

    Bore toolless(5, 3);
    // The operation reaches its tool through the preset, so clearing the preset id takes the tool
    // away.
    toolless.op->core().set_tool_preset_id(std::nullopt);
    EXPECT_EQ(toolless.failure(), "A bore needs a tool");
}

TEST(BoreOperation, UnboundedWorkIsRefusedBeforeItStarts) {
    // A 1e-9 stepover would spiral out in billions of half turns.
    Bore fine(10, 3);
    // Half a turn moves out 1e-9 × 3 / 2 = 1.5e-9 mm. Covering 7.75 mm on three levels takes about
    // 1.55e10 half turns; matching just the leading digits leaves the last ones open to rounding.
    fine.op->core().set_stepover(1e-9);
    const std::string spiral = fine.failure();
    EXPECT_TRUE(spiral.starts_with("The bore's spirals would need 1550000000"));
    EXPECT_TRUE(spiral.ends_with(" half turns, more than the limit of 100000; raise the stepover"))
        << spiral;
    Bore endless(10, 3);
    // An infinite step would give a count of zero half turns, which no upper limit catches, so it
    // has a message of its own.
    endless.op->core().set_stepover(std::numeric_limits<double>::infinity());
    EXPECT_EQ(endless.failure(),
              "The spiral step of the bore is inf mm, not a positive finite number: check the "
              "stepover and the tool's diameter");
    // A nearly flat helix.
    Bore flat(5, 6);
    // At a millionth of a degree the 6 mm descent needs about 55 million half turns.
    flat.op->core().set_entry_strategy(property::EntryStrategy::helix(1e-6));
    const std::string helix = flat.failure();
    EXPECT_NE(helix.find("more than the limit of 100000; raise the descent angle"),
              std::string::npos)
        << helix;
    // Pecks of a micrometre.
    Bore pecks(5, 10);
    // 6 mm / 1e-6 mm = 6000000 pecks.
    pecks.op->core().set_depth_of_cut(1e-6);
    EXPECT_EQ(pecks.failure(),
              "The bore would need 6000000 pecks, more than the limit of 100000; raise the depth "
              "of cut");
}

TEST(BoreOperation, FootprintVolumeAndFrameworkSlots) {
    Bore bore(5, 6);
    auto footprint = bore.op->footprint();
    // Two layers: the outer one tells whether the call succeeded, the inner one whether there is a
    // footprint. The area is that of the hole, radius 5, not of the circle of radius 2 that the
    // tool's centre follows.
    ASSERT_TRUE(footprint.has_value());
    ASSERT_TRUE(footprint->has_value());
    ASSERT_EQ((*footprint)->polygons().size(), 1u);
    EXPECT_NEAR((*footprint)->polygons()[0].signed_area(), std::numbers::pi * 25, 1e-6);

    Bore square(5, 6, test_support::square_edge(0, 0, 10));
    // An edge that is not round gives a successful result with no footprint in it, not an error.
    EXPECT_FALSE(square.op->footprint()->has_value());

    // The strategy reads as none when unset, yet the bore still descends at its 3° default, as the
    // first test shows.
    EXPECT_EQ(bore.op->require_entry_strategy(), property::EntryStrategy::none());
    EXPECT_EQ(operation::operation_type_name(*bore.op), "bore");
    const auto requirement = bore.op->tool_requirement();
    EXPECT_EQ(requirement.description, "Requires spindle tool (not laser/plasma)");
    EXPECT_TRUE(requirement.accepts(*flat_tool(3)));
    EXPECT_FALSE(
        requirement.accepts(*tool::LaserTool::create(Uuid::new_v4(), "Laser", tool::LaserSpec{})));

    // A copy keeps the settings but gets its own id and a marked name.
    const auto copy = bore.op->duplicate();
    EXPECT_EQ(copy->name(), "Hole (Copy)");
    EXPECT_NE(copy->id(), bore.op->id());
    EXPECT_EQ(copy->core().depth_of_cut(), 2.0);

    std::vector<std::string> keys;
    for (const auto& d : bore.op->extra_common_descriptors()) {
        keys.push_back(d.name);
    }
    // The whole list is compared, so adding, dropping or reordering a slot fails here.
    EXPECT_EQ(keys, (std::vector<std::string>{"finishPass", "clearShoulders", "coolant"}));
}

}  // namespace
}  // namespace rid_uri::project::bore_operation_test
