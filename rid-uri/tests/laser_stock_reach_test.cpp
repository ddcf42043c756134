// How far laser jobs run past the stock: the moves of a picture or a fill
// at the stock's edge, overscan and turns included, read from the job and
// said in the project checks as far as they go; with room on the stock,
// the same job stays on it and nothing is said.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "lib_base/number_text.hpp"
#include "operation_test_support.hpp"
#include "rid_uri/check/project/laser_reach_checks.hpp"
#include "rid_uri/check/project/project_checks.hpp"
#include "rid_uri/gcode/generation_run.hpp"
#include "rid_uri/generation/generation_state.hpp"
#include "rid_uri/operation/laser/laser_fill.hpp"
#include "rid_uri/operation/laser/laser_halftone.hpp"
#include "rid_uri/operation/laser/laser_raster.hpp"
#include "rid_uri/operation/operation_group.hpp"
#include "rid_uri/part/base_part.hpp"

namespace rid_uri::project::laser_stock_reach_test {
namespace {

using lib_base::Uuid;
using property::PropertyValue;

path::PathPtr square(double x, double y, double side) {
    path::SegmentList s;
    const Point3D corners[] = {
        {x, y, 0}, {x + side, y, 0}, {x + side, y + side, 0}, {x, y + side, 0}};
    for (size_t i = 0; i < 4; ++i) {
        s.push_back(path::PathSegment::line(corners[i], corners[(i + 1) % 4]));
    }
    return std::make_shared<path::BasePath>(path::BasePath::create("Logo", std::move(s), true));
}

struct Reach {
    double min_x = 0.0;
    double max_x = 0.0;
    double min_y = 0.0;
    double max_y = 0.0;
};

// A 40 × 40 mm sheet on a laser accelerating 1000 mm/s², one operation on
// it at 6000 mm/min, generated; the X/Y zero `room` mm in from the sheet's
// front left corner.
struct LaserSheet {
    std::shared_ptr<Project> project;
    tool::SharedTool laser = tool::LaserTool::create(Uuid::new_v4(), "Diode",
                                                     tool::LaserSpec{"m", 0.2, 0.2, 1000, 6, 10});

    explicit LaserSheet(double room) {
        Machine machine = Machine::create("M");
        machine.x_acceleration = 1000;
        machine.y_acceleration = 1000;
        project = Project::create("P", "Oak", Vec3{40, 40, 3}, std::move(machine));
        project->set_auto_generate_toolpaths(false);
        project->set_xy_zero(room, room);
        project->add_tool(laser);
    }

    // A 10 mm square drawn from the X/Y zero, as a part.
    path::PathPtr add_logo() {
        const path::PathPtr logo = square(0, 0, 10);
        project->add_part(std::make_shared<part::BasePart>(Uuid::new_v4(), "Logo",
                                                           part::PathMap{{logo->id(), logo}}));
        return logo;
    }

    void add(const operation::SharedNode& op) {
        const auto preset = test_support::preset_for(*project, laser, "burn");
        ASSERT_TRUE(project->root_group()->add_child(op));
        op->core().set_tool_preset_id(preset->id());
        op->core().set_h_feed_rate(6000);
    }

    // The job's positional moves; the job ran.
    std::optional<Reach> generate() {
        const auto& state = project->generation_state();
        const uint64_t id = state->request_counter().load() + 1;
        state->request_counter().store(id);
        EXPECT_TRUE(state->start_run(id));
        const auto run = gcode::run_generation(state, project, id);
        EXPECT_TRUE(run.has_value()) << run.error().message();
        const auto job = state->toolpath_segments();
        if (!job) {
            return std::nullopt;
        }
        std::optional<Reach> reach;
        for (const auto& program : *job) {
            for (const auto& move : program.moves) {
                if (!toolpath::plan::is_positional(move.type)) {
                    continue;
                }
                const Point3D& t = move.target;
                if (!reach) {
                    reach = Reach{t.x, t.x, t.y, t.y};
                }
                reach->min_x = std::min(reach->min_x, t.x);
                reach->max_x = std::max(reach->max_x, t.x);
                reach->min_y = std::min(reach->min_y, t.y);
                reach->max_y = std::max(reach->max_y, t.y);
            }
        }
        return reach;
    }

