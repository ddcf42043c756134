/*
 * Feeds small XML texts to parse_document and checks the flat element list, the parent and child
 * indexes, the resolved attribute values and the exact error text that come back. The helpers
 * split the outcomes: parsed and value_of expect success, error_of expects a parse failure and
 * hands back its whole message. Later tests build larger inputs in code to hit the entity limits
 * at their exact edges, and the last one puts real files on disk to show that their contents stay
 * out of the result.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "lib_svg/xml_document.hpp"

namespace lib_svg::document_test {
namespace {

// Returns the text from to_string, so the expected strings carry the line prefix. If parsing
// succeeds, the empty result makes the caller's comparison fail as well, and error() is not read
// from a document that has a value.
std::string error_of(std::string_view text) {
    auto doc = parse_document(text);
    EXPECT_FALSE(doc.has_value()) << text;
    if (doc) {
        return "";
    }
    EXPECT_EQ(doc.error().kind, SvgError::Kind::Parse);
    return doc.error().to_string();
}

// A failed parse is recorded without stopping the test and yields a document with no elements; an
// ASSERT on the count keeps later indexing within bounds.
XmlDocument parsed(std::string_view text) {
    auto doc = parse_document(text);
    EXPECT_TRUE(doc.has_value()) << (doc ? "" : doc.error().message);
    return doc ? std::move(*doc) : XmlDocument{};
}

std::string value_of(std::string_view text, std::string_view attribute) {
    const XmlDocument doc = parsed(text);
    if (doc.elements.empty()) {
        return "<no document>";
    }
    const std::string* v = doc.elements[0].attribute(attribute);
    return v != nullptr ? *v : "<absent>";
}

TEST(ParseDocument, BuildsTheElementTreeInStartTagOrder) {
    const XmlDocument doc = parsed(
        "<svg xmlns=\"http://www.w3.org/2000/svg\">\n <g id=\"a\"><path d=\"M0 0\"/></g>\n"
        " <svg:rect xmlns:svg=\"http://www.w3.org/2000/svg\"/>text<!-- c --></svg>");
    ASSERT_EQ(doc.elements.size(), 4u);
    EXPECT_EQ(doc.elements[0].name, "svg");
    EXPECT_FALSE(doc.elements[0].parent.has_value());
    // Indexes follow the start tags: svg 0, g 1, path 2, svg:rect 3. The path is a grandchild, so
    // the root lists 1 and 3; the text and the comment take no index.
    EXPECT_EQ(doc.elements[0].children, (std::vector<std::size_t>{1, 3}));
    EXPECT_EQ(doc.elements[1].name, "g");
    EXPECT_EQ(doc.elements[1].parent, 0u);
    EXPECT_EQ(doc.elements[1].children, (std::vector<std::size_t>{2}));
    EXPECT_EQ(doc.elements[2].local_name(), "path");
    EXPECT_EQ(doc.elements[2].parent, 1u);
    EXPECT_EQ(doc.elements[3].name, "svg:rect");
    EXPECT_EQ(doc.elements[3].local_name(), "rect");
    EXPECT_EQ(*doc.elements[0].attribute("xmlns"), "http://www.w3.org/2000/svg");
}

TEST(ParseDocument, SingleEmptyRootAndByteOrderMark) {
    const XmlDocument doc = parsed("<svg/>");
    ASSERT_EQ(doc.elements.size(), 1u);
    EXPECT_TRUE(doc.elements[0].attributes.empty());
    EXPECT_TRUE(doc.elements[0].children.empty());

    const XmlDocument with_bom = parsed("\xEF\xBB\xBF<svg a=\"1\"><g/></svg>");
    ASSERT_EQ(with_bom.elements.size(), 2u);
    EXPECT_EQ(*with_bom.elements[0].attribute("a"), "1");
}

TEST(ParseDocument, LocalNameFollowsTheFirstColon) {
    const XmlDocument doc = parsed("<a:b:c/>");
    ASSERT_EQ(doc.elements.size(), 1u);
    EXPECT_EQ(doc.elements[0].name, "a:b:c");
    EXPECT_EQ(doc.elements[0].local_name(), "b:c");
}

TEST(ParseDocument, AttributesSortByUtf16Units) {
    const XmlDocument doc = parsed("<svg z=\"1\" a=\"2\" B=\"3\"/>");
    ASSERT_EQ(doc.elements[0].attributes.size(), 3u);
    EXPECT_EQ(doc.elements[0].attributes[0].name, "B");
    EXPECT_EQ(doc.elements[0].attributes[1].name, "a");
    EXPECT_EQ(doc.elements[0].attributes[2].name, "z");
    // U+1F600 is a surrogate pair in UTF-16 and sorts before U+F900.
    const XmlDocument wide = parsed("<svg a\xEF\xA4\x80=\"1\" a\xF0\x9F\x98\x80=\"2\"/>");
    ASSERT_EQ(wide.elements[0].attributes.size(), 2u);
    // As UTF-8 bytes, EF would sort before F0 and give the other order. As UTF-16 units the second
    // name continues with D83D, which is below F900, so the value 2 comes first.
    EXPECT_EQ(wide.elements[0].attributes[0].value, "2");
    EXPECT_EQ(wide.elements[0].attributes[1].value, "1");
}

TEST(ParseDocument, AttributeValuesAreNormalizedAndResolved) {
    // The CR LF pair counts as one line break and becomes one space, not two.
    EXPECT_EQ(value_of("<svg a=\"x\ny\r\nz\tw\"/>", "a"), "x y z w");
    EXPECT_EQ(value_of("<svg a=\"&#x41;&#66;&amp;&lt;&gt;&quot;&apos;\"/>", "a"), "AB&<>\"'");
    EXPECT_EQ(value_of("<!DOCTYPE svg [<!ENTITY a \"x&#65;y\">]><svg id=\"&a;\"/>", "id"), "xAy");
    // The first declaration of a name wins.
    EXPECT_EQ(
        value_of("<!DOCTYPE svg [<!ENTITY a \"1\"><!ENTITY a \"2\">]><svg id=\"&a;\"/>", "id"),
        "1");
    // Nested references, line breaks inside a replacement text.
    EXPECT_EQ(value_of("<!DOCTYPE svg [<!ENTITY b \"in&#10;ner\"><!ENTITY a \"[&b;]\">]>"
                       "<svg id=\"&a;&a;\"/>",
                       "id"),
              "[in ner][in ner]");
    // A parameter entity is declared, and a reference to it in the subset is
    // expanded by the parser.
    EXPECT_EQ(
        value_of("<!DOCTYPE svg [<!ENTITY % p \"v\"><!ENTITY a \"1\">]><svg id=\"&a;\"/>", "id"),
        "1");
    // Here the text of p is itself a declaration of q, so q has a value because the reference to p
    // was expanded first.
    EXPECT_EQ(
        value_of("<!DOCTYPE svg [<!ENTITY % p '<!ENTITY q \"v\">'> %p;]><svg id=\"&q;\"/>", "id"),
        "v");
    // With an external DTD an undeclared name disappears.
    EXPECT_EQ(value_of("<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" \"svg11.dtd\">"
                       "<svg id=\"a&foo;b\"/>",
                       "id"),
              "ab");
}

TEST(ParseDocument, ContentInsideTheRootIsIgnored) {
    const XmlDocument doc = parsed("<svg>text &amp; <![CDATA[x]]> <?pi x?><!-- a --></svg>");
    EXPECT_EQ(doc.elements.size(), 1u);
    parsed("<svg/>\n  <?pi x?> <!-- after -->\n");
}

TEST(ParseDocument, UnicodeWhiteSpaceOutsideTheRootIsWhiteSpace) {
    // The characters are U+00A0 before the root, then U+2028 and U+3000 after it. The is_blank
    // helper for names and labels draws the line elsewhere: there U+00A0 is not blank.
    const XmlDocument doc = parsed("\xC2\xA0<svg><g/></svg>\xE2\x80\xA8<!-- c -->\xE3\x80\x80");
    ASSERT_EQ(doc.elements.size(), 2u);
    EXPECT_EQ(error_of("\xC2\xA0<svg/>\xC2\xA0x"), "line 1: text outside the root element");
}

// Both members are C strings, and error_of takes a string_view made from input, so a case ends at
// its first zero byte and cannot contain one.
struct ErrorCase {
    const char* input;
    const char* message;
};

TEST(ParseDocument, ReportsFaultsWithTheirLine) {
    const ErrorCase cases[] = {
        {"<svg>\xFF",
         "line 1: the document is not UTF-8: invalid utf-8 sequence of 1 bytes from index 5"},
        {"<svg/>\n\n\xE2\x82",
         "line 1: the document is not UTF-8: incomplete utf-8 byte sequence from index 8"},
        {"<svg>\xE0\x80\x80</svg>",
         "line 1: the document is not UTF-8: invalid utf-8 sequence of 1 bytes from index 5"},
        {"<svg>\xF0\x9F\x98</svg>",
         "line 1: the document is not UTF-8: invalid utf-8 sequence of 3 bytes from index 5"},
        {"\x1F\x8B\x08\x08\xA5\x13",
         "line 1: the document is gzip-compressed (a .svgz file): unpack it (gunzip -c "
         "drawing.svgz > drawing.svg) or save it as plain SVG in the drawing program, and "
         "import that"},
        {"", "line 1: the root element is missing"},
        {"<!-- only -->\n\n", "line 3: the root element is missing"},
        {"<svg></svg><g/>", "line 1: a second root element"},
        {"<svg/>\nx", "line 2: text outside the root element"},
        {"x<svg/>", "line 1: text outside the root element"},
        {"<svg/>&amp;", "line 1: content outside the root element"},
        {"<svg/><![CDATA[x]]>", "line 1: content outside the root element"},
        {"<svg><g>\n", "line 2: element g is not closed"},
        {"<svg><a:g>", "line 1: element a:g is not closed"},
        {"<1a/>", "line 1: '1a' is not an XML name"},
        {"<svg 1b=\"x\"/>", "line 1: '1b' is not an XML name"},
        {"<svg><g></svg>", "line 1: ill-formed document: expected `</g>`, but `</svg>` was found"},
        {"</g>", "line 1: ill-formed document: close tag `</g>` does not match any open tag"},
        {"<svg/></g>", "line 1: ill-formed document: close tag `</g>` does not match any open tag"},
        {"<svg a=\"1\" a=\"2\"/>",
         "line 1: position 11: duplicated attribute, previous declaration at position 5"},
        {"<svg>\n<!-- x",
         "line 2: syntax error: comment not closed: `-->` not found before end of input"},
        {"<svg><?pi x",
         "line 1: syntax error: processing instruction not closed: `?>` not found before end of "
         "input"},
        {"<?xml version=\"1.0\"",
         "line 1: syntax error: XML declaration not closed: `?>` not found before end of input"},
        {"<svg><g", "line 1: syntax error: tag not closed: `>` not found before end of input"},
        {"<svg><g a=\"x",
         "line 1: syntax error: attribute value not closed: `\"` not found before end of input"},
        {"<svg><![CDATA[x",
         "line 1: syntax error: CDATA not closed: `]]>` not found before end of input"},
        {"<!DOCTYPE svg",
         "line 1: syntax error: DOCTYPE not closed: `>` not found before end of input"},
        {"<!DOCTYPE s [<!ENTITY a \"&a;\">]>\n<s x=\"&a;\"/>",
         "line 2: too many nested entities in an attribute value"},
    };
    for (const ErrorCase& c : cases) {
        EXPECT_EQ(error_of(c.input), c.message) << c.input;
    }
}

TEST(ParseDocument, KeepsTheParsersOwnWordsElsewhere) {
    // As the parser behaves: a double hyphen in a comment, an undeclared
    // entity in text without an external DTD, a reference to an external
    // entity in an attribute.
    EXPECT_EQ(error_of("<svg><!-- a -- b --></svg>"),
              "line 1: Double hyphen within comment: <!-- a ");
    EXPECT_EQ(error_of("<svg>&foo;</svg>"), "line 1: Entity 'foo' not defined");
    EXPECT_EQ(error_of("<svg a=\"&foo;\"/>"), "line 1: Entity 'foo' not defined");
    EXPECT_EQ(error_of("<!DOCTYPE s [<!ENTITY e SYSTEM \"/etc/hostname\">]><s x=\"&e;\"/>"),
              "line 1: Attribute references external entity 'e'");
}

TEST(ParseDocument, EntityBudgetPerValue) {
    auto document = [](std::size_t bytes, int uses) {
        std::string text =
            "<!DOCTYPE s [<!ENTITY a \"" + std::string(bytes, 'x') + "\">]>\n<s v=\"";
        for (int i = 0; i < uses; ++i) {
            text += "&a;";
        }
        return text + "\"/>";
    };
    auto ok = parse_document(document(1048576, 1));
    ASSERT_TRUE(ok.has_value()) << ok.error().message;
    // The limit is inclusive: 1048576 bytes pass and one more fails.
    EXPECT_EQ(ok->elements[0].attributes[0].value.size(), 1048576u);
    EXPECT_EQ(error_of(document(1048577, 1)), "line 2: entities expand past 1048576 bytes");
    // Sizes add up over the references in a value: 2 times 524289 is 1048578, two bytes over,
    // though one expansion alone would fit.
    EXPECT_EQ(error_of(document(524289, 2)), "line 2: entities expand past 1048576 bytes");
}

TEST(ParseDocument, EntityBudgetPerDocument) {
    // Seventeen values of one MiB each: every value is within its own budget.
    std::string text = "<!DOCTYPE s [<!ENTITY a \"" + std::string(1048576, 'x') + "\">]>\n<s>";
    for (int i = 0; i < 17; ++i) {
        text += "<g v=\"&a;\"/>\n";
    }
    text += "</s>";
    EXPECT_EQ(error_of(text), "line 18: entities expand past 16777216 bytes in the document");
}

TEST(ParseDocument, EntityNestingAllowance) {
    // Entity e0 refers to e1 and so on, and the last one holds the text. With a depth of 2, e0 is
    // a reference to e1, and e1 is "a b".
    auto chain = [](int depth) {
        std::string decl = "<!DOCTYPE s [";
        for (int i = 0; i < depth; ++i) {
            decl += "<!ENTITY e" + std::to_string(i) + " \"" +
                    (i + 1 < depth ? "&e" + std::to_string(i + 1) + ";" : std::string("a b")) +
                    "\">";
        }
        return decl + "]><s v=\"&e0;\"/>";
    };
    // The parser stops chains of nine entities already, before the reader's
    // own allowance of sixteen levels.
    EXPECT_EQ(value_of(chain(8), "v"), "a b");
    EXPECT_EQ(error_of(chain(9)), "line 1: too many nested entities in an attribute value");
}

TEST(ParseDocument, OpensNothingOutsideTheBytes) {
    // The file really exists while the parser runs, so loading it would succeed; with a missing
    // file the test could not tell a refusal from a failed open.
    const std::string path = ::testing::TempDir() + "svg_reader_secret.txt";
    {
        std::ofstream f(path);
        f << "SECRET";
    }
    // An external entity is never loaded: in content it is left alone.
    const XmlDocument doc = parsed("<!DOCTYPE s [<!ENTITY e SYSTEM \"" + path + "\">]><s>&e;</s>");
    EXPECT_EQ(doc.elements.size(), 1u);
    // A DOCTYPE naming a readable DTD: its declarations are not read.
    {
        std::ofstream f(path);
        f << "<!ENTITY d \"SECRET\">";
    }
    // The DOCTYPE names an external DTD, so the unknown d is dropped and leaves empty brackets;
    // had the declaration in the file been read, the value would be [SECRET].
    EXPECT_EQ(value_of("<!DOCTYPE s SYSTEM \"" + path + "\"><s v=\"[&d;]\"/>", "v"), "[]");
    std::remove(path.c_str());
}

}  // namespace
}  // namespace lib_svg::document_test
