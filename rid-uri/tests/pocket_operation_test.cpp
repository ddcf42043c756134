/*
 * Builds small projects in memory and checks how pocket-family operations pick their boundary,
 * store their settings and report problems. Most cases start from a Job, which joins one operation
 * to a fresh project; paths go in through a part, a tool through a preset, and the operation then
 * finds both by way of its project. The clearing cases follow the chain from edge and islands to
 * the region the tool centre may enter, then on to the outlines taken from that region. The check
 * cases read the issue lists that the same geometry leads to. Operations made without a project
 * show what is answered when there is nothing to look up.
 */
#include "rid_uri/operation/pocket/pocket_operation.hpp"

#include <cmath>
#include <memory>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "clipper_oracle.hpp"
#include "operation_test_support.hpp"
#include "rid_uri/operation/pocket/clearing_region.hpp"
#include "rid_uri/operation/type_name.hpp"
#include "rid_uri/part/base_part.hpp"
#include "rid_uri/path/region.hpp"

namespace rid_uri::operation::pocket::pocket_operation_test {
namespace {

using lib_base::Uuid;
using lib_polygon::Polygon;
using lib_polygon::PolygonSet;
using path::BasePath;
using path::PathSegment;
using property::PropertyValue;

constexpr double kPi = std::numbers::pi;

// Joins the corners in the given order with straight segments at z = 0. The path gets its id when
// it is created, so two calls with equal corners still give paths that an operation tells apart.
path::PathPtr polyline_path(const std::vector<lib_polygon::Vec2>& corners, bool closed,
                            std::optional<std::string> name = "shape") {
    path::SegmentList segments;
    const size_t n = corners.size();
    // A closed path runs one step further, and the modulo brings that step back to the first
    // corner: 4 corners give 4 segments closed and 3 open. Adding 1 to i rather than subtracting
    // from n keeps the unsigned arithmetic from wrapping when there are no corners.
    for (size_t i = 0; i + 1 < n + (closed ? 1 : 0); ++i) {
        const auto& a = corners[i];
        const auto& b = corners[(i + 1) % n];
        segments.push_back(PathSegment::line({a.x, a.y, 0}, {b.x, b.y, 0}));
    }
    return std::make_shared<BasePath>(
        BasePath::create(std::move(name), std::move(segments), closed));
}

// Corners run counter-clockwise from (x0, y0), provided x0 < x1 and y0 < y1. The first segment
// therefore starts at the low corner.
path::PathPtr rect_path(double x0, double y0, double x1, double y1,
                        std::optional<std::string> name = "rect") {
    return polyline_path({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, true, std::move(name));
}

// Sums signed areas, so clockwise rings count as holes and subtract. A 10 × 10 outer ring around a
// 2 × 2 hole gives 100 − 4 = 96.
double area_of(const PolygonSet& set) {
    double a = 0.0;
    for (const Polygon& p : set.polygons()) {
        a += p.signed_area();
    }
    return a;
}

// Takes the absolute value, so the winding of the path does not matter here, unlike in area_of.
double path_area(const path::PathPtr& p) {
    return std::abs(path::segments_signed_area(*p->segments()));
}

// The flute length is a parameter because the keep-out cases depend on it: an obstacle taller than
// the flutes meets more than the cutting diameter. The diameter is passed twice, so a 6 mm mill
// also has a 3 mm half width above its flutes.
tool::SharedTool endmill(double diameter, double flutes = 20.0) {
    return tool::FlatEndmill::create(Uuid::new_v4(), "mill",
                                     tool::EndmillDims{diameter, flutes, 50, diameter, 2})
        .value();
}

// A project with one pocket-family operation whose paths live in one part.
struct Job {
    std::shared_ptr<project::Project> project;
    std::shared_ptr<PocketOperation> op;

    explicit Job(PocketKind kind, project::Vec3 stock = {100, 100, 12})
        : project(project::Project::create("P", "Oak", stock, project::Machine::create("M"))),
          op(PocketOperation::create(kind, Uuid::new_v4(), "Op", nullptr, {})) {
        // Joining the root group is what lets the operation reach its project for stock, tools and
        // paths. EXPECT is used because the fatal ASSERT macros return from the function and
        // cannot be used in a constructor.
        EXPECT_TRUE(project->root_group()->add_child(op));
    }
    // Puts the paths into one new part, keyed by id. Call it before asking for an edge or islands
    // by id, since those are looked up among the project's parts.
    void add_paths(const std::vector<path::PathPtr>& paths) {
        part::PathMap map;
        for (const auto& p : paths) {
            map.emplace(p->id(), p);
        }
        project->add_part(std::make_shared<part::BasePart>(Uuid::new_v4(), "Part", map));
    }
    // Registers the tool first, then makes a preset for it and points the operation at that
    // preset. A second call moves the operation to the newer tool, which the tests use to force a
    // recalculation.
    tool::SharedToolPreset use_tool(const tool::SharedTool& t) {
        project->add_tool(t);
        auto preset = project::test_support::preset_for(*project, t, "preset");
        op->core().set_tool_preset_id(preset->id());
        return preset;
    }
};

// ---- record, edge and islands ----

TEST(PocketOperation, FacingAndClearOutsideGrowTheirEdge) {
    // With no project there is no stock rectangle to fall back on, so even a Facing operation
    // answers null.
    auto detached = PocketOperation::create(PocketKind::Facing, Uuid::new_v4(), "F", nullptr, {});
    EXPECT_EQ(detached->edge(), nullptr);

    Job facing(PocketKind::Facing);
    // No preset: the stock rectangle, ungrown and not kept.
    const auto bare = facing.op->edge();
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->name(), "stock-bounds");
    EXPECT_NEAR(path_area(bare), 100.0 * 100.0, 1e-9);
    EXPECT_FALSE(facing.op->clearing().cached_expanded_edge());

    const auto square = rect_path(0, 0, 20, 20);
    facing.add_paths({square});
    facing.op->set_edge(square.get());
    facing.use_tool(endmill(6));
    // Growing a shape by r with round corners adds perimeter × r plus one full circle. For the 20
    // mm square and r = 3 that is 400 + 240 + 28.27 = 668.27 mm². Facing grows by the tool radius,
    // here half of 6 mm.
    const double grown_by_3 = 400.0 + 4 * 20 * 3 + kPi * 9;
    const auto grown = facing.op->edge();
    EXPECT_NEAR(path_area(grown), grown_by_3, 1e-6);
    EXPECT_EQ(facing.op->edge(), grown);  // kept

    // Setting the edge (even to none) drops it; the next call grows the stock.
    facing.op->set_edge(nullptr);
    EXPECT_FALSE(facing.op->clearing().cached_expanded_edge());
    EXPECT_NEAR(path_area(facing.op->edge()), 100 * 100 + 4 * 100 * 3 + kPi * 9, 1e-6);

    // A new tool grows the edge again instead of answering the old growth.
    facing.op->set_edge(square.get());
    EXPECT_NEAR(path_area(facing.op->edge()), grown_by_3, 1e-6);
    facing.use_tool(endmill(10));
    EXPECT_NEAR(path_area(facing.op->edge()), 400.0 + 4 * 20 * 5 + kPi * 25, 1e-6);

    Job outside(PocketKind::ClearOutside);
    outside.add_paths({square});
    // For this kind the chosen path is the part to keep, not the boundary. The edge is still made
    // from the stock, and the square turns up among the islands instead.
    outside.op->set_edge(square.get());
    outside.use_tool(endmill(6));
    // ClearOutside grows the stock by the whole tool diameter, not the radius: 10000 + 400 × 6 +
    // 36π ≈ 12513.1 mm².
    EXPECT_NEAR(path_area(outside.op->edge()), 100 * 100 + 4 * 100 * 6 + kPi * 36, 1e-6);
}

TEST(PocketOperation, IslandsByKind) {
    const auto e = rect_path(0, 0, 50, 50, "E");
    const auto a = rect_path(5, 5, 10, 10, "A");
    const auto b = rect_path(20, 20, 30, 30, "B");
    for (const PocketKind kind : {PocketKind::Pocket, PocketKind::ClearOutside}) {
        Job job(kind);
        job.add_paths({e, a, b});
        job.op->set_edge(e.get());
        job.op->add_island(*a);
        job.op->add_island(*b);
        // An id that matches no path is passed over when islands are resolved, but it stays in the
        // stored list.
        job.op->core().add_island(Uuid::new_v4());  // names no path
        std::vector<std::optional<std::string>> names;
        for (const auto& p : job.op->islands()) {
            names.push_back(p->name());
        }
        // ClearOutside puts its own edge ahead of the added islands, because the outline is
        // material to leave standing. The others follow in the order they were added.
        const std::vector<std::optional<std::string>> expected =
            kind == PocketKind::Pocket ? std::vector<std::optional<std::string>>{"A", "B"}
                                       : std::vector<std::optional<std::string>>{"E", "A", "B"};
        EXPECT_EQ(names, expected);
        // Counts A, B and the unmatched id. The ClearOutside edge is added while resolving and is
        // not stored here.
        EXPECT_EQ(job.op->core().island_ids().size(), 3u);
    }
}

TEST(PocketOperation, DuplicateCopiesSettingsButNoShapes) {
    Job job(PocketKind::ClearOutside);
    job.op->core().set_name("Roughing");
    job.op->clearing().set_clearing_strategy(LineClearingStrategy{
        30.0, property::CutDirection::Conventional, lib_polygon::Execution::with_threads(3)});
    job.op->clearing().set_angle(45.0);
    job.op->clearing().set_order(ClearingOrder::Optimal);
    job.op->clearing().set_wall_last(true);
    job.op->clearing().set_micro_retract(0.2);
    job.use_tool(endmill(6));
    // Asking for the edge fills the cache, which needs the preset assigned just before. Without
    // this step the later check that the copy has no cached edge would prove nothing.
    ASSERT_NE(job.op->edge(), nullptr);
    ASSERT_TRUE(job.op->clearing().cached_expanded_edge());
    // Set after the edge has been read, so the original holds both a cached edge and a fixed shape
    // when it is copied. Both are shapes, and neither may reach the copy.
    job.op->clearing().set_fixed_shape(FixedShape{rect_path(0, 0, 1, 1), {}});

    const auto copy = std::dynamic_pointer_cast<PocketOperation>(job.op->duplicate());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->name(), "Roughing (Copy)");
    EXPECT_NE(copy->id(), job.op->id());
    EXPECT_EQ(copy->kind(), PocketKind::ClearOutside);
    EXPECT_EQ(copy->clearing().clearing_strategy(), job.op->clearing().clearing_strategy());
    EXPECT_EQ(copy->clearing().angle(), 45.0);
    EXPECT_EQ(copy->clearing().order(), ClearingOrder::Optimal);
    EXPECT_EQ(copy->clearing().wall_last(), true);
    EXPECT_EQ(copy->clearing().micro_retract(), 0.2);
    // This setting was left unset on the original, so the copy must keep it unset and not fill in
    // a default.
    EXPECT_EQ(copy->clearing().clear_by_level(), std::nullopt);
    EXPECT_FALSE(copy->clearing().cached_expanded_edge());
    EXPECT_FALSE(copy->clearing().fixed_shape());
    EXPECT_EQ(copy->tool_preset_id(), job.op->tool_preset_id());
}

TEST(PocketOperation, StockBoundsFollowTheWorkOrigin) {
    Job job(PocketKind::Facing, {200, 100, 12});
    // Reads the start point of each segment; on a closed rectangle those are its four corners in
    // order. The bounds are fetched anew on each call, so a moved origin shows at once.
    const auto corners = [&] {
        std::vector<std::pair<double, double>> out;
        const path::PathPtr bounds = job.op->stock_bounds_edge().value();
        for (const PathSegment& s : *bounds->segments()) {
            out.emplace_back(s.start.x, s.start.y);
        }
        return out;
    };
    using C = std::vector<std::pair<double, double>>;
    EXPECT_EQ(corners(), (C{{0, 0}, {200, 0}, {200, 100}, {0, 100}}));
    // Moving the origin to (100, 50) shifts the bounds the other way: x runs from 0 − 100 to 200 −
    // 100 and y from 0 − 50 to 100 − 50.
    job.project->set_xy_zero(100, 50);
    EXPECT_EQ(corners(), (C{{-100, -50}, {100, -50}, {100, 50}, {-100, 50}}));
    const auto bounds = job.op->stock_bounds_edge().value();
    EXPECT_TRUE(bounds->closed());
    EXPECT_EQ(bounds->name(), "stock-bounds");

    auto detached =
        PocketOperation::create(PocketKind::ClearOutside, Uuid::new_v4(), "C", nullptr, {});
    EXPECT_EQ(detached->stock_bounds_edge().error().message(),
              "Facing operation requires a project for stock bounds");
}

TEST(PocketOperation, InterfaceAnswers) {
    Job facing(PocketKind::Facing);
    const auto caps = facing.op->capabilities();
    // Facing can do without an edge because it falls back to the stock rectangle, while Pocket has
    // no such fallback and must be given one.
    EXPECT_FALSE(caps.requires_edge);
    EXPECT_FALSE(caps.supports_islands);
    EXPECT_FALSE(caps.supports_tabs);
    EXPECT_TRUE(caps.supports_selector);
    EXPECT_EQ(caps.compatible_machines, std::vector<std::string>{"spindle"});
    EXPECT_TRUE(Job(PocketKind::Pocket).op->capabilities().requires_edge);
    EXPECT_EQ(to_string(PocketKind::ClearOutside), "clear_outside");
    EXPECT_EQ(parse_pocket_kind("facing"), PocketKind::Facing);
    EXPECT_EQ(operation_type_name(*facing.op), "facing");
    // The temporary Job lives until the end of the full expression, so the operation it owns is
    // still alive while its type name is read.
    EXPECT_EQ(operation_type_name(*Job(PocketKind::ClearOutside).op), "clear_outside");

    EXPECT_EQ(facing.op->micro_retract(), 0.5);
    // Without an end depth the cut goes through the whole 12 mm stock. End depths are negative
    // downwards, so −12.5 gives 12.5, half a millimetre below the stock, and an end depth of 0
    // counts as none and gives 12 again.
    EXPECT_EQ(facing.op->cut_depth(), 12.0);
    facing.op->core().set_end_depth(-12.5);
    EXPECT_EQ(facing.op->cut_depth(), 12.5);
    facing.op->core().set_end_depth(0.0);
    EXPECT_EQ(facing.op->cut_depth(), 12.0);
    EXPECT_TRUE(facing.op->works_on_regions());
    EXPECT_EQ(facing.op->tool_requirement().description,
              "Not a twist drill (a drill only plunges)");
    EXPECT_NE(facing.op->fmt().find("kind: Facing"), std::string::npos);
    EXPECT_NE(facing.op->fmt().find("ClearingState { strategy: None"), std::string::npos);
}

// ---- properties ----

TEST(PocketProperties, ReadsAndResolvedValues) {
    Job job(PocketKind::Pocket);
    auto& op = *job.op;
    // get_property answers what has been stored and gives nothing for an unset value.
    // resolved_property fills the gap with the default, here OFFSET.
    EXPECT_EQ(op.get_property("clearingPattern"), std::nullopt);
    EXPECT_EQ(op.resolved_property("clearingPattern"), PropertyValue::of_enum("OFFSET"));
    EXPECT_EQ(op.get_property("clearingAngle"), std::nullopt);
    EXPECT_EQ(op.resolved_property("springPass"), PropertyValue::of_bool(true));

    // insideOut has no storage of its own; it is a yes/no view of clearingOrder. Writing false
    // stores OUTSIDE_IN, and clearing it clears the order as well.
    ASSERT_TRUE(op.set_property("insideOut", PropertyValue::of_bool(false)));
    EXPECT_EQ(op.get_property("clearingOrder"), PropertyValue::of_enum("OUTSIDE_IN"));
    EXPECT_EQ(op.get_property("insideOut"), PropertyValue::of_bool(false));
    ASSERT_TRUE(op.set_property("clearingOrder", PropertyValue::of_enum("OPTIMAL")));
    // OPTIMAL also reads as false, so a false insideOut does not tell which of the two other
    // orders is stored.
    EXPECT_EQ(op.get_property("insideOut"), PropertyValue::of_bool(false));
    ASSERT_TRUE(op.set_property("insideOut", std::nullopt));
    EXPECT_EQ(op.get_property("clearingOrder"), std::nullopt);

    // Whole numbers are accepted and kept as doubles, so 45 reads back as 45.0.
    ASSERT_TRUE(op.set_property("clearingAngle", PropertyValue::of_int(45)));
    EXPECT_EQ(op.get_property("clearingAngle"), PropertyValue::of_double(45.0));
    ASSERT_TRUE(op.set_property("microRetract", PropertyValue::of_double(1.0)));
    ASSERT_TRUE(op.set_property("microRetract", std::nullopt));
    EXPECT_EQ(op.get_property("microRetract"), std::nullopt);
    // Plain text is accepted for an enum key as long as it matches a name, and it reads back as an
    // enum value.
    ASSERT_TRUE(op.set_property("clearingPattern", PropertyValue::of_text("ZIGZAG")));
    EXPECT_EQ(op.get_property("clearingPattern"), PropertyValue::of_enum("ZIGZAG"));
    ASSERT_TRUE(op.set_property("wallLast", PropertyValue::of_bool(true)));
    EXPECT_EQ(op.get_property("wallLast"), PropertyValue::of_bool(true));

    EXPECT_EQ(op.property_values("clearingAngle"), std::nullopt);
    EXPECT_EQ(op.property_values("clearingPattern"),
              (std::vector<std::string>{"LINE", "ZIGZAG", "OFFSET", "SPIRAL"}));
    EXPECT_EQ(op.property_values("clearingOrder"),
              (std::vector<std::string>{"INSIDE_OUT", "OUTSIDE_IN", "OPTIMAL"}));
    // This does not ask whether a value is stored: microRetract has just been cleared and answers
    // true, while clearingAngle holds 45 and answers false.
    EXPECT_TRUE(op.has_property("microRetract"));
    EXPECT_FALSE(op.has_property("clearingAngle"));
}

TEST(PocketProperties, RefusedWritesChangeNothing) {
    struct Case {
        const char* key;
        property::OptionalValue value;
        const char* message;
    };
    // The cases cover wrong types, unknown enum names, keys that may not be cleared and an unknown
    // key. Enum names are case-sensitive, so inside_out is refused. A value of the wrong type gets
    // a different message from text that names no known enum value.
    const Case cases[] = {
        {"wallLast", PropertyValue::of_int(1), "wallLast must be a boolean"},
        {"clearingAngle", PropertyValue::of_text("45"), "clearingAngle must be a number"},
        {"clearingAngle", std::nullopt, "clearingAngle cannot be cleared"},
        {"clearingPattern", std::nullopt, "clearingPattern cannot be cleared"},
        {"clearingOrder", PropertyValue::of_text("inside_out"),
         "setClearingOrder does not accept enum value inside_out"},
        {"clearingOrder", PropertyValue::of_bool(true),
         "clearingOrder must be an enum name string"},
        {"clearingPattern", PropertyValue::of_text("SIDEWAYS"),
         "setClearingPattern does not accept enum value SIDEWAYS"},
        {"microRetract", PropertyValue::of_bool(true), "microRetract must be a number"},
        {"plungeDepth", PropertyValue::of_double(1), "unknown property: plungeDepth"},
    };
    Job job(PocketKind::Pocket);
    int fired = 0;
    // Passing no name subscribes to changes of every property, so a single event from any refused
    // write would show in the count.
    job.op->core().events().add_listener(std::nullopt, [&](const auto&) { ++fired; });
    for (const Case& c : cases) {
        const auto written = job.op->set_property(c.key, c.value);
        // Stops at the first write that goes through, since there would be no error to read in the
        // lines below.
        ASSERT_FALSE(written.has_value()) << c.key;
        EXPECT_EQ(written.error().kind(), CamError::Kind::InvalidArgument);
        EXPECT_EQ(written.error().message(), c.message);
    }
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(job.op->get_property("clearingPattern"), std::nullopt);
}

TEST(PocketProperties, PatternEvents) {
    Job job(PocketKind::Pocket);
    std::vector<property::PropertyChangeEvent> events;
    job.op->core().events().add_listener(std::nullopt, [&](const auto& e) { events.push_back(e); });
    // Returns the names gathered since the last call and empties the list. Event values must
    // therefore be read before names() is called.
    const auto names = [&] {
        std::vector<std::string> out;
        for (const auto& e : events) {
            out.push_back(e.name);
        }
        events.clear();
        return out;
    };
    using N = std::vector<std::string>;

    // Choosing a pattern replaces the whole strategy, so two events fire: the strategy first, then
    // the pattern derived from it. The old strategy is empty because none had been set.
    ASSERT_TRUE(job.op->set_property("clearingPattern", PropertyValue::of_enum("SPIRAL")));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_FALSE(events[0].old_value);
    EXPECT_TRUE(std::holds_alternative<SpiralClearingStrategy>(
        *events[0].new_value->get<ClearingStrategy>()));
    EXPECT_EQ(*events[1].new_value->get<ClearingPattern>(), ClearingPattern::Spiral);
    EXPECT_EQ(names(), (N{"clearingStrategy", "clearingPattern"}));

    ASSERT_TRUE(job.op->set_property("clearingPattern", PropertyValue::of_enum("LINE")));
    EXPECT_EQ(names(), (N{"clearingStrategy", "clearingPattern"}));
    // The strategy this would store equals the current one, so nothing fires.
    ASSERT_TRUE(job.op->set_property("clearingPattern", PropertyValue::of_enum("LINE")));
    EXPECT_EQ(names(), N{});

    job.op->clearing().set_clearing_strategy(LineClearingStrategy{30.0});
    // Throws away the events of the direct setter, leaving just those of the next write to be
    // compared.
    names();
    // The pattern is LINE before and after, but the strategy built from the name differs from the
    // one holding 30.0. So the strategy event fires alone.
    ASSERT_TRUE(job.op->set_property("clearingPattern", PropertyValue::of_enum("LINE")));
    EXPECT_EQ(names(), N{"clearingStrategy"});

    // Orders fire under "clearingOrder" whichever key wrote them, only on a change.
    ASSERT_TRUE(job.op->set_property("insideOut", PropertyValue::of_bool(true)));
    ASSERT_TRUE(job.op->set_property("clearingOrder", PropertyValue::of_enum("INSIDE_OUT")));
    // wallLast fires on each write, even when it goes from unset to unset. That is why its name
    // appears twice below while the repeated order write adds nothing.
    ASSERT_TRUE(job.op->set_property("wallLast", std::nullopt));
    ASSERT_TRUE(job.op->set_property("wallLast", std::nullopt));
    EXPECT_EQ(names(), (N{"clearingOrder", "wallLast", "wallLast"}));
}

TEST(PocketProperties, Descriptors) {
    Job job(PocketKind::ClearOutside);
    const auto list = job.op->extra_property_descriptors();
    std::vector<std::string> keys;
    for (const auto& d : list) {
        keys.push_back(d.name);
    }
    const auto at = [&](std::string_view key) {
        return *std::find_if(list.begin(), list.end(),
                             [&](const auto& d) { return d.name == key; });
    };
    EXPECT_EQ(at("springPass").default_value, PropertyValue::of_bool(true));
    EXPECT_EQ(at("springPass").doc, "Whether to cut the wall once more at its final depth");
    EXPECT_EQ(at("clearingPattern").type, "enum:ClearingPattern");
    EXPECT_EQ(at("clearingAngle").units, "deg");
    // Compares a run of six neighbouring descriptors, so both their order and their being next to
    // each other are fixed. A new descriptor placed between them would fail here.
    const auto pattern = std::find(keys.begin(), keys.end(), "clearingPattern");
    const std::vector<std::string> own(pattern, pattern + 6);
    EXPECT_EQ(own, (std::vector<std::string>{"clearingPattern", "clearingAngle", "microRetract",
                                             "clearingOrder", "wallLast", "clearByLevel"}));
    EXPECT_EQ(keys.back(), "leadOverlap");
    // insideOut is described in this separate list, as a second way to write clearingOrder.
    const auto extra = job.op->extra_common_descriptors();
    ASSERT_EQ(extra.size(), 1u);
    EXPECT_EQ(extra[0].name, "insideOut");
    EXPECT_EQ(extra[0].type, "bool");
    EXPECT_EQ(extra[0].doc, std::nullopt);
}

// ---- clearing region and boundaries ----

TEST(ClearingRegion, ToolCentreRegion) {
    Job job(PocketKind::Pocket);
    const auto square = rect_path(0, 0, 20, 20);
    const auto slot = rect_path(30, 0, 36, 20);
    job.add_paths({square, slot});
    job.op->set_edge(square.get());
    EXPECT_EQ(clearing_region(*job.op).error().message(),
              "Pocket operation requires a tool preset");
    job.use_tool(endmill(6));
    const auto region = clearing_region(*job.op);
    ASSERT_TRUE(region);
    // A 6 mm tool keeps its centre 3 mm from every wall, so the 20 mm square leaves a 14 mm square
    // from 3 to 17 on both axes.
    EXPECT_NEAR(area_of(*region), 14.0 * 14.0, 1e-9);
    EXPECT_NEAR(region->bounds().min_x, 3.0, 1e-12);
    EXPECT_NEAR(region->bounds().max_y, 17.0, 1e-12);
    EXPECT_EQ(clearing_tool_radius(*job.op), 3.0);

    // The slot is exactly as wide as the tool: 6 − 2 × 3 = 0. A region of no width counts as too
    // small, not as a single centre line.
    job.op->set_edge(slot.get());
    const auto narrow = clearing_region(*job.op);
    ASSERT_FALSE(narrow);
    EXPECT_EQ(narrow.error().kind(), CamError::Kind::InvalidState);
    EXPECT_EQ(narrow.error().message(), "Shape is too small for the selected tool");

    job.op->set_edge(nullptr);
    EXPECT_EQ(clearing_region(*job.op).error().message(), "Pocket operation requires an edge path");

    auto detached = PocketOperation::create(PocketKind::Pocket, Uuid::new_v4(), "D", square, {});
    // The preset id is copied over, but with no project there is nowhere to look it up, so the
    // answer is the same as for no preset at all.
    detached->core().set_tool_preset_id(job.op->tool_preset_id());
    EXPECT_EQ(clearing_region(*detached).error().message(),
              "Pocket operation requires a tool preset");
    EXPECT_EQ(clearing_tool_radius(*detached).error().message(), "No tool preset assigned");
}

TEST(ClearingRegion, RadiusAtTheTopOfTheCut) {
    // A 90° V-bit: its diameter at height h is 2h, up to its 10 mm height.
    Job job(PocketKind::Pocket);
    job.use_tool(tool::VBit::create(Uuid::new_v4(), "V", tool::EndmillDims{20, 10, 40, 6, 2}, 90, 0)
                     .value());
    // Without an end depth of its own it cuts down through the 12 mm stock,
    // where the bit is at its full 20 mm.
    EXPECT_NEAR(clearing_tool_radius(*job.op).value(), 10.0, 1e-9);
    job.op->core().set_end_depth(-3.0);
    EXPECT_NEAR(clearing_tool_radius(*job.op).value(), 3.0, 1e-9);
    // The radius is taken at the top of the cut, measured up from its floor. Starting at −1 and
    // ending at −3 leaves 2 mm of height, and this bit is 2 mm in radius at that height.
    job.op->core().set_start_depth(-1.0);
    EXPECT_NEAR(clearing_tool_radius(*job.op).value(), 2.0, 1e-9);
}

// The inset of random star-shaped pockets measured against Clipper 6.4.
TEST(ClearingRegion, InsetAreaMatchesClipper) {
    // The fixed seed repeats the same shapes on each run with a given standard library. Radii are
    // drawn before the tool diameter, so changing the order of the draws changes every later
    // shape.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> radius(20.0, 40.0);
    std::uniform_real_distribution<double> tool_diameter(1.0, 8.0);
    int checked = 0;
    for (int shape = 0; shape < 40; ++shape) {
        std::vector<lib_polygon::Vec2> corners;
        const int n = 5 + shape % 7;
        for (int i = 0; i < n; ++i) {
            const double a = 2 * kPi * i / n;
            const double r = radius(random);
            corners.push_back({50 + r * std::cos(a), 50 + r * std::sin(a)});
        }
        Job job(PocketKind::Pocket);
        const auto edge = polyline_path(corners, true);
        // This hole stays clear of the wall for any draw. Its farthest corner is 7.07 mm from the
        // centre, or 11.07 mm once grown by the largest radius of 4. The outline comes no nearer
        // than 20 × cos 36° ≈ 16.18 mm, or 12.18 mm after the inset, so some region is left in
        // every round.
        const auto hole = rect_path(45, 45, 52, 51);
        job.add_paths({edge, hole});
        job.op->set_edge(edge.get());
        job.op->add_island(*hole);
        const double d = tool_diameter(random);
        job.use_tool(endmill(d));
        const auto region = clearing_region(*job.op);
        ASSERT_TRUE(region) << region.error().message();
        // The oracle gets the uninset shape, with the same edge and island, and applies the radius
        // itself. The two sides share the starting region but not the inset.
        const PolygonSet shape_region = path::paths_to_region(*edge, job.op->islands());
        EXPECT_NEAR(area_of(*region), test_support::clipper_inset_area(shape_region, d / 2), 0.02)
            << shape;
        ++checked;
    }
    EXPECT_GE(checked, 40);
}

TEST(ClearingBoundaries, EdgeAndIslands) {
    // Rings start counter-clockwise; reversing one makes its area negative, which marks it as a
    // hole.
    const auto square = [](double x, double y, double s, bool hole) {
        std::vector<lib_polygon::Vec2> v{{x, y}, {x + s, y}, {x + s, y + s}, {x, y + s}};
        if (hole) {
            std::reverse(v.begin(), v.end());
        }
        return *Polygon::create(v);
    };
    const PolygonSet two({square(0, 0, 10, false), square(20, 0, 20, false)});
    // Of several outer rings the largest wins, here 400 mm² against 100 mm². On a tie the first in
    // the region is taken, which the next case shows by its start at x = 0.
    const auto edge = region_edge(two).value();
    EXPECT_EQ(edge.name(), "clearing-edge");
    EXPECT_NEAR(std::abs(path::segments_signed_area(edge.segment_span())), 400.0, 1e-9);
    const PolygonSet equal({square(0, 0, 10, false), square(20, 0, 10, false)});
    EXPECT_NEAR(region_edge(equal).value().segment_span().front().start.x, 0.0, 1e-12);
    const auto edges = region_edges(two).value();
    ASSERT_EQ(edges.size(), 2u);
    EXPECT_EQ(edges[1].name(), "clearing-edge-1");
    // A region made up of holes alone has no outer ring to use as an edge, so it is an error and
    // not an empty path.
    EXPECT_EQ(region_edge(PolygonSet({square(0, 0, 5, true)})).error().message(),
              "Shape has no clearable area left after insetting by the tool radius (the eroded "
              "region degenerated to a sliver)");

    // Holes are numbered in the region's order; outer rings are passed over.
    const PolygonSet holed({square(0, 0, 100, false), square(10, 10, 5, true),
                            square(80, 80, 10, false), square(70, 70, 5, true)});
    const auto islands = clearing_islands(holed).value();
    ASSERT_EQ(islands.size(), 2u);
    EXPECT_EQ(islands[0].name(), "clearing-island-0");
    EXPECT_EQ(islands[1].name(), "clearing-island-1");
    EXPECT_TRUE(islands[1].closed());
    // Each call creates new paths with new ids. Code that must refer to an island later has to
    // keep the path it was given, not ask again.
    EXPECT_NE(islands[0].id(), clearing_islands(holed).value()[0].id());

    Job job(PocketKind::Pocket);
    const auto a = rect_path(0, 0, 1, 1, "A");
    const auto b = rect_path(0, 0, 2, 2, "B");
    job.add_paths({a, b});
    // The edge id comes first in the result, followed by the others in the order asked, whatever
    // order the part holds them in. The id that matches nothing is dropped without an error.
    const auto found = find_paths_by_id(*job.project, b->id(), {Uuid::new_v4(), a->id()});
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0], b);
    EXPECT_EQ(found[1], a);
}

