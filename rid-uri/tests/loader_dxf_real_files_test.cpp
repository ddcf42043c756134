// Real drawings (LibreCAD's part library and files written by ezdxf, one as
// a drawing program's mirror writes it) import to the box that ezdxf
// measures on the same curves (tests/data/dxf/extents.txt).

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "lib_polygon/bounding_box.hpp"
#include "lib_polygon/circular_arc.hpp"
#include "rid_uri/loader/dxf_document.hpp"
#include "rid_uri/loader/dxf_import.hpp"

namespace rid_uri::loader::loader_dxf_real_files_test {
namespace {

// Binary mode keeps CR LF line ends as they stand in the drawing. A file that does not open gives
// an empty string, so a missing table shows up as zero rows at the final count.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Straight edges by their ends, arcs at their true extent.
lib_polygon::BoundingBox box_of(const DxfGeometry& geometry) {
    auto box = lib_polygon::BoundingBox::inverted();
    for (const DxfLine& l : geometry.lines) {
        box.include(l.x1, l.y1);
        box.include(l.x2, l.y2);
    }
    for (const DxfPath& p : geometry.paths) {
        const auto& v = p.path.vertices;
        for (std::size_t i = 0; i < v.size(); ++i) {
            box.include(v[i].x, v[i].y);
            // Slot i belongs to the edge from vertex i to vertex i + 1, so the last slot has to be
            // straight: an active one there would read v[i + 1] past the end.
            const lib_polygon::EdgeArc& slot = p.path.edge_arcs[i];
            if (!slot.is_active()) {
                continue;
            }
            const lib_polygon::Vec2 c = slot.center;
            const double sweep = lib_polygon::sweep_angle(v[i], v[i + 1], c, slot.clockwise);
            const auto arc =
                lib_polygon::CircularArc::create(c.x, c.y, std::hypot(v[i].x - c.x, v[i].y - c.y),
                                                 std::atan2(v[i].y - c.y, v[i].x - c.x), sweep);
            EXPECT_TRUE(arc.has_value());
            // An arc can bulge past both its ends: a half circle from (0, 0) to (2, 0) about (1,
            // 0) reaches y = 1 or y = -1, which the vertices alone would miss.
            const auto b = arc->bounds();
            box.include(b.min_x, b.min_y);
            box.include(b.max_x, b.max_y);
        }
    }
    return box;
}

TEST(DxfRealFiles, BoxesEqualEzdxfExtents) {
    const std::filesystem::path dir = std::filesystem::path(VELLORAN_TEST_DATA) / "dxf";
    std::istringstream table(read_file(dir / "extents.txt"));
    std::string line;
    int files = 0;
    while (std::getline(table, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream row(line);
        std::string name;
        double scale = 0;
        lib_polygon::BoundingBox want;
        // The fields are split at blanks, so a file name in the table cannot hold one. The box is
        // compared after scaling.
        row >> name >> scale >> want.min_x >> want.min_y >> want.max_x >> want.max_y;
        const DxfDocument doc = read_dxf_document(read_file(dir / name));
        EXPECT_NEAR(dxf_unit_scale(doc), scale, 1e-12) << name;
        const auto geometry = import_dxf_entities(doc.entities, dxf_unit_scale(doc), doc.blocks);
        // This ends the whole test, since the geometry is read right below; the EXPECT lines let
        // the remaining files run.
        ASSERT_TRUE(geometry.has_value()) << name << ": " << geometry.error();
        EXPECT_FALSE(geometry->paths.empty() && geometry->lines.empty()) << name;
        const auto got = box_of(*geometry);
        EXPECT_NEAR(got.min_x, want.min_x, 0.01) << name;
        EXPECT_NEAR(got.min_y, want.min_y, 0.01) << name;
        EXPECT_NEAR(got.max_x, want.max_x, 0.01) << name;
        EXPECT_NEAR(got.max_y, want.max_y, 0.01) << name;
        ++files;
    }
    // Without this count an empty or shortened table would pass, as the loop would compare
    // nothing.
    EXPECT_GE(files, 9);
}

}  // namespace
}  // namespace rid_uri::loader::loader_dxf_real_files_test