    std::vector<std::string> warnings_with(const std::string& part) const {
        std::vector<std::string> out;
        for (const auto& issue : check::check_project(*project, *project->machine())) {
            if (issue.message.find(part) != std::string::npos) {
                out.push_back(issue.message);
            }
        }
        return out;
    }
    std::vector<std::string> stock_warnings() const { return warnings_with("past the stock"); }
};

std::string hundredths_up(double mm) {
    return lib_base::format_plain(std::ceil(mm * 100.0 - 1e-9) / 100.0);
}

std::string fixed2(double v) {
    return fmt::format("{:.2f}", v);
}

operation::EngravingImage grey_picture(uint64_t width, uint64_t height, float grey) {
    return operation::EngravingImage{width, height, std::vector<float>(width * height, grey),
                                     std::nullopt};
}

// Each laser kind whose rows overshoot: a picture from X 0 and a fill of a
// square drawn from X 0 (its overscan set, and left to the machine).
struct Case {
    const char* name;
    std::function<operation::SharedNode(LaserSheet&)> make;
    // A picture's footprint reaches past its pixels: before the job it is
    // told outside a stock that starts where it does.
    bool picture = false;
};

const std::vector<Case>& cases() {
    static const std::vector<Case> list = {
        {"raster",
         [](LaserSheet&) {
             auto op = operation::LaserRasterOperation::create(Uuid::new_v4(), "Photo");
             op->set_image(grey_picture(100, 50, 0.3f));
             return operation::SharedNode(op);
         },
         true},
        {"halftone",
         [](LaserSheet&) {
             auto op = operation::LaserHalftoneOperation::create(Uuid::new_v4(), "Photo");
             op->set_image(grey_picture(100, 50, 0.3f));
             return operation::SharedNode(op);
         },
         true},
        {"fill, overscan 1.5",
         [](LaserSheet& sheet) {
             const path::PathPtr logo = sheet.add_logo();
             auto op = operation::LaserFillOperation::create(Uuid::new_v4(), "Logo", logo.get());
             EXPECT_TRUE(op->set_property("overscanDistance", PropertyValue::of_double(1.5)));
             return operation::SharedNode(op);
         }},
        {"fill, machine overscan",
         [](LaserSheet& sheet) {
             const path::PathPtr logo = sheet.add_logo();
             return operation::SharedNode(
                 operation::LaserFillOperation::create(Uuid::new_v4(), "Logo", logo.get()));
         }},
    };
    return list;
}

// At the sheet's front left corner the stock leaves no room: the moves run
// past it, and the warning says by how much, measured from the job.
TEST(LaserStockReach, AtTheEdgeTheWarningSaysTheTrueReach) {
    int warned = 0;
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        LaserSheet sheet(0.0);
        sheet.add(c.make(sheet));
        // Before the job only the artwork is known, and the warning says
        // that its overscan is not counted.
        const std::vector<std::string> before = sheet.warnings_with("outside the stock");
        if (c.picture) {
            EXPECT_EQ(before.size(), 1u);
        }
        for (const std::string& w : before) {
            EXPECT_NE(w.find("its overscan and turns not counted"), std::string::npos) << w;
        }
        const auto reach = sheet.generate();
        ASSERT_TRUE(reach.has_value());
        ASSERT_LT(reach->min_x, -0.1) << "the overscan runs back past X 0";
        const double beyond = std::max(-reach->min_x, -reach->min_y);
        const std::vector<std::string> warnings = sheet.stock_warnings();
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_NE(warnings[0].find("runs " + hundredths_up(beyond) + " mm past the stock"),
                  std::string::npos)
            << warnings[0] << " (moves from X " << reach->min_x << ", Y " << reach->min_y << ")";
        const bool on_x = -reach->min_x >= -reach->min_y;
        EXPECT_NE(warnings[0].find(std::string(on_x ? "X" : "Y") +
                                   fixed2(on_x ? reach->min_x : reach->min_y) +
                                   " where the stock ends at " + (on_x ? "X0" : "Y0")),
                  std::string::npos)
            << warnings[0];
        ++warned;
    }
    EXPECT_EQ(warned, 4);
}

// With 10 mm of sheet round the artwork, overscan and turns stay on it.
TEST(LaserStockReach, WithRoomTheMovesStayOnTheStock) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        LaserSheet sheet(10.0);
        sheet.add(c.make(sheet));
        const auto reach = sheet.generate();
        ASSERT_TRUE(reach.has_value());
        EXPECT_GE(reach->min_x, -10.0);
        EXPECT_GE(reach->min_y, -10.0);
        EXPECT_LE(reach->max_x, 30.0);
        EXPECT_LE(reach->max_y, 30.0);
        EXPECT_EQ(sheet.stock_warnings(), std::vector<std::string>{});
    }
}

