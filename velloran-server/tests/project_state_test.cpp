// The project state an open session answers with: the record builders over
// the engine, the operation-record cache behind them, and getProject.

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "rid_uri/operation/operation.hpp"
#include "rid_uri/operation/operation_group.hpp"
#include "rid_uri/operation/surface/surface_settings.hpp"
#include "rid_uri/operation/type_name.hpp"
#include "rid_uri/part/base_part.hpp"
#include "rid_uri/part/part_modifier.hpp"
#include "rid_uri/path/dogbone_path.hpp"
#include "rid_uri/project/project.hpp"
#include "rid_uri/tool/tool_preset.hpp"
#include "stub_operation.hpp"
#include "velloran_server/core/events.hpp"
#include "velloran_server/core/registry/project_registry.hpp"
#include "velloran_server/core/session/project_state.hpp"
#include "velloran_server/http/project/project_routes.hpp"
#include "velloran_server/http/support/commands.hpp"
#include "velloran_server/json/text.hpp"
#include "velloran_server/records/operation_builders.hpp"
#include "velloran_server/records/part_builders.hpp"

namespace velloran_server::project_state_test {
namespace {

namespace op = rid_uri::operation;
namespace part = rid_uri::part;
namespace path = rid_uri::path;
namespace prop = rid_uri::property;
namespace engine = rid_uri::project;
namespace ev = core::events;
using lib_base::Uuid;
using nlohmann::ordered_json;

// The holding tabs of a kind that leaves them.
class TabHolder final : public op::ContourLike {
  public:
    // Both overrides work on the public field below, so a test can fill it directly and the record
    // builder reads the same value through tabs().
    std::optional<op::Tabs> tabs() const override { return value; }
    void set_tabs(std::optional<op::Tabs> tabs) override { value = std::move(tabs); }
    std::optional<op::Tabs> value;
};

// A machining kind for the record tests. It counts the records built of it:
// the builder asks each node for its tab view exactly once.
class RecordKind final : public testing::StubOperation {
  public:
    // The constructor is private, which std::make_shared cannot reach, so the object is created
    // with new and handed to the shared_ptr in the same expression.
    static std::shared_ptr<RecordKind> create(std::string name) {
        return std::shared_ptr<RecordKind>(new RecordKind(std::move(name)));
    }

    // Returned as is by issues(). Tests change it directly, which publishes no event, so a record
    // that is already cached keeps its old validation list until an event drops it.
    std::vector<rid_uri::check::ValidationIssue> found;
    // While this is empty as_contour_like() answers null, so the node counts as a kind without
    // tabs; emplace() turns the tab view on.
    std::optional<TabHolder> holder;
    std::unique_ptr<op::SurfaceFinishSettings> surface;
    // Mutable because the counter is raised inside the const as_contour_like().
    mutable std::atomic<int> builds{0};

    // The copy takes only the name: "Pads" becomes "Pads (Copy)". Issues, tab holder, surface
    // settings and build count start afresh.
    op::SharedNode duplicate() const override { return create(name() + " (Copy)"); }
    // Raises the count even when the answer is null, so nodes without tabs are counted too. A test
    // that calls this itself would add to builds and upset the expected numbers. The const_cast is
    // needed because a const method hands out a mutable view; create() makes the nodes non-const,
    // so writing through it is allowed.
    op::ContourLike* as_contour_like() const override {
        ++builds;
        return holder ? const_cast<TabHolder*>(&*holder) : nullptr;
    }
    // A borrowed pointer, null until a test assigns surface. The node keeps ownership.
    op::OperationSettings* settings() const override { return surface.get(); }
    std::vector<rid_uri::check::ValidationIssue> issues() const override { return found; }
    // The three types are chosen for the properties test: a plain number, a "complex:" type that
    // must not become a property key, and an enum that is written as text.
    std::vector<prop::PropertyDescriptor> property_descriptors() const override {
        return {prop::PropertyDescriptor::from_key("depthOfCut", "double"),
                prop::PropertyDescriptor::from_key("entryStrategy", "complex:EntryStrategy"),
                prop::PropertyDescriptor::from_key("direction", "enum:CutDirection")};
    }
    // depthOfCut repeats a name from property_descriptors() on purpose, to show that the merged
    // list holds it once and at its first position.
    std::vector<prop::PropertyDescriptor> extra_property_descriptors() const override {
        return {prop::PropertyDescriptor::from_key("rpm", "int"),
                prop::PropertyDescriptor::from_key("depthOfCut", "double")};
    }

