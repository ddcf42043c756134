// Short division of natural numbers and the digit tests of rounding.

#include <cstdlib>

#include "decimal/nat.hpp"

namespace lib_medial_axis::decimal {

std::pair<Nat, uint32_t> Nat::div_rem_small(const Nat& a, uint32_t d) {
    if (d == 0) {
        // No caller divides by zero; reaching here is a broken invariant.
        std::abort();
    }
    Nat q;
    q.words_.resize(a.size());
    uint64_t r = 0;
    for (size_t i = a.size(); i-- > 0;) {
        const uint64_t t = r * kBase + a.words_[i];
        q.words_[i] = static_cast<uint32_t>(t / d);
        r = t % d;
    }
    q.trim();
    return {std::move(q), static_cast<uint32_t>(r)};
}

Nat Nat::div_pow10(const Nat& a, uint32_t m) {
    const uint32_t drop = m / 9;
    if (a.size() < drop) {
        return Nat{};
    }
    Nat rest;
    rest.words_.resize(a.size() - drop);
    for (size_t i = drop; i < a.size(); ++i) {
        rest.words_[i - drop] = a.words_[i];
    }
    rest.trim();
    if (m % 9 == 0) {
        return rest;
    }
    return div_rem_small(rest, kPow10[m % 9]).first;
}

uint32_t Nat::digit_at(uint32_t position) const noexcept {
    const uint32_t word = position / 9;
    if (word >= size()) {
        return 0;
    }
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
    return words_[word] % kPow10[position % 9] != 0;
}

}  // namespace lib_medial_axis::decimal
