/*
 * Runs single SVG shapes through svg_to_geometry and compares the resulting vertices, edge arcs,
 * closed flags and names, or the error. The helpers wrap the shape in a root element, so it is
 * element 1 of the parsed document, and convert it with a fresh import context that collects the
 * items. Shapes whose corners or outline stay circular under the transform are compared exactly,
 * while fitted ones are checked by their vertex count. The last tests cover length parsing and the
 * tessellation budget shared by the conversions of one context.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "lib_svg/geometry.hpp"

namespace lib_svg::geometry_test {
namespace {

using lib_polygon::EdgeArc;
using lib_polygon::Vec2;
using Vertices = std::vector<Vec2>;

// Matrix values follow the SVG order a, b, c, d, e, f: x becomes a*x + c*y + e and y becomes b*x +
// d*y + f.
const SvgMatrix kIdentity{};

// The items of the document's first element below the root.
std::vector<SvgItem> items_of(std::string_view shape, const SvgMatrix& m = kIdentity,
                              double units_per_mm = 1) {
    auto doc = parse_document("<svg>" + std::string(shape) + "</svg>");
    EXPECT_TRUE(doc.has_value());
    if (!doc) {
        return {};
    }
    SvgImportContext ctx;
    ctx.units_per_mm = units_per_mm;
    auto ok = svg_to_geometry(ctx, doc->elements[1].local_name(), *doc, 1, m);
    EXPECT_TRUE(ok.has_value()) << shape << ": " << (ok ? "" : ok.error().message);
    return ctx.items;
}

SvgError error_of(std::string_view shape, const SvgMatrix& m = kIdentity) {
    auto doc = parse_document("<svg>" + std::string(shape) + "</svg>");
    SvgImportContext ctx;
    auto ok = svg_to_geometry(ctx, doc->elements[1].local_name(), *doc, 1, m);
    EXPECT_FALSE(ok.has_value()) << shape;
    return ok ? SvgError{} : ok.error();
}

void expect_near(Vec2 a, Vec2 b, double eps = 1e-9) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
}

int active_arcs(const SvgItem& item) {
    int n = 0;
    for (const EdgeArc& a : item.edge_arcs) {
        n += a.is_active() ? 1 : 0;
    }
    return n;
}

TEST(SvgGeometry, SquareRect) {
    auto items = items_of("<rect width=\"10\" height=\"5\"/>");
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].vertices, (Vertices{{0, 0}, {10, 0}, {10, 5}, {0, 5}, {0, 0}}));
    // A closed outline repeats its first vertex, so four corners give five entries. Arc entry i
    // describes the edge from vertex i to vertex i+1; the last one has no edge behind it and stays
    // straight.
    EXPECT_EQ(items[0].edge_arcs, std::vector<EdgeArc>(5, EdgeArc::straight()));
    EXPECT_TRUE(items[0].closed);
    // A negative radius gives square corners; no size, nothing.
    EXPECT_EQ(items_of("<rect width=\"10\" height=\"5\" rx=\"-1\"/>")[0].vertices.size(), 5u);
    EXPECT_TRUE(items_of("<rect width=\"0\" height=\"5\"/>").empty());
}

TEST(SvgGeometry, RoundedRectWithExactCorners) {
    // A missing or zero radius takes the value of the other one, so the three spellings give the
    // same corners of radius 2.
    for (const char* shape : {"<rect width=\"10\" height=\"5\" rx=\"2\"/>",
                              "<rect width=\"10\" height=\"5\" rx=\"2\" ry=\"0\"/>",
                              "<rect width=\"10\" height=\"5\" ry=\"2\"/>"}) {
        auto items = items_of(shape);
        ASSERT_EQ(items.size(), 1u);
        const SvgItem& r = items[0];
        EXPECT_EQ(
            r.vertices,
            (Vertices{{2, 0}, {8, 0}, {10, 2}, {10, 3}, {8, 5}, {2, 5}, {0, 3}, {0, 2}, {2, 0}}))
            << shape;
        const std::vector<EdgeArc> arcs{EdgeArc::straight(), EdgeArc::active({8, 2}, false),
                                        EdgeArc::straight(), EdgeArc::active({8, 3}, false),
                                        EdgeArc::straight(), EdgeArc::active({2, 3}, false),
                                        EdgeArc::straight(), EdgeArc::active({2, 2}, false),
                                        EdgeArc::straight()};
        EXPECT_EQ(r.edge_arcs, arcs) << shape;
    }
    auto round = items_of("<rect width=\"10\" height=\"10\" rx=\"5\"/>");
    // Radius 5 uses up the sides of length 10, so the straight edges shrink to nothing and are
    // left out, leaving four quarter arcs.
    EXPECT_EQ(round[0].vertices, (Vertices{{5, 0}, {10, 5}, {5, 10}, {0, 5}, {5, 0}}));
    EXPECT_EQ(active_arcs(round[0]), 4);

    // A mirroring transform turns the corners clockwise.
    auto mirrored =
        items_of("<rect width=\"10\" height=\"5\" rx=\"2\"/>", SvgMatrix{1, 0, 0, -1, 0, 0});
    EXPECT_TRUE(mirrored[0].edge_arcs[1].clockwise);
    expect_near(mirrored[0].edge_arcs[1].center, {8, -2});
}

TEST(SvgGeometry, RoundedRectWithFittedCorners) {
    // Four ways to lose circular corners: a vertical radius held to 2.5 by the height of 5,
    // unequal radii, unequal scales and a shear.
    for (const auto& [shape, m] :
         {std::pair{"<rect width=\"10\" height=\"5\" rx=\"5\"/>", kIdentity},
          std::pair{"<rect width=\"10\" height=\"5\" rx=\"2\" ry=\"1\"/>", kIdentity},
          std::pair{"<rect width=\"10\" height=\"5\" rx=\"2\"/>", SvgMatrix{2, 0, 0, 1, 0, 0}},
          std::pair{"<rect width=\"10\" height=\"5\" rx=\"2\"/>", SvgMatrix{1, 0, 1, 1, 0, 0}}}) {
        auto items = items_of(shape, m);
        ASSERT_EQ(items.size(), 1u) << shape;
        const SvgItem& r = items[0];
        EXPECT_TRUE(r.closed);
        EXPECT_EQ(r.vertices.front(), r.vertices.back());
        // The exact form has 9 vertices, so a larger count shows that the corners were split into
        // several pieces instead of one arc each.
        EXPECT_GT(r.vertices.size(), 9u) << shape;
    }
}

TEST(SvgGeometry, Circles) {
    auto exact = items_of("<circle cx=\"1\" cy=\"2\" r=\"5\"/>", SvgMatrix{2, 0, 0, 2, 3, 0});
    ASSERT_EQ(exact.size(), 1u);
    // The centre (1, 2) maps to (2*1 + 3, 2*2) = (5, 4) and the radius to 10. The outline starts
    // at the right extreme, x = 15, goes to the left one, x = -5, and returns, which makes two
    // half circles.
    EXPECT_EQ(exact[0].vertices, (Vertices{{15, 4}, {-5, 4}, {15, 4}}));
    EXPECT_EQ(exact[0].edge_arcs,
              (std::vector<EdgeArc>{EdgeArc::active({5, 4}, false), EdgeArc::active({5, 4}, false),
                                    EdgeArc::straight()}));
    // A mirror keeps the circle's arcs counter-clockwise.
    auto mirrored = items_of("<circle r=\"5\"/>", SvgMatrix{1, 0, 0, -1, 0, 0});
    EXPECT_FALSE(mirrored[0].edge_arcs[0].clockwise);
    // Unequal scales, or a shear that keeps both radii but not the angle.
    for (const SvgMatrix& m : {SvgMatrix{2, 0, 0, 1, 0, 0}, SvgMatrix{1, 0, 0.6, 0.8, 0, 0}}) {
        auto fitted = items_of("<circle r=\"5\"/>", m);
        ASSERT_EQ(fitted.size(), 1u);
        EXPECT_GT(fitted[0].vertices.size(), 3u);
        EXPECT_EQ(fitted[0].vertices.front(), fitted[0].vertices.back());
    }
    EXPECT_TRUE(items_of("<circle r=\"0\"/>").empty());
    // A missing r counts as 0. An ellipse with one radius gives nothing either: unlike for rect,
    // the missing radius is not taken from the other.
    EXPECT_TRUE(items_of("<circle cx=\"3\"/>").empty());
    EXPECT_TRUE(items_of("<ellipse rx=\"3\"/>").empty());
    auto ellipse = items_of("<ellipse rx=\"5\" ry=\"5\"/>");
    ASSERT_EQ(ellipse.size(), 1u);
    EXPECT_GT(ellipse[0].vertices.size(), 3u);  // never made exact
}

TEST(SvgGeometry, LinesPolygonsAndUnits) {
    // The first x sits exactly on the 100000 limit and passes; the missing y2 reads as 0 and the
    // unknown x3 is ignored.
    auto line = items_of("<line x1=\"1e5\" y1=\"2\" x2=\"1\" x3=\"9\"/>");
    ASSERT_EQ(line.size(), 1u);
    EXPECT_EQ(line[0].vertices, (Vertices{{1e5, 2}, {1, 0}}));
    EXPECT_FALSE(line[0].closed);

    auto polygon = items_of("<polygon points=\"0,0 10,0 10,10\"/>");
    EXPECT_EQ(polygon[0].vertices, (Vertices{{0, 0}, {10, 0}, {10, 10}, {0, 0}}));
    EXPECT_TRUE(polygon[0].closed);
    EXPECT_EQ(items_of("<polygon points=\"0,0 10,0 10,10 0,0\"/>")[0].vertices.size(), 4u);
    EXPECT_TRUE(items_of("<polygon points=\"0 0 10\"/>").empty());
    // The unpaired 7 is dropped. A polyline stays open even though its last point equals its
    // first.
    auto polyline = items_of("<polyline points=\"0,0 10,0 0,0 7\"/>");
    EXPECT_EQ(polyline[0].vertices.size(), 3u);
    EXPECT_FALSE(polyline[0].closed);

    // User units per millimetre scale every output.
    auto scaled = items_of("<rect x=\"2\" width=\"10\" height=\"4\"/>", kIdentity, 2);
    // With 2 units per millimetre, x runs from 2/2 = 1 to 12/2 = 6 and y from 0 to 4/2 = 2.
    EXPECT_EQ(scaled[0].vertices, (Vertices{{1, 0}, {6, 0}, {6, 2}, {1, 2}, {1, 0}}));
}

TEST(SvgGeometry, CoordinateChecks) {
    EXPECT_EQ(error_of("<line x1=\"100001\"/>").to_string(),
              "invalid argument: SVG coordinate exceeds maximum (100000.0 mm limit): x=100001.0, "
              "y=0.0");
    EXPECT_EQ(error_of("<line x2=\"-3\" y2=\"-1e6\"/>").message,
              "SVG coordinate exceeds maximum (100000.0 mm limit): x=-3.0, y=-1000000.0");
    // The product of 1e10 and 1e308 overflows to infinity, which has its own message apart from
    // the limit error.
    EXPECT_EQ(
        error_of("<rect x=\"1e10\" width=\"1\" height=\"1\"/>", SvgMatrix{1e308, 0, 0, 1, 0, 0})
            .message,
        "SVG contains invalid coordinates (NaN or Infinity)");
    // Arc centres are checked too: a circle whose extremes pass the limit.
    EXPECT_EQ(error_of("<circle cx=\"99999\" r=\"5\"/>").message,
              "SVG coordinate exceeds maximum (100000.0 mm limit): x=100004.0, y=0.0");
    EXPECT_EQ(error_of("<path d=\"M 0 0 L 1e400 0\"/>").message,
              "SVG contains invalid coordinates (NaN or Infinity)");
    // Both end points lie within the limit, but the arc's centre does not: half the chord is 5, so
    // the centre is sqrt(400 - 25) = 19.36 away from it, at x = 100009.36, printed as 100009.4.
    EXPECT_EQ(error_of("<path d=\"M 99990 0 A 20 20 0 0 0 99990 10\"/>").message,
              "SVG coordinate exceeds maximum (100000.0 mm limit): x=100009.4, y=5.0");
}

TEST(SvgGeometry, PathItems) {
    auto items = items_of("<path id=\"a\" d=\"M0 0 L10 0 L10 10 M20 0 L30 0\"/>");
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].name, "a");
    EXPECT_EQ(items[1].name, "a-1");
    EXPECT_EQ(items[0].attributes.at("d"), "M0 0 L10 0 L10 10 M20 0 L30 0");

    auto unnamed = items_of("<path d=\"M0 0 L1 0 M2 0 L3 0\"/>");
    ASSERT_EQ(unnamed.size(), 2u);
    EXPECT_FALSE(unnamed[0].name.has_value());
    EXPECT_FALSE(unnamed[1].name.has_value());

    // Ending 0.005 mm from the start closes; Z back onto the start closes.
    EXPECT_TRUE(items_of("<path d=\"M0 0 L10 0 L10 10 L0.005 0\"/>")[0].closed);
    // Together with the case above, this places the closing tolerance between 0.005 and 0.02 mm.
    EXPECT_FALSE(items_of("<path d=\"M0 0 L10 0 L10 10 L0.02 0\"/>")[0].closed);
    EXPECT_TRUE(items_of("<path d=\"M0 0 L10 0 L10 10 L0 0 Z\"/>")[0].closed);
    EXPECT_TRUE(items_of("<path d=\"\"/>").empty());
    EXPECT_TRUE(items_of("<g/>").empty());
}

// Lengths come back in user units, a CSS pixel each: absolute units are
// converted at 96 to the inch, as librsvg draws them (a circle of r="5mm"
// is 5 mm across its radius on a page whose user unit is a pixel), and
// the relative ones are kept as numbers.
TEST(SvgGeometry, LengthAttributes) {
    // Several entries are one inch in another unit and so give 96: 2.54cm, 72pt, 6pc, and 101.6Q
    // at a quarter millimetre each. Spaces round a bare number are accepted, but a space after a
    // unit makes the result 0, while a line break there does not.
    const std::pair<const char*, double> cases[] = {
        {"25.4mm", 96}, {" 12.5 ", 12.5}, {"abc", 0},     {"12.5mm ", 0},
        {"10%", 10},    {"10in", 960},    {"", 0},        {"1e2px", 100},
        {"-3", -3},     {"25.4mm\n", 96}, {"2.54cm", 96}, {"72pt", 96},
        {"6pc", 96},    {"101.6Q", 96},   {"1IN", 96},    {"2em", 2},
    };
    for (const auto& [text, value] : cases) {
        const std::string s = text;
        EXPECT_NEAR(parse_svg_length(&s), value, 1e-12) << text;
    }
    // A null pointer stands for an absent attribute, the form in which attribute() reports one.
    EXPECT_EQ(parse_svg_length(nullptr), 0);
}

TEST(SvgGeometry, OneTessellationBudgetPerImport) {
    // Every flattening of one import draws on the context's budget: what
    // fits alone fails once earlier shapes have used up the limit.
    auto doc = parse_document("<svg><ellipse rx=\"100\" ry=\"50\"/></svg>");
    SvgImportContext ctx;
    ASSERT_TRUE(svg_to_geometry(ctx, "ellipse", *doc, 1, kIdentity));
    const std::int64_t one = ctx.budget.used();
    EXPECT_GT(one, 100);
    // Leaves room for one segment less than a second ellipse needs: the used count becomes limit -
    // one + 1, and adding one gives 16777217, the number in the message.
    ASSERT_TRUE(ctx.budget.take(lib_polygon::kTessellationLimit - ctx.budget.used() - one + 1));
    const auto ok = svg_to_geometry(ctx, "ellipse", *doc, 1, kIdentity);
    ASSERT_FALSE(ok);
    EXPECT_EQ(ok.error().message,
              "invalid argument: an arc tessellation of 16777217 segments "
              "exceeds the limit of 16777216");
    EXPECT_EQ(ctx.items.size(), 1u);
}

}  // namespace
}  // namespace lib_svg::geometry_test
