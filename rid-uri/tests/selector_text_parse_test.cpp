/*
 * Checks the text form of a path selector in both directions: clauses such as ni:P or inc:a=1|b=2
 * are parsed into a PathSelector, and selectors are written out and read back. The tag list part
 * is also driven on its own, through parse_tag_list, put_tag and TagListWriter, which add to a
 * list the caller owns. The rule behind most cases is that a later value for a key or clause
 * replaces the earlier one without moving it.
 */
#include "rid_uri/selector/selector_text.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace rid_uri::selector::selector_text_parse_test {
namespace {

using Tags = std::vector<TagPattern>;

TEST(SelectorText, Clauses) {
    struct Case {
        std::string text;
        PathSelector expected;
    };
    // A repeated key keeps its last value, so inc:a=1|a=2 gives a=2, while a second inc clause
    // adds to the first. Only the first colon or equals sign splits: ni:a:b is the name a:b, and
    // k=v=w has the value v=w. An entry without a key is dropped, and spaces in a value stay. ni:
    // sets an empty pattern, which differs from an unset one. Unknown or empty clauses still give
    // a selector, one with nothing set.
    const std::vector<Case> cases = {
        {"ni:Outline*;inc:layer=cut|color=red",
         {.include_tags = {{"layer", "cut"}, {"color", "red"}}, .name_include = "Outline*"}},
        {"inc:a=1|a=2", {.include_tags = {{"a", "2"}}}},
        {"inc:a=1;inc:b=2", {.include_tags = {{"a", "1"}, {"b", "2"}}}},
        {"exc:=x|k|k=", {.exclude_tags = {{"k", ""}}}},
        {"inc:k=v=w", {.include_tags = {{"k", "v=w"}}}},
        {"ni:a:b", {.name_include = "a:b"}},
        {"ni:a;ni:b", {.name_include = "b"}},
        {"ne:x;pi:P*;pe: y ",
         {.name_exclude = "x", .part_name_include = "P*", .part_name_exclude = " y "}},
        {"ni:", {.name_include = ""}},
        {"zz:1;nothing;;inc: ", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_selector_predicate(c.text), c.expected) << c.text;
    }
    // Blank text is no selector at all, unlike text whose clauses are all ignored.
    for (const std::string blank : {"", "   ", "\t\n"}) {
        EXPECT_EQ(parse_selector_predicate(blank), std::nullopt);
    }
}

TEST(SelectorText, TagListsAddOrReplaceInPlace) {
    Tags list = {{"a", "1"}, {"b", "2"}};
    // b is replaced where it stands, c goes to the end, and a= empties the value of a but keeps
    // its entry.
    parse_tag_list("b=3|c=4|a=", list);
    EXPECT_EQ(list, (Tags{{"a", ""}, {"b", "3"}, {"c", "4"}}));
    parse_tag_list("  ", list);
    EXPECT_EQ(list.size(), 3u);
    put_tag(list, "c", "5");
    // Keys are compared with case, so C becomes a fourth entry beside c.
    put_tag(list, "C", "6");
    EXPECT_EQ(list, (Tags{{"a", ""}, {"b", "3"}, {"c", "5"}, {"C", "6"}}));

    // Many distinct and repeated keys keep first-seen order.
    std::string text;
    // The keys go round four times, so k0 is last written at i = 1500 and k499 at i = 1999.
    for (int i = 0; i < 2000; ++i) {
        text += "k" + std::to_string(i % 500) + "=" + std::to_string(i) + "|";
    }
    Tags many;
    parse_tag_list(text, many);
    ASSERT_EQ(many.size(), 500u);
    EXPECT_EQ(many[0], (TagPattern{"k0", "1500"}));
    EXPECT_EQ(many[499], (TagPattern{"k499", "1999"}));

    // A list that already repeats a key: a put replaces its first entry.
    Tags repeated = {{"a", "1"}, {"b", "2"}, {"a", "3"}};
    // The second a, with value 3, is left alone; c is new, is appended as 5 and then becomes 6.
    parse_tag_list("a=4|c=5|c=6", repeated);
    EXPECT_EQ(repeated, (Tags{{"a", "4"}, {"b", "2"}, {"a", "3"}, {"c", "6"}}));

    // A writer given no room ahead grows its index as keys arrive.
    Tags grown = {{"k7", "x"}};
    TagListWriter writer(grown);
    // k7 is already at index 0, so k0 to k6 land at 1 to 7 and k8 onwards at their own number. The
    // last round runs from 2000 to 2999.
    for (int i = 0; i < 3000; ++i) {
        writer.put("k" + std::to_string(i % 1000), std::to_string(i));
    }
    ASSERT_EQ(grown.size(), 1000u);
    EXPECT_EQ(grown[0], (TagPattern{"k7", "2007"}));
    EXPECT_EQ(grown[1], (TagPattern{"k0", "2000"}));
    EXPECT_EQ(grown[999], (TagPattern{"k999", "2999"}));
}

TEST(SelectorText, WrittenAndReadBack) {
    struct Case {
        PathSelector selector;
        std::string text;
    };
    const std::vector<Case> cases = {
        {{}, ""},
        {{.name_include = "P"}, "ni:P"},
        {{.include_tags = {{"a", "1"}, {"b", "2"}}}, "inc:a=1|b=2"},
        {{.include_tags = {{"layer", "cut"}},
          .exclude_tags = {{"k", ""}, {"m", "v=w"}},
          .name_include = "Out*",
          .name_exclude = "",
          .part_name_include = "P:1",
          .part_name_exclude = " y "},
         "inc:layer=cut;exc:k=|m=v=w;ni:Out*;ne:;pi:P:1;pe: y "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(path_selector_text(c.selector), c.text);
        // Nothing set reads back as no selector at all.
        const auto read = parse_selector_predicate(c.text);
        if (c.text.empty()) {
            EXPECT_FALSE(read.has_value());
        } else {
            EXPECT_EQ(read, c.selector) << c.text;
        }
    }
    // An empty tag list still writes its clause name and colon here; path_selector_text leaves the
    // clause out when the list is empty.
    EXPECT_EQ(selector_clause_text("exc", Tags{}), "exc:");
}

}  // namespace
}  // namespace rid_uri::selector::selector_text_parse_test
