// A copper layer read from Gerber and isolated with a contour round all its
// paths: a void inside a pad is cut as the hole it is, a sliver of copper is
// dropped at import, and a path the tool cannot fit is passed over.

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "operation_test_support.hpp"
#include "rid_uri/loader/pcb_load.hpp"
#include "rid_uri/operation/contour/contour_operation.hpp"
#include "rid_uri/selector/path_selector.hpp"
#include "rid_uri/tool/tool.hpp"
#include "temp_dir.hpp"

namespace rid_uri::copper_isolation_test {
namespace {

using lib_base::Uuid;
using operation::ContourOperation;
using toolpath::plan::CutSegment;
using toolpath::plan::CuttingGroup;

// A 12 mm square pad with a 6 mm square void in its middle, and beside it a
// triangle 1 mm long and a millionth of a millimetre high: copper of no area.
constexpr const char* kCopper =
    "%FSLAX46Y46*%\n%MOMM*%\n%TF.FileFunction,Copper,L1,Top*%\nG01*\n"
    "G36*\nX0Y0D02*\nX12000000Y0D01*\nX12000000Y12000000D01*\nX0Y12000000D01*\nX0Y0D01*\nG37*\n"
    "%LPC*%\n"
    "G36*\nX3000000Y3000000D02*\nX9000000Y3000000D01*\nX9000000Y9000000D01*\n"
    "X3000000Y9000000D01*\nX3000000Y3000000D01*\nG37*\n"
    "%LPD*%\n"
    "G36*\nX20000000Y0D02*\nX21000000Y0D01*\nX20500000Y1D01*\nX20000000Y0D01*\nG37*\n"
    "M02*\n";

// How far a point lies from the pad's copper (0 on it).
double distance_to_copper(double x, double y) {
    const auto outside_box = [](double px, double py, double lo, double hi) {
        const double dx = std::max({lo - px, 0.0, px - hi});
        const double dy = std::max({lo - py, 0.0, py - hi});
        return std::hypot(dx, dy);
    };
    const bool in_void = x > 3 && x < 9 && y > 3 && y < 9;
    if (in_void) {
        return std::min({x - 3, 9 - x, y - 3, 9 - y});
    }
    return outside_box(x, y, 0, 12);
}

tool::SharedTool flat(double diameter) {
    return tool::FlatEndmill::create(Uuid::new_v4(), "Flat",
                                     tool::EndmillDims{diameter, 5, 40, 3, 2})
        .value();
}

struct Board {
    test_support::TempDir dir{"copper-isolation"};
    loader::LoadedParts loaded;

    Board() {
        const std::filesystem::path file = dir.path() / "top.gbr";
        std::ofstream(file) << kCopper;
        auto read = loader::load_gerber_part(file);
        EXPECT_TRUE(read.has_value()) << (read ? "" : read.error().message());
        if (read) {
            loaded = std::move(*read);
        }
    }
};

std::string role_of(const path::Path& p) {
    const auto attributes = p.attributes();
    if (!attributes || !attributes->contains("role")) {
        return "";
    }
    return attributes->at("role");
}

TEST(CopperImport, VoidsAreMarkedAndSliversDropped) {
    Board board;
    ASSERT_EQ(board.loaded.parts.size(), 1u);
    std::vector<std::string> roles;
    for (const auto& [id, p] : board.loaded.parts[0]->paths()) {
        roles.push_back(role_of(*p));
    }
    std::sort(roles.begin(), roles.end());
    EXPECT_EQ(roles, (std::vector<std::string>{"copper", "void"}));
    EXPECT_EQ(
        board.loaded.warnings,
        (std::vector<std::string>{"1 zero-area copper shape dropped (under a square micrometre)"}));
}

// A contour outside every path of the board, with a flat tool of this
// diameter, 0.1 mm deep.
struct Isolation {
    Board board;
    std::shared_ptr<project::Project> project = project::test_support::new_project(1.6);
    std::shared_ptr<ContourOperation> op = ContourOperation::create(Uuid::new_v4(), "Isolation");

    explicit Isolation(double diameter) {
        project->add_part(board.loaded.parts.at(0));
        EXPECT_TRUE(project->root_group()->add_child(op));
        const tool::SharedTool cutter = flat(diameter);
        project->add_tool(cutter);
        op->core().set_tool_preset_id(
            project::test_support::preset_for(*project, cutter, "P")->id());
        op->core().set_h_feed_rate(300);
        op->core().set_v_feed_rate(100);
        op->core().set_rpm(18000);
        op->core().set_end_depth(-0.1);
        op->core().set_depth_of_cut(0.1);
        op->core().set_spring_pass(false);
        op->set_path_selector(selector::PathSelector{});
    }
};

TEST(CopperIsolation, TheCutKeepsTheToolRadiusFromCopperAndCutsInsideTheVoid) {
    Isolation job(1.0);
    const auto groups = job.op->plan();
    ASSERT_TRUE(groups.has_value()) << groups.error().message();
    size_t checked = 0;
    size_t in_void = 0;
    for (const CuttingGroup& group : *groups) {
        for (const auto& cut : group.paths) {
            for (const CutSegment& s : cut.segments()) {
                // Along the chord of each segment, and on arcs at their ends.
                for (int k = 0; k <= 8; ++k) {
                    const double t = k / 8.0;
                    const double x =
                        s.is_arc() && k % 8 != 0 ? s.end.x : s.start.x + (s.end.x - s.start.x) * t;
                    const double y =
                        s.is_arc() && k % 8 != 0 ? s.end.y : s.start.y + (s.end.y - s.start.y) * t;
                    EXPECT_GE(distance_to_copper(x, y), 0.5 - 1e-6) << x << ", " << y;
                    ++checked;
                    in_void += x > 3 && x < 9 && y > 3 && y < 9 ? 1 : 0;
                }
            }
        }
    }
    EXPECT_GT(checked, 30u);
    EXPECT_GT(in_void, 8u) << "the void is isolated from inside";
}

TEST(CopperIsolation, APathTheToolCannotFitIsSkippedWithAWarning) {
    // An 8 mm tool fits round the pad but not inside the 6 mm void.
    Isolation job(8.0);
    const auto groups = job.op->plan();
    ASSERT_TRUE(groups.has_value()) << groups.error().message();
    EXPECT_FALSE(groups->empty());
    path::PathPtr void_ring;
    for (const auto& [id, p] : job.board.loaded.parts[0]->paths()) {
        if (role_of(*p) == "void") {
            void_ring = p;
        }
    }
    ASSERT_TRUE(void_ring);
    const auto issues = job.op->issues();
    const auto named = std::find_if(issues.begin(), issues.end(), [&](const auto& issue) {
        return issue.message.find(void_ring->id().to_string()) != std::string::npos;
    });
    ASSERT_NE(named, issues.end());
    EXPECT_EQ(named->severity, check::Severity::Warning);
    EXPECT_TRUE(named->message.ends_with("it is skipped")) << named->message;
}

}  // namespace
}  // namespace rid_uri::copper_isolation_test
