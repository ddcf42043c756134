#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "lib_svg/path_data.hpp"

namespace lib_svg::path_data_test {
namespace {

using lib_polygon::EdgeArc;
using lib_polygon::Vec2;
using Vertices = std::vector<Vec2>;

const SvgMatrix kIdentity{};
const SvgMatrix kMirror{1, 0, 0, -1, 0, 0};

std::vector<SvgSubpath> parse(std::string_view d, const SvgMatrix& m = kIdentity) {
    auto r = parse_svg_path_data(d, SvgTransformContext::create(m, 0.005));
    EXPECT_TRUE(r.has_value()) << d << ": " << (r ? "" : r.error().message);
    return r ? std::move(*r) : std::vector<SvgSubpath>{};
}

int active_arcs(const SvgSubpath& s) {
    int n = 0;
    for (const EdgeArc& a : s.edge_arcs) {
        n += a.is_active() ? 1 : 0;
    }
    return n;
}

void expect_near(Vec2 a, Vec2 b, double eps = 1e-9) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
}

TEST(PathData, LinesAndClosing) {
    auto s = parse("M 10 20 L 30 20 L 30 40 Z");
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].vertices, (Vertices{{10, 20}, {30, 20}, {30, 40}, {10, 20}}));
    EXPECT_EQ(s[0].edge_arcs, std::vector<EdgeArc>(4, EdgeArc::straight()));
    EXPECT_TRUE(s[0].closed);

    s = parse("M0 0 L10 0 Z M20 0 L30 0");
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].vertices.size(), 3u);
    EXPECT_TRUE(s[0].closed);
    EXPECT_EQ(s[1].vertices, (Vertices{{20, 0}, {30, 0}}));
    EXPECT_FALSE(s[1].closed);

    // Closing exactly at the start adds no vertex.
    s = parse("M0 0 L10 0 L0 0 Z");
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].vertices.size(), 3u);
}

TEST(PathData, RelativeGroupsAndMovetos) {
    auto s = parse("m 1 1 2 2");
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].vertices, (Vertices{{1, 1}, {3, 3}}));

    EXPECT_TRUE(parse("M5 5").empty());
    s = parse("M5 5 M6 6 L7 7");
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].vertices, (Vertices{{6, 6}, {7, 7}}));

    s = parse("L 10 10");
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].vertices, (Vertices{{0, 0}, {10, 10}}));

    s = parse("M1 1 h 2 v 3 H 0 V -1 l 1,1 1 e 7");
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].vertices, (Vertices{{1, 1}, {3, 1}, {3, 4}, {0, 4}, {0, -1}, {1, 0}, {2, 7}}));

    // A drawing command after Z starts at the closed subpath's start.
    s = parse("M1 1 L2 1 L2 2 z l 1 0");
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[1].vertices, (Vertices{{1, 1}, {2, 1}}));

    s = parse("M1e1.5+5 L.5.5");
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].vertices, (Vertices{{10, 0.5}, {0.5, 0.5}}));
    EXPECT_TRUE(parse("no commands 1 2 3").empty());
}

TEST(PathData, ExactArcs) {
    auto s = parse("M0 0 A 10 10 0 0 1 20 0");
    ASSERT_EQ(s.size(), 1u);
    ASSERT_EQ(s[0].vertices.size(), 2u);
    ASSERT_TRUE(s[0].edge_arcs[0].is_active());
    expect_near(s[0].edge_arcs[0].center, {10, 0});
    EXPECT_FALSE(s[0].edge_arcs[0].clockwise);
    EXPECT_TRUE(s[0].edge_arcs[1].is_straight());

    s = parse("M0 0 A 10 10 0 0 1 20 0", kMirror);
    ASSERT_TRUE(s[0].edge_arcs[0].is_active());
    EXPECT_TRUE(s[0].edge_arcs[0].clockwise);

    // Radii too small are scaled up to reach the end point.
    s = parse("M0 0 A 1 1 0 0 1 20 0");
    ASSERT_TRUE(s[0].edge_arcs[0].is_active());
    EXPECT_NEAR(lib_polygon::length(s[0].vertices[0] - s[0].edge_arcs[0].center), 10, 1e-9);

    // Uniform scale and rotation keep it exact, mapped.
    const double c = std::cos(0.3);
    const double sn = std::sin(0.3);
    s = parse("M0 0 A 10 10 0 0 0 20 0", SvgMatrix{2 * c, 2 * sn, -2 * sn, 2 * c, 5, 5});
    ASSERT_EQ(s[0].vertices.size(), 2u);
    ASSERT_TRUE(s[0].edge_arcs[0].is_active());
    EXPECT_TRUE(s[0].edge_arcs[0].clockwise);
    expect_near(s[0].edge_arcs[0].center, {5 + 20 * c, 5 + 20 * sn});
}

