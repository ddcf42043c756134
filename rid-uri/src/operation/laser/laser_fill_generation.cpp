// The laser fill's generate step: targets split by pattern into rows and
// rings, rows hatched round the keep-outs, rings cleared inside out into one
// spiral per shape (or one pulse for a shape no wider than the beam), all
// repeated pass by pass.

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "lib_polygon/offset.hpp"
#include "rid_uri/operation/laser/fill_rows.hpp"
#include "rid_uri/operation/laser/laser_fill.hpp"
#include "rid_uri/operation/laser/resolvable.hpp"
#include "rid_uri/operation/laser/scan_rows.hpp"
#include "rid_uri/operation/pocket/clearing/offset_clearing.hpp"

namespace rid_uri::operation {
namespace {

using lib_polygon::PolygonSet;
using toolpath::plan::CuttingGroup;
using toolpath::plan::CuttingPath;

// A cutting group with its zero-based pass number. Rows and rings are generated separately, and
// generate() needs the number to bring groups of the same pass together.
struct KeyedGroup {
    uint32_t pass = 0;
    CuttingGroup group;
};

// The cuts of one shape with the start of the first and the end of the last, which is what
// nearest_first() needs to chain shapes without looking into the cuts.
struct Spiral {
    std::vector<CuttingPath> cuts;
    Point3D start;
    Point3D end;
};

CamError invalid_state(const char* message) {
    return CamError::invalid_state(message);
}

double distance(const Point3D& a, const Point3D& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) +
                     (a.z - b.z) * (a.z - b.z));
}

// Miter limit 2, no verification: the options' defaults.
lib_polygon::OffsetOptions offset_options(lib_polygon::Execution execution) {
    return lib_polygon::OffsetOptions{.execution = execution};
}

// The items nearest first from `from`: each time the one whose start is
// nearest the current point (the earlier on a tie), which is taken out by
// moving the last remaining one into its place.
template <typename T, typename Start, typename End>
std::vector<T> nearest_first(std::vector<T> items, Point3D from, Start start, End end) {
    std::vector<T> out;
    out.reserve(items.size());
    while (!items.empty()) {
        // Because the last item fills the gap, a tie goes by the current positions, not the
        // original ones. Taking A from A, B, C, D leaves D, B, C, so D then wins a tie with B.
        size_t best = 0;
        double best_distance = distance(from, start(items[0]));
        for (size_t i = 1; i < items.size(); ++i) {
            const double d = distance(from, start(items[i]));
            if (d < best_distance) {
                best = i;
                best_distance = d;
            }
        }
        // The end point has to be read before the item is moved out on the next line.
        from = end(items[best]);
        out.push_back(std::move(items[best]));
        // When the chosen item is itself the last one, this skips moving it onto itself.
        if (best + 1 != items.size()) {
            items[best] = std::move(items.back());
        }
        items.pop_back();
    }
    return out;
}

// The pass count to burn: 1 below 2, refused above the limit.
CamResult<int64_t> pass_count(int32_t set) {
    const int64_t passes = set < 2 ? 1 : set;
    if (passes > kMaxLaserPasses) {
        return std::unexpected(CamError::invalid_argument(
            fmt::format("numPasses of {} is more than the limit of {} passes; lower numPasses",
                        passes, kMaxLaserPasses)));
    }
    return passes;
}

