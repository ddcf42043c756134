#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "lib_voxel/outline_volume.hpp"
#include "lib_voxel/tapered_volume.hpp"
#include "lib_voxel/voxel_grid.hpp"
#include "operation_test_support.hpp"
#include "rid_uri/operation/contour/contour_operation.hpp"
#include "rid_uri/part/base_part.hpp"
#include "rid_uri/path/path_position.hpp"
#include "rid_uri/selector/path_selector.hpp"

namespace rid_uri::project::contour_generation_test {
namespace {

using lib_base::Uuid;
using operation::ContourFace;
using operation::ContourOperation;
using operation::kTabRampSlope;
using operation::TabInterval;
using operation::TabMode;
using operation::Tabs;
using path::BasePath;
using path::PathSegment;
using test_support::new_project;
using test_support::preset_for;
using toolpath::plan::CutSegment;
using toolpath::plan::CuttingGroup;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

path::PathPtr square(double x, double y, double side, bool closed = true) {
    const Point3D a{x, y, 0}, b{x + side, y, 0}, c{x + side, y + side, 0}, d{x, y + side, 0};
    path::SegmentList s = {PathSegment::line(a, b), PathSegment::line(b, c),
                           PathSegment::line(c, d)};
    if (closed) {
        s.push_back(PathSegment::line(d, a));
    }
    return std::make_shared<BasePath>(BasePath::create("square", std::move(s), closed));
}

tool::SharedTool flat(double diameter) {
    return tool::FlatEndmill::create(Uuid::new_v4(), "Flat",
                                     tool::EndmillDims{diameter, 20, 50, 6, 2})
        .value();
}

tool::SharedTool vbit() {
    // 90°: as wide as twice the height above its point.
    return tool::VBit::create(Uuid::new_v4(), "V90", tool::EndmillDims{20, 10, 40, 6, 2}, 90, 0)
        .value();
}

// A contour on a 100 mm square, end -6, 2 mm per pass, spring pass off,
// climb, in a project of 12 mm stock.
struct Job {
    std::shared_ptr<Project> project;
    std::shared_ptr<ContourOperation> op = ContourOperation::create(Uuid::new_v4(), "Outline");
    path::PathPtr edge;

