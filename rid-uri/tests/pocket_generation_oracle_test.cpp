// Pocket generation measured with Boost.Geometry: the tool's disc, moved
// along every cut of every group, covers the clearing region grown by the
// tool radius (the material the pocket should remove) for each pattern.

#include <boost/geometry.hpp>
#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/segment.hpp>
#include <boost/geometry/index/rtree.hpp>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "lib_polygon/offset.hpp"
#include "operation_test_support.hpp"
#include "rid_uri/operation/pocket/clearing_region.hpp"
#include "rid_uri/operation/pocket/pocket_operation.hpp"
#include "rid_uri/part/base_part.hpp"

namespace rid_uri::operation::pocket::pocket_generation_oracle_test {
namespace {

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;
using BgPoint = bg::model::d2::point_xy<double>;
using BgSegment = bg::model::segment<BgPoint>;
using lib_base::Uuid;

// The corners run counter-clockwise from (x0, y0) and the fourth line returns to the start, so the
// closed flag agrees with the geometry.
path::PathPtr rect(double x0, double y0, double x1, double y1) {
    const Point3D a{x0, y0, 0}, b{x1, y0, 0}, c{x1, y1, 0}, d{x0, y1, 0};
    return std::make_shared<path::BasePath>(
        path::BasePath::create("rect",
                               {path::PathSegment::line(a, b), path::PathSegment::line(b, c),
                                path::PathSegment::line(c, d), path::PathSegment::line(d, a)},
                               true));
}

// Each cut segment as chords no longer than 0.1 mm (arcs followed round).
void add_chords(const toolpath::plan::CutSegment& s, std::vector<BgSegment>& out) {
    if (!s.is_arc()) {
        out.emplace_back(BgPoint(s.start.x, s.start.y), BgPoint(s.end.x, s.end.y));
        return;
    }
    // The radius is taken from the start point alone; the end point supplies only its angle here.
    const double r = std::hypot(s.start.x - s.center.x, s.start.y - s.center.y);
    const double a0 = std::atan2(s.start.y - s.center.y, s.start.x - s.center.x);
    double a1 = std::atan2(s.end.y - s.center.y, s.end.x - s.center.x);
    double sweep = a1 - a0;
    const double full = 2 * M_PI;
    // The raw difference of two atan2 angles can have either sign, so it is shifted by full turns
    // until it matches the direction of travel. Clockwise from 0° to 90°, the raw +90° becomes
    // -270°. Because both loops also run at zero, an arc whose start and end coincide becomes a
    // full circle and not an empty one.
    if (s.clockwise) {
        while (sweep >= 0)
            sweep -= full;
    } else {
        while (sweep <= 0)
            sweep += full;
    }
    // A quarter turn at radius 3 is 4.71 mm long and gives 48 chords. The floor of one keeps the
    // division by n valid for an arc of no length.
    const int n = std::max(1, static_cast<int>(std::ceil(std::abs(sweep) * r / 0.1)));
    BgPoint previous(s.start.x, s.start.y);
    for (int i = 1; i <= n; ++i) {
        const double a = a0 + sweep * i / n;
        // The last chord ends on the stored end point, not on a computed one, so rounding opens no
        // gap before the next segment.
        const BgPoint next =
            i == n ? BgPoint(s.end.x, s.end.y)
                   : BgPoint(s.center.x + r * std::cos(a), s.center.y + r * std::sin(a));
        out.emplace_back(previous, next);
        previous = next;
    }
}

TEST(PocketGenerationOracle, ToolDiscsCoverTheRegionForEveryPattern) {
    const ClearingStrategy patterns[] = {LineClearingStrategy{}, ZigZagClearingStrategy{},
                                         OffsetClearingStrategy{ClearingOrder::InsideOut},
                                         OffsetClearingStrategy{ClearingOrder::OutsideIn},
                                         SpiralClearingStrategy{}};
    for (const ClearingStrategy& pattern : patterns) {
        auto project = project::Project::create("P", "Oak", project::Vec3{100, 100, 12},
                                                project::Machine::create("M"));
        const auto edge = rect(10, 10, 50, 40);
        const auto island = rect(25, 20, 33, 28);
        auto op = PocketOperation::create(PocketKind::Pocket, Uuid::new_v4(), "Op", edge, {island});
        ASSERT_TRUE(project->root_group()->add_child(op));
        project->add_part(std::make_shared<part::BasePart>(
            Uuid::new_v4(), "Part", part::PathMap{{edge->id(), edge}, {island->id(), island}}));
        auto mill =
            tool::FlatEndmill::create(Uuid::new_v4(), "6", tool::EndmillDims{6, 20, 50, 6, 2})
                .value();
        project->add_tool(mill);
        op->core().set_tool_preset_id(project::test_support::preset_for(*project, mill, "p")->id());
        // End depth equals depth of cut, which makes a single level. The chords drop z, so with
        // more levels the cuts of one could hide a gap left in another.
        op->core().set_end_depth(-3.0);
        op->core().set_depth_of_cut(3.0);
        op->core().set_h_feed_rate(1000.0);
        op->core().set_v_feed_rate(300.0);
        op->clearing().set_clearing_strategy(pattern);
        // Generation takes the ring order from the clearing settings, not from the strategy value,
        // so it must be copied over or both offset entries would cut the same order.
        if (const auto* offset = std::get_if<OffsetClearingStrategy>(&pattern)) {
            op->clearing().set_order(offset->order);
        }

        const auto groups = op->generate();
        ASSERT_TRUE(groups) << groups.error().message();
        std::vector<BgSegment> chords;
        for (const auto& group : *groups) {
            for (const auto& cut : group.paths) {
                for (const auto& s : cut.segments()) {
                    add_chords(s, chords);
                }
            }
        }
        const bgi::rtree<BgSegment, bgi::quadratic<16>> index(chords.begin(), chords.end());
        const auto region = clearing_region(*op).value();
        const auto target = lib_polygon::polygon_offset(region, 3.0, {}).value();

        int inside = 0;
        int uncovered = 0;
        // Starting at .05 keeps the samples half a step away from the rectangles' sides, which lie
        // on whole millimetres.
        for (double x = 7.05; x < 53; x += 0.1) {
            for (double y = 7.05; y < 43; y += 0.1) {
                if (target.winding_number(x, y) == 0) {
                    continue;
                }
                ++inside;
                const BgPoint p(x, y);
                std::vector<BgSegment> nearest;
                index.query(bgi::nearest(p, 1), std::back_inserter(nearest));
                // If even the nearest chord is farther away than the 3 mm radius, no position of
                // the disc reaches the point. An empty result counts as uncovered and is tested
                // before front() is called.
                if (nearest.empty() || bg::distance(p, nearest.front()) > 3.0 + 1e-9) {
                    ++uncovered;
                }
            }
        }
        // Each sample stands for 0.01 mm². The 40 by 30 pocket less the 8 by 8 island is 1136 mm²,
        // near 113600 samples, so this bound rules out a pass with hardly anything measured.
        ASSERT_GT(inside, 100000);
        EXPECT_LE(uncovered, inside / 1000)
            << strategy_execution(pattern).name() << " " << debug_string(pattern);
    }
}

}  // namespace
}  // namespace rid_uri::operation::pocket::pocket_generation_oracle_test
