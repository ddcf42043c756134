/*
 * Checks the settings objects of the operation kinds through their common interface: the key
 * lists, the reading, writing and resolving of values, and the change events that a write fires.
 * Most tests build one Kinds, whose settings share a single OperationCore, so a Recorder on that
 * core sees the writes of all of them in order. Table-driven tests cover the key lists, the
 * refused writes and the pass counts, while the others run a sequence in which later lines depend
 * on the values stored by earlier ones. Where a value comes from a tool preset, a group or the
 * stock, the test first builds a project and links the core to it.
 */
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rid_uri/generation/generation_state.hpp"
#include "rid_uri/operation/bore/bore_settings.hpp"
#include "rid_uri/operation/chamfer/chamfer_settings.hpp"
#include "rid_uri/operation/contour/contour_settings.hpp"
#include "rid_uri/operation/drill/drill_settings.hpp"
#include "rid_uri/operation/laser/image_settings.hpp"
#include "rid_uri/operation/laser/line_kind_settings.hpp"
#include "rid_uri/operation/operation_group.hpp"
#include "rid_uri/operation/pins/pin_settings.hpp"
#include "rid_uri/operation/surface/surface_settings.hpp"
#include "rid_uri/operation/vcarve/vcarve_settings.hpp"
#include "rid_uri/project/project.hpp"

namespace rid_uri::operation::kind_settings_test {
namespace {

using lib_base::Uuid;
using property::OptionalValue;
using property::PropertyValue;

// Copies the views into owned strings, so that the lists compare directly with the expected string
// vectors and print readably when a test fails.
std::vector<std::string> names_of(const std::vector<std::string_view>& keys) {
    return {keys.begin(), keys.end()};
}

// Keeps the descriptors in their given order, so a comparison with a key list fails on a changed
// order as well as on a missing name.
std::vector<std::string> descriptor_names(const std::vector<property::PropertyDescriptor>& list) {
    std::vector<std::string> names;
    for (const auto& d : list) {
        names.push_back(d.name);
    }
    return names;
}

// Every kind's settings over one core, as the operation would hold them.
struct Kinds {
    // Must stay the first member: C++ initialises members in declaration order, and the ones below
    // take this core or its events in their initialisers. Moved down, they would bind to an object
    // not yet constructed.
    OperationCore core{Uuid::new_v4(), "Op"};
    // Two forms of construction follow. Kinds given only the events can report changes; those
    // given the whole core also resolve values from the project, preset, parent or end depth that
    // the tests set on it.
    DrillSettings drill{core.events()};
    BoreSettings bore;
    ChamferSettings chamfer{core.events()};
    VCarveSettings vcarve{core.events()};
    ContourSettings contour{core};
    LaserFillSettings fill{core};
    LaserEngraveSettings engrave{core};
    LaserContourSettings laser_contour{core};
    LaserRasterSettings raster{core.events()};
    LaserHalftoneSettings halftone{core.events()};
    LaserStipplingSettings stippling{core.events()};
    PinHolesSettings pin_holes{core.events()};
    PinCheckSettings pin_check{core.events()};
    PauseSettings pause{core.events()};
    SurfaceFinishSettings finish{core.events()};
    SurfaceRoughingSettings roughing{core.events()};
};

// Collects change events in the order they fire. One recorder covers all the settings in a Kinds,
// because they report through the same core.
struct Recorder {
    std::vector<property::PropertyChangeEvent> seen;
    explicit Recorder(OperationCore& core) {
        // The listener captures this, so a Recorder must not be copied or moved in place of the
        // registered one, and it has to be alive whenever the core fires. The tests declare it
        // after the Kinds and write only while both exist.
        core.events().add_listener(
            std::nullopt, [this](const property::PropertyChangeEvent& e) { seen.push_back(e); });
    }
    // Gives the event names alone, repeats included, so a test can check both which writes fired
    // and how often.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : seen) {
            out.push_back(e.name);
        }
        return out;
    }
};

