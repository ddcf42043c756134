// What the server's own record writers give, as compact answer text and as
// event-payload values, reads back into the client's records field for field.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "velloran_client/records/group.hpp"
#include "velloran_client/records/operation.hpp"
#include "velloran_client/records/part.hpp"
#include "velloran_client/records/path.hpp"
#include "velloran_client/records/project.hpp"
#include "velloran_client/records/toolpath.hpp"
#include "velloran_server/records/operation_record.hpp"
#include "velloran_server/records/part_record.hpp"
#include "velloran_server/records/project_record.hpp"
#include "velloran_server/records/setup_record.hpp"

namespace velloran_client::records::server_records_test {
namespace {

namespace wire = velloran_server::records;

// Fills a server operation with values picked so that a dropped, swapped or retyped member shows
// up after reading. The operation test uses it as it stands; the project state test changes just
// the id to "op-1" and relies on the parent group id "group-1" set here.
wire::OperationDto full_operation() {
    wire::OperationDto op;
    op.id = "6f1c2a9e-0000-4000-8000-000000000001";
    op.type = "contour";
    // The quotes and the newline have to be escaped in the JSON text and restored by the reader,
    // which a plain name would not exercise.
    op.name = "Outline \"A\"\n";
    op.enabled = true;
    // Opposite to enabled, so a reader that fills one flag from the other member fails the
    // comparison.
    op.effective_enabled = false;
    op.parent_group_id = "group-1";
    op.tool_preset_id = "preset-1";
    op.edge = wire::PathRefDto{"part-1", "path-1"};
    op.islands = {{"part-1", "path-2"}, {"part-2", "path-3"}};
    // Holds a float, a null, a non-negative integer and a negative integer, with keys out of
    // alphabetical order. ordered_json keeps insertion order, so both the key order and the number
    // classes can be compared after the trip.
    op.properties = nlohmann::ordered_json::parse(
        R"({"hFeedRate": 1200.0, "endDepth": null, "rpm": 18000, "direction": "CLIMB", "passes": -2})");
    op.resolved = nlohmann::ordered_json::parse(R"({"hFeedRate": 1200.0, "endDepth": -3.175})");
    // The count is 4 while just one position is listed, so the reader has to carry the count as
    // written and cannot take it from the length of the list.
    op.tabs = wire::TabsSpecDto{wire::TabsMode::Manual, 4, 5.0, 1.5, {{1.0, 2.0, 0.0}}, true};
    // exclude_tags stays unset so that the test can tell an absent tag map from one that was read.
    wire::PathSelectorDto selector;
    selector.include_tags = {{"role", "pad"}, {"layer", "top"}};
    selector.name_exclude = "*.tmp";
    op.selector = selector;
    op.validation = {"Tool preset is missing"};
    op.entry_point = wire::Vec3{10.5, -2.0, 0.0};
    op.op_entry_strategy = wire::EntryStrategyDto{wire::EntryType::Ramp, 3.5};
    // Engaged but empty, which is a different state from no value. A reader that turns an empty
    // list into nullopt fails the has_value comparison in expect_operation.
    op.matched_paths = std::vector<wire::PathRefDto>{};
    op.surface_attached = true;
    op.image_attached = false;
    return op;
}

// Compares the members that both record types hold in directly comparable form. Tabs, selector,
// entry point and entry strategy are left to the calling test, which spells out the expected
// client values. It also works for a default operation, where the optional members have to agree
// on being absent. The ASSERT lines return from this helper alone; the calling test goes on.
void expect_operation(const OperationDto& read, const wire::OperationDto& written) {
    EXPECT_EQ(read.id, written.id);
    EXPECT_EQ(read.type, written.type);
    EXPECT_EQ(read.name, written.name);
    EXPECT_EQ(read.enabled, written.enabled);
    EXPECT_EQ(read.effective_enabled, written.effective_enabled);
    EXPECT_EQ(read.parent_group_id, written.parent_group_id);
    EXPECT_EQ(read.tool_preset_id, written.tool_preset_id);
    // Presence must agree before the dereferences below; a failed ASSERT returns here, so
    // read.edge is not dereferenced while empty.
    ASSERT_EQ(read.edge.has_value(), written.edge.has_value());
    if (written.edge) {
        EXPECT_EQ(read.edge->part_id, written.edge->part_id);
        EXPECT_EQ(read.edge->path_id, written.edge->path_id);
    }
    // The loop indexes both lists with one counter, so the sizes have to match first.
    ASSERT_EQ(read.islands.size(), written.islands.size());
    for (size_t i = 0; i < read.islands.size(); ++i) {
        EXPECT_EQ(read.islands[i].path_id, written.islands[i].path_id);
    }
    // Compared as dumped text, which is stricter than comparing JSON values: 1200.0 and 1200 are
    // equal as numbers but dump differently, and a changed key order changes the text too.
    EXPECT_EQ(read.properties.dump(), written.properties.dump());
    EXPECT_EQ(read.resolved.dump(), written.resolved.dump());
    EXPECT_EQ(read.validation, written.validation);
    EXPECT_EQ(read.matched_paths.has_value(), written.matched_paths.has_value());
    EXPECT_EQ(read.surface_attached, written.surface_attached);
    EXPECT_EQ(read.image_attached, written.image_attached);
}

// Sends one operation down both routes, JSON text and JSON value, then checks the two results
// against each other and against the written record.
TEST(ServerRecords, OperationReadsFromTheServersTextAndValue) {
    const wire::OperationDto written = full_operation();
    std::string text;
    // The default operation after the full one shows that a record with nothing filled in can be
    // read, and that values of the first element do not carry over into the second.
    wire::operations_to_json(text, {written, wire::OperationDto{}});
    const auto list = read_operation_list(text);
    ASSERT_TRUE(list) << list.error().message << "\n" << text;
    ASSERT_EQ(list->size(), 2u);
    const auto value = read_value<OperationDto>(wire::operation_to_value(written));
    ASSERT_TRUE(value) << value.error().message;
    // A mismatch here does not end the test, so the loop below still runs and its failures tell
    // which of the two routes went wrong.
    EXPECT_EQ((*list)[0], *value);

    for (const OperationDto& read : {(*list)[0], *value}) {
        expect_operation(read, written);
        ASSERT_TRUE(read.tabs);
        // The server holds the mode as an enum and the client as a string, so the expected
        // spelling is written out here instead of being derived from the server record.
        EXPECT_EQ(read.tabs->mode, "manual");
        EXPECT_EQ(read.tabs->count, 4);
        EXPECT_EQ(read.tabs->positions, (std::vector<Vec3>{{1.0, 2.0, 0.0}}));
        EXPECT_TRUE(read.tabs->split_faces);
        ASSERT_TRUE(read.selector && read.selector->include_tags);
        // The pairs are listed in the reverse of the order in which full_operation gives them.
        EXPECT_EQ(*read.selector->include_tags, (StringMap{{"layer", "top"}, {"role", "pad"}}));
        EXPECT_FALSE(read.selector->exclude_tags);
        EXPECT_EQ(read.selector->name_exclude, "*.tmp");
        EXPECT_EQ(read.entry_point, (Vec3{10.5, -2.0, 0.0}));
        EXPECT_EQ(read.op_entry_strategy, (EntryStrategyDto{"ramp", 3.5}));
        // The numbers keep their classes.
        EXPECT_TRUE(read.properties["rpm"].is_number_unsigned());
        // In nlohmann's JSON is_number_integer also accepts unsigned values, so the unsigned check
        // on rpm is the narrower one. The -2 in passes can only be held as a signed integer.
        EXPECT_TRUE(read.properties["passes"].is_number_integer());
        // An integer 1200 would compare equal to 1200.0, so the class has to be asked for
        // explicitly.
        EXPECT_TRUE(read.properties["hFeedRate"].is_number_float());
    }
    expect_operation((*list)[1], wire::OperationDto{});
}

// Group enum values reach the client as strings, in upper case for direction, coolant, lead type
// and side but in lower case for the entry strategy type, so each spelling is checked as a
// literal.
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
    // The angle of 0.0 is a real value inside a strategy that is present; the strategy as a whole
    // must not read as missing because of it.
    written.entry_strategy = wire::EntryStrategyDto{wire::EntryType::Plunge, 0.0};
    written.lead_type = wire::LeadType::Arc;
    written.lead_radius = 2.0;
    written.side = wire::GroupSide::Bottom;

