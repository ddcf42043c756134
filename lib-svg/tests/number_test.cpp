/*
 * Table-driven checks of number text in both directions: formatting doubles, parsing one strict
 * number, reading a length as millimetres and pulling numbers out of loose text. The formatting
 * tables run through one helper that appends to a buffer already holding a character. The loops
 * over accepted input assert that a result exists before they dereference it. Most comparisons are
 * exact, so expected values must be computed with the same rounding as the code under test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "lib_svg/number.hpp"

namespace lib_svg::number_test {
namespace {

std::string svg_number(double x) {
    // The bracket makes the buffer non-empty. A writer that replaced the contents instead of
    // appending would lose its first digit or sign to substr(1) and fail the comparison.
    std::string out = "[";
    write_svg_number(out, x);
    return out.substr(1);
}

TEST(WriteSvgNumber, FixedSixDecimalsHalfUp) {
    // Trailing zeros go after rounding: 123.4567895 becomes 123.456790 and prints as 123.45679. A
    // negative fraction that rounds to nothing keeps its sign, so -0.0000001 gives "-0", while an
    // exact -0.0 prints "0" in the next test.
    const std::pair<double, const char*> cases[] = {
        {0.5, "0.5"},
        {2.25, "2.25"},
        {1.0000004, "1"},
        {0.0000005, "0.000001"},
        {2.9999999, "3"},
        {123.456789, "123.456789"},
        {123.4567895, "123.45679"},
        {-0.0000001, "-0"},
        {1e-7, "0"},
        {0.1 + 0.2, "0.3"},
        {4.35, "4.35"},
        {1234567.0000001, "1234567"},
        {-2.5, "-2.5"},
        {0.9999996, "1"},
        {999999.9999996, "1000000"},
        {5e-324, "0"},
        {1.5e-6, "0.000002"},
        {-123.4567894, "-123.456789"},
    };
    for (const auto& [x, text] : cases) {
        EXPECT_EQ(svg_number(x), text) << x;
    }
}

TEST(WriteSvgNumber, IntegralAndNonFiniteValues) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Integral values saturate at the signed 64-bit range. 9223372036854775808.0 is 2^63, one past
    // the maximum, so it prints as 2^63 - 1, while -2^63 is representable and prints exactly.
    const std::pair<double, const char*> cases[] = {
        {1e20, "9223372036854775807"},
        {9223372036854775808.0, "9223372036854775807"},
        {-1e20, "-9223372036854775808"},
        {-9223372036854775808.0, "-9223372036854775808"},
        {-0.0, "0"},
        {0.0, "0"},
        {100, "100"},
        {-42, "-42"},
        {nan, "NaN"},
        {inf, "Infinity"},
        {-inf, "-Infinity"},
    };
    for (const auto& [x, text] : cases) {
        EXPECT_EQ(svg_number(x), text) << x;
    }
}

TEST(WriteSvgNumber, AppendsInPlace) {
    std::string out = "x=";
    write_svg_number(out, 1.5);
    out += ',';
    write_svg_number(out, -3);
    EXPECT_EQ(out, "x=1.5,-3");
}

TEST(ParseNumber, AcceptedForms) {
    // Hex forms need a binary exponent: 0x1.8p1 is 1.5 * 2 = 3, and "0x10" without one is rejected
    // below.
    const std::pair<const char*, double> cases[] = {
        {" 1.5 ", 1.5},        {"-2e3", -2000},    {"1.5f", 1.5},
        {".5", 0.5},           {"5.", 5},          {"0x1.8p1", 3},
        {"  -0x.8p1d ", -1},   {"+7", 7},          {"1E-2D", 0.01},
        {"0X10P-4", 1},        {"\t\n12\x01", 12}, {"0x0p5", 0},
        {"0x1p-1074", 5e-324},
    };
    for (const auto& [text, value] : cases) {
        const auto v = parse_number(text);
        ASSERT_TRUE(v.has_value()) << text;
        EXPECT_EQ(*v, value) << text;
    }
    EXPECT_EQ(*parse_number("+Infinity"), std::numeric_limits<double>::infinity());
    EXPECT_EQ(*parse_number("-Infinity"), -std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isnan(*parse_number("NaN")));
    EXPECT_EQ(*parse_number("0x1p99999999999"), std::numeric_limits<double>::infinity());
    // The exact result is too small for a double and becomes zero. Negative zero equals 0.0, so
    // this does not check the sign.
    EXPECT_EQ(*parse_number("-0x1p-99999999999"), 0.0);
    EXPECT_EQ(*parse_number("0x0000000000000000000000000000000000001p-10"), 1.0 / 1024);
}

TEST(ParseNumber, RejectedForms) {
    for (const char* text : {"", "  ", "1e", "e5", ".", "0x10", "1,5", "inf", "NaNd", "0x", "-",
                             "--5", "+-5", "1.2.3", "0x1p", "0x1.8.1p1", "1 2", "Infinityf"}) {
        EXPECT_FALSE(parse_number(text).has_value()) << text;
    }
}

TEST(ParseLengthMm, UnitsAndDefaults) {
    // The default of 7 appears only where the text holds no number. A bare number and a percentage
    // scale like px, an unknown unit such as em leaves the number unscaled, and units ignore case.
    const std::pair<const char*, double> cases[] = {
        {"210mm", 210},
        {"1in", 25.4},
        {"72pt", 25.4},
        {" 10 cm", 100},
        {"96", 96 * 25.4 / 96},
        {"96px", 96 * 25.4 / 96},
        {"6pc", 6 * 25.4 / 6},
        {"abc", 7},
        {"-", 7},
        {"", 7},
        {"5em", 5},
        {"50%", 50 * 25.4 / 96},
        {"width: -3IN", -3 * 25.4},
    };
    for (const auto& [text, mm] : cases) {
        const auto v = parse_length_mm(text, 7);
        ASSERT_TRUE(v.has_value()) << text;
        EXPECT_EQ(*v, mm) << text;
    }
    EXPECT_EQ(*parse_length_mm("96", 0), 25.399999999999995);
    // The whole run "1.2.3" is taken as the number and fails to parse, which is an error and not a
    // reason to use the default.
    const auto bad = parse_length_mm("1.2.3mm", 0);
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().kind, SvgError::Kind::InvalidArgument);
    EXPECT_EQ(bad.error().to_string(), "invalid argument: For input string: \"1.2.3\"");
}

TEST(ExtractNumbers, SeparatorsAndForms) {
    using V = std::vector<double>;
    EXPECT_EQ(extract_numbers("10,20 -5.5e1+3"), (V{10, 20, -55, 3}));
    // A second dot starts a new number, and below an unfinished exponent is dropped; parse_number
    // rejects both texts.
    EXPECT_EQ(extract_numbers("1.2.3"), (V{1.2, 0.3}));
    EXPECT_EQ(extract_numbers("--5"), (V{-5}));
    EXPECT_EQ(extract_numbers("M10-20"), (V{10, -20}));
    EXPECT_EQ(extract_numbers("1e+2"), (V{100}));
    EXPECT_EQ(extract_numbers("1e"), (V{1}));
    EXPECT_EQ(extract_numbers("a.5b5.c"), (V{0.5, 5}));
    EXPECT_EQ(extract_numbers(""), V{});
}

}  // namespace
}  // namespace lib_svg::number_test
