// Loading a project file's parts (paths, dogbone stacks, path groups,
// transform and flip layers), waste areas and keep-outs.

#include "rid_uri/project/project_load_parts.hpp"

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "project_load_support.hpp"
#include "rid_uri/part/base_part.hpp"
#include "rid_uri/part/part_modifier.hpp"
#include "rid_uri/part/path_group.hpp"
#include "rid_uri/part/simplify_paths.hpp"
#include "rid_uri/path/dogbone_path.hpp"
#include "rid_uri/persistence/statement_runner.hpp"

namespace rid_uri::project::project_load_parts_test {
namespace {

using lib_base::Uuid;
using path::PathSegment;
using test_support::LoadedFile;

// The UUID every test file maps the stored integer n to.
Uuid uuid(int n) {
    // Zero-pads n in decimal to twelve digits, so decimal digits land where hex digits are read:
    // uuid(20) ends in 20, which is 0x20, or 32, as a number. A negative n would put a minus sign
    // into the text, so callers pass positive numbers.
    return Uuid::parse(fmt::format("00000000-0000-4000-8000-{:012}", n)).value();
}

// uuid_map rows for the integers.
std::string mapped(std::initializer_list<int> ids) {
    std::string sql = "INSERT INTO uuid_map (int_id, uuid) VALUES ";
    // The separator is chosen by value, not by position: an id equal to the first one gets no
    // comma before it. Callers therefore pass a non-empty list in which the first id is not
    // repeated.
    for (const int id : ids) {
        sql +=
            fmt::format("{}({}, '{}')", id == *ids.begin() ? "" : ", ", id, uuid(id).to_string());
    }
    return sql + ";";
}

// A closed square path of four line rows, `size` wide, from (x, 0).
std::string square(int path, int part, double x = 0, double size = 10) {
    // Each row starts where the one before it ended, and the last returns to the first corner,
    // which makes the outline really closed as well as flagged so. square(6, 1, 20) gives the
    // corners (20, 0), (30, 0), (30, 10) and (20, 10).
    return fmt::format(
        "INSERT INTO path (id, part_id, name, closed) VALUES ({0}, {1}, 'P{0}', 1);"
        "INSERT INTO path_segment (path_id, sort_order, type, start_x, start_y, end_x, end_y) "
        "VALUES ({0}, 0, 'line', {2}, 0, {3}, 0), ({0}, 1, 'line', {3}, 0, {3}, {4}), "
        "({0}, 2, 'line', {3}, {4}, {2}, {4}), ({0}, 3, 'line', {2}, {4}, {2}, 0);",
        path, part, x, x + size, size);
}

// Tests that expect nothing to be loaded after a refusal check for an empty project, so each case
// of a table takes a new one; a part or keep-out from an earlier case would spoil that check.
std::shared_ptr<Project> new_project() {
    return Project::create("P", "", Vec3{300, 200, 18}, Machine::create("M"));
}

// The message of a failed load, or "loaded".
template <typename T>
std::string outcome(const CamResult<T>& result) {
    // The error is read only once the result has tested false, and the value is not touched at
    // all, so this fits the loaders and WasteArea::create alike.
    return result ? "loaded" : result.error().message();
}

// Rows 0 to 3 must fall back to lines, each for another reason; rows 4 to 7 must become arcs whose
// radius and signed sweep are worked out from the start, end and centre points.
TEST(ProjectLoadParts, SegmentRowsBecomeLinesAndArcs) {
    LoadedFile file(mapped({1, 2}) +
                    "INSERT INTO part (id, name) VALUES (1, 'Part');"
                    "INSERT INTO path (id, part_id, name, closed) VALUES (2, 1, NULL, 0);"
                    "INSERT INTO path_segment (path_id, sort_order, type, start_x, start_y, "
                    "end_x, end_y, center_x, center_y) VALUES "
                    "(2, 0, 'line', 0, 0, 1, 0, 99, 99),"
                    "(2, 1, '', 1, 0, 2, 0, NULL, NULL),"
                    "(2, 2, 'ARC_CW', 2, 0, 3, 0, 'not read', NULL),"
                    "(2, 3, 'arc', 3, 0, 4, 0, NULL, NULL),"
                    "(2, 4, 'arc_ccw', 5, 0, 5, 0, 0, 0),"
                    "(2, 5, 'arc_cw', 5, 0, 5, 0, 0, 0),"
                    "(2, 6, 'arc_ccw', 3, 0, 0, 5, 0, 0),"
                    "(2, 7, 'arc_cw', 7, 7, 7, 7, 7, 7);");
    // The part is given by UUID and the result is keyed by path UUID, so both the part and the
    // path need a uuid_map row here.
    const auto paths = load_paths(*file.db, file.map, uuid(1)).value();
    ASSERT_EQ(paths.size(), 1u);
    const auto& p = paths.at(uuid(2));
    EXPECT_EQ(p->name(), std::nullopt);
    EXPECT_FALSE(p->closed());
    const auto& s = *p->segments();
    ASSERT_EQ(s.size(), 8u);
    // Row 0 is a line whose centre is ignored, row 1 has an empty type, row 2 has a type in the
    // wrong case, and row 3 has a type that names no direction. The text in row 2's centre column
    // does no harm, because a line's centre is not read. Row i runs from x = i to x = i + 1.
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(s[i], PathSegment::line({double(i), 0, 0}, {double(i) + 1, 0, 0})) << i;
    }
    // Start and end are both (5, 0), so the angle between them is zero. That stands for a full
    // turn, not an empty arc, and the type gives the sign: counter-clockwise is positive,
    // clockwise negative.
    EXPECT_EQ(s[4].sweep, 2 * std::numbers::pi);
    EXPECT_EQ(s[5].sweep, -2 * std::numbers::pi);
    EXPECT_EQ(s[4].radius, 5.0);
    EXPECT_EQ(s[6].radius, 4.0);  // the mean of 3 and 5
    // From (3, 0) at 0 degrees to (0, 5) at 90 degrees, counter-clockwise, is a quarter turn. The
    // unequal distances from the centre change the radius, not the sweep.
    EXPECT_EQ(s[6].sweep, std::numbers::pi / 2);
    // Start, end and centre all lie on (7, 7), so the measured radius is 0. The arc gets a tiny
    // positive radius instead, and the row still loads.
    EXPECT_EQ(s[7].radius, 1e-10);
    EXPECT_EQ(s[7].center, (Point3D{7, 7, 0}));
}

TEST(ProjectLoadParts, AttributesAndUnmappedPathRows) {
    // Path 3 belongs to the same part and has four complete segment rows, so the missing uuid_map
    // row is what keeps it out. It is dropped without an error, and path 2 still loads.
    LoadedFile file(mapped({1, 2}) + "INSERT INTO part (id) VALUES (1);" + square(2, 1) +
                    square(3, 1, 20) +
                    "INSERT INTO path_attribute (path_id, key, value, sort_order) VALUES "
                    "(2, 'net', 'GND', 0), (2, 'layer', 'top', 1);");
    const auto paths = load_paths(*file.db, file.map, uuid(1)).value();
    ASSERT_EQ(paths.size(), 1u);  // path 3 has no uuid_map row
    const auto& p = paths.at(uuid(2));
    EXPECT_EQ(p->name(), "P2");
    EXPECT_TRUE(p->closed());
    EXPECT_EQ(*p->attributes(), (path::AttributeMap{{"layer", "top"}, {"net", "GND"}}));
}

TEST(ProjectLoadParts, DogboneStacks) {
    // Modifiers and corners are both inserted in reverse, so the checks fail if loading follows
    // insertion order and not sort_order. A corner row finds its modifier through modifier_order,
    // which holds that modifier's sort_order: 5 here, not its position in the stack.
    LoadedFile file(
        mapped({1, 2}) + square(2, 1) +
        "INSERT INTO path_modifier (path_id, sort_order, style, diameter, cut_side, fillet_ratio) "
        "VALUES (2, 5, 'LONG_WALL', 3, 'OUTSIDE', 0.25), (2, 1, 'CORNER', 6, 'INSIDE', 0);"
        "INSERT INTO path_modifier_corner (path_id, modifier_order, sort_order, x, y, z) VALUES "
        "(2, 5, 1, 10, 10, 0), (2, 5, 0, 0, 0, 1);");
    const auto paths = load_paths(*file.db, file.map, uuid(1)).value();
    // The map holds the outermost layer. Modifier 1 wraps the stored square and modifier 5 wraps
    // the result, so the walk down through base() meets LongWall, then Corner, then the plain
    // path.
    const path::PathPtr outer = paths.at(uuid(2));
    const path::DogbonePath* top = outer->as_dogbone();
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->style(), path::DogboneStyle::LongWall);
    EXPECT_EQ(top->cut_side(), path::CutSide::Outside);
    EXPECT_EQ(top->diameter(), 3.0);
    EXPECT_EQ(top->fillet_ratio(), 0.25);
    EXPECT_EQ(top->corners(), (std::vector<Point3D>{{0, 0, 1}, {10, 10, 0}}));
    const path::DogbonePath* inner = top->base()->as_dogbone();
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->style(), path::DogboneStyle::Corner);
    EXPECT_EQ(inner->fillet_ratio(), 0.0);
    // No corner rows name modifier 1, which loads as an empty list and is not an error.
    EXPECT_TRUE(inner->corners().empty());
    ASSERT_NE(inner->base()->as_base_path(), nullptr);
    EXPECT_EQ(inner->base()->segments()->size(), 4u);

    // Cleaning leaves a dogbone stack as it was loaded.
    const auto cleaned = part::simplify_paths(paths).value();
    EXPECT_EQ(cleaned.at(uuid(2)), outer);
}

