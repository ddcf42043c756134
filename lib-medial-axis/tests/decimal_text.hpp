/*
 * Converts between short texts and DecimalNumber so that tests can state exact coefficients and
 * exponents. The coefficient's words hold nine decimal digits each, lowest word first.
 */
#pragma once
// Test helpers: decimal numbers from and to "[-]digits e exponent" texts.

#include <charconv>
#include <string>
#include <string_view>

#include "decimal/decimal_number.hpp"

namespace lib_medial_axis::decimal::testing {

// Expects plain digits without a point; "-0" yields a zero that is not negative.
inline DecimalNumber dec(std::string_view text) {
    DecimalNumber r;
    bool negative = false;
    if (!text.empty() && text.front() == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    const size_t e = text.find('e');
    const std::string_view digits = text.substr(0, e);
    for (char c : digits) {
        Nat d;
        // A zero digit adds an empty Nat, so no zero word is pushed.
        if (c != '0') {
            d.push_word(static_cast<uint32_t>(c - '0'));
        }
        r.coefficient = Nat::add(Nat::mul_small_shifted(r.coefficient, 10, 0), d);
    }
    if (e != std::string_view::npos) {
        const std::string_view exp = text.substr(e + 1);
        // from_chars accepts a minus sign but no plus, and leaves the exponent unchanged when it
        // fails.
        std::from_chars(exp.data(), exp.data() + exp.size(), r.exponent);
    }
    r.negative = negative && !r.coefficient.is_zero();
    return r;
}

inline std::string text(const DecimalNumber& x) {
    std::string s = x.negative ? "-" : "";
    const Nat& c = x.coefficient;
    if (c.is_zero()) {
        s += "0";
    } else {
        s += std::to_string(c[c.size() - 1]);
        for (size_t i = c.size() - 1; i-- > 0;) {
            std::string w = std::to_string(c[i]);
            // Lower words are padded to nine digits: words 123 and 5 print as 123000000005.
            s += std::string(9 - w.size(), '0') + w;
        }
    }
    return s + "e" + std::to_string(x.exponent);
}

inline bool same_value(const DecimalNumber& a, const DecimalNumber& b) {
    return DecimalNumber::compare(a, b) == std::strong_ordering::equal;
}

}  // namespace lib_medial_axis::decimal::testing