TEST(ClearableArea, ShrinksByTheDistance) {
    const PolygonSet square({*Polygon::create({{0, 0}, {10, 0}, {10, 10}, {0, 10}})});
    // At 4.999 a square of 0.002 mm is left, about 0.000004 mm², which counts as nothing to clear.
    // At 4.0 a 2 mm square remains. An empty region answers false and not an error, even at
    // distance 0.
    EXPECT_FALSE(has_clearable_area(square, 4.999).value());
    EXPECT_TRUE(has_clearable_area(square, 4.0).value());
    EXPECT_FALSE(has_clearable_area(PolygonSet{}, 0.0).value());
}

// ---- checks ----

std::vector<std::string> messages_of(const std::vector<check::ValidationIssue>& issues,
                                     check::Severity severity) {
    // Keeps the order in which the issues were raised, so the expected lists below are sensitive
    // to that order.
    std::vector<std::string> out;
    for (const auto& issue : issues) {
        if (issue.severity == severity) {
            out.push_back(issue.message);
        }
    }
    return out;
}

// The rectangle is given in work coordinates, while top is a height above the spoilboard and not
// above the stock surface.
project::KeepOut keep_out(std::string name, double x0, double y0, double x1, double y1,
                          double top) {
    return project::validate_keep_out(Uuid::new_v4(), std::move(name),
                                      project::KeepOutRectangle{x0, y0, x1, y1}, 0.0, top, 0.0,
                                      project::Frame::Work)
        .value();
}