TEST(ProjectLoadParts, RefusedDogbones) {
    // The segment itself is valid; closed = 0 is what the dogbone objects to.
    const std::string open_path =
        "INSERT INTO path (id, part_id, closed) VALUES (2, 1, 0);"
        "INSERT INTO path_segment (path_id, sort_order, type, start_x, start_y, end_x, end_y) "
        "VALUES (2, 0, 'line', 0, 0, 5, 0);";
    // Storage marks text that names no known style or side, and the match is case-sensitive, so
    // 'corner' is unknown. InvalidArgument marks values that can be read but break a dogbone rule.
    // A fillet ratio of 0 loads in DogboneStacks while 0.5 is refused, so the range is open at its
    // upper end. These INSERTs list no columns and depend on the table's order: path, order,
    // style, diameter, side, ratio.
    const struct {
        std::string rows;
        CamError::Kind kind;
        std::string message;
    } cases[] = {
        {open_path + "INSERT INTO path_modifier VALUES (2, 0, 'CORNER', 3, 'INSIDE', 0.1);",
         CamError::Kind::InvalidArgument, "Dogbone modifier requires a closed path [path row 2]"},
        {square(2, 1) + "INSERT INTO path_modifier VALUES (2, 0, 'CORNER', 0, 'INSIDE', 0.1);",
         CamError::Kind::InvalidArgument, "Diameter must be positive [path row 2]"},
        {square(2, 1) + "INSERT INTO path_modifier VALUES (2, 0, 'corner', 3, 'INSIDE', 0.1);",
         CamError::Kind::Storage, "Unknown dogbone style: corner [path row 2]"},
        {square(2, 1) + "INSERT INTO path_modifier VALUES (2, 0, 'CORNER', 3, 'Inside', 0.1);",
         CamError::Kind::Storage, "Unknown cut side: Inside [path row 2]"},
        {square(2, 1) + "INSERT INTO path_modifier VALUES (2, 0, 'CORNER', 3, 'INSIDE', 0.5);",
         CamError::Kind::InvalidArgument, "Fillet ratio must be in [0, 0.5), got 0.5 [path row 2]"},
    };
    for (const auto& c : cases) {
        // Unlike DogboneStacks, this goes through load_project_parts, so a part row is needed for
        // the path and its bad modifier to be reached.
        LoadedFile file(mapped({1, 2}) + "INSERT INTO part (id) VALUES (1);" + c.rows);
        auto project = new_project();
        const auto loaded = load_project_parts(*file.db, file.map, *project);
        ASSERT_FALSE(loaded) << c.message;
        EXPECT_EQ(loaded.error().kind(), c.kind);
        EXPECT_EQ(loaded.error().message(), c.message);
        // A refused path fails the whole load, and its part is not added without it.
        EXPECT_TRUE(project->parts().empty());
    }
}

