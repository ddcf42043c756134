#include "rid_uri/loader/svg_import.hpp"

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>

#include <gtest/gtest.h>

#include "allocation_meter.hpp"
#include "lib_svg/items.hpp"
#include "path_test_support.hpp"

namespace rid_uri::loader::loader_svg_import_test {
namespace {

namespace fs = std::filesystem;
using path::PathSegment;
using path::testing::expect_point_near;
using path::testing::path_of;
using path::testing::pt;
constexpr double kPi = std::numbers::pi;

class SvgImportTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("svg_import_" + lib_base::Uuid::new_v4().to_string());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path write(const std::string& root_attributes, const std::string& body,
                   const std::string& name = "f.svg") {
        const fs::path p = dir_ / name;
        std::ofstream(p) << "<svg xmlns=\"http://www.w3.org/2000/svg\" "
                            "xmlns:inkscape=\"http://www.inkscape.org/namespaces/inkscape\" "
                         << root_attributes << ">" << body << "</svg>";
        return p;
    }
    // Every segment of the import, whatever path holds it.
    static std::vector<PathSegment> segments(const ImportedSvg& svg) {
        std::vector<PathSegment> out;
        for (const SvgPathGroups& r : svg.path_groups) {
            const auto& s = *svg.paths.at(r.path_id)->segments();
            out.insert(out.end(), s.begin(), s.end());
        }
        return out;
    }
    std::string error_of(const fs::path& p) {
        const auto result = import_svg(p, true);
        EXPECT_FALSE(result.has_value());
        if (result) {
            return {};
        }
        EXPECT_EQ(result.error().kind(), CamError::Kind::Load);
        return result.error().message();
    }
    fs::path dir_;
};

TEST_F(SvgImportTest, WithoutViewBoxAUserUnitIsAPixelAndYIsFlipped) {
    const fs::path p =
        write("width=\"100mm\" height=\"100mm\"", "<line x1=\"0\" y1=\"0\" x2=\"96\" y2=\"0\"/>");
    const auto kept = import_svg(p, true);
    ASSERT_TRUE(kept.has_value()) << kept.error().message();
    const auto s = segments(*kept);
    ASSERT_EQ(s.size(), 1u);
    expect_point_near(s[0].start, pt(0, 100));
    expect_point_near(s[0].end, pt(25.4, 100));

    const auto moved = import_svg(p, false);
    ASSERT_TRUE(moved.has_value());
    expect_point_near(segments(*moved)[0].start, pt(0, 0));
    expect_point_near(segments(*moved)[0].end, pt(25.4, 0));
}

TEST_F(SvgImportTest, WithoutViewBoxTheSizeOnlySizesThePage) {
    // A diagonal of 96 user units from the page's top left corner: a user
    // unit is a pixel (1/96 inch) whatever unit the size is given in, so
    // the line is an inch across; the page's height, in its own unit, is
    // where the drawing's top lies.
    struct Row {
        const char* attributes;
        double height_mm;
    };
    const Row rows[] = {
        {"width=\"480px\" height=\"480px\"", 127},
        {"width=\"480\" height=\"480\"", 127},
        {"height=\"480\"", 127},
        {"width=\"480pt\" height=\"480pt\"", 480 * 25.4 / 72},
        {"width=\"210mm\" height=\"297mm\"", 297},
        {"width=\"4.8cm\" height=\"4.8cm\"", 48},
        {"width=\"8.5in\" height=\"11in\"", 11 * 25.4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.attributes);
        const auto svg = import_svg(
            write(row.attributes, "<line x1=\"0\" y1=\"0\" x2=\"96\" y2=\"96\"/>"), true);
        ASSERT_TRUE(svg.has_value()) << svg.error().message();
        const auto s = segments(*svg);
        ASSERT_EQ(s.size(), 1u);
        expect_point_near(s[0].start, pt(0, row.height_mm), 1e-9);
        expect_point_near(s[0].end, pt(25.4, row.height_mm - 25.4), 1e-9);
    }
}

TEST_F(SvgImportTest, PathsAreNamedAfterTheirOwnIdElseTheirGroupNumbered) {
    // Paths without an id in one group take the group's id with a number;
    // a path's own id stays its name; a lone path in a group takes the
    // group's name alone.
    const auto svg =
        import_svg(write("width=\"100mm\" height=\"100mm\" viewBox=\"0 0 100 100\"",
                         "<g id=\"surface1\"><rect x=\"0\" y=\"0\" width=\"5\" height=\"5\"/>"
                         "<rect id=\"mark\" x=\"10\" y=\"0\" width=\"5\" height=\"5\"/>"
                         "<rect x=\"20\" y=\"0\" width=\"5\" height=\"5\"/>"
                         "<rect x=\"30\" y=\"0\" width=\"5\" height=\"5\"/></g>"
                         "<g id=\"logo\"><rect x=\"40\" y=\"0\" width=\"5\" height=\"5\"/></g>"),
                   true);
    ASSERT_TRUE(svg.has_value()) << svg.error().message();
    std::vector<std::string> names;
    for (const auto& record : svg->path_groups) {
        names.push_back(svg->paths.at(record.path_id)->name().value_or("-"));
    }
    EXPECT_EQ(names,
              (std::vector<std::string>{"surface1 1", "mark", "surface1 2", "surface1 3", "logo"}));
}

TEST_F(SvgImportTest, UseElementsAndAspectRatio) {
    const auto box_of = [](const ImportedSvg& svg) {
        double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
        for (const auto& [id, p] : svg.paths) {
            for (const auto& s : *p->segments()) {
                for (const auto& q : {s.start, s.end}) {
                    x0 = std::min(x0, q.x);
                    y0 = std::min(y0, q.y);
                    x1 = std::max(x1, q.x);
                    y1 = std::max(y1, q.y);
                }
            }
        }
        return std::array<double, 4>{x0, y0, x1, y1};
    };
    // A rect of the defs drawn twice by <use>, moved by x and by the use's
    // transform, and a symbol's content drawn where it is used.
    const auto used =
        import_svg(write("width=\"100mm\" height=\"100mm\" viewBox=\"0 0 100 100\" "
                         "xmlns:xlink=\"http://www.w3.org/1999/xlink\"",
                         "<defs><rect id=\"pad\" width=\"5\" height=\"5\"/></defs>"
                         "<symbol id=\"mark\"><circle cx=\"0\" cy=\"0\" r=\"1\"/></symbol>"
                         "<use href=\"#pad\" x=\"10\"/>"
                         "<use xlink:href=\"#pad\" transform=\"translate(20 0)\" x=\"10\"/>"
                         "<use href=\"#mark\" x=\"50\" y=\"50\"/><use href=\"#nowhere\"/>"),
                   true);
    ASSERT_TRUE(used.has_value()) << used.error().message();
    EXPECT_EQ(used->paths.size(), 3u);
    const auto b = box_of(*used);
    EXPECT_NEAR(b[0], 10.0, 1e-9);
    EXPECT_NEAR(b[2], 51.0, 1e-9);
    // A symbol with a viewBox fills the viewport its <use> gives it, as
    // librsvg draws it: the use's width and height, 100% of the drawing's
    // where it gives none, fitted as the symbol's preserveAspectRatio says.
    // Boxes as the drawing has them, Y down.
    const std::string symbols =
        "<symbol id=\"peg\" viewBox=\"0 0 10 10\"><rect width=\"10\" height=\"10\"/></symbol>"
        "<symbol id=\"wide\" viewBox=\"0 0 20 10\" preserveAspectRatio=\"xMinYMin meet\">"
        "<rect width=\"20\" height=\"10\"/></symbol>";
    const struct {
        const char* use;
        std::array<double, 4> box;
    } fitted[] = {
        {"<use href=\"#peg\" x=\"10\" y=\"10\" width=\"20\" height=\"20\"/>", {10, 10, 30, 30}},
        {"<use href=\"#peg\" x=\"10\" y=\"10\"/>", {10, 10, 110, 110}},
        {"<use href=\"#peg\" width=\"50%\" height=\"20\"/>", {15, 0, 35, 20}},
        {"<use href=\"#wide\" x=\"10\" y=\"10\" width=\"40\" height=\"40\"/>", {10, 10, 50, 30}},
    };
    for (const auto& c : fitted) {
        const auto svg = import_svg(
            write("width=\"100mm\" height=\"100mm\" viewBox=\"0 0 100 100\"", symbols + c.use),
            true);
        ASSERT_TRUE(svg.has_value()) << c.use << ": " << svg.error().message();
        const auto got = box_of(*svg);
        EXPECT_NEAR(got[0], c.box[0], 1e-9) << c.use;
        EXPECT_NEAR(got[2], c.box[2], 1e-9) << c.use;
        EXPECT_NEAR(100.0 - got[3], c.box[1], 1e-9) << c.use;
        EXPECT_NEAR(100.0 - got[1], c.box[3], 1e-9) << c.use;
    }
    // A nested <svg> is a viewport of its own, as librsvg draws it: at its
    // x and y, its viewBox fitted into its width and height; without a
    // viewBox only moved.
    const struct {
        const char* nested;
        std::array<double, 4> box;
    } nested[] = {
        {"<svg x=\"10\" y=\"20\" width=\"40\" height=\"20\" viewBox=\"0 0 10 10\">"
         "<rect width=\"10\" height=\"10\"/></svg>",
         {20, 20, 40, 40}},
        {"<svg x=\"5\" y=\"60\"><rect width=\"10\" height=\"10\"/></svg>", {5, 60, 15, 70}},
    };
    for (const auto& c : nested) {
        const auto svg = import_svg(
            write("width=\"100mm\" height=\"100mm\" viewBox=\"0 0 100 100\"", c.nested), true);
        ASSERT_TRUE(svg.has_value()) << c.nested << ": " << svg.error().message();
        const auto got = box_of(*svg);
        EXPECT_NEAR(got[0], c.box[0], 1e-9) << c.nested;
        EXPECT_NEAR(got[2], c.box[2], 1e-9) << c.nested;
        EXPECT_NEAR(100.0 - got[3], c.box[1], 1e-9) << c.nested;
        EXPECT_NEAR(100.0 - got[1], c.box[3], 1e-9) << c.nested;
    }
    // A viewport of no size draws nothing.
    EXPECT_FALSE(import_svg(write("width=\"100mm\" height=\"100mm\" viewBox=\"0 0 100 100\"",
                                  symbols + "<use href=\"#peg\" width=\"0\" height=\"20\"/>"),
                            true)
                     .has_value());

    // A use that names itself is refused, naming the depth.
    const auto loop = import_svg(write("width=\"10mm\" height=\"10mm\" viewBox=\"0 0 10 10\"",
                                       "<g id=\"self\"><rect width=\"1\" height=\"1\"/>"
                                       "<use href=\"#self\" x=\"1\"/></g>"),
                                 true);
    ASSERT_FALSE(loop.has_value());
    EXPECT_EQ(loop.error().message(),
              "Failed to load SVG file 'f.svg': invalid argument: SVG <use> elements nest deeper "
              "than 16 (one may name itself)");

    // A 150 × 100 mm page of a 300 × 300 viewBox: the square fits the
    // height, centred across (xMidYMid meet); xMinYMin puts it at the left.
    const std::string square = "<rect width=\"300\" height=\"300\"/>";
    const auto meet =
        import_svg(write("width=\"150mm\" height=\"100mm\" viewBox=\"0 0 300 300\"", square), true);
    ASSERT_TRUE(meet.has_value()) << meet.error().message();
    const auto m = box_of(*meet);
    EXPECT_NEAR(m[0], 25.0, 1e-9);
    EXPECT_NEAR(m[2], 125.0, 1e-9);
    EXPECT_NEAR(m[3] - m[1], 100.0, 1e-9);
    const auto left = import_svg(write("width=\"150mm\" height=\"100mm\" viewBox=\"0 0 300 300\" "
                                       "preserveAspectRatio=\"xMinYMin meet\"",
                                       square),
                                 true);
    ASSERT_TRUE(left.has_value()) << left.error().message();
    EXPECT_NEAR(box_of(*left)[0], 0.0, 1e-9);
}

TEST_F(SvgImportTest, WithoutASizeAUserUnitIsAPixel) {
    const auto svg = import_svg(write("", "<line x1=\"0\" y1=\"0\" x2=\"96\" y2=\"0\"/>"), true);
    ASSERT_TRUE(svg.has_value()) << svg.error().message();
    const auto s = segments(*svg);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_NEAR(s[0].length(), 25.4, 1e-9);
}

// A size in percent has no viewport to be a share of: the page is the
// viewBox's own size in pixels, as librsvg draws it (a 200 by 100 viewBox
// at width="100%" is 200 by 100 pixels, at 50% too), never 100 pixels.
TEST_F(SvgImportTest, APercentSizeIsTheViewBoxInPixels) {
    for (const char* size : {"width=\"100%\" height=\"100%\"", "width=\"50%\" height=\" 50% \""}) {
        const auto svg = import_svg(write(std::string(size) + " viewBox=\"0 0 200 100\"",
                                          "<line x1=\"0\" y1=\"0\" x2=\"96\" y2=\"0\"/>"),
                                    true);
        ASSERT_TRUE(svg.has_value()) << svg.error().message();
        const auto s = segments(*svg);
        ASSERT_EQ(s.size(), 1u);
        EXPECT_NEAR(s[0].length(), 25.4, 1e-9) << size;
        // Y flips at the page's height: 100 pixels.
        EXPECT_NEAR(s[0].start.y, 100 * 25.4 / 96, 1e-9) << size;
    }
}

TEST_F(SvgImportTest, ViewBoxScalesByWidthOnly) {
    const std::string line = "<line x1=\"0\" y1=\"0\" x2=\"1000\" y2=\"0\"/>";
    const std::pair<const char*, double> rows[] = {
        // A page of another shape fits the viewBox whole (xMidYMid meet):
        // 500 units in 10 mm.
        {"viewBox=\"0 0 1000 500\" width=\"100mm\" height=\"10mm\"", 20.0},
        {"viewBox=\"0 0 1000 500\" width=\"100mm\" height=\"10mm\" "
         "preserveAspectRatio=\"none\"",
         100.0},
        {"viewBox=\"0 0 1000 500\" width=\"100mm\" height=\"10mm\" "
         "preserveAspectRatio=\"xMidYMid slice\"",
         100.0},
        {"viewBox=\"0,0,1000,500\" width=\"100mm\"", 100.0},
        {"viewBox=\" 0 , 0 ,1000 500 \" width=\"100mm\"", 100.0},
        {"viewBox=\"0 0 1000 500 7\" width=\"100mm\"", 100.0},
        // Three numbers: ignored, one user unit per pixel.
        {"viewBox=\"0 0 1000\" width=\"100mm\"", 1000.0 * 25.4 / 96.0},
        // No width: the viewBox width is the width, in pixels.
        {"viewBox=\"0 0 1000 500\"", 1000.0 * 25.4 / 96.0},
    };
    for (const auto& [attributes, length] : rows) {
        const auto svg = import_svg(write(attributes, line), true);
        ASSERT_TRUE(svg.has_value()) << attributes << ": " << svg.error().message();
        const auto s = segments(*svg);
        ASSERT_EQ(s.size(), 1u) << attributes;
        EXPECT_NEAR(s[0].length(), length, 1e-9) << attributes;
    }
    // "none" stretches each axis to the page by its own scale: 500 units
    // across 10 mm of height, where slice scales both by the width's.
    const std::string upright = "<line x1=\"0\" y1=\"0\" x2=\"0\" y2=\"500\"/>";
    for (const auto& [aspect, height] :
         {std::pair{"none", 10.0}, std::pair{"xMidYMid slice", 50.0}}) {
        const auto svg = import_svg(write(std::string("viewBox=\"0 0 1000 500\" width=\"100mm\" "
                                                      "height=\"10mm\" preserveAspectRatio=\"") +
                                              aspect + "\"",
                                          upright),
                                    true);
        ASSERT_TRUE(svg.has_value()) << aspect << ": " << svg.error().message();
        EXPECT_NEAR(segments(*svg)[0].length(), height, 1e-9) << aspect;
    }
    // min-x and min-y shift the drawing (10 pixels high).
    const auto shifted = import_svg(write("viewBox=\"5 5 10 10\"",
                                          "<line x1=\"5\" y1=\"5\" "
                                          "x2=\"6\" y2=\"5\"/>"),
                                    true);
    ASSERT_TRUE(shifted.has_value());
    expect_point_near(segments(*shifted)[0].start, pt(0, 10 * 25.4 / 96));
}

TEST_F(SvgImportTest, FailuresNameTheFileOnly) {
    const std::string prefix = "Failed to load SVG file 'f.svg': ";
    EXPECT_EQ(error_of(write("viewBox=\"0 0 0 100\"", "")),
              prefix + "invalid argument: SVG viewBox has non-positive dimensions");
    EXPECT_EQ(error_of(write("viewBox=\"0 0 abc 5\"", "")),
              prefix + "invalid argument: For input string: \"abc\"");
    EXPECT_EQ(error_of(write("viewBox=\"0 0 NaN 5\"", "")),
              prefix + "invalid argument: SVG viewBox contains invalid values (NaN or Infinity)");
    EXPECT_EQ(error_of(write("viewBox=\"0,,0 5 5\"", "")),
              prefix + "invalid argument: For input string: \"\"");
    EXPECT_EQ(error_of(dir_ / "gone.svg"),
              "Failed to load SVG file 'gone.svg': Failed to read "
              "SVG 'gone.svg': No such file or directory");
    EXPECT_EQ(error_of(dir_), "Failed to load SVG file '" + dir_.filename().string() +
                                  "': Failed to read SVG '" + dir_.filename().string() +
                                  "': a directory, not a regular file");
    const fs::path broken = dir_ / "broken.svg";
    std::ofstream(broken) << "<svg><g></svg>";
    EXPECT_TRUE(error_of(broken).starts_with(
        "Failed to load SVG file 'broken.svg': Failed to parse SVG 'broken.svg': "));
    // A height that overflows cannot carry coordinates through the flip.
    EXPECT_EQ(error_of(write("height=\"" + std::string(400, '9') + "\"",
                             "<line x1=\"0\" y1=\"0\" x2=\"1\" y2=\"0\"/>")),
              prefix + "invalid argument: SVG contains invalid coordinates (NaN or Infinity)");
}

// Lengths of shapes in absolute units are the lengths they name, as
// librsvg draws them: on a page without a viewBox, whose user unit is a
// pixel, a circle of r="5mm" about (1in, 10mm) has a radius of 5 mm about
// (25.4, 10), and a <use> moved by x="20mm" lands 20 mm on.
TEST_F(SvgImportTest, LengthsInUnitsAreConverted) {
    const auto svg = import_svg(
        write("width=\"100mm\" height=\"100mm\" xmlns:xlink=\"http://www.w3.org/1999/xlink\"",
              "<defs><rect id=\"pad\" width=\"2mm\" height=\"0.1in\"/></defs>"
              "<circle id=\"c\" cx=\"1in\" cy=\"10mm\" r=\"5mm\"/>"
              "<use id=\"u\" href=\"#pad\" x=\"20mm\" y=\"0\"/>"),
        true);
    ASSERT_TRUE(svg.has_value()) << svg.error().message();
    ASSERT_EQ(svg->paths.size(), 2u);
    for (const auto& [id, p] : svg->paths) {
        const auto& segments = *p->segments();
        if (segments.front().is_arc()) {
            EXPECT_NEAR(segments.front().radius, 5.0, 1e-9);
            EXPECT_NEAR(segments.front().center.x, 25.4, 1e-9);
            EXPECT_NEAR(segments.front().center.y, 100.0 - 10.0, 1e-9);
            continue;
        }
        double x0 = INFINITY, x1 = -INFINITY, y0 = INFINITY, y1 = -INFINITY;
        for (const auto& s : segments) {
            x0 = std::min(x0, s.start.x);
            x1 = std::max(x1, s.start.x);
            y0 = std::min(y0, s.start.y);
            y1 = std::max(y1, s.start.y);
        }
        EXPECT_NEAR(x0, 20.0, 1e-9);
        EXPECT_NEAR(x1 - x0, 2.0, 1e-9);
        EXPECT_NEAR(y1 - y0, 2.54, 1e-9);
    }
}

TEST_F(SvgImportTest, SkippedElementsAndGroups) {
    const fs::path p =
        write("width=\"100mm\" height=\"100mm\"",
              "<DEFS><rect width=\"5\" height=\"5\"/></DEFS>"
              "<clipPath><rect width=\"5\" height=\"5\"/></clipPath>"
              "<g><TEXT><rect width=\"5\" height=\"5\"/></TEXT></g>"
              "<g id=\"A\"><g><g inkscape:label=\"B\"><rect width=\"5\" height=\"5\"/></g></g></g>"
              "<g><polyline points=\"1,1\"/><line x1=\"0\" y1=\"0\" x2=\"3\" y2=\"0\"/>"
              "</g>");
    const auto svg = import_svg(p, true);
    ASSERT_TRUE(svg.has_value()) << svg.error().message();
    ASSERT_EQ(svg->path_groups.size(), 2u);
    ASSERT_EQ(svg->paths.size(), 2u);
    const auto& groups = svg->path_groups[0].groups;
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].label, std::optional<std::string>("A"));
    EXPECT_EQ(groups[1].label, std::optional<std::string>("B"));
    EXPECT_NE(groups[0].key, groups[1].key);
    EXPECT_TRUE(svg->paths.at(svg->path_groups[0].path_id)->closed());
    // The unlabelled group leaves an empty chain.
    EXPECT_TRUE(svg->path_groups[1].groups.empty());
}