TEST(KindSettings, KeyListsPerKind) {
    Kinds k;
    // Each row refers to a settings object inside k rather than owning it, so the rows are valid
    // only while k lives.
    struct Row {
        const char* kind;
        OperationSettings& settings;
        std::vector<std::string> keys;
        std::vector<std::string> nullable;
        std::vector<std::string> resolved;
        std::vector<std::string> extra;
    };
    // The columns after the settings are the keys, the keys that may be cleared, the keys that
    // answer resolved(), and the further descriptors shown beside them. The nullable and resolved
    // names are subsets of the keys, while the extra names are not among them. A new key therefore
    // needs an entry in the key column and, where it applies, in the next two, at the same
    // position as in the code.
    const std::vector<Row> rows{
        {"drill",
         k.drill,
         {"peckDepth"},
         {"peckDepth"},
         {},
         {"depthOfCut", "stepover", "direction", "finishPass", "springPass", "clearShoulders",
          "coolant"}},
        {"bore", k.bore, {}, {}, {}, {"finishPass", "clearShoulders", "coolant"}},
        {"chamfer", k.chamfer, {"chamferDepth", "side"}, {}, {}, {}},
        {"vcarve",
         k.vcarve,
         {"flatBottom", "floorStepover", "toleranceMode", "zTolerance", "maxZRaise",
          "significanceThreshold"},
         {"floorStepover", "zTolerance", "maxZRaise", "significanceThreshold"},
         {},
         {}},
        {"contour",
         k.contour,
         {"side", "offset", "descent"},
         {},
         {"side", "offset", "descent"},
         {}},
        {"laser fill",
         k.fill,
         {"power", "hatchAngle", "lineSpacing", "numPasses", "zStep", "overscanDistance",
          "laserSpeed", "fillPattern", "concentricBelow", "pulseMs"},
         {"lineSpacing", "numPasses", "zStep", "pulseMs"},
         {"power", "numPasses", "zStep"},
         {"endDepth", "vFeedRate", "rpm"}},
        {"laser engrave",
         k.engrave,
         {"power", "numPasses", "zStep", "laserSpeed"},
         {"numPasses", "zStep"},
         {"power", "numPasses", "zStep"},
         {"endDepth", "vFeedRate", "depthOfCut", "stepover", "rpm", "direction", "finishPass",
          "springPass", "clearShoulders", "coolant"}},
        {"laser contour",
         k.laser_contour,
         {"power", "numPasses", "cutDepthPerPass", "extraPasses", "zStep", "offset", "side",
          "laserSpeed"},
         {"numPasses", "cutDepthPerPass", "extraPasses", "zStep", "offset"},
         {"power", "numPasses", "zStep"},
         {"vFeedRate", "depthOfCut", "stepover", "rpm", "direction", "finishPass", "springPass",
          "clearShoulders", "coolant"}},
        {"laser raster",
         k.raster,
         {"minPower", "maxPower", "dpmm", "bidirectional"},
         {},
         {},
         {"endDepth", "vFeedRate", "rpm"}},
        {"laser halftone",
         k.halftone,
         {"power", "dpmm", "ditherMethod", "bidirectional"},
         {},
         {"power"},
         {"endDepth", "vFeedRate", "rpm"}},
        {"laser stippling",
         k.stippling,
         {"power", "dpmm", "relaxationIterations", "minPulseMs", "maxPulseMs"},
         {},
         {"power"},
         {"endDepth", "vFeedRate", "rpm"}},
        {"pin holes",
         k.pin_holes,
         {"overcut", "power", "passes"},
         {"overcut", "power", "passes"},
         {},
         {"stepover", "coolant"}},
        {"pin check", k.pin_check, {"power", "message"}, {"power", "message"}, {}, {"coolant"}},
        {"pause", k.pause, {"message"}, {"message"}, {"message"}, {}},
        {"surface finish",
         k.finish,
         {"translateZ", "sampleStep", "scanAlongX", "steepAngleThreshold", "scallopHeight"},
         {},
         {},
         {}},
        {"surface roughing",
         k.roughing,
         {"translateZ", "finishAllowance", "sliceStep"},
         {},
         {},
         {}},
    };
    // The comparisons are order-sensitive. The kind is streamed into each one because the loop
    // would otherwise not tell which row failed.
    for (const Row& r : rows) {
        EXPECT_EQ(names_of(r.settings.keys()), r.keys) << r.kind;
        EXPECT_EQ(names_of(r.settings.nullable_keys()), r.nullable) << r.kind;
        EXPECT_EQ(names_of(r.settings.resolved_keys()), r.resolved) << r.kind;
        EXPECT_EQ(descriptor_names(r.settings.extra_descriptors()), r.extra) << r.kind;
    }

    using Names = std::vector<std::string>;
    // Enum keys answer with their accepted names in a fixed order. The lists differ per kind even
    // for the same key: "side" takes ON_LINE for a contour but not for a chamfer.
    EXPECT_EQ(k.chamfer.values("side"), (Names{"OUTSIDE", "INSIDE"}));
    EXPECT_EQ(k.vcarve.values("toleranceMode"), (Names{"STRICT", "NORMAL", "SMOOTH", "CUSTOM"}));
    EXPECT_EQ(k.contour.values("side"), (Names{"OUTSIDE", "ON_LINE", "INSIDE"}));
    EXPECT_EQ(k.contour.values("descent"), (Names{"HELIX", "STEPPED"}));
    EXPECT_EQ(k.fill.values("fillPattern"), (Names{"RASTER", "CONCENTRIC", "AUTO"}));
    EXPECT_EQ(k.fill.values("laserSpeed"), (Names{"AS_SET", "FASTEST"}));
    EXPECT_EQ(k.laser_contour.values("side"), (Names{"OUTSIDE", "ON_LINE", "INSIDE"}));
    EXPECT_EQ(k.halftone.values("ditherMethod"),
              (Names{"NONE", "FLOYD_STEINBERG", "ATKINSON", "ORDERED"}));
    // A key that is not an enum answers with no list at all, which a caller can tell apart from an
    // empty one.
    EXPECT_EQ(k.fill.values("power"), std::nullopt);
    EXPECT_EQ(k.raster.values("minPower"), std::nullopt);

    // Each kind describes exactly its own keys (the contour adds its tabs).
    EXPECT_EQ(descriptor_names(ContourSettings::own_descriptors()),
              (Names{"side", "offset", "descent", "tabs"}));
    EXPECT_EQ(descriptor_names(LaserFillSettings::own_descriptors()), names_of(k.fill.keys()));
    // Like the contour, the laser contour describes "tabs" although it is not one of its settings
    // keys. It is appended here because the descriptor comes last.
    Names laser_contour = names_of(k.laser_contour.keys());
    laser_contour.push_back("tabs");
    EXPECT_EQ(descriptor_names(LaserContourSettings::own_descriptors()), laser_contour);
    EXPECT_EQ(descriptor_names(VCarveSettings::own_descriptors()), names_of(k.vcarve.keys()));
    EXPECT_EQ(descriptor_names(LaserStipplingSettings::own_descriptors()),
              names_of(k.stippling.keys()));
    EXPECT_EQ(descriptor_names(SurfaceFinishSettings::own_descriptors()),
              names_of(k.finish.keys()));
    EXPECT_EQ(descriptor_names(PinCheckSettings::own_descriptors()), names_of(k.pin_check.keys()));
    // Descriptors are picked by position, and the comparison above has just fixed that order: 0 is
    // "power" and 1 is "message". These defaults live in the descriptors only; get() on a new pin
    // check still answers unset for both keys.
    const auto check = PinCheckSettings::own_descriptors();
    EXPECT_EQ(check[0].default_value, PropertyValue::of_int(60));
    EXPECT_EQ(check[1].default_value,
              PropertyValue::of_text(
                  "Check each ring sits evenly round its pin hole. If not, re-zero and restart."));
    EXPECT_EQ(ChamferSettings::own_descriptors()[1].doc,
              "INSIDE / OUTSIDE — which side of the edge to chamfer");
}

