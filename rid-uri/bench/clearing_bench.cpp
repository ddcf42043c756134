// Line, zigzag and offset clearing of a 300 × 300 mm pocket with 50, 200 or
// 800 round holes (6 mm tool, stepover 3), each against its baseline in the
// same run: the scan-line clipping against Boost.Geometry on the same lines,
// the zigzag chaining against a scan of every remaining piece, and offset
// clearing against Clipper 6.4's plain insets of a flattened copy.

#include <benchmark/benchmark.h>

#include <boost/geometry.hpp>
#include <boost/geometry/geometries/linestring.hpp>
#include <boost/geometry/geometries/multi_linestring.hpp>
#include <boost/geometry/geometries/multi_polygon.hpp>
#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/polygon.hpp>
#include <cmath>
#include <map>
#include <polyclipping/clipper.hpp>
#include <vector>

#include "lib_polygon/offset.hpp"
#include "lib_polygon/polygon.hpp"
#include "lib_polygon/polygon_set.hpp"
#include "operation/pocket/clearing/scan_chain.hpp"
#include "rid_uri/operation/pocket/clearing/line_clearing.hpp"
#include "rid_uri/operation/pocket/clearing/offset_clearing.hpp"

namespace {

namespace bg = boost::geometry;
namespace clearing = rid_uri::operation::pocket::clearing;
using lib_polygon::Execution;
using lib_polygon::Polygon;
using lib_polygon::PolygonSet;
using lib_polygon::Vec2;

// kTool is a diameter. The region is offset by kTool / 2 = 3, so the 300 mm square shrinks to
// 3..297 and a hole of radius 3 grows to radius 6.
constexpr double kTool = 6.0;
constexpr double kStep = 3.0;
constexpr double kHoleRadius = 3.0;

// The tool-centre region: the pocket shrunk by the tool radius, each hole
// grown by it.
const PolygonSet& holed_pocket(int64_t holes) {
    // Filled once per hole count. Inserting into a std::map leaves references to its other
    // elements valid, so callers may hold on to a returned region while further counts are added.
    static std::map<int64_t, PolygonSet> cache;
    auto found = cache.find(holes);
    if (found != cache.end()) {
        return found->second;
    }
    // The smallest square layout that holds the holes: 50 give 8 per row at a pitch of 35 mm, 200
    // give 15 at 18.7 mm. 800 give 29 at 9.7 mm, less than the 12 mm diameter of a grown hole, so
    // neighbouring holes merge there.
    const int per_row = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(holes))));
    const double pitch = 280.0 / per_row;
    std::vector<Polygon> rings{*Polygon::create({{0, 0}, {300, 0}, {300, 300}, {0, 300}})};
    for (int64_t i = 0; i < holes; ++i) {
        const double x = 10 + pitch * (0.5 + static_cast<double>(i % per_row));
        // The integer division gives the row, as the remainder gives the column; the 0.5 puts a
        // hole in the middle of its cell, inside a margin of 10 mm.
        const double y = 10 + pitch * (0.5 + static_cast<double>(i / per_row));
        // Holes run against the outer ring; their negative area is what marks them as holes, here
        // and in flattened().
        rings.push_back(Polygon::circle(x, y, kHoleRadius)->reversed());
    }
    // One negative distance does both jobs: the outer ring moves inwards and the holes, being
    // reversed, grow.
    auto region = lib_polygon::polygon_offset(PolygonSet(std::move(rings)), -kTool / 2, {});
    return cache.emplace(holes, std::move(*region)).first->second;
}

using BgPoint = bg::model::d2::point_xy<double>;
using BgPolygon = bg::model::polygon<BgPoint>;
using BgMulti = bg::model::multi_polygon<BgPolygon>;
using BgLine = bg::model::linestring<BgPoint>;

// A ring's vertices with arcs flattened to chords of at most 0.1 mm.
std::vector<Vec2> chords(const Polygon& polygon) {
    return polygon.flatten_arcs(0.1)->vertices();
}

