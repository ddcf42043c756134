/*
 * Tests the surface finishing operation on height fields made of one triangle, with the roughing
 * operation beside it where the two share the checks against the stock. surface_between builds the
 * state an operation starts from, and surface_messages picks the surface issues out of its
 * validation while asserting their severity and source. The stock checks need a project, so an
 * operation gets one before its messages are compared, and generate must then refuse what
 * validation calls critical.
 */
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "lib_voxel/voxel_grid.hpp"
#include "operation_test_support.hpp"
#include "rid_uri/operation/surface/surface_finish.hpp"
#include "rid_uri/operation/surface/surface_roughing.hpp"

namespace rid_uri::operation::surface_finish_test {
namespace {

using lib_mesh::Triangle;
using lib_mesh::Vec3;
using property::PropertyValue;

// A surface state whose height field spans the given heights.
SurfaceState surface_between(double min_z, double max_z, double width = 10, double depth = 10) {
    // Two corners lie at min_z and the third at max_z, so the field spans both heights. The
    // triangle covers only half of the rectangle that the bounds describe, so a footprint taken
    // from the bounds has twice its area.
    const std::vector<Triangle> t{
        {Vec3{0, 0, min_z}, Vec3{width, 0, min_z}, Vec3{0, depth, max_z}}};
    SurfaceState s;
    s.surface = std::make_shared<const lib_mesh::Heightfield>(t);
    s.bounds = SurfaceBounds{{0, 0, min_z}, {width, depth, max_z}};
    return s;
}

// The prefix keeps out issues on other matters, such as a missing tool, and also the "No surface
// is loaded" warning, which the last part of the stock test looks up itself. The expectations run
// inside this helper, so each call also checks every issue it returns.
std::vector<std::string> surface_messages(const Operation& op) {
    std::vector<std::string> out;
    for (const check::ValidationIssue& issue : op.issues()) {
        if (issue.message.starts_with("Surface ")) {
            // A peak above the stock is cut in air and warned of, as is a
            // valley below its floor that the job stops above; one the job
            // would cut through blocks it.
            EXPECT_EQ(issue.severity, issue.message.find(", through it;") == std::string::npos
                                          ? check::Severity::Warning
                                          : check::Severity::Critical);
            EXPECT_EQ(issue.source, op.display_name());
            out.push_back(issue.message);
        }
    }
    return out;
}

// These values are the baseline for the duplicate test, which sets others to show that they are
// carried over.
TEST(SurfaceFinishOperation, StartsWithTheDefaultSettings) {
    auto op = SurfaceFinishOperation::create(lib_base::Uuid::new_v4(), "Lid");
    EXPECT_EQ(op->get_property("sampleStep"), PropertyValue::of_double(0.5));
    EXPECT_EQ(op->get_property("scanAlongX"), PropertyValue::of_bool(true));
    EXPECT_EQ(op->get_property("steepAngleThreshold"), PropertyValue::of_double(45.0));
    EXPECT_EQ(op->get_property("scallopHeight"), PropertyValue::of_double(0.0));
    EXPECT_EQ(op->get_property("translateZ"), PropertyValue::of_double(0.0));
    EXPECT_EQ(op->capabilities(), capabilities_of(OperationKind::SurfaceFinish));
    EXPECT_TRUE(op->works_on_regions());
    EXPECT_TRUE(op->group_flag());
    // The lookup has to return the very object it was given, hence the comparison of addresses.
    EXPECT_EQ(as_surface_operation(static_cast<OperationNode&>(*op)), op.get());
    // No surface: nothing to cut, no footprint.
    const auto groups = op->generate();
    // A missing surface is a success with no groups, not an error; the assertion guards the
    // dereference that follows.
    ASSERT_TRUE(groups.has_value());
    EXPECT_TRUE(groups->empty());
    EXPECT_EQ(op->footprint().value(), std::nullopt);
}

// One refused and one accepted tool are both needed: a requirement that turned everything away
// would pass with the drill alone.
TEST(SurfaceFinishOperation, RefusesATwistDrill) {
    auto op = SurfaceFinishOperation::create(lib_base::Uuid::new_v4(), "Lid");
    const ToolRequirement requirement = op->tool_requirement();
    EXPECT_EQ(requirement.description, "Not a twist drill (a drill only plunges)");
    const auto drill = tool::TwistDrill::create(lib_base::Uuid::new_v4(), "D",
                                                tool::EndmillDims{3, 20, 40, 3, 2}, 118.0)
                           .value();
    const auto ball =
        tool::BallEndmill::create(lib_base::Uuid::new_v4(), "B", tool::EndmillDims{6, 20, 40, 6, 2})
            .value();
    EXPECT_FALSE(requirement.accepts(*drill));
    EXPECT_TRUE(requirement.accepts(*ball));
}

TEST(SurfaceFinishOperation, ChecksThatTheModelSitsInsideTheStock) {
    // The rows below treat the stock as 12 thick, with its top at Z 0 and its floor at Z -12.
    auto project = project::test_support::new_project(12);
    struct Row {
        const char* name;
        double min_z;
        double max_z;
        double translate_z;
        // When empty, the operation keeps the end depth it was created with.
        std::optional<double> end_depth;
        // The finish's messages, then the roughing's.
        std::vector<std::string> finish;
        std::vector<std::string> roughing;
    };
    const std::string peak =
        "Surface peak sits above the stock top; lower Translate Z so the model is inside the "
        "stock.";
    const auto stops_at = [](const char* z) {
        return "Surface valley sits below the stock floor; the operation cuts the model down to " +
               std::string(z) + " mm only.";
    };
    // The words ", through it;" are the marker by which surface_messages and the loop below tell a
    // critical issue from a warning, so a change to this wording must be made there too.
    const auto through = [](const char* z) {
        return "Surface valley sits below the stock floor, and the operation would cut down to " +
               std::string(z) +
               " mm, through it; raise Translate Z, use thicker stock, or set an end depth within "
               "the stock.";
    };
    // Heights are compared after Translate Z. In "taller than the stock", 0 to 20 moved by -15
    // spans -15 to 5: the peak is above 0 and the valley below -12, where the cut stops. In "moved
    // down too far", -5 to 0 moved by -8 spans -13 to -8, and the end depth of -14 lets both jobs
    // pass the floor: the finish follows the model to -13.0, while the roughing reports the end
    // depth itself, -14.0. The rows with 1e-6 sit on the tolerance and must stay silent; 1.1e-6 is
    // already too high.
    const std::vector<Row> rows = {
        {"inside", -11, -1, 0, std::nullopt, {}, {}},
        {"top exactly at 1e-6", -5, 1e-6, 0, std::nullopt, {}, {}},
        {"top slightly above", -5, 1.1e-6, 0, std::nullopt, {peak}, {peak}},
        // Without an end depth of its own a job cuts through the stock and
        // no deeper.
        {"taller than the stock",
         0,
         20,
         -15,
         std::nullopt,
         {peak, stops_at("-12.0")},
         {peak, stops_at("-12.0")}},
        // A die taller than its stock, carved from its top down to the end
        // depth.
        {"taller, carved to an end depth",
         -101,
         0,
         0,
         -10.0,
         {stops_at("-10.0")},
         {stops_at("-10.0")}},
        {"moved down too far, cut below the floor",
         -5,
         0,
         -8,
         -14.0,
         {through("-13.0")},
         {through("-14.0")}},
        {"floor exactly at the bottom less 1e-6", -12 - 1e-6, -1, 0, std::nullopt, {}, {}},
    };
    for (const Row& row : rows) {
        // The row's name appears in each failure message, since all rows share the same
        // assertions.
        SCOPED_TRACE(row.name);
        SurfaceState state = surface_between(row.min_z, row.max_z);
        state.translate_z = row.translate_z;
        auto op = SurfaceFinishOperation::create(lib_base::Uuid::new_v4(), "Lid", state);
        auto rough = SurfaceRoughingOperation::create(lib_base::Uuid::new_v4(), "Rough", state);
        // Without a project there is no stock to compare with, so even the rows with bad heights
        // give no message yet.
        EXPECT_TRUE(surface_messages(*op).empty()) << "no project, no surface issue";
        for (Operation* kind :
             {static_cast<Operation*>(op.get()), static_cast<Operation*>(rough.get())}) {
            kind->set_project(project);
            if (row.end_depth) {
                kind->core().set_end_depth(*row.end_depth);
            }
        }
        EXPECT_EQ(surface_messages(*op), row.finish);
        EXPECT_EQ(surface_messages(*rough), row.roughing);
        // What validation calls critical the job refuses, both kinds alike.
        for (const auto& [kind, messages] :
             {std::pair{static_cast<const Operation*>(op.get()), row.finish},
              std::pair{static_cast<const Operation*>(rough.get()), row.roughing}}) {
            // Validation and generation are held to the same text, so the user reads one
            // explanation in both places. Rows with only warnings must not be refused for the
            // position of the model.
            const auto made = kind->generate();
            const auto critical = std::find_if(
                messages.begin(), messages.end(),
                [](const std::string& m) { return m.find(", through it;") != std::string::npos; });
            if (critical != messages.end()) {
                ASSERT_FALSE(made.has_value());
                EXPECT_EQ(made.error().message(), *critical);
                EXPECT_EQ(made.error().kind(), CamError::Kind::InvalidState);
            } else if (!made) {
                // No tool here: the refusal is the tool's, not the model's.
                EXPECT_EQ(made.error().message(), "No tool preset assigned");
            }
        }
    }
    // Without a loaded surface a warning says there is nothing to machine.
    auto bare = SurfaceFinishOperation::create(lib_base::Uuid::new_v4(), "");
    bare->set_project(project);
    EXPECT_TRUE(surface_messages(*bare).empty());
    const auto issues = bare->issues();
    const auto warning = std::find_if(issues.begin(), issues.end(), [](const auto& issue) {
        return issue.message == "No surface is loaded, so there is nothing to machine.";
    });
    // The assertion stops the test before the end iterator could be dereferenced.
    ASSERT_NE(warning, issues.end());
    EXPECT_EQ(warning->severity, check::Severity::Warning);
    // The operation was created with an empty name, so the source shows the fallback word.
    EXPECT_EQ(warning->source, "Operation");
    EXPECT_EQ(warning->suggestion, "Import an STL or STEP model for this operation.");
}

TEST(SurfaceFinishOperation, FootprintAndVolumeFollowTheBounds) {
    const auto grid = lib_voxel::VoxelGrid::create({-10, -10, -20, 50, 50, 0}, 0.5).value();
    auto op = SurfaceFinishOperation::create(lib_base::Uuid::new_v4(), "Lid",
                                             surface_between(-4, -1, 10, 8));
    const auto region = op->footprint().value();
    ASSERT_TRUE(region.has_value());
    ASSERT_EQ(region->polygons().size(), 1U);
    // The area is the 10 by 8 rectangle of the bounds, not the 40 of the triangle, and its
    // positive sign means a counter-clockwise outline.
    EXPECT_DOUBLE_EQ(region->polygons()[0].signed_area(), 80.0);
    EXPECT_NE(op->volume(grid).value(), nullptr);

    // Translate Z moves the model, not the footprint; above the stock there
    // is no volume.
    ASSERT_TRUE(op->set_property("translateZ", PropertyValue::of_double(5)));
    EXPECT_EQ(op->footprint().value()->polygons()[0].signed_area(), 80.0);
    // Moved up by 5, the heights run from 1 to 4, wholly above the stock top at 0. A null volume
    // is a successful result here.
    EXPECT_EQ(op->volume(grid).value(), nullptr);

    // Zero width: neither.
    auto flat = SurfaceFinishOperation::create(lib_base::Uuid::new_v4(), "Flat",
                                               surface_between(-4, -1, 0, 8));
    // With a width of 0 the bounds enclose no area, and both calls answer with an empty value
    // instead of an error.
    EXPECT_EQ(flat->footprint().value(), std::nullopt);
    EXPECT_EQ(flat->volume(grid).value(), nullptr);
}

TEST(SurfaceFinishOperation, ADuplicateSharesTheHeightField) {
    auto op =
        SurfaceFinishOperation::create(lib_base::Uuid::new_v4(), "Lid", surface_between(-4, -1));
    // Each setting differs from its default (0.5, true and 0.0), so a copy that was merely created
    // afresh would fail the checks below.
    ASSERT_TRUE(op->set_property("sampleStep", PropertyValue::of_double(0.25)));
    ASSERT_TRUE(op->set_property("scanAlongX", PropertyValue::of_bool(false)));
    ASSERT_TRUE(op->set_property("translateZ", PropertyValue::of_double(-2)));
    op->core().set_h_feed_rate(900.0);
    const SharedNode copy = op->duplicate();
    // The raw pointer is valid only while copy holds the node.
    auto* finish = dynamic_cast<SurfaceFinishOperation*>(copy.get());
    ASSERT_NE(finish, nullptr);
    EXPECT_EQ(finish->name(), "Lid (Copy)");
    EXPECT_NE(finish->id(), op->id());
    // Equal pointers show that the copy refers to the same height field and did not build a second
    // one.
    EXPECT_EQ(finish->surface_record().snapshot().surface, op->surface_record().snapshot().surface);
    EXPECT_EQ(finish->get_property("translateZ"), PropertyValue::of_double(-2));
    EXPECT_EQ(finish->finish_state().sample_step, 0.25);
    EXPECT_FALSE(finish->finish_state().scan_along_x);
    EXPECT_EQ(finish->core().h_feed_rate(), 900.0);
    EXPECT_NE(finish->fmt().find("SurfaceFinishOperation { core: OperationCore"),
              std::string::npos);
}

}  // namespace
}  // namespace rid_uri::operation::surface_finish_test
