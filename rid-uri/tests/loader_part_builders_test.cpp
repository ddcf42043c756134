/*
 * Checks how parts are put together from SVG group records and how STEP contours become paths. For
 * SVG, a record names a path by id and lists its groups from the outermost to the innermost; the
 * builders turn these lists into a tree of path groups, with or without the top level, or into one
 * part per top group. For STEP, add_step_contour_path places a flat polygon by its face's frame,
 * appends the path to a list and notes its level under the path's id. Callers may pass the same
 * two containers again and again, and the results pile up in them.
 */
#include "rid_uri/loader/part_builders.hpp"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "path_test_support.hpp"
#include "rid_uri/part/path_group.hpp"

namespace rid_uri::loader::loader_part_builders_test {
namespace {

using lib_svg::SvgGroupRef;
using path::testing::path_of;
using path::testing::polyline;
using path::testing::pt;

// Keeps the two halves of an import in step: each call of add stores one path and one record that
// refers to it by id. An empty list of groups makes a loose path.
struct Fixture {
    std::unordered_map<lib_base::Uuid, path::PathPtr> paths;
    std::vector<SvgPathGroups> records;

    lib_base::Uuid add(std::vector<SvgGroupRef> groups) {
        // The end point depends on how many paths exist already, so the lines differ: the first
        // runs to x = 1, the second to x = 2.
        auto p = std::make_shared<path::BasePath>(
            path_of(polyline({pt(0, 0), pt(paths.size() + 1.0, 0)}, false), false));
        paths.emplace(p->id(), p);
        records.push_back({std::move(groups), p->id()});
        return p->id();
    }
    // The pointers lead into records, so a later add may move the vector's elements and leave them
    // dangling. Take them after the last add.
    std::vector<const SvgPathGroups*> refs() const {
        std::vector<const SvgPathGroups*> out;
        for (const auto& r : records) {
            out.push_back(&r);
        }
        return out;
    }
};

SvgGroupRef g(const char* key, const char* label) {
    return {key, std::string(label)};
}

// Five records name four distinct paths. The repeated one adds neither a path to the part nor a
// second entry to group C.
TEST(BuildSvgPart, MembersSitInTheirInnermostGroup) {
    Fixture f;
    const auto inner = f.add({g("g1", "A"), g("g2", "B")});
    const auto shared1 = f.add({g("g3", "C")});
    const auto shared2 = f.add({g("g3", "C")});
    const auto loose = f.add({});
    f.records.push_back(f.records[1]);  // a duplicate record
    const auto part = build_svg_part_from_items("drawing", f.records, f.paths);
    ASSERT_TRUE(part.has_value());
    EXPECT_EQ((*part)->paths().size(), 4u);
    // A path without groups still belongs to the part; it just isn't a member of any group.
    EXPECT_TRUE((*part)->paths().contains(loose));
    const auto groups = (*part)->path_groups();
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0]->name(), "A");
    // The path lists both A and B but is a member of B alone; A exists to hold B.
    EXPECT_TRUE(groups[0]->members().empty());
    ASSERT_EQ(groups[0]->children().size(), 1u);
    EXPECT_EQ(groups[0]->children()[0]->name(), "B");
    EXPECT_EQ(groups[0]->children()[0]->members(), std::vector<lib_base::Uuid>{inner});
    EXPECT_EQ(groups[1]->name(), "C");
    EXPECT_EQ(groups[1]->members(), (std::vector<lib_base::Uuid>{shared1, shared2}));
}

// With the first level dropped, A > B > C becomes B > C. The second path had only A, so it is left
// without a group but stays in the part, which gives two paths and one top group.
TEST(BuildSvgPart, StripMakesTheSecondGroupTopLevel) {
    Fixture f;
    const auto deep = f.add({g("g1", "A"), g("g2", "B"), g("g3", "C")});
    f.add({g("g1", "A")});
    const auto part = build_svg_part("A", f.refs(), f.paths, /*strip=*/true);
    ASSERT_TRUE(part.has_value());
    EXPECT_EQ((*part)->paths().size(), 2u);
    const auto groups = (*part)->path_groups();
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0]->name(), "B");
    ASSERT_EQ(groups[0]->children().size(), 1u);
    EXPECT_EQ(groups[0]->children()[0]->members(), std::vector<lib_base::Uuid>{deep});
}

