// The checks of one operation against its tool and the machine, and the
// walks of the operation tree that run them.

#include "rid_uri/operation/operation_checks.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "operation_test_support.hpp"
#include "path_test_support.hpp"
#include "rid_uri/operation/laser/laser_raster.hpp"
#include "rid_uri/operation/pause/pause_operation.hpp"
#include "rid_uri/operation/tree_checks.hpp"
#include "rid_uri/part/base_part.hpp"
#include "rid_uri/path/dogbone_path.hpp"

namespace rid_uri::project::check_operation_test {
namespace {

using check::Severity;
using check::ValidationIssue;
using lib_base::Uuid;
using operation::OperationCheckContext;
using operation::OperationGroup;
using path::testing::polyline;
using path::testing::pt;
using test_support::preset_for;
using test_support::TestOperation;
using toolpath::plan::CutterCompensation;

// A spindle machine of 1000 to 24000 RPM without mist or air, at the
// default voxel size.
constexpr OperationCheckContext kMachine{1000, 24000, false, false, 0.2};

// The trailing 2 is the flute count, which enters the chipload limit worked out further down.
// value() throws if the dimensions are refused, so a bad diameter ends the test at once.
tool::SharedTool endmill(double diameter = 6.0) {
    return tool::FlatEndmill::create(Uuid::new_v4(), "Flat",
                                     tool::EndmillDims{diameter, 20, 50, diameter, 2})
        .value();
}

// The scan line check goes by spot_y: laser(0.15) is reported as a 0.150 mm spot although the
// other size stays 0.2. The default height of 30 leaves the 20 mm of reach that LaserFocalReach
// counts with.
tool::SharedTool laser(double spot_y = 0.2, double cutting_height = 30.0) {
    return tool::LaserTool::create(Uuid::new_v4(), "Diode",
                                   tool::LaserSpec{"m", 0.2, spot_y, 1000, cutting_height, 40});
}

// A project holding the node with a preset of the tool; spindle nodes run
// at 18000 RPM.
struct Checked {
    // Holding the project here keeps it alive as long as the fixture, with the tree, tool and
    // preset that the checks look up through the node.
    std::shared_ptr<Project> project;
    operation::SharedNode node;
    tool::SharedTool tool;

