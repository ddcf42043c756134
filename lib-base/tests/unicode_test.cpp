/*
 * Checks character classes, UTF-8 decoding and encoding, case mapping and trimming against fixed
 * examples. Classes are asked by code point, while the text functions work on UTF-8 bytes.
 * Malformed bytes are treated differently by each: validation refuses them, the lossy copy
 * replaces them, and lowercasing and trimming leave them as they are.
 */
#include "lib_base/unicode.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <utility>

namespace lib_base::unicode::unicode_test {
namespace {

TEST(Unicode, Classes) {
    struct Case {
        char32_t c;
        bool alphabetic;
        bool numeric;
    };
    // The classes are not exclusive: the Roman numeral Ⅻ is both alphabetic and numeric, while the
    // fraction ½ is numeric only.
    const Case cases[] = {
        {U'A', true, false},  {U'z', true, false},   {U'_', false, false}, {U'7', false, true},
        {U'é', true, false},  {U'Ж', true, false},   {U'中', true, false}, {U'٣', false, true},
        {U'Ⅻ', true, true},   {U'½', false, true},   {U' ', false, false}, {0x00A0, false, false},
        {U'!', false, false}, {0x0345, true, false},  // combining ypogegrammeni: Other_Alphabetic
    };
    for (const Case& c : cases) {
        // The cast makes a failure print the code point as a number; C++20 streams do not accept
        // char32_t.
        EXPECT_EQ(is_alphabetic(c.c), c.alphabetic) << static_cast<uint32_t>(c.c);
        EXPECT_EQ(is_numeric(c.c), c.numeric) << static_cast<uint32_t>(c.c);
    }
}

TEST(Unicode, DecodesAndRejectsMalformedBytes) {
    // Characters of one, two, three and four bytes, so they start at offsets 0, 1, 3 and 6.
    const std::string text = "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80";
    auto a = decode_utf8(text, 0);
    auto e = decode_utf8(text, 1);
    auto zh = decode_utf8(text, 3);
    auto emoji = decode_utf8(text, 6);
    ASSERT_TRUE(a && e && zh && emoji);
    EXPECT_EQ(e->code_point, U'é');
    EXPECT_EQ(e->length, 2u);
    EXPECT_EQ(zh->code_point, U'中');
    EXPECT_EQ(emoji->code_point, 0x1F600u);
    EXPECT_EQ(emoji->length, 4u);
    EXPECT_TRUE(is_valid_utf8(text));
    // In order: a lead byte cut short, an overlong NUL, the surrogate U+D800, U+110000 just past
    // the last code point, a byte UTF-8 never uses, and a lone continuation byte.
    for (const char* bad :
         {"\xC3", "\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF", "\x80"}) {
        EXPECT_FALSE(is_valid_utf8(bad)) << bad;
    }
    std::string out;
    append_utf8(out, 0x1F600);
    append_utf8(out, U'é');
    EXPECT_EQ(out, "\xF0\x9F\x98\x80\xC3\xA9");
}

TEST(Unicode, LossyTextReplacesEachBadByte) {
    EXPECT_EQ(lossy_utf8("plain \xc3\xa9"), "plain \xc3\xa9");
    // The literal is split because a hex escape takes every hex digit that follows, so the b would
    // join it. The three expected bytes are U+FFFD.
    EXPECT_EQ(lossy_utf8("a\xff"
                         "b"),
              "a\xef\xbf\xbd"
              "b");
    // A truncated sequence: each of its bytes stands alone.
    EXPECT_EQ(lossy_utf8("\xe2\x82"), "\xef\xbf\xbd\xef\xbf\xbd");
}

TEST(Unicode, UppercaseAndWhiteSpaceClasses) {
    struct Case {
        char32_t c;
        bool upper;
        bool space;
    };
    const Case cases[] = {
        {U'A', true, false},    {U'a', false, false}, {U'Z', true, false},   {U'É', true, false},
        {U'ß', false, false},   {U'Ⅻ', true, false},  {U'7', false, false},  {U'_', false, false},
        {U' ', false, true},    {U'\t', false, true}, {0x00A0, false, true}, {0x3000, false, true},
        {0x200B, false, false},  // zero-width space is not White_Space
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_uppercase(c.c), c.upper) << static_cast<uint32_t>(c.c);
        EXPECT_EQ(is_white_space(c.c), c.space) << static_cast<uint32_t>(c.c);
    }
}

TEST(Unicode, FullUppercaseMayGrow) {
    // append_uppercase adds to the string it is given, so each call starts from a fresh one.
    const auto upper = [](char32_t c) {
        std::string out;
        append_uppercase(out, c);
        return out;
    };
    EXPECT_EQ(upper(U'a'), "A");
    EXPECT_EQ(upper(U'A'), "A");
    EXPECT_EQ(upper(U'é'), "É");
    // One code point can become several, which is why the result goes into a string and not a
    // single char32_t.
    EXPECT_EQ(upper(U'ß'), "SS");
    EXPECT_EQ(upper(0xFB03), "FFI");  // the ffi ligature
    EXPECT_EQ(upper(U'7'), "7");
    EXPECT_EQ(upper(U'ж'), "Ж");
}

TEST(Unicode, FullLowercaseOfTexts) {
    // The byte length may change either way: İ goes from two bytes to three, the Kelvin sign from
    // three to one. In the broken text, the lone lead byte before Z must not swallow it, so Z is
    // still lowered.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"LASER", "laser"},
        {"Drag_Engraver", "drag_engraver"},
        {"\xC3\x89"
         "COLE",
         "\xC3\xA9"
         "cole"},                                  // É
        {"\xC4\xB0", "i\xCC\x87"},                 // İ grows to i and a combining dot
        {"\xCE\xA3\xCE\xA3", "\xCF\x83\xCF\x83"},  // Σ has no final form without context
        {"\xE2\x84\xAA", "k"},                     // the Kelvin sign
        {"a\xFF\xC3Z", "a\xFF\xC3z"},              // broken bytes stay
        {"", ""},
    };
    for (const auto& [text, lower] : cases) {
        EXPECT_EQ(to_lowercase(text), lower) << text;
    }
}

TEST(Unicode, TrimsWhiteSpaceAtBothEnds) {
    EXPECT_EQ(trim_white_space("  Oak \t"), "Oak");
    // These blanks take two and three bytes, so trimming has to remove whole characters from both
    // ends, not single bytes.
    EXPECT_EQ(trim_white_space("\xC2\xA0MDF\xE3\x80\x80"), "MDF");  // no-break and ideographic
    EXPECT_EQ(trim_white_space(" a b "), "a b");
    EXPECT_EQ(trim_white_space("   "), "");
    EXPECT_EQ(trim_white_space(""), "");
    // A malformed byte is not white space, so trimming stops at it.
    EXPECT_EQ(trim_white_space(" \xFF "), "\xFF");
}

}  // namespace
}  // namespace lib_base::unicode::unicode_test
