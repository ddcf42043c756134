#pragma once
// The spoilboard's row of alignment-pin holes for two-sided jobs: the row's
// settings, their check against the machine's origin, and the pair of holes a
// stock of given size sits on.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace lib_pins {

// The row prepared for geometry: distinct holes in ascending order (at most
// ten), clearances never negative. Lengths in mm.
struct NormalizedPinRow {
    std::vector<double> holes;
    double row_y = 0.0;
    double edge = 0.0;
    double diameter = 0.0;
    double fit = 0.0;
    double depth = 0.0;
    double overcut = 0.0;

    // The radius of the hole a dowel slips into: (diameter + fit) / 2.
    double pin_radius() const;
};

// The row as the machine's settings hold it. A value-initialised row is the
// default row: nine holes 145 mm apart on the line Y 20 for 6 mm dowels.
struct PinRow {
    // Hole positions along the row (machine X); fewer than two means no row.
    std::vector<int32_t> holes{58, 203, 348, 493, 638, 783, 928, 1073, 1218};
    double row_y = 20.0;    // the row's line on the machine (Y)
    double edge = 20.0;     // from a board's bottom edge up to its pin holes
    double diameter = 6.0;  // dowel diameter
    double fit = 0.1;       // slip-fit clearance in either hole
    double depth = 10.0;    // depth of the spoilboard's holes
    double overcut = 0.1;   // how far a board's pin holes are cut past it

    static PinRow default_row() { return PinRow{}; }

    // Distinct holes, ascending, the ten smallest; a negative or NaN fit or
    // overcut becomes 0.
    NormalizedPinRow sorted_holes() const;

    // Nothing when the row is usable (or there is no row), else the reason
    // the row cannot hold a board on the machine.
    static std::optional<std::string> check(const NormalizedPinRow& row);
};

// A rectangle in the stock's own frame (x from its left side, y from its
// bottom edge) that the pins must keep clear of.
struct PinObstacle {
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;
};

// The half spacing of the widest pair of the row's holes that a stock W wide
// and H high takes, its pin holes `edge` up from its bottom edge and centred
// on it; nothing when no pair fits.
std::optional<double> pin_pair_for_stock(const NormalizedPinRow& row, double width, double height,
                                         std::span<const PinObstacle> obstacles);

// Whether two of the holes lie 2 hs apart with their midpoint at least W / 2
// from the machine's origin, so that a stock centred between them stays on
// the machine.
bool pair_with_spacing(std::span<const double> holes, double width, double half_spacing);

// The numbers of the check messages: `decimals` fraction digits, rounded half
// up on the shortest digits, the minus sign kept for -0.0.
std::string format_fixed(double value, int decimals);

// Digit values 0 to 9 as their characters.
std::string digits_to_text(std::span<const uint8_t> digits);

}  // namespace lib_pins
