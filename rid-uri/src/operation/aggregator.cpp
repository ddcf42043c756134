#include "rid_uri/operation/aggregator.hpp"

#include <cstddef>
#include <iterator>
#include <optional>
#include <utility>

#include "rid_uri/operation/operation_group.hpp"
#include "rid_uri/point3d.hpp"

namespace rid_uri::operation {
namespace {

using toolpath::plan::CuttingGroup;
using toolpath::plan::CuttingPath;

// The groups one enabled child planned, kept together while ordering.
struct Entry {
    std::vector<CuttingGroup> groups;
    // Made only of pause groups (ready-made moves): keeps its place.
    bool fixed = false;
    // The first point of its first cut, the last vertex of its last cut.
    std::optional<Point3D> start;
    std::optional<Point3D> end;
};

// The last vertex of a cut: a line's last end; a loop's vertices are its
// segment starts (the closing point is not repeated).
Point3D last_vertex(const CuttingPath& path) {
    const auto& last = path.segments().back();
    return path.is_loop() ? last.start : last.end;
}

Entry make_entry(std::vector<CuttingGroup> groups) {
    Entry entry;
    entry.fixed = true;
    for (const CuttingGroup& group : groups) {
        entry.fixed = entry.fixed && group.pause_message.has_value();
    }
    const std::vector<CuttingPath>& first = groups.front().paths;
    if (!first.empty() && !first.front().segments().empty()) {
        entry.start = first.front().segments().front().start;
    }
    const std::vector<CuttingPath>& last = groups.back().paths;
    if (!last.empty() && !last.back().segments().empty()) {
        entry.end = last_vertex(last.back());
    }
    entry.groups = std::move(groups);
    return entry;
}

double squared_xy_distance(const Point3D& a, const Point3D& b) {
    const double dx = a.x - b.x;
    const double dy = a.y - b.y;
    return dx * dx + dy * dy;
}

// Greedy nearest start: the remaining entry whose start is nearest the
// position (the earlier one on ties; the first when none has a start),
// then the position moves to its end when it has one.
void append_nearest_first(std::vector<Entry>& batch, Point3D& position, std::vector<Entry>& out) {
    while (!batch.empty()) {
        std::optional<size_t> best;
        double best_distance = 0.0;
        for (size_t i = 0; i < batch.size(); ++i) {
            if (!batch[i].start) {
                continue;
            }
            const double d = squared_xy_distance(*batch[i].start, position);
            if (!best || d < best_distance) {
                best = i;
                best_distance = d;
            }
        }
        const auto taken = batch.begin() + static_cast<std::ptrdiff_t>(best.value_or(0));
        if (taken->end) {
            position = *taken->end;
        }
        out.push_back(std::move(*taken));
        batch.erase(taken);
    }
}

// Movable entries are ordered in the batches between fixed ones; a fixed
// entry keeps its place and leaves the position where the batch before it
// ended.
std::vector<Entry> optimized_order(std::vector<Entry> entries) {
    std::vector<Entry> out;
    out.reserve(entries.size());
    std::vector<Entry> pending;
    Point3D position{0.0, 0.0, 0.0};
    for (Entry& entry : entries) {
        if (!entry.fixed) {
            pending.push_back(std::move(entry));
            continue;
        }
        append_nearest_first(pending, position, out);
        out.push_back(std::move(entry));
    }
    append_nearest_first(pending, position, out);
    return out;
}

}  // namespace

void flatten_enabled_operations(const std::vector<SharedNode>& nodes,
                                std::vector<SharedNode>& out) {
    for (const SharedNode& node : nodes) {
        if (!node->enabled()) {
            continue;
        }
        if (const OperationGroup* group = node->as_group()) {
            flatten_enabled_operations(group->children(), out);
            continue;
        }
        out.push_back(node);
    }
}

CamResult<std::vector<CuttingGroup>> collect_operations(const OperationGroup& group,
                                                        const CancellationContext* cancellation) {
    const std::vector<SharedNode> children = group.children();
    const bool auto_optimize = group.auto_optimize();

    std::vector<Entry> entries;
    for (const SharedNode& child : children) {
        if (!child->enabled()) {
            continue;
        }
        if (cancellation != nullptr && cancellation->is_cancelled()) {
            return std::unexpected(CamError::cancelled());
        }
        const OperationGroup* nested = child->as_group();
        auto planned =
            nested != nullptr ? collect_operations(*nested, cancellation) : child->plan();
        if (!planned) {
            return std::unexpected(std::move(planned.error()));
        }
        if (!planned->empty()) {
            entries.push_back(make_entry(std::move(*planned)));
        }
    }
    if (auto_optimize && entries.size() >= 2) {
        entries = optimized_order(std::move(entries));
    }

    std::vector<CuttingGroup> out;
    for (Entry& entry : entries) {
        out.insert(out.end(), std::make_move_iterator(entry.groups.begin()),
                   std::make_move_iterator(entry.groups.end()));
    }
    return out;
}

}  // namespace rid_uri::operation
