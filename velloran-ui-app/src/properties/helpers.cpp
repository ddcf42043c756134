/*
 * Turns stored values into the text that the panels show, and reads key and wizard values back as
 * integers. The two enum namers share one splitter, join_pieces, and one capitalizer, and differ
 * in whether the rest of each word is lowered. Other functions match parts, paths and groups by id
 * over the records handed in. Nothing is kept between calls, and the two integer readers answer
 * nullopt when a value does not fit.
 */
#include "velloran_ui_app/properties/helpers.hpp"

#include <cmath>
#include <limits>

#include "lib_base/number_text.hpp"
#include "lib_base/unicode.hpp"

namespace velloran_ui_app::properties {

namespace {

namespace unicode = lib_base::unicode;

// Bytes that start no well-formed character are copied as they are, so
// every text has a result.
std::string capitalize(std::string_view text, bool lower_rest) {
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    bool first = true;
    while (pos < text.size()) {
        const auto decoded = unicode::decode_utf8(text, pos);
        if (!decoded) {
            out.push_back(text[pos]);
            ++pos;
            // A stray byte uses up the first place, so a letter after it is not raised.
            first = false;
            continue;
        }
        if (first) {
            unicode::append_uppercase(out, decoded->code_point);
        } else if (lower_rest) {
            unicode::append_lowercase(out, decoded->code_point);
        } else {
            out.append(text.substr(pos, decoded->length));
        }
        first = false;
        pos += decoded->length;
    }
    return out;
}

template <class Piece>
std::string join_pieces(std::string_view name, Piece piece) {
    std::string out;
    size_t start = 0;
    // After the last piece end is the size, so start becomes size + 1 and the loop ends. Empty
    // pieces are skipped: "a__b_" gives "a" and "b" with one space between.
    while (start <= name.size()) {
        size_t end = name.find('_', start);
        if (end == std::string_view::npos) {
            end = name.size();
        }
        if (end > start) {
            if (!out.empty()) {
                out.push_back(' ');
            }
            out += piece(name.substr(start, end - start));
        }
        start = end + 1;
    }
    return out;
}

}  // namespace

std::string capitalize_word(std::string_view text) {
    return capitalize(text, true);
}

std::string capitalize_first(std::string_view text) {
    return capitalize(text, false);
}

std::string humanize_enum(std::string_view name) {
    return join_pieces(name, capitalize_word);
}

// Keeps the case after each first letter: "CNC_cut" becomes "CNC Cut", where humanize_enum gives
// "Cnc Cut".
std::string humanize_enum_or_empty(std::string_view name) {
    if (unicode::trim_white_space(name).empty()) {
        return {};
    }
    return join_pieces(name, capitalize_first);
}

std::string format_length(double value) {
    if (!std::isfinite(value)) {
        return lib_base::format_shortest(value);
    }
    // Past 2^52 every double is whole, and scaling by 100 could overflow to
    // infinity: such a value has no decimals to round.
    double rounded = value;
    if (std::abs(value) < 4503599627370496.0) {
        rounded = std::round(value * 100.0) / 100.0;
    }
    // Turns a negative zero into plain zero: -0.001 rounds to -0.0, which could otherwise print
    // with a minus sign.
    rounded += 0.0;
    std::string text = lib_base::format_fixed_half_up(rounded, 2);
    // The loop stops at the point, so "100.00" loses two zeros and then the point, and keeps
    // "100". This relies on the text having decimals.
    while (!text.empty() && text.back() == '0') {
        text.pop_back();
    }
    if (!text.empty() && text.back() == '.') {
        text.pop_back();
    }
    return text;
}

std::string format_number(double value) {
    if (!std::isfinite(value)) {
        return lib_base::format_shortest(value);
    }
    return lib_base::format_plain(value);
}

// The position counts from zero, so an unnamed first path reads "Path 1". A name of white space
// alone counts as unnamed.
std::string path_display_name(const records::PathDto& path, size_t position) {
    if (path.name && !unicode::trim_white_space(*path.name).empty()) {
        return *path.name;
    }
    return "Path " + std::to_string(position + 1);
}

// Walks from the part down through its bases, collecting the outermost modifier first, then
// reverses, so the innermost comes first. A modifier on a part without a base is still included
// before the walk ends.
std::vector<records::PartModifierDto> part_modifier_chain(const records::PartDto& part) {
    std::vector<records::PartModifierDto> chain;
    const records::PartDto* current = &part;
    while (current->modifier) {
        chain.push_back(*current->modifier);
        if (!current->base) {
            break;
        }
        current = &*current->base;
    }
    return {chain.rbegin(), chain.rend()};
}

std::vector<std::string> operation_direct_children(std::span<const records::GroupDto> groups,
                                                   std::span<const std::string> child_ids) {
    std::vector<std::string> out;
    for (const std::string& id : child_ids) {
        bool is_group = false;
        for (const records::GroupDto& group : groups) {
            if (group.id == id) {
                is_group = true;
                break;
            }
        }
        // Only the groups are consulted, so an id that belongs to no record at all is kept as
        // well.
        if (!is_group) {
            out.push_back(id);
        }
    }
    return out;
}

// Pairs each selected path with the first part that holds it. An id found in no part adds nothing,
// so the result can be shorter than the selection.
std::vector<std::pair<std::string, std::string>> selected_path_refs(
    std::span<const std::string> selected_ids, std::span<const records::PartStateDto> parts) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const std::string& id : selected_ids) {
        for (const records::PartStateDto& part : parts) {
            bool holds = false;
            for (const records::PathDto& path : part.paths) {
                if (path.id == id) {
                    holds = true;
                    break;
                }
            }
            if (holds) {
                out.emplace_back(part.part.id, id);
                break;
            }
        }
    }
    return out;
}

