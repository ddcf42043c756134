// Path selectors on a board of 5,000 pads: grouping the matched pads into
// regions with the box index against the plain all-pairs containment scan,
// and the glob rule against fnmatch(3) on pad names.

#include <benchmark/benchmark.h>
#include <fnmatch.h>

#include <memory>
#include <string>
#include <vector>

#include "rid_uri/path/path.hpp"
#include "rid_uri/selector/pattern_match.hpp"
#include "selector/containment.hpp"

namespace {

using rid_uri::Point3D;
using rid_uri::path::BasePath;
using rid_uri::path::PathPtr;
using rid_uri::path::PathSegment;
using rid_uri::path::SegmentList;

// Two pairs of benchmarks each run one input through two implementations. The grouping pair shares
// a single driver and differs only in the search it passes, while the glob pair repeats the same
// nested loop over patterns and names. Inputs are built before the timed loops. The constant sets
// both the number of paths on the board and the number of names to match.
constexpr int kPads = 5000;

// Pads on a 2.54 mm grid, 71 to a row: square SMD pads, and round
// through-hole pads every third place whose drill hole is a path of its own
// (one region with an island).
std::vector<PathPtr> board() {
    std::vector<PathPtr> paths;
    // The loop counts grid positions but stops on the number of paths. Three positions give four
    // paths (two rings and two squares), so 5,000 paths fill exactly 3,750 positions.
    for (int i = 0; paths.size() < static_cast<size_t>(kPads); ++i) {
        // The remainder gives the column and the integer quotient the row: i = 100 lies in column
        // 29 of row 1, at (73.66, 2.54).
        const double cx = (i % 71) * 2.54;
        const double cy = (i / 71) * 2.54;
        if (i % 3 == 0) {
            // The pad's outline comes first and its drill hole second, with the same centre and
            // name but separate ids. Neighbouring outlines stay at least 0.94 mm apart, so a hole
            // lies inside its own pad only.
            for (const double r : {0.8, 0.4}) {
                const Point3D c{cx, cy, 0.0};
                // A circle is built from two half arcs, because a single arc with equal end points
                // would not determine one.
                SegmentList ring{
                    PathSegment::arc_from_end_points({cx + r, cy, 0}, {cx - r, cy, 0}, c, false),
                    PathSegment::arc_from_end_points({cx - r, cy, 0}, {cx + r, cy, 0}, c, false),
                };
                paths.push_back(std::make_shared<BasePath>(
                    lib_base::Uuid::new_v4(), "TH" + std::to_string(i), std::move(ring), true));
            }
            continue;
        }
        const double h = 0.6;
        const std::vector<Point3D> corners{
            {cx - h, cy - h, 0}, {cx + h, cy - h, 0}, {cx + h, cy + h, 0}, {cx - h, cy + h, 0}};
        SegmentList square;
        // The modulo closes the square: for k = 3 the line runs from corner 3 back to corner 0.
        for (size_t k = 0; k < corners.size(); ++k) {
            square.push_back(PathSegment::line(corners[k], corners[(k + 1) % corners.size()]));
        }
        paths.push_back(std::make_shared<BasePath>(
            lib_base::Uuid::new_v4(), "SMD" + std::to_string(i), std::move(square), true));
    }
    return paths;
}

// The region count outlives the loop and is reported as a counter, so the results of the two
// searches can be compared as well as their times.
void run_grouping(benchmark::State& state, rid_uri::selector::ContainerSearch search) {
    const std::vector<PathPtr> paths = board();
    size_t regions = 0;
    for (auto _ : state) {
        const auto grouped = rid_uri::selector::group_matched_paths_with(paths, search);
        regions = grouped.size();
        benchmark::DoNotOptimize(grouped.data());
    }
    state.counters["regions"] = static_cast<double>(regions);
}

void BM_GroupMatchedPathsBoxIndex(benchmark::State& state) {
    run_grouping(state, rid_uri::selector::ContainerSearch::BoxIndex);
}
BENCHMARK(BM_GroupMatchedPathsBoxIndex)->Unit(benchmark::kMillisecond);

void BM_GroupMatchedPathsAllPairs(benchmark::State& state) {
    run_grouping(state, rid_uri::selector::ContainerSearch::AllPairs);
}
// Limited to one iteration, as 5,000 paths make about 25 million ordered pairs.
BENCHMARK(BM_GroupMatchedPathsAllPairs)->Unit(benchmark::kMillisecond)->Iterations(1);

// Pad, net and layer names against the patterns a user writes.
struct GlobCase {
    std::vector<std::string> names;
    std::vector<std::string> patterns{"SMD*", "*_top", "TH1??", "U*_pad_*", "*GND*", "pad?_*_b*"};
};

GlobCase glob_case() {
    GlobCase c;
    const std::vector<std::string> nets{"GND", "VCC", "SDA", "SCL", "NET-(U3-PAD4)"};
    for (int i = 0; i < kPads; ++i) {
        // The three remainders vary independently: i = 4 gives "U4_pad_NET-(U3-PAD4)_top" and i =
        // 15 gives "SMD15_pad_GND_bottom". Every name starts with U or SMD, so the patterns
        // beginning with TH and pad measure quick mismatches.
        c.names.push_back((i % 2 ? "SMD" : "U") + std::to_string(i) + "_pad_" +
                          nets[i % nets.size()] + (i % 3 ? "_top" : "_bottom"));
    }
    return c;
}

void BM_GlobMatches(benchmark::State& state) {
    const GlobCase c = glob_case();
    for (auto _ : state) {
        size_t hits = 0;
        for (const auto& p : c.patterns) {
            for (const auto& n : c.names) {
                hits += rid_uri::selector::glob_matches(p, n) ? 1 : 0;
            }
        }
        benchmark::DoNotOptimize(hits);
    }
    // An item is one pattern tried on one name, 6 × 5,000 = 30,000 in each iteration.
    state.SetItemsProcessed(state.iterations() *
                            static_cast<int64_t>(c.patterns.size() * c.names.size()));
}
BENCHMARK(BM_GlobMatches);

void BM_Fnmatch(benchmark::State& state) {
    const GlobCase c = glob_case();
    for (auto _ : state) {
        size_t hits = 0;
        for (const auto& p : c.patterns) {
            for (const auto& n : c.names) {
                // fnmatch returns 0 for a match, hence the comparison. With flags 0, a slash or a
                // leading period gets no special treatment.
                hits += fnmatch(p.c_str(), n.c_str(), 0) == 0 ? 1 : 0;
            }
        }
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(state.iterations() *
                            static_cast<int64_t>(c.patterns.size() * c.names.size()));
}
BENCHMARK(BM_Fnmatch);

}  // namespace
