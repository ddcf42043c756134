#include "lib_base/unicode.hpp"

#include <gtest/gtest.h>

namespace lib_base::unicode {
namespace {

TEST(Unicode, Classes) {
    struct Case {
        char32_t c;
        bool alphabetic;
        bool numeric;
    };
    const Case cases[] = {
        {U'A', true, false},   {U'z', true, false},   {U'_', false, false},
        {U'7', false, true},   {U'é', true, false},   {U'Ж', true, false},
        {U'中', true, false},  {U'٣', false, true},   {U'Ⅻ', true, true},
        {U'½', false, true},   {U' ', false, false},  {0x00A0, false, false},
        {U'!', false, false},  {0x0345, true, false},  // combining ypogegrammeni: Other_Alphabetic
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_alphabetic(c.c), c.alphabetic) << static_cast<uint32_t>(c.c);
        EXPECT_EQ(is_numeric(c.c), c.numeric) << static_cast<uint32_t>(c.c);
    }
}

TEST(Unicode, DecodesAndRejectsMalformedBytes) {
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
    for (const char* bad : {"\xC3", "\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF", "\x80"}) {
        EXPECT_FALSE(is_valid_utf8(bad)) << bad;
    }
    std::string out;
    append_utf8(out, 0x1F600);
    append_utf8(out, U'é');
    EXPECT_EQ(out, "\xF0\x9F\x98\x80\xC3\xA9");
}

}  // namespace
}  // namespace lib_base::unicode
