/*
 * Tests the contour operation through its public calls: creation from a kind string, stored
 * against resolved properties, duplication, the issues it reports, and generate() where a job is
 * refused or allowed. Each test builds a Job, which puts a contour, a 100 mm square and a tool
 * into a fresh project; the test then changes a setting or adds paths and reads the issues again.
 * Issues are mostly compared as whole lists, so an extra message or a changed order fails a test
 * as surely as a missing one. State carries over from step to step within a test, so a later
 * expectation may depend on a side, depth or selector set further up. Added shapes sit at x = 200
 * and beyond, clear of the Job's own square.
 */
#include "rid_uri/operation/contour/contour_operation.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "operation_test_support.hpp"
#include "rid_uri/operation/common_checks.hpp"
#include "rid_uri/operation/type_name.hpp"
#include "rid_uri/part/base_part.hpp"
#include "rid_uri/selector/path_selector.hpp"

namespace rid_uri::project::contour_operation_test {
namespace {

using check::Severity;
using check::ValidationIssue;
using lib_base::Uuid;
using operation::ContourOperation;
using operation::ContourSide;
using operation::TabMode;
using operation::Tabs;
using path::BasePath;
using path::PathSegment;
using test_support::new_project;
using test_support::preset_for;

// Runs anticlockwise from the corner (x, y) at z = 0. With closed set to false the left side is
// left out, so the result is three sides of the rectangle and not a full ring with a flag cleared.
path::PathPtr rectangle(double x, double y, double w, double h, bool closed = true,
                        std::optional<std::string> name = "rect") {
    const Point3D a{x, y, 0}, b{x + w, y, 0}, c{x + w, y + h, 0}, d{x, y + h, 0};
    path::SegmentList s = {PathSegment::line(a, b), PathSegment::line(b, c),
                           PathSegment::line(c, d)};
    // The segment back to the start and the closed flag given to create() have to agree, so both
    // follow the same argument.
    if (closed) {
        s.push_back(PathSegment::line(d, a));
    }
    return std::make_shared<BasePath>(BasePath::create(std::move(name), std::move(s), closed));
}

// Only the diameter varies between the tests, as it sets both the offset from the line and the
// reach of the tool. The result is unwrapped at once, so the diameter must be one that create()
// accepts.
tool::SharedTool flat(double diameter) {
    return tool::FlatEndmill::create(Uuid::new_v4(), "Flat",
                                     tool::EndmillDims{diameter, 20, 50, 6, 2})
        .value();
}

// A contour on a 100 mm square in a project of the given stock, cutting with
// a 6 mm flat end mill whose preset sets feeds.
struct Job {
    // The members are set up in this order before the constructor's body runs, so the body can
    // already use op and edge. The shared pointers also keep both alive for as long as the Job.
    std::shared_ptr<Project> project;
    std::shared_ptr<ContourOperation> op = ContourOperation::create(Uuid::new_v4(), "Outline");
    path::PathPtr edge = rectangle(0, 0, 100, 100);