TEST(ProjectLoadParts, PartRowsInOrderSkippingUnmappedAndRepeatedIds) {
    // By sort_order the rows come as 2, 1, 3, ' 1', 4. Part 2 has no uuid_map row and is skipped;
    // ' 1' is read as the id 1 again and is skipped too, so the first row wins. That leaves 1, 3,
    // 4, and the gap before sort_order 5 has no effect.
    LoadedFile file(mapped({1, 3, 4, 5, 6}) +
                    "INSERT INTO part (id, name, sort_order) VALUES "
                    "(3, 'Third', 2), (2, 'Unmapped', 0), (1, NULL, 1), (' 1', 'Again', 3),"
                    "(4, 'Fourth', 5);" +
                    square(5, 1) +
                    // Path 6 has no segment rows, so the part is built without it.
                    "INSERT INTO path (id, part_id, closed) VALUES (6, 1, 1);");
    auto project = new_project();
    ASSERT_TRUE(load_project_parts(*file.db, file.map, *project));
    const auto parts = project->parts();
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0]->id(), uuid(1));
    // A NULL name loads as empty text, whereas a path's NULL name stays unset.
    EXPECT_EQ(parts[0]->name(), "");
    EXPECT_NE(parts[0]->as_base(), nullptr);
    EXPECT_EQ(parts[0]->paths().size(), 1u);
    EXPECT_NE(parts[0]->path(uuid(5)), nullptr);
    EXPECT_EQ(parts[0]->path(uuid(6)), nullptr);
    EXPECT_EQ(parts[1]->name(), "Third");
    EXPECT_EQ(parts[2]->name(), "Fourth");
}

