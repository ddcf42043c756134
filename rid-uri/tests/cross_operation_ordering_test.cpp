#include "rid_uri/generation/cross_operation_ordering.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "operation_test_support.hpp"
#include "rid_uri/operation/aggregator.hpp"
#include "rid_uri/operation/contour/contour_operation.hpp"
#include "rid_uri/operation/operation_group.hpp"
#include "rid_uri/project/operation_ordering.hpp"

namespace rid_uri::generation::cross_operation_ordering_test {
namespace {

using lib_base::Uuid;
using toolpath::plan::ClearingOrder;
using toolpath::plan::Collet;
using toolpath::plan::CutSegment;
using toolpath::plan::CuttingGroup;
using toolpath::plan::CuttingLine;
using toolpath::plan::CuttingLoop;
using toolpath::plan::ToolShape;

const Uuid kT1 = Uuid::new_v4();
const Uuid kT2 = Uuid::new_v4();

// A 5 mm cut along +X from (x, y) at depth z; its `text` names it.
CuttingGroup cut(const std::string& name, double x, double y = 0, std::optional<Uuid> tool = kT1,
                 double z = -1) {
    auto line = CuttingLine::create({CutSegment::line({x, y, z}, {x + 5, y, z})}).value();
    CuttingGroup group = CuttingGroup::create({line}).value();
    group.text = name;
    group.tool_id = tool;
    return group;
}

// A cut along +X from (x0, y) to (x1, y) at depth -1.
CuttingGroup long_cut(const std::string& name, double x0, double x1, double y,
                      std::optional<Uuid> tool) {
    auto line = CuttingLine::create({CutSegment::line({x0, y, -1}, {x1, y, -1})}).value();
    CuttingGroup group = CuttingGroup::create({line}).value();
    group.text = name;
    group.tool_id = tool;
    return group;
}

CuttingGroup pause(const std::string& name) {
    CuttingGroup group;
    group.pause_message = "turn the stock";
    group.text = name;
    return group;
}

std::vector<CuttingGroup> order(const std::vector<CuttingGroup>& groups, const CutOutSet& cut_outs,
                                const std::optional<Collet>& collet, Point3D& position) {
    return cross_operation_ordering(groups, cut_outs, collet, position);
}

std::vector<std::string> names(const std::vector<CuttingGroup>& groups) {
    std::vector<std::string> out;
    for (const CuttingGroup& g : groups) {
        out.push_back(g.text);
    }
    return out;
}

TEST(CrossOperationOrdering, ToolBlocksNearestFirstAndCutOutsLast) {
    const Uuid outline = Uuid::new_v4();
    const Uuid hole = Uuid::new_v4();
    const Uuid other_hole = Uuid::new_v4();
    auto with_op = [](CuttingGroup g, const Uuid& op) {
        g.operation_id = op;
        return g;
    };
    auto clearing = [](CuttingGroup g) {
        g.clearing_order = ClearingOrder::InsideOut;
        return g;
    };
    auto pass = [](CuttingGroup g) {
        g.comment = "Pocket \xE2\x80\x94 pass 2";
        return g;
    };
    const struct {
        const char* what;
        std::vector<CuttingGroup> groups;
        CutOutSet cut_outs;
        std::vector<std::string> expected;
        Point3D end;
    } cases[] = {
        {"one tool's groups run as a block, nearest first, then the other tool's",
         {cut("A", 50), cut("B", 0, 0, kT2), cut("C", 10)},
         {},
         {"C", "A", "B"},
         {5, 0, -1}},
        {"a cut-out runs after everything else",
         {cut("A", 50), cut("B", 0, 0, kT2), with_op(cut("C", 10), outline)},
         {outline},
         {"A", "B", "C"},
         {15, 0, -1}},
        {"cut-outs are ordered among themselves by tool, nearest first",
         {with_op(cut("A", 50), outline), with_op(cut("B", 0, 0, kT2), outline),
          with_op(cut("C", 10), outline), cut("D", 100)},
         {outline},
         {"D", "A", "C", "B"},
         {5, 0, -1}},
        {"cut-outs within another cut-out run before it, whatever the tree's order and tool",
         {with_op(long_cut("O", 0, 100, 0, kT1), outline), with_op(cut("H1", 10, 0, kT2), hole),
          with_op(cut("H2", 50, 0, kT2), other_hole), cut("P", 200)},
         {outline, hole, other_hole},
         {"P", "H2", "H1", "O"},
         {100, 0, -1}},
        {"a pause keeps its place; the run after it starts where the run before ended",
         {cut("A", 50), cut("B", 10), pause("P"), cut("D", 10), cut("C", 50)},
         {},
         {"B", "A", "P", "C", "D"},
         {15, 0, -1}},
        {"groups without a tool share a block",
         {cut("A", 50), cut("N", 0, 0, std::nullopt), cut("C", 10), cut("M", 60, 0, std::nullopt)},
         {},
         {"C", "A", "M", "N"},
         {5, 0, -1}},
        {"a clearing and a depth pass keep their places while plain groups move round them",
         {cut("A", 50), clearing(cut("K", 90)), cut("B", 10), pass(cut("Q", 70)), cut("C", 30)},
         {},
         {"B", "K", "C", "Q", "A"},
         {55, 0, -1}},
        {"a block with one plain group is left as it is",
         {clearing(cut("K", 90)), cut("A", 50), pass(cut("Q", 0))},
         {},
         {"K", "A", "Q"},
         {5, 0, -1}},
        {"equally near groups keep their order",
         {cut("A", 1, 12), cut("B", 1, -8)},
         {},
         {"A", "B"},
         {6, -8, -1}},
        {"equally near groups keep their order, swapped",
         {cut("B", 1, -8), cut("A", 1, 12)},
         {},
         {"B", "A"},
         {6, 12, -1}},
        {"nothing to order", {}, {}, {}, {1, 2, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Point3D position{1, 2, 3};
        // Of the cut-outs, the outline may enclose others.
        const CutOutSet enclosing = c.cut_outs.contains(outline) ? CutOutSet{outline} : CutOutSet{};
        const auto ordered =
            cross_operation_ordering(c.groups, c.cut_outs, std::nullopt, position, enclosing);
        EXPECT_EQ(names(ordered), c.expected);
        EXPECT_EQ(position, c.end);
    }
}

TEST(CrossOperationOrdering, PulsesAndLoopsStartAndEndWhereThePlannerSeesThem) {
    // Pulses start and end at their first and last point; a loop's last
    // vertex is its last segment's start.
    CuttingGroup dots = CuttingGroup::from_pulses({{40, 0, 0}, {2, 0, 0}}, {5, 5}).value();
    dots.text = "dots";
    dots.tool_id = kT1;
    const Point3D square[] = {{20, 0, -1}, {25, 0, -1}, {25, 5, -1}, {20, 5, -1}};
    CuttingGroup ring =
        CuttingGroup::create({CuttingLoop::from_vertices(square, {}).value()}).value();
    ring.text = "ring";
    ring.tool_id = kT1;
    Point3D position{0, 0, 5};
    const auto ordered = order({cut("far", 38), ring, dots}, {}, std::nullopt, position);
    // From (0, 0): the ring (20, 0) is nearest; from its last vertex
    // (20, 5) the far cut (38, 0) beats the dots (40, 0); then the dots.
    EXPECT_EQ(names(ordered), (std::vector<std::string>{"ring", "far", "dots"}));
    EXPECT_EQ(position, (Point3D{2, 0, 0}));
}

// A square cut from (x, y) to (x + 10, y + 10) at depth z.
CuttingGroup square(const std::string& name, double x, double y, double z,
                    std::optional<Uuid> tool) {
    const Point3D corners[] = {{x, y, z}, {x + 10, y, z}, {x + 10, y + 10, z}, {x, y + 10, z}};
    CuttingGroup g =
        CuttingGroup::create({CuttingLoop::from_vertices(corners, {}).value()}).value();
    g.text = name;
    g.tool_id = tool;
    return g;
}

TEST(CrossOperationOrdering, DeepCutsWaitForTheMaterialBesideTheirShankAndCollet) {
    // A 6 mm flat bit with 12 mm flutes cuts 15 mm deep: its footprint is
    // the square grown by 3; material within the bit's radius (3) of that,
    // or within the collet cone's radius 3 mm down (3 × tan 45° + 5 = 8),
    // must go first. "far" is the earlier group of its own tool and lies by
    // the tool, so without a dependency the deep cut joins its block and
    // follows it at once.
    auto deep = square("deep", 0, 0, -15, kT2);
    deep.tool_shape = ToolShape{3, 0, 0};
    deep.flute_length = 12;
    const Collet collet{10, 45};
    const auto far = square("far", 200, 0, -1, kT2);

    const struct {
        const char* what;
        double gap;  // between the near group and the deep cut's grown footprint
        std::optional<Collet> collet;
        std::optional<double> flutes;
        std::vector<std::string> expected;
        // Half the shank's width, when wider than the bit.
        std::optional<double> shank = std::nullopt;
    } cases[] = {
        {"within the bit's radius", 2.9, std::nullopt, 12, {"far", "near", "deep"}},
        {"past the bit's radius, no collet", 3.1, std::nullopt, 12, {"far", "deep", "near"}},
        {"within the collet cone", 7.9, collet, 12, {"far", "near", "deep"}},
        {"past the collet cone", 8.1, collet, 12, {"far", "deep", "near"}},
        {"not deeper than the flutes", 0, collet, 15, {"far", "deep", "near"}},
        {"no flute length", 0, collet, std::nullopt, {"far", "deep", "near"}},
        {"within a wider shank's radius", 4.9, std::nullopt, 12, {"far", "near", "deep"}, 5.0},
        {"past a wider shank's radius", 5.1, std::nullopt, 12, {"far", "deep", "near"}, 5.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto d = deep;
        d.flute_length = c.flutes;
        d.shank_radius = c.shank;
        // The deep footprint spans [-3, 13]; the near square sits to its right.
        const auto near = square("near", 13 + c.gap, 0, -1, kT1);
        Point3D position{200, 0, 5};
        const auto ordered = order({far, near, d}, {}, c.collet, position);
        EXPECT_EQ(names(ordered), c.expected);
        for (const auto& g : ordered) {
            EXPECT_TRUE(g.labels.empty());
        }
    }

    // A tapered bit is as wide as r0 + 12 × g at the top of its flutes.
    auto tapered = deep;
    tapered.tool_shape = ToolShape{1, 0.25, 0};  // grown by 1 + 15 × 0.25 = 4.75 at the bottom
    // The deep footprint spans [-4.75, 14.75]; the margin is 1 + 12 × 0.25 = 4.
    Point3D position{200, 0, 5};
    EXPECT_EQ(
        names(order({far, square("near", 18.7, 0, -1, kT1), tapered}, {}, std::nullopt, position)),
        (std::vector<std::string>{"far", "near", "deep"}));
    position = {200, 0, 5};
    EXPECT_EQ(
        names(order({far, square("near", 18.8, 0, -1, kT1), tapered}, {}, std::nullopt, position)),
        (std::vector<std::string>{"far", "deep", "near"}));

    // An arc's footprint is the square round its whole circle: a half circle
    // above the x axis still reaches y = −5.
    auto arc = cut("arc", 0, 0, kT1, -1);
    arc.paths = {
        CuttingLine::create({CutSegment::arc({5, 20, -1}, {-5, 20, -1}, {0, 20, 0}, false)})
            .value()};
    auto under = square("deep", -5, 0, -15, kT2);
    under.tool_shape = ToolShape{0, 0, 0};
    under.flute_length = 12;
    // The circle reaches down to y = 15, the square up to 10: 5 apart.
    position = {200, 0, 5};
    EXPECT_EQ(names(order({far, arc, under}, {}, Collet{6, 0}, position)),
              (std::vector<std::string>{"far", "deep", "arc"}));
    position = {200, 0, 5};
    EXPECT_EQ(names(order({far, arc, under}, {}, Collet{10, 0}, position)),
              (std::vector<std::string>{"far", "arc", "deep"}));
}

TEST(CrossOperationOrdering, AGroupBeforeItsDependencyNamesItOnce) {
    const Uuid outline = Uuid::new_v4();
    // Two groups of a cut-out operation lie under a deep cut that is no
    // cut-out: the deep cut runs first and names the operation once.
    auto first = square("outline 1", 0, 0, -1, kT1);
    first.operation_id = outline;
    first.operation_name = "Outline";
    auto second = first;
    second.text = "outline 2";
    auto nameless = square("nameless", 0, 0, -1, kT1);
    nameless.operation_id = outline;
    auto commented = nameless;
    commented.text = "commented";
    commented.comment = "Outline pass";
    auto deep = square("deep", 0, 0, -15, kT2);
    deep.flute_length = 12;
    deep.labels = {"Outline"};  // an earlier text is not repeated
    Point3D position{0, 0, 5};
    const auto ordered =
        order({first, second, nameless, commented, deep}, {outline}, std::nullopt, position);
    EXPECT_EQ(names(ordered), (std::vector<std::string>{"deep", "outline 1", "outline 2",
                                                        "nameless", "commented"}));
    EXPECT_EQ(ordered[0].labels, (std::vector<std::string>{"Outline", "", "Outline pass"}));
    for (size_t i = 1; i < ordered.size(); ++i) {
        EXPECT_TRUE(ordered[i].labels.empty());
    }

    // A deep clearing keeps its place in its block; the walk fills the
    // place before it with the group nearest the tool, so the clearing cuts
    // before the group under it and names that group's operation.
    auto under = square("under", 0, 0, -1, kT1);
    under.operation_name = "Early";
    auto clearing = square("clearing", 0, 0, -15, kT1);
    clearing.flute_length = 12;
    clearing.clearing_order = ClearingOrder::OutsideIn;
    auto near = square("near", 195, 0, -1, kT1);
    Point3D at{200, 0, 5};
    const auto moved = order({under, clearing, near}, {}, std::nullopt, at);
    EXPECT_EQ(names(moved), (std::vector<std::string>{"near", "clearing", "under"}));
    EXPECT_EQ(moved[1].labels, std::vector<std::string>{"Early"});
}

TEST(CrossOperationOrdering, RandomListsAreOrderedPermutations) {
    // Every group lies in one 10 mm square, so a group that cuts deeper than
    // its flutes depends on every earlier group of its run. Pauses stay in
    // place; a group emitted before a group it depends on names it; and
    // without cut-outs and position-keeping groups no group ever waits in
    // vain.
    std::mt19937 random(20261214);
    const Uuid tools[] = {kT1, kT2, Uuid::new_v4()};
    const Uuid cut_out_op = Uuid::new_v4();
    int placed_early = 0;
    int deep_groups = 0;
    for (int trial = 0; trial < 400; ++trial) {
        const bool constrained = trial % 2 == 0;
        const int count = std::uniform_int_distribution<int>(0, 14)(random);
        std::vector<CuttingGroup> groups;
        for (int i = 0; i < count; ++i) {
            const std::string name = "g" + std::to_string(i);
            if (std::uniform_int_distribution<int>(0, 7)(random) == 0) {
                groups.push_back(pause(name));
                continue;
            }
            const double x = std::uniform_real_distribution<double>(0, 5)(random);
            const double y = std::uniform_real_distribution<double>(0, 5)(random);
            const bool is_deep = std::uniform_int_distribution<int>(0, 2)(random) == 0;
            auto g = cut(name, x, y, tools[std::uniform_int_distribution<int>(0, 2)(random)],
                         is_deep ? -6 : -1);
            g.operation_name = name;
            g.tool_shape = ToolShape{3, 0, 0};  // every footprint meets every other
            if (is_deep) {
                g.flute_length = 3;
            }
            if (constrained) {
                const int role = std::uniform_int_distribution<int>(0, 5)(random);
                if (role == 0) {
                    g.operation_id = cut_out_op;
                } else if (role == 1) {
                    g.clearing_order = ClearingOrder::Optimal;
                } else if (role == 2) {
                    g.comment = "Pocket \xE2\x80\x94 pass 1";
                }
            }
            groups.push_back(g);
        }
        Point3D position{0, 0, 5};
        const auto ordered = cross_operation_ordering(groups, {cut_out_op}, std::nullopt, position);

        ASSERT_EQ(ordered.size(), groups.size());
        std::map<std::string, size_t> at;
        for (size_t i = 0; i < ordered.size(); ++i) {
            at[ordered[i].text] = i;
        }
        ASSERT_EQ(at.size(), groups.size()) << "not a permutation";
        size_t run_start = 0;
        for (size_t k = 0; k < groups.size(); ++k) {
            const CuttingGroup& g = groups[k];
            const CuttingGroup& out = ordered[at[g.text]];
            if (g.pause_message) {
                EXPECT_EQ(at[g.text], k) << "a pause moved";
                run_start = k + 1;
                continue;
            }
            // Runs stay between their pauses.
            EXPECT_GE(at[g.text], run_start);
            std::vector<std::string> expected_labels;
            if (g.flute_length) {
                ++deep_groups;
                for (size_t j = run_start; j < k; ++j) {
                    if (at[groups[j].text] > at[g.text]) {
                        expected_labels.push_back(groups[j].text);
                    }
                }
            }
            EXPECT_EQ(out.labels, expected_labels) << g.text << " in trial " << trial;
            if (!constrained) {
                EXPECT_TRUE(out.labels.empty()) << "an unconstrained group came too early";
            }
            placed_early += expected_labels.empty() ? 0 : 1;
        }
    }
    EXPECT_GT(deep_groups, 300);
    EXPECT_GT(placed_early, 20);
}

// Operations of a project for the ordering step: each plans nothing; the
// step reads their kind, side, tool and depth.
struct Shop {
    std::shared_ptr<project::Project> project = project::test_support::new_project(12);
    tool::SharedToolPreset mill;
    tool::SharedToolPreset beam;

    Shop() {
        project->set_auto_generate_toolpaths(false);
        auto flat =
            tool::FlatEndmill::create(Uuid::new_v4(), "Flat", tool::EndmillDims{6, 20, 50, 6, 2})
                .value();
        auto laser = tool::LaserTool::create(Uuid::new_v4(), "Diode",
                                             tool::LaserSpec{"m", 0.1, 0.1, 1000, 2, 5});
        project->add_tool(flat);
        project->add_tool(laser);
        mill = project::test_support::preset_for(*project, flat, "Mill");
        beam = project::test_support::preset_for(*project, laser, "Beam");
    }
    template <typename Op>
    std::shared_ptr<Op> add(std::shared_ptr<Op> op, const tool::SharedToolPreset& preset,
                            std::optional<double> end_depth,
                            const std::shared_ptr<operation::OperationGroup>& parent = {}) {
        op->core().set_tool_preset_id(preset->id());
        op->core().set_end_depth(end_depth);
        EXPECT_TRUE((parent ? parent : project->root_group())->add_child(op));
        return op;
    }
    std::shared_ptr<operation::ContourOperation> contour(const char* side,
                                                         std::optional<double> end_depth) {
        auto op = add(operation::ContourOperation::create(Uuid::new_v4(), side), mill, end_depth);
        EXPECT_TRUE(op->set_property("side", property::PropertyValue::of_enum(side)));
        return op;
    }
};

TEST(CrossOperationStep, CutOutsAreOutsideContoursAndCutsThroughTheStock) {
    Shop shop;
    using project::test_support::TestOperation;
    auto outside = shop.contour("OUTSIDE", -2);
    auto inside_through = shop.contour("INSIDE", -12);
    auto inside_shallow = shop.contour("INSIDE", -11.999);
    auto barely = shop.add(TestOperation::create("barely"), shop.mill, -11.999999);
    auto deeper = shop.add(TestOperation::create("deeper"), shop.mill, -30);
    auto burn = shop.add(TestOperation::create("burn"), shop.beam, -12);
    auto off = shop.add(TestOperation::create("off"), shop.mill, -12);
    off->core().set_enabled(false);
    auto hidden = operation::OperationGroup::create("Hidden");
    hidden->core().set_enabled(false);
    ASSERT_TRUE(shop.project->root_group()->add_child(hidden));
    auto under_hidden = shop.add(TestOperation::create("under"), shop.mill, -12, hidden);
    auto hidden_outside =
        shop.add(operation::ContourOperation::create(Uuid::new_v4(), "o"), shop.mill, -1, hidden);
    // No end depth of its own and none demanded: through the stock.
    auto implicit = shop.add(TestOperation::create("implicit"), shop.mill, std::nullopt);
    auto demanded = shop.add(TestOperation::create("demanded", true), shop.mill, std::nullopt);

    std::vector<operation::SharedNode> enabled;
    operation::flatten_enabled_operations(shop.project->root_group()->children(), enabled);
    const CutOutSet cut_outs = cut_out_operations(enabled, 12);
    const CutOutSet expected{outside->id(), inside_through->id(), barely->id(), deeper->id(),
                             implicit->id()};
    EXPECT_EQ(cut_outs, expected);

    EXPECT_TRUE(cuts_through_stock(*under_hidden, 12));  // disabled, but a through cut
    EXPECT_FALSE(cuts_through_stock(*inside_shallow, 12));
    EXPECT_FALSE(cuts_through_stock(*burn, 12));
    EXPECT_FALSE(cuts_through_stock(*demanded, 12));
    EXPECT_FALSE(cuts_through_stock(*shop.project->root_group(), 12));
    (void)hidden_outside;
}

TEST(CrossOperationStep, TheProjectsSwitchAndStartingPoint) {
    Shop shop;
    auto outline = shop.contour("OUTSIDE", -2);
    auto a = cut("A", 50);
    auto b = cut("B", 0, 0, kT2);
    auto c = cut("C", 10);
    c.operation_id = outline->id();
    auto d = cut("D", 90);
    const std::vector<CuttingGroup> groups{a, b, c, d};

    // No optimisation settings: ordering is on; the tool starts at the
    // offsets' start, so D (90) comes before A (50) from x = 100.
    ASSERT_FALSE(shop.project->has_optimization());
    EXPECT_EQ(names(project::order_across_operations(*shop.project, groups, {100, 0, 5})),
              (std::vector<std::string>{"D", "A", "B", "C"}));
    EXPECT_EQ(names(project::order_across_operations(*shop.project, groups, {0, 0, 5})),
              (std::vector<std::string>{"A", "D", "B", "C"}));

    project::OptimizationConfig off;
    off.cross_operation_ordering_enabled = false;
    shop.project->set_optimization(off);
    EXPECT_EQ(names(project::order_across_operations(*shop.project, groups, {100, 0, 5})),
              (std::vector<std::string>{"A", "B", "C", "D"}));
}

}  // namespace
}  // namespace rid_uri::generation::cross_operation_ordering_test
