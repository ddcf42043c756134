/*
 * Drives the SVG writer through whole documents and compares the text it returns, either in full
 * or by searching for a fragment. Groups must be closed before finish, which returns the document
 * or an error. Calls that can fail return a result to be checked, while begin_group, rect and line
 * return the writer for chaining. A failed call must leave nothing behind, so that the same writer
 * can still produce a correct document.
 */
#include <gtest/gtest.h>

#include "lib_svg/writer.hpp"

namespace lib_svg::writer_test {
namespace {

using lib_polygon::EdgeArc;

SvgStyle stroke_only() {
    SvgStyle s;
    s.stroke = "black";
    s.stroke_width = 0.5;
    return s;
}

TEST(SvgWriter, EmptyDocumentIsThreeLines) {
    // The size is written in millimetres and the viewBox repeats the same numbers, so one user
    // unit equals 1 mm.
    SvgWriter w(100, 50);
    EXPECT_EQ(w.finish().value(),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100mm\" height=\"50mm\" "
              "viewBox=\"0 0 100 50\">\n"
              "</svg>\n");
}

TEST(SvgWriter, NestedGroupsAndElementsAreIndented) {
    SvgWriter w(10.5, 20);
    SvgStyle fill;
    fill.fill = "red";
    fill.fill_opacity = 0.25;
    fill.stroke = "";
    // Quotes, ampersands and angle brackets in the id are escaped. The apostrophe stays as it is,
    // since the attribute is delimited by double quotes.
    w.begin_group("a\"b&c<d>'", fill).begin_group("", SvgStyle{});
    SvgPathGeometry square{{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {}};
    ASSERT_TRUE(w.path(square, true, stroke_only()));
    ASSERT_TRUE(w.end_group());
    // The x2 of 1e-7 rounds to zero at six decimals and is written as "0".
    w.rect(1, 2, 3, 4.125, SvgStyle{}).line(0, 0, 1e-7, -1, SvgStyle{});
    ASSERT_TRUE(w.end_group());
    EXPECT_EQ(w.finish().value(),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10.5mm\" height=\"20mm\" "
              "viewBox=\"0 0 10.5 20\">\n"
              "  <g id=\"a&quot;b&amp;c&lt;d&gt;'\" fill=\"red\" fill-opacity=\"0.25\">\n"
              "    <g>\n"
              "      <path stroke=\"black\" stroke-width=\"0.5\" d=\"M 0 0 L 10 0 L 10 10 L 0 10 "
              "Z\"/>\n"
              "    </g>\n"
              "    <rect x=\"1\" y=\"2\" width=\"3\" height=\"4.125\"/>\n"
              "    <line x1=\"0\" y1=\"0\" x2=\"0\" y2=\"-1\"/>\n"
              "  </g>\n"
              "</svg>\n");
}

TEST(SvgWriter, ArcEdgesBecomeArcCommands) {
    SvgWriter w(1, 1);
    // Half circle counter-clockwise: |t| = pi is not a large arc.
    ASSERT_TRUE(w.path({{{10, 0}, {-10, 0}}, {EdgeArc::active({0, 0}, false)}}, false, {}));
    // A quarter clockwise, three quarters counter-clockwise, then a straight
    // edge past the end of a short slot list.
    ASSERT_TRUE(w.path({{{0, 5}, {5, 0}, {0, -5}, {1, 5}},
                        {EdgeArc::active({0, 0}, true), EdgeArc::active({0, 0}, false)}},
                       false, {}));
    // A closed circle of two halves: the closing arc is written before Z.
    ASSERT_TRUE(w.path(
        {{{5, 0}, {-5, 0}}, {EdgeArc::active({0, 0}, false), EdgeArc::active({0, 0}, false)}}, true,
        {}));
    const std::string doc = w.finish().value();
    EXPECT_NE(doc.find("d=\"M 10 0 A 10 10 0 0 1 -10 0\""), std::string::npos) << doc;
    // The radius is the distance from centre to vertex, here 5. Clockwise gives sweep flag 0 and
    // counter-clockwise 1. Going counter-clockwise from (5, 0) to (0, -5) takes 270 degrees, more
    // than half a turn, so the large-arc flag is 1.
    EXPECT_NE(doc.find("d=\"M 0 5 A 5 5 0 0 0 5 0 A 5 5 0 1 1 0 -5 L 1 5\""), std::string::npos)
        << doc;
    // The second slot belongs to the edge from the last vertex back to the first. Z alone would
    // close the circle with a straight line.
    EXPECT_NE(doc.find("d=\"M 5 0 A 5 5 0 0 1 -5 0 A 5 5 0 0 1 5 0 Z\""), std::string::npos) << doc;
}

TEST(SvgWriter, FailuresLeaveTheWriterUnchanged) {
    SvgWriter w(1, 1);
    const auto ended = w.end_group();
    ASSERT_FALSE(ended);
    EXPECT_EQ(ended.error().to_string(), "invalid state: endGroup with no open group");

    w.begin_group("g", {});
    const auto empty = w.path({}, true, stroke_only());
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().to_string(), "invalid argument: path geometry has no vertices");

    // Finishing with a group open is refused but does not use up the writer: once the group is
    // closed, the next finish succeeds.
    const auto open = w.finish();
    ASSERT_FALSE(open);
    EXPECT_EQ(open.error().to_string(),
              "invalid state: 1 group(s) left open; call endGroup() to close them");
    ASSERT_TRUE(w.end_group());
    const std::string doc = w.finish().value();
    // Nothing stands between the group's tags, which shows that the refused path wrote no partial
    // element.
    EXPECT_NE(doc.find("  <g id=\"g\">\n  </g>\n</svg>"), std::string::npos) << doc;
}

TEST(SvgWriter, SingleVertexPath) {
    SvgWriter w(1, 1);
    // One vertex has no edge to draw, so the data is just the move and the close.
    ASSERT_TRUE(w.path({{{1.5, 2}}, {}}, true, {}));
    EXPECT_NE(w.finish().value().find("<path d=\"M 1.5 2 Z\"/>"), std::string::npos);
}

}  // namespace
}  // namespace lib_svg::writer_test