TEST(KindSettings, RefusedWritesChangeNothing) {
    Kinds k;
    // Attached before the first write, so an event from any refusal in the table would be caught.
    Recorder rec(k.core);
    // One write that must fail, with the exact message expected. A value of std::nullopt stands
    // for an attempt to clear the key.
    struct Refusal {
        OperationSettings& settings;
        const char* key;
        OptionalValue value;
        const char* message;
    };
    // The rows pin down the conversion rules. Enum names are case-sensitive, so "fastest" fails
    // where "FASTEST" passes. A double is not taken for an integer, even 2.0, and integers beyond
    // 32 bits, such as 3000000000, are refused; 4294967296 is refused for a number key too.
    // Conversion comes before the range check, which is why the integer -1 is reported as -1.0.
    const std::vector<Refusal> refusals{
        {k.fill, "laserSpeed", PropertyValue::of_text("fastest"),
         "setLaserSpeed does not accept enum value fastest"},
        {k.fill, "fillPattern", std::nullopt, "fillPattern cannot be cleared"},
        {k.fill, "fillPattern", PropertyValue::of_double(1.0),
         "fillPattern must be an enum name string"},
        {k.fill, "power", std::nullopt, "power cannot be cleared"},
        {k.fill, "numPasses", PropertyValue::of_double(2.0), "numPasses must be an integer"},
        {k.fill, "numPasses", PropertyValue::of_int(3000000000), "numPasses must be an integer"},
        {k.engrave, "laserSpeed", PropertyValue::of_text("TURBO"),
         "setLaserSpeed does not accept enum value TURBO"},
        {k.laser_contour, "side", std::nullopt, "side cannot be cleared"},
        {k.halftone, "ditherMethod", std::nullopt, "ditherMethod cannot be cleared"},
        {k.raster, "maxPower", PropertyValue::of_int(3000000000), "maxPower must be an integer"},
        {k.chamfer, "side", PropertyValue::of_text("ON_LINE"),
         "setSide does not accept enum value ON_LINE"},
        {k.chamfer, "chamferDepth", std::nullopt, "chamferDepth cannot be cleared"},
        {k.contour, "offset", std::nullopt, "offset cannot be cleared"},
        {k.contour, "descent", PropertyValue::of_text("helix"),
         "setDescent does not accept enum value helix"},
        {k.vcarve, "toleranceMode", PropertyValue::of_text("strict"),
         "setToleranceMode does not accept enum value strict"},
        {k.vcarve, "flatBottom", std::nullopt, "flatBottom cannot be cleared"},
        {k.drill, "peckDepth", PropertyValue::of_int(4294967296), "peckDepth must be a number"},
        {k.finish, "steepAngleThreshold", PropertyValue::of_double(90.5),
         "steepAngleThreshold must be in (0, 90], got 90.5"},
        {k.finish, "steepAngleThreshold", PropertyValue::of_double(0.0),
         "steepAngleThreshold must be in (0, 90], got 0.0"},
        {k.finish, "sampleStep", PropertyValue::of_double(0.0),
         "sampleStep must be positive, got 0.0"},
        {k.finish, "scallopHeight", PropertyValue::of_double(-0.1),
         "scallopHeight must be >= 0, got -0.1"},
        {k.finish, "scanAlongX", PropertyValue::of_double(1.0), "scanAlongX must be a boolean"},
        {k.finish, "translateZ", std::nullopt, "translateZ cannot be cleared"},
        {k.roughing, "sliceStep", PropertyValue::of_int(-1),
         "sliceStep must be positive, got -1.0"},
        {k.roughing, "finishAllowance", PropertyValue::of_double(-0.1),
         "finishAllowance must be >= 0, got -0.1"},
        {k.pin_holes, "passes", PropertyValue::of_double(2.0), "passes must be an integer"},
        {k.pin_check, "message", PropertyValue::of_double(1.0), "message must be text"},
        {k.pause, "message", PropertyValue::of_int(1), "message must be text"},
        {k.bore, "peckDepth", PropertyValue::of_double(1.0), "unknown property: peckDepth"},
    };
    for (const Refusal& r : refusals) {
        // Read before the write, so the check does not depend on what each kind starts with. The
        // bore row asks for a key the bore does not have; the read must then simply give the same
        // answer twice.
        const OptionalValue before = r.settings.get(r.key);
        auto result = r.settings.set(r.key, r.value);
        // ASSERT rather than EXPECT: had the write succeeded, there would be no error to read on
        // the next line.
        ASSERT_FALSE(result) << r.key;
        EXPECT_EQ(result.error(), CamError::invalid_argument(r.message));
        EXPECT_EQ(r.settings.get(r.key), before) << r.key;
    }
    // Checked once after the loop, since the recorder has listened to all the refusals together.
    EXPECT_TRUE(rec.seen.empty());
}