    // The order matters: the square is added to the project before it becomes the edge, and the
    // tool before a preset is looked up for it. The check is an EXPECT because a fatal ASSERT
    // cannot be used in a constructor.
    explicit Job(double thickness = 12, tool::SharedTool cutter = flat(6))
        : project(new_project(thickness)) {
        EXPECT_TRUE(project->root_group()->add_child(op));
        add_paths({edge});
        op->set_edge(edge.get());
        project->add_tool(cutter);
        op->core().set_tool_preset_id(preset_for(*project, cutter, "P")->id());
        op->core().set_h_feed_rate(1000);
        op->core().set_v_feed_rate(300);
        op->core().set_rpm(18000);
    }
    // Each call adds a new part, so paths from earlier calls stay in the project and a selector
    // can still match them. Paths are keyed by id, and a second path with the same id in one call
    // would be dropped by emplace.
    void add_paths(const std::vector<path::PathPtr>& paths) {
        part::PathMap map;
        for (const auto& p : paths) {
            map.emplace(p->id(), p);
        }
        project->add_part(std::make_shared<part::BasePart>(Uuid::new_v4(), "Part", map));
    }
    void two_sided() { project->set_two_sided(TwoSided{}); }
    // The contour's own issues: those after the shared checks.
    std::vector<ValidationIssue> own_issues() const {
        // Nothing is filtered out here: the full list is returned, and a separate expectation
        // makes sure the shared checks found nothing, so that what is left is the contour's own. A
        // failure there marks the test but still returns the list.
        std::vector<ValidationIssue> all = op->issues();
        EXPECT_TRUE(operation::validate_operation_common(*op).empty());
        return all;
    }
    // Keeps the order of the issues, so comparing with a list of strings checks count, order and
    // wording together, but not severity.
    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (const ValidationIssue& issue : own_issues()) {
            out.push_back(issue.message);
        }
        return out;
    }
};

// Manual positions and the split across faces stay at their defaults; tests that need them set
// them afterwards or build Tabs directly.
Tabs tabs(TabMode mode, double width, double height, uint64_t count = 4) {
    return Tabs{.mode = mode, .auto_count = count, .width = width, .height = height};
}

TEST(ContourOperation, BothKindStringsMakeOneContour) {
    // A kind string that is not a contour's gives a null pointer, not an error.
    EXPECT_EQ(ContourOperation::for_kind("pocket", Uuid::new_v4(), "x"), nullptr);
    const auto helical = ContourOperation::for_kind("helical_contour", Uuid::new_v4(), "Helix");
    ASSERT_NE(helical, nullptr);
    EXPECT_EQ(operation::to_string(helical->kind()), "contour");
    EXPECT_EQ(operation::operation_type_name(*helical), "contour");
    // The helix of this kind is not a stored property: get_property finds nothing while
    // resolved_property gives HELIX. Code that asks what the contour will do has to read the
    // resolved value.
    EXPECT_EQ(helical->get_property("descent"), std::nullopt);
    EXPECT_EQ(helical->resolved_property("descent"), property::PropertyValue::of_enum("HELIX"));
    // A helix enters the material itself.
    EXPECT_EQ(helical->require_entry_strategy(), property::EntryStrategy::none());
    // Storing STEPPED overrides the helix that came with the kind string. The contour then needs
    // an entry strategy, and as it belongs to no project there is no default to fall back on,
    // hence the error.
    ASSERT_TRUE(helical->set_property("descent", property::PropertyValue::of_enum("STEPPED")));
    const auto unattached = helical->require_entry_strategy();
    ASSERT_FALSE(unattached.has_value());
    EXPECT_EQ(unattached.error().message(), "Entry strategy must be specified");

    // In a project a stepped contour takes the project's default.
    Job job;
    ASSERT_TRUE(job.op->set_property("descent", property::PropertyValue::of_enum("STEPPED")));
    EXPECT_EQ(job.op->require_entry_strategy(), property::EntryStrategy::helix(3.0));
    // A strategy set on the contour itself wins over the project's default.
    job.op->core().set_entry_strategy(property::EntryStrategy::ramp(5));
    EXPECT_EQ(job.op->require_entry_strategy(), property::EntryStrategy::ramp(5));

    // A ball end beside the line always steps; on the line the stored
    // descent holds.
    Job ball(12,
             tool::BallEndmill::create(Uuid::new_v4(), "Ball", tool::EndmillDims{6, 20, 50, 6, 2})
                 .value());
    // The side is still unset here, which counts as beside the line. Storing HELIX succeeds
    // although it does not take effect, and moving to ON_LINE brings it back, so resolving must
    // not overwrite what is stored.
    ASSERT_TRUE(ball.op->set_property("descent", property::PropertyValue::of_enum("HELIX")));
    EXPECT_EQ(ball.op->resolved_property("descent"), property::PropertyValue::of_enum("STEPPED"));
    ASSERT_TRUE(ball.op->set_property("side", property::PropertyValue::of_enum("ON_LINE")));
    EXPECT_EQ(ball.op->resolved_property("descent"), property::PropertyValue::of_enum("HELIX"));
}

TEST(ContourOperation, DescriptorsCapabilitiesAndDuplicate) {
    Job job;
    std::vector<std::string> names;
    for (const auto& d : job.op->property_descriptors()) {
        names.push_back(d.name);
    }
    // Compares the order as well as the names, so moving a descriptor fails here too.
    EXPECT_EQ(names,
              (std::vector<std::string>{"endDepth", "hFeedRate", "vFeedRate", "rpm", "side"}));
    names.clear();
    for (const auto& d : job.op->extra_property_descriptors()) {
        names.push_back(d.name);
        if (d.name == "springPass") {
            EXPECT_EQ(d.default_value, property::PropertyValue::of_bool(true));
            EXPECT_EQ(d.doc, "Whether to cut the wall once more at its final depth");
        }
    }
    // Of the 17 names the first ten are only counted; the last seven are the contour's own three
    // and the four for leads. The size check is fatal because begin() + 10 would run past the end
    // of a shorter list.
    ASSERT_EQ(names.size(), 10u + 3u + 4u);
    EXPECT_EQ(std::vector<std::string>(names.begin() + 10, names.end()),
              (std::vector<std::string>{"offset", "descent", "tabs", "leadType", "leadRadius",
                                        "leadLength", "leadOverlap"}));
    const auto caps = job.op->capabilities();
    EXPECT_TRUE(caps.requires_edge && caps.supports_islands && caps.supports_tabs &&
                caps.supports_selector);
    EXPECT_EQ(caps.compatible_machines, std::vector<std::string>{"spindle"});
    EXPECT_EQ(job.op->tool_requirement().description, "Not a twist drill (a drill only plunges)");

    ASSERT_TRUE(job.op->set_property("offset", property::PropertyValue::of_double(1.5)));
    job.op->set_tabs(tabs(TabMode::Manual, 3, 2));
    // duplicate() returns a more general pointer, so the cast also proves that the copy is still a
    // contour.
    const auto copy = std::dynamic_pointer_cast<ContourOperation>(job.op->duplicate());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->name(), "Outline (Copy)");
    EXPECT_NE(copy->id(), job.op->id());
    EXPECT_EQ(copy->state().offset, 1.5);
    EXPECT_EQ(copy->tabs(), job.op->tabs());
    // The copy refers to the same edge by id; the path itself is not duplicated.
    EXPECT_EQ(copy->core().edge_id(), job.edge->id());
}