// The tree of a part's groups as "name[member paths](children)".
std::string tree_text(const std::vector<std::shared_ptr<part::PathGroup>>& groups,
                      const std::function<int(const Uuid&)>& number) {
    // The recursion ends because loaded groups form a tree; a group placed inside itself would
    // make it run without end. A group with no members and no children prints as "name[]()", and
    // each member number is followed by a space.
    std::string out;
    for (const auto& g : groups) {
        out += g->name() + "[";
        for (const Uuid& m : g->members()) {
            out += std::to_string(number(m)) + " ";
        }
        out += "](" + tree_text(g->children(), number) + ")";
    }
    return out;
}

TEST(ProjectLoadParts, PathGroupTree) {
    // Of group 40's four members two remain: path 7 belongs to part 2 and 999 is not mapped, so
    // both are dropped, and the others keep sort_order, 6 before 5. Path 5 is also in group 20, so
    // one path may be in several groups.
    LoadedFile file(
        mapped({1, 2, 5, 6, 7, 20, 31, 40, 50, 60, 70, 71, 72}) +
        "INSERT INTO part (id, name, sort_order) VALUES (1, 'A', 0), (2, 'B', 1);" + square(5, 1) +
        square(6, 1, 20) + square(7, 2) +
        "INSERT INTO path_group (id, part_id, name, sort_order, parent_id) VALUES "
        // A three-level tree whose parents have higher ids than their children.
        "(40, 1, 'Top', 1, NULL), (31, 1, 'Sub', 0, 40), (20, 1, 'SubSub', 0, 31),"
        "(50, 1, 'First', 0, NULL),"
        // Parents in another part, or not mapped: top-level after the rest.
        "(52, 1, 'Fresh', 3, NULL), (53, 1, 'LostParent', 0, 999), (54, 1, 'Foreign', 0, 60),"
        "(60, 2, 'OtherPart', 0, NULL),"
        // Parent links in a circle, and a group its own parent.
        "(70, 1, 'CircleA', 0, 71), (71, 1, 'CircleB', 0, 70), (72, 1, 'Self', 0, 72);"
        "INSERT INTO path_group_member (group_id, path_id, sort_order) VALUES "
        "(40, 6, 0), (40, 5, 1), (40, 7, 2), (40, 999, 3), (20, 5, 0), (52, 5, 0), (50, 6, 0);");
    auto project = new_project();
    // The groups with a stored parent are taken in the order 60, 70, 71, 72, 999. CircleB (parent
    // 70) goes into CircleA, so CircleA (parent 71) can no longer go into CircleB and becomes
    // top-level. Self has itself as parent and becomes top-level for the same reason.
    ASSERT_TRUE(load_project_parts(*file.db, file.map, *project));
    // Undoes uuid() for one-digit ids, which covers the member paths 5 and 6. From 10 on the
    // result differs from n, because the decimal digits are read as hex.
    const auto number = [](const Uuid& id) { return int(id.low() & 0xFFFF); };
    const auto parts = project->parts();
    ASSERT_EQ(parts.size(), 2u);
    // Groups 52 to 54 have no uuid_map row: each gets a fresh id and no
    // members. Groups without a parent come first, then the rest by their
    // stored parent id; a group is never put inside itself.
    EXPECT_EQ(tree_text(parts[0]->path_groups(), number),
              "First[6 ]()Top[6 5 ](Sub[](SubSub[5 ]()))Fresh[]()Foreign[]()"
              "CircleA[](CircleB[]())Self[]()LostParent[]()");
    // Foreign names this group as its parent but stays in part 1: a parent link does not move a
    // group to another part.
    EXPECT_EQ(tree_text(parts[1]->path_groups(), number), "OtherPart[]()");
    for (const auto& g : parts[0]->path_groups()) {
        if (g->name() == "Fresh" || g->name() == "LostParent" || g->name() == "Foreign") {
            // A fresh id must not be one that the map ties to a stored integer, or the group would
            // pass for a stored one.
            EXPECT_FALSE(file.map.int_id_of(g->id()).has_value());
        }
    }
}

