/*
 * Does the word-by-word arithmetic, comparison and conversion of naturals in base 10^9. The
 * arithmetic sizes its result for the largest possible outcome, fills it from the least
 * significant word up with a carry or borrow, and then trims. The trim is essential: compare,
 * digits and is_zero take the word count at face value, so a zero word left on top would give
 * wrong answers.
 */
#include "decimal/nat.hpp"

#include <algorithm>
#include <bit>

namespace lib_medial_axis::decimal {

void Nat::trim() noexcept {
    while (!words_.empty() && words_.back() == 0) {
        words_.pop_back();
    }
}

void Nat::push_word(uint32_t word) {
    words_.push_back(word);
}

uint32_t Nat::digits() const noexcept {
    if (words_.empty()) {
        return 0;
    }
    const uint32_t top = words_.back();
    // floor(log10(top)) from the bit width, corrected by one comparison.
    const auto t = static_cast<uint32_t>((std::bit_width(top) * 1233) >> 12);
    // For 999 the bit width is 10 and t is 3; 999 < 1000 takes one off, giving 3 digits. For 1000
    // t is also 3, nothing comes off, and the result is 4.
    const uint32_t top_digits = t - (top < kPow10[t] ? 1 : 0) + 1;
    return 9 * static_cast<uint32_t>(words_.size() - 1) + top_digits;
}

Nat Nat::add(const Nat& a, const Nat& b) {
    const Nat& longer = a.size() >= b.size() ? a : b;
    const Nat& shorter = a.size() >= b.size() ? b : a;
    Nat r;
    r.words_.resize(longer.size() + 1);
    uint32_t carry = 0;
    for (size_t i = 0; i < longer.size(); ++i) {
        // At most 1,999,999,999, which fits 32 bits and needs the base subtracted only once.
        uint32_t sum = longer.words_[i] + (i < shorter.size() ? shorter.words_[i] : 0) + carry;
        carry = 0;
        if (sum > kBase - 1) {
            sum -= kBase;
            carry = 1;
        }
        r.words_[i] = sum;
    }
    r.words_[longer.size()] = carry;
    r.trim();
    return r;
}

std::strong_ordering Nat::compare(const Nat& a, const Nat& b) noexcept {
    if (a.size() != b.size()) {
        return a.size() <=> b.size();
    }
    for (size_t i = a.size(); i-- > 0;) {
        if (a.words_[i] != b.words_[i]) {
            return a.words_[i] <=> b.words_[i];
        }
    }
    return std::strong_ordering::equal;
}

Nat Nat::sub_saturating(const Nat& a, const Nat& b) {
    // Past this test a is strictly larger, so it has at least as many words as b and the last
    // borrow is 0.
    if (compare(a, b) != std::strong_ordering::greater) {
        return Nat{};
    }
    Nat r;
    r.words_.resize(a.size());
    int64_t borrow = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        int64_t d = static_cast<int64_t>(a.words_[i]) - (i < b.size() ? b.words_[i] : 0) - borrow;
        borrow = 0;
        if (d < 0) {
            d += kBase;
            borrow = 1;
        }
        r.words_[i] = static_cast<uint32_t>(d);
    }
    r.trim();
    return r;
}

Nat Nat::mul_small_shifted(const Nat& a, uint32_t m, uint32_t k) {
    if (a.is_zero() || m == 0) {
        return Nat{};
    }
    Nat r;
    // resize fills with zeros, and the k low words stay that way: they are the factor 10^(9k). The
    // extra top word takes the final carry.
    r.words_.resize(static_cast<size_t>(k) + a.size() + 1);
    uint64_t carry = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        // With m below 10^9 the product plus carry stays under 10^18, well within 64 bits.
        const uint64_t t = static_cast<uint64_t>(a.words_[i]) * m + carry;
        r.words_[k + i] = static_cast<uint32_t>(t % kBase);
        carry = t / kBase;
    }
    r.words_[k + a.size()] = static_cast<uint32_t>(carry);
    r.trim();
    return r;
}

Nat Nat::from_wide_words(std::span<const uint64_t> words) {
    Nat r;
    r.words_.resize(words.size());
    for (size_t i = 0; i < words.size(); ++i) {
        r.words_[i] = static_cast<uint32_t>(words[i] % kBase);
    }
    r.trim();
    return r;
}

Nat Nat::from_u128(U128 value) {
    Nat r;
    // No trim is needed: the last word pushed is nonzero, and a value of 0 pushes none.
    while (value != 0) {
        r.words_.push_back(static_cast<uint32_t>(value % kBase));
        value /= kBase;
    }
    return r;
}

Nat Nat::from_words64(std::span<const uint64_t> words) {
    Nat r;
    r.words_.resize(words.size());
    for (size_t i = 0; i < words.size(); ++i) {
        r.words_[i] = static_cast<uint32_t>(words[i]);
    }
    r.trim();
    return r;
}

// Words above the second are ignored. The largest result, 10^18 - 1, fits 64 bits.
uint64_t Nat::low_two_words() const noexcept {
    uint64_t v = 0;
    if (size() > 1) {
        v = static_cast<uint64_t>(words_[1]) * kBase;
    }
    if (size() > 0) {
        v += words_[0];
    }
    return v;
}

}  // namespace lib_medial_axis::decimal
