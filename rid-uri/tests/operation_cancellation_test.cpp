// A cancellation reaches the long loops inside one operation's planning:
// the surface roughing's floor and levels, the surface finish's rows and
// waterlines, and the 2.5-D clearing's rings, each of which would run for
// minutes on the jobs below.

#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rid_uri/cancellation.hpp"
#include "rid_uri/operation/pocket/pocket_operation.hpp"
#include "rid_uri/operation/surface/surface_finish.hpp"
#include "rid_uri/operation/surface/surface_roughing.hpp"
#include "rid_uri/part/base_part.hpp"
#include "surface_test_support.hpp"

namespace rid_uri::operation::operation_cancellation_test {
namespace {

using lib_base::Uuid;
using toolpath::plan::CuttingGroup;

// A check that lets the first `allowed` questions go on and stops every
// later one, counting them all (the roughing's floor rows ask it from
// several threads).
class StopAfter final : public CancellationContext {
  public:
    explicit StopAfter(uint64_t allowed) : allowed_(allowed) {}
    bool is_cancelled() const override { return asked_.fetch_add(1) >= allowed_; }
    uint64_t asked() const { return asked_.load(); }

  private:
    uint64_t allowed_;
    mutable std::atomic<uint64_t> asked_{0};
};

// A wavy relief over 400 × 400 mm, 8 mm deep.
SurfaceState relief() {
    return surface_test::state_of(surface_test::mesh_of(0, 0, 400, 400, 4, [](double x, double y) {
        return -8.0 + 4.0 * std::sin(x / 23.0) * std::cos(y / 31.0);
    }));
}

path::PathPtr square(double side) {
    path::SegmentList segments;
    const std::vector<lib_polygon::Vec2> corners{{0, 0}, {side, 0}, {side, side}, {0, side}};
    for (size_t i = 0; i < corners.size(); ++i) {
        const lib_polygon::Vec2 a = corners[i];
        const lib_polygon::Vec2 b = corners[(i + 1) % corners.size()];
        segments.push_back(path::PathSegment::line({a.x, a.y, 0}, {b.x, b.y, 0}));
    }
    return std::make_shared<path::BasePath>(
        path::BasePath::create("square", std::move(segments), true));
}

// An operation's generation and what keeps it alive.
struct Planned {
    std::shared_ptr<Operation> op;
    std::shared_ptr<project::Project> project;
    std::function<CamResult<std::vector<CuttingGroup>>()> generate;
};

Planned roughing() {
    auto op = SurfaceRoughingOperation::create(Uuid::new_v4(), "Rough", relief());
    auto project = surface_test::give_tool(*op, surface_test::flat_endmill(6));
    op->core().set_depth_of_cut(1.0);
    return {op, project, [op] { return op->generate(); }};
}

Planned finish() {
    auto op = SurfaceFinishOperation::create(Uuid::new_v4(), "Finish", relief());
    auto project = surface_test::give_tool(*op, surface_test::ball_endmill(6));
    op->core().set_stepover(0.05);
    return {op, project, [op] { return op->generate(); }};
}

// A 3 m square pocket cut with a 3 mm end mill: a thousand rings.
Planned pocket() {
    const path::PathPtr edge = square(3000);
    auto op = pocket::PocketOperation::create(pocket::PocketKind::Pocket, Uuid::new_v4(), "Pocket",
                                              edge, {});
    auto project = project::test_support::new_project(12);
    EXPECT_TRUE(project->root_group()->add_child(op));
    part::PathMap map;
    map.emplace(edge->id(), edge);
    project->add_part(std::make_shared<part::BasePart>(Uuid::new_v4(), "Part", map));
    const tool::SharedTool mill = surface_test::flat_endmill(3);
    project->add_tool(mill);
    op->core().set_tool_preset_id(project::test_support::preset_for(*project, mill, "p")->id());
    op->core().set_end_depth(-3.0);
    op->core().set_depth_of_cut(3.0);
    op->core().set_h_feed_rate(1000.0);
    op->core().set_v_feed_rate(300.0);
    return {op, project, [op] { return op->generate(); }};
}

// Stopped at the first question, or at a later one: the operation ends
// Cancelled there, having asked the question that stopped it from inside
// its own work (not only before it starts or after it ends), instead of
// planning on.
TEST(OperationCancellation, EndsAtTheQuestionThatStopsIt) {
    struct Case {
        std::string name;
        std::function<Planned()> make;
    };
    const std::vector<Case> cases{
        {"surface roughing", roughing}, {"surface finish", finish}, {"pocket", pocket}};
    for (const Case& c : cases) {
        for (const uint64_t allowed : {uint64_t{0}, uint64_t{1}, uint64_t{6}}) {
            SCOPED_TRACE(c.name + ", stopped after " + std::to_string(allowed));
            const Planned job = c.make();
            const StopAfter stop(allowed);
            const CancellationScope asked(&stop);
            const auto planned = job.generate();
            ASSERT_FALSE(planned.has_value());
            EXPECT_EQ(planned.error().kind(), CamError::Kind::Cancelled);
            EXPECT_GT(stop.asked(), allowed);
        }
    }
}

// Outside any scope nothing is asked; a scope restores the one before it.
TEST(OperationCancellation, ScopesNestAndRestore) {
    EXPECT_EQ(CancellationContext::current(), nullptr);
    EXPECT_TRUE(check_cancelled().has_value());
    const StopAfter outer(1);
    {
        const CancellationScope first(&outer);
        EXPECT_TRUE(check_cancelled().has_value());
        {
            const CancellationScope none(nullptr);
            EXPECT_TRUE(check_cancelled().has_value());
        }
        EXPECT_EQ(CancellationContext::current(), &outer);
        const auto stopped = check_cancelled();
        ASSERT_FALSE(stopped.has_value());
        EXPECT_EQ(stopped.error().kind(), CamError::Kind::Cancelled);
    }
    EXPECT_EQ(CancellationContext::current(), nullptr);
    EXPECT_EQ(outer.asked(), 2U);
}

}  // namespace
}  // namespace rid_uri::operation::operation_cancellation_test