TEST(ProjectLoadParts, TransformAndFlipStack) {
    // Part A is stacked transform then flip, part B flip then transform, and part C has no
    // modifiers, so nesting has to follow sort_order and not the type. The NULL columns check the
    // default of each field, and enabled = 2 checks that a nonzero number counts as true.
    LoadedFile file(
        mapped({1, 2, 3}) +
        "INSERT INTO part (id, name, sort_order) VALUES (1, 'A', 0), (2, 'B', 1), (3, 'C', 2);" +
        square(5, 1) +
        "INSERT INTO part_modifier (part_id, sort_order, type, name, translate_x, translate_y, "
        "scale, rotation, pivot_kind, pivot_x, pivot_y, enabled, flip_axis, translate_z) VALUES "
        "(1, 0, 'transform', NULL, 5, NULL, 2, NULL, NULL, NULL, NULL, 2, NULL, -1),"
        "(1, 1, 'flip', NULL, NULL, NULL, NULL, NULL, 'CUSTOM', NULL, NULL, 0, 'Y', NULL),"
        "(2, 0, 'flip', '', NULL, NULL, NULL, NULL, 'TOP_LEFT', NULL, NULL, 1, 'X', NULL),"
        "(2, 1, 'transform', 'Moved', NULL, NULL, 1, 90, 'CUSTOM', 3, 4, 1, NULL, NULL);");
    auto project = new_project();
    ASSERT_TRUE(load_project_parts(*file.db, file.map, *project));
    const auto parts = project->parts();
    ASSERT_EQ(parts.size(), 3u);

    // The project holds the outermost layer, which for part A is the modifier with the highest
    // sort_order; base() leads down to the transform and then to the plain part.
    const auto* flip = dynamic_cast<const part::FlipPart*>(parts[0].get());
    ASSERT_NE(flip, nullptr);
    EXPECT_EQ(flip->label(), "Flip");
    EXPECT_FALSE(flip->enabled());
    // A CUSTOM pivot with NULL coordinates is placed at (0, 0) and is not refused.
    EXPECT_EQ(flip->params(), (part::FlipParams{part::Pivot::custom(0, 0), part::FlipAxis::Y}));
    const auto* transform = dynamic_cast<const part::TransformPart*>(flip->base().get());
    ASSERT_NE(transform, nullptr);
    EXPECT_EQ(transform->label(), "Transform");
    EXPECT_TRUE(transform->enabled());
    // Fields left alone here keep their defaults, so the comparison also proves that the NULL
    // translate_y, rotation and pivot load as those defaults.
    part::TransformParams expected;
    expected.translate_x = 5;
    expected.scale = 2;
    expected.translate_z = -1;
    EXPECT_EQ(transform->params(), expected);
    EXPECT_NE(transform->base()->as_base(), nullptr);
    // Layers do not bring ids of their own: the outermost one answers with the id of the stored
    // part, so lookups by part id still work.
    EXPECT_EQ(flip->id(), uuid(1));

    const auto* moved = dynamic_cast<const part::TransformPart*>(parts[1].get());
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->label(), "Moved");
    EXPECT_EQ(moved->params().pivot, part::Pivot::custom(3, 4));
    EXPECT_EQ(moved->params().rotation, 90.0);
    const auto* flipped = dynamic_cast<const part::FlipPart*>(moved->base().get());
    ASSERT_NE(flipped, nullptr);
    // An empty stored name is kept as it is; the "Flip" label stands in for NULL alone.
    EXPECT_EQ(flipped->label(), "");
    EXPECT_EQ(flipped->params().pivot, part::Pivot::anchored(part::PivotAnchor::TopLeft));
    EXPECT_NE(parts[2]->as_base(), nullptr);
}