    // The node joins the tree and the tool joins the project before the preset is made and its id
    // set on the node, so the id can be resolved when a check runs. The body works with the
    // members, since the parameters have been moved from.
    Checked(operation::SharedNode n, tool::SharedTool t, Machine machine = Machine::create("M"))
        : project(Project::create("P", "Oak", Vec3{300, 200, 18}, std::move(machine))),
          node(std::move(n)),
          tool(std::move(t)) {
        EXPECT_TRUE(project->root_group()->add_child(node));
        project->add_tool(tool);
        node->core().set_tool_preset_id(preset_for(*project, tool, "P")->id());
        // 18000 lies inside the range of kMachine, so tests on other subjects get no speed message
        // mixed in. A laser node is left without a speed, which shows that it needs none.
        if (tool->as<tool::LaserTool>() == nullptr) {
            node->core().set_rpm(18000);
        }
    }
    std::vector<ValidationIssue> check(const OperationCheckContext& context = kMachine) const {
        return operation::check_operation(*node, context);
    }
    // The part holding the node's edge path.
    void set_edge(const path::PathPtr& edge) {
        // The part's map shares ownership of the path, while set_edge is given just a raw pointer.
        // The part is therefore added to the project first, so the path stays alive after the
        // caller lets go of it.
        part::PathMap map;
        map.emplace(edge->id(), edge);
        project->add_part(std::make_shared<part::BasePart>(Uuid::new_v4(), "Part", map));
        node->set_edge(edge.get());
    }
};

// Keeps the order, so comparing the result with a list pins the number and sequence of issues as
// well as their text.
std::vector<std::string> messages(const std::vector<ValidationIssue>& issues) {
    std::vector<std::string> out;
    for (const ValidationIssue& issue : issues) {
        out.push_back(issue.message);
    }
    return out;
}

TEST(CheckOperation, NothingWithoutAToolPreset) {
    const auto raster = operation::LaserRasterOperation::create(Uuid::new_v4(), "Picture");
    auto project = test_support::new_project();
    ASSERT_TRUE(project->root_group()->add_child(raster));
    // This operation has no image either, which is critical once a preset is set, as the next test
    // shows. Without a preset the checks stop before they get that far.
    EXPECT_TRUE(operation::check_operation(*raster, kMachine).empty());

    // A pause inside a group whose preset lacks a speed: no spindle to warn
    // about, while an operation beside it is warned.
    const auto group = OperationGroup::create("Group");
    const auto pause = operation::PauseOperation::create(Uuid::new_v4(), "Turn over");
    const auto cut = TestOperation::create("Cut");
    ASSERT_TRUE(project->root_group()->add_child(group));
    ASSERT_TRUE(group->add_child(pause));
    ASSERT_TRUE(group->add_child(cut));
    const auto tool = endmill();
    project->add_tool(tool);
    // Set on the group alone: pause and cut inherit it, which is what makes the cut subject to the
    // speed check.
    group->core().set_tool_preset_id(preset_for(*project, tool, "P")->id());
    EXPECT_TRUE(operation::check_operation(*pause, kMachine).empty());
    // One message for three nodes: the group is the starting point and not checked itself, and the
    // pause has nothing to report.
    EXPECT_EQ(messages(operation::check_operation_tree(*group, kMachine)),
              std::vector<std::string>{"Spindle RPM not set"});
}

TEST(CheckOperation, ImageLaserScanLines) {
    // The name is empty, so the issue's source falls back to "Operation".
    Checked imageless(operation::LaserRasterOperation::create(Uuid::new_v4(), ""), laser());
    const auto none = imageless.check();
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(none[0].severity, Severity::Critical);
    EXPECT_EQ(none[0].source, "Operation");
    EXPECT_EQ(none[0].message, "Image engraving requires a bitmap image, but none is set");
    EXPECT_EQ(none[0].suggestion,
              "Set an image on the operation, or use a laser hatch fill to engrave vector artwork");

    // 10 lines per millimetre are 0.1 mm apart. A 0.15 mm spot overlaps its neighbour, a spot of
    // exactly 0.1 does not and must stay silent. The suggested figure is 1 / 0.15 = 6.67, shown as
    // 7.
    for (const double spot : {0.15, 0.1}) {
        const auto raster = operation::LaserRasterOperation::create(Uuid::new_v4(), "Picture");
        Checked job(raster, laser(spot));
        raster->set_image(operation::EngravingImage{2, 2, {0.0f, 0.5f, 0.5f, 1.0f}, std::nullopt});
        ASSERT_TRUE(raster->set_property("dpmm", property::PropertyValue::of_double(10.0)));
        const auto issues = job.check();
        if (spot == 0.1) {
            EXPECT_TRUE(issues.empty()) << "one line per spot width overlaps nothing";
            continue;
        }
        ASSERT_EQ(issues.size(), 1u);
        EXPECT_EQ(issues[0].severity, Severity::Warning);
        EXPECT_EQ(issues[0].source, "Picture");
        EXPECT_EQ(issues[0].message,
                  "Scan lines are 0.100 mm apart (10 dpmm) but the laser spot is 0.150 mm wide — "
                  "adjacent lines overlap and burn the surface more than once");
        EXPECT_EQ(issues[0].suggestion,
                  "Lower the resolution to about 7 dpmm (one line per spot width) or coarser");
    }

    // A picture with a clear background of a dark colour (line art saved
    // on transparent black) burns that background: the operation's own
    // issues, which the project's validation lists, say so and how much.
    const auto clear = operation::LaserRasterOperation::create(Uuid::new_v4(), "Logo");
    Checked logo(clear, laser(0.1));
    // The trailing 2 counts the fully transparent pixels: 2 of 4 is the 50.0% in the message.
    // Three of the four values are 0, the dark end of the scale.
    clear->set_image(operation::EngravingImage{2, 2, {0.0f, 0.0f, 0.0f, 1.0f}, std::nullopt, 2});
    ASSERT_TRUE(clear->set_property("dpmm", property::PropertyValue::of_double(10.0)));
    // With spot and line spacing equal, check_operation finds nothing; the warning about
    // transparency comes from the operation's own issues() instead.
    EXPECT_TRUE(logo.check().empty());
    std::vector<ValidationIssue> said;
    // issues() may list other matters too, so the test picks out the ones about transparency and
    // then demands exactly one.
    for (const auto& issue : clear->issues()) {
        if (issue.message.find("transparent") != std::string::npos) {
            said.push_back(issue);
        }
    }
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].severity, Severity::Warning);
    EXPECT_EQ(said[0].source, "Logo");
    EXPECT_EQ(said[0].message,
              "Logo's picture has 2 fully transparent pixels (50.0% of it) whose colour is dark: "
              "transparency is not read, so they burn as that colour where a viewer shows the "
              "background");
    EXPECT_EQ(said[0].suggestion,
              "Flatten the picture onto white in an image editor and attach it again");
}

