#include "lib_pins/pin_row.hpp"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace lib_pins::pin_row_test {
namespace {

TEST(PinRow, DefaultRowNormalisesAndPassesItsCheck) {
    const NormalizedPinRow row = PinRow::default_row().sorted_holes();
    EXPECT_EQ(row.holes, (std::vector<double>{58, 203, 348, 493, 638, 783, 928, 1073, 1218}));
    EXPECT_EQ(row.row_y, 20.0);
    EXPECT_EQ(row.edge, 20.0);
    EXPECT_EQ(row.diameter, 6.0);
    EXPECT_EQ(row.fit, 0.1);
    EXPECT_EQ(row.depth, 10.0);
    EXPECT_EQ(row.overcut, 0.1);
    EXPECT_DOUBLE_EQ(row.pin_radius(), 3.05);
    EXPECT_EQ(PinRow::check(row), std::nullopt);
}

TEST(PinRow, SortedHolesKeepTheTenSmallestDistinctHoles) {
    PinRow pins;
    pins.holes = {203, 58, 58, 1218};
    for (int32_t h = 1300; h <= 2300; h += 100) {
        pins.holes.push_back(h);  // eleven more above 1218
    }
    pins.fit = -0.5;
    pins.overcut = std::numeric_limits<double>::quiet_NaN();
    const NormalizedPinRow row = pins.sorted_holes();
    EXPECT_EQ(row.holes,
              (std::vector<double>{58, 203, 1218, 1300, 1400, 1500, 1600, 1700, 1800, 1900}));
    EXPECT_EQ(row.fit, 0.0);
    EXPECT_EQ(row.overcut, 0.0);

    pins.holes = {5, -3, 5};
    EXPECT_EQ(pins.sorted_holes().holes, (std::vector<double>{-3, 5}));
}

TEST(PinRow, CheckMessages) {
    struct Case {
        int32_t first_hole;
        double row_y;
        double edge;
        const char* message;
    };
    const Case cases[] = {
        {2, 20, 20, "the hole at X 2.0 runs past the machine's origin"},
        {58, 3, 20, "the row at Y 3.0 runs past the machine's origin"},
        {58, 10, 20, "a board's bottom edge would sit at Y -10.0, past the machine's origin"},
        {58, 20, 3, "a 6.10 mm hole 3.0 mm up a board runs off its bottom edge"},
    };
    for (const Case& c : cases) {
        PinRow pins;
        pins.holes = {c.first_hole, 1000};
        pins.row_y = c.row_y;
        pins.edge = c.edge;
        EXPECT_EQ(PinRow::check(pins.sorted_holes()), c.message);
    }

    // No row to check, and NaN makes every comparison pass.
    PinRow single;
    single.holes = {1};
    single.row_y = 0;
    EXPECT_EQ(PinRow::check(single.sorted_holes()), std::nullopt);
    PinRow nan_row;
    nan_row.diameter = std::numeric_limits<double>::quiet_NaN();
    nan_row.row_y = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(PinRow::check(nan_row.sorted_holes()), std::nullopt);
}

TEST(PinPair, WidestPairTheStockTakes) {
    const NormalizedPinRow row = PinRow::default_row().sorted_holes();
    // 290 leaves 5 mm to the sides; 145 fits between holes 203 and 348, whose
    // midpoint 275.5 keeps the stock's left side off the origin.
    EXPECT_EQ(pin_pair_for_stock(row, 300, 100, {}), 72.5);
    // Holes 58 and 928 would put the left side past the origin; 203 and 1073 do not.
    EXPECT_EQ(pin_pair_for_stock(row, 1000, 100, {}), 435.0);
}

TEST(PinPair, ObstaclesRuleOutSpacingsWhoseClearanceTheyCross) {
    const NormalizedPinRow row = PinRow::default_row().sorted_holes();
    // The left pin of spacing 870 sits at x 65; its clearance spans 54.95 to 75.05.
    const PinObstacle inside[] = {{75, 0, 10, 10}};
    EXPECT_EQ(pin_pair_for_stock(row, 1000, 100, inside), 362.5);
    const PinObstacle touching[] = {{75.05, 0, 10, 10}};
    EXPECT_EQ(pin_pair_for_stock(row, 1000, 100, touching), 435.0);
    const PinObstacle below[] = {{60, -20, 10, 10.0 - 1.0}};
    EXPECT_EQ(pin_pair_for_stock(row, 1000, 100, below), 435.0);
}

TEST(PinPair, NoPairForAShortStockABadRowOrASingleHole) {
    const NormalizedPinRow row = PinRow::default_row().sorted_holes();
    const double least = row.edge + row.pin_radius();
    EXPECT_EQ(pin_pair_for_stock(row, 300, least - 2e-9, {}), std::nullopt);
    EXPECT_EQ(pin_pair_for_stock(row, 300, least - 0.5e-9, {}), 72.5);
    // Narrower than two edges plus the smallest spacing.
    EXPECT_EQ(pin_pair_for_stock(row, 150, 100, {}), std::nullopt);

    PinRow bad;
    bad.edge = 25;
    EXPECT_EQ(pin_pair_for_stock(bad.sorted_holes(), 300, 100, {}), std::nullopt);

    PinRow single;
    single.holes = {100};
    EXPECT_EQ(pin_pair_for_stock(single.sorted_holes(), 300, 100, {}), std::nullopt);
}

TEST(PinPair, PairWithSpacing) {
    const std::vector<double> holes{58, 203, 348};
    EXPECT_TRUE(pair_with_spacing(holes, 300, 72.5));
    EXPECT_FALSE(pair_with_spacing(holes, 600, 72.5));  // midpoints 130.5, 275.5 < 300
    EXPECT_TRUE(pair_with_spacing(holes, 400, 145));    // 58 and 348, midpoint 203
    EXPECT_FALSE(pair_with_spacing(holes, 410, 145));
    EXPECT_FALSE(pair_with_spacing(holes, 300, 100));
    EXPECT_FALSE(pair_with_spacing(std::vector<double>{58}, 0, 0));
    const double big = std::numeric_limits<double>::max();
    EXPECT_TRUE(pair_with_spacing(std::vector<double>{big * 0.75, big * 0.75}, big, 0));
}

TEST(PinText, FormatFixedAndDigits) {
    EXPECT_EQ(format_fixed(58, 1), "58.0");
    EXPECT_EQ(format_fixed(6.1, 2), "6.10");
    EXPECT_EQ(format_fixed(0.05, 1), "0.1");
    EXPECT_EQ(format_fixed(0.25, 1), "0.3");
    EXPECT_EQ(format_fixed(0.35, 1), "0.4");
    EXPECT_EQ(format_fixed(0.96, 1), "1.0");
    EXPECT_EQ(format_fixed(9.96, 1), "10.0");
    EXPECT_EQ(format_fixed(-0.01, 1), "-0.0");
    EXPECT_EQ(format_fixed(-2, 1), "-2.0");
    EXPECT_EQ(format_fixed(std::numeric_limits<double>::infinity(), 1), "Infinity");
    const uint8_t digits[] = {0, 4, 9};
    EXPECT_EQ(digits_to_text(digits), "049");
}

}  // namespace
}  // namespace lib_pins::pin_row_test
