// Real layers from gerbv's examples against gerbv's own 1000-dpi raster (see
// data/gerbv/README.txt for the command): extents within a pixel and copper
// area within a percent. They show the three faults of older files mended:
// coordinate-only statements after D01 (6_vbat), the deprecated G70 and FS
// forms (top-cop, rs232_cm) and the voids of poured copper (cslk, whose
// outer rings alone would hold five times the copper).

#include <gtest/gtest.h>

#include "support.hpp"

namespace lib_gerber::real_files_test {
namespace {

constexpr double kPixel = 0.0254;

struct RasterCase {
    const char* file;
    const char* window;  // gerbv's -O origin and -W size, inches
    test::Extents raster;
    double raster_area;  // mm²
};

TEST(RealFiles, ExtentsAndAreaMatchTheRaster) {
    const RasterCase cases[] = {
        {"cslk.gbx", "-O '0;-0.1' -W '4x2.6'", {0.8890, -0.0762, 97.9170, 61.7220}, 435.9056},
        {"top-cop.gbx", "-O '0;0' -W '4x3.2'", {0.7366, 0.8636, 99.8220, 79.6290}, 2366.2940},
        {"rs232_cm.top", "-O '0;0' -W '1.2x0.7'", {1.1176, 2.3368, 27.9400, 16.0020}, 131.2494},
    };
    for (const RasterCase& c : cases) {
        SCOPED_TRACE(c.file);
        const GerberLayer layer =
            test::parse_ok(test::read_data_file(std::string("gerbv/") + c.file));
        const auto& shapes = test::copper(layer);
        ASSERT_FALSE(shapes.empty());
        const test::Extents e = test::copper_extents(shapes);
        EXPECT_NEAR(e.min_x, c.raster.min_x, kPixel);
        EXPECT_NEAR(e.min_y, c.raster.min_y, kPixel);
        EXPECT_NEAR(e.max_x, c.raster.max_x, kPixel);
        EXPECT_NEAR(e.max_y, c.raster.max_y, kPixel);
        EXPECT_NEAR(test::copper_area(shapes), c.raster_area, 0.01 * c.raster_area);
        EXPECT_EQ(layer.flashes_without_aperture, 0u);
        EXPECT_TRUE(layer.warnings.empty());
    }
}

TEST(RealFiles, NegativeImageIsTheExtentLessTheFeatures) {
    // 6_vbat.gbr is %IPNEG%: the copper is the extent of everything drawn
    // less the positive image. Its dark features (gerbv's raster of them:
    // -O '11.7;9.6' -W '3.0x4.3', extents (300.2534, 246.4308) to
    // (371.7290, 349.5548), 1516.3292 mm²) lie inside the frame drawn in
    // clear polarity with the 0.004 inch pen D101 from (8.863, 4.150) to
    // (17.138, 15.850) inches.
    const GerberLayer layer = test::parse_ok(test::read_data_file("gerbv/6_vbat.gbr"));
    const auto& shapes = test::copper(layer);
    ASSERT_FALSE(shapes.empty());
    const test::Extents e = test::copper_extents(shapes);
    const double inch = 25.4;
    const test::Extents frame{(8.863 - 0.002) * inch, (4.150 - 0.002) * inch,
                              (17.138 + 0.002) * inch, (15.850 + 0.002) * inch};
    EXPECT_NEAR(e.min_x, frame.min_x, 1e-9);
    EXPECT_NEAR(e.min_y, frame.min_y, 1e-9);
    EXPECT_NEAR(e.max_x, frame.max_x, 1e-9);
    EXPECT_NEAR(e.max_y, frame.max_y, 1e-9);
    const double frame_area = (frame.max_x - frame.min_x) * (frame.max_y - frame.min_y);
    EXPECT_NEAR(test::copper_area(shapes), frame_area - 1516.3292, 0.01 * 1516.3292);
}

TEST(RealFiles, ApertureMacrosImport) {
    // Raster: -O '-0.1;-0.1' -W '10.2x10.2'. Every macro draws, the vector
    // line (2), the lower-left line (22), the moiré and the thermal
    // included, all inside the drawn frame; the polygon after
    // "%ADD15OUTLINE*% " with its trailing space is defined.
    const GerberLayer layer = test::parse_ok(test::read_data_file("gerbv/am-test.gbx"));
    const auto& shapes = test::copper(layer);
    ASSERT_FALSE(shapes.empty());
    const test::Extents e = test::copper_extents(shapes);
    EXPECT_NEAR(e.min_x, -0.8128, kPixel);
    EXPECT_NEAR(e.min_y, -0.8382, kPixel);
    EXPECT_NEAR(e.max_x, 254.8382, kPixel);
    EXPECT_NEAR(e.max_y, 254.8128, kPixel);
    EXPECT_EQ(layer.flashes_without_aperture, 0u);
    EXPECT_TRUE(layer.warnings.empty());
}

TEST(RealFiles, MalformedApertureFailsTheParse) {
    // Its aperture 125 reads "0.03260.326".
    auto layer = parse_gerber(test::read_data_file("gerbv/ekf2-l1.grb"));
    ASSERT_FALSE(layer.has_value());
    EXPECT_EQ(layer.error().to_string(),
              "line 98: aperture definition %ADD125R,0.03260.326*%: invalid number '0.03260.326'");
}

}  // namespace
}  // namespace lib_gerber::real_files_test
