// Fuzz harness of the numbers of ASCII STL vertex lines: the bytes as one
// token and as a whole "vertex" line. Oracles: std::from_chars for the
// plain decimal and the hexadecimal forms (the same double wherever both
// read the whole token), a sign that only flips the value, and a line whose
// coordinates are read exactly when its tokens parse, its error carrying
// the whole line; the words NaN, Inf and Infinity in any case read as
// values that are not finite.

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "lib_mesh/stl_vertex.hpp"

namespace {

bool same_bits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

// The value std::from_chars reads from the whole of `text`, if it does.
std::optional<double> from_chars_whole(std::string_view text, std::chars_format format) {
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, format);
    if (ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

void check_token(std::string_view token) {
    // Control characters and spaces are trimmed from a token's ends before
    // its sign is read, so the sign checks take tokens without them.
    const bool plain = std::none_of(token.begin(), token.end(),
                                    [](char c) { return static_cast<unsigned char>(c) <= 0x20; });
    if (token.empty() || !plain) {
        return;
    }
    const std::optional<double> value = lib_mesh::parse_vertex_number(token);
    if (token.front() != '+' && token.front() != '-') {
        const std::optional<double> negated =
            lib_mesh::parse_vertex_number("-" + std::string(token));
        if (value.has_value() != negated.has_value() || (value && !same_bits(-*value, *negated))) {
            std::abort();
        }
    }
    const bool decimal =
        token.find_first_not_of("0123456789.eE+-") == std::string_view::npos &&
        (std::isdigit(static_cast<unsigned char>(token.front())) || token.front() == '.');
    if (decimal && value) {
        const auto oracle = from_chars_whole(token, std::chars_format::general);
        if (oracle && std::isfinite(*oracle) && !same_bits(*oracle, *value)) {
            std::abort();
        }
    }
    // The words for values that are not finite read in any case, as such.
    std::string word(token.substr(token.front() == '+' || token.front() == '-' ? 1 : 0));
    for (char& c : word) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (word == "nan" || word == "inf" || word == "infinity") {
        if (!value || std::isfinite(*value)) {
            std::abort();
        }
    }
    const bool hex = token.size() > 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X') &&
                     token.find_first_of("pP") != std::string_view::npos;
    if (hex && value) {
        const auto oracle = from_chars_whole(token.substr(2), std::chars_format::hex);
        if (oracle && std::isfinite(*oracle) && *oracle != 0 && !same_bits(*oracle, *value)) {
            std::abort();
        }
    }
}

void check_line(std::string_view line) {
    lib_mesh::VertexTokens tokens(line);
    lib_mesh::VertexTokens pieces(line);
    for (int k = 0; k < 3; ++k) {
        const std::optional<std::string_view> piece = pieces.next();
        const auto coordinate = lib_mesh::next_vertex_coordinate(tokens, line);
        const std::optional<double> expected =
            piece ? lib_mesh::parse_vertex_number(*piece) : std::nullopt;
        if (coordinate.has_value() != expected.has_value()) {
            std::abort();
        }
        if (!coordinate) {
            if (coordinate.error().line != line) {
                std::abort();
            }
            return;
        }
        if (!same_bits(*coordinate, *expected)) {
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    check_token(text);
    check_line(text);
    check_line("vertex " + std::string(text));
    return 0;
}
