// The standard apertures drawn as the format defines them: a line drawn
// with a rectangle sweeps the rectangle, the hole of C, R, O and P is a hole
// in the flash, P turns by its rotation, and a file that states no unit is
// read in inches. Each expected area and box is worked out from the file's
// numbers; round shapes are 48-gons with a vertex on each axis.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "support.hpp"

namespace lib_gerber::standard_apertures_test {
namespace {

using test::copper;

// Millimetres with three decimals: X1000 is 1 mm.
const std::string kHead = "%FSLAX33Y33*%%MOMM*%";

// The area of the 48-gon inscribed in a circle of radius r.
double circle_area(double r) {
    return 24.0 * r * r * std::sin(2.0 * std::numbers::pi / 48.0);
}

TEST(StandardApertures, DrawAsTheFormatDefinesThem) {
    const double root_half = std::sqrt(0.5);
    const struct {
        const char* what;
        std::string file;
        double area;
        test::Extents box;
        std::vector<std::string> warnings;
    } cases[] = {
        // A 2 x 1 rectangle swept 3 right and 4 up: the rectangle, plus its
        // height times the run and its width times the rise.
        {"a rectangle swept along a slanted line",
         kHead + "%ADD10R,2X1*%D10*X0Y0D02*X3000Y4000D01*",
         2.0 + 3.0 * 1.0 + 4.0 * 2.0,
         {-1, -0.5, 4, 4.5},
         {}},
        {"a rectangle swept along a horizontal line",
         kHead + "%ADD10R,2X1*%D10*X0Y0D02*X10000Y0D01*",
         2.0 + 10.0 * 1.0,
         {-1, -0.5, 11, 0.5},
         {}},
        // Holes of diameter 1 in the middle of each template's flash.
        {"a round pad with a hole",
         kHead + "%ADD10C,2X1*%D10*X0Y0D03*",
         circle_area(1.0) - circle_area(0.5),
         {-1, -1, 1, 1},
         {}},
        {"a rectangular pad with a hole",
         kHead + "%ADD10R,4X2X1*%D10*X0Y0D03*",
         8.0 - circle_area(0.5),
         {-2, -1, 2, 1},
         {}},
        // The obround's ends are the halves of one 48-gon of radius 1.
        {"an obround pad with a hole",
         kHead + "%ADD10O,4X2X1*%D10*X0Y0D03*",
         2.0 * 2.0 + circle_area(1.0) - circle_area(0.5),
         {-2, -1, 2, 1},
         {}},
        {"a square polygon pad with a hole",
         kHead + "%ADD10P,4X4X0X1*%D10*X0Y0D03*",
         8.0 - circle_area(0.5),
         {-2, -2, 2, 2},
         {}},
        // The hole leaves what lies beneath it: a smaller pad under it shows.
        {"a pad seen through a hole",
         kHead + "%ADD10C,0.5*%%ADD11C,2X1*%D10*X0Y0D03*D11*X0Y0D03*",
         circle_area(1.0) - circle_area(0.5) + circle_area(0.25),
         {-1, -1, 1, 1},
         {}},
        // A square of circumradius 1 turned by 45 degrees stands on a side.
        {"a polygon turned by its rotation",
         kHead + "%ADD10P,2X4X45*%D10*X0Y0D03*",
         2.0,
         {-root_half, -root_half, root_half, root_half},
         {}},
        {"a triangle turned a quarter",
         kHead + "%ADD10P,2X3X90*%D10*X0Y0D03*",
         0.75 * std::sqrt(3.0),
         {-std::sqrt(0.75), -0.5, std::sqrt(0.75), 1},
         {}},
        // No %MO: inches. A 0.1 inch square pad one inch along x.
        {"a file that states no unit",
         "%FSLAX24Y24*%%ADD10R,0.1X0.1*%D10*X10000Y0D03*",
         2.54 * 2.54,
         {25.4 - 1.27, -1.27, 25.4 + 1.27, 1.27},
         {kNoUnitWarning}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const GerberLayer layer = test::parse_ok(c.file);
        const auto& shapes = copper(layer);
        ASSERT_FALSE(shapes.empty());
        EXPECT_NEAR(test::copper_area(shapes), c.area, 1e-9);
        const test::Extents box = test::copper_extents(shapes);
        EXPECT_NEAR(box.min_x, c.box.min_x, 1e-9);
        EXPECT_NEAR(box.min_y, c.box.min_y, 1e-9);
        EXPECT_NEAR(box.max_x, c.box.max_x, 1e-9);
        EXPECT_NEAR(box.max_y, c.box.max_y, 1e-9);
        EXPECT_EQ(layer.warnings, c.warnings);
    }
}

}  // namespace
}  // namespace lib_gerber::standard_apertures_test
