#include "rid_uri/persistence/properties/state_props.hpp"

#include <gtest/gtest.h>

namespace rid_uri::persistence::properties {
namespace {

using Pairs = std::map<std::string, std::string>;

TEST(ParseStateProps, ReadsThePropertiesTextForm) {
    struct Case {
        const char* text;
        Pairs expected;
    };
    const Case cases[] = {
        {"a=1\nb = 2\r\nc:3\rd 4", {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}}},
        {"# comment\n  ! also\n\n \t\f\nkey=value", {{"key", "value"}}},
        {"dpmm=1\\\n  0", {{"dpmm", "10"}}},
        {"odd=a\\\\\nnext=b", {{"odd", "a\\"}, {"next", "b"}}},
        {"more=x\\\n  y\\\n\tz", {{"more", "xyz"}}},
        {"# comment \\\nnot=continued", {{"not", "continued"}}},
        {"end=last\\", {{"end", "last"}}},
        {"k\\=ey=v\\:al", {{"k=ey", "v:al"}}},
        {"esc=\\t\\n\\r\\f\\q", {{"esc", "\t\n\r\fq"}}},
        {"u=\\u0041\\u00e9\\u20AC", {{"u", "A\xC3\xA9\xE2\x82\xAC"}}},
        {"bad=x\\uZZZZy", {{"bad", "xy"}}},
        {"surrogate=\\uD800!", {{"surrogate", "!"}}},
        {"short=\\u41", {{"short", "A"}}},
        {"key", {{"key", ""}}},
        {"k = = v", {{"k", "= v"}}},
        {"dup=1\ndup=2", {{"dup", "2"}}},
        {"", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_state_props(c.text), c.expected) << c.text;
    }
}

TEST(DecodeBase64, IsStrictAboutLengthAlphabetAndPadding) {
    using Bytes = std::vector<uint8_t>;
    EXPECT_EQ(decode_base64(""), Bytes{});
    EXPECT_EQ(decode_base64("AAEC/w=="), (Bytes{0, 1, 2, 255}));
    EXPECT_EQ(decode_base64("QUJD"), (Bytes{'A', 'B', 'C'}));
    EXPECT_EQ(decode_base64("QUI="), (Bytes{'A', 'B'}));
    EXPECT_EQ(decode_base64("+/+/"), (Bytes{0xFB, 0xFF, 0xBF}));
    for (const char* bad : {"QUJD=", "QUJ", "QU=D", "Q===", "QUJ-", "QU JD", "====", "QUJD\n"}) {
        EXPECT_EQ(decode_base64(bad), std::nullopt) << bad;
    }
}

}  // namespace
}  // namespace rid_uri::persistence::properties