TEST(CheckOperation, LaserFocalReach) {
    // An empty severity means that no issue is expected at this depth.
    struct Case {
        double end_depth;
        std::optional<Severity> severity;
        std::string message;
    };
    // The reach is 20 mm. 21 is beyond it, 16 / 20 = 80% is a warning, and 15 / 20 is exactly 75%,
    // which is still accepted.
    const std::vector<Case> cases{
        {-21, Severity::Critical,
         "Cut depth 21.00 mm exceeds the laser's usable reach of 20.00 mm — the laser lens would "
         "crash into the top of the workpiece"},
        {-16, Severity::Warning,
         "Cut depth 16.00 mm uses 80% of the laser's 20.00 mm reach — smoke clearing suffers past "
         "about 75%"},
        {-15, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        const auto op = TestOperation::create("Cut");
        Checked job(op, laser(0.2, 30.0));
        op->core().set_end_depth(c.end_depth);
        const auto issues = job.check();
        if (!c.severity) {
            EXPECT_TRUE(issues.empty()) << c.end_depth;
            continue;
        }
        ASSERT_EQ(issues.size(), 1u) << c.end_depth;
        EXPECT_EQ(issues[0].severity, *c.severity);
        EXPECT_EQ(issues[0].message, c.message);
    }
}

TEST(CheckOperation, SpindleSpeedFeedAndCoolant) {
    struct Case {
        std::optional<int32_t> rpm;
        std::vector<std::string> expected;
    };
    // Both machine limits are inclusive: 1000 and 24000 pass, 999 and 24001 do not. A speed of 0
    // counts as unset and gives that one message, not a second one about the minimum.
    const std::vector<Case> cases{
        {1000, {}},
        {24000, {}},
        {0, {"Spindle RPM not set"}},
        {std::nullopt, {"Spindle RPM not set"}},
        {999, {"RPM (999) is below machine minimum (1000)"}},
        {24001, {"RPM (24001) exceeds machine maximum (24000)"}},
    };
    for (const Case& c : cases) {
        const auto op = TestOperation::create("Pocket");
        Checked job(op, endmill());
        op->core().set_rpm(c.rpm);
        EXPECT_EQ(messages(job.check()), c.expected);
    }
    // A machine that sets no maximum never finds a speed too high.
    const auto fast = TestOperation::create("Fast");
    Checked unlimited(fast, endmill());
    fast->core().set_rpm(60000);
    // A maximum of 0 means that there is none; taken as a number it would make any speed too high.
    EXPECT_TRUE(unlimited.check(OperationCheckContext{1000, 0, false, false, 0.2}).empty());

    // A laser never needs a speed.
    const auto burn = TestOperation::create("Burn");
    // The fixture sets no speed for a laser, so a spindle check that ran here would report it.
    Checked lasered(burn, laser());
    EXPECT_TRUE(lasered.check().empty());

    // Feed against chipload: 0.05 mm x 2 flutes x 18000 RPM = 1800 mm/min.
    const auto feed = TestOperation::create("Feed");
    Checked fed(feed, endmill());
    // The node's preset is reached through the lookup that the checks depend on, and a property
    // set on it takes effect at the next check without setting the preset again.
    const auto preset = feed->effective_tool_preset();
    ASSERT_TRUE(preset->set_property("chipload", property::PropertyValue::of_double(0.05)));
    feed->core().set_h_feed_rate(1980);  // exactly 1.1 x
    EXPECT_TRUE(fed.check().empty());
    // One above the limit of 1.1 × 1800 = 1980 is enough. The message names 1800, the figure
    // before the 10% allowance.
    feed->core().set_h_feed_rate(1981);
    const auto over = fed.check();
    ASSERT_EQ(over.size(), 1u);
    EXPECT_EQ(over[0].message,
              "Horizontal feed (1981 mm/min) exceeds the chipload-based maximum (1800 mm/min) by "
              "more than 10%");
    EXPECT_EQ(over[0].suggestion,
              "Reduce the feed rate, or enable chipload-based feed on the preset");
    // The feed of 1981 is still set, but it no longer matters once the preset takes its feed from
    // the chipload.
    ASSERT_TRUE(preset->set_property("useChiploadFeed", property::PropertyValue::of_bool(true)));
    EXPECT_TRUE(fed.check().empty());

    // Coolant: flood is never reported; mist and air only without a channel.
    const auto cooled = TestOperation::create("Cooled");
    Checked coolant(cooled, endmill());
    for (const auto mode : {property::Coolant::Stream, property::Coolant::Off}) {
        cooled->core().set_coolant(mode);
        EXPECT_TRUE(coolant.check().empty());
    }
    cooled->core().set_coolant(property::Coolant::Mist);
    EXPECT_EQ(messages(coolant.check()),
              std::vector<std::string>{"Uses mist coolant but machine doesn't support it"});
    // The third field of the context stands for mist and the fourth for air. This same context
    // still brings the air warning below, so support for one does not count for the other.
    EXPECT_TRUE(coolant.check(OperationCheckContext{1000, 24000, true, false, 0.2}).empty());
    cooled->core().set_coolant(property::Coolant::Air);
    EXPECT_EQ(messages(coolant.check(OperationCheckContext{1000, 24000, true, false, 0.2})),
              std::vector<std::string>{"Uses air coolant but machine doesn't support it"});
}

TEST(CheckOperation, DepthAgainstTheVoxelSize) {
    const auto op = TestOperation::create("Shallow");
    Checked job(op, endmill());
    // 0.3 mm is less than two voxels of 0.2 mm. The suggested size is a quarter of the depth: 0.3
    // / 4 = 0.075.
    op->core().set_end_depth(-0.3);
    const auto issues = job.check(OperationCheckContext{1000, 24000, false, false, 0.2});
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].severity, Severity::Warning);
    EXPECT_EQ(issues[0].message,
              "Cut depth (0.300 mm) is small relative to the voxel resolution (0.200 mm), so "
              "cut-volume statistics for this operation will be inaccurate");
    EXPECT_EQ(issues[0].suggestion,
              "Lower the voxel resolution to about 0.0750 mm or finer in Optimization settings");
    // No voxel size of its own counts as 0.2 mm.
    EXPECT_EQ(job.check(OperationCheckContext{1000, 24000, false, false, 0.0}), issues);
    // The limit itself is accepted; a change from "less than" to "at most" would fail here.
    op->core().set_end_depth(-0.4);  // exactly two voxels
    EXPECT_TRUE(job.check().empty());
    // From a start depth: |−0.2 − (−0.4)| = 0.2.
    op->core().set_start_depth(-0.2);
    EXPECT_EQ(job.check().size(), 1u);
    // Start and end are equal, so the depth is 0. That is passed over instead of being reported as
    // a very shallow cut.
    op->core().set_start_depth(-0.4);  // no depth at all
    EXPECT_TRUE(job.check().empty());
}