TEST(PathData, FittedAndDegenerateArcs) {
    // Unequal radii, a rotated ellipse or a non-conformal map are refitted.
    for (const auto& [d, m] : {std::pair{"M0 0 A 10 5 0 0 1 20 0", kIdentity},
                               std::pair{"M0 0 A 10 10 30 0 1 20 0", kIdentity},
                               std::pair{"M0 0 A 10 10 0 0 1 20 0", SvgMatrix{2, 0, 0, 1, 0, 0}}}) {
        auto s = parse(d, m);
        ASSERT_EQ(s.size(), 1u) << d;
        EXPECT_GT(s[0].vertices.size(), 2u) << d;
        expect_near(s[0].vertices.back(), m.apply({20, 0}), 1e-9);
    }
    auto s = parse("M0 0 A 0 5 0 0 1 10 0");
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].vertices, (Vertices{{0, 0}, {10, 0}}));
    EXPECT_TRUE(parse("M0 0 A 5 5 0 0 1 0 0").empty());
}

TEST(PathData, ArcFlagsAreSingleCharacters) {
    // "0110 10": flags 0 and 1, then 10 and 10.
    auto s = parse("M0 0 a1 1 0 0110 10");
    ASSERT_EQ(s.size(), 1u);
    expect_near(s[0].vertices.back(), {10, 10});
    // Minified icons write "a.5.5 0 100 1": flags 1 and 0, end (0, 1).
    s = parse("M5.5 6a.5.5 0 100 1h6");
    ASSERT_EQ(s.size(), 1u);
    ASSERT_EQ(s[0].vertices.size(), 3u);
    expect_near(s[0].vertices[1], {5.5, 7});
    ASSERT_TRUE(s[0].edge_arcs[0].is_active());
    EXPECT_TRUE(s[0].edge_arcs[0].clockwise);  // sweep 0 under the identity
    // The compact form of 25 25 -30 0 1 50 -25.
    s = parse("M0 0 a25 25 -30 0150 -25");
    ASSERT_EQ(s.size(), 1u);
    expect_near(s[0].vertices.back(), {50, -25}, 1e-9);
    // An incomplete group draws nothing.
    EXPECT_TRUE(parse("M0 0 A 1 1 0 0 1 5").empty());
}

TEST(PathData, CurvesAndReflections) {
    // A straight cubic is one edge.
    auto s = parse("M0 0 C 1 0 2 0 3 0");
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].vertices, (Vertices{{0, 0}, {3, 0}}));

    // A quarter circle's Bézier is refitted into one arc.
    const double k = 0.5522847498 * 10;
    s = parse("M10 0 C 10 " + std::to_string(k) + " " + std::to_string(k) + " 10 0 10");
    ASSERT_EQ(s.size(), 1u);
    EXPECT_GE(active_arcs(s[0]), 1);
    expect_near(s[0].vertices.back(), {0, 10});

    // C then S mirrors the second control point: the pair equals two explicit cubics.
    auto smooth = parse("M0 0 C 0 10 10 10 10 0 S 20 -10 20 0");
    auto explicit_pair = parse("M0 0 C 0 10 10 10 10 0 C 10 -10 20 -10 20 0");
    ASSERT_EQ(smooth.size(), 1u);
    EXPECT_EQ(smooth[0].vertices, explicit_pair[0].vertices);
    // Q then T likewise.
    auto quad = parse("M0 0 Q 5 10 10 0 T 20 0");
    auto quad_explicit = parse("M0 0 Q 5 10 10 0 Q 15 -10 20 0");
    EXPECT_EQ(quad[0].vertices, quad_explicit[0].vertices);
    // S after Q and T after L start from the current point.
    auto s_after_q = parse("M0 0 Q 5 10 10 0 S 20 10 20 0");
    auto s_plain = parse("M0 0 Q 5 10 10 0 C 10 0 20 10 20 0");
    EXPECT_EQ(s_after_q[0].vertices, s_plain[0].vertices);
    auto t_after_l = parse("M0 0 L 10 0 T 20 0");
    EXPECT_EQ(t_after_l[0].vertices, (Vertices{{0, 0}, {10, 0}, {20, 0}}));
}