TEST(KindSettings, WritesStoreAndFire) {
    Kinds k;
    Recorder rec(k.core);
    // Conversions: an integer is taken for a number.
    ASSERT_TRUE(k.fill.set("zStep", PropertyValue::of_int(2)));
    // The integer 2 comes back as the double 2.0: the value is converted when it is stored, so
    // readers see one type for this key.
    EXPECT_EQ(k.fill.get("zStep"), PropertyValue::of_double(2.0));
    ASSERT_TRUE(k.fill.set("numPasses", std::nullopt));  // unset to unset still fires
    ASSERT_TRUE(k.fill.set("laserSpeed", PropertyValue::of_text("FASTEST")));
    // Text and enum forms of the same name count as equal, so this write succeeds but fires
    // nothing. That is why the five writes here leave four events.
    ASSERT_TRUE(k.fill.set("laserSpeed", PropertyValue::of_enum("FASTEST")));  // equal
    ASSERT_TRUE(k.fill.set("fillPattern", PropertyValue::of_text("AUTO")));
    EXPECT_EQ(k.fill.get("laserSpeed"), PropertyValue::of_enum("FASTEST"));
    EXPECT_EQ(k.fill.get("fillPattern"), PropertyValue::of_enum("AUTO"));
    // The fill pattern's event carries the names.
    EXPECT_EQ(rec.names(),
              (std::vector<std::string>{"zStep", "numPasses", "laserSpeed", "fillPattern"}));
    // Event 1 is the numPasses write, from unset to unset, so both sides are empty. Nullable keys
    // of this kind fire on a write even without a change, unlike the enum keys.
    EXPECT_FALSE(rec.seen[1].old_value || rec.seen[1].new_value);
    // Event 3 is the fillPattern write. Its old value shows that a new laser fill starts at
    // RASTER.
    EXPECT_EQ(*rec.seen[3].old_value->get<std::string>(), "RASTER");
    EXPECT_EQ(*rec.seen[3].new_value->get<std::string>(), "AUTO");

    // The chamfer side fires "chamferSide", once per change.
    rec.seen.clear();
    // Of these two equal writes only the first changes the side. The event name differs from the
    // key: a listener that compares names with "side" would miss a chamfer change.
    ASSERT_TRUE(k.chamfer.set("side", PropertyValue::of_text("INSIDE")));
    ASSERT_TRUE(k.chamfer.set("side", PropertyValue::of_text("INSIDE")));
    ASSERT_TRUE(k.chamfer.set("chamferDepth", PropertyValue::of_int(3)));
    EXPECT_EQ(rec.names(), (std::vector<std::string>{"chamferSide", "chamferDepth"}));
    EXPECT_EQ(k.chamfer.get("side"), PropertyValue::of_enum("INSIDE"));
    // The typed state holds the converted number, so the integer 3 written above reads as 3.0 here
    // too.
    EXPECT_EQ(k.chamfer.state().depth, 3.0);

    // A new laser contour has no side; the first setting fires, the same again not.
    rec.seen.clear();
    // Unset is only a starting state for this key: once a side is written it can be replaced, but
    // a write of std::nullopt is refused.
    EXPECT_EQ(k.laser_contour.get("side"), std::nullopt);
    ASSERT_TRUE(k.laser_contour.set("side", PropertyValue::of_text("OUTSIDE")));
    ASSERT_TRUE(k.laser_contour.set("side", PropertyValue::of_text("OUTSIDE")));
    EXPECT_EQ(rec.names(), (std::vector<std::string>{"side"}));
    // The old value is empty rather than a default side, so a listener must check it before
    // reading it.
    EXPECT_FALSE(rec.seen[0].old_value.has_value());

    // No range check where none is written: stored and answered unchanged.
    ASSERT_TRUE(k.stippling.set("minPulseMs", PropertyValue::of_int(50)));
    ASSERT_TRUE(k.raster.set("minPower", PropertyValue::of_int(900)));
    ASSERT_TRUE(k.halftone.set("power", PropertyValue::of_int(-5)));
    EXPECT_EQ(k.stippling.get("minPulseMs"), PropertyValue::of_int(50));
    EXPECT_EQ(k.raster.get("minPower"), PropertyValue::of_int(900));
    // resolved() also passes the stored value through as it is: a negative power is neither
    // clamped nor replaced by the default.
    EXPECT_EQ(k.halftone.resolved("power"), PropertyValue::of_int(-5));

    // Pins and pause: cleared keys fire with an unset new value; equal text nothing.
    rec.seen.clear();
    // Both keys start unset, although their descriptors carry a default; get() reports only what
    // has been stored.
    EXPECT_EQ(k.pin_check.get("power"), std::nullopt);
    EXPECT_EQ(k.pin_check.get("message"), std::nullopt);
    ASSERT_TRUE(k.pin_holes.set("overcut", PropertyValue::of_double(0.5)));
    // Clearing goes through set() with no value. It gives the second "overcut" event, whose new
    // value is checked below.
    ASSERT_TRUE(k.pin_holes.set("overcut", std::nullopt));
    ASSERT_TRUE(k.pause.set("message", PropertyValue::of_text("Flip the board")));
    ASSERT_TRUE(k.pause.set("message", PropertyValue::of_text("Flip the board")));
    EXPECT_EQ(rec.names(), (std::vector<std::string>{"overcut", "overcut", "message"}));
    EXPECT_FALSE(rec.seen[1].new_value.has_value());
    EXPECT_EQ(k.pause.message(), "Flip the board");

    // Surface writes are stored and fire their key, so generation follows.
    rec.seen.clear();
    // These values sit on the accepting side of the limits: 90.0 is allowed for the angle, whose
    // range excludes 0 but includes 90, and 0.0 is allowed for the finish allowance, which only
    // has to be non-negative. The integer 1 is stored as 1.0.
    ASSERT_TRUE(k.finish.set("sampleStep", PropertyValue::of_int(1)));
    ASSERT_TRUE(k.finish.set("steepAngleThreshold", PropertyValue::of_double(90.0)));
    ASSERT_TRUE(k.finish.set("translateZ", PropertyValue::of_double(-2.5)));
    ASSERT_TRUE(k.roughing.set("finishAllowance", PropertyValue::of_double(0.0)));
    EXPECT_EQ(rec.names(), (std::vector<std::string>{"sampleStep", "steepAngleThreshold",
                                                     "translateZ", "finishAllowance"}));
    EXPECT_EQ(k.finish.get("sampleStep"), PropertyValue::of_double(1.0));
    EXPECT_EQ(k.finish.get("translateZ"), PropertyValue::of_double(-2.5));
    // The snapshot must agree with get(), so a value written by key is also the one found in the
    // typed surface data.
    EXPECT_EQ(k.finish.surface().snapshot().translate_z, -2.5);
}