// The region flattened, holes in their outer rings.
BgMulti flattened(const PolygonSet& region) {
    BgMulti out;
    // Holes wait here until the outer rings are all known, since a hole may come before its outer
    // ring in the list.
    std::vector<std::vector<BgPoint>> holes;
    for (const Polygon& polygon : region.polygons()) {
        std::vector<BgPoint> ring;
        for (const Vec2& v : chords(polygon)) {
            ring.emplace_back(v.x, v.y);
        }
        if (polygon.signed_area() > 0) {
            BgPolygon p;
            p.outer().assign(ring.begin(), ring.end());
            out.push_back(p);
        } else {
            holes.push_back(ring);
        }
    }
    for (auto& hole : holes) {
        for (BgPolygon& p : out) {
            // The first vertex stands for the whole hole, as the rings of a region do not cross.
            // The break gives a hole to one outer ring only.
            if (bg::within(hole.front(), p.outer())) {
                p.inners().emplace_back(hole.begin(), hole.end());
                break;
            }
        }
    }
    // Boost's default polygon wants closed rings with the outer one clockwise, while the outer
    // rings copied above have positive area and run counter-clockwise. This closes and turns them
    // before any intersection is computed.
    bg::correct(out);
    return out;
}

// Runs serially, so that the comparison with the Boost loop is one thread against one thread.
void BM_ClipScanLines(benchmark::State& state) {
    const PolygonSet& region = holed_pocket(state.range(0));
    for (auto _ : state) {
        auto pieces = clearing::clip_scan_lines(region, kStep, 0.0, Execution::serial());
        benchmark::DoNotOptimize(pieces);
    }
}

void BM_BoostClipLines(benchmark::State& state) {
    // Converted ahead of the loop, so the flattening is not part of the baseline's time.
    const BgMulti region = flattened(holed_pocket(state.range(0)));
    for (auto _ : state) {
        std::size_t pieces = 0;
        // 101 lines from 0 to 300; multiples of 3 are exact in a double, so the last one is not
        // lost to rounding. The lines overshoot the square by 10 mm at both ends, so no line
        // starts inside the region.
        for (double y = 0; y <= 300; y += kStep) {
            BgLine line{{-10.0, y}, {310.0, y}};
            bg::model::multi_linestring<BgLine> out;
            bg::intersection(line, region, out);
            pieces += out.size();
        }
        benchmark::DoNotOptimize(pieces);
    }
}

// Clips and sorts outside the timing, and gives both chaining benchmarks the same input in the
// same order.
std::vector<clearing::ScanPiece> sorted_pieces(int64_t holes) {
    auto pieces = clearing::clip_scan_lines(holed_pocket(holes), kStep, 0.0, Execution::serial());
    return clearing::sort_scan_pieces(std::move(*pieces), 0.0);
}

void BM_ZigzagChain(benchmark::State& state) {
    const std::vector<clearing::ScanPiece> pieces = sorted_pieces(state.range(0));
    for (auto _ : state) {
        auto cuts = clearing::chain_scan_pieces(pieces);
        benchmark::DoNotOptimize(cuts);
    }
    // The chaining cost depends on the number of pieces and not on the number of holes, so it is
    // reported with the time.
    state.counters["pieces"] = static_cast<double>(pieces.size());
}

rid_uri::toolpath::plan::CuttingPath cut(Vec2 from, Vec2 to) {
    using rid_uri::toolpath::plan::CutSegment;
    return *rid_uri::toolpath::plan::CuttingLine::create(
        {CutSegment::line({from.x, from.y, 0.0}, {to.x, to.y, 0.0})});
}