  private:
    // Registers the name under this type's typeid, which is how records come to carry
    // "record_kind" as their type. It runs for each node created, with the same answer each time,
    // so no separate setup step is needed before a record is built.
    explicit RecordKind(std::string name) : StubOperation(std::move(name)) {
        op::register_operation_type_name(typeid(RecordKind), [](const op::OperationNode&) {
            return std::optional<std::string_view>("record_kind");
        });
    }
};

// The parse result is dereferenced without a check, so pass only well-formed UUID text.
Uuid id_of(const char* text) {
    return *Uuid::parse(text);
}

// Four line segments run from (x, y) along the bottom, up the right side, back along the top and
// down to the start, so the outline ends where it began. With x = 10, y = 10 and size = 5 the
// corners are (10,10), (15,10), (15,15) and (10,15), all at z = 0.
path::PathPtr square(const Uuid& id, std::optional<std::string> name, double x, double y,
                     double size, path::AttributeMap attributes = {}) {
    const rid_uri::Point3D a{x, y, 0}, b{x + size, y, 0}, c{x + size, y + size, 0},
        d{x, y + size, 0};
    return std::make_shared<path::BasePath>(
        id, std::move(name),
        std::make_shared<const path::SegmentList>(
            path::SegmentList{path::PathSegment::line(a, b), path::PathSegment::line(b, c),
                              path::PathSegment::line(c, d), path::PathSegment::line(d, a)}),
        std::make_shared<const path::AttributeMap>(std::move(attributes)), true);
}

// The tests rely on these values: "Oak" is compared as the material, and the machine's id must
// appear as machine_id.
std::shared_ptr<engine::Project> new_project() {
    return engine::Project::create("Sign", "Oak", engine::Vec3{300, 200, 12},
                                   engine::Machine::create("M"));
}

// A project registered with its own registry, as an open session sees it. The members initialise
// in declaration order, and each needs the one before: the registry has to exist, and the project
// too, before registered can be filled. Reordering them would read members that are not yet
// initialised.
struct Opened {
    std::shared_ptr<engine::Project> project = new_project();
    std::unique_ptr<core::registry::ProjectRegistry> registry =
        std::make_unique<core::registry::ProjectRegistry>(30000);
    core::registry::RegisteredProject registered = registry->register_new_project(project);