// A dogbone path over the closed polyline, named as given.
path::PathPtr dogbone(const std::vector<Point3D>& points, path::DogboneStyle style, double diameter,
                      std::optional<std::string> name = std::nullopt) {
    // Without a name the messages list corners with no "of ..." part; the first case below builds
    // its own named path to see that part. value() throws if the dogbone cannot be made.
    auto base = std::make_shared<path::BasePath>(Uuid::new_v4(), std::move(name),
                                                 polyline(points, true), true);
    return path::DogbonePath::create(base, style, diameter, path::CutSide::Inside).value();
}

TEST(CheckOperation, DogboneReliefs) {
    // A comb whose 3 mm teeth end at y = 5.25: a 6.35 mm relief fits a tooth
    // corner neither as a corner relief nor as a T-bone. Two corners picked.
    const auto slot = TestOperation::create("Slot cut");
    // The relief of 6.35 is more than twice this 3 mm tool, yet the list below holds one issue:
    // the corners that cannot be cut are reported without a second message about reaching them.
    Checked short_edges(slot, endmill(3.0));
    auto base = std::make_shared<path::BasePath>(
        Uuid::new_v4(), "Slot",
        polyline({pt(0, 8.25), pt(10, 8.25), pt(10, 5.25), pt(13, 5.25), pt(13, 8.25), pt(40, 8.25),
                  pt(40, 5.25), pt(43, 5.25), pt(43, 8.25), pt(50, 8.25), pt(50, 20), pt(0, 20)},
                 true),
        true);
    auto comb =
        path::DogbonePath::create(base, path::DogboneStyle::Corner, 6.35, path::CutSide::Inside)
            .value();
    // Of the comb's many corners just these two are picked for relief, and the message must count
    // and name exactly them. The teeth are 3 mm wide and 3 mm deep, so both edges at each corner
    // are short.
    comb->set_corners({pt(10, 5.25), pt(40, 5.25)});
    short_edges.set_edge(comb);
    const auto skipped = short_edges.check();
    ASSERT_EQ(skipped.size(), 1u);
    EXPECT_EQ(skipped[0].severity, Severity::Warning);
    EXPECT_EQ(skipped[0].source, "Slot cut");
    EXPECT_EQ(skipped[0].message,
              "2 corner(s) of Slot at (10, 5.25), (40, 5.25) have edges too short for the 6.35 mm "
              "dogbone, as a corner relief or a T-bone on either edge, so those corners will not "
              "be cut");
    EXPECT_EQ(skipped[0].suggestion, "Use a smaller bit, or lengthen the edges at those corners");

    // T-bones: a 10 x 1 pocket with a 2 mm corner dogbone notches the long
    // walls; the relief does not exceed a 6 mm tool.
    const auto notch = TestOperation::create("Notch");
    Checked tbone(notch, endmill(6.0));
    // The 1 mm end walls are too short for the relief, so each of the four corners moves it to the
    // 10 mm wall. This is information and has no suggestion, as the cut is still made.
    tbone.set_edge(
        dogbone({pt(0, 0), pt(10, 0), pt(10, 1), pt(0, 1)}, path::DogboneStyle::Corner, 2));
    const auto notched = tbone.check();
    ASSERT_EQ(notched.size(), 2u);
    EXPECT_EQ(notched[0].severity, Severity::Info);
    EXPECT_EQ(notched[0].suggestion, std::nullopt);
    EXPECT_EQ(notched[0].message,
              "4 corner(s) at (10, 0), (10, 1), (0, 1), (0, 0) take a T-bone on the edge that can "
              "hold it: the 2.00 mm dogbone's corner-dogbone relief trims more off the other edge "
              "than it is long");
    // The two checks are independent: the reliefs found a place on the long walls, but a 2 mm
    // relief is still lost to a 6 mm tool.
    EXPECT_EQ(notched[1].message,
              "Dogbone diameter (2.00 mm) does not exceed the tool diameter (6.00 mm), so the "
              "relief collapses under the tool-radius offset and will not be cut");

    // Against the tool: CORNER reliefs of twice the tool or more cannot be
    // reached; the other styles can.
    const std::vector<Point3D> square{pt(0, 0), pt(100, 0), pt(100, 100), pt(0, 100)};
    struct Case {
        path::DogboneStyle style;
        double diameter;
        std::vector<std::string> expected;
    };
    // Both limits count as reported: 12 is exactly 2 × 6 and cannot be reached, while 11.9 can; 6
    // equals the tool and collapses. The Horizontal row at 12 shows that the upper limit is for
    // Corner alone here.
    const std::vector<Case> cases{
        {path::DogboneStyle::Corner,
         12,
         {"Corner dogbone diameter (12.0 mm) is at least twice the tool diameter (6.00 mm), so "
          "the tool cannot reach the corner vertex and the relief will not be cut"}},
        {path::DogboneStyle::Horizontal, 12, {}},
        {path::DogboneStyle::Corner, 11.9, {}},
        {path::DogboneStyle::Horizontal,
         6,
         {"Dogbone diameter (6.00 mm) does not exceed the tool diameter (6.00 mm), so the relief "
          "collapses under the tool-radius offset and will not be cut"}},
    };
    for (const Case& c : cases) {
        const auto op = TestOperation::create("Pocket");
        Checked job(op, endmill(6.0));
        job.set_edge(dogbone(square, c.style, c.diameter));
        EXPECT_EQ(messages(job.check()), c.expected) << c.diameter;
    }
}

