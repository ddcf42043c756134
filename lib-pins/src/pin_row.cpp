#include "lib_pins/pin_row.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <compare>
#include <limits>

#include "lib_base/number_text.hpp"

namespace lib_pins {
namespace {

// At most this many holes take part: 45 spacings of 45 pairs each.
constexpr size_t kMaxHoles = 10;
constexpr double kTolerance = 1e-9;

// Each pin keeps a square clear around it that reaches 7 mm past its hole;
// summed in this order so that the square's sides are exactly reproducible.
double clearance_half_side(double radius) {
    return radius + 3.0 + 1.0 + 3.0;
}

bool overlaps(const PinObstacle& o, double left, double bottom, double right, double top) {
    return o.x < right && left < o.x + o.width && o.y < top && bottom < o.y + o.height;
}

bool clear_of_obstacles(std::span<const PinObstacle> obstacles, double radius, double edge,
                        double left_pin_x, double right_pin_x) {
    const double half = clearance_half_side(radius);
    for (const double x : {left_pin_x, right_pin_x}) {
        for (const PinObstacle& o : obstacles) {
            if (overlaps(o, x - half, edge - half, x + half, edge + half)) {
                return false;
            }
        }
    }
    return true;
}

double midpoint(double a, double b) {
    constexpr double kHalfMax = std::numeric_limits<double>::max() * 0.5;
    if (std::fabs(a) > kHalfMax || std::fabs(b) > kHalfMax) {
        return a * 0.5 + b * 0.5;
    }
    return (a + b) * 0.5;
}

}  // namespace

double NormalizedPinRow::pin_radius() const {
    return (diameter + fit) * 0.5;
}

NormalizedPinRow PinRow::sorted_holes() const {
    std::vector<int32_t> kept = holes;
    std::sort(kept.begin(), kept.end());
    kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
    if (kept.size() > kMaxHoles) {
        kept.resize(kMaxHoles);
    }
    NormalizedPinRow row;
    row.holes.assign(kept.begin(), kept.end());
    row.row_y = row_y;
    row.edge = edge;
    row.diameter = diameter;
    row.depth = depth;
    row.fit = fit > 0.0 ? fit : 0.0;
    row.overcut = overcut > 0.0 ? overcut : 0.0;
    return row;
}

std::optional<std::string> PinRow::check(const NormalizedPinRow& row) {
    if (row.holes.size() < 2) {
        return std::nullopt;
    }
    const double r = row.pin_radius();
    if (r > row.holes.front()) {
        return "the hole at X " + format_fixed(row.holes.front(), 1) +
               " runs past the machine's origin";
    }
    if (r > row.row_y) {
        return "the row at Y " + format_fixed(row.row_y, 1) + " runs past the machine's origin";
    }
    if (row.edge > row.row_y) {
        return "a board's bottom edge would sit at Y " + format_fixed(row.row_y - row.edge, 1) +
               ", past the machine's origin";
    }
    if (r > row.edge) {
        return "a " + format_fixed(row.diameter + row.fit, 2) + " mm hole " +
               format_fixed(row.edge, 1) + " mm up a board runs off its bottom edge";
    }
    return std::nullopt;
}

std::optional<double> pin_pair_for_stock(const NormalizedPinRow& row, double width, double height,
                                         std::span<const PinObstacle> obstacles) {
    if (PinRow::check(row)) {
        return std::nullopt;
    }
    const double r = row.pin_radius();
    if (height + kTolerance < row.edge + r) {
        return std::nullopt;
    }
    std::vector<double> spacings;
    for (size_t i = 0; i < row.holes.size(); ++i) {
        for (size_t j = i + 1; j < row.holes.size(); ++j) {
            const double s = row.holes[j] - row.holes[i];
            const bool known = std::any_of(spacings.begin(), spacings.end(), [s](double k) {
                return std::bit_cast<uint64_t>(k) == std::bit_cast<uint64_t>(s);
            });
            if (!known) {
                spacings.push_back(s);
            }
        }
    }
    std::sort(spacings.begin(), spacings.end(),
              [](double a, double b) { return std::strong_order(a, b) > 0; });
    for (const double s : spacings) {
        const double hs = 0.5 * s;
        const double centre = width * 0.5;
        if (centre - hs < row.edge) {
            continue;
        }
        if (!obstacles.empty() &&
            !clear_of_obstacles(obstacles, r, row.edge, centre - hs, centre + hs)) {
            continue;
        }
        if (pair_with_spacing(row.holes, width, hs)) {
            return hs;
        }
    }
    return std::nullopt;
}

bool pair_with_spacing(std::span<const double> holes, double width, double half_spacing) {
    if (holes.size() < 2) {
        return false;
    }
    for (size_t i = 0; i < holes.size(); ++i) {
        for (size_t j = i + 1; j < holes.size(); ++j) {
            if (std::fabs(holes[j] - holes[i] - 2.0 * half_spacing) < kTolerance &&
                midpoint(holes[i], holes[j]) >= width * 0.5 - kTolerance) {
                return true;
            }
        }
    }
    return false;
}

std::string format_fixed(double value, int decimals) {
    return lib_base::format_fixed_half_up(value, decimals);
}

std::string digits_to_text(std::span<const uint8_t> digits) {
    std::string text;
    text.reserve(digits.size());
    for (const uint8_t d : digits) {
        text.push_back(static_cast<char>('0' + d));
    }
    return text;
}

}  // namespace lib_pins