    // Builds the state anew on each call, but operation records come through the session's cache.
    // Engine changes made without a published event may therefore not show in those records.
    records::ProjectStateDto state() {
        return core::session::build_project_state(registered.id, *registered.session);
    }
    // This and state_text() are the two writers under test: one gives a JSON value, the other
    // appends compact text to a string. Each call builds its own state first.
    ordered_json state_value() { return records::project_state_to_value(state()); }
    std::string state_text() {
        std::string out;
        records::project_state_to_json(out, state());
        return out;
    }
    // Tests that edit the engine directly use this to tell the session about it, which drops
    // affected cached records and raises the revision. ASSERT_TRUE returns only from this method,
    // so after a failed publish the calling test is marked failed but goes on running.
    void publish(core::ProjectEvent event) {
        ASSERT_TRUE(http::support::publish_event(*registered.session, std::move(event)));
    }
};

// ordered_json keeps insertion order, so comparing this list checks the order of the keys as well
// as their presence. The default nlohmann::json would sort them and hide a change of order.
std::vector<std::string> keys_of(const ordered_json& object) {
    std::vector<std::string> keys;
    for (const auto& item : object.items())
        keys.push_back(item.key());
    return keys;
}

// The result refers into the given state. When the state is a temporary, copy the record or finish
// using it within the same full expression, as the callers below do.
const ordered_json& record_of(const ordered_json& state, const std::string& id) {
    for (const auto& record : state["operations"]) {
        if (record["id"] == id)
            return record;
    }
    // Static, so the reference returned for a missing id stays valid. ADD_FAILURE marks the test
    // failed without stopping it; looking up a key in this const null value then throws, which
    // ends the test.
    static const ordered_json none;
    ADD_FAILURE() << "no record of " << id;
    return none;
}

// One part is added so that state["parts"][0] exists and its keys can be listed. The expected
// lists are the output contract: adding, renaming or moving a field in a record means changing
// them here.
TEST(ProjectState, KeyOrderOfStatePartAndSummary) {
    Opened opened;
    auto base = std::make_shared<part::BasePart>(
        Uuid::new_v4(), "Plate",
        part::PathMap{{id_of("10000000-0000-4000-8000-000000000001"),
                       square(id_of("10000000-0000-4000-8000-000000000001"), "a", 0, 0, 10)}});
    opened.project->add_part(base);
    const ordered_json state = opened.state_value();
    EXPECT_EQ(keys_of(state), (std::vector<std::string>{
                                  "id",           "name",        "path",        "revision",
                                  "dirty",        "clients",     "subscribers", "machine_id",
                                  "material",     "stock",       "xy_zero",     "clearance",
                                  "safe_z",       "skim_lifts",  "notes",       "entry_strategy",
                                  "optimization", "z_datum",     "work_offset", "back_work_offset",
                                  "two_sided",    "waste_areas", "keep_outs",   "parts",
                                  "groups",       "operations"}));
    EXPECT_EQ(keys_of(state["parts"][0]),
              (std::vector<std::string>{"id", "name", "source", "modifier", "base", "path_ids",
                                        "path_groups", "bbox", "width", "height", "paths"}));
    // The summary comes from its own builder, yet its seven keys are the first seven of the full
    // state, in the same order.
    const auto summary =
        core::session::project_summary(opened.registered.id, *opened.registered.session);
    EXPECT_EQ(keys_of(records::project_summary_to_value(summary)),
              (std::vector<std::string>{"id", "name", "path", "revision", "dirty", "clients",
                                        "subscribers"}));
    // Registering the project already counts as one client; nothing else in this test connects.
    EXPECT_EQ(summary.clients, 1);
    EXPECT_EQ(state["id"], opened.registered.id);
    EXPECT_EQ(state["clients"], 1);
}

// Two-layer part with a dogbone path, nested and side groups, a selector:
// both writers give the same text, and it holds what the engine holds.
TEST(ProjectState, ValueWriterMatchesCompactWriterOnARichProject) {
    Opened opened;
    auto& project = *opened.project;
    const Uuid pad_id = id_of("20000000-0000-4000-8000-000000000002");
    // Carries both things the selector below asks for: the tag layer = top and a name that fits
    // "pad*".
    auto pad = square(pad_id, "pad 1", 0, 0, 10, {{"layer", "top"}});
    // The square under the dogbone has no name and no tags, so the selector must leave it out. The
    // dogbone keeps the id of its base path, which is why dogbone->id() serves as its map key.
    auto dogbone = *path::DogbonePath::create(
        square(id_of("30000000-0000-4000-8000-000000000003"), std::nullopt, 20, 0, 10),
        path::DogboneStyle::Corner, 3.0, path::CutSide::Inside);
    auto base =
        std::make_shared<part::BasePart>(id_of("40000000-0000-4000-8000-000000000004"), "Board",
                                         part::PathMap{{pad_id, pad}, {dogbone->id(), dogbone}});
    // The modifiers nest: flip around transform around the plain part. In the record the outermost
    // comes first, so "flip" is on the part itself, "transform" on its base.
    auto moved = *part::TransformPart::create(base, "Move", part::Pivot::custom(0, 0), 5, 0, 1, 0);
    auto flipped = part::FlipPart::create(
        moved, "Mirror", part::Pivot::anchored(part::PivotAnchor::Center), part::FlipAxis::Y);
    project.add_part(flipped);
    {
        // The sources are shared session state guarded by this mutex. The inner block releases the
        // lock before the state is built further down.
        std::lock_guard lock(opened.registered.session->part_sources_mutex);
        // Filed under the plain part's id although the project holds the flipped one. The lookup
        // still succeeds because a modified part keeps the id of its base.
        opened.registered.session->part_sources[base->id()] = {"svg", "/tmp/board.svg"};
    }
    project.set_two_sided(
        *engine::TwoSided::create(engine::Turn::EndForEnd, {10, 20}, {290, 20}, 6.1, 280));
    auto top = engine::ensure_side_group(project, op::Side::Top);
    auto nested = op::OperationGroup::create("Nested");
    ASSERT_TRUE(top->add_child(nested));
    auto pick = RecordKind::create("Pads");
    // Both conditions hold for "pad 1" only, so exactly one match is expected in the record.
    pick->core().set_path_selector(rid_uri::selector::PathSelector{
        .include_tags = {{"layer", "top"}}, .name_include = "pad*"});
    ASSERT_TRUE(nested->add_child(pick));
    // Gives the operation its project, needed here because it has paths to resolve.
    // shared_from_this() works because Opened holds the project in a shared_ptr.
    pick->set_project(project.shared_from_this());

    // One state feeds both writers, so a difference between the texts can come only from the
    // writers.
    const auto state = opened.state();
    std::string text;
    records::project_state_to_json(text, state);
    // Compared as text, not as JSON values, so key order and number form such as 3.0 against 3
    // must agree too.
    EXPECT_EQ(json::to_text(records::project_state_to_value(state)), text);

    // Two writers could agree on wrong content, so the text is parsed back and checked against
    // what was put into the engine.
    const ordered_json value = ordered_json::parse(text);
    const auto& element = value["parts"][0];
    EXPECT_EQ(element["source"],
              (ordered_json{{"kind", "svg"}, {"origin_path", "/tmp/board.svg"}}));
    EXPECT_EQ(element["modifier"]["type"], "flip");
    EXPECT_EQ(element["base"]["modifier"]["type"], "transform");
    // Index 1 is the dogbone: paths follow the id order of the map, and the id starting with 2
    // comes before the one starting with 3.
    EXPECT_EQ(element["paths"][1]["modifier"]["style"], "CORNER");
    EXPECT_EQ(value["two_sided"]["turn"], "END_FOR_END");
    EXPECT_EQ(value["groups"][0]["side"], "TOP");
    const auto& record = record_of(value, pick->id().to_string());
    EXPECT_EQ(record["type"], "record_kind");
    // The parent is the nearest group, "Nested", not the side group above it.
    EXPECT_EQ(record["parent_group_id"], nested->id().to_string());
    EXPECT_EQ(record["matched_paths"], (ordered_json::array({{{"part_id", base->id().to_string()},
                                                              {"path_id", pad_id.to_string()}}})));
}

TEST(ProjectState, SettingsOfAFreshProject) {
    Opened opened;
    auto& project = *opened.project;
    // JSON has no form for NaN, so the state must carry null instead; the check is further down.
    project.set_clearance(std::numeric_limits<double>::quiet_NaN());
    // Laser entry is written as a plunge without an angle, and so is none() at the end of the
    // test. A client cannot tell the two apart from this field.
    project.set_entry_strategy(prop::EntryStrategy::laser());
    // A circle uses only x0, y0 and radius. The record still has the rectangle's x1 and y1,
    // written as 0.0, and a null path_id, so all shapes share one layout.
    project.set_keep_outs({*engine::validate_keep_out(id_of("50000000-0000-4000-8000-000000000005"),
                                                      "Clamp", engine::KeepOutCircle{40, 50, 6}, 0,
                                                      20, 1, engine::Frame::Work)});
    const ordered_json state = opened.state_value();
    EXPECT_TRUE(state["path"].is_null());
    EXPECT_TRUE(state["two_sided"].is_null());
    // Text comparison pins the number form as well: the angle must read 15.0, not 15.
    EXPECT_EQ(json::to_text(state["optimization"]),
              R"({"cross_operation_ordering_enabled":true,"collinear_tolerance":0.001,)"
              R"("arc_fit_xy_tolerance":0.01,"arc_fit_z_tolerance":0.01,)"
              R"("arc_fit_min_arc_length":0.1,"arc_fit_min_arc_angle":15.0,)"
              R"("voxel_resolution":0.2,"auto_voxel_resolution":false})");
    EXPECT_EQ(json::to_text(state["entry_strategy"]), R"({"type":"plunge","ramp_angle":null})");
    EXPECT_EQ(state["groups"], ordered_json::array());
    EXPECT_EQ(state["operations"], ordered_json::array());
    EXPECT_EQ(state["parts"], ordered_json::array());
    EXPECT_EQ(json::to_text(state["keep_outs"]),
              R"([{"id":"50000000-0000-4000-8000-000000000005","name":"Clamp","shape":"CIRCLE",)"
              R"("x0":40.0,"y0":50.0,"x1":0.0,"y1":0.0,"radius":6.0,"path_id":null,)"
              R"("bottom":0.0,"top":20.0,"margin":1.0,"frame":"WORK"}])");
    EXPECT_TRUE(state["clearance"].is_null());
    EXPECT_EQ(state["safe_z"], 5.0);
    EXPECT_EQ(state["material"], "Oak");
    EXPECT_EQ(state["machine_id"], project.machine()->id.to_string());

    project.set_entry_strategy(prop::EntryStrategy::none());
    EXPECT_EQ(json::to_text(opened.state_value()["entry_strategy"]),
              R"({"type":"plunge","ramp_angle":null})");
}

TEST(ProjectState, PartRecords) {
    Opened opened;
    // Paths are ordered by the id's halves as signed numbers. The first half 0xf000000000004000
    // has its top bit set and is negative, so this id sorts before zero_id, although the map below
    // lists zero_id first.
    const Uuid f_id = id_of("f0000000-0000-4000-8000-000000000000");
    const Uuid zero_id = id_of("00000000-0000-4000-8000-00000000000f");
    auto base =
        std::make_shared<part::BasePart>(Uuid::new_v4(), "Panel",
                                         part::PathMap{{zero_id, square(zero_id, "b", 0, 0, 5)},
                                                       {f_id, square(f_id, "a", 0, 0, 8)}});
    auto moved = *part::TransformPart::create(base, "Move", part::Pivot::custom(0, 0), 0, 0, 1, 0);
    auto flipped =
        part::FlipPart::create(moved, "Mirror", part::Pivot::custom(1, 2), part::FlipAxis::X);
    // Calls the record builder directly, with no project or session, so the source is whatever is
    // passed in here.
    const auto record =
        records::part_to_value(records::part_record(*flipped, records::PartSourceDto{"dxf", {}}));
    // Modifiers do not create new ids: the flip, the transform and the plain part all report the
    // same one.
    EXPECT_EQ(record["id"], base->id().to_string());
    EXPECT_EQ(record["base"]["id"], base->id().to_string());
    EXPECT_EQ(record["base"]["base"]["id"], base->id().to_string());
    EXPECT_EQ(record["source"]["kind"], "dxf");
    // The source appears on the outermost record only; the nested bases leave it null.
    EXPECT_TRUE(record["base"]["source"].is_null());
    EXPECT_TRUE(record["base"]["base"]["source"].is_null());
    EXPECT_TRUE(record["base"]["base"]["modifier"].is_null());
    EXPECT_TRUE(record["base"]["base"]["base"].is_null());
    EXPECT_EQ(json::to_text(record["modifier"]),
              R"({"type":"flip","label":"Mirror","enabled":true,)"
              R"("pivot":{"anchor":null,"x":1.0,"y":2.0},"axis":"X"})");
    EXPECT_EQ(json::to_text(record["base"]["modifier"]),
              R"({"type":"transform","label":"Move","enabled":true,"translate_x":0.0,)"
              R"("translate_y":0.0,"scale":1.0,"rotation":0.0,)"
              R"("pivot":{"anchor":null,"x":0.0,"y":0.0}})");
    // Map order: the id beginning with f is a negative first half.
    EXPECT_EQ(record["path_ids"], (ordered_json::array({f_id.to_string(), zero_id.to_string()})));

    auto empty = std::make_shared<part::BasePart>(Uuid::new_v4(), "Empty");
    std::string text;
    records::part_to_json(text, records::part_record(*empty, std::nullopt));
    // An empty part must report a box of zeros, since the infinities of an unset box would come
    // out as null. The closing brace straight after height also shows that a part record on its
    // own has no "paths" key, unlike a part inside the project state.
    EXPECT_NE(text.find(R"("bbox":{"min_x":0.0,"min_y":0.0,"max_x":0.0,"max_y":0.0},)"
                        R"("width":0.0,"height":0.0})"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(R"("source":null,"modifier":null,"base":null,"path_ids":[])"),
              std::string::npos);

    auto inner = square(Uuid::new_v4(), std::nullopt, 0, 0, 10);
    auto dogbone = *path::DogbonePath::create(inner, path::DogboneStyle::LongWall, 6.0,
                                              path::CutSide::Outside);
    const auto path_record = records::path_to_value(records::path_dto(*dogbone));
    // The modified path and its base share an id, so a reader must tell them apart by the
    // modifier, which is null on the base.
    EXPECT_EQ(path_record["base"]["id"], path_record["id"]);
    EXPECT_EQ(path_record["modifier"]["style"], "LONG_WALL");
    EXPECT_EQ(path_record["modifier"]["cut_side"], "OUTSIDE");
    EXPECT_TRUE(path_record["base"]["modifier"].is_null());
    EXPECT_TRUE(path_record["base"]["name"].is_null());
}

TEST(ProjectState, PartSourcesComeFromTheSession) {
    Opened opened;
    auto imported = std::make_shared<part::BasePart>(Uuid::new_v4(), "Imported");
    auto loaded = std::make_shared<part::BasePart>(Uuid::new_v4(), "Loaded");
    opened.project->add_part(imported);
    opened.project->add_part(loaded);
    {
        std::lock_guard lock(opened.registered.session->part_sources_mutex);
        // Only the first part gets an entry. A known kind without a file gives an object with a
        // null origin_path, while a part with no entry gives a null source; the two checks below
        // keep these cases apart.
        opened.registered.session->part_sources[imported->id()] = {"dxf", std::nullopt};
    }
    const ordered_json state = opened.state_value();
    EXPECT_EQ(state["parts"][0]["source"],
              (ordered_json{{"kind", "dxf"}, {"origin_path", nullptr}}));
    EXPECT_TRUE(state["parts"][1]["source"].is_null());
    EXPECT_EQ(state["parts"][1]["paths"], ordered_json::array());
}

// A session with one operation that uses most of what a record can resolve: an edge, two islands,
// a preset and its own entry strategy. The ids are declared before part because its initialiser
// reads them.
struct Machining {
    Opened opened;
    Uuid edge_id = id_of("60000000-0000-4000-8000-000000000006");
    Uuid island_id = id_of("70000000-0000-4000-8000-000000000007");
    Uuid kept_island_id = id_of("80000000-0000-4000-8000-000000000008");
    std::shared_ptr<part::BasePart> part = std::make_shared<part::BasePart>(
        Uuid::new_v4(), "Board",
        part::PathMap{{edge_id, square(edge_id, "edge", 0, 0, 50)},
                      {island_id, square(island_id, "hole", 10, 10, 5)},
                      {kept_island_id, square(kept_island_id, "slot", 30, 30, 5)}});
    std::shared_ptr<RecordKind> contour = RecordKind::create("Outline");

    Machining() {
        auto& project = *opened.project;
        project.add_part(part);
        auto preset = rid_uri::tool::ToolPreset::create(Uuid::new_v4(), "Quarter", std::nullopt,
                                                        nullptr, std::nullopt);
        // auto makes a local copy of the fields, so the new depth reaches the preset only through
        // set_fields(). The operation itself gets no depth, which leaves 2.5 as a value it can
        // only resolve from the preset.
        auto fields = preset->fields();
        fields.depth_of_cut = 2.5;
        preset->set_fields(fields);
        project.add_tool_preset(preset);
        contour->core().set_tool_preset_id(preset->id());
        contour->core().set_edge_id(edge_id);
        contour->core().set_island_ids({island_id, kept_island_id});
        contour->core().set_entry_strategy(prop::EntryStrategy::ramp(3.0));
        // EXPECT_TRUE rather than ASSERT_TRUE, because the ASSERT macros contain a return with a
        // value type that a constructor cannot use.
        EXPECT_TRUE(project.root_group()->add_child(contour));
        contour->set_project(project.shared_from_this());
    }
};

TEST(OperationRecords, PropertiesEdgesAndViews) {
    Machining m;
    // Only a warning at first. The record's validation list must stay empty, since it carries
    // critical issues alone.
    m.contour->found = {rid_uri::check::ValidationIssue::create(rid_uri::check::Severity::Warning,
                                                                "Outline", "Feed is high")};
    m.contour->holder.emplace();
    op::Tabs tabs;
    tabs.mode = op::TabMode::Manual;
    tabs.width = 4;
    tabs.height = 1.5;
    // In manual mode the count follows the positions: three points give a count of 3, though no
    // count is set here.
    tabs.manual_positions = {{1, 2, 0}, {3, 4, 0}, {5, 6, 0}};
    m.contour->holder->value = tabs;
    // The settings exist but hold no surface and no image, so both "attached" flags are expected
    // to be false, not missing.
    m.contour->surface = std::make_unique<op::SurfaceFinishSettings>(m.contour->core().events());
    // Copies the record out of the temporary state. This first read also fills the cache, which
    // matters for the second half of the test.
    ordered_json record = record_of(m.opened.state_value(), m.contour->id().to_string());

    EXPECT_EQ(record["type"], "record_kind");
    // A child of the root group has no parent id; the root is not shown to clients as a group.
    EXPECT_TRUE(record["parent_group_id"].is_null());
    // The kind's descriptors, then its extra ones; a repeated name keeps its
    // place; no "complex:" key.
    EXPECT_EQ(keys_of(record["properties"]),
              (std::vector<std::string>{"depthOfCut", "direction", "rpm"}));
    // properties holds what the operation sets itself, resolved what applies in the end. Depth is
    // null in the first and 2.5, from the preset, in the second.
    EXPECT_TRUE(record["properties"]["depthOfCut"].is_null());
    EXPECT_EQ(record["resolved"]["depthOfCut"], 2.5);
    EXPECT_EQ(record["resolved"]["direction"], "CLIMB");
    EXPECT_EQ(json::to_text(record["op_entry_strategy"]), R"({"type":"ramp","ramp_angle":3.0})");
    EXPECT_EQ(record["edge"]["path_id"], m.edge_id.to_string());
    EXPECT_EQ(record["edge"]["part_id"], m.part->id().to_string());
    EXPECT_EQ(record["islands"].size(), 2u);
    EXPECT_EQ(record["validation"], ordered_json::array());
    EXPECT_EQ(record["tabs"]["count"], 3);
    EXPECT_EQ(record["tabs"]["positions"].size(), 3u);
    EXPECT_FALSE(record["surface_attached"].get<bool>());
    EXPECT_FALSE(record["image_attached"].get<bool>());
    EXPECT_TRUE(record["selector"].is_null());
    // Null means there is no selector. A selector that matches nothing gives an empty array
    // instead, as checked at the end of this test.
    EXPECT_TRUE(record["matched_paths"].is_null());

    // A deleted edge path and a deleted island, a critical issue, a selector
    // that matches nothing.
    auto remaining = std::make_shared<part::BasePart>(
        m.part->id(), "Board",
        part::PathMap{{m.kept_island_id, square(m.kept_island_id, "slot", 30, 30, 5)}});
    // The replacement has the same part id but only the "slot" path. The operation still stores
    // the ids of the edge and of both islands, so two of them now point at nothing.
    m.opened.project->remove_part(*m.part);
    m.opened.project->add_part(remaining);
    m.contour->found.push_back(rid_uri::check::ValidationIssue::create(
        rid_uri::check::Severity::Critical, "Outline", "No tool preset assigned"));
    m.contour->core().set_path_selector(rid_uri::selector::PathSelector{.name_include = "zz*"});
    // The changes above went straight to the engine objects. The event makes the session drop the
    // cached record; without it the next read could return the one built earlier.
    m.opened.publish(core::ProjectEvent(ev::PartDeleted{m.part->id().to_string()}));
    record = record_of(m.opened.state_value(), m.contour->id().to_string());
    // A lost edge becomes null, while a lost island is left out of the list and the surviving one
    // stays.
    EXPECT_TRUE(record["edge"].is_null());
    EXPECT_EQ(record["islands"],
              (ordered_json::array({{{"part_id", m.part->id().to_string()},
                                     {"path_id", m.kept_island_id.to_string()}}})));
    // The warning is still in found. Only the critical issue is listed, and only by its message.
    EXPECT_EQ(record["validation"], (ordered_json::array({"No tool preset assigned"})));
    EXPECT_EQ(record["matched_paths"], ordered_json::array());
}

TEST(OperationRecords, PropertyValuesAsJson) {
    // Edge cases sit among the plain ones: a whole double keeps its ".0", infinity becomes null,
    // and the invalid byte 0xff becomes U+FFFD, the bytes EF BF BD. The space after \xff and \xBD
    // ends the escape; without it the "b" of "byte" would be read as another hex digit.
    const struct {
        prop::PropertyValue value;
        const char* text;
    } cases[] = {
        {prop::PropertyValue::of_bool(true), "true"},
        {prop::PropertyValue::of_int(-7), "-7"},
        {prop::PropertyValue::of_double(3), "3.0"},
        {prop::PropertyValue::of_double(std::numeric_limits<double>::infinity()), "null"},
        {prop::PropertyValue::of_text("oak"), R"("oak")"},
        {prop::PropertyValue::of_text("bad \xff byte"), "\"bad \xEF\xBF\xBD byte\""},
        {prop::PropertyValue::of_direction(prop::CutDirection::Conventional), R"("CONVENTIONAL")"},
        {prop::PropertyValue::of_coolant(prop::Coolant::Mist), R"("MIST")"},
        {prop::PropertyValue::of_laser_mode(prop::LaserMode::Engrave), R"("ENGRAVE")"},
        {prop::PropertyValue::of_entry(prop::EntryStrategy::laser()),
         R"({"type":"plunge","ramp_angle":null})"},
        {prop::PropertyValue::of_entry(prop::EntryStrategy::helix(2.5)),
         R"({"type":"helix","ramp_angle":2.5})"},
        {prop::PropertyValue::of_enum("ARC"), R"("ARC")"},
    };
    for (const auto& c : cases) {
        // The replacement of bad bytes has to happen in this call, not in to_text(): dump() throws
        // on invalid UTF-8 by default, so an untouched byte would fail the last check.
        const ordered_json value = records::property_value_to_json(c.value);
        EXPECT_EQ(json::to_text(value), c.text);
        // Every value can be dumped by the JSON library too.
        EXPECT_NO_THROW(value.dump());
    }
}

TEST(GroupRecords, DepthFirstListWithOverrides) {
    Opened opened;
    auto root = opened.project->root_group();
    auto a = op::OperationGroup::create("A");
    auto a1 = op::OperationGroup::create("A1");
    auto b = op::OperationGroup::create("B");
    auto inside = RecordKind::create("Inside");
    // The tree is root with A and B, and A with "Inside" and A1. Placing an operation before a
    // subgroup shows that child order is kept across both kinds.
    ASSERT_TRUE(root->add_child(a));
    ASSERT_TRUE(a->add_child(inside));
    ASSERT_TRUE(a->add_child(a1));
    ASSERT_TRUE(root->add_child(b));
    a->core().set_entry_strategy(prop::EntryStrategy::helix(2.5));
    a->core().set_coolant(prop::Coolant::Air);
    a->set_expanded(true);

    const ordered_json state = opened.state_value();
    std::vector<std::string> order;
    for (const auto& group : state["groups"])
        order.push_back(group["id"]);
    // The list holds groups only, each followed by its subgroups before its next sibling: A, A1,
    // B. The root is left out.
    EXPECT_EQ(order, (std::vector<std::string>{a->id().to_string(), a1->id().to_string(),
                                               b->id().to_string()}));
    const auto& first = state["groups"][0];
    // Direct children only, operations and groups mixed, in the order they were added.
    EXPECT_EQ(first["child_ids"],
              (ordered_json::array({inside->id().to_string(), a1->id().to_string()})));
    EXPECT_EQ(json::to_text(first["entry_strategy"]), R"({"type":"helix","ramp_angle":2.5})");
    EXPECT_EQ(first["coolant"], "AIR");
    // A setting the group does not override is null, in contrast to the coolant and entry strategy
    // set above.
    EXPECT_TRUE(first["depth_of_cut"].is_null());
    EXPECT_TRUE(first["expanded"].get<bool>());
    // The side key is absent, not null, for an ordinary group.
    EXPECT_FALSE(first.contains("side"));

    // Operations: every node in pre-order; a child of a group carries its id.
    std::vector<std::string> nodes;
    for (const auto& record : state["operations"])
        nodes.push_back(record["id"]);
    EXPECT_EQ(nodes, (std::vector<std::string>{a->id().to_string(), inside->id().to_string(),
                                               a1->id().to_string(), b->id().to_string()}));
    // Groups appear in this list as well as in "groups", here with type "group" and an empty
    // properties object.
    EXPECT_EQ(state["operations"][0]["type"], "group");
    EXPECT_EQ(state["operations"][0]["properties"], ordered_json::object());
    EXPECT_TRUE(state["operations"][0]["parent_group_id"].is_null());
    // Index 2 is A1, so a nested group also names its parent.
    EXPECT_EQ(state["operations"][2]["parent_group_id"], a->id().to_string());
}

TEST(OperationRecordCache, RecordsAreBuiltOncePerChange) {
    Machining m;
    auto group = op::OperationGroup::create("Group");
    auto other = RecordKind::create("Other");
    auto grouped = RecordKind::create("Grouped");
    auto& root = *m.opened.project->root_group();
    ASSERT_TRUE(root.add_child(other));
    ASSERT_TRUE(root.add_child(group));
    ASSERT_TRUE(group->add_child(grouped));
    auto& cache = m.opened.registered.session->operation_cache();

    // The second read must give the same text without building again, so each count stays at 1.
    // The cache then holds four records: the outline, "Other", the group and "Grouped".
    const auto first = m.opened.state_text();
    EXPECT_EQ(m.opened.state_text(), first);
    EXPECT_EQ(m.contour->builds.load(), 1);
    EXPECT_EQ(other->builds.load(), 1);
    EXPECT_EQ(grouped->builds.load(), 1);
    EXPECT_EQ(cache.record_count(), 4u);

    m.opened.publish(
        core::ProjectEvent(ev::OperationPropertiesChanged{grouped->id().to_string(), {}, {}}));
    // A change to an operation drops its own record and that of the group around it. Siblings
    // outside the group keep theirs.
    EXPECT_FALSE(cache.record(grouped->id().to_string()));
    EXPECT_FALSE(cache.record(group->id().to_string()));
    EXPECT_TRUE(cache.record(other->id().to_string()));
    EXPECT_TRUE(cache.record(m.contour->id().to_string()));
    // Called only to make the cache refill; the text is not needed. Afterwards just "Grouped" has
    // a second build.
    std::ignore = m.opened.state_text();
    EXPECT_EQ(grouped->builds.load(), 2);
    EXPECT_EQ(other->builds.load(), 1);
    EXPECT_EQ(m.contour->builds.load(), 1);

    // A selector's matches follow the parts once a part event empties the cache.
    m.contour->core().set_path_selector(rid_uri::selector::PathSelector{.name_include = "new*"});
    m.opened.publish(
        core::ProjectEvent(ev::OperationSelectorChanged{m.contour->id().to_string(), {}}));
    // This read caches an empty match list, which the next steps depend on.
    EXPECT_EQ(record_of(m.opened.state_value(), m.contour->id().to_string())["matched_paths"],
              ordered_json::array());
    const Uuid fresh = Uuid::new_v4();
    auto added = std::make_shared<part::BasePart>(
        Uuid::new_v4(), "Added", part::PathMap{{fresh, square(fresh, "new 1", 0, 0, 4)}});
    // Added without an event on purpose. "new 1" fits "new*", yet the next read must still give
    // the cached empty list, because the cache reacts to events and not to the engine itself.
    m.opened.project->add_part(added);
    EXPECT_EQ(record_of(m.opened.state_value(), m.contour->id().to_string())["matched_paths"],
              ordered_json::array());
    // Now the part event is published, the selector runs again and the new path is found.
    m.opened.publish(core::ProjectEvent(ev::PartImported{added->id().to_string(), {}, {}}));
    EXPECT_EQ(record_of(m.opened.state_value(), m.contour->id().to_string())["matched_paths"],
              (ordered_json::array(
                  {{{"part_id", added->id().to_string()}, {"path_id", fresh.to_string()}}})));
}

TEST(GetProject, AnswersTheStateWithItsRevision) {
    Opened opened;
    server::ApiRequest request;
    request.params = {{"id", "p_000000000000"}};
    auto missing = http::project::get_project(*opened.registry, request);
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, R"({"code":"not_found","message":"no such project: p_000000000000"})");

    // The events name no real operation; they serve to raise the revision, by one each, from 0 to
    // 2.
    opened.publish(core::ProjectEvent(ev::OperationRenamed{"x", "y"}));
    opened.publish(core::ProjectEvent(ev::OperationRenamed{"x", "z"}));
    request.params = {{"id", opened.registered.id}};
    auto found = http::project::get_project(*opened.registry, request);
    EXPECT_EQ(found.status, 200);
    // The route must send exactly what the compact writer gives. Reading does not change the
    // state, so building it again for the comparison yields the same text.
    EXPECT_EQ(found.body, opened.state_text());
    // The revision travels twice, as header text "2" and as a number in the body, and both must
    // agree.
    EXPECT_EQ(found.headers, (std::vector<server::Header>{{"Content-Type", "application/json"},
                                                          {"X-Project-Revision", "2"}}));
    EXPECT_EQ(ordered_json::parse(found.body)["revision"], 2);
}

}  // namespace
}  // namespace velloran_server::project_state_test