TEST(ContourChecks, OffsetRangeAndTabHeights) {
    struct Case {
        double offset;
        bool reported;
    };
    // Both limits are allowed: 100 and -100 pass while 100.5 does not. NaN needs its own case
    // because it compares false with either limit, so a test for "below -100 or above 100" would
    // let it through.
    for (const Case c : {Case{100.5, true}, Case{100, false}, Case{-100, false}, Case{-150, true},
                         Case{std::numeric_limits<double>::quiet_NaN(), true}}) {
        Job job;
        ASSERT_TRUE(job.op->set_property("offset", property::PropertyValue::of_double(c.offset)));
        const auto issues = job.own_issues();
        // Only a range issue at the head of the list counts as found. An accepted offset may still
        // raise some other issue without failing its case.
        const bool found = !issues.empty() &&
                           issues[0].message == "Offset must be between -100 and 100 mm" &&
                           issues[0].severity == Severity::Critical;
        EXPECT_EQ(found, c.reported) << c.offset;
    }

    Job job;
    job.op->set_tabs(tabs(TabMode::Auto, 5, 6));
    // Depths are negative downwards, so -6 is a 6 mm cut, exactly the tab height. That is a tab as
    // thick as the cut, which gets its own message.
    job.op->core().set_end_depth(-6.0);
    auto issues = job.own_issues();
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].severity, Severity::Warning);
    EXPECT_EQ(issues[0].message,
              "Tab height (6.00 mm) equals the cut depth; the part will not be released");
    // At 5 mm deep the same 6 mm tab is taller than the cut, and the wording changes from "equals"
    // to "exceeds".
    job.op->core().set_end_depth(-5.0);
    EXPECT_EQ(job.messages(),
              std::vector<std::string>{"Tab height (6.00 mm) exceeds the cut depth (5.00 mm)"});
    // Mode OFF checks nothing about the tabs.
    job.op->set_tabs(Tabs{.mode = TabMode::Off, .width = -1, .height = 90});
    EXPECT_TRUE(job.messages().empty());
    // Two bad values give two issues, so the first must not end the check. The NaN width has to be
    // refused as well, and a plain "width <= 0" would miss it.
    job.op->set_tabs(Tabs{.mode = TabMode::Auto,
                          .auto_count = 0,
                          .width = std::numeric_limits<double>::quiet_NaN(),
                          .height = 1});
    EXPECT_EQ(job.messages(), (std::vector<std::string>{"Tab width must be positive",
                                                        "Auto tabs must have at least 1 tab"}));
}