TEST(ClearingRegion, KeepOutsStandingAboveTheFloorAreGrownAndCutOut) {
    // 12 mm stock cut to −5: a keep-out whose top is 9 above the spoilboard
    // stands 2 mm above the floor.
    project::Machine machine = project::Machine::create("M");
    machine.collet = project::Collet{20.0, 0.0};
    Job job(PocketKind::Pocket);
    // The collet must be on the machine before the project is created, so the Job's default
    // project is replaced. A new operation then has to join the new root group, as the first one
    // belongs to the old project.
    job.project = project::Project::create("P", "Oak", {100, 100, 12}, machine);
    job.op = PocketOperation::create(PocketKind::Pocket, Uuid::new_v4(), "Op", nullptr, {});
    ASSERT_TRUE(job.project->root_group()->add_child(job.op));
    const auto edge = rect_path(0, 0, 100, 100);
    job.add_paths({edge});
    job.op->set_edge(edge.get());
    job.use_tool(endmill(6, 20));
    job.op->core().set_end_depth(-5.0);
    // The floor is at 12 − 5 = 7 mm above the spoilboard. A top of exactly 7 is level with it and
    // is no obstacle, so two of the three remain. Low stands within the flutes and grows by the 3
    // mm tool radius, from 40 to 37 and from 50 to 53.
    job.project->set_keep_outs({keep_out("Low", 40, 40, 50, 50, 9),
                                keep_out("Floor", 0, 0, 5, 5, 7),
                                keep_out("Tall", 70, 70, 80, 80, 12 + 30)});
    const auto obstacles = pocket_keep_out_obstacles(*job.op);
    ASSERT_EQ(obstacles.size(), 2u);
    EXPECT_EQ(obstacles[0].name, "Low");
    EXPECT_NEAR(obstacles[0].region.bounds().min_x, 37.0, 1e-9);
    EXPECT_NEAR(obstacles[0].region.bounds().max_y, 53.0, 1e-9);
    // 35 mm above the floor, beyond the 20 mm flutes: the collet's 10 mm
    // half width (straight wall) over the 3 mm of the shank.
    EXPECT_EQ(obstacles[1].name, "Tall");
    EXPECT_NEAR(obstacles[1].region.bounds().min_x, 60.0, 1e-9);

    const auto region = clearing_region(*job.op).value();
    // A winding number of 0 means outside the region. (45, 45) lies inside Low, and (30, 30) is
    // clear of every grown keep-out.
    EXPECT_EQ(region.winding_number(45, 45), 0);
    EXPECT_NE(region.winding_number(30, 30), 0);

    // Covers the entire pocket, so nothing is left for the tool centre. The result is the same
    // error as for a pocket narrower than the tool.
    job.project->set_keep_outs({keep_out("Cover", -10, -10, 110, 110, 9)});
    EXPECT_EQ(clearing_region(*job.op).error().message(),
              "Shape is too small for the selected tool");
}

