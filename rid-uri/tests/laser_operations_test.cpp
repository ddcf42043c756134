/*
 * Runs laser contour and engrave operations in small in-memory projects and compares their checks,
 * pass depths, path order and cutting groups with values worked out by hand. A test builds its own
 * LaserJob, adds paths to the project as a part, creates an operation on one of them and attaches
 * it, which gives it a place in the group tree, a preset and a feed. It then changes properties
 * step by step, so later expectations in a test rest on what earlier lines set. The endpoint
 * ordering is also tested alone, against a slow greedy walk that serves as the reference.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "lib_voxel/voxel_grid.hpp"
#include "operation_test_support.hpp"
#include "rid_uri/operation/laser/endpoint_order.hpp"
#include "rid_uri/operation/laser/laser_contour.hpp"
#include "rid_uri/operation/laser/laser_engrave.hpp"
#include "rid_uri/operation/operation_geometry.hpp"
#include "rid_uri/operation/type_name.hpp"
#include "rid_uri/part/base_part.hpp"
#include "rid_uri/path/path_cut.hpp"
#include "rid_uri/path/path_polygon.hpp"

namespace rid_uri::project::laser_operations_test {
namespace {

using lib_base::Uuid;
using operation::LaserContourOperation;
using operation::LaserEngraveOperation;
using operation::OperationGroup;
using operation::OrderStep;
using operation::PathEnds;
using path::BasePath;
using path::PathSegment;
using property::PropertyValue;
using toolpath::plan::CutSegment;
using toolpath::plan::CuttingGroup;

// Joins the points with straight lines: n points give n - 1 segments, and closing adds one back to
// the first. The test i + 1 < size keeps an empty list from wrapping below zero, but a closed path
// needs at least one point for back() and front(). The name "p" shows up in the message that
// ChecksOffsetAndFocus expects.
path::PathPtr polyline(const std::vector<Point3D>& points, bool closed) {
    path::SegmentList s;
    for (size_t i = 0; i + 1 < points.size(); ++i) {
        s.push_back(PathSegment::line(points[i], points[i + 1]));
    }
    if (closed) {
        s.push_back(PathSegment::line(points.back(), points.front()));
    }
    return std::make_shared<BasePath>(BasePath::create("p", std::move(s), closed));
}

// Starts at the corner (x, y) and runs counter-clockwise, so a test that finds a clockwise cut
// knows the operation turned the outline.
path::PathPtr square(double x, double y, double size) {
    return polyline({{x, y, 0}, {x + size, y, 0}, {x + size, y + size, 0}, {x, y + size, 0}}, true);
}

// A project of 6 mm stock with a 0.2 mm diode (focus 6 mm) and a preset.
struct LaserJob {
    // The members are built in this order before the constructor body runs, which then needs both
    // the project and the laser to make the preset.
    std::shared_ptr<Project> project = test_support::new_project(6);
    tool::SharedTool laser = tool::LaserTool::create(Uuid::new_v4(), "Diode",
                                                     tool::LaserSpec{"m", 0.2, 0.2, 1000, 6, 10});
    tool::SharedToolPreset preset;

    LaserJob() {
        project->add_tool(laser);
        preset = test_support::preset_for(*project, laser, "burn");
    }
    // Puts the paths into one new part. It can be called again on the same job, which adds a
    // further part and leaves the earlier ones in place.
    void add_paths(const std::vector<path::PathPtr>& paths) {
        part::PathMap map;
        for (const auto& p : paths) {
            map.emplace(p->id(), p);
        }
        project->add_part(std::make_shared<part::BasePart>(Uuid::new_v4(), "Part", map));
    }
    template <typename Op>
    void attach(const std::shared_ptr<Op>& op, bool own_preset = true) {
        // The operation joins the root group before its preset and feed are set. The 1200 mm/min
        // given here is the figure SharedAnswers later expects as the vertical feed.
        EXPECT_TRUE(project->root_group()->add_child(op));
        if (own_preset) {
            op->core().set_tool_preset_id(preset->id());
        }
        op->core().set_h_feed_rate(1200);
    }
};

// Keeps the order and number of the issues and drops source and severity, so a comparison with a
// one-element list also proves that no second issue was raised.
std::vector<std::string> messages(const std::vector<check::ValidationIssue>& issues) {
    std::vector<std::string> out;
    for (const auto& issue : issues) {
        out.push_back(issue.message);
    }
    return out;
}

// The Z of each group's first cut.
std::vector<double> group_depths(const std::vector<CuttingGroup>& groups) {
    // A group without paths makes at(0) throw and so fails the test, while the first segment is
    // read unchecked: each path must hold at least one.
    std::vector<double> out;
    for (const CuttingGroup& g : groups) {
        out.push_back(g.paths.at(0).segments()[0].start.z);
    }
    return out;
}

TEST(LaserFamily, SharedAnswers) {
    // Without a preset the power is the default 255.
    const auto loose = LaserContourOperation::create(Uuid::new_v4(), "Cut");
    // The operation belongs to no project here, so these answers come from defaults. The power is
    // asked both directly and through the laser interface, and the two must agree.
    EXPECT_EQ(loose->laser_power(), 255);
    EXPECT_EQ(loose->as_laser()->power(), 255);
    EXPECT_EQ(loose->retract_heights()[2], 30.0);
    EXPECT_EQ(operation::operation_type_name(*loose), "laser_contour");
    EXPECT_EQ(operation::operation_type_name(*LaserEngraveOperation::create(Uuid::new_v4(), "")),
              "laser_engrave");
    EXPECT_EQ(loose->tool_requirement().description, "Requires dynamic power tool (laser, plasma)");
    bool v_feed_label = false;
    // The loop looks for name and label on the same descriptor; the two found on different
    // descriptors would not count.
    for (const auto& d : loose->extra_common_descriptors()) {
        v_feed_label = v_feed_label || (d.name == "vFeedRate" && d.doc == "V Feed Rate");
    }
    EXPECT_TRUE(v_feed_label);

    LaserJob job;
    const auto cut = LaserContourOperation::create(Uuid::new_v4(), "Cut");
    job.attach(cut);
    cut->core().set_end_depth(-2.5);
    // The end depth is a Z below the surface, the cut depth its positive distance: -2.5 gives 2.5.
    EXPECT_EQ(cut->cut_depth(), 2.5);
    EXPECT_EQ(cut->require_entry_strategy(), property::EntryStrategy::none());
    // No vertical feed was set, so the horizontal 1200 from attach answers for it.
    EXPECT_EQ(cut->require_v_feed_rate(), 1200.0);
    EXPECT_TRUE(cut->tool_requirement().accepts(*job.laser));

    // A preset handed down by a group passes the tool checks, as generation
    // burns with it.
    const auto group = OperationGroup::create("Lasers");
    ASSERT_TRUE(job.project->root_group()->add_child(group));
    // The preset goes on the group alone. The operation is added by hand instead of through
    // attach, which would give it a preset of its own and hide the inheritance.
    group->core().set_tool_preset_id(job.preset->id());
    const auto inherited = LaserEngraveOperation::create(Uuid::new_v4(), "Mark");
    ASSERT_TRUE(group->add_child(inherited));
    inherited->core().set_h_feed_rate(900);
    EXPECT_TRUE(inherited->issues().empty());

    // The checks stop at the first missing link.
    const auto bare = LaserEngraveOperation::create(Uuid::new_v4(), "");
    // This operation has no project, preset, feed or paths, yet reports one issue: the missing
    // preset ends the checks before the feed is looked at.
    const auto issues = bare->issues();
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].source, "Operation");
    EXPECT_EQ(issues[0].message, "Operation must have a tool preset");
    // A zero feed is refused like a missing one would be of no use: the value must be strictly
    // positive, and the inherited preset still satisfies the tool checks, leaving this as the sole
    // issue.
    inherited->core().set_h_feed_rate(0.0);
    EXPECT_EQ(messages(inherited->issues()),
              std::vector<std::string>{"Horizontal Feed Rate must be greater than 0"});
}

TEST(ToolVolume, OnlyLeaningSidesOrBallEnds) {
    LaserJob job;
    const auto op = LaserContourOperation::create(Uuid::new_v4(), "Cut");
    job.attach(op);
    // The box reaches 10 mm beyond the region's low sides and 30 mm beyond its high ones, leaving
    // room for a wall that leans outwards.
    const auto grid = lib_voxel::VoxelGrid::create({-10, -10, -20, 50, 50, 0}, 0.5).value();
    const lib_polygon::PolygonSet region({path::path_polygon(*square(0, 0, 20)).value()});
    // A laser's spot is a straight flat tool: it removes no tool volume.
    EXPECT_EQ(operation::tool_volume(*op, grid, region, 0, -2), nullptr);

    const auto vbit =
        tool::VBit::create(Uuid::new_v4(), "V90", tool::EndmillDims{6, 10, 40, 6, 2}, 90.0, 0.0)
            .value();
    job.project->add_tool(vbit);
    // The tool is found through the preset, so changing the preset id turns the same laser
    // operation into one with a tapered bit.
    op->core().set_tool_preset_id(test_support::preset_for(*job.project, vbit, "v")->id());
    const auto tapered = operation::tool_volume(*op, grid, region, -2, 0);
    // The pointer must be checked before it is used below. The point (20, 20) is a corner of the
    // region itself; at Z -1, one millimetre above the bottom, the wall already stands 1 mm
    // further out, so the corner lies inside the volume.
    ASSERT_NE(tapered, nullptr);
    // A 90° bit: the wall leans out by 1 mm per mm up from the bottom.
    EXPECT_TRUE(tapered->contains(20, 20, -1));
    EXPECT_EQ(operation::tool_volume(*op, grid, region, 0, 0), nullptr) << "no depth";
    EXPECT_EQ(operation::tool_volume(*op, grid, region, -2, std::nan("")), nullptr)
        << "a NaN second height counts as the first: no depth";
}

TEST(LaserEngrave, PassesOrderAndErrors) {
    LaserJob job;
    const auto a = polyline({{10, 0, 0}, {20, 0, 0}}, false);
    const auto b = polyline({{5, 0, 0}, {1, 0, 0}}, false);
    job.add_paths({a, b});
    // Path a is the operation's edge and b joins later as an island, which lets the first generate
    // show one path in one pass at Z 0.
    const auto op = LaserEngraveOperation::create(Uuid::new_v4(), "Mark", a.get());
    job.attach(op);

    const auto none = op->generate();
    ASSERT_TRUE(none.has_value());
    EXPECT_EQ(group_depths(*none), std::vector<double>{0.0});
    EXPECT_EQ(op->end_depth(), 0.0);

    op->add_island(*b);
    // The first pass stays on the surface and each later one goes zStep deeper: 0, -0.5, -1.0. The
    // end depth follows as -(3 - 1) × 0.5 = -1.0, without being set.
    ASSERT_TRUE(op->set_property("numPasses", PropertyValue::of_int(3)));
    ASSERT_TRUE(op->set_property("zStep", PropertyValue::of_double(0.5)));
    const auto groups = op->generate();
    ASSERT_TRUE(groups.has_value());
    EXPECT_EQ(group_depths(*groups), (std::vector<double>{0.0, -0.5, -1.0}));
    EXPECT_EQ(op->end_depth(), -1.0);
    // B first, from its end (1, 0), then A forwards, in every pass.
    for (const CuttingGroup& g : *groups) {
        // From the origin, b's end is 1 mm away, its start 5 and a's start 10, so b is burnt
        // reversed. That leaves the beam at (5, 0), 5 mm from a's start and 15 from its end, so a
        // keeps its direction.
        ASSERT_EQ(g.paths.size(), 2u);
        EXPECT_EQ(g.paths[0].segments()[0].start.x, 1.0);
        EXPECT_EQ(g.paths[1].segments()[0].start.x, 10.0);
        EXPECT_FALSE(g.paths[0].is_loop());
    }
    const auto planned = op->plan();
    ASSERT_TRUE(planned.has_value());
    // The order worked out above holds only if later planning leaves the groups alone, hence
    // keep_order.
    EXPECT_TRUE(planned->at(0).keep_order);
    EXPECT_EQ(planned->at(0).power, 255u);

    // A negative stored power is refused by name, never sent as a huge S.
    ASSERT_TRUE(op->set_property("power", PropertyValue::of_int(-5)));
    const auto negative = op->generate();
    ASSERT_FALSE(negative.has_value());
    EXPECT_EQ(negative.error().message(), "power must not be negative, got -5");
    // A valid power has to replace the -5 first, or its error could be reported in place of the
    // pass limit tested next.
    ASSERT_TRUE(op->set_property("power", PropertyValue::of_int(500)));
    ASSERT_TRUE(op->set_property("numPasses", PropertyValue::of_int(10001)));
    const auto too_many = op->generate();
    ASSERT_FALSE(too_many.has_value());
    EXPECT_EQ(too_many.error().kind(), CamError::Kind::InvalidArgument);
    EXPECT_EQ(too_many.error().message(),
              "numPasses of 10001 is more than the limit of 10000 passes; lower numPasses");

    const auto empty = LaserEngraveOperation::create(Uuid::new_v4(), "Nothing");
    job.attach(empty);
    const auto refused = empty->generate();
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(), "Laser engrave operation has no paths to engrave");
    // Having no paths is an error of generate alone; the checks report nothing for it, so an empty
    // list of issues does not promise that generation succeeds.
    EXPECT_TRUE(empty->issues().empty());
}

TEST(NearestEndpointOrder, SmallCases) {
    // The same two marks as in PassesOrderAndErrors, here without an operation: index 1 comes
    // first and reversed, then index 0 as drawn.
    const std::vector<PathEnds> ab = {{{10, 0, 0}, {20, 0, 0}}, {{5, 0, 0}, {1, 0, 0}}};
    EXPECT_EQ(operation::order_by_nearest_endpoint(ab),
              (std::vector<OrderStep>{{1, true}, {0, false}}));
    EXPECT_TRUE(operation::order_by_nearest_endpoint({}).empty());
    // Equal distances: the first met in the ring scan (the lower row).
    const std::vector<PathEnds> tie = {{{0, 1, 0}, {0, 1, 0}}, {{0, -1, 0}, {0, -1, 0}}};
    EXPECT_EQ(operation::order_by_nearest_endpoint(tie),
              (std::vector<OrderStep>{{1, false}, {0, false}}));
}

// The greedy walk by trying every unplaced entry.
std::vector<OrderStep> brute_force(const std::vector<PathEnds>& entries) {
    // Walks from the origin in XY, comparing squared distances, which rank the same as distances
    // and need no root. It takes one entry per step and tries all entries each time.
    std::vector<OrderStep> out;
    std::vector<bool> placed(entries.size(), false);
    double x = 0, y = 0;
    // Captures x and y by reference, so it measures from wherever the last placed mark ended.
    const auto d2 = [&](const Point3D& p) { return (p.x - x) * (p.x - x) + (p.y - y) * (p.y - y); };
    for (size_t step = 0; step < entries.size(); ++step) {
        size_t best = 0;
        double best_d = std::numeric_limits<double>::infinity();
        for (size_t i = 0; i < entries.size(); ++i) {
            // A placed entry gets best_d as its distance and cannot win. The strict comparison
            // gives a tie to the lowest index, unlike the ring scan: for the tie in SmallCases
            // this walk would begin with entry 0. Random coordinates make such ties very unlikely
            // below.
            const double d =
                placed[i] ? best_d : std::min(d2(entries[i].start), d2(entries[i].end));
            if (!placed[i] && d < best_d) {
                best = i;
                best_d = d;
            }
        }
        // Must be decided before x and y move on, since both distances are taken from the position
        // before this mark.
        const bool reversed = d2(entries[best].start) > d2(entries[best].end);
        out.push_back({best, reversed});
        placed[best] = true;
        // The beam leaves a mark at the end opposite to the one it entered by, so a reversed mark
        // finishes at its start.
        const Point3D& at = reversed ? entries[best].start : entries[best].end;
        x = at.x;
        y = at.y;
    }
    return out;
}

TEST(NearestEndpointOrder, MatchesTheGreedyWalkAndSkipsEmptyRings) {
    // The fixed seed gives the same entries on each run with the same standard library, so a
    // failure can be repeated.
    std::mt19937_64 rng(51);
    std::uniform_real_distribution<double> where(-200, 400);
    std::normal_distribution<double> reach(0, 15);
    std::vector<PathEnds> entries;
    for (int i = 0; i < 100000; ++i) {
        const Point3D s{where(rng), where(rng), 0};
        entries.push_back({s, {s.x + reach(rng), s.y + reach(rng), 0}});
    }
    // The all-pairs walk is quadratic: it checks the first 5,000 entries.
    const std::vector<PathEnds> checked(entries.begin(), entries.begin() + 5000);
    // 5,000 entries cost the reference walk 25 million tries; all 100,000 would cost 10 thousand
    // million.
    EXPECT_EQ(operation::order_by_nearest_endpoint(checked), brute_force(checked));
    const auto all = operation::order_by_nearest_endpoint(entries);
    // The long order is checked for completeness, not for nearness: no index occurs twice, at()
    // rejects one out of range, and the count matches, so each entry is placed exactly once.
    std::vector<bool> seen(entries.size(), false);
    for (const OrderStep& step : all) {
        ASSERT_FALSE(seen.at(step.index));
        seen[step.index] = true;
    }
    EXPECT_EQ(all.size(), entries.size());

    // Two marks a nanometre apart, a metre from the origin: cells of 1e-9 mm
    // and 1e12 empty rings between, which a search ring by ring would never
    // end (the test's time-out would).
    const std::vector<PathEnds> far = {{{1000, 1000, 0}, {1000, 1000, 0}},
                                       {{1000 + 1e-9, 1000, 0}, {1000 + 1e-9, 1000, 0}}};
    // Entry 0 is nearer the origin by less than a nanometre, which a double still resolves: the
    // squared distances, near 2,000,000, differ by about 0.000002.
    EXPECT_EQ(operation::order_by_nearest_endpoint(far),
              (std::vector<OrderStep>{{0, false}, {1, false}}));
}

TEST(LaserContour, PassDepths) {
    // An empty optional for passes, per_pass or z_step leaves that property at its default; an
    // empty end is passed on as no end depth.
    struct Case {
        std::optional<double> end;
        std::optional<int32_t> passes;
        std::optional<double> per_pass;
        std::optional<double> z_step;
        std::vector<double> depths;
    };
    // With an end depth the first pass already cuts below the surface: 3 mm in 3 passes is 1 mm
    // each. At 1.4 mm per pass 3 / 1.4 = 2.14 is rounded up to three passes, and the last stops at
    // -3 instead of -4.2. Without an end depth the passes start at Z 0 and go down by zStep, and
    // with nothing set there is a single pass at Z 0.
    const std::vector<Case> cases = {
        {-3.0, 3, std::nullopt, std::nullopt, {-1, -2, -3}},
        {-3.0, std::nullopt, 1.4, std::nullopt, {-1.4, -2.8, -3}},
        {std::nullopt, 2, std::nullopt, 0.5, {0, -0.5}},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt, {0}},
    };
    for (const Case& c : cases) {
        // A fresh job and operation for each case keeps the properties of one row from leaking
        // into the next.
        LaserJob job;
        const auto op = LaserContourOperation::create(Uuid::new_v4(), "Cut");
        job.attach(op);
        op->core().set_end_depth(c.end);
        if (c.passes) {
            ASSERT_TRUE(op->set_property("numPasses", PropertyValue::of_int(*c.passes)));
        }
        if (c.per_pass) {
            ASSERT_TRUE(op->set_property("cutDepthPerPass", PropertyValue::of_double(*c.per_pass)));
        }
        if (c.z_step) {
            ASSERT_TRUE(op->set_property("zStep", PropertyValue::of_double(*c.z_step)));
        }
        const auto depths = op->contour_pass_depths();
        ASSERT_TRUE(depths.has_value());
        ASSERT_EQ(depths->size(), c.depths.size());
        for (size_t i = 0; i < c.depths.size(); ++i) {
            EXPECT_DOUBLE_EQ((*depths)[i], c.depths[i]);
        }
    }
    LaserJob job;
    const auto op = LaserContourOperation::create(Uuid::new_v4(), "Cut");
    job.attach(op);
    op->core().set_end_depth(-3.0);
    // 3 mm at 0.0001 mm per pass makes 30000 passes. The limit covers a derived count as well as a
    // stored numPasses, and the message names the property that caused it.
    ASSERT_TRUE(op->set_property("cutDepthPerPass", PropertyValue::of_double(1e-4)));
    const auto refused = op->contour_pass_depths();
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(),
              "cutDepthPerPass would need 30000 passes, more than the limit of 10000; change "
              "cutDepthPerPass");
}

TEST(LaserContour, ChecksOffsetAndFocus) {
    LaserJob job;
    const auto edge = square(0, 0, 50);
    job.add_paths({edge});
    const auto op = LaserContourOperation::create(Uuid::new_v4(), "Cut", edge.get());
    job.attach(op);
    EXPECT_TRUE(op->issues().empty());
    ASSERT_TRUE(op->set_property("offset", PropertyValue::of_double(150)));
    EXPECT_EQ(messages(op->issues()),
              std::vector<std::string>{"Offset must be between -100 and 100 mm"});
    // The bound itself is allowed. The checks compare the number alone and do not try the offset
    // on the 50 mm square.
    ASSERT_TRUE(op->set_property("offset", PropertyValue::of_double(-100)));
    EXPECT_TRUE(op->issues().empty());

    // Three passes to -4.5 step 1.5 mm each, and the lens allows 6.0 / 1.5 = 4.0 mm, so 4.5 is too
    // deep. An end depth of exactly -4.0 passes below: the limit belongs to the permitted range.
    op->core().set_end_depth(-4.5);
    ASSERT_TRUE(op->set_property("numPasses", PropertyValue::of_int(3)));
    EXPECT_EQ(messages(op->issues()),
              std::vector<std::string>{
                  "Cut plan reaches 4.50mm below surface (3 passes × 1.50mm step) but the Diode "
                  "lens focal length of 6.0mm only allows 4.00mm of safe descent (focal_length / "
                  "1.5). Reduce passes or cut depth, or use a longer-focal lens."});
    op->core().set_end_depth(-4.0);
    EXPECT_TRUE(op->issues().empty());

    // The depth is back within its limit by now, so the tab count is the one thing left to report.
    op->set_tabs(operation::Tabs{
        .mode = operation::TabMode::Auto, .auto_count = 0, .width = 3, .height = 1});
    EXPECT_EQ(messages(op->issues()),
              std::vector<std::string>{"Auto tabs must have at least 1 tab"});

    // An open path on the line is refused by the job ("Can only reorder
    // closed paths"), so the checks refuse it first; beside it, outside,
    // the beam follows the closed band round it and passes.
    const auto stroke = polyline({{0, 200, 0}, {50, 200, 0}, {0, 230, 0}}, false);
    job.add_paths({stroke});
    const auto along = LaserContourOperation::create(Uuid::new_v4(), "Stroke", stroke.get());
    job.attach(along);
    const auto issues = along->issues();
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].severity, check::Severity::Critical);
    EXPECT_EQ(issues[0].message,
              "Path 'p' is open; a laser contour on the line cuts closed paths only");
    // The check and the generation must agree: what is reported as critical also fails to
    // generate, and once the side is OUTSIDE both accept the path.
    EXPECT_FALSE(along->generate().has_value());
    ASSERT_TRUE(along->set_property("side", PropertyValue::of_enum("OUTSIDE")));
    EXPECT_TRUE(along->issues().empty());
    EXPECT_TRUE(along->generate().has_value());
}

TEST(LaserContour, GenerateCompensatesTurnsAndLiftsOverTabs) {
    LaserJob job;
    const auto edge = square(0, 0, 100);
    const auto open = polyline({{0, 200, 0}, {50, 200, 0}}, false);
    job.add_paths({edge, open});
    const auto op = LaserContourOperation::create(Uuid::new_v4(), "Cut", edge.get());
    job.attach(op);

    // OUTSIDE with a 0.2 mm spot and 0.05 mm offset: K = 0.15, round corners.
    ASSERT_TRUE(op->set_property("side", PropertyValue::of_enum("OUTSIDE")));
    ASSERT_TRUE(op->set_property("offset", PropertyValue::of_double(0.05)));
    const auto outlines = op->compensated_paths();
    ASSERT_TRUE(outlines.has_value());
    ASSERT_EQ(outlines->size(), 1u);
    // The four sides keep their 100 mm, and the four quarter arcs at the corners add up to one
    // full circle of radius 0.15: 400 + 0.942 mm.
    EXPECT_NEAR((*outlines)[0]->length(), 400 + 2 * std::numbers::pi * 0.15, 1e-9);
    ASSERT_TRUE(op->footprint().value().has_value());

    // With CLIMB outside the outline runs counter-clockwise.
    auto groups = op->generate();
    ASSERT_TRUE(groups.has_value());
    ASSERT_EQ(groups->size(), 1u);
    EXPECT_FALSE(
        path::cutting_path_to_base_path(groups->at(0).paths[0].segments(), true).is_clockwise());

    // Four tabs 3 mm wide: 3.2 mm of each loop lies at Z 0 with the beam off,
    // in every pass, the first at Z 0 included.
    op->set_tabs(operation::Tabs{
        .mode = operation::TabMode::Auto, .auto_count = 4, .width = 3, .height = 1});
    op->core().set_end_depth(-2.0);
    ASSERT_TRUE(op->set_property("numPasses", PropertyValue::of_int(2)));
    groups = op->generate();
    ASSERT_TRUE(groups.has_value());
    ASSERT_EQ(groups->size(), 2u);
    for (const CuttingGroup& g : *groups) {
        double dark = 0.0;
        for (const CutSegment& s : g.paths[0].segments()) {
            // A segment without a power of its own does not equal 0 here, so it counts as burning
            // and stays out of the sum.
            if (s.power == 0u) {
                // Both ends are tested, so a dark piece must run level at the surface and not
                // slope up from the cut depth. Its length can then be measured in XY alone.
                EXPECT_EQ(s.start.z, 0.0);
                EXPECT_EQ(s.end.z, 0.0);
                dark += std::hypot(s.end.x - s.start.x, s.end.y - s.start.y);
            }
        }
        EXPECT_NEAR(dark, 4 * 3.2, 1e-9);
    }

    // INSIDE, too large an offset: nothing left to cut.
    ASSERT_TRUE(op->set_property("side", PropertyValue::of_enum("INSIDE")));
    ASSERT_TRUE(op->set_property("offset", PropertyValue::of_double(-60)));
    const auto empty = op->generate();
    ASSERT_FALSE(empty.has_value());
    EXPECT_EQ(empty.error().message(),
              "Path offset resulted in empty path - offset may be too large");

    // On the line of an open path: it cannot be restarted.
    op->set_edge(open.get());
    // Side and offset are both reset, as either of the values left from the step before would ask
    // for a compensated outline instead of the path itself.
    ASSERT_TRUE(op->set_property("side", PropertyValue::of_enum("ON_LINE")));
    ASSERT_TRUE(op->set_property("offset", PropertyValue::of_double(0)));
    const auto refused = op->generate();
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(), "Can only reorder closed paths");
}

TEST(LaserContour, InsideDumbbellGivesTwoClockwisePieces) {
    // Two 10 mm squares joined by a bridge 1 mm wide: an inward offset of
    // 1.1 mm closes the bridge.
    LaserJob job;
    const auto dumbbell = polyline({{0, 0, 0},
                                    {10, 0, 0},
                                    {10, 4.5, 0},
                                    {15, 4.5, 0},
                                    {15, 0, 0},
                                    {25, 0, 0},
                                    {25, 10, 0},
                                    {15, 10, 0},
                                    {15, 5.5, 0},
                                    {10, 5.5, 0},
                                    {10, 10, 0},
                                    {0, 10, 0}},
                                   true);
    job.add_paths({dumbbell});
    const auto op = LaserContourOperation::create(Uuid::new_v4(), "Cut", dumbbell.get());
    job.attach(op);
    ASSERT_TRUE(op->set_property("side", PropertyValue::of_enum("INSIDE")));
    // Half the spot and the offset together move the cut 0.1 + 1.0 = 1.1 mm inwards. The bridge
    // would lose 2.2 mm of its 1 mm width, so the outline falls into two pieces.
    ASSERT_TRUE(op->set_property("offset", PropertyValue::of_double(-1.0)));
    ASSERT_TRUE(op->set_property("numPasses", PropertyValue::of_int(2)));
    op->core().set_end_depth(-1.0);
    op->core().set_entry_point(Point3D{25, 10, 0});
    const auto groups = op->generate();
    ASSERT_TRUE(groups.has_value());
    // Two pieces in two passes each: groups 0 and 1 belong to one piece, 2 and 3 to the other.
    ASSERT_EQ(groups->size(), 4u);
    for (const CuttingGroup& g : *groups) {
        // Inside cuts run the opposite way to the outside cut in
        // GenerateCompensatesTurnsAndLiftsOverTabs, although the outline is drawn
        // counter-clockwise in both tests.
        EXPECT_TRUE(path::cutting_path_to_base_path(g.paths[0].segments(), true).is_clockwise());
    }
    // Each piece in all its passes before the next; every outline starts at
    // its point nearest the entry point (the right piece at its corner).
    EXPECT_EQ(groups->at(0).paths[0].segments()[0].start.x,
              groups->at(1).paths[0].segments()[0].start.x);
    EXPECT_EQ(groups->at(0).paths[0].segments()[0].start.z, -0.5);
    EXPECT_EQ(groups->at(1).paths[0].segments()[0].start.z, -1.0);
    int at_corner = 0;
    // Groups 0 and 2 are the first passes of the two pieces. Which piece comes first is left open,
    // so the test counts the starts at (25 - 1.1, 10 - 1.1) = (23.9, 8.9). The left piece lies
    // wholly below x = 10 and cannot match, so the count must be exactly one.
    for (const size_t g : {0u, 2u}) {
        const Point3D start = groups->at(g).paths[0].segments()[0].start;
        at_corner += std::abs(start.x - 23.9) < 1e-9 && std::abs(start.y - 8.9) < 1e-9;
    }
    EXPECT_EQ(at_corner, 1);
}

}  // namespace
}  // namespace rid_uri::project::laser_operations_test
