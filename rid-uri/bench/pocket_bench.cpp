// PocketOperation::generate of a 300 × 300 mm pocket with 50, 200 or 800
// round holes (6 mm tool, stepover 3, three depth levels) for each pattern,
// against one clear_area_lists call on the area it clears, in the same run:
// the clearing is computed once for all levels, so the two should be close.

#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "lib_polygon/offset.hpp"
#include "lib_polygon/polygon.hpp"
#include "rid_uri/operation/pocket/clearing/clearing_entry.hpp"
#include "rid_uri/operation/pocket/clearing_region.hpp"
#include "rid_uri/operation/pocket/pocket_operation.hpp"
#include "rid_uri/part/base_part.hpp"
#include "rid_uri/project/project.hpp"

namespace {

namespace pocket = rid_uri::operation::pocket;
using lib_base::Uuid;
using lib_polygon::Polygon;
using lib_polygon::PolygonSet;

// Tool diameter in mm. The baseline derives both its inset and its stepover from half of it, 3 mm,
// so changing it here moves the baseline's area as well as the preset's tool.
constexpr double kPocketTool = 6.0;
constexpr double kPocketHoleRadius = 3.0;

// Maps the second benchmark argument to a strategy. Indices 2 and 3 are the same offset pattern
// and differ only in order. The default branch serves index 4, and any other index also ends up as
// the spiral.
pocket::ClearingStrategy pattern(int64_t index) {
    switch (index) {
        case 0:
            return pocket::LineClearingStrategy{};
        case 1:
            return pocket::ZigZagClearingStrategy{};
        case 2:
            return pocket::OffsetClearingStrategy{pocket::ClearingOrder::InsideOut};
        case 3:
            return pocket::OffsetClearingStrategy{pocket::ClearingOrder::OutsideIn};
        default:
            return pocket::SpiralClearingStrategy{};
    }
}

// The operation is given its tool preset by id only, so the project that holds the preset and the
// tool is kept alive beside it while the benchmark runs.
struct Scene {
    std::shared_ptr<rid_uri::project::Project> project;
    std::shared_ptr<pocket::PocketOperation> op;
};

// The first dereference takes the value out of the conversion's result and the second reaches the
// path itself, from which a new shared BasePath is constructed. The null argument is passed
// because these rings have nothing further to attach.
rid_uri::path::PathPtr ring_path(const Polygon& polygon) {
    return std::make_shared<rid_uri::path::BasePath>(
        **rid_uri::path::BasePath::from_polygon(polygon, "ring", nullptr));
}

// A pocket of `holes` islands cut 0 to −9 by 3 with the given pattern.
Scene scene(int64_t holes, int64_t pattern_index) {
    Scene s;
    s.project = rid_uri::project::Project::create("P", "Oak", rid_uri::project::Vec3{320, 320, 20},
                                                  rid_uri::project::Machine::create("M"));
    const auto edge = ring_path(*Polygon::create({{0, 0}, {300, 0}, {300, 300}, {0, 300}}));
    // Side of the smallest square grid that holds all holes: 50 gives 8, 200 gives 15, 800 gives
    // 29. The pitch is then 35, about 18.7 and about 9.7 mm, so with 800 holes only about 3.7 mm
    // is left between neighbours, less than the tool diameter.
    const int per_row = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(holes))));
    const double pitch = 280.0 / per_row;
    std::vector<rid_uri::path::PathPtr> islands;
    // The part and the operation refer to the same path objects, so the map is filled with the
    // edge and each island as they are made.
    rid_uri::part::PathMap map{{edge->id(), edge}};
    for (int64_t i = 0; i < holes; ++i) {
        const double x = 10 + pitch * (0.5 + static_cast<double>(i % per_row));
        // The integer division has to happen before the cast: it gives a whole row number. With 50
        // holes, i = 49 lies in row 6, column 1, and the last row stays partly filled.
        const double y = 10 + pitch * (0.5 + static_cast<double>(i / per_row));
        islands.push_back(ring_path(*Polygon::circle(x, y, kPocketHoleRadius)));
        map.emplace(islands.back()->id(), islands.back());
    }
    s.op = pocket::PocketOperation::create(pocket::PocketKind::Pocket, Uuid::new_v4(), "Pocket",
                                           edge, islands);
    (void)s.project->root_group()->add_child(s.op);
    s.project->add_part(std::make_shared<rid_uri::part::BasePart>(Uuid::new_v4(), "Part", map));
    auto mill = *rid_uri::tool::FlatEndmill::create(
        Uuid::new_v4(), "6 mm", rid_uri::tool::EndmillDims{kPocketTool, 20, 50, kPocketTool, 2});
    s.project->add_tool(mill);
    auto preset =
        rid_uri::tool::ToolPreset::create(Uuid::new_v4(), "p", mill->id(), mill, std::nullopt);
    s.project->add_tool_preset(preset);
    s.op->core().set_tool_preset_id(preset->id());
    s.op->core().set_end_depth(-9.0);
    s.op->core().set_depth_of_cut(3.0);
    s.op->core().set_h_feed_rate(1000.0);
    s.op->core().set_v_feed_rate(300.0);
    const pocket::ClearingStrategy strategy = pattern(pattern_index);
    s.op->clearing().set_clearing_strategy(strategy);
    // Only the offset strategies carry an order, so get_if returns null for the line, zigzag and
    // spiral patterns and their order setting is left as it was.
    if (const auto* offset = std::get_if<pocket::OffsetClearingStrategy>(&strategy)) {
        s.op->clearing().set_order(offset->order);
    }
    return s;
}

void BM_PocketGenerate(benchmark::State& state) {
    // Building the project and its islands stays outside the timed loop, so an iteration measures
    // generate alone.
    const Scene s = scene(state.range(0), state.range(1));
    for (auto _ : state) {
        auto groups = s.op->generate();
        // A failed generation ends the run with its message instead of reporting a time for work
        // that was not done.
        if (!groups) {
            state.SkipWithError(groups.error().message().c_str());
            return;
        }
        benchmark::DoNotOptimize(groups->size());
    }
}

// The baseline: one clearing of the area generate clears, the pocket's
// region inset by one stepover.
void BM_ClearAreaLists(benchmark::State& state) {
    const Scene s = scene(state.range(0), state.range(1));
    const PolygonSet region = *pocket::clearing_region(*s.op);
    // A negative distance shrinks the region: the outer edge moves in by 3 mm and the islands grow
    // by 3 mm. It is done before the loop, so the baseline times the clearing and not the inset.
    const PolygonSet area = *lib_polygon::polygon_offset(region, -kPocketTool / 2, {});
    const pocket::ClearingStrategy strategy = pattern(state.range(1));
    for (auto _ : state) {
        auto lists =
            pocket::clearing::clear_area_lists(strategy, area, kPocketTool, kPocketTool / 2);
        if (!lists) {
            state.SkipWithError(lists.error().message().c_str());
            return;
        }
        benchmark::DoNotOptimize(lists->size());
    }
}

}  // namespace

// The product gives 15 runs, three hole counts by five patterns. Both benchmarks need the same
// argument lists, or a run would have no counterpart to compare with.
BENCHMARK(BM_PocketGenerate)
    ->ArgsProduct({{50, 200, 800}, {0, 1, 2, 3, 4}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClearAreaLists)
    ->ArgsProduct({{50, 200, 800}, {0, 1, 2, 3, 4}})
    ->Unit(benchmark::kMillisecond);
