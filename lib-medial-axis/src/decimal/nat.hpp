#pragma once
// Natural numbers in base 10^9: the coefficients of the medial axis's
// decimal numbers.

#include <compare>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "decimal/small_vector.hpp"

namespace lib_medial_axis::decimal {

__extension__ typedef unsigned __int128 U128;

// Digit words of 0 to 999,999,999, least significant first, never a zero
// word on top: zero is the empty sequence. Sixteen words (144 digits) are
// held in place, which covers every rounded value and every product of two.
class Nat {
  public:
    static constexpr uint32_t kBase = 1'000'000'000;
    using Words = SmallVector<uint32_t, 16>;

    Nat() = default;

    // The words as they are; callers that build a Nat word by word keep the
    // top word nonzero (see push_word).
    const Words& words() const noexcept { return words_; }
    size_t size() const noexcept { return words_.size(); }
    bool is_zero() const noexcept { return words_.empty(); }
    uint32_t operator[](size_t i) const noexcept { return words_[i]; }

    // Appends `word` as the new most significant word.
    void push_word(uint32_t word);

    // Number of decimal digits; 0 for zero.
    uint32_t digits() const noexcept;
    bool is_odd() const noexcept { return !words_.empty() && (words_[0] & 1U) != 0; }

    static Nat add(const Nat& a, const Nat& b);
    // a - b when a > b, zero otherwise.
    static Nat sub_saturating(const Nat& a, const Nat& b);
    // a * m * 10^(9k), m below 10^9.
    static Nat mul_small_shifted(const Nat& a, uint32_t m, uint32_t k);
    // The words (each taken modulo 10^9), top zero words trimmed.
    static Nat from_wide_words(std::span<const uint64_t> words);
    // floor(a / d) and the remainder; d nonzero and below 10^9.
    static std::pair<Nat, uint32_t> div_rem_small(const Nat& a, uint32_t d);
    // floor(a / 10^m).
    static Nat div_pow10(const Nat& a, uint32_t m);
    // (floor(u / v), u mod v), nothing when v is zero.
    static std::optional<std::pair<Nat, Nat>> div_rem(const Nat& u, const Nat& v);
    // By value: more words is larger, then words from the most significant.
    static std::strong_ordering compare(const Nat& a, const Nat& b) noexcept;

    // The digit at decimal position `position` (0 = least significant).
    uint32_t digit_at(uint32_t position) const noexcept;
    // Whether any digit below decimal position `position` is nonzero.
    bool any_digit_below(uint32_t position) const noexcept;

    // The 128-bit fast paths: values below 10^36 split into words, and the
    // value of a coefficient of at most two words.
    static Nat from_u128(U128 value);
    // Words already below 10^9, top zero words trimmed.
    static Nat from_words64(std::span<const uint64_t> words);
    uint64_t low_two_words() const noexcept;

    friend bool operator==(const Nat& a, const Nat& b) noexcept {
        return compare(a, b) == std::strong_ordering::equal;
    }

  private:
    void trim() noexcept;

    Words words_;
};

// 10^e for e from 0 to 9 (10^9 is the word base).
inline constexpr uint32_t kPow10[10] = {1,      10,      100,      1000,      10000,
                                        100000, 1000000, 10000000, 100000000, 1000000000};

}  // namespace lib_medial_axis::decimal
