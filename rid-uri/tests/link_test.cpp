#include "rid_uri/toolpath/plan/link.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <tuple>

#include "planner_test_support.hpp"

namespace rid_uri::toolpath::plan::link_test {
namespace {

using Code = LinkDecision::Code;
using lib_voxel::VoxelGrid;

std::shared_ptr<VoxelGrid> painted(const testing::VoxelState& state) {
    return testing::painted_grid({0, 0, -10, 40, 20, 0}, 0.5, state);
}

using testing::rectangle;

// A 40 × 20 stock of 0.5 mm voxels, 10 deep: a slot along y = 10 (y from 8
// to 12) cleared down to Z −4, the rest full. The voxel layer index k holds
// Z from k/2 to (k + 1)/2.
uint8_t slotted(int32_t, int32_t y, int32_t z) {
    const bool in_slot = y >= 16 && y < 24;
    return static_cast<uint8_t>(in_slot && z >= -8 ? 0 : 1);
}

PlannerState state_over(std::shared_ptr<VoxelGrid> grid) {
    PlannerState state;
    state.stock = PlanningStock::create(std::move(grid), 0, 5.0);
    state.safe_z = 5.0;
    state.clearance = 1.0;
    return state;
}

CuttingGroup group_with(std::optional<ToolShape> tool, double link_lift) {
    auto made = CuttingGroup::create(
        {CuttingPath(*CuttingLine::create({CutSegment::line({0, 0, -1}, {1, 0, -1})}))});
    EXPECT_TRUE(made.has_value());
    made->tool_shape = tool;
    made->link_lift = link_lift;
    return *made;
}

TEST(ChooseLink, StaysDownLiftsOrRetracts) {
    const PlannerState state = state_over(painted(slotted));
    const CuttingGroup tool = group_with(ToolShape{1.0, 0.0, 0.0}, 0.5);
    struct Case {
        const char* what;
        lib_polygon::Vec2 a;
        lib_polygon::Vec2 b;
        double z;
        LinkDecision decision;
    };
    for (const Case& c : {
             // Along the cleared slot the tool stays at its depth.
             Case{"in the slot", {5, 10}, {35, 10}, -3.0, {Code::StayDown, -3.0}},
             // Across full stock: lift to the clearance over the stock top.
             Case{"across stock", {5, 10}, {5, 2}, -3.0, {Code::Lift, 1.0}},
             // Zero length: nothing on the way, so the tool stays.
             Case{"zero length", {20, 2}, {20, 2}, -3.0, {Code::StayDown, -3.0}},
             // At or above the safe height: retract.
             Case{"above safe", {5, 2}, {35, 2}, 5.0, {Code::Retract, 5.0}},
             // Above the stock with nothing higher: travel at z.
             Case{"above stock", {5, 2}, {35, 2}, 2.0, {Code::StayDown, 2.0}},
             // Above the stock but lower than the clearance: lift to it.
             Case{"over the top", {5, 2}, {35, 2}, 0.5, {Code::Lift, 1.0}},
         }) {
        EXPECT_EQ(choose_link(state, c.a, c.b, c.z, 0.5, tool), c.decision) << c.what;
    }
    // No tool shape: always retract.
    EXPECT_EQ(choose_link(state, {5, 10}, {35, 10}, -3.0, 0.5, group_with(std::nullopt, 0.5)),
              (LinkDecision{Code::Retract, -3.0}));
    // The group's link lift counts when larger than the clearance; a lift
    // that reaches the safe height retracts.
    EXPECT_EQ(choose_link(state, {5, 10}, {5, 2}, -3.0, 0.5, group_with(ToolShape{1, 0, 0}, 3.0)),
              (LinkDecision{Code::Lift, 3.0}));
    EXPECT_EQ(choose_link(state, {5, 10}, {5, 2}, -3.0, 0.5, group_with(ToolShape{1, 0, 0}, 6.0)),
              (LinkDecision{Code::Retract, -3.0}));
}

TEST(ChooseLink, StayDownRegionAndClaimedMaterial) {
    // The slot's floor still holds material marked for removal: links may
    // cut through it; a stay-down region that the link leaves lifts it.
    PlannerState state = state_over(painted([](int32_t x, int32_t y, int32_t z) {
        const uint8_t plain = slotted(x, y, z);
        return static_cast<uint8_t>(plain == 0 && z < -6 ? 3 : plain);
    }));
    CuttingGroup group = group_with(ToolShape{1.0, 0.0, 0.0}, 0.5);
    EXPECT_EQ(choose_link(state, {5, 10}, {35, 10}, -3.5, 0.5, group),
              (LinkDecision{Code::StayDown, -3.5}));
    group.stay_down_region = rectangle(0, 8, 20, 12);
    EXPECT_EQ(choose_link(state, {5, 10}, {15, 10}, -3.5, 0.5, group),
              (LinkDecision{Code::StayDown, -3.5}));
    // Only the region fails: the floor it crosses is marked, but off the
    // region a wall may stand nearer than a voxel shows, so the travel rises
    // to the clearance over the stock top, not over the marked floor.
    EXPECT_EQ(choose_link(state, {5, 10}, {35, 10}, -3.5, 0.5, group),
              (LinkDecision{Code::Lift, 1.0}));
    // Zero length outside the region: the lift height is z itself, so the
    // tool retracts.
    EXPECT_EQ(choose_link(state, {30, 10}, {30, 10}, -3.5, 0.5, group),
              (LinkDecision{Code::Retract, -3.5}));
}

// A ridge under the slot as a model's floor: up to Z −1 over x in [18, 22],
// down at Z −6 elsewhere.
class Ridge final : public LinkFloor {
  public:
    double highest_along(const Point3D& a, const Point3D& b) const override {
        return std::fmin(a.x, b.x) <= 22 && std::fmax(a.x, b.x) >= 18 ? -1.0 : -6.0;
    }
    bool clears(const Point3D& a, const Point3D& b) const override {
        return std::fmin(a.z, b.z) >= highest_along(a, b);
    }
};

TEST(ChooseLink, KeepsAboveTheFloorOfAModel) {
    // In the cleared slot, where the stock alone would keep the tool down,
    // a link that would pass under the model's floor lifts over it by the
    // clearance; one beside it, or along its top, stays down.
    PlannerState state = state_over(painted(slotted));
    state.link_floor = std::make_shared<const Ridge>();
    const CuttingGroup group = group_with(ToolShape{1.0, 0.0, 0.0}, 0.0);
    for (const auto& [what, a, b, z, decision] : {
             std::tuple{"across the ridge", lib_polygon::Vec2{5, 10}, lib_polygon::Vec2{35, 10},
                        -3.0, LinkDecision{Code::Lift, 0.0}},
             std::tuple{"beside it", lib_polygon::Vec2{5, 10}, lib_polygon::Vec2{15, 10}, -3.0,
                        LinkDecision{Code::StayDown, -3.0}},
             std::tuple{"on it", lib_polygon::Vec2{19, 10}, lib_polygon::Vec2{21, 10}, -1.0,
                        LinkDecision{Code::StayDown, -1.0}},
         }) {
        EXPECT_EQ(choose_link(state, a, b, z, 0.5, group), decision) << what;
    }
}

TEST(SkimLinkProfile, RisesOverTheMaterialAndDescendsOverTheEnd) {
    const auto flat = painted([](int32_t, int32_t, int32_t) { return uint8_t{1}; });
    const PlanningStock stock = PlanningStock::create(flat, 0, 5.0);
    // Flat stock, clearance 1, from a cut end at Z 0: straight up to 1, level,
    // and over the end at max(T.z, 1).
    EXPECT_EQ(skim_link_profile(stock, {5, 10, 0}, {35, 10, -2}, 1.0, 1.0, 0.0),
              (std::vector<Point3D>{{5, 10, 1}, {35, 10, 1}}));
    EXPECT_EQ(skim_link_profile(stock, {5, 10, 0}, {35, 10, 3}, 1.0, 1.0, 0.0),
              (std::vector<Point3D>{{5, 10, 1}, {35, 10, 3}}));
    // Already above the clearance: no rise, the hull falls to the end.
    EXPECT_EQ(skim_link_profile(stock, {5, 10, 4}, {35, 10, 0}, 1.0, 1.0, 0.0),
              (std::vector<Point3D>{{35, 10, 1}}));
    EXPECT_TRUE(skim_link_profile(stock, {5, 10, 0}, {5, 10, -3}, 1.0, 1.0, 0.0).empty());
}

TEST(SkimLinkProfile, HullOverAKeepOut) {
    const auto empty = painted([](int32_t, int32_t, int32_t) { return uint8_t{0}; });
    PlanningStock stock = PlanningStock::create(empty, 0, 5.0);
    stock.obstacle_regions.push_back({rectangle(19, 0, 21, 20), 3.0});
    const std::vector<Point3D> profile =
        skim_link_profile(stock, {5, 10, -2}, {35, 10, -2}, 1.0, 1.0, 0.0);
    ASSERT_GE(profile.size(), 3u);
    // Nothing on the way before the keep-out: the profile climbs straight
    // from the start to the keep-out's near edge at 4, crosses it level and
    // falls to the end.
    double highest = -1e300;
    for (size_t i = 0; i < profile.size(); ++i) {
        EXPECT_DOUBLE_EQ(profile[i].y, 10.0);
        highest = std::max(highest, profile[i].z);
        if (i > 0) {
            EXPECT_GT(profile[i].x, profile[i - 1].x);
        }
    }
    EXPECT_DOUBLE_EQ(highest, 4.0);
    EXPECT_EQ(profile.back(), (Point3D{35, 10, -2}));
    // The hull is convex from above: every point lies on or above the chord
    // of its neighbours.
    for (size_t i = 1; i + 1 < profile.size(); ++i) {
        const Point3D& p = profile[i - 1];
        const Point3D& q = profile[i + 1];
        const double chord = p.z + (q.z - p.z) * (profile[i].x - p.x) / (q.x - p.x);
        EXPECT_GE(profile[i].z, chord - 1e-9);
    }
}

}  // namespace
}  // namespace rid_uri::toolpath::plan::link_test