// A 2.5 mm square pocket wall cut inside: a 6 mm tool's full-size lead does
// not fit from any start, a half-size one does.
toolpath::plan::CuttingGroup tight_wall() {
    // The tool radius is 3 mm, longer than the 2.5 mm side, whereas half of it, 1.5 mm, fits.
    auto pass = toolpath::plan::CuttingLoop::from_vertices(
                    std::vector<Point3D>{{0, 0, -1}, {2.5, 0, -1}, {2.5, 2.5, -1}, {0, 2.5, -1}},
                    std::nullopt)
                    .value();
    auto group = toolpath::plan::CuttingGroup::create({pass}).value();
    // One flag for the one path, marking it as cut from the inside, so the leads have to find room
    // within the small square.
    group.inside_flags = {true};
    return group;
}

TEST(CheckOperation, LeadMoves) {
    // Sets the compensation together with a dialect and leaves the rest at the defaults, so the
    // cases below differ from each other just in how the machine compensates.
    const auto machine = [](CutterCompensation comp) {
        Machine m = Machine::create("M");
        m.gcode_dialect = GcodeDialect::LinuxCnc;
        m.cutter_comp = comp;
        return m;
    };

    const auto controlled = TestOperation::create("Wall");
    Checked control(controlled, endmill(), machine(CutterCompensation::Control));
    // What the test operation hands out as its cuts; the lead check works on generated cuts and
    // not on the edge.
    controlled->generated = {tight_wall()};
    // With compensation in the control the straight move must be a full tool radius long, 3 mm. It
    // cannot be shortened to fit, so the pass is critical instead of merely adjusted.
    const auto blocked = control.check();
    ASSERT_EQ(blocked.size(), 1u);
    EXPECT_EQ(blocked[0].severity, Severity::Critical);
    EXPECT_EQ(blocked[0].message,
              "1 wall pass(es) have no room for the straight lead-in and lead-out, a tool radius "
              "long, that cutter compensation turns on and off over");
    EXPECT_EQ(blocked[0].suggestion,
              "Give the part more room, or set the machine's cutter compensation to wear or off");

    const auto worn = TestOperation::create("Wall");
    Checked wear(worn, endmill(), machine(CutterCompensation::Wear));
    worn->generated = {tight_wall()};
    // The same wall with wear compensation: the leads may shrink, so the outcome drops to
    // information, with no need to act.
    const auto shortened = wear.check();
    ASSERT_EQ(shortened.size(), 1u);
    EXPECT_EQ(shortened[0].severity, Severity::Info);
    EXPECT_EQ(shortened[0].message,
              "1 wall pass(es) have their lead moves made shorter to keep clear of the part");
    // With its own entry point only the generated start is tried.
    worn->core().set_entry_point(Point3D{0, 0, 0});
    const auto without = wear.check();
    ASSERT_EQ(without.size(), 1u);
    EXPECT_EQ(without[0].severity, Severity::Warning);
    EXPECT_EQ(without[0].message,
              "1 wall pass(es) have no room for the lead moves, even at a quarter of their size, "
              "and are cut without them");
    EXPECT_EQ(without[0].suggestion,
              "Make the lead radius or length smaller, or move the start point");

    // No lead type on a machine without compensation: the cuts are not
    // even generated (a failing generate would be skipped all the same).
    const auto plain = TestOperation::create("Wall");
    Checked off(plain, endmill());
    plain->generated = {tight_wall()};
    EXPECT_TRUE(off.check().empty());
    // Choosing a lead type is enough to bring the check back on the same machine, still without
    // compensation.
    plain->core().set_lead_type(property::LeadType::Perpendicular);
    EXPECT_EQ(off.check().size(), 1u);
    // Cuts that cannot be generated give no lead issue. The lead type is still set, so this
    // silence comes from the failure and not from the shortcut above.
    plain->failure = CamError::invalid_state("no cuts");
    plain->generated.clear();
    EXPECT_TRUE(off.check().empty());
}

