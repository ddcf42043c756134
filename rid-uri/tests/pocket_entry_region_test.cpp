// Pockets with reflex corners generated and planned whole: whatever the
// clearing pattern and the entry, the tool's centre never leaves the pocket
// shrunk by the tool radius, on the cuts, the links or the entries.

#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cutter_path_support.hpp"
#include "generation_run_support.hpp"
#include "hole_test_support.hpp"
#include "rid_uri/operation/pocket/pocket_operation.hpp"

namespace rid_uri::gcode::pocket_entry_region_test {
namespace {

using namespace test_support;
using operation::pocket::ClearingStrategy;
using operation::pocket::LineClearingStrategy;
using operation::pocket::OffsetClearingStrategy;
using operation::pocket::PocketKind;
using operation::pocket::PocketOperation;
using operation::pocket::SpiralClearingStrategy;
using operation::pocket::ZigZagClearingStrategy;
using property::EntryStrategy;
using rid_uri::test_support::corner_path;
using rid_uri::test_support::outside_by;
using rid_uri::test_support::region_of;
using rid_uri::test_support::sample_move;
using rid_uri::test_support::shrunk;
using toolpath::plan::MoveType;
using toolpath::plan::ToolMove;

constexpr double kToolDiameter = 6.35;
// Has to stay above what the sampling can miss. By the bound below, with R the tool radius of
// 3.175 mm, a 0.004 mm step can miss 0.004² / 25.4, about 6.3e-7 mm; a step of 0.008 would already
// miss about 2.5e-6.
constexpr double kTolerance = 1e-6;
// Samples along the moves this far apart: a chord between two samples
// passes a corner of the region at most step² / 8R nearer than they do.
constexpr double kSampleStep = 0.004;

// An L, T or U (by `kind`) with arms at least `arm` wide, turned by `angle`
// about the origin and moved to (cx, cy): every one has reflex corners.
std::vector<Point3D> reflex_shape(int kind, std::mt19937& random, double cx, double cy) {
    // At least 9 mm, so the 6.35 mm tool fits with 2.65 mm or more left for its centre to move
    // across an arm.
    std::uniform_real_distribution<double> arm(9.0, 15.0);
    std::uniform_real_distribution<double> reach(8.0, 16.0);
    std::uniform_real_distribution<double> turn(0.0, 2.0 * std::numbers::pi);
    // The order of the draws is part of the fixture: moving, adding or dropping one changes this
    // shape and those drawn after it.
    const double w = arm(random);
    const double h = arm(random);
    const double a = w + reach(random);
    const double b = h + reach(random);
    std::vector<Point3D> local;
    switch (kind % 3) {
        case 0:  // L
            // The reflex corner is (w, h), where the two arms meet.
            local = {{0, 0, 0}, {a, 0, 0}, {a, h, 0}, {w, h, 0}, {w, b, 0}, {0, b, 0}};
            break;
        case 1: {  // T standing on its bar
            // The stem is centred on the bar of length a + w, so the bar stands out by a / 2, at
            // least 8.5 mm, on either side and both corners at its foot are reflex.
            const double c = (a + w) / 2.0;
            local = {
                {0, 0, 0},           {a + w, 0, 0},       {a + w, h, 0},       {c + w / 2.0, h, 0},
                {c + w / 2.0, b, 0}, {c - w / 2.0, b, 0}, {c - w / 2.0, h, 0}, {0, h, 0}};
            break;
        }
        default: {  // U
            // The gap between the arms is this extra reach, 8 to 16 mm. The U takes one draw more
            // than the other shapes.
            const double width = 2.0 * w + reach(random);
            local = {{0, 0, 0},         {width, 0, 0}, {width, b, 0}, {width - w, b, 0},
                     {width - w, h, 0}, {w, h, 0},     {w, b, 0},     {0, b, 0}};
            break;
        }
    }
    // The mean of the corners, not the centre of area. It lies within the bounding box, at most 46
    // by 31 mm, so no corner is further than about 56 mm from it and a shape centred at (60, 60)
    // stays on the 120 mm stock at any angle.
    double mx = 0.0;
    double my = 0.0;
    for (const Point3D& p : local) {
        mx += p.x / static_cast<double>(local.size());
        my += p.y / static_cast<double>(local.size());
    }
    const double t = turn(random);
    std::vector<Point3D> out;
    for (const Point3D& p : local) {
        const double x = p.x - mx;
        const double y = p.y - my;
        out.push_back(
            {cx + x * std::cos(t) - y * std::sin(t), cy + x * std::sin(t) + y * std::cos(t), 0});
    }
    return out;
}

struct Pattern {
    const char* name;
    ClearingStrategy strategy;
};

TEST(PocketEntryRegion, EveryMoveKeepsTheToolCentreInThePocketShrunkByItsRadius) {
    const Pattern patterns[] = {
        {"offset", OffsetClearingStrategy{}},
        {"spiral", SpiralClearingStrategy{}},
        {"zigzag", ZigZagClearingStrategy{}},
        {"line", LineClearingStrategy{}},
    };
    const std::pair<const char*, EntryStrategy> entries[] = {
        {"helix", EntryStrategy::helix(3.0)},
        {"ramp", EntryStrategy::ramp(3.0)},
        {"plunge", EntryStrategy::plunge()},
    };
    // One engine with a fixed seed feeds the three shapes in turn, so a failure can be repeated
    // with the same corners.
    std::mt19937 random(20261215);
    size_t checked = 0;
    for (int shape = 0; shape < 3; ++shape) {
        const std::vector<Point3D> corners = reflex_shape(shape, random, 60, 60);
        const path::PathPtr edge = corner_path(corners);
        // The limit is worked out from the drawn edge alone, not from anything the planner
        // produced, so the two can disagree.
        const lib_polygon::PolygonSet allowed = shrunk(region_of(edge), kToolDiameter / 2.0);
        for (const Pattern& pattern : patterns) {
            for (const auto& [entry_name, entry] : entries) {
                std::ostringstream what;
                what << "shape " << shape << " " << pattern.name << " " << entry_name;
                // A fresh job for each combination, so no tool, operation or result carries over
                // from the one before.
                Job job({120, 120, 10});
                const auto tool =
                    job.preset_of(project::test_support::flat_tool(kToolDiameter), "Quarter inch");
                job.add_part("Part", {edge});
                auto pocket = PocketOperation::create(PocketKind::Pocket, lib_base::Uuid::new_v4(),
                                                      "Pocket", edge, {});
                job.place(pocket, nullptr, tool);
                // 3 mm deep at 1.5 mm per pass takes more than one level, so moves between levels
                // are checked too.
                pocket->core().set_end_depth(-3.0);
                pocket->core().set_depth_of_cut(1.5);
                pocket->core().set_entry_strategy(entry);
                pocket->clearing().set_clearing_strategy(pattern.strategy);
                const auto ran = job.run();
                ASSERT_TRUE(ran.has_value()) << what.str() << ": " << ran.error().message();
                ASSERT_EQ(job.state->status(), GenerationStatus::Complete)
                    << what.str() << ": "
                    << (job.state->error() ? job.state->error()->message() : "");

                double worst = 0.0;
                Point3D worst_at;
                std::string worst_move;
                size_t samples = 0;
                for (const Toolpath& segment : *job.state->toolpath_segments()) {
                    // Starts empty in each segment: the first positional move only sets the
                    // starting point, and no line is drawn from the end of the segment before.
                    std::optional<Point3D> at;
                    for (const ToolMove& move : segment.moves) {
                        if (!toolpath::plan::is_positional(move.type)) {
                            continue;
                        }
                        // A tool change is not sampled as a cut, but its target still becomes the
                        // start of the next move.
                        if (at && move.type != MoveType::ToolChange) {
                            sample_move(*at, move, kSampleStep, [&](const Point3D& p) {
                                // At or above the stock top the tool may travel anywhere; only
                                // points below it are held to the region.
                                if (p.z >= 0.0) {
                                    return;
                                }
                                ++samples;
                                const double d = outside_by(allowed, p);
                                if (d > worst) {
                                    worst = d;
                                    worst_at = p;
                                    std::ostringstream m;
                                    m << toolpath::plan::to_string(move.type) << " from " << at->x
                                      << ", " << at->y << ", " << at->z << " to " << move.target.x
                                      << ", " << move.target.y << ", " << move.target.z;
                                    worst_move = m.str();
                                }
                            });
                        }
                        // Updated only after the sampling, because the failure text above reads
                        // `at` as the start of the move.
                        at = move.target;
                    }
                }
                // Guards against passing with nothing tested: if few or no moves went below the
                // top, `worst` would stay 0 and the next check would hold.
                EXPECT_GT(samples, 1000u) << what.str();
                EXPECT_LE(worst, kTolerance)
                    << what.str() << " at " << worst_at.x << ", " << worst_at.y << ", "
                    << worst_at.z << " on " << worst_move;
                ++checked;
            }
        }
    }
    // 3 shapes × 4 patterns × 3 entries; change this number along with those lists.
    EXPECT_EQ(checked, 36u);
}

}  // namespace
}  // namespace rid_uri::gcode::pocket_entry_region_test
