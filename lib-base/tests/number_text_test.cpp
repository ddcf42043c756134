#include "lib_base/number_text.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <utility>

#include <gtest/gtest.h>

namespace lib_base::number_text_test {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

struct Case {
    double value;
    const char* plain;
    const char* short_form;
};

TEST(NumberText, PlainAndShortForms) {
    const Case cases[] = {
        {0.0, "0", "0.0"},
        {-0.0, "-0", "-0.0"},
        {-2.0, "-2", "-2.0"},
        {0.005, "0.005", "0.005"},
        {100.0, "100", "100.0"},
        {1e-5, "0.00001", "1e-5"},
        {1e-4, "0.0001", "0.0001"},
        {1e16, "10000000000000000", "1e16"},
        {9999999999999998.0, "9999999999999998", "9999999999999998.0"},
        {123.5, "123.5", "123.5"},
        {0.1, "0.1", "0.1"},
        {1.5e20, "150000000000000000000", "1.5e20"},
        {-2.5e-7, "-0.00000025", "-2.5e-7"},
        {4294967296.0, "4294967296", "4294967296.0"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN", "NaN"},
        {std::numeric_limits<double>::infinity(), "inf", "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf", "-inf"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(format_plain(c.value), c.plain) << c.plain;
        EXPECT_EQ(format_short(c.value), c.short_form) << c.short_form;
    }
}

TEST(NumberText, MessageFormSwitchesToAnExponentOutsideAThousandthToTenMillion) {
    const std::pair<double, const char*> cases[] = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {10.0, "10.0"},
        {5.0, "5.0"},
        {18.5, "18.5"},
        {-2.0, "-2.0"},
        {0.001, "0.001"},
        {0.0009999, "9.999E-4"},
        {0.0000123, "1.23E-5"},
        {0.00001, "1.0E-5"},
        {9999999.5, "9999999.5"},
        {10000000.0, "1.0E7"},
        {12345678.0, "1.2345678E7"},
        {-1.5e20, "-1.5E20"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {kInf, "inf"},
        {-kInf, "-inf"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(format_number_text(value), text) << text;
    }
}

TEST(NumberText, BothFormsReadBackToTheSameDouble) {
    std::mt19937_64 rng(7);
    std::uniform_int_distribution<uint64_t> bits;
    for (int i = 0; i < 20000; ++i) {
        double v = std::bit_cast<double>(bits(rng));
        if (!std::isfinite(v))
            continue;
        for (const std::string& text : {format_plain(v), format_short(v)}) {
            double back = 0;
            auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), back);
            ASSERT_EQ(ec, std::errc()) << text;
            ASSERT_EQ(ptr, text.data() + text.size()) << text;
            ASSERT_EQ(std::bit_cast<uint64_t>(back), std::bit_cast<uint64_t>(v)) << text;
        }
    }
}

TEST(NumberText, ShortestDigitsLayout) {
    const ShortestDigits d = shortest_digits(-0.00125);
    EXPECT_TRUE(d.negative);
    EXPECT_EQ(d.digits, "125");
    EXPECT_EQ(d.point, -2);
    const ShortestDigits z = shortest_digits(0.0);
    EXPECT_EQ(z.digits, "0");
    EXPECT_EQ(z.point, 1);
    const ShortestDigits big = shortest_digits(1200.0);
    EXPECT_EQ(big.digits, "12");
    EXPECT_EQ(big.point, 4);
}

TEST(NumberText, ParseDecimal) {
    struct Parsed {
        const char* text;
        std::optional<double> value;
    };
    const Parsed cases[] = {
        {"1", 1.0},
        {"+4", 4.0},
        {"-3.E-2", -0.03},
        {"1.E5", 1e5},
        {"2.", 2.0},
        {".5", 0.5},
        {"0.1", 0.1},
        {"1e999", kInf},
        {"-1e999", -kInf},
        {"1e-999", 0.0},
        {"0e999", 0.0},
        {"0.000e5000", 0.0},
        {"123456789012345678901234567890", 1.2345678901234568e29},
        {"", std::nullopt},
        {"+", std::nullopt},
        {".", std::nullopt},
        {"1e", std::nullopt},
        {"1e+", std::nullopt},
        {"1.2.3", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
        {"0x10", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"+-1", std::nullopt},
        {"1,5", std::nullopt},
        {"e5", std::nullopt},
    };
    for (const Parsed& c : cases) {
        EXPECT_EQ(parse_decimal(c.text), c.value) << c.text;
    }
    EXPECT_TRUE(std::signbit(*parse_decimal("-0")));
    EXPECT_TRUE(std::signbit(*parse_decimal("-1e-999")));
}

TEST(NumberText, ParseDecimalOrNonFinite) {
    struct Parsed {
        const char* text;
        std::optional<double> value;
    };
    const Parsed cases[] = {
        {"-2.5e1", -25.0},       {"inf", kInf},          {"+INF", kInf},
        {"-Infinity", -kInf},    {"iNfInItY", kInf},     {"infin", std::nullopt},
        {"--inf", std::nullopt}, {" inf", std::nullopt}, {"", std::nullopt},
    };
    for (const Parsed& c : cases) {
        EXPECT_EQ(parse_decimal_or_non_finite(c.text), c.value) << c.text;
    }
    for (const char* nan : {"nan", "NaN", "-nan", "+NAN"}) {
        const auto value = parse_decimal_or_non_finite(nan);
        ASSERT_TRUE(value.has_value()) << nan;
        EXPECT_TRUE(std::isnan(*value)) << nan;
    }
    EXPECT_FALSE(parse_decimal_or_non_finite("nan(1)").has_value());
}

TEST(NumberText, FixedDecimalsRoundHalfUpOnTheShortestDigits) {
    struct Fixed {
        double value;
        int decimals;
        const char* text;
    };
    const Fixed cases[] = {
        // The shortest digits end in 5 although the binary value lies below.
        {2.675, 2, "2.68"},
        {1.005, 2, "1.01"},
        {0.35, 1, "0.4"},
        // Half up, never half to even.
        {0.125, 2, "0.13"},
        {0.25, 1, "0.3"},
        // Carries through every digit.
        {9.996, 2, "10.00"},
        {9.96, 1, "10.0"},
        {0.96, 1, "1.0"},
        {0.5, 0, "1"},
        {99.5, 0, "100"},
        // The first digit right after the last kept place rounds up.
        {0.00005, 4, "0.0001"},
        {0.05, 1, "0.1"},
        // Only the first dropped digit decides; a value whose first digit lies
        // further out is not rounded.
        {0.00004, 4, "0.0000"},
        {0.0006, 2, "0.00"},
        {0.00499999, 2, "0.00"},
        {0.0049, 2, "0.00"},
        // Padding and plain integers.
        {12.0, 4, "12.0000"},
        {6.1, 2, "6.10"},
        {58.0, 1, "58.0"},
        {123.456, 0, "123"},
        {0.0, 0, "0"},
        {0.0, 3, "0.000"},
        {1e21, 4, "1000000000000000000000.0000"},
        {-2.0, 1, "-2.0"},
        {1234.5678, -3, "1235"},
        // The sign bit is kept even when the value rounds to zero.
        {-0.00004, 4, "-0.0000"},
        {-0.0, 4, "-0.0000"},
        {-0.01, 1, "-0.0"},
        {-2.675, 2, "-2.68"},
        {std::numeric_limits<double>::quiet_NaN(), 2, "NaN"},
        {kInf, 2, "Infinity"},
        {-kInf, 0, "-Infinity"},
    };
    for (const Fixed& c : cases) {
        EXPECT_EQ(format_fixed_half_up(c.value, c.decimals), c.text)
            << format_plain(c.value) << " to " << c.decimals;
    }
}

}  // namespace
}  // namespace lib_base::number_text_test