TEST_F(SvgImportTest, CirclesComeBackExact) {
    const auto svg =
        import_svg(write("width=\"100mm\" height=\"100mm\" viewBox=\"0 0 100 100\"",
                         "<circle cx=\"50\" cy=\"30\" r=\"10\" transform=\"rotate(30, 50, 30)\"/>"),
                   true);
    ASSERT_TRUE(svg.has_value());
    const auto s = segments(*svg);
    ASSERT_FALSE(s.empty());
    for (const PathSegment& seg : s) {
        ASSERT_TRUE(seg.is_arc());
        EXPECT_NEAR(seg.radius, 10, 1e-9);
        expect_point_near(seg.center, pt(50, 70), 1e-9);
    }
}

TEST(SvgTransform, FunctionsComposeInOrder) {
    const auto map = [](const char* text, double x, double y) {
        return parse_svg_transform(text).apply({x, y});
    };
    struct Row {
        const char* text;
        double x, y, ex, ey;
    };
    const Row rows[] = {
        {"translate(10) scale(2)", 1, 1, 12, 2},
        {"rotate(90, 5, 5)", 5, 0, 10, 5},
        {"rotate(90 5)", 1, 0, 0, 1},
        {"scale()", 3, 4, 3, 4},
        {"xscale(2)", 3, 4, 6, 8},
        {"matrix(1 2 3)", 3, 4, 3, 4},
        {"matrix(1,0,0,1,7,8)", 0, 0, 7, 8},
        {"translate (1,2)junk", 0, 0, 1, 2},
        {"skewX(45)", 0, 1, 1, 1},
        {"skewY(45)", 1, 0, 1, 1},
        {"scale(2", 1, 1, 1, 1},
    };
    for (const Row& r : rows) {
        const auto p = map(r.text, r.x, r.y);
        EXPECT_NEAR(p.x, r.ex, 1e-12) << r.text;
        EXPECT_NEAR(p.y, r.ey, 1e-12) << r.text;
    }
}

