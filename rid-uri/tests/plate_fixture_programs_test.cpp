// The plate of the generation benchmarks, generated and exported: its
// programs in every dialect and its statistics stay as pinned while the
// stock model, the probes and path preparation are made faster.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plate_fixture.hpp"
#include "program_fingerprint.hpp"
#include "rid_uri/gcode/generation_run.hpp"
#include "rid_uri/generation/generation_state.hpp"
#include "rid_uri/project/stock_stage.hpp"

namespace rid_uri::gcode::plate_fixture_programs_test {
namespace {

using generation::GenerationStatus;
using test_support::programs_fingerprint;
using test_support::stats_fingerprint;
namespace pocket = operation::pocket;

struct Case {
    const char* pattern;
    double scale;
    // The voxel edge the project asks for; 0 leaves the project without
    // optimisation settings, as the benchmarks run it.
    double voxel;
    uint64_t programs_pin;
    uint64_t stats_pin;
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
    EXPECT_EQ(programs_fingerprint(*project), c.programs_pin);
    EXPECT_EQ(stats_fingerprint(*state->stats()), c.stats_pin);
}

TEST(PlateFixturePrograms, StayAsPinned) {
    // Speed work must not change a move: the plate's programs in every
    // dialect, byte for byte, and its statistics as they were when pinned.
    // A change meant to alter the output updates these figures in its
    // commit and says why. With coarse voxels here; at the benchmarks' own
    // voxels and sizes with VELLORAN_FULL_SIZE set.
    const Case cases[] = {
        {"offset", 1.0, 0.5, 18290487385534805084ull, 7967181455540172451ull},
        {"zigzag", 1.0, 0.5, 17265774036556707554ull, 7999963053199468935ull},
    };
    for (const Case& c : cases) {
        expect_as_pinned(c);
    }
    if (std::getenv("VELLORAN_FULL_SIZE") == nullptr) {
        return;
    }
    const Case full[] = {
        {"offset", 1.0, 0.0, 6709788218401755670ull, 5637460127778887828ull},
        {"zigzag", 1.0, 0.0, 5908437468223542648ull, 1573363595032401617ull},
        {"offset", 4.0, 0.0, 13970190240607678130ull, 14146976824494557847ull},
        {"zigzag", 4.0, 0.0, 17965111667564868008ull, 7877738950680153255ull},
    };
    for (const Case& c : full) {
        expect_as_pinned(c);
    }
}

}  // namespace
}  // namespace rid_uri::gcode::plate_fixture_programs_test
