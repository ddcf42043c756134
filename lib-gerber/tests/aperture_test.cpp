// Aperture templates, macros and the macro expression evaluator.

#include <gtest/gtest.h>

#include <cmath>

#include "aperture_def.hpp"

namespace lib_gerber::aperture_test {
namespace {

using lib_polygon::Vec2;

// For definitions that must succeed. The outer check catches a parameter error, the inner one a
// definition that was ignored. A function returning a value cannot use ASSERT, so a failure is
// recorded and an empty entry returned.
ApertureEntry define(std::string_view content, std::span<const ApertureMacro> macros = {},
                     double scale = 1.0) {
    auto entry = define_aperture(content, macros, scale);
    EXPECT_TRUE(entry.has_value()) << content;
    EXPECT_TRUE(entry && entry->has_value()) << content;
    return entry && *entry ? std::move(**entry) : ApertureEntry{};
}

// Gives minus infinity for an aperture without shapes, so a comparison with a real extent fails.
double max_x(const Aperture& aperture) {
    double m = -INFINITY;
    for (const auto& shape : aperture.shapes) {
        for (Vec2 v : shape.vertices()) {
            m = std::max(m, v.x);
        }
    }
    return m;
}

TEST(Apertures, Templates) {
    // The scale applies to the parameters: 0.5 × 25.4 is a diameter of 12.7, and the first vertex
    // lies on the positive x axis at half of that.
    const ApertureEntry circle = define("ADD10C,0.5", {}, 25.4);
    EXPECT_EQ(circle.code, 10);
    EXPECT_DOUBLE_EQ(circle.aperture.width, 12.7);
    ASSERT_EQ(circle.aperture.shapes.size(), 1u);
    EXPECT_EQ(circle.aperture.shapes[0].vertices().size(), 48u);
    EXPECT_DOUBLE_EQ(circle.aperture.shapes[0].vertices()[0].x, 6.35);

    const ApertureEntry rect = define("ADD11R,1X0.5");
    // A rectangle's width is its smaller side, here the height.
    EXPECT_DOUBLE_EQ(rect.aperture.width, 0.5);
    EXPECT_EQ(rect.aperture.shapes[0].vertices(),
              (std::vector<Vec2>{{-0.5, -0.25}, {0.5, -0.25}, {0.5, 0.25}, {-0.5, 0.25}}));

    const ApertureEntry obround = define("ADD12O,2X1");
    EXPECT_DOUBLE_EQ(obround.aperture.width, 1.0);
    EXPECT_EQ(obround.aperture.shapes[0].vertices().size(), 50u);
    EXPECT_DOUBLE_EQ(max_x(obround.aperture), 1.0);
    EXPECT_GT(obround.aperture.shapes[0].signed_area(), 0.0);
    // The exact area is a 1 × 1 middle plus a circle of diameter 1. The tolerance leaves room for
    // the round ends being polygons, which cover slightly less.
    EXPECT_NEAR(obround.aperture.shapes[0].signed_area(), 1.0 + M_PI / 4, 0.01);
    // Swapping the sides makes y the long axis; the outline must still run counter-clockwise.
    const ApertureEntry tall = define("ADD12O,1X2");
    EXPECT_GT(tall.aperture.shapes[0].signed_area(), 0.0);

    const ApertureEntry triangle = define("ADD13P,1X2");
    ASSERT_EQ(triangle.aperture.shapes[0].vertices().size(), 3u);
    EXPECT_EQ(triangle.aperture.shapes[0].vertices()[0], (Vec2{0.5, 0.0}));
    // The vertex count is capped at 4096 instead of the definition being refused.
    EXPECT_EQ(define("ADD14P,1X10000").aperture.shapes[0].vertices().size(), 4096u);

    // The hole is a hole: the ring is cut into hole-free pieces that cover
    // the circle less the hole; lines still draw with the whole width.
    const ApertureEntry holed = define("ADD15C,0.8X0.4");
    EXPECT_GT(holed.aperture.shapes.size(), 1u);
    double area = 0.0;
    for (const auto& piece : holed.aperture.shapes) {
        EXPECT_GT(piece.signed_area(), 0.0);
        area += piece.signed_area();
    }
    // The expected area comes from the same circle polygons, not from π, so the tolerance only has
    // to absorb rounding.
    EXPECT_NEAR(area, circle_polygon({}, 0.4).signed_area() - circle_polygon({}, 0.2).signed_area(),
                1e-12);
    EXPECT_DOUBLE_EQ(holed.aperture.width, 0.8);
}

TEST(Apertures, IgnoredDefinitions) {
    // Each of these gives neither an entry nor an error: a circle without a diameter, a rectangle
    // with one side, two names that are no template or macro, and a code that does not follow
    // "ADD".
    for (const char* content : {"ADD16C", "ADD16R,1", "ADD16NOPE,1", "ADX10C,1", "ADD16Q,1"}) {
        auto entry = define_aperture(content, {}, 1.0);
        ASSERT_TRUE(entry.has_value()) << content;
        EXPECT_FALSE(entry->has_value()) << content;
    }
}

TEST(Apertures, ParameterFailures) {
    // The trailing X announces a second parameter that is empty, which is an error, unlike leaving
    // the parameter out.
    auto empty = define_aperture("ADD17C,0.5X", {}, 1.0);
    ASSERT_FALSE(empty.has_value());
    EXPECT_EQ(empty.error().to_string(), "Invalid numeric value: missing number");
    auto literal = define_aperture("ADD125C,0.03260.326", {}, 1.0);
    ASSERT_FALSE(literal.has_value());
    EXPECT_EQ(literal.error().to_string(), "Invalid numeric value: invalid number '0.03260.326'");
}

TEST(Apertures, Macros) {
    const std::vector<ApertureMacro> macros = {
        {"M", {"1,1,$1,$2,$3"}},
        {"OFF", {"1,0,1,0,0"}},
        {"TRI", {"4,1,3,0,0,1,0,1,1,0,0,0"}},
        {"LINES", {"0 a comment", "20,1,0.2,0,0,2,0,0", "21,1,2,1,0,0,90", "5,1,6,0,0,2,0"}},
        {"HUGE", {"5,1,100000,0,0,2,0"}},
        {"VEC", {"20,1,0.2,0,0,2,0,0"}},
        {"CEN", {"21,1,2,1,0,0,90"}},
        {"HEX", {"0 a comment", "5,1,6,0,0,2,0"}},
    };
    // $1 is 1 and $2 is 0.5, while $3 is not supplied and reads as 0. A macro aperture has width
    // 0, whatever its shapes measure.
    const ApertureEntry m = define("ADD20M,1X0.5", macros);
    ASSERT_EQ(m.aperture.shapes.size(), 1u);
    EXPECT_DOUBLE_EQ(m.aperture.width, 0.0);
    EXPECT_DOUBLE_EQ(max_x(m.aperture), 1.0);  // centred at (0.5, 0), diameter 1

    // The macro's only primitive has exposure 0, so no copper remains and the definition is
    // ignored without an error.
    for (const char* none : {"ADD21OFF"}) {
        auto entry = define_aperture(none, macros, 1.0);
        ASSERT_TRUE(entry.has_value());
        EXPECT_FALSE(entry->has_value()) << none;
    }

    const ApertureEntry tri = define("ADD23TRI", macros);
    ASSERT_EQ(tri.aperture.shapes.size(), 1u);
    // The outline lists four points, the last repeating the first; the closing point must not
    // become a vertex of its own.
    EXPECT_EQ(tri.aperture.shapes[0].vertices().size(), 3u);
    EXPECT_DOUBLE_EQ(tri.aperture.shapes[0].signed_area(), 0.5);

    // Vector line from (0,0) to (2,0), width 0.2, scaled by 2.
    const ApertureEntry vector = define("ADD26VEC", macros, 2.0);
    ASSERT_EQ(vector.aperture.shapes.size(), 1u);
    // Length 2 times width 0.2 is 0.4, and the scale of 2 acts on both axes, hence the factor 4.
    EXPECT_NEAR(vector.aperture.shapes[0].signed_area(), 0.4 * 4, 1e-12);
    // Centre line 2 × 1 turned 90°: 1 wide, 2 tall, scaled by 2.
    const ApertureEntry centre = define("ADD27CEN", macros, 2.0);
    ASSERT_EQ(centre.aperture.shapes.size(), 1u);
    double top = -INFINITY;
    for (Vec2 v : centre.aperture.shapes[0].vertices()) {
        top = std::max(top, v.y);
    }
    EXPECT_NEAR(top, 2.0, 1e-12);
    // The macro's first line is a comment and must add no shape.
    const ApertureEntry hexagon = define("ADD28HEX", macros, 2.0);
    ASSERT_EQ(hexagon.aperture.shapes.size(), 1u);
    EXPECT_EQ(hexagon.aperture.shapes[0].vertices().size(), 6u);

    // The primitives of one macro are united once, when the aperture is
    // defined: the three overlapping ones are one counter-clockwise shape
    // from the hexagon's left vertex to the line's end, as tall as the
    // centre line.
    const ApertureEntry lines = define("ADD24LINES", macros, 2.0);
    ASSERT_EQ(lines.aperture.shapes.size(), 1u);
    EXPECT_GT(lines.aperture.shapes[0].signed_area(), 0.0);
    const auto box = lines.aperture.shapes[0].bounds();
    // Before scaling, the hexagon reaches x = -1, the vector line x = 2 and the turned centre line
    // y = ±1; doubling gives these bounds. The hexagon's own top, about 0.87, stays below the
    // centre line's.
    EXPECT_NEAR(box.min_x, -2.0, 1e-9);
    EXPECT_NEAR(box.max_x, 4.0, 1e-9);
    EXPECT_NEAR(box.min_y, -2.0, 1e-9);
    EXPECT_NEAR(box.max_y, 2.0, 1e-9);

    // A macro polygon has the same vertex cap as the template.
    EXPECT_EQ(define("ADD25HUGE", macros).aperture.shapes[0].vertices().size(), 4096u);
}

TEST(Apertures, ExpressionEvaluator) {
    // These are $1 and $2; a variable beyond the list, such as $9, reads as 0.
    const std::vector<double> two = {2.0, 3.0};
    struct Case {
        const char* text;
        std::optional<double> value;
    };
    // Evaluation stops at the first character it cannot use and keeps the value so far: "1.5mm"
    // gives 1.5 and "$2=$1x2" gives $2. Spaces are skipped but a tab is not, so "1\t+2" gives 1. A
    // missing closing bracket is accepted, while a missing operand gives no value.
    const Case cases[] = {
        {"2x(1+1)/4", 1.0},  {"-$1", -2.0},          {"$9", 0.0},        {"(1+2", 3.0},
        {"1.5mm", 1.5},      {"$2=$1x2", 3.0},       {"1 + 2 X 3", 7.0}, {"10-2-3", 5.0},
        {"--1", 1.0},        {"1..2", std::nullopt}, {"", std::nullopt}, {"1+", std::nullopt},
        {"$", std::nullopt}, {".", std::nullopt},    {"1\t+2", 1.0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(evaluate_macro_expression(c.text, two), c.value) << c.text;
    }
    // Division by zero still yields a value, so callers of the evaluator can receive infinity.
    EXPECT_TRUE(std::isinf(*evaluate_macro_expression("1/0", two)));

    // Nesting beyond the limit gives no value rather than exhausting the stack.
    EXPECT_EQ(evaluate_macro_expression(std::string(256, '(') + "1", two), 1.0);
    // 256 open brackets are the deepest nesting that evaluates; one more gives nothing.
    EXPECT_EQ(evaluate_macro_expression(std::string(257, '(') + "1", two), std::nullopt);
    EXPECT_EQ(evaluate_macro_expression(std::string(100000, '(') + "1", two), std::nullopt);
    // Leading signs are limited too, not just brackets.
    EXPECT_EQ(evaluate_macro_expression(std::string(100000, '-') + "1", two), std::nullopt);
}

}  // namespace
}  // namespace lib_gerber::aperture_test