// Parts come in the order their top groups first appear, so A takes the first and fourth records
// and B the third. The loose path comes last although its record precedes B's. Each top group
// turns into the part itself, which leaves "inner" as the top group of part A.
TEST(BuildSvgPart, SplitGivesOnePartPerTopGroupAndTheLooseOnes) {
    Fixture f;
    f.add({g("g1", "A"), g("g2", "inner")});
    f.add({});
    f.add({g("g3", "B")});
    f.add({g("g1", "A")});
    ImportedSvg imported{f.records, f.paths};
    const auto parts = build_svg_parts_by_top_group(imported, "board");
    ASSERT_TRUE(parts.has_value());
    ASSERT_EQ(parts->size(), 3u);
    EXPECT_EQ((*parts)[0]->name(), "A");
    EXPECT_EQ((*parts)[0]->paths().size(), 2u);
    ASSERT_EQ((*parts)[0]->path_groups().size(), 1u);
    EXPECT_EQ((*parts)[0]->path_groups()[0]->name(), "inner");
    EXPECT_EQ((*parts)[1]->name(), "B");
    EXPECT_TRUE((*parts)[1]->path_groups().empty());
    EXPECT_EQ((*parts)[2]->name(), "board-loose");
    EXPECT_EQ((*parts)[2]->paths().size(), 1u);

    // If no record has a group there is nothing to split, and the single part takes the plain name
    // without "-loose".
    Fixture plain;
    plain.add({});
    const auto whole = build_svg_parts_by_top_group({plain.records, plain.paths}, "board");
    ASSERT_TRUE(whole.has_value());
    ASSERT_EQ(whole->size(), 1u);
    EXPECT_EQ((*whole)[0]->name(), "board");
}

// The face's X axis is fixed at (1, 0, 0), so the normal alone decides which way its Y axis
// points.
lib_step::PlanarFace face_at(lib_mesh::Vec3 origin, lib_mesh::Vec3 normal) {
    return lib_step::PlanarFace{
        lib_polygon::Polygon::circle(0, 0, 5).value(), {}, origin, normal, lib_mesh::Vec3{1, 0, 0}};
}

// The frame's origin shifts the contour: the corner (0, 0) lands on (1, 2), and the origin's z of
// 12.5 becomes the level. The level is stored twice, as text in the attributes and as a number in
// the map.
TEST(StepContourPath, HoleIsNamedAndTaggedWithItsLevel) {
    const lib_step::PlanarFace face = face_at({1, 2, 12.5}, {0, 0, 1});
    const auto square = lib_polygon::Polygon::create({{0, 0}, {4, 0}, {4, 4}, {0, 4}}).value();
    std::vector<path::BasePath> paths;
    std::unordered_map<lib_base::Uuid, double> levels;
    ASSERT_TRUE(add_step_contour_path(square, face, "hole", paths, levels).has_value());
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(paths[0].name(), std::optional<std::string>("hole"));
    EXPECT_TRUE(paths[0].closed());
    const path::AttributeMap expected = {{"step:levelZ", "12.5"}, {"step:role", "hole"}};
    EXPECT_EQ(*paths[0].attributes(), expected);
    EXPECT_EQ(levels.at(paths[0].id()), 12.5);
    path::testing::expect_point_near(paths[0].segment_span()[0].start, pt(1, 2));

    const lib_step::PlanarFace ten = face_at({0, 0, 10}, {0, 0, 1});
    ASSERT_TRUE(add_step_contour_path(square, ten, "outer", paths, levels).has_value());
    // A whole number keeps one decimal in the text, so 10 is written "10.0" and not "10".
    EXPECT_EQ(paths[1].attributes()->at("step:levelZ"), "10.0");

    // A single vertex adds nothing and succeeds.
    const auto dot = lib_polygon::Polygon::from_parts_unchecked({{1, 1}}, {});
    ASSERT_TRUE(add_step_contour_path(dot, ten, "hole", paths, levels).has_value());
    EXPECT_EQ(paths.size(), 2u);
}

// The same circle is added under an upward and a downward normal, giving paths[0] and paths[1].
// Mirroring the points without also negating the sweep would make the arcs bulge the wrong way.
TEST(StepContourPath, MirroredFrameTurnsArcsOver) {
    std::vector<path::BasePath> paths;
    std::unordered_map<lib_base::Uuid, double> levels;
    for (const lib_mesh::Vec3 normal : {lib_mesh::Vec3{0, 0, 1}, lib_mesh::Vec3{0, 0, -1}}) {
        const lib_step::PlanarFace face = face_at({0, 0, 0}, normal);
        ASSERT_TRUE(add_step_contour_path(face.outer, face, "outer", paths, levels).has_value());
    }
    ASSERT_EQ(paths.size(), 2u);
    for (const auto& s : paths[0].segment_span()) {
        ASSERT_TRUE(s.is_arc());
        EXPECT_GT(s.sweep, 0);
    }
    // Y = N × X = (0, −1, 0): the circle's points have y negated and turn the other way.
    for (const auto& s : paths[1].segment_span()) {
        ASSERT_TRUE(s.is_arc());
        EXPECT_LT(s.sweep, 0);
        EXPECT_NEAR(s.radius, 5, 1e-12);
        // The size of the sweep stays a quarter turn; only its sign changes.
        EXPECT_NEAR(std::fabs(s.sweep), std::numbers::pi / 2, 1e-9);
    }
    // In the unmirrored circle the first quarter runs from (5, 0) to (0, 5); with y negated it
    // ends at (0, −5).
    path::testing::expect_point_near(paths[1].segment_span()[0].end, pt(0, -5), 1e-9);
}

}  // namespace
}  // namespace rid_uri::loader::loader_part_builders_test