// Hatches all row targets together and builds their groups for every pass. The steps depend on
// each other: the hatch gives the scan direction, the direction gives the overscan, the overscan
// decides how much the keep-outs take, and only then can the final rows be drawn.
CamResult<std::vector<KeyedGroup>> row_groups(const LaserFillOperation& op,
                                              const std::vector<FillTarget>& targets,
                                              const tool::Tool& beam) {
    std::vector<PointOutline> outlines;
    for (const FillTarget& target : targets) {
        outlines.push_back(path_outline_points(*target.outer));
        for (const path::PathPtr& island : target.islands) {
            outlines.push_back(path_outline_points(*island));
        }
    }
    const double spot = beam.diameter_at(0.0);
    const auto spacing = fill_line_spacing(op, spot);
    if (!spacing) {
        return std::unexpected(spacing.error());
    }
    // First hatch, over the full outlines. Its direction is needed even when keep-outs later
    // replace its segments, and if it finds no rows the work ends here without an error.
    auto hatch = hatch_segments(outlines, *spacing, fill_hatch_angle(op));
    if (!hatch) {
        return std::unexpected(std::move(hatch.error()));
    }
    if (hatch->segments.empty()) {
        return std::vector<KeyedGroup>{};
    }
    const auto overscan = effective_overscan(op, hatch->cos, hatch->sin);
    if (!overscan) {
        return std::unexpected(overscan.error());
    }
    auto clip = clip_to_keep_outs(op, beam, *overscan, targets);
    if (!clip) {
        return std::unexpected(std::move(clip.error()));
    }
    if (*clip) {
        // With keep-outs the rows come from what they leave of the fill.
        hatch = hatch_segments(region_rings((*clip)->remaining), *spacing, fill_hatch_angle(op));
        if (!hatch) {
            return std::unexpected(std::move(hatch.error()));
        }
        // Keep-outs can swallow the fill completely; that yields no groups, not a failure.
        if (hatch->segments.empty()) {
            return std::vector<KeyedGroup>{};
        }
    }
    const auto link = op.project();
    FillRowParams params;
    params.scan_offset = machine_scan_offset(link.get());
    params.spot = beam.diameter_at(0.0);
    const std::optional<double> feed = op.core().effective_h_feed_rate();
    if (!feed) {
        return std::unexpected(invalid_state("Horizontal feed rate must be specified"));
    }
    const LaserMotion motion = link ? link->laser_motion() : LaserMotion{};
    params.direction = {hatch->cos, hatch->sin};
    // The last argument tells whether the overscan was set on the operation or derived by
    // effective_overscan().
    set_fill_turn_fields(params, *feed, motion.x_acceleration, motion.y_acceleration, *overscan,
                         op.line().settings().overscan_distance > 0.0);
    params.hatch = std::move(hatch->segments);
    params.spacing = *spacing;
    params.overscan = *overscan;
    // The zones are passed as a pointer into clip, so clip has to live until this call returns.
    // Null stands for no keep-outs.
    auto passes = fill_pass_groups(op, params, *clip ? &(*clip)->zones : nullptr);
    if (!passes) {
        return std::unexpected(std::move(passes.error()));
    }
    std::vector<KeyedGroup> out;
    for (PassGroup& pass : *passes) {
        out.push_back({pass.pass, std::move(pass.group)});
    }
    return out;
}