TEST(PathData, TransformContext) {
    const auto id = SvgTransformContext::create(kIdentity, 0.005);
    EXPECT_TRUE(id.conformal);
    EXPECT_FALSE(id.flips);
    EXPECT_DOUBLE_EQ(id.flatten_tolerance, 0.00125);
    const auto scaled = SvgTransformContext::create(SvgMatrix{4, 0, 0, 2, 0, 0}, 0.005);
    EXPECT_FALSE(scaled.conformal);
    EXPECT_DOUBLE_EQ(scaled.flatten_tolerance, 0.00125 / 4);
    const auto shear = SvgTransformContext::create(SvgMatrix{1, 0, 1, 1, 0, 0}, 0.005);
    EXPECT_FALSE(shear.conformal);
    EXPECT_TRUE(SvgTransformContext::create(kMirror, 0.005).flips);
}

TEST(PathData, ArcsPastTheCoordinateLimitAreRefusedBeforeFlattening) {
    // The ends lie well inside the limit; the arc's far side does not. It is
    // refused at that side's extreme, before a point is flattened or fitted.
    struct Case {
        const char* d;
        SvgMatrix m;
        const char* error;  // empty: kept
    };
    const std::vector<Case> cases{
        {"M -89000 10 A 90000 150000 0 0 1 91000 10", kIdentity, "x=1000.0, y=-149990.0"},
        {"M -89000 10 A 90000 150000 0 0 0 91000 10", kIdentity, "x=1000.0, y=150010.0"},
        // Mapped coordinates count: scaled down, the same arc fits.
        {"M -89000 10 A 90000 150000 0 0 1 91000 10", SvgMatrix{0.5, 0, 0, 0.5, 0, 0}, ""},
        // A sheared arc passes the limit sideways.
        {"M 0 -1000 A 50000 1000 0 0 1 0 1000", SvgMatrix{1, 0, 90, 1, 0, 0},
         "x=102956.3, y=874.2"},
        // The short arc over the flat side of a long ellipse never reaches
        // its far ends; the long one does.
        {"M -50000 968.2458365518543 A 200000 1000 0 0 0 50000 968.2458365518543", kIdentity, ""},
        {"M -50000 968.2458365518543 A 200000 1000 0 1 0 50000 968.2458365518543", kIdentity,
         "x=200000.0, y=1936.5"},
    };
    for (const Case& c : cases) {
        lib_polygon::TessellationBudget budget;
        auto r = parse_svg_path_data(c.d, SvgTransformContext::create(c.m, 0.005), budget);
        if (std::string(c.error).empty()) {
            EXPECT_TRUE(r.has_value()) << c.d << ": " << (r ? "" : r.error().message);
            EXPECT_GT(budget.used(), 0) << c.d;
            continue;
        }
        ASSERT_FALSE(r.has_value()) << c.d;
        EXPECT_EQ(r.error().message,
                  std::string("SVG coordinate exceeds maximum (100000.0 mm limit): ") + c.error)
            << c.d;
        EXPECT_EQ(budget.used(), 0) << c.d;
    }
}

TEST(PathData, GeometryFailures) {
    auto r = parse_svg_path_data("M0 0 C 1 1 2 2 3 0", SvgTransformContext::create(kIdentity, 0));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, SvgError::Kind::InvalidArgument);
    EXPECT_EQ(r.error().message, "invalid argument: maxDeviation must be > 0, got 0.0");

    // One budget for the whole drawing: curves that fit alone exhaust it together.
    lib_polygon::TessellationBudget budget;
    ASSERT_TRUE(budget.take(lib_polygon::kTessellationLimit - 10));
    r = parse_svg_path_data("M0 0 A 1000 500 0 0 1 2000 0",
                            SvgTransformContext::create(kIdentity, 0.005), budget);
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().message.starts_with("invalid argument: an arc tessellation of "))
        << r.error().message;

    // A Bézier that needs more points than the limit at a tolerance of
    // 8e-10 mm is refused before they are stored, and takes no more of the
    // budget than the points it would have made before the limit.
    lib_polygon::TessellationBudget fresh;
    r = parse_svg_path_data("M0 0 C 0 100000 100000 100000 100000 0",
                            SvgTransformContext::create(kIdentity, 8e-10), fresh);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message,
              "invalid argument: a Bézier tessellation within 2e-10 exceeds the limit of "
              "16777216 segments");
    EXPECT_EQ(fresh.used(), lib_polygon::kTessellationLimit);
}

}  // namespace
}  // namespace lib_svg::path_data_test