TEST(PocketChecks, AreaLeftUncutBesideAKeepOut) {
    // A strip 12.25 mm high: a keep-out whose grown edge stands 1 mm into
    // the tool-centre region takes a 1 × 12.25 mm band off the sweep.
    struct Case {
        double x1;
        std::vector<std::string> warnings;
    };
    // With a right side at 1.0 the keep-out grows to x = 4, while the tool centre could otherwise
    // start at x = 3. The 12.25 mm² lost is reported to one decimal as 12.3. At 0.00007 the loss
    // is below 0.001 mm², too little to report.
    const Case cases[] = {
        {1.0, {"Cut short of keep-out Clamp 1: 12.3 mm\u00b2 is left uncut beside it"}},
        {0.00007, {}},
    };
    for (const Case& c : cases) {
        Job job(PocketKind::Pocket);
        const auto strip = rect_path(0, 0, 100, 12.25);
        job.add_paths({strip});
        job.op->set_edge(strip.get());
        job.use_tool(endmill(6, 20));
        job.op->core().set_rpm(18000);
        job.op->core().set_end_depth(-5.0);
        job.project->set_keep_outs({keep_out("Clamp 1", -10, -10, c.x1, 30, 9)});
        const auto issues = job.op->issues();
        EXPECT_EQ(messages_of(issues, check::Severity::Warning), c.warnings) << c.x1;
        for (const auto& issue : issues) {
            if (issue.severity == check::Severity::Warning) {
                EXPECT_EQ(issue.suggestion, "Move the keep-out, or cut what is left by hand");
            }
        }
    }
}

