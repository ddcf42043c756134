/*
 * Checks how the coordinates of an STL vertex line are split off and turned into doubles. The
 * first test walks whole lines through a token cursor, one coordinate a call, up to the error for
 * a short or malformed line. The second feeds single tokens to the number parser, covering what it
 * accepts, what it refuses and how it rounds.
 */
#include "lib_mesh/stl_vertex.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace lib_mesh::stl_vertex_test {
namespace {

TEST(StlVertex, ReadsThreeCoordinatesPerLine) {
    const std::string line = "  \tvertex   1.5e2\t-0.25   +7  \r";
    VertexTokens tokens(line);
    // Each call moves the cursor on, so the order of these calls matters; the keyword itself never
    // comes back as a coordinate.
    EXPECT_EQ(next_vertex_coordinate(tokens, line).value(), 150.0);
    EXPECT_EQ(next_vertex_coordinate(tokens, line).value(), -0.25);
    EXPECT_EQ(next_vertex_coordinate(tokens, line).value(), 7.0);

    const std::string two = "vertex 1 2";
    VertexTokens t2(two);
    EXPECT_EQ(next_vertex_coordinate(t2, two).value(), 1.0);
    EXPECT_EQ(next_vertex_coordinate(t2, two).value(), 2.0);
    // The line has run out of tokens, and the error quotes it whole, which is why the line is
    // passed beside the cursor.
    auto err = next_vertex_coordinate(t2, two);
    ASSERT_FALSE(err.has_value());
    EXPECT_EQ(err.error().to_string(), "bad vertex line: vertex 1 2");

    const std::string letter = "vertex x 2 3";
    VertexTokens t3(letter);
    EXPECT_EQ(next_vertex_coordinate(t3, letter).error().to_string(),
              "bad vertex line: vertex x 2 3");
}

TEST(StlVertex, NumberGrammar) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* token;
        // Empty means the token is refused. Overflow and underflow are not refusals: they give
        // infinity and zero.
        std::optional<double> value;
    };
    // Hex needs a digit and a p exponent. Its ties round to even: 0x1p-1075, half the smallest
    // subnormal, gives 0, while 0x1.8p-1075, three quarters of it, rounds up; 0x1.00000000000018p0
    // lies 1.5 steps above 1 and goes to 2 steps.
    const Case cases[] = {
        {"1d", 1.0},
        {"1D", 1.0},
        {"1f", 1.0},
        {"1F", 1.0},
        {"f", std::nullopt},
        {"0x1p3", 8.0},
        {"0x1.8p1", 3.0},
        {"-0X.8P0", -0.5},
        {"0x1p3f", 8.0},
        {"0x10", std::nullopt},
        {"0xp1", std::nullopt},
        {"0x.p1", std::nullopt},
        {"0x1p", std::nullopt},
        {"0x1p+", std::nullopt},
        {"Infinity", inf},
        {"-Infinity", -inf},
        {"inf", inf},
        {"-INF", -inf},
        {"infinity", inf},
        {"Infinityf", std::nullopt},
        {"infin", std::nullopt},
        {"nanf", std::nullopt},
        {".5", 0.5},
        {"5.", 5.0},
        {"+-1", std::nullopt},
        {"1,5", std::nullopt},
        {"1e999", inf},
        {"-", std::nullopt},
        {"e5", std::nullopt},
        {"0x1p-1074", 4.9406564584124654e-324},
        {"0x1p-1075", 0.0},
        {"0x1.8p-1075", 4.9406564584124654e-324},
        {"0x1p1024", inf},
        {"0x1.fffffffffffff8p0", 2.0},
        {"0x1.fffffffffffff7p0", 1.9999999999999998},
        {"0x1.00000000000008p0", 1.0},
        {"0x1.00000000000018p0", 1.0000000000000004},
        {"0x000000000000000000000000000000000001p0", 1.0},
        {"0x100000000000000000000000000000000000000001p-164", 1.0},
        {"0x1p99999999999999999999999", inf},
        {"0x1p-99999999999999999999999", 0.0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_vertex_number(c.token), c.value) << c.token;
    }
    // These stay out of the table because its equality check cannot judge them: NaN differs from
    // itself, and -0 equals +0.
    EXPECT_TRUE(std::isnan(*parse_vertex_number("NaN")));
    EXPECT_TRUE(std::isnan(*parse_vertex_number("-NaN")));
    EXPECT_TRUE(std::isnan(*parse_vertex_number("nan")));
    EXPECT_TRUE(std::isnan(*parse_vertex_number("NAN")));
    EXPECT_TRUE(std::signbit(*parse_vertex_number("-0")));
    EXPECT_TRUE(std::signbit(*parse_vertex_number("-0x0p0")));
}

}  // namespace
}  // namespace lib_mesh::stl_vertex_test
