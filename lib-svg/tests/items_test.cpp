/*
 * Checks how imported shapes get their names, group keys and attributes, and how many attribute
 * entries one import may hold. The naming and attribute tests parse a document and query it by
 * element index, taken from the start tag order or looked up by id. The group and limit tests go
 * through an SvgImportContext, whose group numbers, items and entry count build up from call to
 * call.
 */
#include <gtest/gtest.h>

#include "lib_svg/geometry.hpp"
#include "lib_svg/items.hpp"

namespace lib_svg::items_test {
namespace {

XmlDocument doc_of(std::string_view text) {
    auto doc = parse_document(text);
    EXPECT_TRUE(doc.has_value()) << (doc ? "" : doc.error().message);
    return doc ? std::move(*doc) : XmlDocument{};
}

// The index of the first element with that id.
std::size_t by_id(const XmlDocument& doc, std::string_view id) {
    for (std::size_t i = 0; i < doc.elements.size(); ++i) {
        const std::string* v = doc.elements[i].attribute("id");
        if (v != nullptr && *v == id) {
            return i;
        }
    }
    // A miss records a failure but lets the test go on with index 0, the root.
    ADD_FAILURE() << "no element " << id;
    return 0;
}

TEST(SvgItems, ElementNames) {
    const XmlDocument doc = doc_of(
        "<svg><rect id=\"  \" name=\"wheel \"/>"
        "<g inkscape:label=\"A\" xmlns:inkscape=\"i\"><g data-x=\"B\"><rect/></g></g>"
        "<g data-layer=\"A\"><g><circle/></g></g><g><path/></g>"
        "<g inkscape:label=\"Cut\" data-layer=\"x\" xmlns:inkscape=\"i\"/>"
        "<g data-layer=\"x\" data-id=\"y\"/><g id=\" \t\" inkscape:label=\" \" data-a=\"\" "
        "data-b=\" z \" xmlns:inkscape=\"i\"/></svg>");
    EXPECT_EQ(svg_element_name(doc, 1), "wheel");
    // Without a name of its own the shape takes the labels of its groups, outermost first, joined
    // by a slash; in the next case the unlabelled inner group adds nothing.
    EXPECT_EQ(svg_element_name(doc, 4), "A/B");
    EXPECT_EQ(svg_element_name(doc, 7), "A");
    EXPECT_EQ(svg_element_name(doc, 9), std::nullopt);
    EXPECT_EQ(group_label(doc, 10), "Cut");
    // The value of data-id, which sorts before data-layer, is used although it is written second.
    // For element 12 the blank label and the empty data-a are passed over, which leaves data-b,
    // trimmed.
    EXPECT_EQ(group_label(doc, 11), "y");
    EXPECT_EQ(group_label(doc, 12), "z");
}

TEST(SvgItems, BlankAndTrim) {
    EXPECT_TRUE(is_blank(""));
    EXPECT_TRUE(is_blank(" \t\n\x1C\xE2\x80\x80\xE3\x80\x80"));
    EXPECT_FALSE(is_blank("\xC2\xA0"));      // U+00A0
    EXPECT_FALSE(is_blank("\xE2\x80\x87"));  // U+2007
    // The control character in front is trimmed, but the 7F at the end of the text is kept.
    EXPECT_EQ(trim_svg_text("\x01 a b\x7F \n"), "a b\x7F");
    EXPECT_TRUE(eq_ignore_case("SvG", "svg"));
    EXPECT_FALSE(eq_ignore_case("svg", "sv"));
}

TEST(SvgItems, GroupKeysInFirstMetOrder) {
    const XmlDocument doc = doc_of(
        "<svg><g id=\"A\"><g id=\"B\"><rect id=\"r1\" width=\"1\" height=\"1\"/>"
        "<rect id=\"r2\" width=\"1\" height=\"1\"/></g></g>"
        "<g id=\"C\"><path id=\"p\" d=\"M 5 5\"/></g>"
        "<g id=\"D\"><rect id=\"r3\" width=\"1\" height=\"1\"/></g>"
        "<svg><g id=\"E\"><svg:g xmlns:svg=\"s\" id=\"F\"><rect id=\"r4\" width=\"1\" "
        "height=\"1\"/></svg:g></g></svg></svg>");
    SvgImportContext ctx;
    // The order of these calls fixes the numbers, as a group gets its key when the first converted
    // element inside it is met.
    for (const char* id : {"r1", "r2", "p", "r3", "r4"}) {
        ASSERT_TRUE(svg_to_geometry(ctx, doc.elements[by_id(doc, id)].local_name(), doc,
                                    by_id(doc, id), SvgMatrix{}));
    }
    // Five calls give four items, because the path holds a lone move and draws nothing.
    ASSERT_EQ(ctx.items.size(), 4u);
    auto keys = [](const SvgItem& item) {
        std::vector<std::string> out;
        for (const SvgGroupRef& g : item.groups) {
            out.push_back(g.key + "=" + g.label.value_or("-"));
        }
        return out;
    };
    using K = std::vector<std::string>;
    EXPECT_EQ(keys(ctx.items[0]), (K{"g0=A", "g1=B"}));
    EXPECT_EQ(keys(ctx.items[1]), (K{"g0=A", "g1=B"}));
    // The path without subpaths still numbered its group (g2).
    EXPECT_EQ(keys(ctx.items[2]), (K{"g3=D"}));
    // Only the groups inside the innermost svg, prefixed ones included.
    EXPECT_EQ(keys(ctx.items[3]), (K{"g4=E", "g5=F"}));
}

TEST(SvgItems, AttributesInheritAndStyleWins) {
    const XmlDocument doc = doc_of(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:inkscape=\"i\">"
        "<g fill=\"red\" stroke=\"green\" transform=\"scale(2)\" inkscape:label=\"L\">"
        "<rect id=\"a\" fill=\"blue\" stroke-width=\" 3 \" "
        "style=\"fill: Red !IMPORTANT ; Stroke:blue;/* note */stroke-width:2\"/>"
        "<rect id=\"b\" fill=\"blue\" style=\"color; fill:; opacity : 0.5 ! important x\"/>"
        "<rect id=\"c\" style=\"/* open fill:red\"/>"
        "</g></svg>");
    using M = std::map<std::string, std::string>;
    // Property names are lowered, values keep their case, comments and a closing important mark
    // are removed, and style beats the shape's own attributes: stroke-width is 2, not 3. The label
    // comes from the group, whereas its transform is not inherited.
    EXPECT_EQ(svg_item_attributes(doc, by_id(doc, "a")),
              (M{{"fill", "Red"},
                 {"id", "a"},
                 {"inkscape:label", "L"},
                 {"stroke", "blue"},
                 {"stroke-width", "2"},
                 {"style", "fill: Red !IMPORTANT ; Stroke:blue;/* note */stroke-width:2"}}));
    const M b = svg_item_attributes(doc, by_id(doc, "b"));
    // An empty value in the style does not override, so the shape's own blue stands, and color is
    // dropped for lack of a colon. In opacity the important mark stays, because more text follows
    // it.
    EXPECT_EQ(b.at("fill"), "blue");
    EXPECT_EQ(b.at("opacity"), "0.5 ! important x");
    EXPECT_EQ(b.count("color"), 0u);
    const M c = svg_item_attributes(doc, by_id(doc, "c"));
    // An unclosed comment is not removed; its text becomes part of the property name.
    EXPECT_EQ(c.at("/* open fill"), "red");
    EXPECT_EQ(c.at("fill"), "red");  // inherited from the group
}

TEST(SvgItems, AttributeEntriesOfAnImportAreBounded) {
    SvgImportContext ctx;
    // Leaves room for exactly two entries: the first item fills the limit and is accepted, and the
    // next, with one entry more, is refused and not added.
    ctx.attribute_entries = kAttributeEntryLimit - 2;
    SvgItem item;
    item.attributes = {{"a", "1"}, {"b", "2"}};
    ASSERT_TRUE(append_svg_item(ctx, item));
    const auto over = append_svg_item(ctx, SvgItem{{}, {}, false, {}, {}, {{"c", "3"}}});
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().to_string(),
              "invalid argument: SVG attributes expand past 16777216 entries");
    EXPECT_EQ(ctx.items.size(), 1u);
}

}  // namespace
}  // namespace lib_svg::items_test