std::optional<uint64_t> parse_key_index(std::string_view text) {
    if (text.starts_with('+')) {
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    uint64_t index = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        const auto digit = static_cast<uint64_t>(c - '0');
        // Tests before multiplying, so index never wraps. At 1844674407370955161 a next digit 5
        // gives exactly the uint64_t maximum and passes, while a 6 lowers the limit to
        // 1844674407370955160 and is refused.
        if (index > (std::numeric_limits<uint64_t>::max() - digit) / 10) {
            return std::nullopt;
        }
        index = index * 10 + digit;
    }
    return index;
}

std::map<std::string, std::string> default_dogbone_values() {
    return {
        {"dogbone.diameter", "3.175"},
        {"dogbone.fillet", "0.125"},
        {"dogbone.kind", "Long wall"},
        {"dogbone.side", "Inside"},
    };
}

std::optional<int32_t> wizard_data_int(const WizardData& data, std::string_view key) {
    const auto found = data.find(key);
    if (found == data.end()) {
        return std::nullopt;
    }
    const records::JsonValue& value = found->second;
    constexpr int64_t kMin = std::numeric_limits<int32_t>::min();
    constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
    // Unsigned values are read as such first, since one above the int64_t range would change its
    // value if read as signed.
    if (value.is_number_unsigned()) {
        const auto n = value.get<uint64_t>();
        if (n > static_cast<uint64_t>(kMax)) {
            return std::nullopt;
        }
        return static_cast<int32_t>(n);
    }
    if (value.is_number_integer()) {
        const auto n = value.get<int64_t>();
        if (n < kMin || n > kMax) {
            return std::nullopt;
        }
        return static_cast<int32_t>(n);
    }
    if (value.is_number_float()) {
        const auto d = value.get<double>();
        if (!std::isfinite(d) || std::trunc(d) != d) {
            return std::nullopt;
        }
        // The range must be checked before the cast, because converting an out-of-range double to
        // an integer is undefined. 3.0 gives 3, and 3.5 was refused above.
        if (d < static_cast<double>(kMin) || d > static_cast<double>(kMax)) {
            return std::nullopt;
        }
        return static_cast<int32_t>(d);
    }
    return std::nullopt;
}

}  // namespace velloran_ui_app::properties
