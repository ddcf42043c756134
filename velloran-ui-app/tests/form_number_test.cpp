// The one rule by which the window's forms read a typed number.

#include "velloran_ui_app/form_number.hpp"

#include <cmath>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace velloran_ui_app::form_number_test {
namespace {

// White space is dropped at the ends but not inside, so "  -3\t" reads as -3 while "1 2" is
// refused. The number must take up all the remaining text, which refuses "12mm" and "1e".
TEST(FormNumber, OnlyAFiniteDecimalReads) {
    const struct Case {
        // A std::string and not a char pointer, because the last case is two bytes, a '1' and a
        // zero byte; a C string would end after the '1'.
        std::string text;
        std::optional<double> number;
    } cases[] = {
        {"12.5", 12.5},
        {"  -3\t", -3.0},
        {"+1e3", 1000.0},
        {".5", 0.5},
        {"5.", 5.0},
        {"-0", -0.0},
        {"1E-2", 0.01},
        {"\u00a02\u2003", 2.0},  // no-break and em spaces are white space too
        {"", std::nullopt},
        {"  ", std::nullopt},
        {"inf", std::nullopt},
        {"-Infinity", std::nullopt},
        {"nan", std::nullopt},
        {"NaN", std::nullopt},
        {"1e999", std::nullopt},  // too large: an infinity
        {"-1e400", std::nullopt},
        {"0x10", std::nullopt},
        {"1,5", std::nullopt},
        {"12mm", std::nullopt},
        {"1 2", std::nullopt},
        {"1e", std::nullopt},
        {".", std::nullopt},
        {"--1", std::nullopt},
        {std::string("1\0", 2), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<double> read = parse_finite_number(c.text);
        // Fatal, because the checks below dereference c.number as soon as `read` holds a value.
        ASSERT_EQ(read.has_value(), c.number.has_value());
        if (read) {
            EXPECT_EQ(*read, *c.number);
            // -0.0 == 0.0 is true, so the comparison above cannot notice a lost minus sign in the
            // case "-0".
            EXPECT_EQ(std::signbit(*read), std::signbit(*c.number));
        }
    }
}

TEST(FormNumber, ARefusedFieldIsNamedWithWhatItHolds) {
    // The key picks the field, while the label passed beside it appears only in the message.
    const std::map<std::string, std::string, std::less<>> values{
        {"depth", " 4.5 "}, {"top", "inf"}, {"note", "a\nb \"c\""}};
    EXPECT_EQ(read_number_field(values, "depth", "Depth"), 4.5);
    EXPECT_EQ(read_number_field(values, "top", "Top").error(),
              R"(Top must be a finite number, got "inf")");
    // One line whatever the text holds.
    EXPECT_EQ(read_number_field(values, "note", "Note").error(),
              R"(Note must be a finite number, got "a\nb \"c\"")");
    // A missing field reads as an empty text.
    EXPECT_EQ(read_number_field(values, "margin", "Margin").error(),
              R"(Margin must be a finite number, got "")");
}

}  // namespace
}  // namespace velloran_ui_app::form_number_test
