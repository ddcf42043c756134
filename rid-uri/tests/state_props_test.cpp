#include "rid_uri/persistence/properties/state_props.hpp"

#include <gtest/gtest.h>

namespace rid_uri::persistence::properties::state_props_test {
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

TEST(DecodeBase64, DecodesCanonicalText) {
    using Bytes = std::vector<uint8_t>;
    EXPECT_EQ(decode_base64(""), Bytes{});
    EXPECT_EQ(decode_base64("AAEC/w=="), (Bytes{0, 1, 2, 255}));
    EXPECT_EQ(decode_base64("QUJD"), (Bytes{'A', 'B', 'C'}));
    EXPECT_EQ(decode_base64("QUI="), (Bytes{'A', 'B'}));
    EXPECT_EQ(decode_base64("+/+/"), (Bytes{0xFB, 0xFF, 0xBF}));
}

TEST(DecodeBase64, RefusalsSayWhatIsWrong) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"QU JD", "Invalid symbol 32, offset 2."},
        {"QUJD\n", "Invalid symbol 10, offset 4."},
        {"QUJ-", "Invalid symbol 45, offset 3."},
        {"QU\xc3\xa9", "Invalid symbol 195, offset 2."},
        // The misplaced padding is named, not the symbol after it.
        {"QU=D", "Invalid symbol 61, offset 2."},
        {"Q===", "Invalid input length: 1"},
        {"QUJDQ", "Invalid input length: 5"},
        {"QUJ", "Invalid padding"},
        {"QUJD=", "Invalid padding"},
        {"QQ=", "Invalid padding"},
        {"====", "Invalid padding"},
        // "QR==" and "QUN=" carry bits that make no byte.
        {"QR==", "Invalid last symbol 82, offset 1."},
        {"QUN=", "Invalid last symbol 78, offset 2."},
    };
    for (const auto& [text, message] : cases) {
        const auto decoded = decode_base64(text);
        ASSERT_FALSE(decoded) << text;
        EXPECT_EQ(decoded.error(), message) << text;
    }
}

}  // namespace
}  // namespace rid_uri::persistence::properties::state_props_test