TEST(TreeWalks, EnabledLeavesAndSubtreeChecks) {
    const auto a = TestOperation::create("A");
    const auto g = OperationGroup::create("G");
    const auto b = TestOperation::create("B");
    const auto h = OperationGroup::create("H");
    const auto c = TestOperation::create("C");
    const auto d = TestOperation::create("D");
    ASSERT_TRUE(g->add_child(b));
    ASSERT_TRUE(h->add_child(c));
    ASSERT_TRUE(h->add_child(d));
    // Switching off G also removes B, which is itself still enabled; D is switched off on its own.
    // This leaves A and C, in tree order, and no group is listed, not even the enabled H.
    g->core().set_enabled(false);
    d->core().set_enabled(false);
    const auto leaves = operation::enabled_leaf_nodes({a, g, h});
    ASSERT_EQ(leaves.size(), 2u);
    EXPECT_EQ(leaves[0], a);
    EXPECT_EQ(leaves[1], c);

    // check_operation_tree: an enabled group is checked itself, before its
    // children; the starting node is not; an operation has no subtree.
    auto project = test_support::new_project();
    const auto tool = endmill();
    project->add_tool(tool);
    const auto preset = preset_for(*project, tool, "P");
    const auto outer = OperationGroup::create("Outer");
    const auto inner = OperationGroup::create("Inner");
    const auto first = TestOperation::create("First");
    const auto second = TestOperation::create("Second");
    ASSERT_TRUE(project->root_group()->add_child(outer));
    ASSERT_TRUE(outer->add_child(inner));
    ASSERT_TRUE(inner->add_child(first));
    ASSERT_TRUE(inner->add_child(second));
    // No speed anywhere: each node with the preset in force reports it.
    outer->core().set_tool_preset_id(preset->id());
    const auto issues = operation::check_operation_tree(*outer, kMachine);
    std::vector<std::string> sources;
    for (const auto& issue : issues) {
        EXPECT_EQ(issue.message, "Spindle RPM not set");
        sources.push_back(issue.source);
    }
    // Depth first, each group before its children. Outer is missing although it has the same
    // fault, because it is the starting node.
    EXPECT_EQ(sources, (std::vector<std::string>{"Inner", "First", "Second"}));
    // First lacks a speed as well, but as the starting node it is not checked and it has no
    // children to visit.
    EXPECT_TRUE(operation::check_operation_tree(*first, kMachine).empty());
    // First and Second remain enabled themselves; a disabled group hides its whole subtree.
    inner->core().set_enabled(false);
    EXPECT_TRUE(operation::check_operation_tree(*outer, kMachine).empty());
}