// The baseline: each next piece found by a scan over every remaining piece,
// emitted as the same cuts.
void BM_ZigzagChainByScan(benchmark::State& state) {
    const std::vector<clearing::ScanPiece> pieces = sorted_pieces(state.range(0));
    for (auto _ : state) {
        // The first piece is taken as it stands and the chain goes on from its end. From then on
        // the nearest free end wins, which takes time quadratic in the number of pieces.
        std::vector<bool> used(pieces.size(), false);
        used[0] = true;
        Vec2 p = pieces[0].end;
        std::vector<rid_uri::toolpath::plan::CuttingPath> chain{
            cut(pieces[0].start, pieces[0].end)};
        // One piece is already used and each pass uses one more, so a free piece is left in every
        // pass and best is set.
        for (std::size_t k = 1; k < pieces.size(); ++k) {
            std::size_t best = 0;
            bool best_end = false;
            double best_d2 = INFINITY;
            for (std::size_t i = 0; i < pieces.size(); ++i) {
                if (used[i]) {
                    continue;
                }
                // A piece may be entered from either end, so both compete.
                for (const bool is_end : {false, true}) {
                    const Vec2 q = is_end ? pieces[i].end : pieces[i].start;
                    const double d2 = (q.x - p.x) * (q.x - p.x) + (q.y - p.y) * (q.y - p.y);
                    // Squared distances rank the same as distances and save the root. The strict
                    // comparison keeps the earlier piece on a tie, and the start before the end of
                    // one piece.
                    if (d2 < best_d2) {
                        best_d2 = d2;
                        best = i;
                        best_end = is_end;
                    }
                }
            }
            used[best] = true;
            const auto& piece = pieces[best];
            // Entered at its end, a piece is cut backwards, and the next search then begins at its
            // start.
            chain.push_back(best_end ? cut(piece.end, piece.start) : cut(piece.start, piece.end));
            p = best_end ? piece.start : piece.end;
        }
        benchmark::DoNotOptimize(chain);
    }
}

void BM_OffsetClearing(benchmark::State& state) {
    const PolygonSet& region = holed_pocket(state.range(0));
    // The second benchmark argument, 0 or 1, is the numeric value of the enum.
    const auto order = static_cast<rid_uri::toolpath::plan::ClearingOrder>(state.range(1));
    for (auto _ : state) {
        auto cuts = clearing::clear_area_offset({order, Execution::serial()}, region, kTool, kStep);
        benchmark::DoNotOptimize(cuts);
    }
}

// The baseline: Clipper 6.4 insetting a flattened copy by 1, 2, 3 …
// stepovers until nothing is left (each inset from the copy itself, as the
// rings are).
void BM_ClipperInsets(benchmark::State& state) {
    // Clipper 6 works on integers, so a millimetre becomes 10,000 units: 300 mm is 3,000,000, and
    // rounding moves a vertex by at most 0.00005 mm on an axis.
    constexpr double kScale = 1e4;
    ClipperLib::Paths start;
    for (const Polygon& polygon : holed_pocket(state.range(0)).polygons()) {
        ClipperLib::Path path;
        for (const Vec2& v : chords(polygon)) {
            path.push_back({static_cast<ClipperLib::cInt>(std::llround(v.x * kScale)),
                            static_cast<ClipperLib::cInt>(std::llround(v.y * kScale))});
        }
        start.push_back(path);
    }
    for (auto _ : state) {
        std::size_t rings = 0;
        // The second value is the arc tolerance and has to be scaled like the coordinates: 0.005
        // mm is 50 units. The miter limit has no effect with round joins.
        ClipperLib::ClipperOffset offset(2.0, 0.005 * kScale);
        offset.AddPaths(start, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
        for (int k = 1;; ++k) {
            ClipperLib::Paths inset;
            // Execute may be repeated on the same paths, so they are added once. The distance
            // grows with k, -30,000 units and then -60,000, until an empty result ends the loop.
            offset.Execute(inset, -kStep * k * kScale);
            if (inset.empty()) {
                break;
            }
            rings += inset.size();
        }
        benchmark::DoNotOptimize(rings);
    }
}

BENCHMARK(BM_ClipScanLines)->Arg(50)->Arg(200)->Arg(800)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoostClipLines)->Arg(50)->Arg(200)->Arg(800)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZigzagChain)->Arg(50)->Arg(200)->Arg(800)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZigzagChainByScan)->Arg(50)->Arg(200)->Arg(800)->Unit(benchmark::kMillisecond);
// The product gives six runs: each hole count with both clearing orders.
BENCHMARK(BM_OffsetClearing)->ArgsProduct({{50, 200, 800}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClipperInsets)->Arg(50)->Arg(200)->Arg(800)->Unit(benchmark::kMillisecond);

}  // namespace
