// A surface job generated whole, roughing then finishing: the finish is
// planned against the stock the roughing left, and where it would meet more
// of it than the allowance and a depth of cut the job's checks say where.

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "operation_test_support.hpp"
#include "rid_uri/check/project/project_checks.hpp"
#include "rid_uri/gcode/generation_run.hpp"
#include "rid_uri/generation/generation_state.hpp"
#include "rid_uri/operation/surface/surface_finish.hpp"
#include "rid_uri/operation/surface/surface_roughing.hpp"
#include "rid_uri/part/base_part.hpp"
#include "shape_paths.hpp"
#include "surface_test_support.hpp"

namespace rid_uri::operation::surface_job_engagement_test {
namespace {

using namespace surface_test;
using check::Severity;
using check::ValidationIssue;
using lib_base::Uuid;

// A 20 mm square plate 3 mm below the stock top, in the middle of a 40 mm
// stock, with (or without) a groove along Y at X 20: a half round of radius
// 2.5 that the 6.35 mm end mill cannot enter and the 3 mm ball can.
std::vector<Triangle> plate(bool groove) {
    return mesh_of(10, 10, 30, 30, 0.25, [groove](double x, double) {
        const double across = std::fabs(x - 20.0);
        return groove && across < 2.5 ? -3.0 - std::sqrt(6.25 - across * across) : -3.0;
    });
}

template <typename Op>
void place(project::Project& project, const std::shared_ptr<Op>& op, const tool::SharedTool& tool,
           double end_depth) {
    ASSERT_TRUE(project.root_group()->add_child(op));
    project.add_tool(tool);
    op->core().set_tool_preset_id(
        project::test_support::preset_for(project, tool, op->name())->id());
    op->core().set_h_feed_rate(1500);
    op->core().set_v_feed_rate(500);
    op->core().set_rpm(18000);
    op->core().set_end_depth(end_depth);
    op->core().set_depth_of_cut(1.0);
}

// The roughing's boundary: the stock's outline, the plate's own box (which
// the finish's ball rides past by its radius), or none.
enum class Boundary { Stock, ModelBox, None };

// The job's issues after it is generated: a roughing with `boundary`, 2 mm
// a pass, leaving 0.5 mm, then a ball finish of `ball` diameter 1 mm a
// pass, both with the plate's box for their edge where the roughing has
// it.
std::vector<ValidationIssue> job_issues(bool groove, Boundary boundary = Boundary::Stock,
                                        double ball = 3.0) {
    auto project = project::Project::create("P", "Oak", project::Vec3{40, 40, 12},
                                            project::Machine::create("M"));
    project->set_auto_generate_toolpaths(false);
    const path::PathPtr outline =
        test_support::corner_path({{0, 0, 0}, {40, 0, 0}, {40, 40, 0}, {0, 40, 0}});
    const path::PathPtr box =
        test_support::corner_path({{10, 10, 0}, {30, 10, 0}, {30, 30, 0}, {10, 30, 0}});
    project->add_part(std::make_shared<part::BasePart>(
        Uuid::new_v4(), "Stock", part::PathMap{{outline->id(), outline}, {box->id(), box}}));

    const auto rough =
        SurfaceRoughingOperation::create(Uuid::new_v4(), "Rough", state_of(plate(groove)));
    place(*project, rough, flat_endmill(6.35), -6.0);
    rough->core().set_depth_of_cut(2.0);
    rough->core().set_stepover(0.4);
    const auto finish =
        SurfaceFinishOperation::create(Uuid::new_v4(), "Finish", state_of(plate(groove)));
    place(*project, finish, ball_endmill(ball), -6.0);
    finish->core().set_stepover(0.2);
    if (boundary == Boundary::Stock) {
        rough->core().set_edge_id(outline->id());
        finish->core().set_edge_id(box->id());
    } else if (boundary == Boundary::ModelBox) {
        rough->core().set_edge_id(box->id());
        finish->core().set_edge_id(box->id());
    }

    const auto& state = project->generation_state();
    const uint64_t id = state->request_counter().load() + 1;
    state->request_counter().store(id);
    EXPECT_TRUE(state->start_run(id));
    EXPECT_TRUE(gcode::run_generation(state, project, id).has_value());
    EXPECT_EQ(state->status(), generation::GenerationStatus::Complete);
    return check::check_project(*project, *project->machine());
}

std::vector<ValidationIssue> engagement_issues(const std::vector<ValidationIssue>& issues) {
    std::vector<ValidationIssue> out;
    for (const ValidationIssue& issue : issues) {
        if (issue.message.find("into the stock the earlier operations left") != std::string::npos) {
            out.push_back(issue);
        }
    }
    return out;
}

TEST(SurfaceJobEngagement, AFinishInAGrooveTheRoughingCouldNotEnterIsCritical) {
    const std::vector<ValidationIssue> found = engagement_issues(job_issues(true));
    ASSERT_EQ(found.size(), 1u);
    const ValidationIssue& issue = found[0];
    // Stock the finish was never meant to take: the export refuses it.
    EXPECT_EQ(issue.severity, Severity::Critical);
    EXPECT_EQ(issue.source, "Finish");
    // The groove stays full of stock from the plate's level down: the ball
    // meets up to the groove's depth and the allowance over the plate.
    const std::string& text = issue.message;
    ASSERT_TRUE(text.starts_with("Finish cuts up to ")) << text;
    const double depth = std::stod(text.substr(std::string("Finish cuts up to ").size()));
    EXPECT_GT(depth, 2.4) << text;
    EXPECT_LT(depth, 3.4) << text;
    // Where: inside the groove, anywhere along it.
    const size_t at = text.find("at X ");
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_NEAR(std::stod(text.substr(at + 5)), 20.0, 2.5) << text;
    EXPECT_TRUE(
        text.ends_with("it is meant to take no more than the allowance and a depth of cut "
                       "(1.5 mm)"))
        << text;
    EXPECT_EQ(issue.suggestion,
              "Rough there first with a tool that reaches it, so that the "
              "finish meets no more than its allowance");
}

TEST(SurfaceJobEngagement, AFinishOverTheAllowanceAloneIsNotReported) {
    // Whatever the roughing's boundary, its tool reaches as far past the
    // plate's sides as the finish's ball does riding along them: the ball
    // meets the allowance there, not the stock's full height beyond the
    // plate. With the boundary on the plate's own box the roughing used to
    // stop its tool's edge at the box, and the ball ploughed the band
    // beyond it.
    struct Case {
        const char* name;
        Boundary boundary;
        double ball;
    };
    for (const Case& c :
         {Case{"round inside the stock's outline", Boundary::Stock, 3.0},
          Case{"on the plate's box", Boundary::ModelBox, 3.0},
          Case{"on the plate's box, a ball wider than the end mill", Boundary::ModelBox, 10.0},
          Case{"without a boundary", Boundary::None, 3.0},
          Case{"without a boundary, a ball wider than the end mill", Boundary::None, 10.0}}) {
        SCOPED_TRACE(c.name);
        const std::vector<ValidationIssue> found =
            engagement_issues(job_issues(false, c.boundary, c.ball));
        EXPECT_TRUE(found.empty()) << found.front().message;
    }
}

}  // namespace
}  // namespace rid_uri::operation::surface_job_engagement_test