// A surface write reaches Root like any other change, so the project
// generates its toolpaths again.
TEST(KindSettings, SurfaceWriteSchedulesGeneration) {
    auto project = project::Project::create("P", "Oak", project::Vec3{300, 200, 12},
                                            project::Machine::create("M"));
    auto group = OperationGroup::create("Surfaces");
    // The group has to be in the project's tree before the write, because the event travels up
    // through its parents to reach the project.
    ASSERT_TRUE(project->root_group()->add_child(group));
    // Built directly on the group's events: the settings need only a core that is linked into the
    // tree, not a whole operation.
    SurfaceFinishSettings finish(group->core().events());
    // Read after the group is added, so that a request caused by adding it cannot be mistaken for
    // one caused by the write. The test asks only for a higher id, not for exactly one more.
    const uint64_t before = project->generation_state()->requested_id();
    ASSERT_TRUE(finish.set("sampleStep", PropertyValue::of_double(0.25)));
    EXPECT_GT(project->generation_state()->requested_id(), before);
}

// A new operation's seed is the same every time, so that a job made twice
// burns the same dots; an operation's own seed is kept.
TEST(KindSettings, StipplingSeedIsNotTheClock) {
    Kinds k;
    // A second, independent set: equal seeds in both show that the seed does not vary from one
    // construction to the next.
    Kinds again;
    EXPECT_EQ(k.stippling.settings().seed, kNewStipplingSeed);
    EXPECT_EQ(again.stippling.settings().seed, k.stippling.settings().seed);
    // An explicitly set seed replaces the starting one and is read back unchanged.
    k.stippling.set_seed(7);
    EXPECT_EQ(k.stippling.settings().seed, 7u);
}

