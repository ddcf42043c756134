/*
 * Checks conversion between doubles and decimal numbers in both directions, plus the digit parser
 * and the fixed-size text buffer beneath it. Most decimal inputs come from dec, and from_f64
 * results are compared through text, which prints coefficient and exponent as stored, so those
 * cases pin the representation as well as the value. Random doubles then take both conversions in
 * turn.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "decimal/decimal_number.hpp"
#include "decimal/double_digits.hpp"
#include "decimal_text.hpp"

namespace lib_medial_axis::decimal::decimal_conversion_test {
namespace {

using testing::dec;
using testing::text;
using D = DecimalNumber;

// The exponent belongs to the first digit and significant() drops trailing zeros: "3.000e+01"
// gives "3" with exponent 1. Digits past the seventeenth are not counted.
TEST(DoubleDigitsTest, ReadsScientificText) {
    const DoubleDigits d = DoubleDigits::from_format("1.2345e-05");
    EXPECT_EQ(d.significant(), "12345");
    EXPECT_EQ(d.exponent, -5);
    const DoubleDigits t = DoubleDigits::from_format("3.000e+01");
    EXPECT_EQ(t.significant(), "3");
    EXPECT_EQ(t.exponent, 1);
    const DoubleDigits many = DoubleDigits::from_format("1.23456789012345678901e2");
    EXPECT_EQ(many.count, 17U);
    EXPECT_EQ(DoubleDigits::from_format("inf").count, 0U);
    EXPECT_EQ(DoubleDigits::from_format(std::string(40, '1')).count, 0U);
}

TEST(FixedTextTest, RefusesWhatDoesNotFit) {
    FixedText<4> t;
    EXPECT_TRUE(t.write_str("ab"));
    EXPECT_FALSE(t.write_str("cde"));
    EXPECT_EQ(t.view(), "ab");
    // Two of the four bytes are free, so this character is refused whole and the two-byte one
    // after it fills the buffer exactly.
    EXPECT_FALSE(t.write_char(U'\u20AC'));  // three bytes
    EXPECT_TRUE(t.write_char(U'\u00E9'));
    EXPECT_EQ(t.view(), "ab\xC3\xA9");
}

TEST(FromF64Test, ShortestDigits) {
    struct Case {
        double x;
        std::string expected;
    };
    // Coefficients carry no trailing zeros, so 3000.0 gives 3e3. The largest double,
    // 1.7976931348623157e308, has 16 digits after the point, hence 308 - 16 = 292.
    const Case cases[] = {
        {0.1, "1e-1"},
        {-2.5, "-25e-1"},
        {3000.0, "3e3"},
        {1e23, "1e23"},
        {0.3, "3e-1"},
        {std::numeric_limits<double>::denorm_min(), "49e-325"},
        {123.456, "123456e-3"},
        {1.0, "1e0"},
        {9007199254740993.0, "9007199254740992e0"},
        {std::numeric_limits<double>::max(), "17976931348623157e292"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text(D::from_f64(c.x)), c.expected) << c.x;
    }
    for (double x : {-0.0, 0.0, std::nan(""), std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity()}) {
        const D z = D::from_f64(x);
        EXPECT_TRUE(z.is_zero()) << x;
        EXPECT_FALSE(z.negative) << x;
    }
}

TEST(ToF64Test, NearestDouble) {
    EXPECT_EQ(D::to_f64(dec("1e400")), std::numeric_limits<double>::infinity());
    EXPECT_EQ(D::to_f64(dec("-1e400")), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(D::to_f64(dec("1e-400")), 0.0);
    EXPECT_EQ(D::to_f64(dec("15e-1")), 1.5);
    EXPECT_EQ(D::to_f64(dec("0e-12")), 0.0);
    // The coefficient spans two base 1e9 words, 123 and 5, so the low word's leading zeros must
    // count.
    EXPECT_EQ(D::to_f64(dec("-123000000005e-4")), -12300000.0005);
    // 200 digits do not fit the buffer on the stack; the value is the same.
    const std::string digits = "1" + std::string(199, '0');
    EXPECT_EQ(D::to_f64(dec(digits + "e-199")), 1.0);
    EXPECT_EQ(D::to_f64(dec("3" + std::string(198, '3') + "e-199")), 1.0 / 3.0);
}

TEST(ConversionRoundTripTest, EveryFiniteDoubleReturns) {
    std::mt19937_64 rng(20261214);
    int checked = 0;
    for (int i = 0; i < 1'000'000; ++i) {
        const double x = std::bit_cast<double>(rng());
        // NaNs and infinities share one of 2048 exponent patterns, about 490 of the million draws,
        // well within the bound on checked.
        if (!std::isfinite(x)) {
            continue;
        }
        ASSERT_EQ(D::to_f64(D::from_f64(x)), x) << std::bit_cast<uint64_t>(x);
        ++checked;
    }
    // Short decimal inputs like the coordinates of drawings.
    std::uniform_int_distribution<int64_t> milli(-100'000'000, 100'000'000);
    for (int i = 0; i < 20'000; ++i) {
        const double x = static_cast<double>(milli(rng)) / 1000.0;
        ASSERT_EQ(D::to_f64(D::from_f64(x)), x);
    }
    EXPECT_GT(checked, 990'000);
}

}  // namespace
}  // namespace lib_medial_axis::decimal::decimal_conversion_test
