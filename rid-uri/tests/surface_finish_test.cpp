#include <algorithm>
#include <memory>
#include <string>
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
    const std::vector<Triangle> t{
        {Vec3{0, 0, min_z}, Vec3{width, 0, min_z}, Vec3{0, depth, max_z}}};
    SurfaceState s;
    s.surface = std::make_shared<const lib_mesh::Heightfield>(t);
    s.bounds = SurfaceBounds{{0, 0, min_z}, {width, depth, max_z}};
    return s;
}

std::vector<std::string> surface_messages(const SurfaceFinishOperation& op) {
    std::vector<std::string> out;
    for (const check::ValidationIssue& issue : op.issues()) {
        if (issue.message.starts_with("Surface ")) {
            // A peak above the stock is cut in air and warned of; a valley
            // below its floor blocks the job.
            EXPECT_EQ(issue.severity, issue.message.starts_with("Surface peak")
                                          ? check::Severity::Warning
                                          : check::Severity::Critical);
            EXPECT_EQ(issue.source, op.display_name());
            out.push_back(issue.message);
        }
    }
    return out;
}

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
    EXPECT_EQ(as_surface_operation(static_cast<OperationNode&>(*op)), op.get());
    // No surface: nothing to cut, no footprint.
    const auto groups = op->generate();
    ASSERT_TRUE(groups.has_value());
    EXPECT_TRUE(groups->empty());
    EXPECT_EQ(op->footprint().value(), std::nullopt);
}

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
    auto project = project::test_support::new_project(12);
    struct Row {
        const char* name;
        double min_z;
        double max_z;
        double translate_z;
        std::vector<std::string> messages;
    };
    const std::string peak =
        "Surface peak sits above the stock top; lower Translate Z so the model is inside the "
        "stock.";
    const std::string valley =
        "Surface valley sits below the stock floor; raise Translate Z or use thicker stock so the "
        "model is inside it.";
    const std::vector<Row> rows = {
        {"inside", -11, -1, 0, {}},
        {"top exactly at 1e-6", -5, 1e-6, 0, {}},
        {"top slightly above", -5, 1.1e-6, 0, {peak}},
        {"taller than the stock", 0, 20, -15, {peak, valley}},
        {"moved down too far", -5, 0, -8, {valley}},
        {"floor exactly at the bottom less 1e-6", -12 - 1e-6, -1, 0, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SurfaceState state = surface_between(row.min_z, row.max_z);
        state.translate_z = row.translate_z;
        auto op = SurfaceFinishOperation::create(lib_base::Uuid::new_v4(), "Lid", state);
        EXPECT_TRUE(surface_messages(*op).empty()) << "no project, no surface issue";
        op->set_project(project);
        EXPECT_EQ(surface_messages(*op), row.messages);
        // What validation calls critical the job refuses, both kinds alike.
        const bool below =
            std::find(row.messages.begin(), row.messages.end(), valley) != row.messages.end();
        auto rough = SurfaceRoughingOperation::create(lib_base::Uuid::new_v4(), "Rough", state);
        rough->set_project(project);
        for (const Operation* kind : {static_cast<const Operation*>(op.get()),
                                      static_cast<const Operation*>(rough.get())}) {
            const auto made = kind->generate();
            if (below) {
                ASSERT_FALSE(made.has_value());
                EXPECT_EQ(made.error().message(), valley);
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
    ASSERT_NE(warning, issues.end());
    EXPECT_EQ(warning->severity, check::Severity::Warning);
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
    EXPECT_DOUBLE_EQ(region->polygons()[0].signed_area(), 80.0);
    EXPECT_NE(op->volume(grid).value(), nullptr);

    // Translate Z moves the model, not the footprint; above the stock there
    // is no volume.
    ASSERT_TRUE(op->set_property("translateZ", PropertyValue::of_double(5)));
    EXPECT_EQ(op->footprint().value()->polygons()[0].signed_area(), 80.0);
    EXPECT_EQ(op->volume(grid).value(), nullptr);

    // Zero width: neither.
    auto flat = SurfaceFinishOperation::create(lib_base::Uuid::new_v4(), "Flat",
                                               surface_between(-4, -1, 0, 8));
    EXPECT_EQ(flat->footprint().value(), std::nullopt);
    EXPECT_EQ(flat->volume(grid).value(), nullptr);
}

TEST(SurfaceFinishOperation, ADuplicateSharesTheHeightField) {
    auto op =
        SurfaceFinishOperation::create(lib_base::Uuid::new_v4(), "Lid", surface_between(-4, -1));
    ASSERT_TRUE(op->set_property("sampleStep", PropertyValue::of_double(0.25)));
    ASSERT_TRUE(op->set_property("scanAlongX", PropertyValue::of_bool(false)));
    ASSERT_TRUE(op->set_property("translateZ", PropertyValue::of_double(-2)));
    op->core().set_h_feed_rate(900.0);
    const SharedNode copy = op->duplicate();
    auto* finish = dynamic_cast<SurfaceFinishOperation*>(copy.get());
    ASSERT_NE(finish, nullptr);
    EXPECT_EQ(finish->name(), "Lid (Copy)");
    EXPECT_NE(finish->id(), op->id());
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