// A project with a laser tool already added, for tests that resolve values through a preset. The
// third stock dimension, 6, is the thickness from which the pass counts are derived.
struct LaserProject {
    std::shared_ptr<project::Project> project = project::Project::create(
        "P", "Ply", project::Vec3{300, 200, 6}, project::Machine::create("M"));
    tool::SharedTool laser = tool::LaserTool::create(Uuid::new_v4(), "Diode",
                                                     tool::LaserSpec{"m", 0.1, 0.2, 1000, 2, 5});

    LaserProject() { project->add_tool(laser); }

    // Makes a preset for the laser and adds it to the project. Adding it matters because the tests
    // hand the core only the preset's id, which must then be found through the project. The fields
    // are set first, so the preset is complete when it enters the project.
    tool::SharedToolPreset preset(tool::PresetFields fields) {
        auto p = tool::ToolPreset::create(Uuid::new_v4(), "burn", laser->id(), laser, std::nullopt);
        p->set_fields(std::move(fields));
        project->add_tool_preset(p);
        return p;
    }
};

TEST(KindSettings, LaserValuesFromOwnPresetOrDefault) {
    LaserProject lp;
    Kinds k;
    // Nothing set anywhere: 255, one pass, Z step 0; engrave passes none.
    EXPECT_EQ(k.fill.resolved("power"), PropertyValue::of_int(255));
    EXPECT_EQ(k.fill.resolved("numPasses"), PropertyValue::of_int(1));
    EXPECT_EQ(k.fill.resolved("zStep"), PropertyValue::of_double(0.0));
    EXPECT_EQ(k.engrave.resolved("numPasses"), std::nullopt);

    // A group's preset reaches the operation; its own power wins.
    auto group = OperationGroup::create("G");
    // The core and the group each need the project, and the core needs the group as its parent.
    // The core gets no preset id of its own, so the values below can come only from the group's
    // preset.
    k.core.set_project(lp.project);
    k.core.set_parent(group);
    group->core().set_project(lp.project);
    tool::PresetFields fields;
    fields.power = 400;
    fields.num_passes = 2;
    group->core().set_tool_preset_id(lp.preset(fields)->id());
    // One preset serves both kinds, as they share the core. It replaces the fill's default of 255
    // with 400, and gives the engrave a pass count where it had none.
    EXPECT_EQ(k.fill.resolved("power"), PropertyValue::of_int(400));
    EXPECT_EQ(k.engrave.resolved("numPasses"), PropertyValue::of_int(2));
    // The stored value is looked at first: 300 wins over the preset's 400, which in turn wins over
    // the default 255.
    ASSERT_TRUE(k.fill.set("power", PropertyValue::of_int(300)));
    EXPECT_EQ(k.fill.resolved("power"), PropertyValue::of_int(300));
    EXPECT_EQ(k.fill.get("power"), PropertyValue::of_int(300));
}

