#include "lib_base/quoted_text.hpp"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace lib_base::quoted_text_test {
namespace {

using namespace std::string_view_literals;

TEST(QuotedText, EscapesWhatWouldBreakTheLineOrTheQuotes) {
    struct Case {
        std::string_view text;
        std::string_view quoted;
        std::string_view controls;
    };
    const Case cases[] = {
        {"plain", R"("plain")", "plain"},
        {"say \"hi\"", R"("say \"hi\"")", "say \"hi\""},
        {"a\\b", R"("a\\b")", "a\\b"},
        {"one\ntwo\r\tthree", R"("one\ntwo\r\tthree")", R"(one\ntwo\r\tthree)"},
        {"nul\0here"sv, R"("nul\u{0}here")", R"(nul\u{0}here)"},
        {"\x1b[31m\x7f", R"("\u{1b}[31m\u{7f}")", R"(\u{1b}[31m\u{7f})"},
        {"Ø3 mm", R"("Ø3 mm")", "Ø3 mm"},
        {"", R"("")", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(quoted_text(c.text), c.quoted) << c.quoted;
        EXPECT_EQ(escape_controls(c.text), c.controls) << c.controls;
    }
}

}  // namespace
}  // namespace lib_base::quoted_text_test