TEST(ProjectLoadParts, RefusedPartModifiers) {
    // The arguments are pasted in as SQL, so text must bring its own quotes: "'flip'" is a string,
    // "NULL" a real NULL.
    const auto row = [](std::string type, std::string pivot, std::string scale, std::string axis) {
        return fmt::format(
            "INSERT INTO part_modifier (part_id, sort_order, type, pivot_kind, scale, flip_axis) "
            "VALUES (1, 0, {}, {}, {}, {});",
            type, pivot, scale, axis);
    };
    // A pivot kind that is not exactly CUSTOM is looked up as an anchor name, so 'custom' is
    // reported as an unknown anchor. A NULL flip axis is read as empty text, which leaves two
    // spaces in the message. A transform has no default scale: NULL is refused just like 0, while
    // a flip may leave scale NULL, as TransformAndFlipStack shows.
    const struct {
        std::string rows;
        CamError::Kind kind;
        std::string message;
    } cases[] = {
        {row("'transform'", "'custom'", "1", "NULL"), CamError::Kind::Storage,
         "Unknown pivot anchor: custom [part row 1]"},
        {row("'flip'", "NULL", "NULL", "NULL"), CamError::Kind::Storage,
         "Unknown flip axis:  [part row 1]"},
        {row("'flip'", "NULL", "NULL", "'x'"), CamError::Kind::Storage,
         "Unknown flip axis: x [part row 1]"},
        {row("'transform'", "NULL", "NULL", "NULL"), CamError::Kind::InvalidArgument,
         "Scale must be positive [part row 1]"},
        {row("'transform'", "NULL", "0", "NULL"), CamError::Kind::InvalidArgument,
         "Scale must be positive [part row 1]"},
        {row("'transform'", "NULL", "-1", "NULL"), CamError::Kind::InvalidArgument,
         "Scale must be positive [part row 1]"},
        {row("'Transform'", "NULL", "1", "NULL"), CamError::Kind::Storage,
         "Unknown part modifier type: Transform [part row 1]"},
    };
    for (const auto& c : cases) {
        LoadedFile file(mapped({1}) + "INSERT INTO part (id) VALUES (1);" + c.rows);
        auto project = new_project();
        const auto loaded = load_project_parts(*file.db, file.map, *project);
        ASSERT_FALSE(loaded) << c.message;
        EXPECT_EQ(loaded.error().kind(), c.kind);
        EXPECT_EQ(loaded.error().message(), c.message);
        EXPECT_TRUE(project->parts().empty());
    }

    // A stored NaN reads as NULL: no scale.
    LoadedFile file(mapped({1}) + "INSERT INTO part (id) VALUES (1);" +
                    row("'transform'", "NULL", "1", "NULL"));
    // SQL has no literal for NaN, so it has to be bound as a parameter. The row starts with scale
    // 1, which would load, so the refusal below comes from this update.
    const persistence::SqlValue nan[] = {std::nan("")};
    ASSERT_TRUE(
        persistence::execute_with_values(*file.db, "UPDATE part_modifier SET scale = ?1", nan));
    auto project = new_project();
    EXPECT_EQ(outcome(load_project_parts(*file.db, file.map, *project)),
              "Scale must be positive [part row 1]");
}

