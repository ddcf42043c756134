// The project file's part, path and path-group rows: what each writer emits,
// the keyed row groups of the parts walk, and the rows read back by the
// loader.

#include "rid_uri/project/part_rows.hpp"

#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "recording_runner.hpp"
#include "rid_uri/part/base_part.hpp"
#include "rid_uri/part/part_modifier.hpp"
#include "rid_uri/part/path_group.hpp"
#include "rid_uri/path/dogbone_path.hpp"
#include "rid_uri/project/project_load_parts.hpp"
#include "save_file_support.hpp"

namespace rid_uri::project::part_rows_test {
namespace {

using lib_base::Uuid;
using path::PathSegment;
using persistence::SaveContext;
using persistence::SqlStatement;
using persistence::UuidMap;
using rid_uri::test_support::RecordingRunner;
using test_support::map_of;
using test_support::SavedFile;
using test_support::uuid;

std::shared_ptr<Project> new_project() {
    return Project::create("P", "", Vec3{300, 200, 18}, Machine::create("M"));
}

// A closed square of four lines, `size` wide, from (x, 0).
std::shared_ptr<path::BasePath> square(int id, double x = 0, double size = 10) {
    const Point3D a{x, 0, 0}, b{x + size, 0, 0}, c{x + size, size, 0}, d{x, size, 0};
    return std::make_shared<path::BasePath>(
        uuid(id), "P" + std::to_string(id),
        path::SegmentList{PathSegment::line(a, b), PathSegment::line(b, c), PathSegment::line(c, d),
                          PathSegment::line(d, a)},
        true);
}

std::shared_ptr<part::BasePart> base_part(int id, std::vector<path::PathPtr> paths) {
    part::PathMap map;
    for (auto& p : paths) {
        map.emplace(p->id(), std::move(p));
    }
    return std::make_shared<part::BasePart>(uuid(id), "Part" + std::to_string(id), std::move(map));
}

std::vector<std::string> sql_of(const std::vector<SqlStatement>& statements) {
    std::vector<std::string> out;
    for (const auto& s : statements) {
        out.push_back(
            s.sql.substr(0, s.sql.find(" (")) + " " +
            SavedFile::value_text(s.values.empty() ? persistence::SqlValue{} : s.values[0]));
    }
    return out;
}

TEST(PartRows, ModifierStackInnermostFirst) {
    auto base = base_part(1, {square(5)});
    part::TransformParams moved;
    moved.translate_x = 5;
    moved.translate_y = -2;
    moved.scale = 2;
    moved.rotation = 90;
    moved.translate_z = -1;
    moved.pivot = part::Pivot::anchored(part::PivotAnchor::TopLeft);
    auto transform = part::TransformPart::create(base, "Moved", moved.pivot, 0, 0, 1, 0).value();
    ASSERT_TRUE(transform->set_params(moved));
    auto flip =
        part::FlipPart::create(transform, "Mirror", part::Pivot::custom(3, 4), part::FlipAxis::Y);
    flip->core()->set_enabled(false);

    const auto records = part_modifier_records(*flip);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].kind, PartModifierRecord::Kind::Flip);
    EXPECT_EQ(records[1].kind, PartModifierRecord::Kind::Transform);
    EXPECT_TRUE(part_modifier_records(*base).empty());

    SavedFile file;
    const UuidMap map = map_of({1, 5});
    file.write_map(map);
    ASSERT_TRUE(write_part_rows(file.direct, map, *flip, records, 3));
    EXPECT_EQ(file.rows("SELECT id, name, sort_order FROM part"),
              std::vector<std::string>{"1,Part1,3"});
    // A flip stores no transform values; a named pivot no point.
    EXPECT_EQ(file.rows("SELECT part_id, sort_order, type, name, enabled, translate_x, "
                        "translate_y, scale, rotation, pivot_kind, pivot_x, pivot_y, flip_axis, "
                        "translate_z FROM part_modifier ORDER BY sort_order"),
              (std::vector<std::string>{
                  "1,0,transform,Moved,1,5,-2,2,90,TOP_LEFT,NULL,NULL,NULL,-1",
                  "1,1,flip,Mirror,0,NULL,NULL,NULL,NULL,CUSTOM,3,4,Y,NULL",
              }));