TEST(SvgFlip, CounterClockwiseArcsComeOutClockwise) {
    // A counter-clockwise quarter from (10, 0) to (0, 10) about the origin.
    const PathSegment quarter =
        PathSegment::arc_from_end_points(pt(10, 0, 3), pt(0, 10, 3), pt(0, 0), false);
    const path::BasePath original = path_of({quarter}, false, "q");
    const auto flipped = flip_svg_path(original, 100);
    ASSERT_TRUE(flipped.has_value());
    const PathSegment& s = flipped->segment_span()[0];
    expect_point_near(s.start, pt(10, 100));
    expect_point_near(s.end, pt(0, 90));
    expect_point_near(s.center, pt(0, 100));
    EXPECT_NEAR(s.sweep, -kPi / 2, 1e-12);
    EXPECT_NEAR(s.radius, 10, 1e-12);
    EXPECT_EQ(flipped->id(), original.id());
    EXPECT_EQ(flipped->name(), original.name());
}

// A size or a transform that carries the drawing beyond the coordinate limit
// is refused before any curve is flattened: flattening it first made a false
// success of a huge height and took minutes for a huge scale.
TEST(SvgImportLimits, OversizedDocumentsFailFastNamingTheLimit) {
    const std::string head = "<svg xmlns=\"http://www.w3.org/2000/svg\" ";
    const std::string curves = "M0 0C4e4 0 4e4 4e4 0 4e4C-4e4 4e4 -4e4 0 0 0";
    const struct {
        std::string svg;
        std::string error;
    } cases[] = {
        {head + "width=\"100mm\" height=\"" + std::string(47, '1') +
             "0cm\"><circle cx=\"10\" cy=\"10\" r=\"5\"/></svg>",
         "SVG height exceeds maximum (100000.0 mm limit): "
         "1111111111111111200000000000000000000000000000000.0"},
        {head +
             "width=\"100mm\" height=\"100mm\" viewBox=\"0 0 100 100\"><g "
             "transform=\"scale(580185)\"><path d=\"" +
             curves + "\"/><path d=\"" + curves + "\"/><path d=\"" + curves + "\"/></g></svg>",
         "SVG coordinate exceeds maximum (100000.0 mm limit): x=0.0, y=23207400000.0"},
    };
    // Each message is the one of a check made before flattening (the size,
    // the transformed coordinate), which is what makes the refusal fast; the
    // loader bench times it (BM_SvgImportRefusesOversizedDocuments).
    for (const auto& c : cases) {
        const auto result = import_svg_bytes(c.svg, "f.svg", true);
        ASSERT_FALSE(result.has_value()) << c.svg;
        EXPECT_EQ(result.error().message(),
                  "Failed to load SVG file 'f.svg': invalid argument: " + c.error);
    }
}