TEST(TreeWalks, TwoSidedPlacement) {
    auto project = test_support::new_project();
    // With both side groups present the project counts as two-sided. Neither of them is reported
    // below, just the two nodes placed beside them.
    const auto top = ensure_side_group(*project, operation::Side::Top);
    const auto bottom = ensure_side_group(*project, operation::Side::Bottom);
    const auto loose = TestOperation::create("");
    const auto unsided = OperationGroup::create("Group");
    ASSERT_TRUE(project->root_group()->add_child(loose));
    ASSERT_TRUE(project->root_group()->add_child(unsided));
    // Takes the nodes at the top level. A lone operation and a group are treated alike, one
    // critical issue for each in tree order, and the unnamed operation is again called
    // "Operation".
    const auto issues = operation::two_sided_placement_issues(project->root_group()->children());
    ASSERT_EQ(issues.size(), 2u);
    EXPECT_EQ(issues[0].severity, Severity::Critical);
    EXPECT_EQ(issues[0].source, "Operation");
    EXPECT_EQ(issues[0].message, "The operations of a two-sided project belong in Top or Bottom");
    EXPECT_EQ(issues[0].suggestion, "Move it into Top for the front, or Bottom for the back");
    EXPECT_EQ(issues[1].source, "Group");
}

}  // namespace
}  // namespace rid_uri::project::check_operation_test