    // The loader rebuilds the same stack.
    ASSERT_TRUE(write_path_rows(file.direct, map, *flip, *square(5), 0));
    auto project = new_project();
    ASSERT_TRUE(load_project_parts(file.db, map, *project));
    const auto parts = project->parts();
    ASSERT_EQ(parts.size(), 1u);
    const auto* loaded_flip = dynamic_cast<const part::FlipPart*>(parts[0].get());
    ASSERT_NE(loaded_flip, nullptr);
    EXPECT_EQ(loaded_flip->params(), flip->params());
    EXPECT_FALSE(loaded_flip->enabled());
    const auto* loaded_transform =
        dynamic_cast<const part::TransformPart*>(loaded_flip->base().get());
    ASSERT_NE(loaded_transform, nullptr);
    EXPECT_EQ(loaded_transform->params(), moved);
    EXPECT_EQ(loaded_transform->label(), "Moved");
}

TEST(PartRows, PathRowsSegmentsAttributesAndDogbones) {
    const Point3D a{0, 0, 0}, b{10, 0, 0}, c{10, 10, 0};
    PathSegment counter = PathSegment::arc_from_end_points(b, c, {10, 5, 0}, false);
    PathSegment clockwise = PathSegment::arc_from_end_points(c, a, {5, 5, 0}, true);
    PathSegment zero_sweep = counter;
    zero_sweep.sweep = 0.0;
    auto plain = std::make_shared<path::BasePath>(
        path::BasePath(uuid(7), std::nullopt,
                       path::SegmentList{PathSegment::line(a, b), counter, clockwise, zero_sweep},
                       false)
            .with_attributes({{"layer", "cut"}, {"colour", "red"}, {"Depth", "3"}}));
    const UuidMap map = map_of({1, 7, 8});
    const auto part = base_part(1, {plain});

    RecordingRunner runner;
    ASSERT_TRUE(write_path_rows(runner, map, *part, *plain, 4));
    std::vector<std::string> rows;
    for (const auto& s : runner.statements) {
        std::string line;
        for (const auto& v : s.values) {
            line += SavedFile::value_text(v) + " ";
        }
        rows.push_back(line);
    }
    // No name: NULL; open: 0. Centres only for arcs; attributes by key.
    EXPECT_EQ(rows, (std::vector<std::string>{
                        "7 1 NULL 0 4 ",
                        "7 0 line 0 0 10 0 NULL NULL ",
                        "7 1 arc_ccw 10 0 10 10 10 5 ",
                        "7 2 arc_cw 10 10 0 0 5 5 ",
                        "7 3 arc_ccw 10 0 10 10 10 5 ",
                        "7 Depth 3 0 ",
                        "7 colour red 1 ",
                        "7 layer cut 2 ",
                    }));

    // Two stacked dogbones over a square: the inner one first, the
    // unrelieved segments stored.
    auto base = square(8);
    auto inner =
        path::DogbonePath::create(base, path::DogboneStyle::Corner, 6, path::CutSide::Inside)
            .value();
    inner->set_corners({{0, 0, 0}, {10, 10, 1}});
    auto outer =
        path::DogbonePath::create(inner, path::DogboneStyle::LongWall, 4, path::CutSide::Outside)
            .value();
    ASSERT_TRUE(outer->set_fillet_ratio(0.25));
    SavedFile file;
    file.write_map(map);
    ASSERT_TRUE(write_part_rows(file.direct, map, *part, {}, 0));
    ASSERT_TRUE(write_path_rows(file.direct, map, *part, *outer, 0));
    EXPECT_EQ(file.rows("SELECT id, name, closed FROM path"), std::vector<std::string>{"8,P8,1"});
    EXPECT_EQ(file.rows("SELECT COUNT(*) FROM path_segment WHERE path_id = 8"),
              std::vector<std::string>{"4"});
    EXPECT_EQ(file.rows("SELECT sort_order, style, diameter, cut_side, fillet_ratio FROM "
                        "path_modifier ORDER BY sort_order"),
              (std::vector<std::string>{"0,CORNER,6,INSIDE,0.125", "1,LONG_WALL,4,OUTSIDE,0.25"}));
    EXPECT_EQ(file.rows("SELECT modifier_order, sort_order, x, y, z FROM path_modifier_corner "
                        "ORDER BY modifier_order, sort_order"),
              (std::vector<std::string>{"0,0,0,0,0", "0,1,10,10,1"}));

    const auto loaded = load_paths(file.db, map, uuid(1)).value();
    ASSERT_EQ(loaded.size(), 1u);
    const auto* outer_loaded = loaded.begin()->second->as_dogbone();
    ASSERT_NE(outer_loaded, nullptr);
    EXPECT_EQ(outer_loaded->settings().style, path::DogboneStyle::LongWall);
    EXPECT_EQ(outer_loaded->fillet_ratio(), 0.25);
    const auto* inner_loaded = outer_loaded->base()->as_dogbone();
    ASSERT_NE(inner_loaded, nullptr);
    EXPECT_EQ(inner_loaded->corners(), inner->corners());
    EXPECT_EQ(*inner_loaded->base()->segments(), *base->segments());
}