TEST(ProjectLoadAreas, WasteAreas) {
    // Only uuid_map rows are written, no paths or parts: an area's members are resolved through
    // the map alone.
    const std::string paths = mapped({5, 6});
    // The members are raw value tuples, and their second number must be the area_order 0 used
    // here, or they belong to no area.
    const auto area = [](std::string side, double depth, std::string members) {
        return fmt::format(
            "INSERT INTO waste_area (project_id, area_order, end_depth, side) VALUES "
            "('project', 0, {}, '{}');"
            "INSERT INTO waste_area_path (project_id, area_order, path_id, sort_order) VALUES {};",
            depth, side, members);
    };
    // Unmapped members are dropped before the area is checked. With 998 and 999 nothing is left,
    // so the area is refused for having no path; with 6, 999 and 5 two paths are left and it
    // loads. A depth of 0 lies on the stock top and is refused, while -0.5 is enough.
    const struct {
        std::string rows;
        std::string outcome;
    } cases[] = {
        {area("INSIDE", -3, "('project', 0, 998, 0), ('project', 0, 999, 1)"),
         "Invalid waste area: A waste area needs at least one path [waste_area row 0]"},
        {area("OUTSIDE", -3, "('project', 0, 5, 0), ('project', 0, 6, 1)"),
         "Invalid waste area: Only one path's outside can be waste [waste_area row 0]"},
        {area("INSIDE", 0, "('project', 0, 5, 0)"),
         "Invalid waste area: A waste area's depth must be below the stock top, got 0 "
         "[waste_area row 0]"},
        {area("inside", -3, "('project', 0, 5, 0)"),
         "Unknown waste side: inside [waste_area row 0]"},
        {area("INSIDE", -3, "('project', 0, 6, 0), ('project', 0, 999, 1), ('project', 0, 5, 2)"),
         "loaded"},
        {area("OUTSIDE", -0.5, "('project', 0, 6, 0)"), "loaded"},
    };
    // Gives the project an area beforehand, so that a refused load which cleared or changed the
    // list would be noticed.
    const std::vector<WasteArea> before = {
        WasteArea::create({uuid(1)}, -1, WasteSide::Inside).value()};
    for (const auto& c : cases) {
        LoadedFile file(paths + c.rows);
        auto project = new_project();
        project->set_waste_areas(before);
        EXPECT_EQ(outcome(load_waste_areas(*file.db, file.map, *project)), c.outcome);
        if (c.outcome != "loaded") {
            EXPECT_EQ(project->waste_areas(), before);  // left as it was
        }
    }
    // Path 6 comes before path 5, so members must keep their sort_order and not be sorted by id.
    LoadedFile two(paths + area("INSIDE", -3, "('project', 0, 6, 0), ('project', 0, 5, 1)"));
    auto project = new_project();
    ASSERT_TRUE(load_waste_areas(*two.db, two.map, *project));
    EXPECT_EQ(project->waste_areas(),
              (std::vector<WasteArea>{{{uuid(6), uuid(5)}, -3, WasteSide::Inside}}));

    // Loading replaces the project's areas and does not add to them: a file without waste areas
    // empties the list.
    LoadedFile none("");
    project->set_waste_areas(before);
    ASSERT_TRUE(load_waste_areas(*none.db, none.map, *project));
    EXPECT_TRUE(project->waste_areas().empty());
}

TEST(ProjectLoadAreas, WasteAreaCreateMessages) {
    EXPECT_EQ(outcome(WasteArea::create({uuid(1)}, 0.5, WasteSide::Inside)),
              "A waste area's depth must be below the stock top, got 0.5");
    // A NaN compares false with everything, so it must be refused explicitly or by the form of the
    // depth test. How it prints can vary, hence the check of the text's beginning: rfind with
    // position 0 returns 0 only for a prefix.
    EXPECT_EQ(outcome(WasteArea::create({uuid(1)}, std::nan(""), WasteSide::Inside))
                  .rfind("A waste area's depth must be below the stock top, got ", 0),
              0u);
    EXPECT_EQ(outcome(WasteArea::create({uuid(1), uuid(2)}, -1, WasteSide::Outside)),
              "Only one path's outside can be waste");
    EXPECT_EQ(WasteArea::create({}, -1, WasteSide::Inside).error().kind(),
              CamError::Kind::InvalidArgument);
}