TEST(PocketChecks, ClearOutsideOutlineAndStockGap) {
    struct Case {
        double x0, y0, x1, y1, diameter;
        std::optional<std::string> warning;
    };
    // The gap is measured from the outline to the edge of the 100 mm square stock and compared
    // with the full cutter diameter: 2 mm stops both the 6 and the 4 mm cutter, while 10 mm lets 6
    // mm pass. Two sides at 2 mm give one warning. An outline reaching past the stock at x = −5 is
    // reported as 0.00, not as a negative gap.
    const Case cases[] = {
        {2, 10, 98, 90, 6,
         "The part comes within 2.00 mm of the stock edge; the 6.00 mm cutter cannot pass "
         "between them there"},
        {2, 10, 98, 90, 4,
         "The part comes within 2.00 mm of the stock edge; the 4.00 mm cutter cannot pass "
         "between them there"},
        {10, 10, 90, 90, 6, std::nullopt},
        {-5, 10, 90, 90, 6,
         "The part comes within 0.00 mm of the stock edge; the 6.00 mm cutter cannot pass "
         "between them there"},
    };
    for (const Case& c : cases) {
        Job job(PocketKind::ClearOutside);
        const auto outline = rect_path(c.x0, c.y0, c.x1, c.y1, "Outline");
        job.add_paths({outline});
        job.op->set_edge(outline.get());
        job.use_tool(endmill(c.diameter));
        const auto warnings = messages_of(job.op->issues(), check::Severity::Warning);
        if (c.warning) {
            EXPECT_EQ(warnings, std::vector<std::string>{*c.warning});
        } else {
            EXPECT_TRUE(warnings.empty());
        }
    }

    Job open(PocketKind::ClearOutside);
    const auto outline = polyline_path({{10, 10}, {90, 10}, {90, 90}}, false, "Outline");
    const auto unnamed = polyline_path({{20, 20}, {30, 20}}, false, std::nullopt);
    open.add_paths({outline, unnamed});
    open.op->set_edge(outline.get());
    // The edge and the added island are both shapes to keep, so each open one gets its own
    // critical issue, edge first. A path without a name is called "a selected path".
    open.op->add_island(*unnamed);
    open.use_tool(endmill(6));
    open.op->core().set_rpm(18000);
    const auto issues = open.op->issues();
    const auto critical = messages_of(issues, check::Severity::Critical);
    EXPECT_EQ(critical, (std::vector<std::string>{
                            "Clear Outside keeps closed shapes; Outline is open",
                            "Clear Outside keeps closed shapes; a selected path is open"}));
    for (const auto& issue : issues) {
        if (issue.severity == check::Severity::Critical) {
            EXPECT_EQ(issue.suggestion, "Select the closed outline of the part to keep");
            EXPECT_EQ(issue.source, "Op");
        }
    }
}