TEST(PartRows, UnregisteredIdsFail) {
    const auto part = base_part(1, {square(5)});
    RecordingRunner runner;
    const auto refused = write_path_rows(runner, map_of({1}), *part, *square(5), 0);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(),
              "Id " + uuid(5).to_string() + " was not registered for saving");
    part::PathGroup group(uuid(9), "G");
    group.add_member(uuid(6));
    const auto member =
        write_path_group_rows(runner, map_of({1, 9}), uuid(1), std::nullopt, group, 0);
    ASSERT_FALSE(member);
    EXPECT_EQ(member.error().message(),
              "Id " + uuid(6).to_string() + " was not registered for saving");
}

// A project of two parts: the first with paths 13, 11, 12 (added in that
// order) and a group tree, the second under a transform.
struct Scene {
    std::shared_ptr<Project> project = new_project();
    std::shared_ptr<part::BasePart> first =
        base_part(1, {square(13), square(11, 20), square(12, 40)});
    std::shared_ptr<part::BasePart> second = base_part(2, {square(21)});
    UuidMap map = map_of({1, 2, 11, 12, 13, 21, 30, 31, 32});

    Scene() {
        auto top = std::make_shared<part::PathGroup>(uuid(30), "Top");
        top->add_member(uuid(12));
        top->add_member(uuid(11));
        top->add_member(uuid(13));
        auto child = std::make_shared<part::PathGroup>(uuid(31), "Child");
        child->add_member(uuid(13));
        top->add_child(child);
        first->add_path_group(top);
        first->add_path_group(std::make_shared<part::PathGroup>(uuid(32), "Empty"));
        project->add_part(first);
        project->add_part(
            part::TransformPart::create(second, "T", part::Pivot{}, 1, 2, 1, 0).value());
    }
};