// Turns between rows may be arcs: the box takes in where an arc bulges past
// its end points, on the side its direction takes it, and a whole circle
// where an arc ends where it starts. Moves of other groups stay out.
TEST(LaserStockReach, AnArcReachesWhereItBulges) {
    using toolpath::plan::MoveType;
    using toolpath::plan::ToolMove;
    const std::array<uint8_t, 16> own{1};
    const std::array<uint8_t, 16> other{2};
    const auto move = [](MoveType type, Point3D to, std::optional<Point3D> centre = {}) {
        ToolMove m;
        m.type = type;
        m.target = to;
        m.arc_center = centre;
        return m;
    };
    struct ArcCase {
        const char* name;
        MoveType type;
        Point3D to;
        check::MoveBox box;
    };
    // From (0, 0) round the centre (0, 1).
    const std::vector<ArcCase> arcs = {
        {"half turn counter-clockwise", MoveType::ArcCcw, {0, 2, 0}, {0, 0, 1, 2}},
        {"half turn clockwise", MoveType::ArcCw, {0, 2, 0}, {-1, 0, 0, 2}},
        {"quarter turn counter-clockwise", MoveType::ArcCcw, {1, 1, 0}, {0, 0, 1, 1}},
        {"whole circle", MoveType::ArcCw, {0, 0, 0}, {-1, 0, 1, 2}},
    };
    for (const ArcCase& c : arcs) {
        SCOPED_TRACE(c.name);
        toolpath::plan::Toolpath program;
        program.moves = {move(MoveType::Rapid, {-5, -5, 5}), move(MoveType::Linear, {0, 0, 0}),
                         move(c.type, c.to, Point3D{0, 1, 0}), move(MoveType::Rapid, {50, 50, 5})};
        for (const auto& [first, id] :
             {std::pair(uint64_t{2}, own), std::pair(uint64_t{3}, other)}) {
            toolpath::plan::GroupSpan span;
            span.first_move = first;
            span.end_move = first + 1;
            span.operation_id = id;
            program.group_spans.push_back(span);
        }
        const auto box = check::operation_move_box(std::span(&program, 1), own);
        ASSERT_TRUE(box.has_value());
        EXPECT_NEAR(box->min_x, c.box.min_x, 1e-12);
        EXPECT_NEAR(box->min_y, c.box.min_y, 1e-12);
        EXPECT_NEAR(box->max_x, c.box.max_x, 1e-12);
        EXPECT_NEAR(box->max_y, c.box.max_y, 1e-12);
    }
}

}  // namespace
}  // namespace rid_uri::project::laser_stock_reach_test
