/*
 * Turns the raw text of form fields into typed values, and material names into one line of text
 * and back. The number parsers have three outcomes: a value, an empty optional for a missing or
 * blank field, and an error message that quotes the trimmed input. The triple parser is built on
 * the single one, and both number kinds share the same error text. Nothing here keeps state
 * between calls.
 */
#include "velloran_ui_app/controllers/library/form_parsing.hpp"

#include <algorithm>
#include <charconv>

#include "lib_base/number_text.hpp"
#include "lib_base/unicode.hpp"

namespace velloran_ui_app::controllers::library {
namespace {

using lib_base::unicode::trim_white_space;

std::string invalid_number(std::string_view trimmed) {
    std::string message = "Invalid number format: \"";
    message += trimmed;
    message += '"';
    return message;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// from_chars takes a minus but no plus: the plus is stepped over here,
// only when a digit follows, so "+-1" and "+" stay failures.
std::optional<int32_t> read_whole_number(std::string_view text) {
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '+') {
        digits.remove_prefix(1);
        if (digits.empty() || !is_digit(digits.front())) {
            return std::nullopt;
        }
    }
    int32_t value = 0;
    const char* end = digits.data() + digits.size();
    const auto [ptr, ec] = std::from_chars(digits.data(), end, value, 10);
    // The whole text has to be used up: "12mm" stops at the m and fails, and so does "1.5". A
    // value too large for 32 bits, such as "3000000000", comes back through ec.
    if (ec != std::errc() || ptr != end) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

// A missing key reads the same as an empty field, so callers cannot tell the two apart.
std::string form_text(const FormValues& values, std::string_view key) {
    const auto it = values.find(key);
    return it == values.end() ? std::string() : it->second;
}

// The match is exact: "True" or "true " counts as off.
bool form_flag(std::string_view text) {
    return text == "true";
}

FormResult<std::optional<int32_t>> parse_optional_whole_number(
    std::optional<std::string_view> text) {
    if (!text) {
        return std::nullopt;
    }
    const std::string_view trimmed = trim_white_space(*text);
    if (trimmed.empty()) {
        return std::nullopt;
    }
    const auto value = read_whole_number(trimmed);
    if (!value) {
        return std::unexpected(invalid_number(trimmed));
    }
    return *value;
}

FormResult<std::optional<double>> parse_optional_number(std::optional<std::string_view> text) {
    if (!text) {
        return std::nullopt;
    }
    const std::string_view trimmed = trim_white_space(*text);
    if (trimmed.empty()) {
        return std::nullopt;
    }
    // No range is checked here. A caller that needs one tests the value itself, as the collet
    // diameter does.
    const auto value = lib_base::parse_decimal_or_non_finite(trimmed);
    if (!value) {
        return std::unexpected(invalid_number(trimmed));
    }
    return *value;
}

// A blank text leaves its own slot empty without shifting the others. The first bad text ends the
// parse, and its message does not say which of the three it was.
FormResult<std::array<std::optional<double>, 3>> parse_optional_number_triple(
    std::optional<std::string_view> first, std::optional<std::string_view> second,
    std::optional<std::string_view> third) {
    std::array<std::optional<double>, 3> values;
    const std::array<std::optional<std::string_view>, 3> texts = {first, second, third};
    for (size_t i = 0; i < texts.size(); ++i) {
        auto value = parse_optional_number(texts[i]);
        if (!value) {
            return std::unexpected(std::move(value.error()));
        }
        values[i] = *value;
    }
    return values;
}

// Trimming only decides whether the text is blank. Text that is kept comes back with its outer
// spaces.
std::optional<std::string> optional_text(std::optional<std::string_view> text) {
    if (!text || trim_white_space(*text).empty()) {
        return std::nullopt;
    }
    return std::string(*text);
}

// Only the exact word "none" is absent; an empty text comes back as a present, empty string.
std::optional<std::string> none_as_absent(std::optional<std::string_view> text) {
    if (!text || *text == "none") {
        return std::nullopt;
    }
    return std::string(*text);
}

// Names keep the order of their first appearance: "oak, ,pine,oak" gives "oak" and "pine", as the
// blank piece and the repeat are dropped. The comparison is case-sensitive.
std::vector<std::string> split_material_list(std::string_view text) {
    std::vector<std::string> names;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        // Without a further comma, npos is passed as the length and substr takes the rest of the
        // text.
        const std::string_view piece = trim_white_space(
            text.substr(start, comma == std::string_view::npos ? comma : comma - start));
        if (!piece.empty() && std::find(names.begin(), names.end(), piece) == names.end()) {
            names.emplace_back(piece);
        }
        // Tested after the piece is stored, so the last name is kept too.
        if (comma == std::string_view::npos) {
            return names;
        }
        start = comma + 1;
    }
}

// split_material_list reads this back, provided that no name contains a comma.
std::string join_material_list(const std::vector<std::string>& names) {
    std::string joined;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0) {
            joined += ", ";
        }
        joined += names[i];
    }
    return joined;
}

}  // namespace velloran_ui_app::controllers::library
