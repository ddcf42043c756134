/*
 * Reads loosely typed JSON members into plain C++ values, so that the event code need not check
 * the JSON type each time. payload_member fetches a member, with null standing in for an absent
 * one, and the value_as_ functions convert it. A value that cannot be converted becomes an empty
 * text, zero or false instead of an error, so a caller that must tell bad input from a real zero
 * has to check before converting. Nothing is kept between calls except one constant null value.
 */
#include "velloran_client/reducer/payload.hpp"

#include <cctype>
#include <charconv>
#include <limits>

namespace velloran_client::reducer {

namespace {

// Returns a view into the caller's text, so it must not outlive that text. An all-blank input ends
// as an empty view.
std::string_view trimmed(std::string_view text) {
    // The cast matters: std::isspace is undefined for a negative char, which bytes above 127 can
    // be.
    const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace

// Strings come back without quotes; other scalars come back as their JSON spelling, so 5 gives
// "5", true gives "true" and null gives "null". Callers for whom null means "no value" test for it
// first.
std::string value_as_text(const records::JsonValue& value) {
    if (value.is_string()) {
        return value.get<std::string>();
    }
    // Objects and arrays give an empty text rather than their serialized form.
    if (value.is_structured()) {
        return {};
    }
    return value.dump();
}

int64_t value_as_integer(const records::JsonValue& value) {
    switch (value.type()) {
        case records::JsonValue::value_t::number_integer:
            return value.get<int64_t>();
        case records::JsonValue::value_t::number_unsigned: {
            const auto number = value.get<uint64_t>();
            // An unsigned value above the signed maximum gives 0 instead of wrapping to a negative
            // number.
            return number > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
                       ? 0
                       : static_cast<int64_t>(number);
        }
        case records::JsonValue::value_t::boolean:
            return value.get<bool>() ? 1 : 0;
        case records::JsonValue::value_t::string: {
            std::string_view text = trimmed(value.get_ref<const std::string&>());
            bool negative = false;
            if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
                negative = text.front() == '-';
                text.remove_prefix(1);
            }
            // A lone sign has no digits and reads as 0. A second sign, as in "--5", is refused by
            // from_chars, which takes no sign for an unsigned target.
            if (text.empty()) {
                return 0;
            }
            // Digits only, read as a magnitude so that the most negative
            // value still reads.
            uint64_t magnitude = 0;
            const auto [end, error] =
                std::from_chars(text.data(), text.data() + text.size(), magnitude);
            // The whole text must be used up, so "12.5" and "12px" give 0 rather than 12. A
            // magnitude beyond 64 bits sets the error and also gives 0.
            if (error != std::errc() || end != text.data() + text.size()) {
                return 0;
            }
            constexpr auto kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
            if (negative) {
                if (magnitude > kMax + 1) {
                    return 0;
                }
                // The magnitude 9223372036854775808 has no positive int64_t form, so it cannot be
                // cast and negated like the others and is mapped to the minimum directly.
                return magnitude == kMax + 1 ? std::numeric_limits<int64_t>::min()
                                             : -static_cast<int64_t>(magnitude);
            }
            return magnitude > kMax ? 0 : static_cast<int64_t>(magnitude);
        }
        default:
            return 0;
    }
}

bool value_as_flag(const records::JsonValue& value) {
    switch (value.type()) {
        case records::JsonValue::value_t::boolean:
            return value.get<bool>();
        case records::JsonValue::value_t::number_integer:
            return value.get<int64_t>() != 0;
        case records::JsonValue::value_t::number_unsigned:
            return value.get<uint64_t>() != 0;
        case records::JsonValue::value_t::number_float:
            return value.get<double>() != 0.0;
        case records::JsonValue::value_t::string: {
            const std::string_view text = trimmed(value.get_ref<const std::string&>());
            // Settles the length first, so the loop below can index four characters. " TRUE "
            // passes after trimming, while "1" and "yes" are false even though the number 1 is
            // true.
            if (text.size() != 4) {
                return false;
            }
            for (size_t i = 0; i < 4; ++i) {
                if (std::tolower(static_cast<unsigned char>(text[i])) != "true"[i]) {
                    return false;
                }
            }
            return true;
        }
        default:
            return false;
    }
}

double value_as_number(const records::JsonValue& value) {
    switch (value.type()) {
        case records::JsonValue::value_t::number_integer:
            return static_cast<double>(value.get<int64_t>());
        case records::JsonValue::value_t::number_unsigned:
            return static_cast<double>(value.get<uint64_t>());
        case records::JsonValue::value_t::number_float:
            return value.get<double>();
        case records::JsonValue::value_t::boolean:
            return value.get<bool>() ? 1.0 : 0.0;
        case records::JsonValue::value_t::string: {
            std::string_view text = trimmed(value.get_ref<const std::string&>());
            // from_chars takes no plus sign and no hexadecimal here, so the
            // sign is taken first and a second one refused.
            bool negative = false;
            if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
                negative = text.front() == '-';
                text.remove_prefix(1);
            }
            if (text.empty() || text.front() == '+' || text.front() == '-') {
                return 0.0;
            }
            // "nan(...)" would read too; only the bare word is a number here.
            if (text.find('(') != std::string_view::npos) {
                return 0.0;
            }
            double number = 0.0;
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(),
                                                      number, std::chars_format::general);
            // Trailing characters or a value out of double's range give 0, so "0x10", where
            // reading stops at the x, and "1e999" both end as 0, while "1e3" gives 1000.
            if (error != std::errc() || end != text.data() + text.size()) {
                return 0.0;
            }
            return negative ? -number : number;
        }
        default:
            return 0.0;
    }
}

// A value that is not an array gives an empty list. Order and repeats are kept, and elements that
// are not texts are converted, so [7, "a"] gives "7" and "a".
std::vector<std::string> read_id_list(const records::JsonValue& value) {
    std::vector<std::string> out;
    if (value.is_array()) {
        out.reserve(value.size());
        for (const records::JsonValue& element : value) {
            out.push_back(value_as_text(element));
        }
    }
    return out;
}

// Returns a reference into `data` or to the shared null, so `data` must outlive the result and
// must not be a temporary. Absent and null look the same to the caller.
const records::JsonValue& payload_member(const records::JsonValue& data, std::string_view key) {
    // Static, so that the returned reference stays valid after the call.
    static const records::JsonValue kNull;
    if (!data.is_object()) {
        return kNull;
    }
    const auto found = data.find(key);
    return found == data.end() ? kNull : *found;
}

}  // namespace velloran_client::reducer
