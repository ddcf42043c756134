/*
 * Checks the laser fill from its settings and targets, through hatch lines and rows, to the
 * cutting groups and warnings it yields. Tests of the whole operation build a FillJob, change
 * settings on its operation, hand it paths with fill and sometimes a clamp with keep_out, then
 * read generate or issues. Tests of single steps pass outlines, spans or plain numbers straight to
 * the free functions. A job keeps its state, so within one test a setting made early still holds
 * for later steps unless it is replaced. Expected values are worked out from the geometry, mostly
 * with the 0.2 mm spot as line spacing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "operation_test_support.hpp"
#include "rid_uri/operation/laser/fill_rows.hpp"
#include "rid_uri/operation/laser/laser_fill.hpp"
#include "rid_uri/operation/laser/scan_rows.hpp"
#include "rid_uri/operation/type_name.hpp"
#include "rid_uri/part/base_part.hpp"
#include "rid_uri/project/keep_out.hpp"

namespace rid_uri::project::laser_fill_test {
namespace {

using lib_base::Uuid;
using operation::FillRowParams;
using operation::HatchSegment;
using operation::LaserFillOperation;
using operation::PointOutline;
using path::BasePath;
using path::PathSegment;
using property::PropertyValue;
using toolpath::plan::CutSegment;
using toolpath::plan::CuttingGroup;

// The modulo joins the last point back to the first, so callers list each corner once. Repeating
// the first point at the end would add a segment of no length.
path::PathPtr polyline(const std::vector<Point3D>& points, std::string name = "p") {
    path::SegmentList s;
    for (size_t i = 0; i < points.size(); ++i) {
        s.push_back(PathSegment::line(points[i], points[(i + 1) % points.size()]));
    }
    return std::make_shared<BasePath>(BasePath::create(std::move(name), std::move(s), true));
}

// Runs counter-clockwise from the corner at x, y as long as w and h are positive, in the plane z =
// 0.
path::PathPtr rect(double x, double y, double w, double h, std::string name = "p") {
    return polyline({{x, y, 0}, {x + w, y, 0}, {x + w, y + h, 0}, {x, y + h, 0}}, std::move(name));
}

// A circle of two half arcs, counter-clockwise.
path::PathPtr circle(double cx, double cy, double r) {
    const Point3D c{cx, cy, 0};
    const Point3D a{cx + r, cy, 0};
    const Point3D b{cx - r, cy, 0};
    // Two halves that meet at a and b, because the end points of a single arc ending where it
    // began could not tell a whole turn from none.
    path::SegmentList s{PathSegment::arc_from_end_points(a, b, c, false),
                        PathSegment::arc_from_end_points(b, a, c, false)};
    return std::make_shared<BasePath>(BasePath::create("circle", std::move(s), true));
}

// The result is a flat list x0, y0, x1, y1 and so on, the same form in which VertexCrossings
// writes its outlines by hand; the number of points is therefore size() / 2.
PointOutline outline_of(const path::PathPtr& p) {
    return operation::path_outline_points(*p);
}

// A project of 6 mm stock with a 0.2 mm laser, a preset and one fill at
// 1200 mm/min.
struct FillJob {
    std::shared_ptr<Project> project;
    // laser and op are built by their member initialisers before the constructor body runs, which
    // is why the body can already add them to the project.
    tool::SharedTool laser = tool::LaserTool::create(Uuid::new_v4(), "Diode",
                                                     tool::LaserSpec{"m", 0.2, 0.2, 1000, 6, 10});
    tool::SharedToolPreset preset;
    std::shared_ptr<LaserFillOperation> op = LaserFillOperation::create(Uuid::new_v4(), "Fill");

    // Left at 0, the accelerations give the fill nothing to compute its turns from; tests about
    // overscan by acceleration pass their own. The tool joins the project first, then the preset
    // made for it, and last the operation takes that preset by id.
    explicit FillJob(double ax = 0.0, double ay = 0.0) {
        Machine machine = Machine::create("M");
        machine.x_acceleration = ax;
        machine.y_acceleration = ay;
        project = Project::create("P", "Oak", Vec3{300, 200, 6}, std::move(machine));
        project->add_tool(laser);
        preset = test_support::preset_for(*project, laser, "burn");
        // EXPECT rather than ASSERT, because a fatal assertion returns from its function in a way
        // that a constructor does not allow.
        EXPECT_TRUE(project->root_group()->add_child(op));
        op->core().set_tool_preset_id(preset->id());
        op->core().set_h_feed_rate(1200);
    }
    // Passing std::nullopt clears a property. A refused value ends only this method: the failure
    // is recorded, but the calling test runs on.
    void set(std::string_view key, property::OptionalValue value) {
        const auto done = op->set_property(key, std::move(value));
        ASSERT_TRUE(done) << done.error().message();
    }
    // The paths as one part; the first is the edge, the rest islands.
    void fill(const std::vector<path::PathPtr>& paths, bool islands = true) {
        // The list must not be empty, since its front is read below. With islands false the other
        // paths merely join the part, for tests that choose their targets with a selector.
        part::PathMap map;
        for (const auto& p : paths) {
            map.emplace(p->id(), p);
        }
        project->add_part(std::make_shared<part::BasePart>(Uuid::new_v4(), "Part", map));
        // The edge is taken from the vector and not from the map, which is keyed by id and says
        // nothing of which path came first.
        op->core().set_edge_id(paths.front()->id());
        if (islands) {
            for (size_t i = 1; i < paths.size(); ++i) {
                op->core().add_island(paths[i]->id());
            }
        }
    }
    void keep_out(KeepOutShape shape, std::string name = "Clamp A", double top = 30.0) {
        auto k =
            validate_keep_out(Uuid::new_v4(), std::move(name), shape, 0.0, top, 0.0, Frame::Work);
        ASSERT_TRUE(k) << k.error().message();
        // The setter takes a whole list, so the present one is fetched and extended; passing the
        // new keep-out alone would drop those added before.
        auto all = project->keep_outs();
        all.push_back(*k);
        project->set_keep_outs(all);
    }
    // An error is recorded as a failure and becomes an empty list, so callers check the size
    // before they index. An empty list without a recorded failure means that generation succeeded
    // with nothing to burn.
    std::vector<CuttingGroup> generate() const {
        auto groups = op->generate();
        EXPECT_TRUE(groups) << groups.error().message();
        return groups ? *groups : std::vector<CuttingGroup>{};
    }
};

// A segment's power is optional, and both a missing value and 0 count as not burning. One segment
// with a power above 0 is enough.
bool burns(const CuttingGroup& g) {
    for (const auto& cut : g.paths) {
        for (const CutSegment& s : cut.segments()) {
            if (s.power && *s.power > 0) {
                return true;
            }
        }
    }
    return false;
}

// Adds up the straight distance in X and Y from start to end of each burning segment. Depth is
// left out, and an arc would count with its chord.
double burnt_length(const CuttingGroup& g) {
    double out = 0.0;
    for (const auto& cut : g.paths) {
        for (const CutSegment& s : cut.segments()) {
            if (s.power && *s.power > 0) {
                out += std::hypot(s.end.x - s.start.x, s.end.y - s.start.y);
            }
        }
    }
    return out;
}

TEST(LaserFill, RecordPropertiesAndDuplicate) {
    FillJob job;
    const auto& op = job.op;
    EXPECT_EQ(operation::operation_type_name(*op), "laser_fill");
    // Held by value, so these are the defaults as they stood before the settings below are
    // changed.
    const operation::FillSettings fresh = op->fill_settings();
    EXPECT_EQ(fresh.hatch_angle, 0.0);
    EXPECT_FALSE(fresh.line_spacing);
    EXPECT_EQ(fresh.pattern, operation::LaserFillPattern::Raster);
    EXPECT_EQ(fresh.concentric_below, 3.0);
    EXPECT_FALSE(fresh.pulse_ms);

    std::vector<std::string> names;
    for (const auto& d : op->property_descriptors()) {
        names.push_back(d.name);
    }
    // Whole vectors are compared, so the order of the descriptors counts as well as their names;
    // adding or moving a property means changing this list.
    EXPECT_EQ(names, (std::vector<std::string>{"hFeedRate", "power", "hatchAngle", "stepover",
                                               "lineSpacing"}));
    names.clear();
    for (const auto& d : op->extra_property_descriptors()) {
        names.push_back(d.name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"startDepth", "numPasses", "zStep",
                                               "overscanDistance", "laserSpeed", "fillPattern",
                                               "concentricBelow", "pulseMs"}));

    // Enum values are matched in their exact spelling: the other tests set CONCENTRIC, and the
    // mixed-case form is refused with the setter's name in the message.
    const auto wrong = op->set_property("fillPattern", PropertyValue::of_enum("Concentric"));
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().message(), "setFillPattern does not accept enum value Concentric");

    job.set("hatchAngle", PropertyValue::of_double(30));
    job.set("pulseMs", PropertyValue::of_int(40));
    op->core().set_name("Logo");
    // duplicate() hands back a more general pointer, so the cast also proves that the copy is
    // still a laser fill. The copy has an id of its own and a marked name, while the settings
    // carry over.
    const auto copy = std::dynamic_pointer_cast<LaserFillOperation>(op->duplicate());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->name(), "Logo (Copy)");
    EXPECT_NE(copy->id(), op->id());
    EXPECT_EQ(copy->fill_settings().hatch_angle, 30.0);
    EXPECT_EQ(copy->fill_settings().pulse_ms, 40);

    // The fill resolves its selector itself.
    op->set_path_selector(selector::PathSelector{});
    EXPECT_TRUE(op->core().has_selector());
    EXPECT_FALSE(op->has_selector());
}

// Targets come from the edge and its islands until a path selector is set, after which the
// selector alone decides.
TEST(LaserFill, TargetsFromEdgeOrSelector) {
    FillJob job;
    const auto outer = rect(0, 0, 20, 20, "outer");
    const auto hole = rect(5, 5, 2, 2, "hole");
    job.fill({outer, hole});
    job.op->core().add_island(Uuid::new_v4());  // no longer exists
    auto targets = operation::fill_targets(*job.op);
    ASSERT_EQ(targets.size(), 1u);
    // Two island ids are stored but one island comes back, because an id that finds no path is
    // skipped without an error.
    EXPECT_EQ(targets[0].islands.size(), 1u);
    const auto footprint = job.op->footprint();
    ASSERT_TRUE(footprint && *footprint);
    // The hole's ring is wound against the outer one, so its signed area is negative and the plain
    // sum is the net area: 400 − 4 = 396.
    EXPECT_NEAR(
        (*footprint)->polygons()[0].signed_area() + (*footprint)->polygons()[1].signed_area(),
        396.0, 1e-9);

    // A selector that matches the loops nests them; one that matches
    // nothing leaves nothing, the edge notwithstanding.
    selector::PathSelector all;
    // Both names match the wildcard, so the hole is recognised as an island by lying inside the
    // outer loop and not by the island list.
    all.name_include = "*";
    job.op->set_path_selector(all);
    targets = operation::fill_targets(*job.op);
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(targets[0].outer->id(), outer->id());
    EXPECT_EQ(targets[0].islands.size(), 1u);
    selector::PathSelector none;
    none.name_include = "nothing";
    job.op->set_path_selector(none);
    EXPECT_TRUE(operation::fill_targets(*job.op).empty());
}

// c and s are the X and Y parts of the scan direction, here along X. An overscan set by hand is
// used as it is, and the concentric pattern needs none even then.
TEST(LaserFill, EffectiveOverscan) {
    const double c = 1.0;
    const double s = 0.0;
    {
        FillJob job(1000, 1000);
        job.set("overscanDistance", PropertyValue::of_double(1.5));
        EXPECT_EQ(operation::effective_overscan(*job.op, c, s), 1.5);
        job.set("fillPattern", PropertyValue::of_enum("CONCENTRIC"));
        EXPECT_EQ(operation::effective_overscan(*job.op, c, s), 0.0);
    }
    {
        FillJob job(1000, 1000);
        // 6000 mm/min is 100 mm/s, and stopping from that at 1000 mm/s² takes 100² / 2000 = 5 mm;
        // the computed overscan of 7 lies above this distance.
        job.op->core().set_h_feed_rate(6000);
        EXPECT_EQ(operation::effective_overscan(*job.op, c, s), 7.0);
        job.op->core().set_h_feed_rate(std::nullopt);
        const auto missing = operation::effective_overscan(*job.op, c, s);
        ASSERT_FALSE(missing);
        EXPECT_EQ(missing.error().kind(), CamError::Kind::InvalidState);
        EXPECT_EQ(missing.error().message(), "Horizontal feed rate must be specified");
    }
    {
        // With no acceleration known for X, a scan along X gets the fixed 4.0 at the same feed,
        // although Y has a value.
        FillJob job(0, 1000);
        job.op->core().set_h_feed_rate(6000);
        EXPECT_EQ(operation::effective_overscan(*job.op, c, s), 4.0);
        // Straight along Y only Y's acceleration counts.
        EXPECT_EQ(operation::effective_overscan(*job.op, 0.0, 1.0), 7.0);
    }
    // The direction (1, 1) has length √2, so each axis bears 1/√2 of the acceleration. X would
    // allow 1000·√2 and Y 500·√2, and the lower limit wins. The direction need not be of unit
    // length.
    EXPECT_EQ(operation::scan_acceleration(1, 1, 1000, 500), 500 * std::sqrt(2.0));
}

TEST(LaserFill, TurnFieldsFromFeedAndAccelerations) {
    struct Case {
        double overscan;
        bool set;
        double wide;
    };
    // At 100 mm/s and 1000 mm/s² the turn radius is 100² / 1000 = 10 and the stopping distance 5.
    // A set overscan of 8 leaves 8 − 5 = 3 as the wide extension, while the computed 7 gives 0.5
    // and not 2, so the flag matters as well as the number.
    for (const Case k : {Case{7.0, false, 0.5}, Case{8.0, true, 3.0}}) {
        FillRowParams p;
        operation::set_fill_turn_fields(p, 6000, 1000, 1000, k.overscan, k.set);
        EXPECT_TRUE(p.accel_aware);
        EXPECT_EQ(p.turn_radius, 10.0);
        EXPECT_EQ(p.wide_turn_extension, k.wide);
        EXPECT_DOUBLE_EQ(p.tight_turn_radius, 0.9);
        EXPECT_DOUBLE_EQ(p.tight_turn_extension, 0.91 * 5 + k.wide);
    }
    // A zero on one axis is enough to leave the turns unaware of acceleration.
    FillRowParams off;
    operation::set_fill_turn_fields(off, 6000, 0, 1000, 4.0, false);
    EXPECT_FALSE(off.accel_aware);
}

// Lines start half a spacing inside the outline and follow at full spacings, so neither the first
// nor the last runs along an edge of the square.
TEST(FillHatch, ScanLinesAcrossOutlines) {
    // A 10 mm square: ten lines in the middle of each millimetre.
    auto hatch = operation::hatch_segments(
        std::vector<PointOutline>{outline_of(rect(0, 0, 10, 10))}, 1.0, 0.0);
    ASSERT_TRUE(hatch);
    ASSERT_EQ(hatch->segments.size(), 10u);
    for (size_t i = 0; i < 10; ++i) {
        const HatchSegment& s = hatch->segments[i];
        EXPECT_EQ(s.start, (Point3D{0, 0.5 + static_cast<double>(i), 0}));
        EXPECT_EQ(s.end, (Point3D{10, 0.5 + static_cast<double>(i), 0}));
    }
    // 2.9 mm high: two lines, the top 0.9 mm without one.
    hatch = operation::hatch_segments(std::vector<PointOutline>{outline_of(rect(0, 0, 10, 2.9))},
                                      1.0, 0.0);
    ASSERT_TRUE(hatch);
    ASSERT_EQ(hatch->segments.size(), 2u);
    EXPECT_EQ(hatch->segments[1].start.y, 1.5);
    // A square hole: two spans on every line through it.
    hatch = operation::hatch_segments(
        std::vector<PointOutline>{outline_of(rect(0, 0, 10, 10)), outline_of(rect(3, 3, 4, 4))},
        1.0, 0.0);
    ASSERT_TRUE(hatch);
    // The hole spans y = 3 to 7, so the lines at 3.5, 4.5, 5.5 and 6.5 are cut in two: 6 whole
    // lines and 4 × 2 halves make 14.
    EXPECT_EQ(hatch->segments.size(), 14u);
    // At 90° the lines run along Y.
    hatch = operation::hatch_segments(std::vector<PointOutline>{outline_of(rect(0, 0, 4, 10))}, 1.0,
                                      90.0);
    ASSERT_TRUE(hatch);
    ASSERT_EQ(hatch->segments.size(), 4u);
    // Turned by 90°, the direction in which lines are counted points towards −X, so the first one
    // is at 4 − 0.5 = 3.5. The sine and cosine are not exact here, hence the tolerance, and the
    // length is compared without regard to direction.
    EXPECT_NEAR(hatch->segments[0].start.x, 3.5, 1e-12);
    EXPECT_NEAR(std::abs(hatch->segments[0].end.y - hatch->segments[0].start.y), 10.0, 1e-12);

    // Nothing to hatch is no error.
    EXPECT_TRUE(operation::hatch_segments(std::vector<PointOutline>{}, 1.0, 0.0)->segments.empty());
    // A spacing of 0 simply yields no lines at this level; fill_line_spacing is where it is
    // refused with a message.
    EXPECT_TRUE(operation::hatch_segments(std::vector<PointOutline>{outline_of(rect(0, 0, 10, 10))},
                                          0.0, 0.0)
                    ->segments.empty());
}

// A scan line through a vertex must still give an even number of crossings, or the spans would
// pair up wrongly and burn outside the shape. The three results fit a rule by which an edge owns
// its lower end but not its upper one.
TEST(FillHatch, VertexCrossings) {
    // Spacing 0.5 from y = 0: scan lines at 0.25, 0.75, 1.25, …; each shape
    // has a vertex on the line at 0.75.
    auto spans_at = [](const std::vector<PointOutline>& outlines) {
        auto hatch = operation::hatch_segments(outlines, 0.5, 0.0);
        EXPECT_TRUE(hatch);
        std::vector<std::pair<double, double>> out;
        for (const HatchSegment& s : hatch->segments) {
            // Exact comparison works because 0.25, 0.5 and 0.75 have no rounding error in binary.
            if (s.start.y == 0.75) {
                out.emplace_back(s.start.x, s.end.x);
            }
        }
        return out;
    };
    using Spans = std::vector<std::pair<double, double>>;
    // One edge below the vertex and one above: one crossing.
    EXPECT_EQ(spans_at({{0, 0, 2, 0, 3, 0.75, 2, 1.5, 0, 1.5}}), (Spans{{0, 3}}));
    // Both edges above (a dip): two equal crossings that cancel.
    EXPECT_EQ(spans_at({{0, 0, 4, 0, 4, 2, 2, 0.75, 0, 2}}), (Spans{{0, 4}}));
    // Both edges below (the peak of a hole): no crossing.
    EXPECT_EQ(spans_at({{0, 0, 4, 0, 4, 2, 0, 2}, {1, 0.5, 2, 0.75, 3, 0.5}}), (Spans{{0, 4}}));
}

TEST(FillHatch, LimitsAreRefusedNotSilent) {
    const std::vector<PointOutline> outline{outline_of(rect(0, 0, 20, 20))};
    // 20 mm at 0.00001 mm would be two million lines, so the call fails instead of returning a
    // shortened hatch. The message has to name the property that the user can change, and the rest
    // of its wording is left free.
    const auto many = operation::hatch_segments(outline, 1e-5, 0.0);
    ASSERT_FALSE(many);
    EXPECT_EQ(many.error().kind(), CamError::Kind::InvalidArgument);
    EXPECT_NE(many.error().message().find("lineSpacing"), std::string::npos);
    const auto nan = operation::hatch_segments(outline, 1.0, std::nan(""));
    ASSERT_FALSE(nan);
    EXPECT_NE(nan.error().message().find("hatchAngle"), std::string::npos);
}

TEST(FillHatch, ArcsAreFlattened) {
    // A full circle of radius 10: ceil(2π / (2 acos(0.999))) points.
    const auto points = operation::path_outline_points(*circle(0, 0, 10));
    // A chord over this angle strays from the arc by at most 0.001 of the radius, 0.01 mm here.
    // Each half arc is rounded up by itself: π / 0.0894 is about 35.1, so 36 points a half and 72
    // in all.
    const double step = 2 * std::acos(0.999);
    const size_t per_half = static_cast<size_t>(std::ceil(std::numbers::pi / step));
    EXPECT_EQ(points.size() / 2, 2 * per_half);
    EXPECT_EQ(points[0], 10.0);
    for (size_t i = 0; i < points.size(); i += 2) {
        EXPECT_NEAR(std::hypot(points[i], points[i + 1]), 10.0, 1e-9);
    }
    // A region's arcs too: a circle region is no two-point outline.
    auto disc = lib_polygon::Polygon::circle(0, 0, 5);
    ASSERT_TRUE(disc);
    const auto rings = operation::region_rings(lib_polygon::PolygonSet({*disc}));
    ASSERT_EQ(rings.size(), 1u);
    EXPECT_GT(rings[0].size() / 2, 40u);
}

// Spans on the same scan line are gathered into one row. A gap narrower than the spot would be
// burnt over anyway, and a span narrower than the spot cannot be burnt to its true width.
TEST(FillRows, GapsUnderTheSpotBridgedAndSliversDropped) {
    FillRowParams p;
    p.spacing = 0.1;
    p.spot = 0.1;
    // Line 1: two spans 0.05 apart become one; line 2: a 0.04 mm sliver goes.
    p.hatch = {{{0, 0, 0}, {1, 0, 0}},
               {{1.05, 0, 0}, {2, 0, 0}},
               {{0, 0.1, 0}, {1, 0.1, 0}},
               {{1.5, 0.1, 0}, {1.54, 0.1, 0}}};
    auto rows = operation::hatch_rows(p, 300);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 2u);
    // sweeps() holds the positions where the power may change, so two values mean one unbroken
    // stretch; here it runs from 0 to 2 across the bridged gap.
    EXPECT_EQ((*rows)[0].sweeps().size(), 2u);
    EXPECT_EQ((*rows)[0].sweeps()[1], 2.0);
    EXPECT_EQ((*rows)[1].sweeps().size(), 2u);
    EXPECT_EQ((*rows)[1].sweeps()[1], 1.0);
    // Spans far apart stay apart with the beam off between them.
    p.hatch = {{{0, 0, 0}, {1, 0, 0}}, {{3, 0, 0}, {4, 0, 0}}};
    rows = operation::hatch_rows(p, 300);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1u);
    // Each power belongs to the stretch between two neighbouring positions: on from 0 to 1, off
    // from 1 to 3, on from 3 to 4.
    EXPECT_EQ(std::vector<uint32_t>((*rows)[0].powers().begin(), (*rows)[0].powers().end()),
              (std::vector<uint32_t>{300, 0, 300}));
}

// Without settings the lines are one spot apart; a stepover is a share of the spot, 0.5 × 0.2 =
// 0.1. A line spacing takes precedence, so its own error appears, and later 0.3 is accepted, while
// the invalid stepover of 0 is still set.
TEST(FillRows, LineSpacing) {
    FillJob job;
    EXPECT_EQ(operation::fill_line_spacing(*job.op, 0.2), 0.2);
    job.op->core().set_stepover(0.5);
    EXPECT_EQ(operation::fill_line_spacing(*job.op, 0.2), 0.1);
    job.op->core().set_stepover(0.0);
    auto bad = operation::fill_line_spacing(*job.op, 0.2);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(), "Stepover must be greater than 0");
    job.set("lineSpacing", PropertyValue::of_double(0.0));
    bad = operation::fill_line_spacing(*job.op, 0.2);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(), "Line spacing must be greater than 0");
    job.set("lineSpacing", PropertyValue::of_double(0.3));
    EXPECT_EQ(operation::fill_line_spacing(*job.op, 0.2), 0.3);
}

TEST(LaserFill, KeepOutShortfallWarnings) {
    // Collects the warnings alone and checks on the way that each carries the same suggestion.
    auto warnings = [](FillJob& job) {
        std::vector<std::string> out;
        for (const auto& issue : job.op->issues()) {
            if (issue.severity == check::Severity::Warning) {
                out.push_back(issue.message);
                EXPECT_EQ(issue.suggestion, "Move the keep-out, or burn what is left separately");
            }
        }
        return out;
    };
    {
        // The keep-out grown by half the 0.2 mm spot reaches x = 3.5 over
        // the 3.5 mm high strip: 12.25 mm², a halfway value.
        FillJob job;
        job.set("fillPattern", PropertyValue::of_enum("CONCENTRIC"));
        job.fill({rect(0, 0, 20, 3.5)});
        job.keep_out(KeepOutRectangle{-10, -10, 3.4, 30});
        // The area is 3.5 × 3.5 = 12.25 mm², and the text must show 12.3: the half is rounded up
        // and not to the even digit.
        EXPECT_EQ(warnings(job), (std::vector<std::string>{
                                     "Cut short of keep-out Clamp A: 12.3 mm² is left unburnt "
                                     "beside it"}));
    }
    {
        FillJob job;
        job.set("fillPattern", PropertyValue::of_enum("CONCENTRIC"));
        job.fill({rect(0, 0, 20, 20)});
        // Grown by 0.1 mm, the clamp reaches 0.000025 mm into the 20 mm high square. That is
        // 0.0005 mm², too little to be worth a warning.
        job.keep_out(KeepOutRectangle{-10, -10, -0.1 + 0.000025, 30});
        EXPECT_TRUE(warnings(job).empty());
    }
    {
        // Below the deepest pass (−0.4) the keep-out meets no pass.
        FillJob job;
        job.set("numPasses", PropertyValue::of_int(3));
        job.set("zStep", PropertyValue::of_double(0.2));
        job.fill({rect(0, 0, 20, 20)});
        job.keep_out(KeepOutRectangle{5, 5, 10, 10}, "Low", 1.0);
        EXPECT_TRUE(warnings(job).empty());
    }
    {
        FillJob job;
        job.op->core().set_tool_preset_id(std::nullopt);
        job.fill({rect(0, 0, 20, 20)});
        job.keep_out(KeepOutRectangle{5, 5, 10, 10});
        const auto issues = job.op->issues();
        // The missing preset is the sole issue: no shortfall is reported beside it, though the
        // clamp stands on the square.
        ASSERT_EQ(issues.size(), 1u);
        EXPECT_EQ(issues[0].message, "Operation must have a tool preset");
    }
}

// Walks through the checks in order, mending one setting at a time so that each failure has a
// single cause.
TEST(LaserFillGenerate, PreconditionsAndNothingToFill) {
    FillJob job;
    job.op->core().set_h_feed_rate(std::nullopt);
    // With no path to fill, the missing feed rate does not matter and the result is an empty
    // success.
    EXPECT_TRUE(job.generate().empty());

    job.fill({rect(0, 0, 20, 20)});
    auto raster = job.op->generate();
    ASSERT_FALSE(raster);
    EXPECT_EQ(raster.error().message(), "Horizontal feed rate must be specified");
    // The rings need no overscan, so the same job without a feed rate now succeeds where the
    // raster failed.
    job.set("fillPattern", PropertyValue::of_enum("CONCENTRIC"));
    const auto rings = job.generate();
    ASSERT_EQ(rings.size(), 1u);
    EXPECT_TRUE(rings[0].keep_order);

    job.set("power", PropertyValue::of_int(-5));
    const auto negative = job.op->generate();
    ASSERT_FALSE(negative);
    EXPECT_EQ(negative.error().kind(), CamError::Kind::InvalidArgument);
    // A valid power is put back first; otherwise the negative one could be what makes the next
    // call fail.
    job.set("power", PropertyValue::of_int(300));
    job.set("numPasses", PropertyValue::of_int(10001));
    const auto passes = job.op->generate();
    ASSERT_FALSE(passes);
    EXPECT_NE(passes.error().message().find("numPasses"), std::string::npos);

    FillJob bare;
    bare.op->core().set_tool_preset_id(std::nullopt);
    // This job has no paths either, yet it reports the preset, so that check comes before the
    // search for targets. The loose operation below lacks a preset as well, and there the project
    // is asked for first.
    EXPECT_EQ(bare.op->generate().error().message(), "Operation must have a tool preset");
    const auto loose = LaserFillOperation::create(Uuid::new_v4(), "Loose");
    EXPECT_EQ(loose->generate().error().message(), "Operation must be associated with a project");
}

TEST(LaserFillGenerate, RasterRowsBurnTheSquare) {
    FillJob job(1000, 1000);
    job.fill({rect(0, 0, 20, 20)});
    job.set("power", PropertyValue::of_int(400));
    const auto groups = job.generate();
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_TRUE(groups[0].keep_order);
    ASSERT_EQ(groups[0].paths.size(), 1u);
    // 100 lines 0.2 mm apart, each burnt from wall to wall.
    EXPECT_NEAR(burnt_length(groups[0]), 100 * 20.0, 1e-6);
    for (const CutSegment& s : groups[0].paths[0].segments()) {
        if (s.power && *s.power > 0) {
            EXPECT_EQ(*s.power, 400u);
        }
    }
}

// The strips lie on either side of the 3 mm limit below which AUTO changes to rings: 4 mm is
// filled in rows, 2 mm in rings. Each pass finishes both before the next goes deeper, which makes
// 3 × 2 groups.
TEST(LaserFillGenerate, AutoSplitsByWidthAndPassesInterleave) {
    FillJob job;
    job.set("fillPattern", PropertyValue::of_enum("AUTO"));
    job.set("numPasses", PropertyValue::of_int(3));
    job.set("zStep", PropertyValue::of_double(0.2));
    const auto wide = rect(0, 0, 20, 4, "wide");
    const auto narrow = rect(0, 10, 20, 2, "narrow");
    // The narrow strip lies outside the wide one, so it is not given as an island; the selector
    // picks both as targets of their own.
    job.fill({wide, narrow}, false);
    selector::PathSelector all;
    all.name_include = "*";
    job.op->set_path_selector(all);
    const auto groups = job.generate();
    ASSERT_EQ(groups.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        const bool rows = i % 2 == 0;
        // The ring groups hold no segment with a power above 0, which is how burns tells them from
        // the rows.
        EXPECT_EQ(burns(groups[i]), rows) << i;
        // Integer division pairs the groups: 0 and 1 at depth 0, 2 and 3 at −0.2, 4 and 5 at −0.4.
        const double z = -0.2 * static_cast<double>(i / 2);
        EXPECT_NEAR(groups[i].paths[0].segments()[0].start.z, z, 1e-12) << i;
        // The rows keep to the 4 mm strip, the rings to the 2 mm one.
        const double y = groups[i].paths[0].segments()[1].start.y;
        EXPECT_EQ(rows, y < 5.0) << i;
    }
}

TEST(LaserFillGenerate, PulsesForDotsNarrowerThanTheBeam) {
    FillJob job;
    job.set("fillPattern", PropertyValue::of_enum("CONCENTRIC"));
    job.set("pulseMs", PropertyValue::of_int(40));
    job.set("numPasses", PropertyValue::of_int(2));
    job.set("zStep", PropertyValue::of_double(0.5));
    job.fill({rect(5, 5, 0.1, 0.1, "d"), rect(1, 1, 0.1, 0.1, "d"), rect(3, 0, 0.1, 0.1, "d")},
             false);
    selector::PathSelector dots;
    dots.name_include = "d";
    job.op->set_path_selector(dots);
    const auto groups = job.generate();
    ASSERT_EQ(groups.size(), 2u);
    for (size_t pass = 0; pass < 2; ++pass) {
        const CuttingGroup& g = groups[pass];
        ASSERT_TRUE(g.pulses);
        EXPECT_TRUE(g.keep_order);
        // One time for each dot; times and points run in parallel.
        EXPECT_EQ(g.pulses->times, (std::vector<int64_t>{40, 40, 40}));
        const double z = pass == 0 ? 0.0 : -0.5;
        // The points are the centres of the squares, such as 5 + 0.1 / 2 = 5.05. They are not in
        // the order given, which was 5, 1, 3 in X.
        const std::vector<Point3D> expected{{1.05, 1.05, z}, {3.05, 0.05, z}, {5.05, 5.05, z}};
        ASSERT_EQ(g.pulses->points.size(), 3u);
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_NEAR(g.pulses->points[i].x, expected[i].x, 1e-12);
            EXPECT_NEAR(g.pulses->points[i].y, expected[i].y, 1e-12);
            EXPECT_EQ(g.pulses->points[i].z, z);
        }
    }
    // Without a pulse time a dot is burnt round its outline.
    job.set("pulseMs", std::nullopt);
    const auto rings = job.generate();
    ASSERT_EQ(rings.size(), 2u);
    EXPECT_FALSE(rings[0].pulses);
    // Three outlines in each of the two passes, and no pulses any more.
    EXPECT_EQ(rings[0].paths.size(), 3u);
}

TEST(LaserFillGenerate, KeepOutsSplitTheSerpentine) {
    FillJob job;
    job.set("overscanDistance", PropertyValue::of_double(0.5));
    job.fill({rect(0, 0, 20, 20)});
    job.keep_out(KeepOutCircle{10, 10, 2});
    const auto groups = job.generate();
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_GT(groups[0].paths.size(), 1u);
    size_t checked = 0;
    for (const auto& cut : groups[0].paths) {
        for (const CutSegment& s : cut.segments()) {
            for (int i = 0; i <= 8; ++i) {
                const double t = i / 8.0;
                // Straight segments are probed at nine points from end to end. For an arc only the
                // end point is measured, since points on its chord would not lie on its course.
                // Segments without power are included: the head must keep clear of the clamp there
                // too.
                const double x = s.is_arc() ? s.end.x : s.start.x + (s.end.x - s.start.x) * t;
                const double y = s.is_arc() ? s.end.y : s.start.y + (s.end.y - s.start.y) * t;
                EXPECT_GT(std::hypot(x - 10, y - 10), 2.0);
                ++checked;
            }
        }
    }
    // Makes sure the loops really ran; with no segments the distance check would pass without
    // testing anything.
    EXPECT_GT(checked, 100u);
    const auto issues = job.op->issues();
    ASSERT_EQ(issues.size(), 1u);
    // rfind with position 0 can match at the beginning only, so this tests the prefix and leaves
    // the amount open.
    EXPECT_EQ(issues[0].message.rfind("Cut short of keep-out Clamp A: ", 0), 0u);
}

TEST(LaserFillGenerate, CircleBesideAKeepOutIsFilled) {
    FillJob job;
    job.fill({circle(20, 20, 5)});
    // The disc ends at x = 25 and the clamp begins at 100, so it takes nothing away, yet the fill
    // has to be worked out with a keep-out present.
    job.keep_out(KeepOutRectangle{100, 100, 110, 110});
    const auto groups = job.generate();
    ASSERT_EQ(groups.size(), 1u);
    // The disc's area over the line spacing, within a line's worth.
    const double expected = std::numbers::pi * 25 / 0.2;
    // 25π is about 78.5 mm², which at 0.2 mm makes some 393 mm of burnt line. The tolerance is a
    // little over the longest line, the 10 mm across the middle.
    EXPECT_NEAR(burnt_length(groups[0]), expected, 12.0);
}

}  // namespace
}  // namespace rid_uri::project::laser_fill_test
