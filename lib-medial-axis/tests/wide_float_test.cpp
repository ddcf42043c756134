// The wide arithmetic of the circle formulas gives the bits of the
// compiler's binary128 operations in every case: random operands of every
// spread, exact ties, cancellations, and the special values it hands on.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "wide_float.hpp"

namespace lib_medial_axis::wide_float_test {
namespace {

using Raw = Wide::Raw;
using Bits = Wide::Bits;

Raw raw_of(Bits b) {
    return std::bit_cast<Raw>(b);
}
Bits bits_of(Raw v) {
    return std::bit_cast<Bits>(v);
}

// A binary128 value from its fields: sign, biased exponent, 112-bit fraction.
Raw make(bool negative, uint32_t exponent, Bits fraction) {
    return raw_of((Bits(negative ? 1 : 0) << 127) | (Bits(exponent) << 112) |
                  (fraction & ((Bits(1) << 112) - 1)));
}

class Operands {
  public:
    explicit Operands(uint64_t seed) : rng_(seed) {}

    uint64_t word() { return rng_(); }
    Bits fraction() { return (Bits(word()) << 64) | word(); }
    bool coin() { return (word() & 1) != 0; }

    // Full 113-bit values with exponents within `spread` of 1.
    Raw any(uint32_t spread) {
        const auto e = static_cast<uint32_t>(16383 - spread + word() % (2 * spread + 1));
        return make(coin(), e, fraction());
    }
    // A double's value, as the formulas start from.
    Raw of_double() {
        const double d = std::ldexp(static_cast<double>(word() >> 11) / 9007199254740992.0,
                                    static_cast<int>(word() % 80) - 40);
        return static_cast<Raw>(coin() ? -d : d);
    }