    explicit Job(tool::SharedTool cutter = flat(6), path::PathPtr shape = square(0, 0, 100),
                 double thickness = 12)
        : project(new_project(thickness)), edge(std::move(shape)) {
        EXPECT_TRUE(project->root_group()->add_child(op));
        part::PathMap map;
        map.emplace(edge->id(), edge);
        project->add_part(std::make_shared<part::BasePart>(Uuid::new_v4(), "Part", map));
        op->set_edge(edge.get());
        project->add_tool(cutter);
        op->core().set_tool_preset_id(preset_for(*project, cutter, "P")->id());
        op->core().set_h_feed_rate(1000);
        op->core().set_v_feed_rate(300);
        op->core().set_rpm(18000);
        op->core().set_end_depth(-6.0);
        op->core().set_depth_of_cut(2.0);
        op->core().set_spring_pass(false);
        op->core().set_direction(property::CutDirection::Climb);
    }
    void set(std::string_view key, std::string_view value) {
        ASSERT_TRUE(op->set_property(key, property::PropertyValue::of_enum(std::string(value))));
    }
    void set_offset(double offset) {
        ASSERT_TRUE(op->set_property("offset", property::PropertyValue::of_double(offset)));
    }
    std::vector<CuttingGroup> generate(ContourFace face = ContourFace::Whole) const {
        auto out = op->generate(face);
        EXPECT_TRUE(out.has_value()) << (out ? "" : out.error().message());
        return out ? std::move(*out) : std::vector<CuttingGroup>{};
    }
    std::string failure() const {
        auto out = op->generate();
        return out ? "(generated)" : out.error().message();
    }
};

std::span<const CutSegment> cut(const CuttingGroup& g, size_t i = 0) {
    return g.paths.at(i).segments();
}

double level_of(const CuttingGroup& g) {
    return cut(g).front().start.z;
}

std::vector<double> levels(const std::vector<CuttingGroup>& groups) {
    std::vector<double> out;
    for (const CuttingGroup& g : groups) {
        out.push_back(level_of(g));
    }
    return out;
}

// Twice the signed area of the cut's vertex ring.
double ring_area(std::span<const CutSegment> run) {
    double sum = 0.0;
    for (const CutSegment& s : run) {
        sum += s.start.x * s.end.y - s.end.x * s.start.y;
    }
    return sum;
}

double distance_to(const path::Path& p, double x, double y) {
    const auto at = p.closest_position(x, y).value();
    const Point3D q = path::point_on_path(at, *p.segments()).value();
    return std::hypot(q.x - x, q.y - y);
}

// The point of a plan segment at fraction f (arcs round their centre).
Point3D point_of(const CutSegment& s, double f) {
    if (!s.is_arc()) {
        return {s.start.x + f * (s.end.x - s.start.x), s.start.y + f * (s.end.y - s.start.y),
                s.start.z + f * (s.end.z - s.start.z)};
    }
    const double a0 = std::atan2(s.start.y - s.center.y, s.start.x - s.center.x);
    double sweep = std::atan2(s.end.y - s.center.y, s.end.x - s.center.x) - a0;
    if (s.clockwise && sweep > 0) {
        sweep -= 2 * std::numbers::pi;
    } else if (!s.clockwise && sweep < 0) {
        sweep += 2 * std::numbers::pi;
    }
    const double r = std::hypot(s.start.x - s.center.x, s.start.y - s.center.y);
    return {s.center.x + r * std::cos(a0 + f * sweep), s.center.y + r * std::sin(a0 + f * sweep),
            s.start.z + f * (s.end.z - s.start.z)};
}

double segment_length(const CutSegment& s) {
    if (!s.is_arc()) {
        return std::hypot(s.end.x - s.start.x, s.end.y - s.start.y);
    }
    const Point3D mid = point_of(s, 0.5);
    const double r = std::hypot(s.start.x - s.center.x, s.start.y - s.center.y);
    const double half = std::hypot(mid.x - s.start.x, mid.y - s.start.y);
    return 4.0 * r * std::asin(std::min(1.0, half / (2.0 * r)));
}

TEST(ContourGeneration, SidesDirectionsAndTheEntryPoint) {
    Job job;
    job.set("descent", "STEPPED");
    auto groups = job.generate();
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(levels(groups), (std::vector<double>{-2, -4, -6}));
    for (const CuttingGroup& g : groups) {
        ASSERT_EQ(g.paths.size(), 1u);
        EXPECT_TRUE(g.paths[0].is_loop());
        EXPECT_EQ(g.inside_flags, std::vector<bool>{false});
        EXPECT_EQ(g.pass_kind, toolpath::plan::kNormalPass);
        EXPECT_LT(ring_area(cut(g)), 0.0) << "climb outside runs clockwise";
        for (const CutSegment& s : cut(g)) {
            EXPECT_NEAR(distance_to(*job.edge, s.start.x, s.start.y), 3.0, 1e-9);
        }
    }

    struct Case {
        const char* side;
        property::CutDirection direction;
        double distance;
        bool counter_clockwise;
    };
    for (const Case c : {Case{"INSIDE", property::CutDirection::Climb, 3, true},
                         Case{"INSIDE", property::CutDirection::Conventional, 3, false},
                         Case{"OUTSIDE", property::CutDirection::Conventional, 3, true},
                         Case{"ON_LINE", property::CutDirection::Climb, 0, false}}) {
        Job j;
        j.set("descent", "STEPPED");
        j.set("side", c.side);
        j.op->core().set_direction(c.direction);
        const auto out = j.generate();
        ASSERT_EQ(out.size(), 3u) << c.side;
        EXPECT_EQ(out[0].inside_flags, std::vector<bool>{std::string(c.side) == "INSIDE"});
        EXPECT_EQ(ring_area(cut(out[0])) > 0.0, c.counter_clockwise) << c.side;
        for (const CutSegment& s : cut(out[2])) {
            EXPECT_NEAR(distance_to(*j.edge, s.start.x, s.start.y), c.distance, 1e-9) << c.side;
        }
        if (c.distance == 0) {
            EXPECT_EQ(cut(out[0]).size(), 4u) << "the edge itself";
        }
    }

    // An entry point near the middle of the right side starts every cut on
    // it, helices and loops alike.
    job.op->core().set_entry_point(Point3D{110, 52, 0});
    for (const char* descent : {"STEPPED", "HELIX"}) {
        job.set("descent", descent);
        for (const CuttingGroup& g : job.generate()) {
            const Point3D start = cut(g).front().start;
            EXPECT_NEAR(start.x, 103, 1e-9) << descent;
            EXPECT_NEAR(start.y, 52, 1e-9) << descent;
        }
    }
}

TEST(ContourGeneration, EmptyOffsetsAndUnusableSettingsFail) {
    Job job(flat(6), square(0, 0, 5));
    job.set("side", "INSIDE");
    // The shape has nothing to cut inside: it is passed over (its checks
    // say so), not a failed job.
    for (const char* descent : {"STEPPED", "HELIX"}) {
        job.set("descent", descent);
        EXPECT_TRUE(job.generate().empty()) << descent;
    }

    struct Case {
        const char* name;
        std::function<void(Job&)> spoil;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"nan offset", [](Job& j) { j.set_offset(kNaN); },
         "Offset must be between -100 and 100 mm"},
        {"infinite offset", [](Job& j) { j.set_offset(std::numeric_limits<double>::infinity()); },
         "Offset must be between -100 and 100 mm"},
        {"nan depth of cut", [](Job& j) { j.op->core().set_depth_of_cut(kNaN); },
         "Depth of cut must be specified and positive"},
        {"infinite depth of cut",
         [](Job& j) { j.op->core().set_depth_of_cut(std::numeric_limits<double>::infinity()); },
         "Depth of cut must be specified and positive"},
        {"no depth of cut", [](Job& j) { j.op->core().set_depth_of_cut(std::nullopt); },
         "Depth of cut must be specified and positive"},
        {"nan end depth", [](Job& j) { j.op->core().set_end_depth(kNaN); },
         "End depth must be negative (below stock surface)"},
        {"no feed", [](Job& j) { j.op->core().set_h_feed_rate(std::nullopt); },
         "Horizontal feed rate must be specified"},
        {"no plunge feed", [](Job& j) { j.op->core().set_v_feed_rate(std::nullopt); },
         "Vertical feed rate must be specified"},
        {"no preset", [](Job& j) { j.op->core().set_tool_preset_id(std::nullopt); },
         "Operation must have a tool preset"},
        {"no edge", [](Job& j) { j.op->core().set_edge_id(std::nullopt); },
         "Contour operation requires an edge path"},
        {"helix deeper than the turn limit", [](Job& j) { j.op->core().set_depth_of_cut(1e-5); },
         "A helix from 0 mm to -6 mm at a depth of cut of 0.00001 mm would need 600000 turns, "
         "more than the limit of 100000; raise the depth of cut"},
    };
    for (const Case& c : cases) {
        Job j;
        c.spoil(j);
        EXPECT_EQ(j.failure(), c.message) << c.name;
    }