TEST(PocketChecks, AdvisoryAndRequiredValues) {
    Job job(PocketKind::Pocket);
    job.op->core().set_name("P");
    job.op->clearing().set_order(ClearingOrder::OutsideIn);
    EXPECT_EQ(job.op->advisory(), std::nullopt);
    // The spring pass is on unless switched off, so cutting inward raises no advice until this
    // line. The same text then appears among the issues as a warning.
    job.op->core().set_spring_pass(false);
    EXPECT_EQ(job.op->advisory(),
              "P cuts inward with its spring pass off; the wall may come out inaccurate");
    EXPECT_EQ(messages_of(job.op->issues(), check::Severity::Warning),
              std::vector<std::string>{*job.op->advisory()});

    // A spiral enters on a 3° helix even over the project's default entry.
    job.op->clearing().set_clearing_strategy(SpiralClearingStrategy{});
    job.project->set_entry_strategy(property::EntryStrategy::ramp(5));
    EXPECT_EQ(job.op->require_entry_strategy(), property::EntryStrategy::helix(3.0));
    // With an offset strategy the project's default entry applies again. An operation with neither
    // a project nor an entry of its own has nothing to fall back on and reports an error.
    job.op->clearing().set_clearing_strategy(OffsetClearingStrategy{});
    EXPECT_EQ(job.op->require_entry_strategy(), property::EntryStrategy::ramp(5));
    auto detached = PocketOperation::create(PocketKind::Pocket, Uuid::new_v4(), "D", nullptr, {});
    EXPECT_EQ(detached->require_entry_strategy().error().message(),
              "Entry strategy must be specified");

    EXPECT_EQ(job.op->require_h_feed_rate().error().message(),
              "Horizontal feed rate must be specified");
    EXPECT_EQ(job.op->require_v_feed_rate().error().message(),
              "Vertical feed rate must be specified");
    // With the drag tool the vertical feed is taken from the horizontal one, so the missing value
    // is reported as the horizontal feed. Setting 800 there answers both.
    job.use_tool(tool::DragEngraver::create(std::nullopt, "drag",
                                            tool::DragSpec{false, 0.0, 90, 0, 10, 10, 3})
                     .value());
    EXPECT_EQ(job.op->require_v_feed_rate().error().message(),
              "Horizontal feed rate must be specified");
    // The drag tool overrides the project's 5° ramp, which applied to this same operation before
    // the tool was changed.
    EXPECT_EQ(job.op->require_entry_strategy(), property::EntryStrategy::none());
    job.op->core().set_h_feed_rate(800.0);
    EXPECT_EQ(job.op->require_v_feed_rate(), 800.0);
}

}  // namespace
}  // namespace rid_uri::operation::pocket::pocket_operation_test
