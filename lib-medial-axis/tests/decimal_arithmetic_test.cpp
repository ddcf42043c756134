/*
 * Checks the decimal arithmetic from the bottom up: whole numbers held as base 10^9 words, then
 * rounding, sums, products, comparison, division and square roots on the decimals built from them.
 * Operands are mostly written as text, parsed by dec, and results come back through text, which
 * shows the exact coefficient and exponent, or through same_value, for results where only the
 * value matters. Long division is checked by rebuilding the dividend, roots by squaring them
 * again, and the four basic operations finally against a file of precomputed results. The random
 * tests use a fixed seed, so a failing round comes back on the next run.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "decimal/decimal_number.hpp"
#include "decimal_text.hpp"

namespace lib_medial_axis::decimal::decimal_arithmetic_test {
namespace {

using testing::dec;
using testing::same_value;
using testing::text;
using D = DecimalNumber;

std::string repeat(char c, size_t n) {
    return std::string(n, c);
}

// Goes through the decimal parser with exponent 0 and takes the coefficient. This relies on dec
// keeping long inputs whole: a test below passes 161 digits, far beyond the fifty that arithmetic
// results are rounded to.
Nat nat_of(std::string_view digits) {
    return dec(std::string(digits) + "e0").coefficient;
}

TEST(NatTest, AddCarriesAndSubtractionSaturates) {
    const Nat a = nat_of("999999999999999999");
    const Nat one = nat_of("1");
    // The bare number is wrapped in a decimal with exponent 0 only so that text can print it.
    // Eighteen nines fill two words, so adding one carries through both and opens a third.
    EXPECT_EQ(text(D{Nat::add(a, one), 0, false}), "1000000000000000000e0");
    EXPECT_EQ(Nat::add(a, one).size(), 3U);
    EXPECT_EQ(Nat::sub_saturating(Nat::add(a, one), one), a);
    // Subtracting the larger number gives zero instead of wrapping round, so a caller that needs
    // the difference has to order the operands first.
    EXPECT_TRUE(Nat::sub_saturating(one, a).is_zero());
    EXPECT_TRUE(Nat::sub_saturating(a, a).is_zero());
    // Borrow across a zero word, trimming the top.
    EXPECT_EQ(Nat::sub_saturating(nat_of("1000000000000000000"), one), a);
}

TEST(NatTest, ShiftedMultiplicationAndWideWords) {
    const Nat a = nat_of("123456789123");
    // The shift counts whole words, not digits: two words append 18 zeros after the multiplication
    // by 1000.
    EXPECT_EQ(Nat::mul_small_shifted(a, 1000, 2), nat_of("123456789123000" + repeat('0', 18)));
    // A zero product must come out as plain zero, without the zero words that the shift would
    // otherwise put below it.
    EXPECT_TRUE(Nat::mul_small_shifted(a, 0, 3).is_zero());
    EXPECT_TRUE(Nat::mul_small_shifted(Nat{}, 7, 3).is_zero());
    const uint64_t wide[] = {1'000'000'005, 2, 0, 0};
    const Nat w = Nat::from_wide_words(wide);
    EXPECT_EQ(w.size(), 2U);
    EXPECT_EQ(w[0], 5U);
    EXPECT_EQ(w[1], 2U);
}

TEST(NatTest, ShortDivisionAndPowerOfTenDivision) {
    auto [q, r] = Nat::div_rem_small(nat_of("1000000000000000000007"), 10);
    EXPECT_EQ(q, nat_of("100000000000000000000"));
    EXPECT_EQ(r, 7U);
    // Twelve digits are one whole word and three digits more, so words are dropped and the rest is
    // divided; the nine digits of the next case are exactly one word. A power beyond the number's
    // length gives zero.
    EXPECT_EQ(Nat::div_pow10(nat_of("123456789012345678901"), 12), nat_of("123456789"));
    EXPECT_EQ(Nat::div_pow10(nat_of("123456789012345678901"), 9), nat_of("123456789012"));
    EXPECT_TRUE(Nat::div_pow10(nat_of("123"), 40).is_zero());
    EXPECT_EQ(nat_of("123456789012").digits(), 12U);
    EXPECT_EQ(Nat{}.digits(), 0U);
}

TEST(NatTest, LongDivisionReconstructsTheDividend) {
    // A 20-word dividend by a 3-word divisor whose top word is 1: the
    // strongest normalisation (factor 5 x 10^8).
    std::mt19937_64 rng(7);
    // Words run from the least significant up, so the last one is the top. Callers pass a top that
    // is not zero, which keeps the number at exactly the requested word count.
    auto random_nat = [&](size_t words, uint32_t top) {
        std::vector<uint64_t> w(words);
        for (auto& x : w) {
            x = rng() % Nat::kBase;
        }
        w.back() = top;
        return Nat::from_wide_words(w);
    };
    const Nat u = random_nat(20, 987654321);
    const Nat v = random_nat(3, 1);
    auto qr = Nat::div_rem(u, v);
    ASSERT_TRUE(qr.has_value());
    const auto& [q, r] = *qr;
    EXPECT_EQ(Nat::compare(r, v), std::strong_ordering::less);
    // Rebuilt exactly word by word (a decimal product would round).
    Nat exact;
    // Word i of the divisor weighs 10^(9i), so each partial product is shifted by i words. With
    // the remainder added, the sum must equal the dividend; together with r < v this admits only
    // the one correct quotient.
    for (size_t i = 0; i < v.size(); ++i) {
        exact = Nat::add(exact, Nat::mul_small_shifted(q, v[i], static_cast<uint32_t>(i)));
    }
    EXPECT_EQ(Nat::add(exact, r), u);

    // Many shapes, including divisors with large and small top words and
    // quotients whose first estimate must be corrected.
    for (int round = 0; round < 400; ++round) {
        // Divisors have 2 to 7 words and dividends up to 7 more. With equal lengths the dividend
        // may be the smaller one, so zero quotients can occur too.
        const size_t n = 2 + rng() % 6;
        const size_t m = n + rng() % 8;
        // The range 1 to kBase - 1 leaves out zero, so the top word is significant and the divisor
        // can't be zero.
        const Nat divisor = random_nat(n, static_cast<uint32_t>(1 + rng() % (Nat::kBase - 1)));
        const Nat dividend = random_nat(m, static_cast<uint32_t>(1 + rng() % (Nat::kBase - 1)));
        auto res = Nat::div_rem(dividend, divisor);
        ASSERT_TRUE(res.has_value());
        Nat back;
        for (size_t i = 0; i < divisor.size(); ++i) {
            back = Nat::add(
                back, Nat::mul_small_shifted(res->first, divisor[i], static_cast<uint32_t>(i)));
        }
        ASSERT_EQ(Nat::add(back, res->second), dividend) << round;
        ASSERT_EQ(Nat::compare(res->second, divisor), std::strong_ordering::less) << round;
    }
    EXPECT_FALSE(Nat::div_rem(u, Nat{}).has_value());
    // A dividend smaller than the divisor comes back whole as the remainder.
    auto small = Nat::div_rem(v, u);
    EXPECT_TRUE(small->first.is_zero());
    EXPECT_EQ(small->second, v);
}

TEST(NatTest, SeventeenWordsMoveToTheHeap) {
    // 161 digits need 18 words (17 full ones hold 153), while the sixteen full words below still
    // fit in the inline storage.
    const std::string digits = "7" + repeat('3', 160);
    const Nat big = nat_of(digits);
    EXPECT_EQ(big.size(), 18U);
    EXPECT_TRUE(big.words().on_heap());
    const std::vector<uint64_t> sixteen(16, 999'999'999);
    EXPECT_FALSE(Nat::from_wide_words(sixteen).words().on_heap());
    const Nat copy = big;
    EXPECT_EQ(copy, big);
    // Adding and subtracting again runs both operations on heap-stored words. The decimal is built
    // directly from the result, so no rounding to fifty digits hides a wrong low word.
    EXPECT_EQ(text(D{Nat::sub_saturating(Nat::add(big, big), big), 0, false}), digits + "e0");
}

TEST(DecimalRoundingTest, HalfToEvenWithTheStickyFlag) {
    struct Case {
        std::string in;
        bool sticky;
        std::string out;
    };
    const std::string prefix = "1" + repeat('2', 48);  // 49 digits
    // With the prefix and one more digit the fifty places are full, and the final digit is
    // dropped. The sticky flag matters only at an exact half: 45 goes down to the even 4 without
    // it and up to 5 with it, while 44 goes down either way.
    const Case cases[] = {
        {prefix + "45e0", false, prefix + "4e1"},
        {prefix + "45e0", true, prefix + "5e1"},
        {prefix + "35e0", false, prefix + "4e1"},
        {prefix + "35e0", true, prefix + "4e1"},
        {prefix + "46e0", false, prefix + "5e1"},
        {prefix + "44e0", true, prefix + "4e1"},
        // A lower dropped digit breaks the tie upwards.
        {prefix + "4500001e-5", false, prefix + "5e1"},
        {prefix + "4500000e-5", false, prefix + "4e1"},
        // Carry into a 51st digit.
        {repeat('9', 51) + "e0", false, "1" + repeat('0', 49) + "e2"},
        {"-" + prefix + "47e3", false, "-" + prefix + "5e4"},
        // Fifty digits or fewer stay as they are.
        {prefix + "4e-7", true, prefix + "4e-7"},
    };
    for (const Case& c : cases) {
        const D r = D::round_to_precision(dec(c.in), c.sticky);
        EXPECT_EQ(text(r), c.out) << c.in << " sticky " << c.sticky;
    }
}

TEST(DecimalArithmeticTest, AdditionAroundTheCutOff) {
    // The small term is too far below to matter and the large operand keeps its short form. 1e-49
    // still fits as the fiftieth digit; 1e-50 would need a 51st and is rounded away.
    EXPECT_EQ(text(dec("1e0") + dec("1e-60")), "1e0");
    EXPECT_EQ(text(dec("1e0") + dec("1e-49")), "1" + repeat('0', 48) + "1e-49");
    EXPECT_TRUE(same_value(dec("1e0") + dec("1e-50"), dec("1e0")));
    EXPECT_TRUE(same_value(dec("1e-60") + dec("1e0"), dec("1e0")));
    EXPECT_TRUE(same_value(dec("0e5") + dec("-25e-1"), dec("-25e-1")));
    const D zero = dec("123e4") - dec("123e4");
    EXPECT_TRUE(zero.is_zero());
    // A zero must not carry a sign, whichever operand was the negative one.
    EXPECT_FALSE(zero.negative);
    EXPECT_FALSE((dec("-5e0") + dec("5e0")).negative);
    // Exact sums on both paths: small coefficients, and long ones.
    EXPECT_TRUE(same_value(dec("15e-1") + dec("-25e0"), dec("-235e-1")));
    // The exact sum has 70 digits, which ordinary addition would round to fifty.
    EXPECT_TRUE(same_value(D::add_exact(dec(repeat('9', 40) + "e0"), dec("1e-30")),
                           dec(repeat('9', 40) + repeat('0', 29) + "1e-30")));
}

TEST(DecimalArithmeticTest, ProductsAreExactUpToFiftyDigits) {
    const D a = dec("123456789012345678e0");
    const D b = dec("-987654321098765432e-3");
    EXPECT_EQ(text(a * b), "-121932631137021794322511812221002896e-3");
    const D c = dec(repeat('7', 25) + "e0");
    // The square is about 6.05 x 10^49, which just fits in fifty digits and so must not be
    // rounded.
    EXPECT_EQ((c * c).digits(), 50U);
    EXPECT_EQ(text(c * c), "60493827160493827160493815061728395061728395061729e0");
    // 60 digits: the dropped ten are 0000000001, so the result truncates.
    const D d = dec(repeat('9', 30) + "e0");
    EXPECT_EQ(text(d * d), repeat('9', 29) + "8" + repeat('0', 20) + "e10");
    EXPECT_TRUE((d * dec("0e0")).is_zero());
    EXPECT_FALSE((dec("-3e0") * dec("0e9")).negative);
}

TEST(DecimalArithmeticTest, ComparisonByValue) {
    EXPECT_EQ(D::compare(dec("15e-1"), dec("150e-2")), std::strong_ordering::equal);
    EXPECT_EQ(D::compare(dec("-2e0"), dec("-3e0")), std::strong_ordering::greater);
    EXPECT_EQ(D::compare(dec("0e7"), dec("0e-4")), std::strong_ordering::equal);
    EXPECT_EQ(D::compare(dec("-1e-90"), dec("0e0")), std::strong_ordering::less);
    // The larger number has the smaller coefficient here, so comparing coefficients without their
    // exponents would fail. The negative pair reverses the order.
    EXPECT_EQ(D::compare(dec("1e3"), dec("999e0")), std::strong_ordering::greater);
    EXPECT_EQ(D::compare(dec("-1e3"), dec("-999e0")), std::strong_ordering::less);
    EXPECT_EQ(D::compare(dec("1001e-3"), dec("1e0")), std::strong_ordering::greater);
}

TEST(DecimalArithmeticTest, PredicateHelpers) {
    const D m7 = dec("-7e0"), p3 = dec("3e0"), p5 = dec("5e0"), m2 = dec("-2e0");
    EXPECT_TRUE(same_value(max_abs({m7, p3, p5, m2}), dec("7e0")));
    EXPECT_FALSE(max_abs({m7, p3}).negative);
    // Relative only: zero against zero, and nothing else against zero.
    EXPECT_TRUE(is_negligible(dec("0e0"), dec("0e0")));
    EXPECT_FALSE(is_negligible(dec("1e-31"), dec("0e0")));
    // These cases pin the limit between ratios: 1e-61 to 1e-30 is 1e-31 and negligible, 1e-59 to
    // 1e-30 is 1e-29 and not. The negative value below has a ratio of 2e-30 in size, so its sign
    // must not make it count as small.
    EXPECT_TRUE(is_negligible(dec("1e-61"), dec("1e-30")));
    EXPECT_FALSE(is_negligible(dec("1e-59"), dec("1e-30")));
    EXPECT_TRUE(is_negligible(dec("1e-20"), dec("1e12")));
    EXPECT_FALSE(is_negligible(dec("-2e-18"), dec("1e12")));
    EXPECT_TRUE(same_value(D::sum_of_squares(dec("3e0"), dec("-4e0")), dec("25e0")));
    const Decimal3 u{{dec("1e0"), dec("2e0"), dec("3e0")}};
    const Decimal3 v{{dec("4e0"), dec("5e0"), dec("6e0")}};
    const Decimal3 w = cross3(u, v);
    EXPECT_TRUE(same_value(w.v[0], dec("-3e0")));
    EXPECT_TRUE(same_value(w.v[1], dec("6e0")));
    EXPECT_TRUE(same_value(w.v[2], dec("-3e0")));
    EXPECT_FALSE(D::neg(dec("0e0")).negative);
    EXPECT_TRUE(D::neg(dec("2e0")).negative);
    EXPECT_TRUE(same_value(D::from_small_int(-999999999), dec("-999999999e0")));
}

TEST(DecimalDivisionTest, QuotientsRoundToFiftyDigits) {
    const auto third = D::div(dec("1e0"), dec("3e0"));
    ASSERT_TRUE(third.has_value());
    EXPECT_EQ(text(*third), repeat('3', 50) + "e-50");
    EXPECT_EQ(text(*D::div(dec("2e0"), dec("3e0"))), repeat('6', 49) + "7e-50");
    // An exact quotient is still written with the full fifty digits: 0.125 is 125 followed by 47
    // zeros, times 10^-50. A change that strips the zeros alters the text but not the value.
    EXPECT_EQ(text(*D::div(dec("1e0"), dec("8e0"))), "125" + repeat('0', 47) + "e-50");
    EXPECT_EQ(text(*D::div(dec("-1e0"), dec("8e0"))), "-125" + repeat('0', 47) + "e-50");
    // A 51st digit of exactly five: to even without a remainder, up with one.
    const std::string odd = "3" + repeat('2', 48) + "3";  // halves have 51 digits
    // Half of this fifty-digit number ends in 1.5, so the odd last digit goes up to 2; half of the
    // next one ends in 0.5 and stays at the even 0.
    EXPECT_EQ(text(*D::div(dec(odd + "e0"), dec("2e0"))), "16" + repeat('1', 47) + "2e0");
    const std::string odd2 = "3" + repeat('2', 48) + "1";
    EXPECT_EQ(text(*D::div(dec(odd2 + "e0"), dec("2e0"))), "16" + repeat('1', 47) + "0e0");
    // The same tie with a nonzero remainder further down rounds up.
    EXPECT_EQ(text(*D::div(dec(odd2 + "1e-1"), dec("2e0"))), "16" + repeat('1', 47) + "1e0");
    EXPECT_EQ(D::div(dec("0e0"), dec("0e0")).error(), DecimalError::DivisionByZero);
    EXPECT_EQ(D::div(dec("5e0"), dec("0e3")).error(), DecimalError::DivisionByZero);
    EXPECT_TRUE(D::div(dec("0e0"), dec("5e0"))->is_zero());
    EXPECT_EQ(to_string(DecimalError::DivisionByZero), "DivisionByZero");
    EXPECT_EQ(to_string(DecimalError::NotFinite), "NotFinite");
}

TEST(DecimalDivisionTest, SquareRoots) {
    EXPECT_TRUE(same_value(*D::sqrt(dec("4e0")), dec("2e0")));
    EXPECT_TRUE(D::sqrt(dec("0e0"))->is_zero());
    // A negative radicand counts as zero and is no error, so callers get a root even where
    // rounding has pushed a vanishing term below zero.
    EXPECT_TRUE(D::sqrt(dec("-1e0"))->is_zero());
    // Both radicands lie outside the range of doubles, from which the starting estimate comes:
    // 1e400 is too large for one and 1e-400 turns into zero, hence the different errors.
    EXPECT_EQ(D::sqrt(dec("1e400")).error(), DecimalError::NotFinite);
    EXPECT_EQ(D::sqrt(dec("1e-400")).error(), DecimalError::DivisionByZero);
    const D root2 = *D::sqrt(dec("2e0"));
    const D err = D::abs(root2 * root2 - dec("2e0"));
    EXPECT_EQ(D::compare(err, dec("1e-29")), std::strong_ordering::less) << text(err);
    // A root far from the double estimate's precision still converges.
    const D big = dec("123456789012345678901234567890123456789e-7");
    const D rb = *D::sqrt(big);
    // The error is taken relative to the radicand, about 1.2 x 10^31, since an absolute bound of
    // 1e-29 would ask for more than fifty digits.
    const D rel = D::abs(*D::div(rb * rb - big, big));
    EXPECT_EQ(D::compare(rel, dec("1e-29")), std::strong_ordering::less) << text(rel);
    // Estimates far from 1 start from their exact binary value.
    for (const char* root : {"1e-150", "3e150", "7071067811865475244e-170"}) {
        // The squares, from about 5e-303 to 9e300, still lie within the range of doubles, though
        // close to its ends.
        const D r = dec(root);
        const auto root_of_square = D::sqrt(r * r);
        ASSERT_TRUE(root_of_square.has_value()) << root;
        const D got = *root_of_square;
        const D off = D::abs(*D::div(got - r, r));
        EXPECT_EQ(D::compare(off, dec("1e-29")), std::strong_ordering::less) << text(got);
    }
}

TEST(DecimalDivisionTest, SumsOfRootProducts) {
    const Decimal3 radicands{{dec("4e0"), dec("9e0"), dec("16e0")}};
    const Decimal3 multipliers{{dec("1e0"), dec("-1e0"), dec("2e0")}};
    // 1 x 2 - 1 x 3 + 2 x 4 = 7. The three-term form takes the radicands first, whereas the
    // two-term form below takes each multiplier followed by its radicand.
    EXPECT_TRUE(same_value(*mul_sqrt_sum3(radicands, multipliers), dec("7e0")));
    EXPECT_TRUE(
        same_value(*mul_sqrt_sum2(dec("3e0"), dec("25e0"), dec("1e0"), dec("-4e0")), dec("15e0")));
    // Only the radicand is clamped at zero; a negative multiplier keeps its sign.
    EXPECT_TRUE(same_value(*mul_sqrt(dec("-2e0"), dec("9e0")), dec("-6e0")));
    // Both radicands fail, each with its own error, and the first one's is returned.
    EXPECT_EQ(mul_sqrt_sum2(dec("1e0"), dec("1e-400"), dec("1e0"), dec("1e400")).error(),
              DecimalError::DivisionByZero);
}

// Sums, differences, products and quotients against Python's decimal module
// at precision 50, rounding half to even (tests/data/make_decimal_vectors.py).
TEST(DecimalVectorsTest, AgreeWithPythonDecimal) {
    std::ifstream in(VELLORAN_TEST_DATA "/decimal_vectors.txt");
    ASSERT_TRUE(in) << "missing decimal_vectors.txt";
    std::string line;
    int checked = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string op, a, b, expected;
        fields >> op >> a >> b >> expected;
        D got;
        if (op == "add") {
            got = dec(a) + dec(b);
        } else if (op == "sub") {
            got = dec(a) - dec(b);
        } else if (op == "mul") {
            got = dec(a) * dec(b);
        } else if (op == "div") {
            auto q = D::div(dec(a), dec(b));
            ASSERT_TRUE(q.has_value()) << line;
            got = *q;
        } else {
            FAIL() << "unknown operation in " << line;
        }
        // Compared by value, since the same number may be written with a different count of
        // trailing zeros. The check of the length after it makes sure that the result was really
        // rounded.
        ASSERT_TRUE(same_value(got, dec(expected))) << line << "\n got " << text(got);
        ASSERT_LE(got.digits(), DECIMAL_PRECISION) << line;
        ++checked;
    }
    // Without the count, a file that is empty or cut short would pass unnoticed. It has to change
    // along with the number of vectors.
    EXPECT_EQ(checked, 2400);
}

}  // namespace
}  // namespace lib_medial_axis::decimal::decimal_arithmetic_test