TEST(ContourChecks, TabsSplitAcrossFaces) {
    // A single AUTO tab, 6 mm high and split across the faces, is reused below while the project,
    // stock and depth change round it.
    Tabs split = tabs(TabMode::Auto, 5, 6, 1);
    split.split_faces = true;

    Job one_sided;
    one_sided.op->set_tabs(split);
    EXPECT_EQ(one_sided.messages(),
              std::vector<std::string>{"Tabs split across faces need a two-sided project"});
    EXPECT_FALSE(one_sided.op->splits_tabs_across_faces());

    // Two tabs of 6 mm and the 0.5 mm between come to 12.5 mm, which 12 mm stock falls just short
    // of.
    Job thin(12);
    thin.two_sided();
    thin.op->set_tabs(split);
    EXPECT_EQ(thin.messages(),
              std::vector<std::string>{"Tabs split across faces need stock of at least twice the "
                                       "tab height and 0.5 mm (12.50 mm)"});

    // 20 mm stock is well over the 12.5 mm needed, so the split is accepted even with an automatic
    // count of one.
    Job shallow(20);
    shallow.two_sided();
    shallow.op->set_tabs(split);
    EXPECT_TRUE(shallow.messages().empty()) << "AUTO tabs are not counted";
    EXPECT_TRUE(shallow.op->splits_tabs_across_faces());
    // A 10 mm cut stops halfway through the 20 mm stock. Clearing the end depth afterwards goes
    // back to the accepted state, so that the next issue can only come from the tab count.
    shallow.op->core().set_end_depth(-10.0);
    EXPECT_EQ(shallow.messages(),
              std::vector<std::string>{"Tabs split across faces need a cut through the stock"});
    shallow.op->core().set_end_depth(std::nullopt);

    // One position placed by hand cannot serve both faces, unlike the automatic count of one
    // accepted above.
    Tabs manual = split;
    manual.mode = TabMode::Manual;
    manual.manual_positions = {{50, 0, 0}};
    shallow.op->set_tabs(manual);
    EXPECT_EQ(shallow.messages(),
              std::vector<std::string>{
                  "Tabs split across faces need at least two tabs, one for each face"});
}

TEST(ContourChecks, ManualTabsOffTheContourFailGenerate) {
    Job job;
    // Tolerance: tab width 3 + the 6 mm tool.
    job.op->set_tabs(Tabs{.mode = TabMode::Manual,
                          .width = 3,
                          .height = 2,
                          .manual_positions = {{50, -8.9, 0}, {150.25, 50.1234, 0}}});
    const std::string message =
        "Tab at (150.250, 50.123) is not on this contour — it was likely placed on a different "
        "path; move or remove it.";
    EXPECT_EQ(job.messages(), std::vector<std::string>{message});
    const auto generated = job.op->generate();
    // The check is fatal because error() may be read only from a result that failed.
    ASSERT_FALSE(generated.has_value());
    EXPECT_EQ(generated.error().kind(), CamError::Kind::InvalidState);
    EXPECT_EQ(generated.error().message(), message);

    // Tabs that cannot be placed stop generation too.
    job.op->set_tabs(Tabs{.mode = TabMode::Auto,
                          .auto_count = 2,
                          .width = 3,
                          .height = std::numeric_limits<double>::quiet_NaN()});
    const auto dropped = job.op->generate();
    ASSERT_FALSE(dropped.has_value());
    EXPECT_EQ(dropped.error().message(), "Tab height must be positive");
}