    // An open edge on the line would be closed across the part.
    Job open(flat(6), square(0, 0, 50, false));
    open.set("side", "ON_LINE");
    for (const char* descent : {"STEPPED", "HELIX"}) {
        open.set("descent", descent);
        EXPECT_EQ(open.failure(), "Can only reorder closed paths") << descent;
    }
    // Beside the line it cuts round the band the offset makes.
    open.set("side", "OUTSIDE");
    EXPECT_FALSE(open.generate().empty());
}

TEST(ContourGeneration, SpringPassAndFinishAllowance) {
    Job job;
    job.set("descent", "STEPPED");
    job.op->core().set_spring_pass(std::nullopt);
    auto groups = job.generate();
    EXPECT_EQ(levels(groups), (std::vector<double>{-2, -4, -6, -6}));
    EXPECT_EQ(groups.back().pass_kind, toolpath::plan::kSpringPass);
    EXPECT_EQ(groups[2].pass_kind, toolpath::plan::kNormalPass);

    job.op->core().set_spring_pass(false);
    job.op->core().set_finish_pass(0.5);
    EXPECT_EQ(levels(job.generate()), (std::vector<double>{-2, -4, -5.5, -6}));

    // The helix: 0 to -5.5 in three turns, one finish turn, the bottom loop.
    job.set("descent", "HELIX");
    groups = job.generate();
    ASSERT_EQ(groups.size(), 3u);
    const auto rough = cut(groups[0]);
    EXPECT_FALSE(groups[0].paths[0].is_loop());
    EXPECT_EQ(rough.size(), 24u) << "three turns of four sides and four corners";
    EXPECT_EQ(rough.front().start.z, 0.0);
    EXPECT_EQ(rough.back().end.z, -5.5);
    EXPECT_EQ(rough.back().end.x, rough.front().start.x);
    EXPECT_TRUE(groups[0].inside_flags.empty());
    const auto finish = cut(groups[1]);
    EXPECT_EQ(finish.size(), 8u);
    EXPECT_EQ(finish.front().start.z, -5.5);
    EXPECT_EQ(finish.back().end.z, -6.0);
    EXPECT_TRUE(groups[2].paths[0].is_loop());
    EXPECT_EQ(level_of(groups[2]), -6.0);
    EXPECT_EQ(groups[2].inside_flags, std::vector<bool>{false});

    // The spring loop repeats the bottom loop.
    job.op->core().set_spring_pass(true);
    groups = job.generate();
    ASSERT_EQ(groups.size(), 4u);
    EXPECT_EQ(groups[3].pass_kind, toolpath::plan::kSpringPass);
    EXPECT_EQ(groups[3].paths[0].run(), groups[2].paths[0].run());

    // No turn descends more than a pass: an allowance as deep as the cut is
    // none, one deeper than a pass takes a turn per pass.
    job.op->core().set_spring_pass(false);
    struct Case {
        double finish;
        std::vector<size_t> turns;  // of each helix
    };
    for (const Case& c : {Case{6, {3}}, Case{9, {3}}, Case{3, {2, 2}}, Case{2, {2, 1}}}) {
        job.op->core().set_finish_pass(c.finish);
        groups = job.generate();
        ASSERT_EQ(groups.size(), c.turns.size() + 1) << c.finish;
        for (size_t i = 0; i < c.turns.size(); ++i) {
            EXPECT_EQ(cut(groups[i]).size(), 8 * c.turns[i]) << c.finish;
        }
    }
    // A depth of cut beyond the depth: one turn, then the loop.
    job.op->core().set_finish_pass(std::nullopt);
    job.op->core().set_depth_of_cut(20);
    groups = job.generate();
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(cut(groups[0]).size(), 8u);
}

TEST(ContourGeneration, VBitLevelsAndShoulders) {
    Job job(vbit());
    job.op->core().set_clear_shoulders(true);
    job.op->core().set_stepover(0.25);
    // Outside with a V-bit always steps, whatever is stored.
    job.set("descent", "HELIX");
    const auto groups = job.generate();
    // Level 1 at -2 (4 mm wide at the top, offset 2), level 2 at -4 (8 mm,
    // offset 4): the diameter grows 4 ≥ 0.25 × 8, so ceil(2 / 2) = 1
    // shoulder loop at offset 4 runs at level 1 first. Level 3 at -6 (12 mm,
    // offset 6): ceil(2 / 3) = 1 loop at offset 6, at levels 1 and 2.
    ASSERT_EQ(groups.size(), 1u + 2u + 3u);
    const std::vector<double> expected_levels = {-2, -2, -4, -2, -4, -6};
    const std::vector<double> expected_offsets = {2, 4, 4, 6, 6, 6};
    const std::vector<bool> shoulder = {false, true, false, true, true, false};
    EXPECT_EQ(levels(groups), expected_levels);
    for (size_t i = 0; i < groups.size(); ++i) {
        for (const CutSegment& s : cut(groups[i])) {
            EXPECT_NEAR(distance_to(*job.edge, s.start.x, s.start.y), expected_offsets[i], 1e-9)
                << i;
        }
        EXPECT_EQ(groups[i].inside_flags.empty(), shoulder[i]) << i;
    }

    // Shoulders off: one group per level.
    job.op->core().set_clear_shoulders(false);
    EXPECT_EQ(job.generate().size(), 3u);
    // A stepover that is not a number fails when shoulders are cleared.
    job.op->core().set_clear_shoulders(true);
    job.op->core().set_stepover(kNaN);
    EXPECT_EQ(job.failure(), "Stepover must be between 0 (exclusive) and 1.0");

    // Inside a small square every level's offset vanishes.
    Job small(vbit(), square(0, 0, 3));
    small.set("side", "INSIDE");
    EXPECT_TRUE(small.generate().empty());
    // Only the shallow level fits inside a 6 mm square.
    Job medium(vbit(), square(0, 0, 6));
    medium.set("side", "INSIDE");
    EXPECT_EQ(levels(medium.generate()), std::vector<double>{-2});
}

// The cut's Z over plan distance s, from its vertices.
double z_at(std::span<const CutSegment> run, double s) {
    double t = 0.0;
    for (const CutSegment& seg : run) {
        const double l = segment_length(seg);
        if (s <= t + l) {
            const double f = l > 0 ? (s - t) / l : 0.0;
            return seg.start.z + f * (seg.end.z - seg.start.z);
        }
        t += l;
    }
    return run.back().end.z;
}

TEST(ContourGeneration, TabsOnLevelsAndHelices) {
    Job job;
    job.set("descent", "STEPPED");
    job.op->set_tabs(
        Tabs{.mode = TabMode::Manual, .width = 4, .height = 3, .manual_positions = {{50, -3, 0}}});
    auto groups = job.generate();
    ASSERT_EQ(groups.size(), 3u);
    // Level -2 lies above the tab top at -3: plain.
    EXPECT_EQ(cut(groups[0]).size(), 8u);
    for (const size_t i : {1u, 2u}) {
        double highest = -100;
        double on_top = 0.0;  // the plan length spent at the tab top
        for (const CutSegment& s : cut(groups[i])) {
            highest = std::max(highest, s.start.z);
            if (s.start.z == -3 && s.end.z == -3) {
                on_top += segment_length(s);
            }
        }
        EXPECT_EQ(highest, -3.0);
        // Tab 4 wide plus the 6 mm tool.
        EXPECT_NEAR(on_top, 10.0, 1e-9);
    }

    // The helix climbs only where it would cut into the tab: its Z is the
    // larger of its own fall and the 75° tab surface round the interval.
    job.set("descent", "HELIX");
    groups = job.generate();
    ASSERT_EQ(groups.size(), 2u);
    const auto helix = cut(groups[0]);
    const auto loop = cut(groups[1]);
    const auto path = job.op->offset_paths().value().front();
    const double length = path.length();
    const auto interval =
        operation::tab_intervals(path, *job.op->tabs(), 6.0, ContourFace::Whole).value();
    ASSERT_EQ(interval.size(), 1u);
    EXPECT_NEAR(interval[0].end - interval[0].start, 10.0, 1e-9);
    const auto surface = [&](double s) {
        double g = std::numeric_limits<double>::infinity();
        for (const double k : {-length, 0.0, length}) {
            g = std::min(g, std::max({0.0, interval[0].start + k - s, s - interval[0].end - k}));
        }
        return -3.0 - kTabRampSlope * g;
    };
    int checked = 0;
    for (double u = 0.0; u <= 3 * length; u += 0.37) {
        const double own = -6.0 * u / (3 * length);
        EXPECT_NEAR(z_at(helix, u), std::max(own, surface(std::fmod(u, length))), 1e-9) << u;
        ++checked;
    }
    EXPECT_GT(checked, 1000);
    EXPECT_EQ(helix.back().end.z, -6.0);
    for (double s = 0.0; s < length; s += 0.5) {
        EXPECT_NEAR(z_at(loop, s), std::max(-6.0, surface(s)), 1e-9);
    }

    // Tabs OFF raise nothing.
    job.op->set_tabs(Tabs{.mode = TabMode::Off, .width = 4, .height = 3});
    const auto untabbed = job.generate();
    for (const CutSegment& s : cut(untabbed.at(1))) {
        EXPECT_EQ(s.start.z, -6.0);
    }
}

TEST(ContourGeneration, TabsOfAVBitRideTheTabTopOffset) {
    Job job(vbit());
    job.op->set_tabs(
        Tabs{.mode = TabMode::Manual, .width = 4, .height = 2, .manual_positions = {{50, -10, 0}}});
    const auto groups = job.generate();
    ASSERT_EQ(groups.size(), 3u);
    // Level -6 (offset 6) rises to the tab top at -4, where the tool's
    // offset is 4: over the tab the cut runs 4 mm from the edge.
    int on_top = 0;
    for (const CutSegment& s : cut(groups[2])) {
        const double d = distance_to(*job.edge, s.start.x, s.start.y);
        if (s.start.z == -4.0) {
            EXPECT_NEAR(d, 4.0, 1e-9);
            ++on_top;
        } else {
            EXPECT_EQ(s.start.z, -6.0);
            EXPECT_NEAR(d, 6.0, 1e-9);
        }
    }
    EXPECT_EQ(on_top, 2);
    // Level -4 is at the tab top: a loop rising over the interval on its
    // own offset.
    for (const CutSegment& s : cut(groups[1])) {
        EXPECT_EQ(s.start.z, -4.0);
    }
}

TEST(ContourGeneration, TabTopLoopKeepsConcentricArcs) {
    // A quarter-round corner of the cut at radius 6 round (0, 0), the tab
    // top path at radius 4: over a tab the arc stays an arc.
    const auto ring = [](double r) {
        path::SegmentList s = {
            PathSegment::line({r, -20, 0}, {r, 0, 0}),
            PathSegment::arc_from_end_points({r, 0, 0}, {0, r, 0}, {0, 0, 0}, false),
            PathSegment::line({0, r, 0}, {-20, r, 0}),
            PathSegment::line({-20, r, 0}, {-20, -20, 0}),
            PathSegment::line({-20, -20, 0}, {r, -20, 0})};
        return BasePath::create("ring", std::move(s), true);
    };
    const BasePath level = ring(6);
    const BasePath top = ring(4);
    const double arc_start = 20.0;
    const double arc_end = arc_start + 6 * std::numbers::pi / 2;
    const auto loop =
        operation::tab_top_loop_cut(level, top, -6, -4,
                                    std::vector<TabInterval>{{arc_start - 1, arc_end + 1}})
            .value();
    int arcs_on_top = 0;
    for (const CutSegment& s : loop.segments()) {
        if (s.start.z == -4 && s.is_arc()) {
            ++arcs_on_top;
            EXPECT_NEAR(std::hypot(s.start.x, s.start.y), 4.0, 1e-9);
            EXPECT_NEAR(std::hypot(s.end.x, s.end.y), 4.0, 1e-9);
            EXPECT_FALSE(s.clockwise);
        }
    }
    EXPECT_EQ(arcs_on_top, 1);
    // A tab straddling the start starts the loop on the tab top.
    const auto straddling =
        operation::tab_top_loop_cut(
            level, top, -6, -4,
            std::vector<TabInterval>{{0.00005, 3}, {level.length() - 2, level.length()}})
            .value();
    EXPECT_EQ(straddling.segments().front().start.z, -4.0);
    EXPECT_NEAR(straddling.segments().front().start.x, 4.0, 1e-9);
}

TEST(ContourGeneration, TwoSidedSplit) {
    Job job(flat(6), square(0, 0, 100), 20);
    job.project->set_two_sided(TwoSided{});
    job.op->core().set_end_depth(std::nullopt);
    job.set("descent", "STEPPED");
    job.op->set_tabs(
        Tabs{.mode = TabMode::Auto, .auto_count = 2, .width = 4, .height = 3, .split_faces = true});
    ASSERT_TRUE(job.op->splits_tabs_across_faces());

    job.op->core().set_entry_point(Point3D{50, -20, 0});
    const auto path = job.op->offset_paths().value().front();
    // Four tabs along the path, sorted; the own face keeps the first and
    // third, the other face the second and fourth.
    const auto all = operation::tab_positions(path, *job.op->tabs(), path.length(), true).value();
    ASSERT_EQ(all.size(), 4u);
    EXPECT_TRUE(std::ranges::is_sorted(all));
    const auto centres = [&](ContourFace face) {
        std::vector<double> out;
        const auto intervals = operation::tab_intervals(path, *job.op->tabs(), 6, face).value();
        for (const TabInterval& t : intervals) {
            EXPECT_NEAR(t.end - t.start, 10.0, 1e-9);
            out.push_back((t.start + t.end) / 2);
        }
        return out;
    };
    const std::vector<double> own_centres = {all[0], all[2]};
    const std::vector<double> other_centres = {all[1], all[3]};
    ASSERT_EQ(centres(ContourFace::Own).size(), 2u);
    ASSERT_EQ(centres(ContourFace::Other).size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_NEAR(centres(ContourFace::Own)[i], own_centres[i], 1e-9);
        EXPECT_NEAR(centres(ContourFace::Other)[i], other_centres[i], 1e-9);
    }

    // Each face cuts to thickness - height (17 mm) and rises to the start
    // depth over its own tabs only.
    for (const ContourFace face : {ContourFace::Own, ContourFace::Other}) {
        const auto groups = job.generate(face);
        ASSERT_FALSE(groups.empty());
        EXPECT_EQ(levels(groups).back(), -17.0);
        const auto bottom = cut(groups.back());
        for (const double c : face == ContourFace::Own ? own_centres : other_centres) {
            EXPECT_NEAR(z_at(bottom, c), 0.0, 1e-9);
        }
        for (const double c : face == ContourFace::Own ? other_centres : own_centres) {
            EXPECT_NEAR(z_at(bottom, c), -17.0, 1e-9);
        }
    }

    // The plan takes the own face; the other face comes as additional
    // groups, finished like the plan's.
    const auto own = job.op->plan().value();
    const auto other = job.op->plan_additional().value();
    ASSERT_FALSE(other.empty());
    EXPECT_EQ(other.front().operation_id, job.op->id());
    EXPECT_EQ(other.front().h_feed_rate, 1000.0);
    // Over the first own tab the own plan stands at the stock top and the
    // other face's plan cuts through.
    const Point3D first_tab =
        path.point_at(path.position_at_distance(own_centres[0]).value()).value();
    const auto height_near = [&](const CuttingGroup& g) {
        double z = -100;
        for (const CutSegment& s : cut(g)) {
            if (std::hypot(s.start.x - first_tab.x, s.start.y - first_tab.y) < 5.0 + 1e-6) {
                z = std::max(z, s.start.z);
            }
        }
        return z;
    };
    EXPECT_EQ(height_near(own.back()), 0.0);
    EXPECT_LE(height_near(other.back()), -17.0);

    // With a selector each matched path's copy plans its other face, every
    // group under this operation's id.
    const size_t one_path = other.size();
    job.op->set_path_selector(selector::PathSelector{});
    const auto copies = job.op->plan_additional().value();
    EXPECT_EQ(copies.size(), one_path);
    for (const CuttingGroup& g : copies) {
        EXPECT_EQ(g.operation_id, job.op->id());
    }
    job.op->set_path_selector(std::nullopt);

    // Not two-sided: the whole job, nothing additional.
    job.project->set_two_sided(std::nullopt);
    EXPECT_TRUE(job.op->plan_additional().value().empty());
    EXPECT_EQ(levels(job.op->generate().value()).back(), -20.0);
}

TEST(ContourGeneration, FootprintAndVolumes) {
    const auto grid = lib_voxel::VoxelGrid::create({-20, -20, -20, 130, 130, 0}, 0.5).value();
    struct Case {
        const char* name;
        tool::SharedTool cutter;
        const char* volume;
    };
    const std::vector<Case> cases = {
        {"flat", flat(6), "outline"},
        {"v-bit", vbit(), "tapered"},
        {"tapered ball",
         tool::TaperedBallEndmill::create(Uuid::new_v4(), "TB", 1.0, 10.0,
                                          tool::EndmillDims{6, 20, 50, 6, 2})
             .value(),
         "tapered ball"},
    };
    for (const Case& c : cases) {
        Job job(c.cutter);
        const auto volume = job.op->volume(grid).value();
        ASSERT_NE(volume, nullptr) << c.name;
        const std::string kind =
            dynamic_cast<const lib_voxel::TaperedBallVolume*>(volume.get()) ? "tapered ball"
            : dynamic_cast<const lib_voxel::TaperedVolume*>(volume.get())   ? "tapered"
            : dynamic_cast<const lib_voxel::OutlineVolume*>(volume.get())   ? "outline"
                                                                            : "other";
        EXPECT_EQ(kind, c.volume) << c.name;
    }

    // The swept region holds the tool's whole path and not the part.
    Job job;
    const auto region = job.op->footprint().value();
    ASSERT_TRUE(region.has_value());
    const auto inside = [&](double x, double y) { return region->winding_number(x, y) != 0; };
    EXPECT_TRUE(inside(100.5, 50));  // the tool's edge next to the wall
    EXPECT_TRUE(inside(105.9, 50));  // the tool's far edge
    EXPECT_FALSE(inside(99.5, 50));  // the part
    EXPECT_FALSE(inside(50, 50));
    EXPECT_FALSE(inside(110, 50));
    // An open edge sweeps the band round its cut, never across its open
    // side: a U of three sides (open at x = 0), cut outside.
    Job open(flat(6), square(0, 0, 100, false));
    const auto swept = open.op->footprint().value();
    ASSERT_TRUE(swept.has_value());
    EXPECT_TRUE(swept->winding_number(50, -3) != 0);
    EXPECT_TRUE(swept->winding_number(105, 50) != 0);
    EXPECT_FALSE(swept->winding_number(50, 50) != 0) << "inside the U";
    EXPECT_FALSE(swept->winding_number(-3, 50) != 0) << "across its open side";
    // No tool: no region.
    job.op->core().set_tool_preset_id(std::nullopt);
    EXPECT_FALSE(job.op->footprint().value().has_value());
    EXPECT_EQ(job.op->volume(grid).value(), nullptr);
}

// The direction of a segment at its start (at_end false) or its end.
std::pair<double, double> tangent(const PathSegment& s, bool at_end) {
    if (!s.is_arc()) {
        const double l = std::hypot(s.end.x - s.start.x, s.end.y - s.start.y);
        return {(s.end.x - s.start.x) / l, (s.end.y - s.start.y) / l};
    }
    const Point3D& p = at_end ? s.end : s.start;
    const double k = s.sweep > 0 ? 1.0 : -1.0;
    return {-k * (p.y - s.center.y) / s.radius, k * (p.x - s.center.x) / s.radius};
}

// A polygon of 3 to 9 corners round (60, 60), some sides bulging out as
// arcs, every joint turning by at least 10°: the offset meets the sides of
// a nearly straight joint at one point instead of a join arc, off the
// exact offset by a few µm.
path::PathPtr random_edge(std::mt19937_64& rng) {
    std::uniform_int_distribution<int> corners(3, 9);
    std::uniform_real_distribution<double> unit(0, 1);
    for (;;) {
        const int n = corners(rng);
        std::vector<Point3D> points;
        for (int i = 0; i < n; ++i) {
            const double a = 2 * std::numbers::pi * (i + 0.3 * unit(rng)) / n;
            const double r = 40 + 10 * unit(rng);
            points.push_back({60 + r * std::cos(a), 60 + r * std::sin(a), 0});
        }
        path::SegmentList segments;
        for (int i = 0; i < n; ++i) {
            const Point3D& a = points[i];
            const Point3D& b = points[(i + 1) % n];
            if (unit(rng) < 0.4) {
                const double k = 0.8 + 1.2 * unit(rng);
                const Point3D c{(a.x + b.x) / 2 - k * (b.y - a.y),
                                (a.y + b.y) / 2 + k * (b.x - a.x), 0};
                segments.push_back(PathSegment::arc_from_end_points(a, b, c, false));
            } else {
                segments.push_back(PathSegment::line(a, b));
            }
        }
        bool sharp = true;
        for (int i = 0; i < n; ++i) {
            const auto [fx, fy] = tangent(segments[i], true);
            const auto [gx, gy] = tangent(segments[(i + 1) % n], false);
            sharp = sharp && fx * gx + fy * gy < std::cos(10.0 * std::numbers::pi / 180.0);
        }
        if (sharp) {
            return std::make_shared<BasePath>(BasePath::create("edge", std::move(segments), true));
        }
    }
}

TEST(ContourGeneration, PropertyLoopsAtTheOffsetAndHelicesFallLinearly) {
    std::mt19937_64 rng(20261214);
    std::uniform_real_distribution<double> offset(-1, 2);
    int checked = 0;
    for (int round = 0; round < 30; ++round) {
        Job job(flat(6), random_edge(rng));
        const char* side = round % 3 == 0 ? "INSIDE" : round % 3 == 1 ? "OUTSIDE" : "ON_LINE";
        job.set("side", side);
        const double o = round % 3 == 2 ? 0.0 : offset(rng);
        job.set_offset(o);
        const double distance =
            std::abs(operation::tool_centre_distance(job.op->effective_side(), o, 3.0));
        job.set("descent", "STEPPED");
        for (const CuttingGroup& g : job.generate()) {
            for (const CutSegment& s : cut(g)) {
                for (const double f : {0.0, 0.5}) {
                    const Point3D p = point_of(s, f);
                    ASSERT_NEAR(distance_to(*job.edge, p.x, p.y), distance, 1e-9)
                        << side << " round " << round;
                    ++checked;
                }
            }
        }
        job.set("descent", "HELIX");
        const auto groups = job.generate();
        ASSERT_FALSE(groups.empty());
        const auto helix = cut(groups.front());
        double total = 0.0;
        for (const CutSegment& s : helix) {
            total += segment_length(s);
        }
        double u = 0.0;
        for (const CutSegment& s : helix) {
            ASSERT_NEAR(s.start.z, -6.0 * u / total, 1e-9) << round;
            u += segment_length(s);
            ++checked;
        }
        EXPECT_EQ(helix.back().end.z, -6.0);
    }
    EXPECT_GT(checked, 1000);
}

TEST(ContourGeneration, OffsetPathsAreTheFullDepthCuts) {
    Job job(vbit());
    job.op->core().set_entry_point(Point3D{50, -20, 0});
    const auto paths = job.op->offset_paths().value();
    ASSERT_EQ(paths.size(), 1u);
    // Full depth -6: 12 mm wide, 6 mm out; clockwise from below the entry.
    EXPECT_NEAR(paths[0].segment_span().front().start.x, 50, 1e-9);
    EXPECT_NEAR(paths[0].segment_span().front().start.y, -6, 1e-9);
    EXPECT_TRUE(paths[0].is_clockwise());
    job.op->core().set_tool_preset_id(std::nullopt);
    EXPECT_EQ(job.op->offset_paths().error().message(), "Operation must have a tool preset");
}

}  // namespace
}  // namespace rid_uri::project::contour_generation_test