TEST(KindSettings, LaserContourPassesAndZStep) {
    LaserProject lp;
    Kinds k;
    k.core.set_project(lp.project);
    // The preset has no fields set, so it links the tool to the core without supplying a pass
    // count that would disturb the cases below.
    k.core.set_tool_preset_id(lp.preset({})->id());
    ASSERT_EQ(k.core.end_depth(), std::nullopt);  // a laser has no end depth of its own

    ASSERT_TRUE(k.laser_contour.set("cutDepthPerPass", PropertyValue::of_double(1.5)));
    struct Case {
        std::optional<int32_t> extra;
        std::optional<int32_t> stored;
        std::optional<int32_t> passes;
    };
    // Columns are extra passes, stored passes and the expected count. With 6 mm of stock and 1.5
    // mm per pass the base is 4; two extra passes make 6, while -1 adds nothing and does not
    // reduce the count. A stored count of 3 is used directly instead of the derived 4.
    const std::vector<Case> cases{
        {std::nullopt, std::nullopt, 4},  // 6 mm / 1.5 mm
        {2, std::nullopt, 6},
        {-1, std::nullopt, 4},
        {std::nullopt, 3, 3},
    };
    for (const Case& c : cases) {
        // Both keys are written in each case, with std::nullopt clearing them, so nothing carries
        // over from the case before. The OptionalValue wrapper gives the two branches of the
        // conditional a common type.
        ASSERT_TRUE(k.laser_contour.set(
            "extraPasses",
            c.extra ? OptionalValue(PropertyValue::of_int(*c.extra)) : std::nullopt));
        ASSERT_TRUE(k.laser_contour.set(
            "numPasses",
            c.stored ? OptionalValue(PropertyValue::of_int(*c.stored)) : std::nullopt));
        EXPECT_EQ(k.laser_contour.effective_num_passes(), c.passes);
    }
    // A pass count past 32 bits falls back to the engrave rule (none here).
    ASSERT_TRUE(k.laser_contour.set("numPasses", std::nullopt));
    ASSERT_TRUE(k.laser_contour.set("extraPasses", std::nullopt));
    // 6 / 1e-12 is 6e12 passes, far above the 32-bit limit of 2147483647. The stored count had to
    // be cleared first, since the last case left it at 3 and that would have been used instead.
    ASSERT_TRUE(k.laser_contour.set("cutDepthPerPass", PropertyValue::of_double(1e-12)));
    EXPECT_EQ(k.laser_contour.effective_num_passes(), std::nullopt);

    // With an end depth the Z step splits the cut evenly, over a stored one.
    k.core.set_end_depth(-3.0);
    // With 4 passes to a depth of 3 the step is 3 / 4 = 0.75, and this derived step wins over the
    // stored 1.0.
    ASSERT_TRUE(k.laser_contour.set("numPasses", PropertyValue::of_int(4)));
    ASSERT_TRUE(k.laser_contour.set("zStep", PropertyValue::of_double(1.0)));
    EXPECT_EQ(k.laser_contour.resolved("zStep"), PropertyValue::of_double(0.75));
    // Without a stored count, the tiny depth per pass still in force gives no usable number of
    // passes. There is then nothing to divide the depth by, so the stored step of 1.0 is used and
    // the pass count resolves to none.
    ASSERT_TRUE(k.laser_contour.set("numPasses", std::nullopt));
    EXPECT_EQ(k.laser_contour.resolved("zStep"), PropertyValue::of_double(1.0));
    EXPECT_EQ(k.laser_contour.resolved("numPasses"), std::nullopt);
}

