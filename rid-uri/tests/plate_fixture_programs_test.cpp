// The plate of the generation benchmarks, generated and exported: its
// programs in every dialect and its statistics stay as pinned while the
// stock model, the probes and path preparation are made faster.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "expected_programs.hpp"
#include "plate_fixture.hpp"
#include "rid_uri/gcode/generation_run.hpp"
#include "rid_uri/generation/generation_state.hpp"
#include "rid_uri/part/base_part.hpp"
#include "rid_uri/project/stock_stage.hpp"

namespace rid_uri::gcode::plate_fixture_programs_test {
namespace {

using generation::GenerationStatus;
using test_support::expect_job_as_files;
using test_support::job_files;
namespace pocket = operation::pocket;

struct Case {
    const char* pattern;
    double scale;
    // The voxel edge the project asks for; 0 leaves the project without
    // optimisation settings, as the benchmarks run it.
    double voxel;
    // Its files under tests/data/programs/.
    const char* folder;
};

pocket::ClearingStrategy strategy_of(const std::string& pattern) {
    if (pattern == "zigzag") {
        return pocket::ZigZagClearingStrategy{};
    }
    return pocket::OffsetClearingStrategy{};
}

void expect_as_pinned(const Case& c) {
    SCOPED_TRACE(std::string(c.pattern) + " x" + std::to_string(c.scale) + " at " +
                 std::to_string(c.voxel) + " mm");
    const auto project = bench::plate_project(c.scale, strategy_of(c.pattern));
    if (c.voxel > 0.0) {
        project::OptimizationConfig config;
        config.voxel_resolution = c.voxel;
        project->set_optimization(config);
    }
    const auto state = project->generation_state();
    const uint64_t id = state->request_counter().load() + 1;
    state->request_counter().store(id);
    ASSERT_TRUE(state->start_run(id));
    const auto ran = run_generation(state, project, id);
    ASSERT_TRUE(ran.has_value()) << ran.error().message();
    ASSERT_EQ(state->status(), GenerationStatus::Complete)
        << (state->error() ? state->error()->message() : "");
    ASSERT_TRUE(state->stats().has_value());
    expect_job_as_files(job_files(*project, *state->stats()),
                        std::string("programs/plate_fixture/") + c.folder);
}

TEST(PlateFixturePrograms, StayAsPinned) {
    // Speed work must not change a move: the plate's programs in every
    // dialect, byte for byte, and its statistics as they were when pinned,
    // held in tests/data/programs/plate_fixture/. A change meant to alter
    // the output rewrites those files in its commit (`make expected`) and
    // says why. With coarse voxels here; at the benchmarks' own voxels and
    // sizes with VELLORAN_FULL_SIZE set.
    const Case cases[] = {
        {"offset", 1.0, 0.5, "offset-x1-coarse"},
        {"zigzag", 1.0, 0.5, "zigzag-x1-coarse"},
    };
    for (const Case& c : cases) {
        expect_as_pinned(c);
    }
    if (std::getenv("VELLORAN_FULL_SIZE") == nullptr) {
        return;
    }
    const Case full[] = {
        {"offset", 1.0, 0.0, "offset-x1"},
        {"zigzag", 1.0, 0.0, "zigzag-x1"},
        {"offset", 4.0, 0.0, "offset-x4"},
        {"zigzag", 4.0, 0.0, "zigzag-x4"},
    };
    for (const Case& c : full) {
        expect_as_pinned(c);
    }
}

// The plate's zigzag job on a full 1,220 × 2,440 mm sheet, with the cell
// automatic mode picks (or the fixed default); its stats after a run.
std::optional<generation::ToolpathStats> plate_on_a_sheet(bool automatic) {
    auto sheet = project::Project::create("Sheet", "Aluminium",
                                          project::Vec3{1220, 2440, bench::kPlateThickness},
                                          project::Machine::create("Router"));
    sheet->set_auto_generate_toolpaths(false);
    const auto mill = bench::preset_of(*sheet, 6.35, 1, "Quarter inch");
    const auto drill = bench::preset_of(*sheet, 3.0, 2, "Three mm");
    sheet->add_part(std::make_shared<part::BasePart>(
        lib_base::Uuid::new_v4(), "Plate",
        bench::add_plate(*sheet, 1.0, pocket::ZigZagClearingStrategy{}, mill, drill)));
    project::OptimizationConfig config;
    config.auto_voxel_resolution = automatic;
    sheet->set_optimization(config);
    const auto state = sheet->generation_state();
    const uint64_t id = state->request_counter().load() + 1;
    state->request_counter().store(id);
    if (!state->start_run(id) || !run_generation(state, sheet, id) ||
        state->status() != GenerationStatus::Complete) {
        return std::nullopt;
    }
    return state->stats();
}

TEST(PlateFixturePrograms, ASheetInAutomaticModeCutsAsAtTheDefaultCell) {
    // Automatic mode on a stock the size of a full sheet must not coarsen
    // the cell past what the planner's air-cut, entry and link decisions
    // need: the program's cut length within 0.5 % of the 0.2 mm run (at
    // 0.61 mm, 1/4000 of the sheet, this job's zigzag cut length moved by
    // 1.4 %).
    const auto fixed = plate_on_a_sheet(false);
    const auto automatic = plate_on_a_sheet(true);
    ASSERT_TRUE(fixed.has_value());
    ASSERT_TRUE(automatic.has_value());
    EXPECT_NEAR(automatic->total_cutting_distance_mm, fixed->total_cutting_distance_mm,
                0.005 * fixed->total_cutting_distance_mm);
}

}  // namespace
}  // namespace rid_uri::gcode::plate_fixture_programs_test