TEST(PartRows, PartsWalkWritesEveryRowGroupOnce) {
    Scene scene;
    RecordingRunner target;
    SaveContext context{target, {}, nullptr};
    ASSERT_TRUE(save_parts(context, scene.map, *scene.project));
    // Paths by ascending id; groups depth first; nothing deleted.
    EXPECT_EQ(sql_of(target.statements), (std::vector<std::string>{
                                             "INSERT OR REPLACE INTO part 1",
                                             "INSERT OR REPLACE INTO path 11",
                                             "INSERT OR REPLACE INTO path_segment 11",
                                             "INSERT OR REPLACE INTO path_segment 11",
                                             "INSERT OR REPLACE INTO path_segment 11",
                                             "INSERT OR REPLACE INTO path_segment 11",
                                             "INSERT OR REPLACE INTO path 12",
                                             "INSERT OR REPLACE INTO path_segment 12",
                                             "INSERT OR REPLACE INTO path_segment 12",
                                             "INSERT OR REPLACE INTO path_segment 12",
                                             "INSERT OR REPLACE INTO path_segment 12",
                                             "INSERT OR REPLACE INTO path 13",
                                             "INSERT OR REPLACE INTO path_segment 13",
                                             "INSERT OR REPLACE INTO path_segment 13",
                                             "INSERT OR REPLACE INTO path_segment 13",
                                             "INSERT OR REPLACE INTO path_segment 13",
                                             "INSERT OR REPLACE INTO path_group 30",
                                             "INSERT OR REPLACE INTO path_group_member 30",
                                             "INSERT OR REPLACE INTO path_group_member 30",
                                             "INSERT OR REPLACE INTO path_group_member 30",
                                             "INSERT OR REPLACE INTO path_group 31",
                                             "INSERT OR REPLACE INTO path_group_member 31",
                                             "INSERT OR REPLACE INTO path_group 32",
                                             "INSERT OR REPLACE INTO part 2",
                                             "INSERT OR REPLACE INTO part_modifier 2",
                                             "INSERT OR REPLACE INTO path 21",
                                             "INSERT OR REPLACE INTO path_segment 21",
                                             "INSERT OR REPLACE INTO path_segment 21",
                                             "INSERT OR REPLACE INTO path_segment 21",
                                             "INSERT OR REPLACE INTO path_segment 21",
                                         }));
    // path sort orders 0, 1, 2; the second part's path is its base's (at 0, not moved).
    EXPECT_EQ(std::get<int64_t>(target.statements[11].values[4]), 2);
    EXPECT_EQ(std::get<double>(target.statements[26].values[3]), 0.0);
    EXPECT_EQ(context.new_row_ids.size(), 9u);

    // Saved again against those digests: nothing runs.
    auto binding = persistence::ProjectFileBinding::create("p.vlrn", scene.map,
                                                           std::move(context.new_row_ids));
    RecordingRunner again;
    SaveContext unchanged{again, {}, binding};
    ASSERT_TRUE(save_parts(unchanged, scene.map, *scene.project));
    EXPECT_TRUE(again.statements.empty());
    EXPECT_EQ(unchanged.new_row_ids.size(), 9u);

    // One path changed: its row group alone, its child rows deleted first.
    ASSERT_TRUE(scene.first->replace_path(uuid(12), square(12, 40, 5)));
    RecordingRunner changed;
    SaveContext one_path{changed, {}, binding};
    ASSERT_TRUE(save_parts(one_path, scene.map, *scene.project));
    EXPECT_EQ(sql_of(changed.statements),
              (std::vector<std::string>{
                  "DELETE FROM path_segment WHERE path_id = ?1 12",
                  "DELETE FROM path_attribute WHERE path_id = ?1 12",
                  "DELETE FROM path_modifier WHERE path_id = ?1 12",
                  "DELETE FROM path_modifier_corner WHERE path_id = ?1 12",
                  "INSERT OR REPLACE INTO path 12",
                  "INSERT OR REPLACE INTO path_segment 12",
                  "INSERT OR REPLACE INTO path_segment 12",
                  "INSERT OR REPLACE INTO path_segment 12",
                  "INSERT OR REPLACE INTO path_segment 12",
              }));

    // A part moved in the list rewrites the part rows, not its paths.
    scene.project->remove_part(*scene.first);
    scene.project->add_part(scene.first);
    RecordingRunner moved;
    SaveContext reordered{moved, {}, binding};
    ASSERT_TRUE(save_parts(reordered, scene.map, *scene.project));
    std::vector<std::string> kinds = sql_of(moved.statements);
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "INSERT OR REPLACE INTO part 1"), 1);
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "INSERT OR REPLACE INTO part 2"), 1);
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "INSERT OR REPLACE INTO path 11"), 0);
}

TEST(PartRows, RemovedMemberGoneAfterAnOpen) {
    Scene scene;
    SavedFile file;
    file.write_map(scene.map);
    SaveContext first_save{file.direct, {}, nullptr};
    ASSERT_TRUE(save_parts(first_save, scene.map, *scene.project));

    // Opened again: every row group found, none with a digest. Member 11
    // leaves the top group (the group replaced by one without it).
    UuidMap map;
    const auto binding = file.open_binding(map);
    scene.first->remove_path_group(uuid(30));
    auto top = std::make_shared<part::PathGroup>(uuid(30), "Top");
    top->add_member(uuid(12));
    top->add_member(uuid(13));
    auto child = std::make_shared<part::PathGroup>(uuid(31), "Child");
    child->add_member(uuid(13));
    top->add_child(child);
    scene.first->add_path_group(top);
    SaveContext second_save{file.direct, {}, binding};
    ASSERT_TRUE(save_parts(second_save, map, *scene.project));

    EXPECT_EQ(file.rows("SELECT group_id, path_id, sort_order FROM path_group_member "
                        "ORDER BY group_id, sort_order"),
              (std::vector<std::string>{"30,12,0", "30,13,1", "31,13,0"}));
    auto project = new_project();
    ASSERT_TRUE(load_project_parts(file.db, map, *project));
    // The replaced group went to the end of the part's list.
    const auto groups = project->parts()[0]->path_groups();
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0]->name(), "Empty");
    EXPECT_EQ(groups[1]->members(), (std::vector<Uuid>{uuid(12), uuid(13)}));
    ASSERT_EQ(groups[1]->children().size(), 1u);
}

}  // namespace
}  // namespace rid_uri::project::part_rows_test