// Builds one spiral or pulse per shape, orders them once, then repeats them at the depth of each
// pass. Within a pass the spirals come before the pulses, and the ordering below is laid out for
// that.
CamResult<std::vector<KeyedGroup>> ring_groups(const LaserFillOperation& op,
                                               const std::vector<FillTarget>& targets,
                                               const tool::Tool& beam) {
    const double spot = beam.diameter_at(0.0);
    const auto spacing = fill_line_spacing(op, spot);
    if (!spacing) {
        return std::unexpected(spacing.error());
    }
    // Rings have no run-out, so the overscan is 0 and keep-outs take just their own area widened
    // by half a spot.
    auto clip = clip_to_keep_outs(op, beam, 0.0, targets);
    if (!clip) {
        return std::unexpected(std::move(clip.error()));
    }
    const std::optional<int32_t> pulse_ms = op.fill_settings().pulse_ms;
    const auto link = op.project();
    const lib_polygon::Execution execution =
        link ? link->execution() : lib_polygon::Execution::serial();
    // Inside out is the one order that joins the rings by crossings into a
    // spiral without reversals.
    const pocket::OffsetClearingStrategy strategy{toolpath::plan::ClearingOrder::InsideOut,
                                                  execution};

    std::vector<Spiral> spirals;
    std::vector<Point3D> dots;
    for (const FillTarget& target : targets) {
        PolygonSet region = target_region(target);
        // The remaining region spans all ring targets, so the intersection picks out this target's
        // share of it.
        if (*clip) {
            auto inside = region.intersection_checked((*clip)->remaining.polygons());
            if (!inside) {
                return std::unexpected(CamError::from_polygon_error(inside.error()));
            }
            region = std::move(*inside);
        }
        // One target can hold several separate shapes, for instance when a keep-out cuts it in
        // two, and each gets its own spiral or pulse.
        auto shapes = region_pieces(region, region.polygons());
        if (!shapes) {
            return std::unexpected(std::move(shapes.error()));
        }
        for (const PolygonSet& shape : *shapes) {
            // The beam's centre has to stay half a spot inside the outline for its edge to land on
            // it. With a spot of 0.2, a strip 1.0 wide keeps 0.8 for the centre, while one 0.15
            // wide leaves nothing and counts as no wider than the beam.
            auto inner = lib_polygon::polygon_offset(shape, -0.5 * spot, offset_options(execution));
            if (!inner) {
                return std::unexpected(CamError::from_polygon_error(inner.error()));
            }
            if (pulse_ms && inner->empty()) {
                // The pulse goes to the middle of the bounding box: x from 2 to 4 gives 3. The z
                // of 0 is a filler that each pass overwrites with its own depth.
                const lib_polygon::BoundingBox& box = shape.bounds();
                dots.push_back({0.5 * (box.min_x + box.max_x), 0.5 * (box.min_y + box.max_y), 0.0});
                continue;
            }
            // A shape no wider than the beam is burnt round its own outline.
            auto lists = pocket::clearing::clear_area_offset(
                strategy, inner->empty() ? shape : *inner, spot, *spacing);
            if (!lists) {
                return std::unexpected(std::move(lists.error()));
            }
            if (lists->empty()) {
                continue;
            }
            std::vector<CuttingPath> cuts;
            for (auto& cut : resolvable_cuts(lists->front(), spot)) {
                if (!cut) {
                    return std::unexpected(std::move(cut.error()));
                }
                cuts.push_back(std::move(*cut));
            }
            // Reading the first and last segment below needs all three of these to be non-empty; a
            // shape that fails the test is left out.
            if (cuts.empty() || cuts.front().segments().empty() || cuts.back().segments().empty()) {
                continue;
            }
            // Both points are copied out before the cuts are moved into the spiral.
            const Point3D start = cuts.front().segments().front().start;
            const Point3D end = cuts.back().segments().back().end;
            spirals.push_back({std::move(cuts), start, end});
        }
    }
    // The chain starts from the origin, and each next spiral is chosen by the distance from the
    // end of the one before.
    spirals = nearest_first(
        std::move(spirals), Point3D{0.0, 0.0, 0.0}, [](const Spiral& s) { return s.start; },
        [](const Spiral& s) { return s.end; });
    // Pulses follow the spirals in every pass, so their chain starts where the last spiral stops,
    // or at the origin when there are no spirals.
    const Point3D after = spirals.empty() ? Point3D{0.0, 0.0, 0.0} : spirals.back().end;
    auto itself = [](const Point3D& p) { return p; };
    dots = nearest_first(std::move(dots), after, itself, itself);

    const auto passes = pass_count(op.num_passes());
    if (!passes) {
        return std::unexpected(passes.error());
    }
    const double step = op.z_step();
    // Checked before the loop because a step that is not finite would turn the depths into NaN or
    // infinity.
    if (!std::isfinite(step)) {
        return std::unexpected(
            CamError::invalid_argument(fmt::format("zStep must be a finite number, got {}", step)));
    }
    // The cuts are gathered once in their final order; the loop only places them at a new depth.
    std::vector<std::vector<CuttingPath>> lists;
    for (Spiral& s : spirals) {
        lists.push_back(std::move(s.cuts));
    }
    std::vector<KeyedGroup> out;
    for (int64_t i = 0; i < *passes; ++i) {
        // Subtracting from 0.0 makes the first pass a plain 0, where negating the product could
        // give -0.0. A step of 0.3 puts the third pass, i = 2, at -0.6.
        const double depth = 0.0 - static_cast<double>(i) * step;
        auto cuts = cuts_at_depth(lists, depth);
        if (!cuts) {
            return std::unexpected(std::move(cuts.error()));
        }
        if (!cuts->empty()) {
            auto group = CuttingGroup::create(std::move(*cuts));
            if (!group) {
                return std::unexpected(std::move(group.error()));
            }
            // The rings join into spirals only in the sequence found above, so the group is marked
            // to keep it.
            group->keep_order = true;
            out.push_back({static_cast<uint32_t>(i), std::move(*group)});
        }
        // Each pass needs its own copy of the dots, since the points are moved into the group. The
        // pulse time is held to at least 0 before the unsigned cast: -5 becomes 0 and is refused,
        // where a plain cast would make it an enormous time.
        if (pulse_ms && !dots.empty()) {
            std::vector<Point3D> points = dots;
            for (Point3D& p : points) {
                p.z = depth;
            }
            // A pulse time below 1 ms is refused by the pulse group.
            auto group = CuttingGroup::from_uniform_pulses(
                std::move(points), static_cast<uint64_t>(std::max(*pulse_ms, 0)));
            if (!group) {
                return std::unexpected(std::move(group.error()));
            }
            group->keep_order = true;
            out.push_back({static_cast<uint32_t>(i), std::move(*group)});
        }
    }
    return out;
}

}  // namespace