// On the line the tool centre follows an open path as it is, which the
// contour cannot restart as a loop: the checks refuse it as the job does,
// naming it, while an offset from the line makes a band round it to cut.
TEST(ContourChecks, OpenPathOnTheLineIsRefusedByTheChecksAsByTheJob) {
    Job job;
    const auto open = rectangle(300, 0, 5, 5, false, "slot-1mm-0");
    job.add_paths({open});
    job.op->set_edge(open.get());
    ASSERT_TRUE(job.op->set_property("side", property::PropertyValue::of_enum("ON_LINE")));
    // With steps of 3 mm, a depth of 6 mm takes more than one, so the path has to be gone over
    // again.
    ASSERT_TRUE(job.op->set_property("depthOfCut", property::PropertyValue::of_double(3.0)));
    job.op->core().set_end_depth(-6.0);
    const auto refused = job.op->generate();
    ASSERT_FALSE(refused.has_value());
    // The job's own message is matched by a fragment only, while the wording of the check below is
    // fixed in full.
    EXPECT_NE(refused.error().message().find("closed paths"), std::string::npos)
        << refused.error().message();
    auto issues = job.own_issues();
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].severity, Severity::Critical);
    EXPECT_EQ(issues[0].message,
              "Path 'slot-1mm-0' is open; a contour on the line cuts closed paths only");
    EXPECT_EQ(issues[0].suggestion,
              "Cut open paths, such as a drill file's slots, with an engrave operation along "
              "them");

    // The side is still ON_LINE; the 1 mm offset alone is enough to make the open path acceptable
    // to both the checks and generate().
    ASSERT_TRUE(job.op->set_property("offset", property::PropertyValue::of_double(1.0)));
    EXPECT_TRUE(job.own_issues().empty());
    const auto band = job.op->generate();
    // The text after << is evaluated only when the expectation fails, which is the one case in
    // which band holds an error to read.
    EXPECT_TRUE(band.has_value()) << band.error().message();

    // A selector's open paths make one issue; its closed ones none.
    ASSERT_TRUE(job.op->set_property("offset", property::PropertyValue::of_double(0.0)));
    std::vector<path::PathPtr> more;
    // With the first slot these make five open paths. Three are named and "2 more" counted; only
    // the start and end of the message are compared, which leaves open which three they are.
    for (int i = 0; i < 4; ++i) {
        more.push_back(
            rectangle(320 + 10 * i, 0, 5, 5, false, "slot-1mm-" + std::to_string(i + 1)));
    }
    job.add_paths(more);
    job.op->set_path_selector(selector::PathSelector{});
    issues = job.own_issues();
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_TRUE(issues[0].message.starts_with("5 paths are open: 'slot-1mm-")) << issues[0].message;
    EXPECT_TRUE(
        issues[0].message.ends_with("' and 2 more; a contour on the line cuts closed paths only"))
        << issues[0].message;
}

// A board's outline with cutouts in it, cut on one side: each cutout (or,
// inside, the board's edge) is cut on the board, a tool's width off it.
TEST(ContourChecks, BoardCutoutsCutOnTheEdgesSideAreNamed) {
    Job job;
    // Makes a second path from the same segments, with a new id and the attributes that mark it as
    // part of a board's outline.
    const auto tagged = [](const path::PathPtr& p) -> path::PathPtr {
        return std::make_shared<BasePath>(
            Uuid::new_v4(), p->name(), p->segments(),
            std::make_shared<const path::AttributeMap>(
                path::AttributeMap{{"layer", "outline"}, {"role", "outline"}}),
            true);
    };
    // The board spans (200, 0) to (260, 40) and holds the cutout from (210, 10) to (220, 20). The
    // third ring starts at x = 300, outside the board, so it must not be named although it carries
    // the same tags.
    const auto board = tagged(rectangle(200, 0, 60, 40, true, "outline-0"));
    const auto cutout = tagged(rectangle(210, 10, 10, 10, true, "outline-1"));
    const auto beside = tagged(rectangle(300, 0, 10, 10, true, "outline-2"));
    job.add_paths({board, cutout, beside});
    job.op->set_path_selector(selector::PathSelector{});
    std::vector<ValidationIssue> issues = job.own_issues();
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].severity, Severity::Warning);
    EXPECT_EQ(issues[0].message,
              "A board outline lies inside another ('outline-1' inside 'outline-0'), and the "
              "contour cuts both outside: the tool runs on the board round each cutout, taking "
              "its width off the board");
    EXPECT_EQ(issues[0].suggestion,
              "Cut the board's edge outside and its cutouts inside, in two contours that select "
              "them by name");
    // Inside suits the cutout, so the harm and the wording move to the board's edge. The 10 mm
    // cutout still leaves 4 mm after 3 mm is taken from each side, so no collapse adds a second
    // issue.
    ASSERT_TRUE(job.op->set_property("side", property::PropertyValue::of_enum("INSIDE")));
    issues = job.own_issues();
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_NE(issues[0].message.find(
                  "cuts both inside: the tool runs on the board round the board's edge"),
              std::string::npos)
        << issues[0].message;

    // The edge alone, or the cutouts alone, are cut as asked.
    for (const char* name : {"outline-0", "outline-1"}) {
        selector::PathSelector one;
        one.name_include = name;
        job.op->set_path_selector(one);
        EXPECT_TRUE(job.own_issues().empty()) << name;
    }
    // Untagged rings nest without a word (a drawing's letters are cut as
    // the user sides them).
    Job drawing;
    drawing.add_paths({rectangle(210, 10, 10, 10, true, "inner")});
    drawing.op->set_path_selector(selector::PathSelector{});
    EXPECT_TRUE(drawing.own_issues().empty());
}

