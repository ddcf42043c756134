// What the server's own record writers give, as compact answer text and as
// event-payload values, reads back into the client's records field for field.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "velloran_client/records/group.hpp"
#include "velloran_client/records/operation.hpp"
#include "velloran_client/records/path.hpp"
#include "velloran_server/http/records/operation_record.hpp"
#include "velloran_server/http/records/part_record.hpp"

namespace velloran_client::records {
namespace {

namespace wire = velloran_server::http::records;

wire::OperationDto full_operation() {
    wire::OperationDto op;
    op.id = "6f1c2a9e-0000-4000-8000-000000000001";
    op.type = "contour";
    op.name = "Outline \"A\"\n";
    op.enabled = true;
    op.effective_enabled = false;
    op.parent_group_id = "group-1";
    op.tool_preset_id = "preset-1";
    op.edge = wire::PathRefDto{"part-1", "path-1"};
    op.islands = {{"part-1", "path-2"}, {"part-2", "path-3"}};
    op.properties = nlohmann::ordered_json::parse(
        R"({"hFeedRate": 1200.0, "endDepth": null, "rpm": 18000, "direction": "CLIMB", "passes": -2})");
    op.resolved = nlohmann::ordered_json::parse(R"({"hFeedRate": 1200.0, "endDepth": -3.175})");
    op.tabs = wire::TabsSpecDto{wire::TabsMode::Manual, 4, 5.0, 1.5, {{1.0, 2.0, 0.0}}, true};
    wire::PathSelectorDto selector;
    selector.include_tags = {{"role", "pad"}, {"layer", "top"}};
    selector.name_exclude = "*.tmp";
    op.selector = selector;
    op.validation = {"Tool preset is missing"};
    op.entry_point = wire::Vec3{10.5, -2.0, 0.0};
    op.op_entry_strategy = wire::EntryStrategyDto{wire::EntryType::Ramp, 3.5};
    op.matched_paths = std::vector<wire::PathRefDto>{};
    op.surface_attached = true;
    op.image_attached = false;
    return op;
}

void expect_operation(const OperationDto& read, const wire::OperationDto& written) {
    EXPECT_EQ(read.id, written.id);
    EXPECT_EQ(read.type, written.type);
    EXPECT_EQ(read.name, written.name);
    EXPECT_EQ(read.enabled, written.enabled);
    EXPECT_EQ(read.effective_enabled, written.effective_enabled);
    EXPECT_EQ(read.parent_group_id, written.parent_group_id);
    EXPECT_EQ(read.tool_preset_id, written.tool_preset_id);
    ASSERT_EQ(read.edge.has_value(), written.edge.has_value());
    if (written.edge) {
        EXPECT_EQ(read.edge->part_id, written.edge->part_id);
        EXPECT_EQ(read.edge->path_id, written.edge->path_id);
    }
    ASSERT_EQ(read.islands.size(), written.islands.size());
    for (size_t i = 0; i < read.islands.size(); ++i) {
        EXPECT_EQ(read.islands[i].path_id, written.islands[i].path_id);
    }
    EXPECT_EQ(read.properties.dump(), written.properties.dump());
    EXPECT_EQ(read.resolved.dump(), written.resolved.dump());
    EXPECT_EQ(read.validation, written.validation);
    EXPECT_EQ(read.matched_paths.has_value(), written.matched_paths.has_value());
    EXPECT_EQ(read.surface_attached, written.surface_attached);
    EXPECT_EQ(read.image_attached, written.image_attached);
}

TEST(ServerRecords, OperationReadsFromTheServersTextAndValue) {
    const wire::OperationDto written = full_operation();
    std::string text;
    wire::operations_to_json(text, {written, wire::OperationDto{}});
    const auto list = read_operation_list(text);
    ASSERT_TRUE(list) << list.error().message << "\n" << text;
    ASSERT_EQ(list->size(), 2u);
    const auto value = read_value<OperationDto>(wire::operation_to_value(written));
    ASSERT_TRUE(value) << value.error().message;
    EXPECT_EQ((*list)[0], *value);

    for (const OperationDto& read : {(*list)[0], *value}) {
        expect_operation(read, written);
        ASSERT_TRUE(read.tabs);
        EXPECT_EQ(read.tabs->mode, "manual");
        EXPECT_EQ(read.tabs->count, 4);
        EXPECT_EQ(read.tabs->positions, (std::vector<Vec3>{{1.0, 2.0, 0.0}}));
        EXPECT_TRUE(read.tabs->split_faces);
        ASSERT_TRUE(read.selector && read.selector->include_tags);
        EXPECT_EQ(*read.selector->include_tags, (StringMap{{"layer", "top"}, {"role", "pad"}}));
        EXPECT_FALSE(read.selector->exclude_tags);
        EXPECT_EQ(read.selector->name_exclude, "*.tmp");
        EXPECT_EQ(read.entry_point, (Vec3{10.5, -2.0, 0.0}));
        EXPECT_EQ(read.op_entry_strategy, (EntryStrategyDto{"ramp", 3.5}));
        // The numbers keep their classes.
        EXPECT_TRUE(read.properties["rpm"].is_number_unsigned());
        EXPECT_TRUE(read.properties["passes"].is_number_integer());
        EXPECT_TRUE(read.properties["hFeedRate"].is_number_float());
    }
    expect_operation((*list)[1], wire::OperationDto{});
}

TEST(ServerRecords, GroupReadsFromTheServersTextAndValue) {
    wire::GroupDto written;
    written.id = "group-1";
    written.child_ids = {"op-1", "group-2"};
    written.h_feed_rate = 1500.0;
    written.rpm = 24000;
    written.direction = wire::CutDirection::Conventional;
    written.coolant = wire::Coolant::Mist;
    written.spring_pass = true;
    written.expanded = true;
    written.entry_strategy = wire::EntryStrategyDto{wire::EntryType::Plunge, 0.0};
    written.lead_type = wire::LeadType::Arc;
    written.lead_radius = 2.0;
    written.side = wire::GroupSide::Bottom;

    std::string text;
    wire::group_dtos_to_json(text, {written});
    TextReader in(text);
    std::vector<GroupDto> groups;
    ASSERT_TRUE(read_group_list(in, groups) && in.finish()) << in.error().message;
    ASSERT_EQ(groups.size(), 1u);
    const auto value = read_group_value(wire::group_to_value(written));
    ASSERT_TRUE(value) << value.error().message;
    EXPECT_EQ(groups[0], *value);

    const GroupDto& read = groups[0];
    EXPECT_EQ(read.id, "group-1");
    EXPECT_EQ(read.type, "group");
    EXPECT_EQ(read.child_ids, written.child_ids);
    EXPECT_EQ(read.h_feed_rate, 1500.0);
    EXPECT_FALSE(read.v_feed_rate);
    EXPECT_EQ(read.rpm, 24000);
    EXPECT_EQ(read.direction, "CONVENTIONAL");
    EXPECT_EQ(read.coolant, "MIST");
    EXPECT_EQ(read.spring_pass, true);
    EXPECT_TRUE(read.expanded);
    ASSERT_TRUE(read.entry_strategy);
    EXPECT_EQ(read.entry_strategy->type, "plunge");
    EXPECT_EQ(read.lead_type, "ARC");
    EXPECT_EQ(read.side, "BOTTOM");
}

TEST(ServerRecords, PathChainReadsFromTheServersTextAndValue) {
    auto bare = std::make_shared<wire::PathDto>();
    bare->id = "path-1";
    bare->name = "outline";
    bare->closed = true;
    bare->attributes = {{"layer", "cut"}, {"class", "a b"}};
    bare->direction = wire::PathDirection::Ccw;
    bare->length = 123.25;
    auto middle = std::make_shared<wire::PathDto>(*bare);
    middle->modifier =
        wire::PathModifierDto{wire::DogboneStyle::LongWall, 6.35, wire::CutSide::Outside, 0.0, {}};
    middle->base = bare;
    wire::PathDto top = *bare;
    top.modifier = wire::PathModifierDto{
        wire::DogboneStyle::Corner, 3.0, wire::CutSide::Inside, 0.2, {{5.0, 5.0, 0.0}}};
    top.base = middle;

    std::string text;
    wire::path_dtos_to_json(text, {top, wire::PathDto{}});
    const auto list = read_text<std::vector<PathDto>>(text);
    ASSERT_TRUE(list) << list.error().message << "\n" << text;
    const auto value = read_path_value(wire::path_to_value(top));
    ASSERT_TRUE(value) << value.error().message;
    EXPECT_EQ((*list)[0], *value);

    const PathDto& read = *value;
    ASSERT_TRUE(read.modifier && read.base);
    EXPECT_EQ(read.modifier->style, DogboneStyle::Corner);
    EXPECT_EQ(read.modifier->fillet_ratio, 0.2);
    EXPECT_EQ(read.modifier->corner_markers, (std::vector<Vec3>{{5.0, 5.0, 0.0}}));
    ASSERT_TRUE(read.base->modifier && read.base->base);
    EXPECT_EQ(read.base->modifier->style, DogboneStyle::LongWall);
    EXPECT_EQ(read.base->modifier->cut_side, CutSide::Outside);
    EXPECT_EQ(read.base->modifier->diameter, 6.35);
    const PathDto& read_bare = *read.base->base;
    EXPECT_FALSE(read_bare.modifier);
    EXPECT_FALSE(read_bare.base);
    EXPECT_EQ(read_bare.id, "path-1");
    EXPECT_EQ(read_bare.name, "outline");
    EXPECT_EQ(read_bare.attributes, (StringMap{{"class", "a b"}, {"layer", "cut"}}));
    EXPECT_EQ(read_bare.direction, "CCW");
    EXPECT_EQ(read_bare.length, 123.25);
}

TEST(ServerRecords, PathGroupsReadFromTheServersValue) {
    wire::PathGroupDto inner{"g2", "Holes", {"p3"}, {}};
    wire::PathGroupDto outer{"g1", "All", {"p1", "p2"}, {inner}};
    const auto read = read_path_group_value(wire::path_group_to_value(outer));
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(*read,
              (PathGroupDto{"g1", "All", {"p1", "p2"}, {PathGroupDto{"g2", "Holes", {"p3"}, {}}}}));
}

}  // namespace
}  // namespace velloran_client::records
