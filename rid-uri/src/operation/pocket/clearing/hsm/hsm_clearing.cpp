/*
 * Clears a pocket with passes that spread from the inside of each island, starting at a centre
 * point or round its largest hole. For each island the cleared area is grown step by step; the
 * part of its edge that still faces material is recorded as pieces, and these are then given
 * parents, ordered and linked into cutting paths. What remains uncleared and is large enough goes
 * back on a stack as an island of its own, until the stack is empty or the island limit is passed.
 * Polygon errors at any step end the whole clearing.
 */
#include "rid_uri/operation/pocket/clearing/hsm/hsm_clearing.hpp"

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "hsm_math.hpp"
#include "lib_base/saturate.hpp"
#include "polygon_ops.hpp"
#include "rid_uri/operation/pocket/clearing/hsm/island_centre.hpp"
#include "rid_uri/operation/pocket/clearing/hsm/pass_linker.hpp"
#include "rid_uri/operation/pocket/clearing/hsm/pass_order.hpp"
#include "rid_uri/operation/pocket/clearing/hsm/ring_sampling.hpp"
#include "rid_uri/operation/pocket/clearing/hsm/spiral_seed.hpp"

namespace rid_uri::operation::pocket::clearing::hsm {

using lib_polygon::Polygon;
using lib_polygon::PolygonSet;
using toolpath::plan::CuttingPath;

namespace {

// Slivers thinner than twice this vanish before clearing.
constexpr double kOpening = 0.01;
// Frontier points this close to the cutting region's edge end a piece.
constexpr double kInsideMargin = 0.01;
// Distance between points when rings and walls are resampled.
constexpr double kRingSpacing = 0.2;
constexpr double kMinPieceLength = 0.1;
// A pass that grows the cleared area by less than this ends the island.
constexpr double kMinGrowth = 0.01;
// Each round halves the search interval: from 50, 24 rounds leave about 0.000003.
constexpr int kDepthBisections = 24;
constexpr double kCircleSagitta = 0.005;
constexpr size_t kMinCircleVertices = 16;

// Inputs shared by the steps for one island. It keeps a reference to the island, which must
// outlive it, and is filled in stages: depth, then region, then the inset made from the region.
struct IslandWork {
    const PolygonSet& island;
    // The cutting region and its inset by kInsideMargin.
    PolygonSet region;
    PolygonSet inset;
    double depth = 0.0;
    double d = 0.0;
    lib_polygon::OffsetOptions options;
};

// The linked cuts of one island and the parts that still have to be cleared separately.
struct IslandCuts {
    std::vector<CuttingPath> cuts;
    std::vector<PolygonSet> leftovers;
};

double polyline_length(std::span<const Vec2> pts, bool closed) {
    double total = 0.0;
    for (size_t i = 1; i < pts.size(); ++i) {
        total += lib_polygon::length(pts[i] - pts[i - 1]);
    }
    if (closed && pts.size() > 1) {
        total += lib_polygon::length(pts.front() - pts.back());
    }
    return total;
}

// The largest inward offset that leaves the island non-empty, by bisection.
[[nodiscard]] CamResult<double> island_depth(const IslandWork& w) {
    double min_x = std::numeric_limits<double>::infinity();
    double min_y = min_x;
    double max_x = -min_x;
    double max_y = -min_x;
    for (const auto& polygon : w.island.polygons()) {
        for (const Vec2 v : polygon.vertices()) {
            min_x = std::min(min_x, v.x);
            min_y = std::min(min_y, v.y);
            max_x = std::max(max_x, v.x);
            max_y = std::max(max_y, v.y);
        }
    }
    double lo = 0.0;
    // Half the longer side of the bounding box is an upper bound for the depth; an island without
    // vertices gives 0. For a 100 by 40 rectangle the search starts at 50, finds 25 too deep and
    // 12.5 possible, and closes in on 20.
    double hi = max_x < min_x ? 0.0 : std::max(0.0, std::max(max_x - min_x, max_y - min_y) * 0.5);
    constexpr double half_max = std::numeric_limits<double>::max() * 0.5;
    for (int i = 0; i < kDepthBisections; ++i) {
        // The second form halves before adding, so that the sum of two very large bounds does not
        // overflow.
        const double mid = std::abs(lo) > half_max || std::abs(hi) > half_max ? lo * 0.5 + hi * 0.5
                                                                              : (lo + hi) * 0.5;
        auto inset = offset_region(w.island, -mid, w.options);
        if (!inset) {
            return std::unexpected(inset.error());
        }
        if (!inset->empty()) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    // Returns the lower bound, the largest offset tried that left something, or 0 if none did.
    return lo;
}

// The island's largest hole (the later of equal ones), if it has any.
const Polygon* largest_hole(const PolygonSet& island) {
    const Polygon* hole = nullptr;
    for (const auto& polygon : island.polygons()) {
        if (polygon.signed_area() < 0.0 &&
            (hole == nullptr || std::abs(polygon.signed_area()) >= std::abs(hole->signed_area()))) {
            hole = &polygon;
        }
    }
    return hole;
}

// The first cleared area: a circle of radius d round a centre, or the band
// of width d round a hole, kept inside the island.
[[nodiscard]] CamResult<PolygonSet> first_cleared_area(const IslandWork& w,
                                                       const SpiralSeed& seed) {
    if (const auto* centre = std::get_if<SpiralSeed::Centre>(&seed.seed)) {
        // Picks enough vertices that the chords stray from the circle by no more than
        // kCircleSagitta. With d = 2, g is 0.9975 and pi / acos(g) about 44.4, so 45 vertices. For
        // a tiny d the clamp keeps acos defined and the minimum of 16 applies; for a huge d g
        // rounds to 1, the quotient is infinite, and 16 is used too.
        const double g = std::clamp(1.0 - kCircleSagitta / w.d, -1.0, 1.0);
        const double raw = std::ceil(kPi / std::acos(g));
        size_t n = kMinCircleVertices;
        if (std::isfinite(raw) && raw > 0.0) {
            n = std::max(kMinCircleVertices, lib_base::to_usize(raw));
        }
        std::vector<Vec2> vertices;
        vertices.reserve(n);
        for (size_t i = 0; i < n; ++i) {
            const double theta = kTwoPi * static_cast<double>(i) / static_cast<double>(n);
            vertices.push_back(centre->point + Vec2{std::cos(theta), std::sin(theta)} * w.d);
        }
        auto circle = Polygon::create(std::move(vertices));
        if (!circle) {
            return std::unexpected(CamError::from_polygon_error(circle.error()));
        }
        return intersect_regions(PolygonSet({*circle}), w.island);
    }
    const Polygon& hole = std::get<SpiralSeed::Hole>(seed.seed).polygon;
    // The hole is turned into a solid outline so that a positive offset grows it outwards. The
    // intersection with the island then removes the hole itself and leaves the band around it.
    const Polygon ccw = hole.signed_area() < 0.0 ? hole.reversed() : hole;
    auto band = offset_region(PolygonSet({ccw}), w.d, w.options);
    if (!band) {
        return std::unexpected(band.error());
    }
    return intersect_regions(*band, w.island);
}

// The edge of the cleared area that still faces material, as pieces.
[[nodiscard]] CamResult<std::vector<PassPiece>> pass_frontier(const IslandWork& w,
                                                              const PolygonSet& cleared,
                                                              uint64_t pass) {
    auto edge = intersect_regions(cleared, w.region);
    if (!edge) {
        return std::unexpected(edge.error());
    }
    const lib_polygon::BoundingBox& box = w.inset.bounds();
    std::vector<PassPiece> pieces;
    for (const auto& polygon : edge->polygons()) {
        const std::vector<Vec2> ring =
            resample_polyline(polygon_ring_points(polygon), true, kRingSpacing);
        std::vector<uint8_t> inside(ring.size(), 0);
        std::optional<size_t> first_out;
        for (size_t i = 0; i < ring.size(); ++i) {
            const Vec2 p = ring[i];
            // The box test is cheap and spares the winding number for points far outside. Points
            // on the region's edge fail because the inset lies kInsideMargin further in, so edges
            // that already follow a wall are not recorded.
            inside[i] = box.contains(p.x, p.y) && w.inset.winding_number(p.x, p.y) != 0;
            if (inside[i] == 0 && !first_out) {
                first_out = i;
            }
        }
        // With no point outside, the whole ring is one closed piece.
        if (!first_out) {
            if (polyline_length(ring, true) >= kMinPieceLength) {
                pieces.push_back({ring, pass, true});
            }
            continue;
        }
        std::vector<Vec2> run;
        auto finish_run = [&]() {
            if (run.size() >= 2) {
                const double len = polyline_length(run, false);
                if (len > kSamePoint && len >= kMinPieceLength) {
                    pieces.push_back({run, pass, false});
                }
            }
            run.clear();
        };
        // The walk starts just after a point known to be outside, so a run crossing the ring's
        // index 0 stays in one piece. With 10 points and the first outside at 3 it visits 4 to 9,
        // then 0 to 3.
        for (size_t step = 1; step <= ring.size(); ++step) {
            const size_t i = (*first_out + step) % ring.size();
            if (inside[i] != 0) {
                run.push_back(ring[i]);
            } else {
                finish_run();
            }
        }
        finish_run();
    }
    return pieces;
}

// The cleared area after one more pass (k counts the passes recorded).
[[nodiscard]] CamResult<PolygonSet> grow_cleared_area(const IslandWork& w,
                                                      const PolygonSet& cleared, uint64_t k) {
    const double d = w.d;
    auto grown = offset_region(cleared, d, w.options);
    if (!grown) {
        return std::unexpected(grown.error());
    }
    auto plain = intersect_regions(*grown, w.island);
    if (!plain) {
        return std::unexpected(plain.error());
    }
    // How deep a point must lie to get the extra reach. It falls by d with each pass: depth 10, d
    // = 2 and k = 3 give 4. At 0 the whole island qualifies.
    const double s = std::max(0.0, std::fma(-static_cast<double>(k), d, w.depth));
    PolygonSet core = w.island;
    if (s > 0.0) {
        auto deep = offset_region(w.island, -s, w.options);
        if (!deep) {
            return std::unexpected(deep.error());
        }
        core = std::move(*deep);
    }
    auto reach = offset_region(cleared, 1.25 * d, w.options);
    if (!reach) {
        return std::unexpected(reach.error());
    }
    auto extra = intersect_regions(core, *reach);
    if (!extra) {
        return std::unexpected(extra.error());
    }
    auto united = unite_regions(*plain, *extra);
    if (!united) {
        return std::unexpected(united.error());
    }
    // Opening: growth narrower than one step is dropped.
    auto shrunk = offset_region(*united, -0.5 * d, w.options);
    if (!shrunk) {
        return std::unexpected(shrunk.error());
    }
    auto opened = offset_region(*shrunk, 0.5 * d, w.options);
    if (!opened) {
        return std::unexpected(opened.error());
    }
    // The opening may also eat corners of the ordinary growth; joining it again makes sure only
    // the extra part is trimmed.
    auto kept = unite_regions(*opened, *plain);
    if (!kept) {
        return std::unexpected(kept.error());
    }
    // Closing: notches narrower than one step are filled.
    auto swollen = offset_region(*kept, 0.5 * d, w.options);
    if (!swollen) {
        return std::unexpected(swollen.error());
    }
    auto closed = offset_region(*swollen, -0.5 * d, w.options);
    if (!closed) {
        return std::unexpected(closed.error());
    }
    // Closing can spill over the island's edge or into small holes, so the result is clipped once
    // more.
    auto within = intersect_regions(*closed, w.island);
    if (!within) {
        return std::unexpected(within.error());
    }
    return unite_regions(*within, cleared);
}

[[nodiscard]] CamResult<IslandCuts> clear_island(const PolygonSet& island, double d,
                                                 const lib_polygon::OffsetOptions& options) {
    const Polygon* hole = largest_hole(island);
    std::optional<Vec2> centre;
    if (hole == nullptr) {
        centre = find_island_centre(island, d);
        if (!centre) {
            // An island without a usable centre yields no cuts and no leftovers; this is not
            // treated as an error.
            return IslandCuts{};
        }
    }
    const SpiralSeed seed = hole != nullptr ? SpiralSeed{SpiralSeed::Hole{*hole}}
                                            : SpiralSeed{SpiralSeed::Centre{*centre}};
    IslandWork w{island, {}, {}, 0.0, d, options};
    auto depth = island_depth(w);
    if (!depth) {
        return std::unexpected(depth.error());
    }
    w.depth = *depth;
    auto region = open_region_keeping_bridges(island, d, options);
    if (!region) {
        return std::unexpected(region.error());
    }
    w.region = std::move(*region);
    auto inset = offset_region(w.region, -kInsideMargin, options);
    if (!inset) {
        return std::unexpected(inset.error());
    }
    w.inset = std::move(*inset);

    auto first = first_cleared_area(w, seed);
    if (!first) {
        return std::unexpected(first.error());
    }
    PolygonSet cleared = std::move(*first);
    const double island_area = region_area(island);

    std::vector<PassPiece> pieces;
    std::vector<PassRange> passes;
    uint64_t k = 0;
    while (k < kMaxSpiralPasses) {
        auto frontier = pass_frontier(w, cleared, k);
        if (!frontier) {
            return std::unexpected(frontier.error());
        }
        // Stored before the insert, so pieces.size() is the index of this pass's first piece. A
        // pass without pieces is recorded too, which keeps the index in passes equal to the pass
        // number.
        passes.push_back({pieces.size(), frontier->size()});
        pieces.insert(pieces.end(), std::make_move_iterator(frontier->begin()),
                      std::make_move_iterator(frontier->end()));
        // Counted before growing, so the first call to grow_cleared_area gets k = 1.
        ++k;
        const double cleared_area = region_area(cleared);
        if (island_area - cleared_area < kMinGrowth) {
            break;
        }
        auto next = grow_cleared_area(w, cleared, k);
        if (!next) {
            return std::unexpected(next.error());
        }
        // Growth has stalled, so cleared keeps the state whose edge was recorded last, and the
        // remainder is worked out from that state below.
        if (region_area(*next) - cleared_area < kMinGrowth) {
            break;
        }
        cleared = std::move(*next);
    }

    // The walls: the cutting region's outer rings (the same region as above).
    std::vector<std::vector<Vec2>> walls;
    for (const auto& polygon : w.region.polygons()) {
        if (polygon.signed_area() > 0.0) {
            walls.push_back(resample_polyline(polygon_ring_points(polygon), true, kRingSpacing));
        }
    }
    // Parents are needed by the ordering, and both by the linking, so these three calls cannot
    // change places.
    const auto parents = assign_parents(pieces, passes);
    const auto order = order_pass_pieces(pieces, parents);
    auto cuts = link_pass_pieces(pieces, parents, order, walls, seed, d);
    if (!cuts) {
        return std::unexpected(cuts.error());
    }

    IslandCuts out{std::move(*cuts), {}};
    auto rest = subtract_regions(island, cleared);
    if (!rest) {
        return std::unexpected(rest.error());
    }
    for (PolygonSet& left : rest->islands()) {
        // Remainders up to the area of a square one stepover wide are left alone; with d = 2 that
        // is 4. Larger ones are cleared as new islands.
        if (region_area(left) > d * d) {
            out.leftovers.push_back(std::move(left));
        }
    }
    return out;
}

}  // namespace

CamResult<std::vector<CuttingPath>> hsm_clearing(const lib_polygon::Execution& execution,
                                                 const PolygonSet& region, double d) {
    // The negated test turns away a NaN stepover along with zero and negative ones.
    if (!(d > 0.0) || region.empty()) {
        return std::vector<CuttingPath>{};
    }
    const lib_polygon::OffsetOptions options{execution, 2.0, false, lib_polygon::JoinStyle::Round};
    auto shrunk = offset_region(region, -kOpening, options);
    if (!shrunk) {
        return std::unexpected(shrunk.error());
    }
    auto opened = offset_region(*shrunk, kOpening, options);
    if (!opened) {
        return std::unexpected(opened.error());
    }
    std::vector<PolygonSet> stack = opened->islands();
    std::vector<CuttingPath> result;
    size_t taken = 0;
    while (!stack.empty()) {
        ++taken;
        if (taken > kMaxSpiralIslands) {
            return std::unexpected(CamError::invalid_state(fmt::format(
                "Spiral clearing would need at least {} islands, more than the limit of {}; "
                "raise the stepover or simplify the pocket",
                taken + stack.size() - 1, kMaxSpiralIslands)));
        }
        // Moved into a local and popped first, because clear_island refers to it throughout and
        // the leftovers are pushed onto the same stack. Last in, first out means the leftovers of
        // an island are cleared before the next one begins.
        const PolygonSet island = std::move(stack.back());
        stack.pop_back();
        auto cleared = clear_island(island, d, options);
        if (!cleared) {
            return std::unexpected(cleared.error());
        }
        result.insert(result.end(), cleared->cuts.begin(), cleared->cuts.end());
        for (PolygonSet& left : cleared->leftovers) {
            stack.push_back(std::move(left));
        }
    }
    return result;
}

}  // namespace rid_uri::operation::pocket::clearing::hsm
