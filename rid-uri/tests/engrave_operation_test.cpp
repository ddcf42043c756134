/*
 * Builds small engraving jobs and checks what the operation makes of them: the Z levels, the paths
 * and their order, the exact error texts, the footprint and the property lists. Most tests start
 * from the Engrave fixture, whose defaults generate successfully, then change a few settings on
 * the operation's core. The fixture's groups(), levels() and failure() each run generate() afresh
 * and share no cached result, so settings must be in place before the call that is meant to see
 * them.
 */
#include "rid_uri/operation/engrave/engrave_operation.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "hole_test_support.hpp"
#include "rid_uri/operation/type_name.hpp"

namespace rid_uri::project::engrave_operation_test {
namespace {

using operation::EngraveOperation;
using test_support::cut_zs;
using test_support::HoleJob;
using test_support::square_edge;
using toolpath::plan::CuttingGroup;

tool::SharedTool drag_tool(bool spring_loaded) {
    return tool::DragEngraver::create(Uuid::new_v4(), "Drag",
                                      tool::DragSpec{spring_loaded, 0.2, 90, 0, 5, 40, 6})
        .value();
}

// Passing a null edge gives a job with no paths; the default is a closed 20 mm square cut by a 60
// degree V-bit.
struct Engrave : HoleJob<EngraveOperation> {
    explicit Engrave(path::PathPtr edge = square_edge(0, 0, 20),
                     tool::SharedTool cutter = test_support::vbit_tool(60),
                     const std::vector<path::PathPtr>& islands = {})
        : HoleJob(EngraveOperation::create(Uuid::new_v4(), "Text"), edge, std::move(cutter), 12,
                  islands) {
        // With these depths 0.3 goes three times into 1 and leaves 0.1, so the levels are -0.3,
        // -0.6, -0.9 and -1. The group counts of 4 in the tests below rest on this.
        op->core().set_end_depth(-1);
        op->core().set_depth_of_cut(0.3);
    }
    // A failed generate() is recorded as a test failure and yields an empty list, so callers check
    // the size with ASSERT before indexing.
    std::vector<CuttingGroup> groups() const {
        auto made = op->generate();
        EXPECT_TRUE(made.has_value()) << (made ? "" : made.error().message());
        return made ? *made : std::vector<CuttingGroup>{};
    }
    // The Z of each group (of its first cut).
    std::vector<double> levels() const {
        std::vector<double> out;
        for (const CuttingGroup& g : groups()) {
            // Reads just the first Z of the first path; at() throws if a group came back without
            // paths.
            out.push_back(cut_zs(g.paths.at(0)).front());
        }
        return out;
    }
    // If generation unexpectedly succeeds, the empty string is returned instead of reading an
    // error that does not exist.
    std::string failure() const {
        auto made = op->generate();
        EXPECT_FALSE(made.has_value());
        return made ? std::string() : made.error().message();
    }
};

TEST(EngraveOperation, OneGroupPerLevelWithFinishAndSpringPasses) {
    struct Case {
        const char* what;
        std::optional<double> finish;
        bool spring;
        std::vector<double> levels;
    };
    // A finish pass of 0.2 holds the roughing at -1 + 0.2 = -0.8, so the third step is cut short
    // there and the last one takes the remaining 0.2. A spring pass repeats the final level,
    // giving -1 twice.
    for (const Case& c : {
             Case{"plain", std::nullopt, false, {-0.3, -0.6, -0.9, -1}},
             Case{"finish 0.2", 0.2, false, {-0.3, -0.6, -0.8, -1}},
             Case{"spring", std::nullopt, true, {-0.3, -0.6, -0.9, -1, -1}},
         }) {
        Engrave engrave;
        engrave.op->core().set_finish_pass(c.finish);
        engrave.op->core().set_spring_pass(c.spring);
        const auto levels = engrave.levels();
        ASSERT_EQ(levels.size(), c.levels.size()) << c.what;
        for (size_t i = 0; i < levels.size(); ++i) {
            EXPECT_NEAR(levels[i], c.levels[i], 1e-12) << c.what << " " << i;
        }
        // Finish and spring groups carry the normal kind too; they differ from the others by their
        // depth alone.
        for (const CuttingGroup& g : engrave.groups()) {
            EXPECT_EQ(g.pass_kind, toolpath::plan::kNormalPass);
        }
    }
}

TEST(EngraveOperation, EdgeAndIslandsOnTheLineEdgeFirst) {
    const auto hole_a = square_edge(3, 3, 4, false);
    const auto hole_b = square_edge(12, 12, 4, false);
    Engrave engrave(square_edge(0, 0, 20), test_support::vbit_tool(60), {hole_a, hole_b});
    const auto groups = engrave.groups();
    ASSERT_EQ(groups.size(), 4u);
    for (const CuttingGroup& g : groups) {
        ASSERT_EQ(g.paths.size(), 3u);
        for (const auto& cut : g.paths) {
            EXPECT_TRUE(cut.is_loop());
        }
        // No offset: the cuts run on the paths, each keeping its direction.
        EXPECT_EQ(test_support::cut_points(g.paths[0]).front().x, 0.0);
        EXPECT_EQ(test_support::cut_points(g.paths[1]).front().x, 3.0);
        EXPECT_EQ(test_support::cut_points(g.paths[2]).front().x, 12.0);
        // From (3, 3) the island goes to (3, 7) and not to (7, 3), so it still runs clockwise.
        EXPECT_EQ(test_support::cut_points(g.paths[1])[1], (Point3D{3, 7, cut_zs(g.paths[1])[0]}));
    }

    // Three points in and three out: an open path gets no closing segment back to its start.
    Engrave open(test_support::polygon_edge({{0, 0, 0}, {5, 0, 0}, {5, 5, 0}}, false));
    for (const CuttingGroup& g : open.groups()) {
        ASSERT_EQ(g.paths.size(), 1u);
        EXPECT_FALSE(g.paths[0].is_loop());
        EXPECT_EQ(test_support::cut_points(g.paths[0]).size(), 3u);
    }
}

TEST(EngraveOperation, DragEngravers) {
    // A spring-loaded drag tool needs no depth of cut: it goes to the end depth in a single pass.
    Engrave spring(square_edge(0, 0, 20), drag_tool(true));
    spring.op->core().set_end_depth(-0.2);
    spring.op->core().set_depth_of_cut(std::nullopt);
    spring.op->core().set_v_feed_rate(std::nullopt);
    EXPECT_EQ(spring.levels(), (std::vector<double>{-0.2}));
    EXPECT_EQ(spring.op->require_entry_strategy(), property::EntryStrategy::none());
    // The framework takes the horizontal feed for the drag's vertical one.
    auto planned = spring.op->plan();
    ASSERT_TRUE(planned.has_value()) << planned.error().message();
    EXPECT_EQ(planned->size(), 1u);

    // Without the spring the 0.3 steps apply again, but the vertical feed may still be left out.
    Engrave fixed(square_edge(0, 0, 20), drag_tool(false));
    fixed.op->core().set_v_feed_rate(std::nullopt);
    EXPECT_EQ(fixed.levels().size(), 4u);

    // The default V-bit is no drag tool, so here the missing vertical feed is an error.
    Engrave spindle;
    spindle.op->core().set_v_feed_rate(std::nullopt);
    EXPECT_EQ(spindle.failure(), "Vertical feed rate must be specified");
}

TEST(EngraveOperation, FailuresInOrder) {
    Engrave nothing(nullptr);
    EXPECT_EQ(nothing.failure(), "Engrave operation has no paths to engrave");

    Engrave at_top;
    at_top.op->core().set_end_depth(0);
    EXPECT_EQ(at_top.failure(), "End depth must be negative (below stock surface)");

    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        std::optional<double> end, dpp, h_feed;
        std::string message;
    };
    // Each row spoils one value and keeps the other two valid, so the message can be traced to
    // that value. A NaN end depth gets the start depth message, not the one an end depth of 0 gets
    // above.
    for (const Case& c : {
             Case{"no feed", -1.0, 0.3, std::nullopt, "Horizontal feed rate must be specified"},
             Case{"no depth of cut", -1.0, std::nullopt, 1000.0,
                  "Depth of cut must be specified and positive"},
             Case{"NaN depth of cut", -1.0, nan, 1000.0,
                  "Depth of cut must be specified and positive"},
             Case{"NaN end", nan, 0.3, 1000.0, "End depth must be below start depth"},
         }) {
        Engrave engrave;
        engrave.op->core().set_end_depth(c.end);
        engrave.op->core().set_depth_of_cut(c.dpp);
        engrave.op->core().set_h_feed_rate(c.h_feed);
        EXPECT_EQ(engrave.failure(), c.message) << c.what;
    }