TEST(ContourChecks, InsideOffsetThatSwallowsTheShape) {
    Job job;
    // A 6 mm tool is offset by its 3 mm radius from each side, and 5 - 2 × 3 is below zero, so
    // nothing is left of this square.
    const auto small = rectangle(200, 0, 5, 5, true, "small");
    job.add_paths({small});
    job.op->set_edge(small.get());
    ASSERT_TRUE(job.op->set_property("side", property::PropertyValue::of_enum("INSIDE")));
    auto issues = job.own_issues();
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].message,
              "Edge 'small' collapses under the 3.000 mm inward offset of the 6.000 mm tool, so "
              "no inside toolpath fits it");
    EXPECT_EQ(issues[0].suggestion,
              "Use a narrower tool, enlarge the shape, or reduce the inside offset");

    // The path's "id" attribute names it when it is not blank.
    const auto tagged = std::make_shared<BasePath>(
        Uuid::new_v4(), "small", small->segments(),
        std::make_shared<const path::AttributeMap>(path::AttributeMap{{"id", " R7 "}}), true);
    job.add_paths({tagged});
    job.op->set_edge(tagged.get());
    // The attribute is used as it stands, with its spaces; being blank is only the test for
    // whether to use it. The twelve characters reach just past the closing quote and its space.
    EXPECT_EQ(job.own_issues().at(0).message.substr(0, 12), "Edge ' R7 ' ");

    // Outside, or an open path, never collapses.
    ASSERT_TRUE(job.op->set_property("side", property::PropertyValue::of_enum("OUTSIDE")));
    EXPECT_TRUE(job.own_issues().empty());
    const auto open = rectangle(300, 0, 5, 5, false);
    job.add_paths({open});
    job.op->set_edge(open.get());
    ASSERT_TRUE(job.op->set_property("side", property::PropertyValue::of_enum("INSIDE")));
    EXPECT_TRUE(job.own_issues().empty());

    // With a selector every matched closed path is tested: one that
    // collapses is named in a warning and passed over, the others cut. Many
    // such paths (a board's voids) make one warning that counts them and
    // names the first three.
    job.op->set_path_selector(selector::PathSelector{});
    // small and tagged are already in the project, so only the four holes from begin() + 2 on are
    // added below; all six are kept together for the count.
    std::vector<path::PathPtr> collapsing{small, tagged};
    for (int i = 0; i < 4; ++i) {
        collapsing.push_back(rectangle(400 + 10 * i, 0, 5, 5, true, "hole"));
    }
    job.add_paths({collapsing.begin() + 2, collapsing.end()});
    std::vector<ValidationIssue> counted;
    // Once a selector is set, the message for a single edge must give way to the warning. Other
    // issues are passed over here, so only the "no toolpath" ones are counted.
    for (const auto& issue : job.own_issues()) {
        EXPECT_FALSE(issue.message.starts_with("Edge ")) << issue.message;
        if (issue.message.find("no toolpath") != std::string::npos) {
            counted.push_back(issue);
        }
    }
    ASSERT_EQ(counted.size(), 1u);
    EXPECT_EQ(counted[0].severity, Severity::Warning);
    // Six is the two squares from before and the four holes; the Job's 100 mm square still fits
    // and the open path is not counted. The inward offset shows as a negative number.
    const std::string head =
        "6 paths have no toolpath at a -3.000 mm offset for the 6.000 mm tool; they are "
        "skipped: '";
    EXPECT_EQ(counted[0].message.substr(0, head.size()), head) << counted[0].message;
    EXPECT_TRUE(counted[0].message.ends_with(") and 3 more")) << counted[0].message;
    // Counts how many of the six ids appear in the message, which proves that three different
    // paths are named without fixing which ones.
    size_t named = 0;
    for (const auto& p : collapsing) {
        named += counted[0].message.find(p->id().to_string()) != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(named, 3u);
    EXPECT_EQ(counted[0].suggestion, "Use a narrower tool, or remove or enlarge the paths");
}

