/*
 * Turns collected points into finished cutting lines and builds the arcs that lead into a new
 * piece. Points gather in `current`, while `pending` holds a ring that has not been closed yet.
 * close_pending_loop moves that ring into `current` and hands over to flush_line, which fits
 * segments and adds one line to `cuts`. add_link_arc only puts the start of a line into `current`,
 * so the caller must append the piece itself right after it.
 */
#include "rid_uri/operation/pocket/clearing/hsm/pass_linker.hpp"

#include <cmath>
#include <utility>

#include "hsm_math.hpp"
#include "lib_base/saturate.hpp"
#include "rid_uri/operation/pocket/clearing/hsm/fit_cut_segments.hpp"

namespace rid_uri::operation::pocket::clearing::hsm {

namespace {

// The widest turn a link arc may make: 1.1π.
constexpr double kMaxLinkSweep = 3.455751918948773;
constexpr double kLinkPointSpacing = 0.2;

}  // namespace

// Also flushes when nothing is pending. `pending_index` keeps its old value, so it means something
// only while `pending` is set.
CamResult<void> PassLinker::close_pending_loop() {
    std::optional<std::vector<Vec2>> ring = std::exchange(pending, std::nullopt);
    if (ring && !ring->empty()) {
        auto append = [&](Vec2 p) {
            if (current.empty() || lib_polygon::length(p - current.back()) > kSamePoint) {
                current.push_back(p);
            }
        };
        for (const Vec2 p : *ring) {
            append(p);
        }
        // The line is fitted as open, so the ring closes only because its first point is repeated.
        append(ring->front());
    }
    return flush_line();
}

// `current` is emptied even when fewer than two points are dropped or the line cannot be created.
CamResult<void> PassLinker::flush_line() {
    std::vector<Vec2> points = std::exchange(current, {});
    if (points.size() < 2) {
        return {};
    }
    std::vector<toolpath::plan::CutSegment> segments = fit_cut_segments(points, false);
    if (segments.empty()) {
        return {};
    }
    auto line = toolpath::plan::CuttingLine::create(std::move(segments));
    if (!line) {
        return std::unexpected(line.error());
    }
    cuts.emplace_back(*line);
    return {};
}

// Looks for an arc from a point q on a linked piece that reaches next[0] heading towards next[1].
// With p0 = (0, 0), heading (1, 0) and q = (-1, 1): h = 1, radius = 2 / 2 = 1, centre (0, 1),
// sweep π/2.
void PassLinker::add_link_arc(std::span<const Vec2> next) {
    if (next.size() < 2 || linked.empty()) {
        return;
    }
    const Vec2 p0 = next[0];
    const Vec2 dir = next[1] - p0;
    const double len = lib_polygon::length(dir);
    const Vec2 normal = Vec2{-dir.y, dir.x} * (1.0 / std::max(len, kSamePoint));

    struct Candidate {
        Vec2 q;
        Vec2 centre;
        double radius;
        double start_angle;
        double sweep;
        double sagitta;
    };
    std::optional<Candidate> best;
    for (const size_t index : linked) {
        if (index >= pieces.size()) {
            continue;
        }
        for (const Vec2 q : pieces[index].points) {
            const double dist = lib_polygon::length(q - p0);
            // The negated comparisons also turn away NaN.
            if (!(dist <= 2.0 * stepover) || !(len > kSamePoint) || !(dist > kSamePoint)) {
                continue;
            }
            const double h = lib_polygon::dot(q - p0, normal);
            // A q on the tangent line would need an infinite radius.
            if (!(std::abs(h) > kSamePoint)) {
                continue;
            }
            const double radius = dist * dist / (2.0 * std::abs(h));
            const double side = h > 0.0 ? 1.0 : -1.0;
            const Vec2 centre = p0 + normal * (side * radius);
            const double aq = std::atan2(q.y - centre.y, q.x - centre.x);
            const double a0 = std::atan2(p0.y - centre.y, p0.x - centre.x);
            // The sign of the sweep follows the side q lies on, so the arc arrives along `dir` and
            // not against it.
            const double sweep = h > 0.0 ? positive_remainder(a0 - aq, kTwoPi)
                                         : -positive_remainder(aq - a0, kTwoPi);
            if (!(std::abs(sweep) <= kMaxLinkSweep)) {
                continue;
            }
            // The sagitta is how far the arc bulges from its chord; the flattest candidate wins.
            const double sagitta = radius * (1.0 - std::cos(sweep / 2.0));
            if (!best || sagitta < best->sagitta) {
                best = Candidate{q, centre, radius, aq, sweep, sagitta};
            }
        }
    }
    // Without a flat enough arc `current` stays as it was, and the piece starts with no lead-in.
    if (!best || best->sagitta > stepover * 0.5) {
        return;
    }
    const double raw = std::ceil(best->radius * std::abs(best->sweep) / kLinkPointSpacing);
    const uint64_t k =
        std::isfinite(raw) && raw > 0.0 ? std::max<uint64_t>(1, lib_base::to_u64(raw)) : 1;
    // The end point p0 is left out because the caller appends it with the piece. Radius 1 and
    // sweep π/2 give ceil(7.85) = 8 steps: q and seven points between.
    current.push_back(best->q);
    for (uint64_t j = 1; j < k; ++j) {
        const double a =
            best->start_angle + best->sweep * static_cast<double>(j) / static_cast<double>(k);
        current.push_back(best->centre + Vec2{std::cos(a), std::sin(a)} * best->radius);
    }
}

}  // namespace rid_uri::operation::pocket::clearing::hsm
