/*
 * Drives a V-carve operation from its settings to a generated plan and checks what comes out:
 * resolved parameters or the message that refuses them, critical issues, copies, derived layers
 * and the fate of the cached medial axis. The tests start from a Carve fixture, which ties a
 * project, an edge, a bit and the operation together, then change it through core(), set_property
 * or the shape setters. Generation fills the medial cache and the last optimizer, so tests about
 * those two call generate() first and compare shared pointers afterwards.
 */
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rid_uri/operation/type_name.hpp"
#include "rid_uri/operation/vcarve/vcarve_operation.hpp"
#include "vcarve_test_support.hpp"

namespace rid_uri::operation::vcarve::vcarve_operation_test {
namespace {

using property::PropertyValue;
using testing::Carve;
using testing::flat_mill;
using testing::rectangle;
using testing::v_bit;

// Keeps the order in which issues() lists them and drops every lower severity, so an empty result
// says nothing about warnings.
std::vector<std::string> critical_messages(const VCarveOperation& op) {
    std::vector<std::string> out;
    for (const check::ValidationIssue& issue : op.issues()) {
        if (issue.severity == check::Severity::Critical) {
            out.push_back(issue.message);
        }
    }
    return out;
}

// Compares whole strings, so a message with one extra word does not count as found.
bool contains(const std::vector<std::string>& list, const std::string& text) {
    return std::find(list.begin(), list.end(), text) != list.end();
}

// Each row gives the end depth to the fixture and the depth of cut to the core, then resolves. An
// end depth of -4 gives a max depth of 4; without an end depth, a depth of cut of 3 becomes the
// max depth instead.
TEST(VCarveParameters, ResolveTheDepthOrSayWhatIsMissing) {
    struct Case {
        const char* name;
        std::optional<double> end;
        std::optional<double> depth_of_cut;
        std::optional<double> max_depth;
        // Expected depth_of_cut after resolving. It is empty when the depth of cut was used up as
        // the max depth: 3.0 alone gives max_depth 3 and no depth of cut.
        std::optional<double> kept_depth_of_cut;
        // Null marks a row that must resolve. Such a row must also set max_depth, because the
        // success path dereferences it.
        const char* message;
    };
    // NaN compares false with every number, so a plain check for an end depth at or above 0 would
    // let it through. Its row pins the refusal.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"end depth", -4.0, 1.5, 4.0, 1.5, nullptr},
        {"end depth alone", -4.0, std::nullopt, 4.0, std::nullopt, nullptr},
        {"depth of cut alone", std::nullopt, 3.0, 3.0, std::nullopt, nullptr},
        {"end depth at the surface", 0.0, 1.0, std::nullopt, std::nullopt,
         "End depth must be a negative Z value (below surface), got 0"},
        {"negative zero", -0.0, 1.0, std::nullopt, std::nullopt,
         "End depth must be a negative Z value (below surface), got -0"},
        {"above the surface", 2.5, 1.0, std::nullopt, std::nullopt,
         "End depth must be a negative Z value (below surface), got 2.5"},
        // NaN would otherwise carve the bit's whole height.
        {"not a number", nan, 1.0, std::nullopt, std::nullopt,
         "End depth must be a negative Z value (below surface), got NaN"},
        {"neither", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
         "End depth (max depth) must be specified"},
        {"no depth of cut above 0", std::nullopt, 0.0, std::nullopt, std::nullopt,
         "End depth (max depth) must be specified"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Carve carve(rectangle(0, 0, 40, 10), v_bit(10), c.end);
        carve.op->core().set_depth_of_cut(c.depth_of_cut);
        // Set in every row to show that the start depth does not shorten the carve: an end depth
        // of -4 still resolves to 4, not 3.
        carve.op->core().set_start_depth(-1.0);
        const auto params = resolve_vcarve_parameters(*carve.op);
        if (c.message) {
            ASSERT_FALSE(params);
            EXPECT_EQ(params.error().kind(), CamError::Kind::InvalidState);
            EXPECT_EQ(params.error().message(), c.message);
            continue;
        }
        ASSERT_TRUE(params) << params.error().message();
        EXPECT_EQ(params->max_depth, *c.max_depth);
        EXPECT_EQ(params->depth_of_cut, c.kept_depth_of_cut);
        EXPECT_EQ(params->h_feed_rate, 1000.0);
        EXPECT_EQ(params->start_depth, -1.0);
        EXPECT_EQ(params->tool, carve.bit);
    }
}

// The blocks follow the order in which the resolver refuses: project, preset, tool, taper,
// horizontal feed, vertical feed. Moving a check in the resolver can change which message a user
// with several gaps sees first.
TEST(VCarveParameters, RefuseInOrder) {
    {
        // This operation has been given no preset or feed rates either, so the message shows that
        // the project is looked at first.
        auto lone = VCarveOperation::create(Uuid::new_v4(), "Lone");
        EXPECT_EQ(resolve_vcarve_parameters(*lone).error().message(),
                  "Operation must be associated with a project");
    }
    {
        Carve carve;
        carve.op->core().set_tool_preset_id(std::nullopt);
        const auto params = resolve_vcarve_parameters(*carve.op);
        EXPECT_EQ(params.error().kind(), CamError::Kind::InvalidArgument);
        EXPECT_EQ(params.error().message(), "Operation must have a tool preset");
    }
    {
        Carve carve;
        auto orphan = tool::ToolPreset::create(Uuid::new_v4(), "orphan", Uuid::new_v4(), nullptr,
                                               std::nullopt);
        // Adding the preset to the project lets its id be looked up, so the refusal is about the
        // absent tool and not about an absent preset.
        carve.project->add_tool_preset(orphan);
        carve.op->core().set_tool_preset_id(orphan->id());
        EXPECT_EQ(resolve_vcarve_parameters(*carve.op).error().message(),
                  "Tool preset must have a tool");
    }
    {
        Carve carve(rectangle(0, 0, 40, 10), flat_mill(6));
        const auto params = resolve_vcarve_parameters(*carve.op);
        EXPECT_EQ(params.error().kind(), CamError::Kind::InvalidArgument);
        EXPECT_EQ(params.error().message(), "V-carve requires a variable-width tool (use a V-bit)");
        // The plan reports the same, through generation.
        EXPECT_EQ(carve.op->plan().error().message(),
                  "V-carve requires a variable-width tool (use a V-bit)");
    }
    {
        Carve carve;
        // With both feed rates cleared only the horizontal one is reported; filling it in uncovers
        // the vertical one.
        carve.op->core().set_h_feed_rate(std::nullopt);
        carve.op->core().set_v_feed_rate(std::nullopt);
        EXPECT_EQ(resolve_vcarve_parameters(*carve.op).error().message(),
                  "Horizontal feed rate must be specified");
        carve.op->core().set_h_feed_rate(500.0);
        EXPECT_EQ(resolve_vcarve_parameters(*carve.op).error().message(),
                  "Vertical feed rate must be specified");
    }
}

// The last constructor argument leaves the operation without a preset id of its own, which the
// first check confirms. The resolver must then reach the same bit by way of the group.
TEST(VCarveParameters, AGroupsPresetServes) {
    Carve carve(rectangle(0, 0, 40, 10), v_bit(10), -3.0, {}, true);
    EXPECT_FALSE(carve.op->core().tool_preset_id());
    const auto params = resolve_vcarve_parameters(*carve.op);
    ASSERT_TRUE(params) << params.error().message();
    EXPECT_EQ(params->tool, carve.bit);
}

TEST(VCarveChecks, ToolAndEdgeIssues) {
    {
        Carve carve(rectangle(0, 0, 40, 10), flat_mill(6));
        const auto found = critical_messages(*carve.op);
        // The issue text ends in "(V-bit)" while the resolver's error ends in "(use a V-bit)".
        // They are two separate strings, and each is pinned on its own.
        EXPECT_TRUE(contains(found, "V-carve requires a variable-width tool (V-bit)"));
        for (const check::ValidationIssue& issue : carve.op->issues()) {
            // Checked for issues of every severity: the source is the operation's name, and no
            // suggestion is attached.
            EXPECT_EQ(issue.source, "Sign");
            EXPECT_FALSE(issue.suggestion);
        }
    }
    {
        // Two lines from (0,0) by (10,0) to (10,5) that never return to the start, with the closed
        // flag false to match.
        path::SegmentList open{path::PathSegment::line({0, 0, 0}, {10, 0, 0}),
                               path::PathSegment::line({10, 0, 0}, {10, 5, 0})};
        Carve carve(std::make_shared<path::BasePath>(
            path::BasePath::create("open", std::move(open), false)));
        EXPECT_TRUE(contains(critical_messages(*carve.op),
                             "V-carve operation requires a closed edge path"));
        // Generation refuses the open shape as well, under a message of its own.
        EXPECT_EQ(carve.op->generate().error().message(), "V-carve operation has no valid shape");
        // With a selector the shapes come from the matches: no edge issue.
        carve.op->set_path_selector(selector::PathSelector{.name_include = "open"});
        for (const std::string& message : critical_messages(*carve.op)) {
            // Searching for the fragment "edge path" catches both wordings, the one for an open
            // edge and the one for a missing edge.
            EXPECT_EQ(message.find("edge path"), std::string::npos) << message;
        }
    }
    {
        Carve carve;
        // A null edge clears the reference, which is reported differently from an edge that is
        // present but open.
        carve.op->set_edge(nullptr);
        EXPECT_TRUE(
            contains(critical_messages(*carve.op), "V-carve operation requires an edge path"));
    }
    {
        Carve carve;
        // The control case: an unchanged fixture has no critical issue, so those found in the
        // blocks above come from the one thing each of them changed.
        EXPECT_EQ(critical_messages(*carve.op), std::vector<std::string>{});
        EXPECT_EQ(operation_type_name(*carve.op), "vcarve");
    }
}

TEST(VCarveOperation, TheToolRequirementWantsATaper) {
    Carve carve;
    const ToolRequirement requirement = carve.op->tool_requirement();
    EXPECT_EQ(requirement.description, "Requires tapered tool (V-bit or tapered endmill)");
    EXPECT_TRUE(requirement.accepts(*v_bit(10)));
    EXPECT_FALSE(requirement.accepts(*flat_mill(6)));
    // A ball's cutting width also grows with depth near its tip, but it has no taper and must
    // still be turned down.
    const auto ball =
        tool::BallEndmill::create(Uuid::new_v4(), "ball", tool::EndmillDims{6, 20, 50, 6, 2})
            .value();
    EXPECT_FALSE(requirement.accepts(*ball));
}

TEST(VCarveOperation, DescriptorsAndProperties) {
    Carve carve;
    std::vector<std::string> names;
    for (const property::PropertyDescriptor& d : carve.op->extra_property_descriptors()) {
        names.push_back(d.name);
    }
    // Only the last six names are compared, so descriptors placed before them may change freely,
    // while the order of these six is fixed.
    const std::vector<std::string> tail(names.end() - 6, names.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"flatBottom", "floorStepover", "toleranceMode",
                                              "zTolerance", "maxZRaise", "significanceThreshold"}));
    EXPECT_EQ(carve.op->property_descriptors().size(), 4u);
    // An unset flatBottom reads as false, whereas an unset toleranceMode reads as no value at all.
    EXPECT_EQ(carve.op->get_property("flatBottom"), PropertyValue::of_bool(false));
    EXPECT_FALSE(carve.op->get_property("toleranceMode"));
    // Enum text is matched by case: "STRICT" is a valid mode, but "strict" is refused and quoted
    // in the error.
    const auto refused = carve.op->set_property("toleranceMode", PropertyValue::of_text("strict"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "setToleranceMode does not accept enum value strict");
    EXPECT_TRUE(carve.op->capabilities().requires_edge);
    EXPECT_TRUE(carve.op->capabilities().supports_islands);
    EXPECT_FALSE(carve.op->capabilities().supports_tabs);
}

TEST(VCarveOperation, DuplicateCopiesTheSettingsWithAnEmptyCache) {
    Carve carve;
    ASSERT_TRUE(carve.op->set_property("flatBottom", PropertyValue::of_bool(true)));
    ASSERT_TRUE(carve.op->set_property("toleranceMode", PropertyValue::of_text("CUSTOM")));
    ASSERT_TRUE(carve.op->set_property("zTolerance", PropertyValue::of_double(0.2)));
    ASSERT_TRUE(carve.op->set_property("floorStepover", PropertyValue::of_double(0.1)));
    // Generating before duplicating matters: with an empty cache in the source, an empty cache in
    // the copy would prove nothing.
    ASSERT_TRUE(carve.op->generate());
    ASSERT_TRUE(carve.op->medial_cache().snapshot().result);
    // Raised only on the source, so the false read from the copy shows that duplicate() does not
    // carry this flag over.
    carve.op->vcarve().set_rough_floor(true);

    const SharedNode node = carve.op->duplicate();
    // The node owns the copy, so this raw pointer is valid only while the node is held.
    const auto* copy = dynamic_cast<const VCarveOperation*>(node.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->name(), "Sign (Copy)");
    EXPECT_NE(copy->id(), carve.op->id());
    const VCarveKeys keys = copy->vcarve().state();
    EXPECT_TRUE(keys.flat_bottom);
    EXPECT_EQ(keys.tolerance_mode, ToleranceMode::Custom);
    EXPECT_EQ(keys.z_tolerance, 0.2);
    EXPECT_EQ(keys.floor_stepover, 0.1);
    EXPECT_FALSE(copy->vcarve().rough_floor());
    EXPECT_FALSE(copy->vcarve().layer_shape());
    EXPECT_FALSE(copy->medial_cache().snapshot().result);
    EXPECT_FALSE(copy->last_optimizer());
    // The copy refers to the same edge by id; the edge itself gets no new identity.
    EXPECT_EQ(copy->core().edge_id(), carve.edge->id());
}

TEST(LayerOperation, CarvesBDeepBelowItsOwnTop) {
    Carve carve;
    // The source gets a selector so that the check further down shows the layer dropping it and
    // using just the edge and islands passed in.
    carve.op->set_path_selector(selector::PathSelector{.name_include = "outline"});
    const path::PathPtr inner = rectangle(5, 2, 35, 8, "inner");
    const path::PathPtr hole = rectangle(10, 4, 12, 6, "hole");
    const auto layer = layer_operation(*carve.op, 2.0, 5.0, inner, {hole});
    EXPECT_EQ(layer->name(), "Sign");
    EXPECT_NE(layer->id(), carve.op->id());
    EXPECT_EQ(layer->core().start_depth(), -2.0);
    EXPECT_EQ(layer->core().params().end_depth, -5.0);
    EXPECT_TRUE(layer->vcarve().state().flat_bottom);
    EXPECT_FALSE(layer->has_selector());
    EXPECT_EQ(layer->project(), carve.op->project());
    EXPECT_EQ(layer->edge(), inner);
    EXPECT_EQ(layer->islands(), std::vector<path::PathPtr>{hole});
    // The layer's depths give a carve b deep below its own top.
    carve.op->set_path_selector(std::nullopt);
    // A start depth of -1 moves the layer's top to -1 - 2 = -3. The max depth stays 5, since it is
    // taken from the end depth alone.
    carve.op->core().set_start_depth(-1.0);
    const auto deeper = layer_operation(*carve.op, 2.0, 5.0, inner, {});
    const auto params = resolve_vcarve_parameters(*deeper);
    ASSERT_TRUE(params) << params.error().message();
    EXPECT_EQ(params->start_depth, -3.0);
    EXPECT_EQ(params->max_depth, 5.0);
}

TEST(VCarveCache, SettingsRegenerateFromItAndShapeEditsRecompute) {
    const path::PathPtr hole = rectangle(10, 3, 12, 6, "hole");
    Carve carve(rectangle(0, 0, 40, 10), v_bit(10), -10.0);
    carve.project->add_part(std::make_shared<part::BasePart>(Uuid::new_v4(), "Holes",
                                                             part::PathMap{{hole->id(), hole}}));
    ASSERT_TRUE(carve.op->generate());
    // Holding this pointer to the end keeps the first result alive, so a later result cannot land
    // at the same address and pass for it.
    const SharedMedialResult first = carve.op->medial_cache().snapshot().result;
    ASSERT_TRUE(first);
    const SharedOptimizer first_optimizer = carve.op->last_optimizer();

    // Neither the feed rate nor the tolerance mode shapes the medial axis, so the next generation
    // keeps the very same result object but builds a new optimizer, with 0.1 as the SMOOTH
    // tolerance.
    carve.op->core().set_h_feed_rate(1500.0);
    ASSERT_TRUE(carve.op->set_property("toleranceMode", PropertyValue::of_text("SMOOTH")));
    auto again = carve.op->generate();
    ASSERT_TRUE(again);
    EXPECT_EQ(carve.op->medial_cache().snapshot().result, first);
    EXPECT_NE(carve.op->last_optimizer(), first_optimizer);
    EXPECT_EQ(carve.op->last_optimizer()->tolerances().z_linear_tolerance, 0.1);

    // The island drops the cached result at once, not at the next generation.
    carve.op->add_island(*hole);
    EXPECT_FALSE(carve.op->medial_cache().snapshot().result);
    ASSERT_TRUE(carve.op->generate());
    const SharedMedialResult with_hole = carve.op->medial_cache().snapshot().result;
    ASSERT_TRUE(with_hole);
    EXPECT_NE(with_hole, first);

    // Removing the island and setting the same edge again recompute, though
    // the shape is the same objects as the first time.
    carve.op->remove_island(*hole);
    carve.op->set_edge(carve.edge.get());
    EXPECT_FALSE(carve.op->medial_cache().snapshot().result);
    ASSERT_TRUE(carve.op->generate());
    EXPECT_NE(carve.op->medial_cache().snapshot().result, first);
    // No island is left by now, yet clearing the list still drops the result.
    carve.op->clear_islands();
    EXPECT_FALSE(carve.op->medial_cache().snapshot().result);
}

}  // namespace
}  // namespace rid_uri::operation::vcarve::vcarve_operation_test