// A rectangle of a board's copper layer "top", with its role and net.
path::PathPtr copper(double x, double y, double w, double h, const std::string& name,
                     const std::string& net, const std::string& role = "copper") {
    // The plain rectangle only lends its segments; the path returned has its own id and carries
    // the layer, net and role that the check reads.
    const path::PathPtr ring = rectangle(x, y, w, h, true, name);
    return std::make_shared<BasePath>(Uuid::new_v4(), name, ring->segments(),
                                      std::make_shared<const path::AttributeMap>(path::AttributeMap{
                                          {"layer", "top"}, {"net", net}, {"role", role}}),
                                      true);
}

// The contour's warnings of copper of another net within the tool's reach.
std::vector<ValidationIssue> reach_issues(const Job& job) {
    // own_issues() returns a fresh list, so its entries can be moved out instead of copied.
    std::vector<ValidationIssue> out;
    for (ValidationIssue& issue : job.own_issues()) {
        if (issue.message.find("copper of another net") != std::string::npos) {
            out.push_back(std::move(issue));
        }
    }
    return out;
}

// Round each shape of copper a contour keeps its tool a radius from that
// shape only: where the next net lies nearer than the tool is wide, the tool
// cuts into it, and the check names the two.
TEST(ContourChecks, CopperOfAnotherNetWithinTheToolIsNamed) {
    Job job;  // a 6 mm tool
    job.op->set_path_selector(selector::PathSelector{});
    // A pad and a track 2 mm apart; the pad's own net 4 mm the other side;
    // another net 16 mm off.
    job.add_paths({copper(300, 0, 4, 4, "pad", "A"), copper(306, 0, 2, 4, "track", "B"),
                   copper(292, 0, 4, 4, "same net", "A"), copper(324, 0, 4, 4, "far", "C")});
    auto issues = reach_issues(job);
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].severity, Severity::Warning);
    const std::string& message = issues[0].message;
    const std::string head =
        "In 2 places the 6.000 mm tool reaches the copper of another net, where the gaps are "
        "narrower than the tool: ";
    EXPECT_EQ(message.substr(0, head.size()), head) << message;
    // Each direction counts as a place of its own, as the tool goes round both shapes: that makes
    // the two places from one gap. Only the start of the x coordinate is compared, so the exact
    // point is left open.
    EXPECT_NE(message.find("'pad' cuts into 'track' at (30"), std::string::npos) << message;
    EXPECT_NE(message.find("'track' cuts into 'pad' at (30"), std::string::npos) << message;
    EXPECT_EQ(message.find("far"), std::string::npos) << message;
    EXPECT_EQ(message.find("same net"), std::string::npos) << message;
    EXPECT_EQ(issues[0].suggestion,
              "Use a tool narrower than the gaps between the copper, or leave those paths out");

    // A narrower tool fits the gap: nothing to say.
    const tool::SharedTool fine = flat(1.5);
    job.project->add_tool(fine);
    job.op->core().set_tool_preset_id(preset_for(*job.project, fine, "Fine")->id());
    EXPECT_TRUE(reach_issues(job).empty());
}