TEST(KindSettings, ContourDescentFollowsTheTool) {
    auto project = project::Project::create("P", "Oak", project::Vec3{300, 200, 12},
                                            project::Machine::create("M"));
    auto vbit =
        tool::VBit::create(Uuid::new_v4(), "V60", tool::EndmillDims{6, 10, 40, 6, 2}, 60.0, 0.0)
            .value();
    project->add_tool(vbit);
    auto preset = tool::ToolPreset::create(Uuid::new_v4(), "v", vbit->id(), vbit, std::nullopt);
    project->add_tool_preset(preset);

    Kinds k;
    Recorder rec(k.core);
    // With no project, tool or stored value, resolved() answers with defaults while get() stays
    // unset. A caller that needs to know whether the user chose a side must therefore use get().
    EXPECT_EQ(k.contour.resolved("side"), PropertyValue::of_enum("OUTSIDE"));
    EXPECT_EQ(k.contour.resolved("offset"), PropertyValue::of_double(0.0));
    EXPECT_EQ(k.contour.resolved("descent"), PropertyValue::of_enum("HELIX"));
    EXPECT_EQ(k.contour.get("side"), std::nullopt);

    // Stored explicitly before the V-bit is linked, so that the checks below show the tool
    // overruling a chosen HELIX and not merely a default. It fires even though HELIX was already
    // the resolved value, because the key goes from unset to set.
    ASSERT_TRUE(k.contour.set("descent", PropertyValue::of_text("HELIX")));
    k.core.set_project(project);
    k.core.set_tool_preset_id(preset->id());
    // A V-bit beside the line resolves to STEPPED whatever is stored; on the line, as set next,
    // the stored HELIX applies again. The override happens on reading, so get() still answers
    // HELIX.
    EXPECT_EQ(k.contour.resolved("descent"), PropertyValue::of_enum("STEPPED"));
    ASSERT_TRUE(k.contour.set("side", PropertyValue::of_text("ON_LINE")));
    EXPECT_EQ(k.contour.resolved("descent"), PropertyValue::of_enum("HELIX"));
    EXPECT_EQ(k.contour.get("descent"), PropertyValue::of_enum("HELIX"));
    ASSERT_TRUE(k.contour.set("side", PropertyValue::of_text("ON_LINE")));  // equal: nothing
    // Linking the project and the preset fires events on the same core, so those names are dropped
    // before comparing. The remaining list also shows that "descent" fires only when it is
    // written, not when its resolved value shifts with the tool or the side.
    std::vector<std::string> own_events;
    for (const auto& name : rec.names()) {
        if (name != "project" && name != "toolPresetId") {
            own_events.push_back(name);
        }
    }
    EXPECT_EQ(own_events, (std::vector<std::string>{"descent", "side"}));
}

}  // namespace
}  // namespace rid_uri::operation::kind_settings_test
