/*
 * Decides which pieces of neighbouring passes belong together, in what order they are cut, and how
 * they join into cutting paths. assign_parents lets samples of a piece vote for the nearest pieces
 * of the pass before. order_pass_pieces uses those parents to place a piece only after them, and
 * link_pass_pieces walks that order with one PassLinker. The linker's `pending` ring carries the
 * state between steps: a closed piece leaves its ring there, and the next piece either spirals on
 * from it or has it closed first.
 */
#include "rid_uri/operation/pocket/clearing/hsm/pass_order.hpp"

#include <algorithm>
#include <limits>
#include <optional>

#include "hsm_math.hpp"
#include "rid_uri/operation/pocket/clearing/hsm/fit_cut_segments.hpp"
#include "rid_uri/operation/pocket/clearing/hsm/ring_sampling.hpp"
#include "rid_uri/operation/pocket/clearing/hsm/spiral_transition.hpp"

namespace rid_uri::operation::pocket::clearing::hsm {

using toolpath::plan::CuttingLoop;
using toolpath::plan::CuttingPath;

namespace {

// Pieces are matched to the previous pass by samples this far apart.
constexpr double kVoteSpacing = 1.0;
// A previous piece is a parent when it wins this share of the samples.
constexpr double kParentShare = 0.1;

// An empty piece returns the largest finite double, so it loses to a piece at any ordinary
// distance.
double distance_to_piece(Vec2 x, const PassPiece& piece) {
    const auto& pts = piece.points;
    if (pts.empty()) {
        return std::numeric_limits<double>::max();
    }
    if (pts.size() == 1) {
        return lib_polygon::length(x - pts[0]);
    }
    double best = std::numeric_limits<double>::infinity();
    // A closed piece has one more edge, from its last point back to the first; the modulo below
    // supplies it.
    const size_t edges = piece.closed ? pts.size() : pts.size() - 1;
    for (size_t k = 0; k < edges; ++k) {
        const SegmentFoot foot = foot_on_segment(x, pts[k], pts[(k + 1) % pts.size()]);
        best = std::min(best, lib_polygon::length(x - foot.point));
    }
    return best;
}

bool contains(std::span<const size_t> list, size_t value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Points are compared only with the one before them, so a path can return to its start and a
// shared joint is not doubled.
void append_points(std::vector<Vec2>& current, std::span<const Vec2> points) {
    for (const Vec2 p : points) {
        if (current.empty() || lib_polygon::length(p - current.back()) > kSamePoint) {
            current.push_back(p);
        }
    }
}

// The end point of the last finished cut, when there is one.
std::optional<Vec2> last_cut_end(const PassLinker& linker) {
    if (linker.cuts.empty() || linker.cuts.back().segments().empty()) {
        return std::nullopt;
    }
    const Point3D end = linker.cuts.back().segments().back().end;
    return Vec2{end.x, end.y};
}

// Three cases: spiral on from the pending ring, spiral out from the seed's centre, or start a new
// line with a link arc. In each, the piece's ring becomes `pending` and the line in `current`
// stays open for the next piece.
[[nodiscard]] CamResult<void> link_closed_piece(PassLinker& linker, size_t g,
                                                const SpiralSeed& seed) {
    const PassPiece& piece = linker.pieces[g];
    const auto& parents = linker.parents[g];
    // Spiralling on is allowed only if the pending ring is the piece's one parent. After a split,
    // the second child finds its sibling's ring pending and starts a new line.
    if (linker.pending && parents.size() == 1 && linker.pending_index == parents[0] &&
        !piece.points.empty()) {
        std::vector<Vec2> previous = std::move(*linker.pending);
        // Moving out of the optional leaves it engaged, so it has to be reset.
        linker.pending.reset();
        SpiralTransition next =
            spiral_transition(SpiralStart::loop(std::move(previous)), piece.points);
        append_points(linker.current, next.path);
        linker.pending = std::move(next.ring);
        linker.pending_index = g;
        return {};
    }
    if (auto closed = linker.close_pending_loop(); !closed) {
        return closed;
    }
    if (piece.points.empty()) {
        return {};
    }
    const auto* centre = std::get_if<SpiralSeed::Centre>(&seed.seed);
    // `linked` is empty only for the first piece in the order, so the centre is used at most once.
    if (linker.linked.empty() && centre != nullptr) {
        SpiralTransition entry = spiral_transition(SpiralStart::point(centre->point), piece.points);
        append_points(linker.current, entry.path);
        linker.pending = std::move(entry.ring);
        linker.pending_index = g;
        return {};
    }
    // The pending loop was closed above, so this sees the line just finished. Without one, the
    // piece's own first point serves; `points` is known to be non-empty here.
    const Vec2 q = last_cut_end(linker).value_or(piece.points.front());
    const Vec2 foot = restart_loop_near(piece.points, q).front();
    std::vector<Vec2> ring = restart_loop_near(piece.points, foot);
    // The arc goes in before the ring because it stops one step short of the ring's first point.
    linker.add_link_arc(ring);
    append_points(linker.current, ring);
    // Repeating the first point completes the lap.
    append_points(linker.current, std::span<const Vec2>(ring.data(), 1));
    linker.pending = std::move(ring);
    linker.pending_index = g;
    return {};
}

// An open piece always becomes a line of its own: the earlier line is flushed before it and its
// own right after, so nothing is left pending for the next piece.
[[nodiscard]] CamResult<void> link_open_piece(PassLinker& linker, size_t g) {
    if (auto closed = linker.close_pending_loop(); !closed) {
        return closed;
    }
    const auto& points = linker.pieces[g].points;
    linker.add_link_arc(points);
    append_points(linker.current, points);
    return linker.flush_line();
}

}  // namespace

// The result runs parallel to `pieces`, and its entries are indices into `pieces`, in rising
// order. A piece of pass 0, or one whose previous pass is empty, has no parents.
std::vector<std::vector<size_t>> assign_parents(std::span<const PassPiece> pieces,
                                                std::span<const PassRange> passes) {
    std::vector<std::vector<size_t>> parents(pieces.size());
    for (size_t index = 0; index < pieces.size(); ++index) {
        const PassPiece& piece = pieces[index];
        if (piece.pass == 0 || piece.pass > passes.size()) {
            continue;
        }
        const PassRange previous = passes[piece.pass - 1];
        if (previous.count == 0) {
            continue;
        }
        const std::vector<Vec2> samples =
            resample_polyline(piece.points, piece.closed, kVoteSpacing);
        if (samples.empty()) {
            continue;
        }
        std::vector<size_t> votes(previous.count, 0);
        // A lone previous piece gets all the votes without measuring any distance.
        if (previous.count == 1) {
            votes[0] = samples.size();
        } else {
            for (const Vec2 s : samples) {
                size_t best = 0;
                double best_dist = distance_to_piece(s, pieces[previous.first]);
                for (size_t j = 1; j < previous.count; ++j) {
                    const double dist = distance_to_piece(s, pieces[previous.first + j]);
                    // On equal distances the piece with the lower index keeps the vote.
                    if (dist < best_dist) {
                        best_dist = dist;
                        best = j;
                    }
                }
                ++votes[best];
            }
        }
        // With 40 samples the threshold is 4, so votes of 30, 7 and 3 make the first two pieces
        // parents. The floor of 1 keeps pieces without a vote out when there are few samples.
        const double threshold = std::max(1.0, kParentShare * static_cast<double>(samples.size()));
        for (size_t j = 0; j < previous.count; ++j) {
            if (static_cast<double>(votes[j]) >= threshold) {
                parents[index].push_back(previous.first + j);
            }
        }
    }
    return parents;
}

// Greedy: each round scans the unplaced pieces whose parents are all placed. A child of the piece
// placed last comes first, then the nearest start, then the lowest index. Preferring children lets
// the linker spiral on from the ring it still holds.
std::vector<size_t> order_pass_pieces(std::span<const PassPiece> pieces,
                                      std::span<const std::vector<size_t>> parents) {
    std::vector<uint8_t> placed(pieces.size(), 0);
    std::vector<size_t> order;
    order.reserve(pieces.size());
    while (order.size() < pieces.size()) {
        std::optional<size_t> last;
        std::optional<Vec2> position;
        if (!order.empty()) {
            last = order.back();
            const PassPiece& lp = pieces[*last];
            if (!lp.points.empty()) {
                // A closed piece ends where it began, an open one at its last point.
                position = lp.closed ? lp.points.front() : lp.points.back();
            }
        }
        auto distance = [&](size_t i) {
            // An unknown position or an empty piece counts as distance 0, so such a piece is not
            // held back.
            if (!position || pieces[i].points.empty()) {
                return 0.0;
            }
            return lib_polygon::length(pieces[i].points.front() - *position);
        };
        auto child_of_last = [&](size_t i) { return last && contains(parents[i], *last); };
        std::optional<size_t> choice;
        for (size_t i = 0; i < pieces.size(); ++i) {
            if (placed[i] != 0) {
                continue;
            }
            const bool ready = std::all_of(parents[i].begin(), parents[i].end(),
                                           [&](size_t p) { return placed[p] != 0; });
            if (!ready) {
                continue;
            }
            if (!choice) {
                choice = i;
                continue;
            }
            const bool mine = child_of_last(i);
            const bool theirs = child_of_last(*choice);
            // After piece 3, its child 9 units away beats a piece 2 units away that is not its
            // child.
            if ((mine && !theirs) || (mine == theirs && distance(i) < distance(*choice))) {
                choice = i;
            }
        }
        if (!choice) {
            // Parents always belong to the previous pass, so some piece is ready.
            break;
        }
        placed[*choice] = 1;
        order.push_back(*choice);
    }
    return order;
}

// `order` must hold valid indices into `pieces`, and `parents` must run parallel to `pieces`. The
// first error ends the work, and the cuts made so far are dropped.
CamResult<std::vector<CuttingPath>> link_pass_pieces(std::span<const PassPiece> pieces,
                                                     std::span<const std::vector<size_t>> parents,
                                                     std::span<const size_t> order,
                                                     std::span<const std::vector<Vec2>> walls,
                                                     const SpiralSeed& seed, double d) {
    PassLinker linker(pieces, parents, d);
    for (const size_t g : order) {
        const CamResult<void> linked =
            pieces[g].closed ? link_closed_piece(linker, g, seed) : link_open_piece(linker, g);
        if (!linked) {
            return std::unexpected(linked.error());
        }
        // Recorded only after linking, so link arcs never start from the piece being linked.
        linker.linked.push_back(g);
    }
    std::optional<std::vector<Vec2>> last_ring = std::move(linker.pending);
    linker.pending.reset();
    // A single wall can be reached by spiralling out from the last ring, which keeps the tool in
    // one continuous line. Several walls have no single target, so they are cut as separate loops.
    if (walls.size() == 1 && last_ring && !walls[0].empty()) {
        SpiralTransition out =
            spiral_transition(SpiralStart::loop(std::move(*last_ring)), walls[0]);
        append_points(linker.current, out.path);
        linker.pending = std::move(out.ring);
        // The pending ring now belongs to the wall and matches no piece index.
        linker.pending_index.reset();
        if (auto closed = linker.close_pending_loop(); !closed) {
            return std::unexpected(closed.error());
        }
    } else {
        if (auto closed = linker.close_pending_loop(); !closed) {
            return std::unexpected(closed.error());
        }
        for (const auto& wall : walls) {
            // Fitted as closed, so unlike the lines above the wall needs no repeated first point.
            // A wall that yields no segments is skipped.
            auto segments = fit_cut_segments(wall, true);
            if (segments.empty()) {
                continue;
            }
            auto loop = CuttingLoop::create(std::move(segments));
            if (!loop) {
                return std::unexpected(loop.error());
            }
            linker.cuts.emplace_back(*loop);
        }
    }
    // A member is not moved implicitly on return; without std::move the whole list would be
    // copied.
    return std::move(linker.cuts);
}

}  // namespace rid_uri::operation::pocket::clearing::hsm