    Engrave presetless;
    presetless.op->core().set_tool_preset_id(std::nullopt);
    EXPECT_EQ(presetless.failure(), "Operation must have a tool preset");
    // Created outside the fixture, so it belongs to no project.
    auto detached = EngraveOperation::create(Uuid::new_v4(), "Loose");
    EXPECT_EQ(detached->generate().error().message(),
              "Operation must be associated with a project");
}

TEST(EngraveOperation, FootprintAndSlots) {
    Engrave engrave(square_edge(0, 0, 20), test_support::flat_tool(2));
    auto footprint = engrave.op->footprint();
    ASSERT_TRUE(footprint.has_value() && footprint->has_value());
    // A 2 mm band round the square: 22² − 18² plus the rounded corners' lack.
    double area = 0;
    // The band is an outer ring with a hole; the areas are signed so that the hole subtracts from
    // the sum.
    for (const auto& p : (*footprint)->polygons()) {
        area += p.signed_area();
    }
    // 484 - 324 = 160, less 4 - pi = 0.86 for the four outer corners rounded at radius 1, gives
    // about 159.14. The inner corners stay sharp.
    EXPECT_NEAR(area, 22 * 22 - 18 * 18 - (4 - std::numbers::pi), 0.05);

    // A preset without a tool still engraves, but covers nothing.
    Engrave toolless;
    auto empty =
        tool::ToolPreset::create(Uuid::new_v4(), "empty", std::nullopt, nullptr, std::nullopt);
    toolless.project->add_tool_preset(empty);
    toolless.op->core().set_tool_preset_id(empty->id());
    EXPECT_EQ(toolless.groups().size(), 4u);
    // The outer result holds a value and the optional inside it is empty: having no footprint is
    // not an error.
    EXPECT_FALSE(toolless.op->footprint()->has_value());

    EXPECT_EQ(operation::operation_type_name(*engrave.op), "engrave");
    EXPECT_TRUE(engrave.op->extra_common_descriptors().empty());
    std::vector<std::string> keys;
    for (const auto& d : engrave.op->extra_property_descriptors()) {
        keys.push_back(d.name);
    }
    // The comparison covers the order as well as the names, so moving a descriptor fails here.
    EXPECT_EQ(keys, (std::vector<std::string>{"startDepth", "stepover", "direction", "finishPass",
                                              "springPass", "clearShoulders", "entriesInWaste",
                                              "coolant", "opEntryStrategy"}));
    // Relies on the depth of cut being the last descriptor in the full list.
    EXPECT_EQ(engrave.op->property_descriptors().back().doc,
              "Maximum depth removed per pass (required for engrave) (mm)");
}

}  // namespace
}  // namespace rid_uri::project::engrave_operation_test
