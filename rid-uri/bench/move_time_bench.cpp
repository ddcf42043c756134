// The run-time estimate of a large program against the plain sum of
// distance / feed that it replaces, on the same moves.

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "rid_uri/toolpath/plan/move_time.hpp"

namespace {

using rid_uri::Point3D;
using rid_uri::toolpath::plan::MotionLimits;
using rid_uri::toolpath::plan::MoveType;
using rid_uri::toolpath::plan::ToolMove;

constexpr size_t kTimedMoves = 1'000'000;

// A zig-zag of straight cuts of 0.2 to 20 mm with a rapid every 50 moves,
// like a raster or a flattened contour program.
const std::vector<ToolMove>& straight_moves() {
    // The static is filled on the first call only, so both benchmarks read the same list and its
    // generation stays out of their timed loops.
    static const std::vector<ToolMove> moves = [] {
        // A constant seed repeats the same list from run to run, which keeps timings comparable.
        std::mt19937 rng(7);
        std::uniform_real_distribution<double> step(0.2, 20.0);
        std::uniform_real_distribution<double> turn(-2.5, 2.5);
        std::vector<ToolMove> out;
        out.reserve(kTimedMoves);
        Point3D at{0, 0, -1};
        double heading = 0;
        for (size_t i = 0; i < kTimedMoves; ++i) {
            ToolMove move;
            // The turns add up, so the heading wanders over the whole circle instead of staying
            // within 2.5 rad of the x axis.
            heading += turn(rng);
            const double length = step(rng);
            // The step length applies in the plane only, and z is absolute. The rapid at i = 50
            // rises from -1 to 2 and the linear move at i = 51 descends again, so a 4 mm step
            // there is 5 mm long in space.
            at = Point3D{at.x + length * std::cos(heading), at.y + length * std::sin(heading),
                         i % 50 == 0 ? 2.0 : -1.0};
            move.type = i % 50 == 0 ? MoveType::Rapid : MoveType::Linear;
            move.target = at;
            move.feed_rate = 1200;
            out.push_back(move);
        }
        return out;
    }();
    return moves;
}

const MotionLimits kGrbl{5000, 500, 500, 200, 15};

void BM_EstimateMoveTimes(benchmark::State& state) {
    const auto& moves = straight_moves();
    // One slot per move, allocated before the loop so that the allocation is not timed.
    std::vector<double> per_move(moves.size(), 0.0);
    for (auto _ : state) {
        const auto estimate = rid_uri::toolpath::plan::estimate_move_times(moves, kGrbl, per_move);
        benchmark::DoNotOptimize(estimate);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * moves.size()));
}
BENCHMARK(BM_EstimateMoveTimes)->Unit(benchmark::kMillisecond);

// The baseline: every move's length over its feed.
void BM_DistanceOverFeed(benchmark::State& state) {
    const auto& moves = straight_moves();
    std::vector<double> per_move(moves.size(), 0.0);
    for (auto _ : state) {
        Point3D at;
        double total = 0;
        for (size_t i = 0; i < moves.size(); ++i) {
            const ToolMove& move = moves[i];
            // Rapids carry a feed_rate of 1200 as well, but it is ignored here in favour of the
            // machine's maximum.
            const double feed = move.type == MoveType::Rapid ? kGrbl.max_feed_rate : move.feed_rate;
            // Feeds are per minute, so the factor 60 gives seconds: 20 mm at 1200 mm/min takes 1
            // s.
            const double t = rid_uri::distance_3d(at, move.target) / feed * 60.0;
            per_move[i] = t;
            total += t;
            at = move.target;
        }
        benchmark::DoNotOptimize(total);
        // Nothing reads per_move afterwards. Without this the compiler could drop the stores and
        // the baseline would do less work.
        benchmark::DoNotOptimize(per_move.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * moves.size()));
}
BENCHMARK(BM_DistanceOverFeed)->Unit(benchmark::kMillisecond);

}  // namespace
