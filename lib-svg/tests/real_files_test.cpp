// Real drawings read the same as libxml2's own tree builder reads them.

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "lib_svg/xml_document.hpp"

namespace lib_svg::real_files_test {
namespace {

// One element of the flattened tree. parent is an index into the same vector, or -1 for the root,
// and attributes also holds the namespace declarations.
struct FlatElement {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
    int parent = -1;
};

std::string text_of(const xmlChar* s) {
    return s != nullptr ? reinterpret_cast<const char*>(s) : "";
}

// libxml2 stores the prefix apart from the local name, so they are joined again, as in
// "xlink:href". A default namespace has no prefix and leaves the bare name.
std::string qualified(const xmlNs* ns, const xmlChar* name) {
    return ns != nullptr && ns->prefix != nullptr ? text_of(ns->prefix) + ":" + text_of(name)
                                                  : text_of(name);
}

// Walks siblings in a loop and children by recursion, adding each element before its descendants.
// This gives document order, which the index-by-index comparison depends on.
void flatten(xmlDocPtr doc, xmlNodePtr node, int parent, std::vector<FlatElement>& out) {
    for (; node != nullptr; node = node->next) {
        if (node->type != XML_ELEMENT_NODE) {
            continue;
        }
        FlatElement e;
        e.name = qualified(node->ns, node->name);
        e.parent = parent;
        // libxml2 keeps namespace declarations in nsDef, outside properties. They are added back
        // here because the reader under test reports them as ordinary attributes.
        for (xmlNsPtr ns = node->nsDef; ns != nullptr; ns = ns->next) {
            e.attributes.emplace_back(
                ns->prefix != nullptr ? "xmlns:" + text_of(ns->prefix) : "xmlns",
                text_of(ns->href));
        }
        for (xmlAttrPtr a = node->properties; a != nullptr; a = a->next) {
            // The caller owns the returned string, so it is copied before being freed. A null
            // result becomes an empty value.
            xmlChar* v = xmlNodeListGetString(doc, a->children, 1);
            e.attributes.emplace_back(qualified(a->ns, a->name), text_of(v));
            xmlFree(v);
        }
        std::sort(e.attributes.begin(), e.attributes.end());
        // An index stays valid when the recursion makes the vector reallocate; a reference to the
        // element would not.
        const int index = static_cast<int>(out.size());
        out.push_back(std::move(e));
        flatten(doc, node->children, index, out);
    }
}

TEST(RealFiles, MatchLibxml2Tree) {
    int files = 0;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(VELLORAN_TEST_DATA) + "/adwaita")) {
        if (entry.path().extension() != ".svg") {
            continue;
        }
        // Binary mode gives both parsers the file's bytes without newline translation.
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        const std::string bytes = ss.str();

        xmlDocPtr oracle = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr,
                                         "UTF-8", XML_PARSE_NONET);
        ASSERT_NE(oracle, nullptr) << entry.path();
        std::vector<FlatElement> expected;
        flatten(oracle, xmlDocGetRootElement(oracle), -1, expected);
        // The tree can go now because expected holds its own copies of the strings.
        xmlFreeDoc(oracle);

        const auto doc = parse_document(bytes);
        ASSERT_TRUE(doc.has_value()) << entry.path() << ": " << doc.error().message;
        // Must stop the test on a mismatch, since the loop below indexes both lists with the same
        // i.
        ASSERT_EQ(doc->elements.size(), expected.size()) << entry.path();
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const XmlElement& got = doc->elements[i];
            EXPECT_EQ(got.name, expected[i].name);
            EXPECT_EQ(got.parent ? static_cast<int>(*got.parent) : -1, expected[i].parent);
            std::vector<std::pair<std::string, std::string>> attributes;
            for (const XmlAttribute& a : got.attributes) {
                attributes.emplace_back(a.name, a.value);
            }
            // The expected attributes were sorted above, so the reader must deliver its own in
            // sorted order for the lists to match.
            EXPECT_TRUE(std::is_sorted(attributes.begin(), attributes.end()));
            EXPECT_EQ(attributes, expected[i].attributes) << entry.path() << " element " << i;
        }
        ++files;
    }
    // A directory with no matching drawings would otherwise pass without comparing anything.
    EXPECT_GE(files, 5);
}

}  // namespace
}  // namespace lib_svg::real_files_test
