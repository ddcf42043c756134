/*
 * Pins the exact text the TOML helpers give for strings, numbers and keys, that malformed UTF-8
 * gives no value, and the position reported for a stray non-ASCII character.
 */
#include "lib_base/toml_text.hpp"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace lib_base::toml_text_test {
namespace {

using namespace lib_base::toml_text;

TEST(TomlText, StringsEscapeWhatTomlRequires) {
    EXPECT_EQ(basic_string("plain").value(), "\"plain\"");
    EXPECT_EQ(basic_string("a\"b\\c\td\ne\x01\x7F").value(),
              "\"a\\\"b\\\\c\\td\\ne\\u0001\\u007F\"");
    EXPECT_EQ(basic_string("Größe").value(), "\"Größe\"");
    EXPECT_FALSE(basic_string("bad \xFF byte").has_value());
}

// 10.0 must keep its fraction, since TOML reads a bare 10 as an integer; 1e16 is a float by its
// exponent alone.
TEST(TomlText, FloatsAlwaysReadBackAsFloats) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {10.0, "10.0"},
        {2.5, "2.5"},
        {-0.001, "-0.001"},
        {1e-5, "1e-5"},
        {1e16, "1e16"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::nan(""), "nan"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(float_text(c.value), c.text) << c.text;
    }
    // Written as a subtraction because 9223372036854775808 does not fit a signed 64-bit literal.
    EXPECT_EQ(integer_text(-9223372036854775807 - 1), "-9223372036854775808");
}

TEST(TomlText, KeysAreBareOnlyWhenTomlAllows) {
    EXPECT_EQ(key_text("gridSpacing").value(), "gridSpacing");
    EXPECT_EQ(key_text("a-b_9").value(), "a-b_9");
    EXPECT_EQ(key_text("").value(), "\"\"");
    EXPECT_EQ(key_text("two words").value(), "\"two words\"");
    EXPECT_EQ(key_text("a.b").value(), "\"a.b\"");
    EXPECT_FALSE(key_text("\xC3").has_value());
}

TEST(TomlText, NonAsciiIsFoundOnlyOutsideStringsAndComments) {
    EXPECT_FALSE(non_ascii_outside_strings("a = \"Größe\"  # Größe\nb = '''ä\n'''\n"));
    // Both positions count from 1: a blank, G and r fill columns 1 to 3 of the second line.
    EXPECT_EQ(non_ascii_outside_strings("a = 1\n Größe = 2\n").value(),
              "Unexpected non-ASCII character outside a string or comment (line 2, column 4)");
}

}  // namespace
}  // namespace lib_base::toml_text_test
