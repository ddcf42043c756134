#include "rid_uri/loader/dxf_document.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "lib_base/unicode.hpp"

namespace rid_uri::loader {
namespace {

// Millimetres per unit for the "$INSUNITS" codes 0 to 20: unitless, inches,
// feet, miles, millimetres, centimetres, metres, kilometres, microinches,
// mils, yards, ångströms, nanometres, microns, decimetres, decametres,
// hectometres, gigametres, astronomical units, light years, parsecs.
constexpr std::array<double, 21> kUnitMillimetres = {1.0,
                                                     25.4,
                                                     304.8,
                                                     1609344.0,
                                                     1.0,
                                                     10.0,
                                                     1000.0,
                                                     1.0e6,
                                                     2.54e-5,
                                                     0.0254,
                                                     914.4,
                                                     1.0e-7,
                                                     1.0e-6,
                                                     0.001,
                                                     100.0,
                                                     10000.0,
                                                     100000.0,
                                                     1.0e12,
                                                     1.495978707e14,
                                                     9.4607304725808e18,
                                                     3.0856775814913673e19};

// Splits the text into trimmed lines; "\r\n" ends a line like "\n".
class LineReader {
  public:
    explicit LineReader(std::string_view text) : text_(text) {}

    std::optional<std::string_view> next() {
        if (pos_ >= text_.size()) {
            return std::nullopt;
        }
        std::size_t end = text_.find('\n', pos_);
        if (end == std::string_view::npos) {
            end = text_.size();
        }
        std::string_view line = text_.substr(pos_, end - pos_);
        pos_ = end + 1;
        ++line_number_;
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        return lib_base::unicode::trim_white_space(line);
    }

    // The line last returned, from 1.
    std::size_t line_number() const { return line_number_; }

  private:
    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t line_number_ = 0;
};

struct Pair {
    std::int32_t code;
    std::string_view value;
};

// The next pair; at the end of the text, or at a code line that does not
// read (whose number goes into `bad_line`), none.
std::optional<Pair> next_pair(LineReader& lines, std::size_t& bad_line) {
    const auto code_line = lines.next();
    if (!code_line) {
        return std::nullopt;
    }
    const auto code = parse_dxf_int(*code_line);
    if (!code) {
        bad_line = lines.line_number();
        return std::nullopt;
    }
    const auto value_line = lines.next();
    if (!value_line) {
        return std::nullopt;
    }
    return Pair{*code, *value_line};
}

// Why a reading that did not meet "EOF" stopped.
std::string unfinished_reason(std::size_t bad_line, std::string_view section) {
    if (bad_line != 0) {
        return "line " + std::to_string(bad_line) + " is not a DXF group code";
    }
    if (!section.empty()) {
        return "the DXF file ends before the end of its " + std::string(section) +
               " section: is it complete?";
    }
    return "the DXF file ends before its EOF group: is it complete?";
}

std::string upper_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return out;
}

}  // namespace

DxfDocument read_dxf_document(std::string text) {
    DxfDocument document;
    document.text = std::make_shared<const std::string>(std::move(text));
    LineReader lines(*document.text);
    // The name of the section being read, empty outside one; the entity
    // being read, when `in_entity`; and in the BLOCKS section the block
    // being read, when `in_block`, whose BLOCK entity takes the groups
    // until its first entity begins. (Plain values: g++ 12 reports
    // optionals of these as maybe uninitialized at -O1 with
    // ThreadSanitizer.)
    std::string_view section;
    bool in_entity = false;
    DxfEntity entity;
    bool in_block = false;
    bool in_block_header = false;
    DxfBlock block;
    const auto finish = [&] {
        if (in_entity) {
            (section == "BLOCKS" ? block.entities : document.entities).push_back(std::move(entity));
            entity = DxfEntity{};
            in_entity = false;
        }
    };
    const auto finish_block = [&] {
        finish();
        if (in_block) {
            const std::string name = upper_ascii(
                lib_base::unicode::trim_white_space(block.header.first_value(2).value_or("")));
            // The first definition of a name counts: a drawing defines each
            // block once.
            document.blocks.try_emplace(name, std::move(block));
            block = DxfBlock{};
        }
        in_block = false;
        in_block_header = false;
    };
    std::size_t bad_line = 0;
    bool at_eof = false;
    while (const auto pair = next_pair(lines, bad_line)) {
        if (pair->code == 0 && pair->value == "EOF") {
            at_eof = true;
            break;
        }
        if (pair->code == 0 && pair->value == "ENDSEC") {
            finish_block();
            section = {};
            continue;
        }
        if (pair->code == 0 && pair->value == "SECTION") {
            const auto name = next_pair(lines, bad_line);
            if (!name) {
                break;
            }
            if (name->code == 2) {
                section = name->value;
            }
            continue;
        }
        if (pair->code == 0 && section == "BLOCKS") {
            if (pair->value == "BLOCK") {
                finish_block();
                in_block = true;
                in_block_header = true;
                block.header.name = pair->value;
                block.header.line = lines.line_number();
            } else if (pair->value == "ENDBLK") {
                finish_block();
            } else if (in_block) {
                finish();
                in_block_header = false;
                in_entity = true;
                entity.name = pair->value;
                entity.line = lines.line_number();
            }
            continue;
        }
        if (pair->code == 0 && section == "ENTITIES") {
            finish();
            in_entity = true;
            entity.name = pair->value;
            entity.line = lines.line_number();
            continue;
        }
        if (pair->code == 9 && section == "HEADER" && pair->value.starts_with('$')) {
            const auto value = next_pair(lines, bad_line);
            if (!value) {
                break;
            }
            document.header.insert_or_assign(std::string(pair->value), std::string(value->value));
            continue;
        }
        if (in_entity) {
            entity.groups.push_back(DxfGroup{pair->code, pair->value});
        } else if (in_block_header) {
            block.header.groups.push_back(DxfGroup{pair->code, pair->value});
        }
    }
    finish_block();
    if (!at_eof) {
        document.unfinished = unfinished_reason(bad_line, section);
    }
    return document;
}

std::optional<double> dxf_units_to_mm(unsigned code) {
    if (code >= kUnitMillimetres.size()) {
        return std::nullopt;
    }
    return kUnitMillimetres[code];
}

namespace {

// A header variable's value read as an unsigned decimal integer (trimmed, an
// optional leading "+"); none when it is missing, empty, not such a number or
// beyond `limit`.
std::optional<unsigned> header_code(const DxfDocument& document, const std::string& name,
                                    unsigned limit) {
    const auto found = document.header.find(name);
    if (found == document.header.end()) {
        return std::nullopt;
    }
    std::string_view text = lib_base::unicode::trim_white_space(found->second);
    if (text.starts_with('+')) {
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    unsigned code = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        code = code * 10 + static_cast<unsigned>(c - '0');
        if (code > limit) {
            return std::nullopt;
        }
    }
    return code;
}

}  // namespace

double dxf_unit_scale(const DxfDocument& document) {
    const auto code = header_code(document, "$INSUNITS", kUnitMillimetres.size());
    return code ? dxf_units_to_mm(*code).value_or(1.0) : 1.0;
}

bool dxf_imperial_without_unit(const DxfDocument& document) {
    const auto units = header_code(document, "$INSUNITS", kUnitMillimetres.size());
    const bool unit_given = units && *units != 0 && dxf_units_to_mm(*units);
    return !unit_given && header_code(document, "$MEASUREMENT", 1) == 0u;
}

}  // namespace rid_uri::loader