// Checks the operation, sorts the targets into rows and rings, has each kind built by its own
// function and merges the results by pass. The first error ends the whole generation, so a caller
// never receives only part of the groups.
CamResult<std::vector<CuttingGroup>> LaserFillOperation::generate() const {
    const auto link = project();
    if (!link) {
        return std::unexpected(invalid_state("Operation must be associated with a project"));
    }
    if (!core_.effective_tool_preset()) {
        return std::unexpected(invalid_state("Operation must have a tool preset"));
    }
    const tool::SharedTool beam = core_.tool();
    if (!beam) {
        return std::unexpected(invalid_state("Tool preset must have a tool"));
    }
    const std::vector<FillTarget> targets = fill_targets(*this);
    // Nothing to fill is a valid, empty result here, whereas the engrave operation reports missing
    // paths as an error.
    if (targets.empty()) {
        return std::vector<CuttingGroup>{};
    }
    // Called for its check alone; a negative power stops the work before offsets and hatching
    // begin.
    if (auto power = laser_group_power(this->power()); !power) {
        return std::unexpected(std::move(power.error()));
    }

    const FillSettings settings = fill_settings();
    std::vector<FillTarget> rows;
    std::vector<FillTarget> rings;
    for (const FillTarget& target : targets) {
        if (settings.pattern == LaserFillPattern::Raster) {
            rows.push_back(target);
            continue;
        }
        if (settings.pattern == LaserFillPattern::Concentric) {
            rings.push_back(target);
            continue;
        }
        // Neither raster nor concentric, so each target is judged by its width. With
        // concentric_below at 2 the inset is 1: a strip 1.5 wide vanishes and goes to the rings,
        // while a square of 5 keeps a square of 3 and goes to the rows.
        const PolygonSet region = target_region(target);
        // An empty region has to be caught first, because its inset would be empty too and send it
        // to the rings.
        if (region.empty()) {
            rows.push_back(target);
            continue;
        }
        // A shape whose largest inscribed circle is narrower than the limit
        // leaves nothing when inset by half of it.
        auto inset = lib_polygon::polygon_offset(region, -0.5 * settings.concentric_below,
                                                 offset_options(link->execution()));
        if (!inset) {
            return std::unexpected(CamError::from_polygon_error(inset.error()));
        }
        (inset->empty() ? rings : rows).push_back(target);
    }

    std::vector<KeyedGroup> keyed;
    // An empty list skips its builder, so a purely concentric fill does not run the row code or
    // need its feed.
    if (!rows.empty()) {
        auto made = row_groups(*this, rows, *beam);
        if (!made) {
            return std::unexpected(std::move(made.error()));
        }
        keyed = std::move(*made);
    }
    if (!rings.empty()) {
        auto made = ring_groups(*this, rings, *beam);
        if (!made) {
            return std::unexpected(std::move(made.error()));
        }
        std::move(made->begin(), made->end(), std::back_inserter(keyed));
    }
    // Finishes one depth before going to the next. Rows were added before rings, and the stable
    // sort keeps that order within a pass: rows 0, rows 1, rings 0, rings 1 becomes rows 0, rings
    // 0, rows 1, rings 1. An unstable sort could also put the pulses of a pass ahead of its
    // spirals.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const KeyedGroup& a, const KeyedGroup& b) { return a.pass < b.pass; });
    // The pass numbers have done their work after sorting, so only the groups are handed on.
    std::vector<CuttingGroup> out;
    out.reserve(keyed.size());
    for (KeyedGroup& k : keyed) {
        out.push_back(std::move(k.group));
    }
    return out;
}

}  // namespace rid_uri::operation