// A pour of the square (x, y)–(x + size, y + size) drawn with 200 vertices
// a side, as a board's pour comes with many.
path::PathPtr fine_pour(double x, double y, double size) {
    std::vector<lib_polygon::Vec2> ring;
    constexpr int kPerSide = 200;
    const double step = size / kPerSide;
    // Each of the four loops starts on a corner and stops one step short of the next, which the
    // following loop adds. The ring therefore has no repeated vertex and comes to 800 in all.
    for (int i = 0; i < kPerSide; ++i)
        ring.push_back({x + step * i, y});
    for (int i = 0; i < kPerSide; ++i)
        ring.push_back({x + size, y + step * i});
    for (int i = 0; i < kPerSide; ++i)
        ring.push_back({x + size - step * i, y + size});
    for (int i = 0; i < kPerSide; ++i)
        ring.push_back({x, y + size - step * i});
    const path::AttributeMap attributes{{"layer", "top"}, {"net", "GND"}, {"role", "copper"}};
    auto made =
        BasePath::from_polygon(*lib_polygon::Polygon::create(std::move(ring)), "pour", &attributes);
    // Checked at two levels, the call's result and the path within it, before both are unwrapped
    // below.
    EXPECT_TRUE(made && *made);
    auto pour = std::make_shared<BasePath>(std::move(**made));
    // The vertices along a side lie on one straight line; this makes sure they were not merged, as
    // the pour would then be too small for the case it stands for.
    EXPECT_EQ(pour->segments()->size(), 4u * kPerSide);
    return pour;
}

// A pour's voids are cut out of its copper: a pad well inside a void is
// clear of the pour, one 2 mm from the void's edge is not, and the tool
// round the void reaches it. The pour has vertices enough to be looked at
// in tiles.
TEST(ContourChecks, APoursVoidsAreNotCopper) {
    Job job;
    job.op->set_path_selector(selector::PathSelector{});
    // The void spans (410, 10) to (450, 50) and shares the pour's name and net, so only its role
    // tells it from copper. The inner pad is 15 mm from the void's edges, far more than the 6 mm
    // tool reaches.
    job.add_paths({fine_pour(400, 0, 60), copper(410, 10, 40, 40, "pour", "GND", "void"),
                   copper(425, 25, 10, 10, "inner pad", "E")});
    EXPECT_TRUE(reach_issues(job).empty());
    // This pad is 2 mm from the void's left and lower edges but 9 mm from the inner pad in both x
    // and y. Only the pour and this pad conflict, once each way, which gives the two places.
    job.add_paths({copper(412, 12, 4, 4, "near pad", "F")});
    const auto issues = reach_issues(job);
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_NE(issues[0].message.find("In 2 places"), std::string::npos) << issues[0].message;
    EXPECT_NE(issues[0].message.find("'pour' cuts into 'near pad'"), std::string::npos)
        << issues[0].message;
    EXPECT_NE(issues[0].message.find("'near pad' cuts into 'pour'"), std::string::npos)
        << issues[0].message;
}

TEST(ContourChecks, SpringPassNoteOnlyForAStoredInside) {
    Job job;
    // Switching the spring pass off is not enough for the note; the side must also have been
    // stored as INSIDE.
    job.op->core().set_spring_pass(false);
    EXPECT_TRUE(job.own_issues().empty()) << "an unset side is not INSIDE";
    EXPECT_EQ(job.op->advisory(), std::nullopt);
    ASSERT_TRUE(job.op->set_property("side", property::PropertyValue::of_enum("INSIDE")));
    const auto issues = job.own_issues();
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].severity, Severity::Warning);
    EXPECT_EQ(issues[0].source, "Outline");
    EXPECT_EQ(issues[0].message,
              "Outline cuts inward with its spring pass off; the wall may come out inaccurate");
    // The advisory repeats the issue's text word for word, so a change of wording has to reach
    // both.
    EXPECT_EQ(job.op->advisory(), issues[0].message);
    // Clearing the setting is not the same as false: the default applies again, and the note goes
    // although the side is still INSIDE.
    job.op->core().set_spring_pass(std::nullopt);
    EXPECT_TRUE(job.own_issues().empty()) << "the contour's spring pass is on by default";
}

}  // namespace
}  // namespace rid_uri::project::contour_operation_test
