// Fuzz harness of the number texts of lib-base: parse_decimal against
// std::from_chars as the oracle (the same value for every text both accept;
// from_chars accepts no text parse_decimal refuses except "inf"/"nan" forms
// and a leading "+", which parse_decimal alone takes), and every finite
// double's shortest text read back to the same double. The UTF-8 checks of
// the same bytes: decoding walks the text to its end exactly when it is
// valid.

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "lib_base/number_text.hpp"
#include "lib_base/unicode.hpp"

namespace {

void check_decimal(std::string_view text) {
    const std::optional<double> parsed = lib_base::parse_decimal(text);
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '+') {
        digits.remove_prefix(1);
    }
    double oracle = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), oracle);
    const bool whole = ec == std::errc() && end == digits.data() + digits.size();
    if (!parsed && whole && digits.find_first_of("iInN+-", 1) == std::string_view::npos &&
        digits.find_first_of("iInN") == std::string_view::npos &&
        !(text.size() > 1 && text[0] == '+' && text[1] == '-')) {
        std::abort();  // a plain decimal from_chars reads, refused
    }
    if (parsed) {
        // Out of range: from_chars refuses, parse_decimal saturates.
        if (ec == std::errc::result_out_of_range) {
            return;
        }
        if (!whole || std::memcmp(&oracle, &*parsed, sizeof oracle) != 0) {
            std::abort();
        }
    }
}

void check_round_trip(double value) {
    if (!std::isfinite(value)) {
        return;
    }
    const std::string text = lib_base::format_shortest(value);
    double back = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), back);
    if (ec != std::errc() || end != text.data() + text.size() || back != value) {
        std::abort();
    }
    const std::optional<double> parsed = lib_base::parse_decimal(lib_base::format_plain(value));
    if (!parsed || *parsed != value) {
        std::abort();
    }
}

void check_utf8(std::string_view text) {
    size_t pos = 0;
    bool walked = true;
    while (pos < text.size()) {
        const auto decoded = lib_base::unicode::decode_utf8(text, pos);
        if (!decoded) {
            walked = false;
            break;
        }
        std::string again;
        lib_base::unicode::append_utf8(again, decoded->code_point);
        if (text.substr(pos, decoded->length) != again) {
            std::abort();
        }
        pos += decoded->length;
    }
    if (walked != lib_base::unicode::is_valid_utf8(text)) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    check_decimal(text);
    if (size >= 8) {
        double value = 0;
        std::memcpy(&value, data, sizeof value);
        check_round_trip(value);
    }
    check_utf8(text);
    return 0;
}
