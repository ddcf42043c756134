// Short division of natural numbers and the digit tests of rounding.

#include <cstdlib>

#include "decimal/nat.hpp"

namespace lib_medial_axis::decimal {

namespace {

// The word loop of the short division; a divisor known at compile time
// turns the 64-bit divisions into multiplications.
template <typename Divisor>
uint64_t divide_words(const uint32_t* in, uint32_t* out, size_t n, Divisor d) {
    // r stays below d, so each t / d is below the base and fits a 32-bit word. Halving the words
    // {5, 1}, which is 1,000,000,005, gives 0 with r = 1 for the top word, then 500,000,002 with r
    // = 1.
    uint64_t r = 0;
    for (size_t i = n; i-- > 0;) {
        const uint64_t t = r * Nat::kBase + in[i];
        out[i] = static_cast<uint32_t>(t / d);
        r = t % d;
    }
    return r;
}

// Carries the divisor in its type, so that t / d in divide_words divides by a compile-time
// constant.
template <uint64_t D>
struct Constant {
    constexpr operator uint64_t() const { return D; }
};

// The cases include 10 to 10^8, the powers div_pow10 asks for; a divisor without a case takes the
// general loop with the same result.
uint64_t divide_words_by(const uint32_t* in, uint32_t* out, size_t n, uint32_t d) {
    switch (d) {
        case 2:
            return divide_words(in, out, n, Constant<2>{});
        case 10:
            return divide_words(in, out, n, Constant<10>{});
        case 100:
            return divide_words(in, out, n, Constant<100>{});
        case 1000:
            return divide_words(in, out, n, Constant<1000>{});
        case 10000:
            return divide_words(in, out, n, Constant<10000>{});
        case 100000:
            return divide_words(in, out, n, Constant<100000>{});
        case 1000000:
            return divide_words(in, out, n, Constant<1000000>{});
        case 10000000:
            return divide_words(in, out, n, Constant<10000000>{});
        case 100000000:
            return divide_words(in, out, n, Constant<100000000>{});
        default:
            return divide_words(in, out, n, static_cast<uint64_t>(d));
    }
}

}  // namespace

std::pair<Nat, uint32_t> Nat::div_rem_small(const Nat& a, uint32_t d) {
    if (d == 0) {
        // No caller divides by zero; reaching here is a broken invariant.
        std::abort();
    }
    Nat q;
    // The quotient has as many words as a or one fewer, hence the trim.
    q.words_.resize(a.size());
    const uint64_t r = divide_words_by(a.words_.data(), q.words_.data(), a.size(), d);
    q.trim();
    return {std::move(q), static_cast<uint32_t>(r)};
}

Nat Nat::div_pow10(const Nat& a, uint32_t m) {
    // Whole words go by index and the remaining m % 9 digits by a short division. For m = 11, one
    // word is dropped and the rest divided by 100.
    const uint32_t drop = m / 9;
    // Without this test the subtraction in the resize below would wrap around.
    if (a.size() < drop) {
        return Nat{};
    }
    Nat rest;
    rest.words_.resize(a.size() - drop);
    if (m % 9 == 0) {
        for (size_t i = drop; i < a.size(); ++i) {
            rest.words_[i - drop] = a.words_[i];
        }
    } else {
        divide_words_by(a.words_.data() + drop, rest.words_.data(), a.size() - drop, kPow10[m % 9]);
    }
    rest.trim();
    return rest;
}

uint32_t Nat::digit_at(uint32_t position) const noexcept {
    const uint32_t word = position / 9;
    if (word >= size()) {
        return 0;
    }
    // Position 10 lies in word 1, where dividing by 10 and taking the last digit gives it.
    return (words_[word] / kPow10[position % 9]) % 10;
}

bool Nat::any_digit_below(uint32_t position) const noexcept {
    const uint32_t word = position / 9;
    for (uint32_t i = 0; i < word && i < size(); ++i) {
        if (words_[i] != 0) {
            return true;
        }
    }
    if (word >= size()) {
        return false;
    }
    // At a multiple of 9 the divisor is 1, so this word adds nothing and the lower words alone
    // decide.
    return words_[word] % kPow10[position % 9] != 0;
}

}  // namespace lib_medial_axis::decimal
