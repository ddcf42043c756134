// The reading rules of the library editors' form texts.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "velloran_ui_app/controllers/library/form_parsing.hpp"

namespace velloran_ui_app::library_form_parsing_test {
namespace {

using namespace controllers::library;

// The expected message quotes the text after trimming at both ends, with its inner characters
// untouched: " 3.5 " is reported as "3.5", while "1 000" keeps its space.
std::string invalid(std::string_view trimmed) {
    return "Invalid number format: \"" + std::string(trimmed) + "\"";
}

TEST(LibraryFormParsing, WholeNumbersAreSignedDecimalDigitsIn32Bits) {
    // An absent field and a blank one both give an empty optional, which is a success and not the
    // error branch of FormResult.
    struct Case {
        std::optional<std::string_view> text;
        FormResult<std::optional<int32_t>> result;
    };
    // 2147483647 is the largest int32_t and parses; 2147483648 is one past it and must fail
    // instead of wrapping. Leading zeros stay decimal, so "007" is 7.
    const Case cases[] = {
        {" 42 ", 42},
        {"+7", 7},
        {"-0", 0},
        {"007", 7},
        {"2147483647", 2147483647},
        {"-2147483648", std::numeric_limits<int32_t>::min()},
        {"\xC2\xA0"
         "12\t",
         12},  // no-break space trimmed
        {"", std::nullopt},
        {"  \t", std::nullopt},
        {std::nullopt, std::nullopt},
        {"2147483648", std::unexpected(invalid("2147483648"))},
        {"-", std::unexpected(invalid("-"))},
        {"+", std::unexpected(invalid("+"))},
        {"+-1", std::unexpected(invalid("+-1"))},
        {" 3.5 ", std::unexpected(invalid("3.5"))},
        {"1 000", std::unexpected(invalid("1 000"))},
        {"1,000", std::unexpected(invalid("1,000"))},
        {"abc", std::unexpected(invalid("abc"))},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_optional_whole_number(c.text), c.result) << c.text.value_or("<none>");
    }
}

TEST(LibraryFormParsing, NumbersArePointDecimalsOrNonFiniteWords) {
    struct Case {
        std::optional<std::string_view> text;
        std::optional<double> value;
    };
    // "1e400" is beyond the largest double, and the expected result is infinity, not an error.
    const Case cases[] = {
        {"1e3", 1000.0},
        {".5", 0.5},
        {"5.", 5.0},
        {"-3", -3.0},
        {" 2.5 ", 2.5},
        {"+1E-1", 0.1},
        {"1e400", INFINITY},
        {"-inf", -INFINITY},
        {"Infinity", INFINITY},
        {"", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto parsed = parse_optional_number(c.text);
        ASSERT_TRUE(parsed) << c.text.value_or("<none>");
        EXPECT_EQ(*parsed, c.value) << c.text.value_or("<none>");
    }
    // NaN compares unequal to itself, so these texts can't join the table above and are checked
    // with isnan. The result is unwrapped twice: first the success, then the value inside the
    // optional.
    for (const std::string_view nan : {"NaN", "nan", "-NAN"}) {
        const auto parsed = parse_optional_number(nan);
        ASSERT_TRUE(parsed && *parsed) << nan;
        EXPECT_TRUE(std::isnan(**parsed)) << nan;
    }
    // The whole trimmed text has to match: a comma is no decimal point, an exponent needs digits,
    // and "inff" fails although it begins with a valid word.
    const std::pair<std::string_view, std::string_view> failures[] = {
        {"2,5", "2,5"}, {" 2 5 ", "2 5"}, {".", "."},
        {"1e", "1e"},   {"0x10", "0x10"}, {"inff", "inff"},
    };
    for (const auto& [text, trimmed] : failures) {
        EXPECT_EQ(parse_optional_number(text), std::unexpected(invalid(trimmed))) << text;
    }
}

TEST(LibraryFormParsing, TriplesStopAtTheFirstFailure) {
    const auto parsed = parse_optional_number_triple("1", " ", "-2.5");
    ASSERT_TRUE(parsed);
    EXPECT_EQ((*parsed)[0], 1.0);
    EXPECT_EQ((*parsed)[1], std::nullopt);
    EXPECT_EQ((*parsed)[2], -2.5);
    // Both "x" and "y" are bad, yet the error quotes just "x".
    EXPECT_EQ(parse_optional_number_triple("1", "x", "y"), std::unexpected(invalid("x")));
}

TEST(LibraryFormParsing, TextsFlagsAndNone) {
    // Trimming decides whether the text counts as blank; a text with content comes back with its
    // spaces.
    EXPECT_EQ(optional_text(" arc "), " arc ");
    EXPECT_EQ(optional_text("\t"), std::nullopt);
    EXPECT_EQ(optional_text(std::nullopt), std::nullopt);
    // The match is exact, so another case or a leading space makes it ordinary text.
    EXPECT_EQ(none_as_absent("none"), std::nullopt);
    EXPECT_EQ(none_as_absent("None"), "None");
    EXPECT_EQ(none_as_absent(" none"), " none");
    EXPECT_EQ(none_as_absent("arc"), "arc");
    for (const std::string_view text : {"True", "1", "yes", " true", ""}) {
        EXPECT_FALSE(form_flag(text)) << text;
    }
    EXPECT_TRUE(form_flag("true"));
    const FormValues values = {{"name", "Bit"}};
    EXPECT_EQ(form_text(values, "name"), "Bit");
    // A key missing from the form reads as empty text.
    EXPECT_EQ(form_text(values, "diameter"), "");
}

TEST(LibraryFormParsing, MaterialListsKeepEachNameOnceInFirstOrder) {
    // The first text splits into Oak, empty, MDF, Oak, oak and empty. Names are trimmed, empty
    // ones dropped and the second Oak skipped, while oak stays because case matters.
    const std::pair<std::string_view, std::vector<std::string>> cases[] = {
        {"Oak,,  MDF ,Oak,oak,", {"Oak", "MDF", "oak"}},
        {"", {}},
        {" , ,", {}},
        {"Birch", {"Birch"}},
    };
    for (const auto& [text, names] : cases) {
        EXPECT_EQ(split_material_list(text), names) << text;
    }
    EXPECT_EQ(join_material_list(split_material_list("Oak,,  MDF ,Oak,oak,")), "Oak, MDF, oak");
    EXPECT_EQ(join_material_list({}), "");
}

}  // namespace
}  // namespace velloran_ui_app::library_form_parsing_test