  private:
    std::mt19937_64 rng_;
};

// Values the arithmetic must hand on unchanged: zeros, subnormals, the
// extremes of the normal range, infinities and a NaN.
std::vector<Raw> special_values() {
    std::vector<Raw> v;
    for (bool negative : {false, true}) {
        v.push_back(make(negative, 0, 0));
        v.push_back(make(negative, 0, 1));
        v.push_back(make(negative, 0, (Bits(1) << 111) + 12345));
        v.push_back(make(negative, 1, 0));
        v.push_back(make(negative, 1, 77));
        v.push_back(make(negative, 0x7ffe, ~Bits(0)));
        v.push_back(make(negative, 0x7ffe, 0));
        v.push_back(make(negative, 0x7fff, 0));
        v.push_back(make(negative, 16383, 0));
        v.push_back(make(negative, 16383 + 8000, 5));
        v.push_back(make(negative, 16383 - 8000, 5));
    }
    v.push_back(make(false, 0x7fff, Bits(1) << 111));
    return v;
}

// The pairs every operation is checked on: random values close together
// and far apart in magnitude, doubles, exact ties of products and sums,
// and near cancellations.
std::vector<std::pair<Raw, Raw>> operand_pairs() {
    Operands in(181);
    std::vector<std::pair<Raw, Raw>> pairs;
    for (uint32_t spread : {0U, 2U, 60U, 130U, 16000U}) {
        for (int i = 0; i < 3000; ++i) {
            pairs.emplace_back(in.any(spread), in.any(spread));
        }
    }
    for (int i = 0; i < 4000; ++i) {
        pairs.emplace_back(in.of_double(), in.of_double());
    }
    for (int i = 0; i < 3000; ++i) {
        // (1 + a 2^-56)(1 + b 2^-57): the last term a b 2^-113 is half a
        // unit in the last place when a b is odd.
        const Bits a = in.word() >> 8;
        const Bits b = in.word() >> 7;
        pairs.emplace_back(make(in.coin(), 16383, a << 56), make(in.coin(), 16383, b << 55));
    }
    for (int i = 0; i < 3000; ++i) {
        // Few significant bits and a shift: sums that tie or are exact.
        const Bits f = Bits(in.word() & 0xffff) << 96;
        const auto shift = static_cast<uint32_t>(in.word() % 120);
        pairs.emplace_back(make(in.coin(), 16383, f), make(in.coin(), 16383 - shift, f >> 5));
    }
    for (int i = 0; i < 3000; ++i) {
        // Nearly equal magnitudes: the difference cancels many bits.
        const Raw x = in.any(3);
        const Bits flip = Bits(in.word()) >> (in.word() % 64);
        pairs.emplace_back(x, raw_of(bits_of(x) ^ flip ^ (in.coin() ? Bits(1) << 127 : 0)));
    }
    for (int i = 0; i < 3000; ++i) {
        // Divisors that are powers of two, quotients near the range's ends.
        const auto e =
            static_cast<uint32_t>(i % 3 == 0 ? 1 + in.word() % 0x7ffd : 16383 + in.word() % 3);
        pairs.emplace_back(in.any(i % 2 == 0 ? 16380 : 3), make(in.coin(), e, 0));
    }
    const std::vector<Raw> specials = special_values();
    for (Raw s : specials) {
        for (Raw t : specials) {
            pairs.emplace_back(s, t);
        }
        for (int i = 0; i < 20; ++i) {
            const Raw r = in.any(16000);
            pairs.emplace_back(s, r);
            pairs.emplace_back(r, s);
        }
    }
    return pairs;
}

// The same bits, or both NaN: a NaN's sign is not a value, and Clang
// folds a choice of a - b and a + b into a + (-b or b), which flips it.
bool same_value(Raw a, Raw b) {
    return bits_of(a) == bits_of(b) || (a != a && b != b);
}

TEST(WideFloatTest, ArithmeticGivesTheBitsOfTheCompilersOperations) {
    struct Operation {
        const char* name;
        std::function<Raw(Raw, Raw)> expected;
        std::function<Wide(Wide, Wide)> actual;
    };
    const Operation operations[] = {
        {"+", [](Raw a, Raw b) { return a + b; }, [](Wide a, Wide b) { return a + b; }},
        {"-", [](Raw a, Raw b) { return a - b; }, [](Wide a, Wide b) { return a - b; }},
        {"*", [](Raw a, Raw b) { return a * b; }, [](Wide a, Wide b) { return a * b; }},
        {"/", [](Raw a, Raw b) { return a / b; }, [](Wide a, Wide b) { return a / b; }},
    };
    const auto pairs = operand_pairs();
    for (const Operation& op : operations) {
        size_t wrong = 0;
        for (const auto& [a, b] : pairs) {
            const Raw want = op.expected(a, b);
            const Raw got = op.actual(Wide::of_raw(a), Wide::of_raw(b)).raw();
            if (!same_value(want, got)) {
                ++wrong;
            }
        }
        EXPECT_EQ(wrong, 0U) << op.name << " differs on " << wrong << " of " << pairs.size();
    }
}

// The six comparisons as bits, each side in a function of its own so that
// neither is folded into the other.
template <typename T>
[[gnu::noinline]] unsigned comparisons(T a, T b) {
    return (a < b ? 1U : 0U) | (a > b ? 2U : 0U) | (a <= b ? 4U : 0U) | (a >= b ? 8U : 0U) |
           (a == b ? 16U : 0U) | (a != b ? 32U : 0U);
}
unsigned raw_comparisons(Raw a, Raw b) {
    return comparisons<Raw>(a, b);
}
unsigned wide_comparisons(Wide a, Wide b) {
    return comparisons<Wide>(a, b);
}

TEST(WideFloatTest, ComparisonsFollowIeee) {
    auto same = [](Raw a, Raw b) {
        return raw_comparisons(a, b) == wide_comparisons(Wide::of_raw(a), Wide::of_raw(b));
    };
    size_t wrong = 0;
    for (const auto& [a, b] : operand_pairs()) {
        if (!same(a, b) || !same(b, a) || !same(a, a)) {
            ++wrong;
        }
    }
    EXPECT_EQ(wrong, 0U);
    // Both zeros are equal; a NaN equals nothing, itself included.
    EXPECT_TRUE(Wide(0.0) == Wide(-0.0));
    const Wide nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(nan == nan);
    EXPECT_TRUE(nan != nan);
    EXPECT_FALSE(nan < Wide(1.0) || nan > Wide(1.0) || nan <= nan || nan >= nan);
}

TEST(WideFloatTest, ConversionsRoundAsTheCompilersDo) {
    Operands in(7);
    std::vector<Raw> values = special_values();
    for (int i = 0; i < 20000; ++i) {
        values.push_back(in.any(i % 2 == 0 ? 40 : 1100));
    }
    for (int i = 0; i < 2000; ++i) {
        // Exactly halfway between two doubles, and just either side.
        const Bits tie = (Bits(in.word() >> 12) << 60) | (Bits(1) << 59);
        for (Bits f : {tie, tie + 1, tie - 1}) {
            values.push_back(make(in.coin(), static_cast<uint32_t>(16383 + in.word() % 100), f));
        }
    }
    // A carry into the exponent, and the edges of the double range.
    values.push_back(make(false, 16383, ~Bits(0)));
    values.push_back(make(false, 16383 + 1023, ~Bits(0)));
    values.push_back(make(true, 16383 + 1024, 0));
    values.push_back(make(false, 16383 - 1022, 3));
    values.push_back(make(false, 16383 - 1023, ~Bits(0)));
    values.push_back(make(false, 16383 - 1080, 3));
    size_t wrong = 0;
    for (Raw v : values) {
        const double want = static_cast<double>(v);
        const double got = static_cast<double>(Wide::of_raw(v));
        if (std::bit_cast<uint64_t>(want) != std::bit_cast<uint64_t>(got)) {
            ++wrong;
        }
    }
    EXPECT_EQ(wrong, 0U) << "to double";

    wrong = 0;
    std::vector<double> doubles = {0.0,
                                   -0.0,
                                   std::numeric_limits<double>::denorm_min(),
                                   -std::numeric_limits<double>::min(),
                                   std::numeric_limits<double>::max(),
                                   std::numeric_limits<double>::infinity(),
                                   -std::numeric_limits<double>::infinity(),
                                   std::numeric_limits<double>::quiet_NaN()};
    for (int i = 0; i < 20000; ++i) {
        doubles.push_back(std::bit_cast<double>(in.word()));
    }
    for (double d : doubles) {
        if (bits_of(static_cast<Raw>(d)) != bits_of(Wide(d).raw())) {
            ++wrong;
        }
    }
    EXPECT_EQ(wrong, 0U) << "from double";
}

}  // namespace
}  // namespace lib_medial_axis::wide_float_test
