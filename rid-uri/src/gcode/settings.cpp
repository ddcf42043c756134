#include "rid_uri/gcode/settings.hpp"

#include <array>
#include <charconv>
#include <cmath>

#include "lib_base/number_text.hpp"
#include "lib_base/unicode.hpp"
#include "rid_uri/units.hpp"

namespace rid_uri::gcode {
namespace {

constexpr std::array<DialectStyle, 4> kStyles{{
    {"; ", "", " ; ", "M30", false},
    {"; ", "", " ; ", "M30", true},
    {"(", ")", " (", "M2", true},
    {"(", ")", " (", "M30", true},
}};

bool is_control(char32_t c) {
    return c < 0x20 || c == 0x7F;
}

}  // namespace

const DialectStyle& dialect_style(GcodeDialect dialect) {
    const auto index = static_cast<size_t>(dialect);
    return kStyles[index < kStyles.size() ? index : 0];
}

std::string sanitize_comment(std::string_view text, GcodeDialect dialect) {
    const bool haas = dialect == GcodeDialect::Haas;
    const bool brackets = haas || dialect == GcodeDialect::LinuxCnc;
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        const auto decoded = lib_base::unicode::decode_utf8(text, pos);
        if (!decoded) {
            // A byte that is not UTF-8: Haas controls read ASCII only, the
            // others take the byte as it is.
            out.push_back(haas ? '?' : text[pos]);
            ++pos;
            continue;
        }
        const char32_t c = decoded->code_point;
        const std::string_view bytes = text.substr(pos, decoded->length);
        pos += decoded->length;
        if (is_control(c)) {
            out.push_back(' ');
        } else if (c >= 0x80) {
            if (!haas)
                out.append(bytes);
            else if (c == 0x2013 || c == 0x2014)
                out.push_back('-');
            else
                out.push_back('?');
        } else if (brackets && c == '(') {
            out.push_back('[');
        } else if (brackets && c == ')') {
            out.push_back(']');
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

std::string comment_line(GcodeDialect dialect, std::string_view text) {
    const DialectStyle& style = dialect_style(dialect);
    std::string line(style.comment_open);
    line += sanitize_comment(text, dialect);
    line += style.comment_close;
    return line;
}

std::string inline_comment(GcodeDialect dialect, std::string_view text) {
    const DialectStyle& style = dialect_style(dialect);
    std::string out(style.inline_open);
    out += sanitize_comment(text, dialect);
    out += style.comment_close;
    return out;
}

int program_decimals(const GcodeSettings& settings) {
    if (settings.machine && settings.machine->output_decimals)
        return *settings.machine->output_decimals;
    return 4;
}

std::string format_program_number(const GcodeSettings& settings, double value) {
    // Every coordinate of a program passes here, so the rounding works on a
    // stack buffer: the shortest round-trip digits, rounded half up at the
    // program's decimals (only the first dropped digit decides), trailing
    // zeros dropped.
    const int decimals = program_decimals(settings);
    const bool haas = settings.dialect == GcodeDialect::Haas;
    if (!std::isfinite(value))
        return format_decimal(value, decimals);

    char buffer[40];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                      std::chars_format::scientific);
    char digits[24];
    int count = 0;
    const char* p = buffer;
    for (; p < result.ptr && *p != 'e'; ++p) {
        if (*p != '.')
            digits[count++] = *p;
    }
    int exponent = 0;
    std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), result.ptr, exponent);
    int point = value == 0.0 ? 1 : exponent + 1;  // value = 0.d1d2... * 10^point

    // Digits kept: every integer digit and `decimals` fraction digits.
    const int keep = point + decimals;
    char kept[64];
    int kept_count = 0;
    if (keep >= 0) {
        for (int i = 0; i < keep && i < 48; ++i)
            kept[kept_count++] = i < count ? digits[i] : '0';
        if (keep < count && digits[keep] >= '5') {
            int i = kept_count - 1;
            while (i >= 0 && kept[i] == '9')
                kept[i--] = '0';
            if (i >= 0) {
                ++kept[i];
            } else {
                // Carry out of the first digit: one more integer digit.
                for (int j = kept_count; j > 0; --j)
                    kept[j] = kept[j - 1];
                kept[0] = '1';
                ++kept_count;
                ++point;
            }
        }
    }

    std::string out;
    out.reserve(24);
    bool nonzero = false;
    for (int i = 0; i < kept_count; ++i)
        nonzero = nonzero || kept[i] != '0';
    if (value < 0 && nonzero)
        out.push_back('-');
    // Integer part.
    if (point <= 0) {
        out.push_back('0');
    } else {
        int i = 0;
        for (; i < point; ++i)
            out.push_back(i < kept_count ? kept[i] : '0');
    }
    // Fraction, without its trailing zeros.
    int last = -1;
    for (int f = 0; f < decimals; ++f) {
        const int index = point + f;
        const char c = index >= 0 && index < kept_count ? kept[index] : '0';
        if (c != '0')
            last = f;
    }
    if (last >= 0) {
        out.push_back('.');
        for (int f = 0; f <= last; ++f) {
            const int index = point + f;
            out.push_back(index >= 0 && index < kept_count ? kept[index] : '0');
        }
    } else if (haas) {
        out.push_back('.');
    }
    return out;
}

std::string format_bounds(const ProgramBox& box, bool with_z) {
    std::string out = "X[";
    out += format_decimal(box.min_x, 4);
    out += ", ";
    out += format_decimal(box.max_x, 4);
    out += "] Y[";
    out += format_decimal(box.min_y, 4);
    out += ", ";
    out += format_decimal(box.max_y, 4);
    if (!with_z) {
        out += "]";
        return out;
    }
    out += "] Z[";
    out += format_decimal(box.min_z, 4);
    out += ", ";
    out += format_decimal(box.max_z, 4);
    out += "]";
    return out;
}

std::string number_to_text(double value) {
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value > 0 ? "Infinity" : "-Infinity";
    const lib_base::ShortestDigits d = lib_base::shortest_digits(value);
    std::string out = d.negative ? "-" : "";
    const double magnitude = std::fabs(value);
    const auto length = static_cast<int>(d.digits.size());
    if (magnitude == 0.0 || (magnitude >= 0.001 && magnitude < 1e7)) {
        if (magnitude == 0.0) {
            out += "0.0";
        } else if (d.point <= 0) {
            out += "0.";
            out.append(static_cast<size_t>(-d.point), '0');
            out += d.digits;
        } else if (d.point >= length) {
            out += d.digits;
            out.append(static_cast<size_t>(d.point - length), '0');
            out += ".0";
        } else {
            out.append(d.digits, 0, static_cast<size_t>(d.point));
            out += '.';
            out.append(d.digits, static_cast<size_t>(d.point));
        }
        return out;
    }
    out += d.digits[0];
    out += '.';
    if (length > 1)
        out.append(d.digits, 1);
    else
        out += '0';
    out += 'E';
    out += std::to_string(d.point - 1);
    return out;
}

project::CoolantConfig default_coolant_config(std::string_view on_command) {
    return project::CoolantConfig{std::string(on_command), "M9"};
}

bool uses_inches(const GcodeSettings& settings) {
    return settings.machine && settings.machine->gcode_units == project::GcodeUnits::Inch;
}

}  // namespace rid_uri::gcode
