/*
 * Reduces a branch's sampled Z profile to a few control points joined by straight lines over the
 * running length s. The ends, the turning points and the widest sample seed the set; samples are
 * then added until the lines follow the profile, added again where a line would cut below a
 * sample, and finally control points are dropped where their neighbours can do without them.
 * Indices stay ascending and paired one to one with heights, which may end up above the sample's
 * own Z. The resulting line can then be evaluated at any length.
 */
#include "rid_uri/operation/vcarve/medial/profile.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

namespace rid_uri::operation::vcarve::medial {
namespace {

// How far a line may lie below a sample before it gouges, and the excess
// below which a sample needs no raise.
constexpr double kGouge = 1e-6;
// It also guards divisions: a sample whose fraction along a line is smaller than this cannot
// usefully be lifted by raising the far end.
constexpr double kNegligible = 1e-9;

// The straight line between two control points over s; constant at the first
// height when the second does not lie further along.
struct Chord {
    double s_a;
    double z_a;
    double s_b;
    double z_b;

    double at(double s) const {
        // Samples at the same place share one s, and the division below would then be by zero.
        if (s_b <= s_a) {
            return z_a;
        }
        return z_a + (z_b - z_a) * (s - s_a) / (s_b - s_a);
    }
};

Chord chord(std::span<const Sample> samples, size_t a, double z_a, size_t b, double z_b) {
    return {samples[a].s, z_a, samples[b].s, z_b};
}

// Splits every gap at its worst sample, pass after pass, until no sample strays from its line by
// more than the Z tolerance. It needs at least one index. Each insertion falls strictly between
// two neighbours, so the passes end at the latest when all samples are control points.
void refine(std::span<const Sample> samples, const Tolerances& tolerances,
            std::vector<size_t>& indices) {
    for (;;) {
        std::vector<size_t> refined;
        refined.reserve(indices.size() * 2);
        bool added = false;
        for (size_t p = 0; p + 1 < indices.size(); ++p) {
            const size_t a = indices[p];
            const size_t b = indices[p + 1];
            refined.push_back(a);
            if (b <= a + 1) {
                continue;
            }
            const Chord line = chord(samples, a, samples[a].z, b, samples[b].z);
            size_t worst = a + 1;
            double deviation = -1.0;
            for (size_t k = a + 1; k < b; ++k) {
                // Deviation counts on both sides of the line here; which side a sample lies on
                // matters only in the later gouge repair.
                const double d = std::abs(samples[k].z - line.at(samples[k].s));
                if (d > deviation) {
                    deviation = d;
                    worst = k;
                }
            }
            if (deviation > tolerances.z_linear_tolerance) {
                refined.push_back(worst);
                added = true;
            }
        }
        refined.push_back(indices.back());
        indices = std::move(refined);
        if (!added) {
            return;
        }
    }
}

// The least raise of sample m that keeps both new lines a-m and m-b on or
// above every sample between a and b.
double least_raise(std::span<const Sample> samples, size_t a, double z_a, size_t m, size_t b,
                   double z_b) {
    const double z_m = samples[m].z;
    double q = 0.0;
    const double s_a = samples[a].s;
    const double s_m = samples[m].s;
    const double s_b = samples[b].s;
    // Raising m by q lifts the line a-m by only f * q at fraction f, so an excess has to be
    // divided by f: 0.002 halfway along needs a raise of 0.004. When a and m share one s there is
    // no line to lift.
    if (s_m > s_a) {
        for (size_t k = a + 1; k < m; ++k) {
            const double f = (samples[k].s - s_a) / (s_m - s_a);
            const double excess = samples[k].z - (z_a + f * (z_m - z_a));
            if (f > kNegligible && excess > kNegligible) {
                q = std::max(q, excess / f);
            }
        }
    }
    for (size_t k = m + 1; k < b; ++k) {
        if (s_b > s_m) {
            const double g = (samples[k].s - s_m) / (s_b - s_m);
            const double excess = samples[k].z - (z_m + g * (z_b - z_m));
            // On this side the lift fades towards b, leaving 1 - g of it at fraction g. Samples
            // practically at b are passed over, since no raise of m reaches them.
            if (1.0 - g > kNegligible && excess > kNegligible) {
                q = std::max(q, excess / (1.0 - g));
            }
        } else {
            // With no length from m to b the line is flat at m's height, so the raise counts in
            // full.
            const double excess = samples[k].z - z_m;
            if (excess > kNegligible) {
                q = std::max(q, excess);
            }
        }
    }
    return q;
}

// Inserts, between every two control points, the sample the line between
// them passes most below (by more than 1e-6), raised as little as lets both
// new lines clear every sample when the raise is allowed. Passes repeat until
// one inserts nothing.
void repair_gouges(std::span<const Sample> samples, const Tolerances& tolerances,
                   ControlPoints& controls) {
    for (;;) {
        ControlPoints repaired;
        repaired.indices.reserve(controls.indices.size() * 2);
        repaired.heights.reserve(controls.indices.size() * 2);
        bool inserted = false;
        for (size_t p = 0; p + 1 < controls.indices.size(); ++p) {
            const size_t a = controls.indices[p];
            const size_t b = controls.indices[p + 1];
            const double z_a = controls.heights[p];
            const double z_b = controls.heights[p + 1];
            repaired.indices.push_back(a);
            repaired.heights.push_back(z_a);
            if (b <= a + 1) {
                continue;
            }
            const Chord line = chord(samples, a, z_a, b, z_b);
            std::optional<size_t> worst;
            double excess = 0.0;
            for (size_t k = a + 1; k < b; ++k) {
                // Positive when the sample lies above the line, which means the cut would go
                // deeper than the sample permits.
                const double e = samples[k].z - line.at(samples[k].s);
                if (e > excess) {
                    excess = e;
                    worst = k;
                }
            }
            if (!worst || !(excess > kGouge)) {
                continue;
            }
            const double q = least_raise(samples, a, z_a, *worst, b, z_b);
            const double z_m = samples[*worst].z;
            repaired.indices.push_back(*worst);
            // A raise over the limit is not clipped but dropped: the point goes in at its own Z,
            // and later passes split the two halves wherever they still run too low.
            repaired.heights.push_back(q <= tolerances.max_raise ? z_m + q : z_m);
            inserted = true;
        }
        repaired.indices.push_back(controls.indices.back());
        repaired.heights.push_back(controls.heights.back());
        // The next pass must see the new neighbours and their raised heights, so the whole set is
        // replaced before checking again.
        controls = std::move(repaired);
        if (!inserted) {
            return;
        }
    }
}

// Whether every sample strictly between control points a and b lies at most
// 1e-6 above, and at most the Z tolerance away from, the line between the
// given heights.
bool line_holds(std::span<const Sample> samples, size_t a, double z_a, size_t b, double z_b,
                double tolerance) {
    const Chord line = chord(samples, a, z_a, b, z_b);
    for (size_t k = a + 1; k < b; ++k) {
        const double e = samples[k].z - line.at(samples[k].s);
        // The test is lopsided: a sample may lie below the line by the full tolerance, but above
        // it by no more than the gouge limit.
        if (e > kGouge || std::abs(e) > tolerance) {
            return false;
        }
    }
    return true;
}

// The removal of control point i with raises of its two neighbours.
struct Merge {
    size_t i = 0;
    double raise_a = 0.0;
    double raise_b = 0.0;
    double cost = 0.0;
};

enum class MergeKind { None, Free, Raised };

// Whether control point i (interior) can go, and at what raise of its
// neighbours.
MergeKind try_merge(std::span<const Sample> samples, const Tolerances& tolerances,
                    const ControlPoints& controls, size_t i, Merge& merge) {
    // The candidate line skips point i and joins its two neighbours at their current heights,
    // including raises from earlier merges. Sample i itself is among those checked, since its
    // index lies between a and b.
    const size_t a = controls.indices[i - 1];
    const size_t b = controls.indices[i + 1];
    const double z_a = controls.heights[i - 1];
    const double z_b = controls.heights[i + 1];
    const Chord line = chord(samples, a, z_a, b, z_b);
    double max_abs = 0.0;
    double max_excess = 0.0;
    for (size_t k = a + 1; k < b; ++k) {
        const double e = samples[k].z - line.at(samples[k].s);
        max_abs = std::max(max_abs, std::abs(e));
        max_excess = std::max(max_excess, e);
    }
    // A line that strays too far is rejected before any raise is considered.
    if (max_abs > tolerances.z_linear_tolerance) {
        return MergeKind::None;
    }
    if (max_excess <= kGouge) {
        merge = {i, 0.0, 0.0, 0.0};
        return MergeKind::Free;
    }
    const double s_a = samples[a].s;
    const double s_b = samples[b].s;
    // Fractions along the line need a positive length.
    if (s_b <= s_a) {
        return MergeKind::None;
    }
    // Raise both ends by the largest excess, the start alone, or the end
    // alone, each enough to lift the line over every sample above it.
    std::optional<double> start_only;
    // The largest need over all samples decides each raise. An excess of 0.003 a quarter of the
    // way along needs 0.003 / 0.75 = 0.004 at the start alone, or 0.003 / 0.25 = 0.012 at the end
    // alone.
    std::optional<double> end_only;
    for (size_t k = a + 1; k < b; ++k) {
        const double e = samples[k].z - line.at(samples[k].s);
        if (!(e > kNegligible)) {
            continue;
        }
        const double f = (samples[k].s - s_a) / (s_b - s_a);
        if (1.0 - f > kNegligible) {
            start_only = std::max(start_only.value_or(0.0), e / (1.0 - f));
        }
        if (f > kNegligible) {
            end_only = std::max(end_only.value_or(0.0), e / f);
        }
    }
    const double max_raise = tolerances.max_raise;
    std::optional<Merge> choice;
    // Cost is the total height added. In the example above, raising both ends costs 0.006, so the
    // start alone wins at 0.004; with a raise limit of 0.0035 only the raise of both ends by 0.003
    // is allowed. On equal cost the earlier choice stays.
    const double both = 2.0 * max_excess;
    if (std::isfinite(both) && max_excess <= max_raise) {
        choice = Merge{i, max_excess, max_excess, both};
    }
    if (start_only && *start_only <= max_raise && (!choice || *start_only < choice->cost)) {
        choice = Merge{i, *start_only, 0.0, *start_only};
    }
    if (end_only && *end_only <= max_raise && (!choice || *end_only < choice->cost)) {
        choice = Merge{i, 0.0, *end_only, *end_only};
    }
    if (!choice) {
        return MergeKind::None;
    }
    const double raised_a = z_a + choice->raise_a;
    const double raised_b = z_b + choice->raise_b;
    const double tolerance = tolerances.z_linear_tolerance;
    // Lifting the line moves it further from samples below it, and samples near an end may have
    // been left out of a one-sided raise, so the raised line is checked afresh.
    if (!line_holds(samples, a, raised_a, b, raised_b, tolerance)) {
        return MergeKind::None;
    }
    // A neighbour's height is shared with the line on its other side, so that line must hold as
    // well. For i = 1 the neighbour is the first point and has no such line.
    if (choice->raise_a > kNegligible && i >= 2 &&
        !line_holds(samples, controls.indices[i - 2], controls.heights[i - 2], a, raised_a,
                    tolerance)) {
        return MergeKind::None;
    }
    if (choice->raise_b > kNegligible && i + 2 < controls.indices.size() &&
        !line_holds(samples, b, raised_b, controls.indices[i + 2], controls.heights[i + 2],
                    tolerance)) {
        return MergeKind::None;
    }
    merge = *choice;
    return choice->cost == 0.0 ? MergeKind::Free : MergeKind::Raised;
}

// Heights are raised before the erase, because i + 1 names a different point once i is gone. Both
// lists lose the same position and stay paired.
void apply(ControlPoints& controls, const Merge& merge) {
    controls.heights[merge.i - 1] += merge.raise_a;
    controls.heights[merge.i + 1] += merge.raise_b;
    controls.indices.erase(controls.indices.begin() + static_cast<std::ptrdiff_t>(merge.i));
    controls.heights.erase(controls.heights.begin() + static_cast<std::ptrdiff_t>(merge.i));
}

// Drops control points while the lines stay within the tolerances: a merge
// that needs no raise at once, else the cheapest raise of a scan.
void remove_control_points(std::span<const Sample> samples, const Tolerances& tolerances,
                           ControlPoints& controls) {
    while (controls.indices.size() >= 3) {
        std::optional<Merge> best;
        bool removed = false;
        // The first and last control points are never candidates, so the profile keeps its full
        // length.
        for (size_t i = 1; i + 1 < controls.indices.size(); ++i) {
            Merge merge;
            const MergeKind kind = try_merge(samples, tolerances, controls, i, merge);
            if (kind == MergeKind::Free) {
                apply(controls, merge);
                removed = true;
                break;
            }
            if (kind == MergeKind::Raised && (!best || merge.cost < best->cost)) {
                best = merge;
            }
        }
        // Positions have shifted after a removal, so the scan starts over and a stored best merge
        // is discarded. Each round removes one point, which bounds the loop.
        if (removed) {
            continue;
        }
        if (!best) {
            return;
        }
        apply(controls, *best);
    }
}

}  // namespace

ControlLine::ControlLine(std::span<const Sample> samples, const ControlPoints& controls) {
    s_.reserve(controls.indices.size());
    for (size_t index : controls.indices) {
        s_.push_back(samples[index].s);
    }
    z_ = controls.heights;
}

double ControlLine::at(double s) const {
    if (s_.empty()) {
        return 0.0;
    }
    if (s <= s_.front()) {
        return z_.front();
    }
    if (s >= s_.back()) {
        return z_.back();
    }
    // The interval [s_i, s_i+1] that holds s.
    const auto upper = std::upper_bound(s_.begin(), s_.end(), s);
    const size_t i = static_cast<size_t>(upper - s_.begin()) - 1;
    const double length = s_[i + 1] - s_[i];
    if (length < 1e-12) {
        return z_[i];
    }
    return z_[i] + (z_[i + 1] - z_[i]) * (s - s_[i]) / length;
}

std::vector<size_t> turning_points(std::span<const Sample> samples, double threshold) {
    std::vector<size_t> turns;
    if (samples.empty()) {
        return turns;
    }
    const double z0 = samples[0].z;
    size_t k = 1;
    // The direction is unknown until a sample leaves the first height by more than the threshold;
    // a profile that never does has no turns.
    while (k < samples.size() && !(std::abs(samples[k].z - z0) > threshold)) {
        ++k;
    }
    if (k == samples.size()) {
        return turns;
    }
    bool rising = samples[k].z > z0;
    size_t extreme = k;
    for (++k; k < samples.size(); ++k) {
        const double z = samples[k].z;
        const double at_extreme = samples[extreme].z;
        if (rising ? z > at_extreme : z < at_extreme) {
            extreme = k;
        } else if (rising ? at_extreme - z > threshold : z - at_extreme > threshold) {
            // A turn is recorded only when the reversal is confirmed, so its index lies before k.
            turns.push_back(extreme);
            rising = !rising;
            extreme = k;
        }
    }
    return turns;
}

ControlPoints z_control_points(std::span<const Sample> samples, const Tolerances& tolerances) {
    // At least one sample is required, as n - 1 is used as an index.
    const size_t n = samples.size();
    std::vector<size_t> indices{0};
    const std::vector<size_t> turns = turning_points(samples, tolerances.significance_threshold);
    indices.insert(indices.end(), turns.begin(), turns.end());
    indices.push_back(n - 1);
    size_t widest = 0;
    for (size_t k = 1; k < n; ++k) {
        if (samples[k].r > samples[widest].r) {
            widest = k;
        }
    }
    // The first of equally wide samples is used. It is only a seed: the removal step may drop it
    // again.
    if (samples[widest].r > 0.0 && widest != 0 && widest != n - 1) {
        indices.push_back(widest);
    }
    // The widest sample may also be a turning point, and the steps below rely on ascending indices
    // without repeats.
    std::sort(indices.begin(), indices.end());
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());

    refine(samples, tolerances, indices);
    ControlPoints controls;
    controls.indices = std::move(indices);
    controls.heights.reserve(controls.indices.size());
    for (size_t index : controls.indices) {
        controls.heights.push_back(samples[index].z);
    }
    // Repair comes after refining, which tolerates samples above the line, and before removal,
    // which drops a point only if the joined line still clears the samples.
    repair_gouges(samples, tolerances, controls);
    remove_control_points(samples, tolerances, controls);
    return controls;
}

}  // namespace rid_uri::operation::vcarve::medial