TEST(ProjectLoadAreas, KeepOuts) {
    // The values text fills nine columns, x0, y0, x1, y1, radius, path_id, bottom, top and margin,
    // so each case must list all nine in that order.
    const auto keep_out = [](std::string frame, std::string id, std::string shape,
                             std::string values) {
        return fmt::format(
            "INSERT INTO keep_out (project_id, keep_out_order, keep_out_id, name, shape, x0, y0, "
            "x1, y1, radius, path_id, bottom, top, margin, frame) VALUES ('project', 0, '{}', "
            "'Clamp', '{}', {}, '{}');",
            id, shape, values, frame);
    };
    const std::string id = uuid(900).to_string();
    // Each shape needs its own columns and ignores NULLs in the others. A missing column is
    // reported before the shape is validated: a NULL radius gives "has no radius", a radius of 0
    // gives "Invalid keep-out". The frame is read before the shape, so 'work' with OVAL reports
    // the frame. An unmapped path is refused like a NULL one, whereas a waste area just drops it.
    const struct {
        std::string rows;
        std::string outcome;
    } cases[] = {
        {keep_out("WORK", id, "CIRCLE", "1, 2, NULL, NULL, 3, NULL, 0, 10, 1"), "loaded"},
        {keep_out("WORK", id, "CIRCLE", "1, 2, NULL, NULL, NULL, NULL, 0, 10, 1"),
         "A keep-out has no radius [keep_out row 0]"},
        {keep_out("MACHINE", id, "RECTANGLE", "0, 0, 5, 5, NULL, NULL, 0, 10, 0"), "loaded"},
        {keep_out("WORK", id, "RECTANGLE", "0, NULL, 5, 5, NULL, NULL, 0, 10, 0"),
         "A keep-out has no y0 [keep_out row 0]"},
        {keep_out("WORK", id, "PATH", "NULL, NULL, NULL, NULL, NULL, 5, 0, 10, 0"), "loaded"},
        {keep_out("WORK", id, "PATH", "NULL, NULL, NULL, NULL, NULL, 999, 0, 10, 0"),
         "A path keep-out has no path [keep_out row 0]"},
        {keep_out("WORK", id, "PATH", "NULL, NULL, NULL, NULL, NULL, NULL, 0, 10, 0"),
         "A path keep-out has no path [keep_out row 0]"},
        {keep_out("work", id, "OVAL", "0, 0, 5, 5, NULL, NULL, 0, 10, 0"),
         "Unknown keep-out frame: work [keep_out row 0]"},
        {keep_out("WORK", id, "OVAL", "0, 0, 5, 5, NULL, NULL, 0, 10, 0"),
         "Unknown keep-out shape: OVAL [keep_out row 0]"},
        {keep_out("WORK", id, "RECTANGLE", "0, 0, 5, 5, NULL, NULL, 10, 2, 0"),
         "Invalid keep-out: A keep-out's top must be above its bottom, got 10 to 2 "
         "[keep_out row 0]"},
        {keep_out("WORK", id, "CIRCLE", "0, 0, NULL, NULL, 0, NULL, 0, 2, 0"),
         "Invalid keep-out: A keep-out circle needs a radius [keep_out row 0]"},
    };
    for (const auto& c : cases) {
        LoadedFile file(mapped({5}) + c.rows);
        auto project = new_project();
        EXPECT_EQ(outcome(load_keep_outs(*file.db, file.map, *project)), c.outcome) << c.rows;
        if (c.outcome != "loaded") {
            EXPECT_TRUE(project->keep_outs().empty());
        }
    }

    // A keep-out stores its UUID as text, not as an integer for uuid_map, so the text itself must
    // parse. The message ends in the parser's own words, so its beginning is compared.
    LoadedFile bad_id(keep_out("WORK", "nope", "CIRCLE", "1, 2, NULL, NULL, 3, NULL, 0, 10, 1"));
    auto project = new_project();
    const auto refused = load_keep_outs(*bad_id.db, bad_id.map, *project);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), CamError::Kind::Storage);
    EXPECT_EQ(refused.error().message().rfind("A keep-out's id nope is not an id: ", 0), 0u)
        << refused.error().message();

    LoadedFile good(mapped({5}) +
                    keep_out("MACHINE", id, "PATH", "NULL, NULL, NULL, NULL, NULL, 5, 1, 10, 2"));
    ASSERT_TRUE(load_keep_outs(*good.db, good.map, *project));
    const auto loaded = project->keep_outs();
    ASSERT_EQ(loaded.size(), 1u);
    // The last four values of the row, 5, 1, 10 and 2, are path, bottom, top and margin. Comparing
    // with a validated keep-out checks each of them together with the id, name and frame.
    EXPECT_EQ(loaded[0],
              validate_keep_out(uuid(900), "Clamp", KeepOutPath{uuid(5)}, 1, 10, 2, Frame::Machine)
                  .value());
}

}  // namespace
}  // namespace rid_uri::project::project_load_parts_test