    std::string text;
    wire::group_dtos_to_json(text, {written});
    TextReader in(text);
    std::vector<GroupDto> groups;
    // This test drives the reader by hand, where the others use read_text or read_operation_list.
    // finish() runs only once the list has been read, and both have to succeed; either failure is
    // reported through in.error().
    ASSERT_TRUE(read_group_list(in, groups) && in.finish()) << in.error().message;
    ASSERT_EQ(groups.size(), 1u);
    const auto value = read_group_value(wire::group_to_value(written));
    ASSERT_TRUE(value) << value.error().message;
    EXPECT_EQ(groups[0], *value);

    const GroupDto& read = groups[0];
    EXPECT_EQ(read.id, "group-1");
    // The test sets no type on the written group, yet the client record has to come out with
    // "group".
    EXPECT_EQ(read.type, "group");
    EXPECT_EQ(read.child_ids, written.child_ids);
    EXPECT_EQ(read.h_feed_rate, 1500.0);
    // v_feed_rate is never set above, so it must read as absent and not as a feed rate of zero.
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

// Builds a path of three layers, top over middle over bare, and checks that the nested base
// records come back at the right depth with their own modifiers.
TEST(ServerRecords, PathChainReadsFromTheServersTextAndValue) {
    auto bare = std::make_shared<wire::PathDto>();
    bare->id = "path-1";
    bare->name = "outline";
    bare->closed = true;
    bare->attributes = {{"layer", "cut"}, {"class", "a b"}};
    bare->direction = wire::PathDirection::Ccw;
    bare->length = 123.25;
    // A copy of bare, so id, name, attributes and length are the same in each layer and the
    // modifiers are what tells the layers apart.
    auto middle = std::make_shared<wire::PathDto>(*bare);
    // Style, diameter, cut side, fillet ratio and markers all differ from the top layer's
    // modifier, so mixing up two layers cannot pass: the diameter is 6.35 here and 3.0 on top.
    middle->modifier =
        wire::PathModifierDto{wire::DogboneStyle::LongWall, 6.35, wire::CutSide::Outside, 0.0, {}};
    middle->base = bare;
    // Starts from bare again, not from middle; modifier and base are then set for this layer.
    wire::PathDto top = *bare;
    top.modifier = wire::PathModifierDto{
        wire::DogboneStyle::Corner, 3.0, wire::CutSide::Inside, 0.2, {{5.0, 5.0, 0.0}}};
    top.base = middle;

    std::string text;
    // The default path adds an element with no modifier and no base to the list; the detailed
    // checks below concern the layered one.
    wire::path_dtos_to_json(text, {top, wire::PathDto{}});
    const auto list = read_text<std::vector<PathDto>>(text);
    ASSERT_TRUE(list) << list.error().message << "\n" << text;
    const auto value = read_path_value(wire::path_to_value(top));
    ASSERT_TRUE(value) << value.error().message;
    EXPECT_EQ((*list)[0], *value);

    const PathDto& read = *value;
    // Each level is asserted before the next one is dereferenced: this line covers the modifier
    // and first base, and the later ASSERT covers the second base that read_bare refers to.
    ASSERT_TRUE(read.modifier && read.base);
    EXPECT_EQ(read.modifier->style, DogboneStyle::Corner);
    EXPECT_EQ(read.modifier->fillet_ratio, 0.2);
    EXPECT_EQ(read.modifier->corner_markers, (std::vector<Vec3>{{5.0, 5.0, 0.0}}));
    ASSERT_TRUE(read.base->modifier && read.base->base);
    EXPECT_EQ(read.base->modifier->style, DogboneStyle::LongWall);
    EXPECT_EQ(read.base->modifier->cut_side, CutSide::Outside);
    EXPECT_EQ(read.base->modifier->diameter, 6.35);
    const PathDto& read_bare = *read.base->base;
    // The chain has to end here: the innermost path has neither modifier nor base, so the reader
    // must not make up a further layer.
    EXPECT_FALSE(read_bare.modifier);
    EXPECT_FALSE(read_bare.base);
    EXPECT_EQ(read_bare.id, "path-1");
    EXPECT_EQ(read_bare.name, "outline");
    EXPECT_EQ(read_bare.attributes, (StringMap{{"class", "a b"}, {"layer", "cut"}}));
    EXPECT_EQ(read_bare.direction, "CCW");
    EXPECT_EQ(read_bare.length, 123.25);
}

// Covers the value route alone. The inner group's path "p3" has to stay with "g2" under "g1" and
// must not be merged into the outer path list of "p1" and "p2".
TEST(ServerRecords, PathGroupsReadFromTheServersValue) {
    wire::PathGroupDto inner{"g2", "Holes", {"p3"}, {}};
    wire::PathGroupDto outer{"g1", "All", {"p1", "p2"}, {inner}};
    const auto read = read_path_group_value(wire::path_group_to_value(outer));
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(*read,
              (PathGroupDto{"g1", "All", {"p1", "p2"}, {PathGroupDto{"g2", "Holes", {"p3"}, {}}}}));
}

// Fills a project for expect_project. Members not set here, such as back_work_offset and some of
// the optimization tolerances, keep the server's defaults and are compared as well.
wire::ProjectDto full_project() {
    wire::ProjectDto project;
    // Clients is 2 and subscribers is 1, so reading one count in place of the other is noticed.
    project.summary = wire::ProjectSummaryDto{"p_1", "Sign", "jobs/sign.vlrn", 41, true, 2, 1};
    project.machine_id = "machine-1";
    project.material = "Oak";
    project.stock = wire::Vec3{300.0, 200.0, 12.5};
    project.xy_zero = wire::Vec2{150.0, 100.0};
    project.clearance = 10.0;
    project.safe_z = 5.0;
    project.skim_lifts = false;
    project.notes = "two\nlines";
    project.entry_strategy = wire::EntryStrategyDto{wire::EntryType::Helix, 2.5};
    project.optimization.cross_operation_ordering_enabled = true;
    project.optimization.arc_fit_z_tolerance = 0.02;
    project.optimization.voxel_resolution = 0.25;
    project.z_datum = "SPOILBOARD";
    project.work_offset = "G55";
    project.two_sided =
        wire::TwoSidedDto{wire::TurnMode::SideOverSide, {{20.0, 100.0}, {280.0, 100.0}}, 6.0, 32.0};
    project.waste_areas = {{{"path-1", "path-2"}, -3.0, wire::WasteSide::Outside}};
    wire::KeepOutDto clamp;
    clamp.id = "k1";
    clamp.name = "Clamp";
    clamp.shape = wire::KeepOutShape::Circle;
    clamp.x0 = 5.0;
    clamp.radius = 12.0;
    clamp.top = 30.0;
    clamp.frame = wire::KeepOutFrame::Machine;
    // Copied after clamp is complete, so both keep-outs share the id "k1", radius and frame and
    // differ in shape and path_id. The reader has to return both, in order, without merging them
    // by id.
    wire::KeepOutDto path_clamp = clamp;
    path_clamp.shape = wire::KeepOutShape::Path;
    path_clamp.path_id = "path-3";
    project.keep_outs = {clamp, path_clamp};
    return project;
}

// The part "part-1" as two layers over the bare part: a flip over a
// transform.
wire::PartDto layered_part() {
    // The layers are built from the inside out: each one is a copy of the layer below, then gets
    // its own modifier and a pointer to that layer as its base.
    auto bare = std::make_shared<wire::PartDto>();
    bare->id = "part-1";
    bare->name = "Letters";
    bare->path_ids = {"path-1", "path-2"};
    bare->path_groups = {wire::PathGroupDto{
        "g1", "All", {"path-1"}, {wire::PathGroupDto{"g2", "Inner", {"path-2"}, {}}}}};
    bare->bbox = wire::BoundingBoxDto{0.0, 0.0, 40.0, 20.0};
    bare->width = 40.0;
    bare->height = 20.0;
    auto moved = std::make_shared<wire::PartDto>(*bare);
    wire::PartModifierDto transform;
    transform.type = wire::PartModifierType::Transform;
    transform.label = "Move";
    transform.translate_x = 10.0;
    transform.translate_y = -5.0;
    transform.scale = 2.0;
    transform.rotation = 90.0;
    // The pivot as a point without an anchor. The flip further down uses the other form, an anchor
    // without coordinates, so both sets of optional members are read as present and as absent.
    transform.pivot = wire::PivotDto{std::nullopt, 3.0, 4.0};
    moved->modifier = transform;
    moved->base = bare;
    // A literal; nothing here computes geometry. The sizes do agree: 40 by 20 scaled by 2 is 80 by
    // 40, and a turn of 90 degrees makes it 40 wide (-30 to 10) and 80 high (5 to 85). Keep the
    // box, width and height in step when changing the transform.
    moved->bbox = wire::BoundingBoxDto{-30.0, 5.0, 10.0, 85.0};
    moved->width = 40.0;
    moved->height = 80.0;
    // Also copies moved's modifier and base, which are both replaced below; the box and the sizes
    // stay those of the moved layer.
    wire::PartDto top = *moved;
    wire::PartModifierDto flip;
    flip.type = wire::PartModifierType::Flip;
    flip.label = "Mirror";
    flip.enabled = false;
    flip.pivot = wire::PivotDto{wire::PivotAnchor::BottomRight, std::nullopt, std::nullopt};
    flip.axis = wire::FlipAxis::Y;
    top.modifier = flip;
    top.base = moved;
    // Set on the top layer alone, so expect_part meets a source that is present and, further down
    // the chain, layers where it must be absent.
    top.source = wire::PartSourceDto{"svg", "jobs/letters.svg"};
    return top;
}

// Compares one layer's modifier. The type is a string on the client, while anchor and axis are
// enums on both sides and are compared through their to_string names.
void expect_modifier(const std::optional<PartModifierDto>& read,
                     const std::optional<wire::PartModifierDto>& written) {
    ASSERT_EQ(read.has_value(), written.has_value());
    // Both sides are known to be empty at this point, as for the bare part, and there is nothing
    // left to dereference.
    if (!written) {
        return;
    }
    EXPECT_EQ(read->type, wire::to_string(written->type));
    EXPECT_EQ(read->label, written->label);
    EXPECT_EQ(read->enabled, written->enabled);
    EXPECT_EQ(read->translate_x, written->translate_x);
    EXPECT_EQ(read->translate_y, written->translate_y);
    EXPECT_EQ(read->scale, written->scale);
    EXPECT_EQ(read->rotation, written->rotation);
    ASSERT_EQ(read->pivot.has_value(), written->pivot.has_value());
    if (written->pivot) {
        ASSERT_EQ(read->pivot->anchor.has_value(), written->pivot->anchor.has_value());
        if (written->pivot->anchor) {
            EXPECT_EQ(to_string(*read->pivot->anchor), wire::to_string(*written->pivot->anchor));
        }
        // Compared as optionals, so two absent coordinates count as equal; that is the case for
        // the flip's anchored pivot.
        EXPECT_EQ(read->pivot->x, written->pivot->x);
        EXPECT_EQ(read->pivot->y, written->pivot->y);
    }
    ASSERT_EQ(read->axis.has_value(), written->axis.has_value());
    if (written->axis) {
        EXPECT_EQ(to_string(*read->axis), wire::to_string(*written->axis));
    }
}

// Rebuilds a server group as a client group so that whole trees can be compared with one
// EXPECT_EQ. It recurses into the children and ends at groups without any: "g1" is converted with
// its child "g2", whose own list is empty.
PathGroupDto client_group(const wire::PathGroupDto& group) {
    PathGroupDto out{group.id, group.name, group.path_ids, {}};
    for (const auto& child : group.children) {
        out.children.push_back(client_group(child));
    }
    return out;
}

// Compares one layer and then calls itself on the base, so a single call on the layered part
// checks the flip, the transform and the bare part in turn.
void expect_part(const PartDto& read, const wire::PartDto& written) {
    EXPECT_EQ(read.id, written.id);
    EXPECT_EQ(read.name, written.name);
    ASSERT_EQ(read.source.has_value(), written.source.has_value());
    if (written.source) {
        EXPECT_EQ(read.source->kind, written.source->kind);
        EXPECT_EQ(read.source->origin_path, written.source->origin_path);
    }
    expect_modifier(read.modifier, written.modifier);
    EXPECT_EQ(read.path_ids, written.path_ids);
    ASSERT_EQ(read.path_groups.size(), written.path_groups.size());
    for (size_t i = 0; i < read.path_groups.size(); ++i) {
        EXPECT_EQ(read.path_groups[i], client_group(written.path_groups[i]));
    }
    ASSERT_EQ(read.bbox.has_value(), written.bbox.has_value());
    if (written.bbox) {
        EXPECT_EQ(*read.bbox, (BoundingBoxDto{written.bbox->min_x, written.bbox->min_y,
                                              written.bbox->max_x, written.bbox->max_y}));
    }
    EXPECT_EQ(read.width, written.width);
    EXPECT_EQ(read.height, written.height);
    // An absent base is nullopt on the client and a null pointer on the server. They have to agree
    // before the recursion, which stops at the layer without a base.
    ASSERT_EQ(read.base.has_value(), written.base != nullptr);
    if (written.base) {
        expect_part(*read.base, *written.base);
    }
}

// The server keeps id, name, path, revision, dirty flag and counts in a nested summary, while the
// client record has them as direct members. Vectors and list entries are rebuilt as client types
// before they are compared.
void expect_project(const ProjectDto& read, const wire::ProjectDto& written) {
    EXPECT_EQ(read.id, written.summary.id);
    EXPECT_EQ(read.name, written.summary.name);
    EXPECT_EQ(read.path, written.summary.path);
    EXPECT_EQ(read.revision, written.summary.revision);
    EXPECT_EQ(read.dirty, written.summary.dirty);
    EXPECT_EQ(read.clients, written.summary.clients);
    EXPECT_EQ(read.subscribers, written.summary.subscribers);
    EXPECT_EQ(read.machine_id, written.machine_id);
    EXPECT_EQ(read.material, written.material);
    EXPECT_EQ(read.stock, (Vec3{written.stock.x, written.stock.y, written.stock.z}));
    EXPECT_EQ(read.xy_zero, (Vec2{written.xy_zero.x, written.xy_zero.y}));
    EXPECT_EQ(read.clearance, written.clearance);
    EXPECT_EQ(read.safe_z, written.safe_z);
    EXPECT_EQ(read.skim_lifts, written.skim_lifts);
    EXPECT_EQ(read.notes, written.notes);
    ASSERT_EQ(read.entry_strategy.has_value(), written.entry_strategy.has_value());
    if (written.entry_strategy) {
        EXPECT_EQ(read.entry_strategy->type, wire::to_string(written.entry_strategy->type));
        EXPECT_EQ(read.entry_strategy->ramp_angle, written.entry_strategy->ramp_angle);
    }
    const auto& o = written.optimization;
    // The client record is filled by position, so the arguments must follow its member order.
    // Swapping two of the tolerances would still compile.
    EXPECT_EQ(read.optimization,
              (OptimizationConfigDto{o.cross_operation_ordering_enabled, o.collinear_tolerance,
                                     o.arc_fit_xy_tolerance, o.arc_fit_z_tolerance,
                                     o.arc_fit_min_arc_length, o.arc_fit_min_arc_angle,
                                     o.voxel_resolution, o.auto_voxel_resolution}));
    EXPECT_EQ(read.z_datum, written.z_datum);
    EXPECT_EQ(read.work_offset, written.work_offset);
    EXPECT_EQ(read.back_work_offset, written.back_work_offset);
    ASSERT_EQ(read.two_sided.has_value(), written.two_sided.has_value());
    if (written.two_sided) {
        EXPECT_EQ(read.two_sided->turn, wire::to_string(written.two_sided->turn));
        ASSERT_EQ(read.two_sided->pins.size(), written.two_sided->pins.size());
        for (size_t i = 0; i < read.two_sided->pins.size(); ++i) {
            EXPECT_EQ(read.two_sided->pins[i],
                      (Vec2{written.two_sided->pins[i].x, written.two_sided->pins[i].y}));
        }
        EXPECT_EQ(read.two_sided->hole_diameter, written.two_sided->hole_diameter);
        EXPECT_EQ(read.two_sided->pitch, written.two_sided->pitch);
    }
    ASSERT_EQ(read.waste_areas.size(), written.waste_areas.size());
    for (size_t i = 0; i < read.waste_areas.size(); ++i) {
        const auto& w = written.waste_areas[i];
        EXPECT_EQ(read.waste_areas[i],
                  (WasteAreaDto{w.path_ids, w.end_depth, std::string(wire::to_string(w.side))}));
    }
    ASSERT_EQ(read.keep_outs.size(), written.keep_outs.size());
    for (size_t i = 0; i < read.keep_outs.size(); ++i) {
        const auto& k = written.keep_outs[i];
        // Positional again: the four corner values and the bottom, top and margin have to stay in
        // the client's member order. Shape and frame are strings on the client.
        EXPECT_EQ(read.keep_outs[i],
                  (KeepOutDto{k.id, k.name, std::string(wire::to_string(k.shape)), k.x0, k.y0, k.x1,
                              k.y1, k.radius, k.path_id, k.bottom, k.top, k.margin,
                              std::string(wire::to_string(k.frame))}));
    }
}

// Reads a whole project state by both routes. Once the two results are known to agree, the
// detailed checks are made on the one from the text.
TEST(ServerRecords, ProjectStateReadsFromTheServersTextAndValue) {
    wire::ProjectStateDto written;
    written.project = full_project();
    wire::PartStateDto first{layered_part(), {}};
    wire::PathDto path;
    path.id = "path-1";
    path.name = "L";
    path.closed = true;
    path.length = 120.0;
    first.paths = {path};
    // A part with just an id and a name, whose empty path list must come back empty next to a part
    // that has one.
    wire::PartStateDto second;
    second.part.id = "part-2";
    second.part.name = "Empty";
    written.parts = {first, second};
    wire::GroupDto group;
    group.id = "group-1";
    group.child_ids = {"op-1"};
    written.groups = {group};
    // The group appears twice in the state: in groups with its child ids, and here as an operation
    // of type "group" under the same id. Both have to be read.
    wire::OperationDto node;
    node.id = "group-1";
    node.type = "group";
    node.name = "Group";
    wire::OperationDto child = full_operation();
    // Matches the child id listed in the group; full_operation already names "group-1" as the
    // parent.
    child.id = "op-1";
    written.operations = {std::make_shared<const wire::OperationDto>(node),
                          std::make_shared<const wire::OperationDto>(child),
                          std::make_shared<const wire::OperationDto>(wire::OperationDto{})};

    std::string text;
    wire::project_state_to_json(text, written);
    const auto from_text = read_text<ProjectStateDto>(text);
    ASSERT_TRUE(from_text) << from_text.error().message << "\n" << text;
    const auto from_value = read_project_state_value(wire::project_state_to_value(written));
    ASSERT_TRUE(from_value) << from_value.error().message;
    EXPECT_EQ(*from_text, *from_value);

    const ProjectStateDto& read = *from_text;
    expect_project(read.project, written.project);
    ASSERT_EQ(read.parts.size(), 2u);
    expect_part(read.parts[0].part, written.parts[0].part);
    expect_part(read.parts[1].part, written.parts[1].part);
    ASSERT_EQ(read.parts[0].paths.size(), 1u);
    EXPECT_EQ(read.parts[0].paths[0].id, "path-1");
    EXPECT_EQ(read.parts[0].paths[0].length, 120.0);
    EXPECT_TRUE(read.parts[1].paths.empty());
    ASSERT_EQ(read.groups.size(), 1u);
    EXPECT_EQ(read.groups[0].child_ids, group.child_ids);
    ASSERT_EQ(read.operations.size(), 3u);
    EXPECT_EQ(read.operations[0].type, "group");
    expect_operation(read.operations[1], child);

    // The project record by itself, as the new-project answer carries it.
    std::string project_text;
    wire::project_dto_to_json(project_text, written.project);
    const auto alone = read_text<ProjectDto>(project_text);
    ASSERT_TRUE(alone) << alone.error().message;
    // Ties the two answers together: the project read alone must equal the one nested in the
    // state, so the field checks made above hold for it too.
    EXPECT_EQ(*alone, read.project);
}

// Takes a running and a failed job through both routes. Between them progress, error and
// completion time are each seen present and absent.
TEST(ServerRecords, JobsReadFromTheAnswerAndTheEventMemberAlike) {
    wire::JobDto running;
    running.id = "job-1";
    running.project_id = "project-1";
    running.state = wire::JobState::PlanningToolpath;
    running.progress = wire::JobProgressDto{"Pocket \"A\"", 3, 7, 42};
    running.created_at = {1709622489, 123456789};
    running.revision_at_start = 17;
    // Keeps the id, the start time and the revision of the running job; progress is cleared and
    // error and completion time are added.
    wire::JobDto failed = running;
    failed.state = wire::JobState::Failed;
    failed.progress.reset();
    failed.error = wire::JobErrorDto{"planner", "no tool"};
    // This fraction ends in zeros, while the start time uses nine significant digits. Both must
    // come back to the exact nanosecond count.
    failed.completed_at = lib_service::UtcTimestamp{1709622490, 120000000};

    for (const wire::JobDto& written : {running, failed}) {
        std::string text;
        wire::job_to_json(text, written);
        const auto from_text = read_text<JobDto>(text);
        ASSERT_TRUE(from_text) << from_text.error().message << "\n" << text;
        const auto from_value = read_job_value(wire::job_to_value(written));
        ASSERT_TRUE(from_value) << from_value.error().message;
        EXPECT_EQ(*from_text, *from_value);
        EXPECT_EQ(from_text->id, written.id);
        EXPECT_EQ(from_text->state, wire::to_string(written.state));
        EXPECT_EQ(from_text->created_at,
                  (Instant{written.created_at.seconds, written.created_at.nanos}));
        EXPECT_EQ(from_text->completed_at.has_value(), written.completed_at.has_value());
        if (written.completed_at) {
            EXPECT_EQ(from_text->completed_at,
                      (Instant{written.completed_at->seconds, written.completed_at->nanos}));
        }
        EXPECT_EQ(from_text->revision_at_start, written.revision_at_start);
    }
    std::string text;
    wire::job_to_json(text, running);
    // Progress is on the running job and error on the failed one, so they are checked outside the
    // loop. The results are dereferenced directly because the loop has already asserted that the
    // same records can be read.
    EXPECT_EQ(read_text<JobDto>(text)->progress, (JobProgress{"Pocket \"A\"", 3, 7, 42}));
    // The string still holds the running job's text. The assignment empties it first and yields
    // the same string for the writer to fill.
    wire::job_to_json(text = "", failed);
    EXPECT_EQ(read_text<JobDto>(text)->error, (JobError{"planner", "no tool"}));
}

// Checks the summary as a record of its own, by text and by value, with a non-ASCII letter in the
// name that has to survive both routes.
TEST(ServerRecords, OpenProjectSummaries) {
    const wire::ProjectSummaryDto written{"p-1", "Sign \u00e9", "/home/u/sign.vlrn", 41, true, 2,
                                          1};
    std::string text;
    wire::project_summary_to_json(text, written);
    const auto read = read_text<ProjectSummaryDto>(text);
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(*read,
              (ProjectSummaryDto{"p-1", "Sign \u00e9", "/home/u/sign.vlrn", 41, true, 2, 1}));
    EXPECT_EQ(read_value<ProjectSummaryDto>(wire::project_summary_to_value(written)).value(),
              *read);
}

}  // namespace
}  // namespace velloran_client::records::server_records_test