// A drawing of a few kilobytes whose <use> elements place copies of copies
// draws what its file does not hold: 10,000 copies of a path of 2,000
// segments. What is drawn is counted against the budget as it is drawn, and
// the import is refused once that passes it, naming the <use> that placed
// the copies; the memory it took is about the budget, not what the copies
// would have taken (about 20 million segments).
TEST(SvgImportLimits, CopiesOfCopiesAreRefusedOnceWhatTheyDrawPassesTheBudget) {
    std::string steps;
    for (int i = 0; i < 1000; ++i) {
        steps += "h1v1";
    }
    std::string svg =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100mm\" height=\"100mm\" "
        "viewBox=\"0 0 100 100\"><defs><path id=\"g0\" d=\"M0 0" +
        steps + "\"/>";
    for (int level = 1; level <= 4; ++level) {
        svg += "<g id=\"g" + std::to_string(level) + "\">";
        for (int i = 0; i < 10; ++i) {
            svg += "<use href=\"#g" + std::to_string(level - 1) + "\"/>";
        }
        svg += "</g>";
    }
    svg += "</defs><use id=\"all\" href=\"#g4\"/></svg>";
    ASSERT_LT(svg.size(), 8000u);

    CamResult<ImportedSvg> imported = std::unexpected(CamError::load("not run"));
    const auto allocation = lib_base::test::measure_allocation(
        [&] { imported = import_svg_bytes(svg, "f.svg", true); });
    ASSERT_FALSE(imported.has_value());
    EXPECT_EQ(imported.error().kind(), CamError::Kind::Load);
    const std::string& message = imported.error().message();
    EXPECT_TRUE(message.starts_with(
        "Failed to load SVG file 'f.svg': invalid argument: <use id=\"all\" href=\"#g4\"> places "
        "copies that draw too much: SVG shapes would hold more than 96 MiB ("))
        << message;
    EXPECT_TRUE(message.ends_with(
        " shapes drawn so far), more than one import may draw; import a smaller drawing, or one "
        "whose copies are fewer"))
        << message;
    EXPECT_LT(allocation.peak, 2 * lib_svg::kDrawingBudgetBytes);
}

}  // namespace
}  // namespace rid_uri::loader::loader_svg_import_test
