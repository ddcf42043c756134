// Real icons (Debian's adwaita-icon-theme) import to the size that
// svgelements measures on the same drawings (tests/data/adwaita/boxes.txt),
// and their circles come back as exact arcs.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lib_polygon/bounding_box.hpp"
#include "lib_polygon/circular_arc.hpp"
#include "rid_uri/loader/svg_import.hpp"

namespace rid_uri::loader::loader_svg_real_files_test {
namespace {

namespace fs = std::filesystem;

const fs::path kOwnIcons = fs::path(VELLORAN_TEST_DATA) / "adwaita";
// The reader's own icon fixtures, beside this module.
const fs::path kReaderIcons =
    fs::path(VELLORAN_TEST_DATA).parent_path().parent_path().parent_path() / "lib-svg" / "tests" /
    "data" / "adwaita";

lib_polygon::BoundingBox box_of(const ImportedSvg& svg) {
    auto box = lib_polygon::BoundingBox::inverted();
    for (const auto& [id, p] : svg.paths) {
        for (const path::PathSegment& s : *p->segments()) {
            box.include(s.start.x, s.start.y);
            box.include(s.end.x, s.end.y);
            if (s.is_arc()) {
                const auto arc = lib_polygon::CircularArc::create(s.center.x, s.center.y, s.radius,
                                                                  s.start_angle, s.sweep);
                EXPECT_TRUE(arc.has_value());
                const auto b = arc->bounds();
                box.include(b.min_x, b.min_y);
                box.include(b.max_x, b.max_y);
            }
        }
    }
    return box;
}

TEST(SvgRealFiles, IconSizesEqualSvgelements) {
    std::ifstream table(kOwnIcons / "boxes.txt");
    std::string line;
    int files = 0;
    while (std::getline(table, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream row(line);
        std::string name;
        double width = 0;
        double height = 0;
        double mm_per_px = 0;
        row >> name >> width >> height >> mm_per_px;
        const fs::path file = fs::exists(kOwnIcons / name) ? kOwnIcons / name : kReaderIcons / name;
        const auto svg = import_svg(file, false);
        ASSERT_TRUE(svg.has_value()) << name << ": " << svg.error().message();
        const auto box = box_of(*svg);
        EXPECT_NEAR(box.min_x, 0.0, 1e-9) << name;
        EXPECT_NEAR(box.min_y, 0.0, 1e-9) << name;
        EXPECT_NEAR(box.max_x - box.min_x, width * mm_per_px, 0.01) << name;
        EXPECT_NEAR(box.max_y - box.min_y, height * mm_per_px, 0.01) << name;
        ++files;
    }
    EXPECT_GE(files, 8);
}

TEST(SvgRealFiles, IconCirclesAreExactArcs) {
    // The head of user-info-symbolic, "M6 0a3 3 0 100 6 3 3 0 000-6z": two
    // half circles of radius 3 about one centre at x = 6 (kept in place), in
    // pixels of 1/96 inch.
    constexpr double px = 25.4 / 96.0;
    const auto svg = import_svg(kOwnIcons / "user-info-symbolic.svg", true);
    ASSERT_TRUE(svg.has_value()) << svg.error().message();
    std::vector<path::PathSegment> halves;
    for (const auto& [id, p] : svg->paths) {
        for (const path::PathSegment& s : *p->segments()) {
            if (s.is_arc() && std::abs(s.radius - 3 * px) < 0.01) {
                halves.push_back(s);
            }
        }
    }
    ASSERT_EQ(halves.size(), 2u);
    for (const path::PathSegment& s : halves) {
        EXPECT_NEAR(s.center.x, 6 * px, 1e-12);
        EXPECT_NEAR(s.center.y, halves[0].center.y, 1e-12);
        EXPECT_NEAR(s.radius, 3 * px, 1e-12);
        EXPECT_NEAR(std::abs(s.sweep), lib_polygon::kTwoPi / 2, 1e-12);
        for (const auto& q : {s.start, s.end}) {
            EXPECT_NEAR(std::hypot(q.x - s.center.x, q.y - s.center.y), 3 * px, 1e-12);
        }
    }
    EXPECT_NEAR(halves[0].start.x, halves[1].end.x, 1e-12);
    EXPECT_NEAR(halves[0].end.x, halves[1].start.x, 1e-12);
}

}  // namespace
}  // namespace rid_uri::loader::loader_svg_real_files_test
