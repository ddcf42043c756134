// What an "op:" action makes before it asks the server anything: the kind
// matched loosely against the server's types, and the operations the
// selected paths give, a path nested in another selected path's box being
// an island of it.

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "velloran_ui_app/controllers/operations.hpp"

namespace velloran_ui_app::operation_targets_test {
namespace {

using namespace controllers::operations;
using records::OperationTypeDto;
using records::PathRefDto;

OperationTypeDto type(std::string id, std::string display_name) {
    OperationTypeDto t;
    t.type = std::move(id);
    t.display_name = std::move(display_name);
    return t;
}

TEST(OperationKinds, AToolBarNameReachesTheSnakeCaseTypeAndAnUnknownOneNothing) {
    const std::vector<OperationTypeDto> types{
        type("pocket", "Pocket"), type("clear_outside", "Clear Outside"), type("vcarve", "V-Carve"),
        type("laser_fill", "Laser Fill"),
        // Matched by its display name when no id matches.
        type("engrave", "Laser Engrave Legacy")};
    struct Case {
        std::string kind;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases{
        {"ClearOutside", "clear_outside"},
        {"clear outside", "clear_outside"},
        {"clear_outside", "clear_outside"},
        {"CLEAR-OUTSIDE", "clear_outside"},
        {"VCarve", "vcarve"},
        {"V-Carve", "vcarve"},
        {"LaserFill", "laser_fill"},
        {"Pocket", "pocket"},
        {"LaserEngraveLegacy", "engrave"},
        {"Helix", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto found = resolve_operation_type(types, c.kind);
        EXPECT_EQ(found ? std::optional(found->type) : std::nullopt, c.expected) << c.kind;
    }
    EXPECT_EQ(normalise_kind_name("Clear Outside_2!"), "clearoutside2");
}

TEST(OperationKinds, AnExactIdWinsOverAnEarlierLooseMatch) {
    const std::vector<OperationTypeDto> types{type("laserfill", "Laser Fill (old)"),
                                              type("laser_fill", "Laser Fill")};
    EXPECT_EQ(resolve_operation_type(types, "laser_fill")->type, "laser_fill");
    EXPECT_EQ(resolve_operation_type(types, "LaserFill")->type, "laserfill");
}

PathRefDto ref(std::string part, std::string path) {
    return PathRefDto{std::move(part), std::move(path)};
}

TEST(OperationTargetsTable, NestingMakesIslandsOnlyWhereTheKindSupportsThem) {
    const PathRefDto a = ref("part", "a");
    const PathRefDto b = ref("part", "b");
    const PathRefDto c = ref("part", "c");
    const PathRefDto d = ref("other", "d");
    struct Case {
        std::string name;
        std::vector<PathRefDto> paths;
        std::vector<Box> boxes;
        bool islands;
        std::vector<OperationTarget> expected;
    };
    const std::vector<Case> cases{
        {"a rectangle with two shapes inside",
         {b, a, c},
         {{10, 10, 20, 20}, {0, 0, 100, 50}, {30, 10, 40, 20}},
         true,
         {{a, {b, c}}}},
        {"three nested squares",
         {a, b, c},
         {{0, 0, 90, 90}, {10, 10, 80, 80}, {20, 20, 70, 70}},
         true,
         {{a, {b, c}}}},
        {"equal boxes are no islands of each other",
         {a, b},
         {{0, 0, 10, 10}, {0, 0, 10, 10}},
         true,
         {{a, {}}, {b, {}}}},
        {"a path inside two overlapping outer paths is an island of both",
         {a, b, c},
         {{0, 0, 60, 60}, {20, 20, 80, 80}, {30, 30, 50, 50}},
         true,
         {{a, {c}}, {b, {c}}}},
        {"disjoint paths across parts, in selection order",
         {c, d, a},
         {{0, 0, 1, 1}, {5, 5, 6, 6}, {9, 9, 10, 10}},
         true,
         {{c, {}}, {d, {}}, {a, {}}}},
        {"no island support: one per path whatever the nesting",
         {a, b, c},
         {{0, 0, 90, 90}, {10, 10, 80, 80}, {20, 20, 70, 70}},
         false,
         {{a, {}}, {b, {}}, {c, {}}}},
        {"one path", {a}, {}, true, {{a, {}}}},
        {"nothing selected: one operation without geometry", {}, {}, true, {{std::nullopt, {}}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(operation_targets(c.paths, c.boxes, c.islands), c.expected) << c.name;
}

TEST(OperationTargetsTable, ABoxIsTheUnionOfItsSegmentsWithoutNaNAndZeroWithoutAny) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<records::PathSegmentDto> segments(3);
    segments[0].type = "line";
    segments[0].start = {0, 0, 0};
    segments[0].end = {10, 0, 0};
    segments[1].type = "line";
    segments[1].start = {10, 0, 0};
    segments[1].end = {10, nan, 0};
    // A half circle above the x axis from (10, 0) to (-10, 0) about the
    // origin reaches y 10.
    segments[2].type = "arc";
    segments[2].start = {10, 0, 0};
    segments[2].end = {-10, 0, 0};
    segments[2].center = records::Vec3{0, 0, 0};
    segments[2].clockwise = false;
    const Box box = path_box(segments);
    EXPECT_DOUBLE_EQ(box[0], -10);
    EXPECT_DOUBLE_EQ(box[1], 0);
    EXPECT_DOUBLE_EQ(box[2], 10);
    EXPECT_NEAR(box[3], 10, 1e-9);
    EXPECT_EQ(path_box({}), (Box{0, 0, 0, 0}));
    // Strictly smaller area: a box on the edge of another still counts.
    EXPECT_TRUE(box_inside({0, 0, 5, 10}, {0, 0, 10, 10}));
    EXPECT_FALSE(box_inside({0, 0, 10, 10}, {0, 0, 10, 10}));
    EXPECT_FALSE(box_inside({-1, 0, 5, 5}, {0, 0, 10, 10}));
}

TEST(OperationNames, SeveralMadeAtOnceAreNumberedAndDrillsSayTheirHole) {
    struct Case {
        std::string kind;
        std::vector<std::optional<double>> widths;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"Drill", {3.0}, {"Drill"}},
        {"Drill",
         {3.0, 3.0000000001, 6.35, std::nullopt},
         {"Drill 1 (\u00D83)", "Drill 2 (\u00D83)", "Drill 3 (\u00D86.35)", "Drill 4"}},
        {"Laser Fill", {std::nullopt, std::nullopt}, {"Laser Fill 1", "Laser Fill 2"}},
        {"Pocket", {}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(operation_names(c.kind, c.widths), c.expected) << c.kind;
}

}  // namespace
}  // namespace velloran_ui_app::operation_targets_test
