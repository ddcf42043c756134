#include "rid_uri/generation/cross_operation_ordering.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numbers>
#include <string>

#include "rid_uri/operation/contour/contour_operation.hpp"

namespace rid_uri::generation {
namespace {

using toolpath::plan::Collet;
using toolpath::plan::CutSegment;
using toolpath::plan::CuttingGroup;
using toolpath::plan::CuttingPath;

// The rectangle a group's cuts cover, grown by the cutter's radius at the
// group's bottom, and that bottom.
struct Footprint {
    double min_x = std::numeric_limits<double>::infinity();
    double min_y = std::numeric_limits<double>::infinity();
    double max_x = -std::numeric_limits<double>::infinity();
    double max_y = -std::numeric_limits<double>::infinity();
    double zmin = std::numeric_limits<double>::infinity();

    void add(double x, double y) {
        min_x = std::min(min_x, x);
        min_y = std::min(min_y, y);
        max_x = std::max(max_x, x);
        max_y = std::max(max_y, y);
    }
    void add(const Point3D& p) {
        add(p.x, p.y);
        zmin = std::min(zmin, p.z);
    }
    // Whether `other`, grown by `margin` on every side, meets this one.
    bool meets(const Footprint& other, double margin) const {
        return min_x <= other.max_x + margin && other.min_x - margin <= max_x &&
               min_y <= other.max_y + margin && other.min_y - margin <= max_y;
    }
};

// What the ordering knows of one group of a run.
struct Entry {
    const CuttingGroup* group = nullptr;
    std::optional<Footprint> footprint;
    // Earlier groups of the run whose material this one's shank or collet
    // would meet, in run order.
    std::vector<size_t> dependencies;
    std::optional<Point3D> start;
    std::optional<Point3D> end;
    // A clearing group or a depth pass: keeps its place in its block.
    bool keeps_position = false;
    bool cut_out = false;
};

std::optional<Footprint> footprint_of(const CuttingGroup& group) {
    Footprint fp;
    bool any = false;
    for (const CuttingPath& path : group.paths) {
        for (const CutSegment& s : path.segments()) {
            any = true;
            fp.add(s.start);
            fp.add(s.end);
            if (s.is_arc()) {
                // The square round the arc's whole circle.
                const double r = std::hypot(s.start.x - s.center.x, s.start.y - s.center.y);
                fp.add(s.center.x - r, s.center.y - r);
                fp.add(s.center.x + r, s.center.y + r);
            }
        }
    }
    if (!any) {
        return std::nullopt;
    }
    if (group.tool_shape) {
        const double grow = group.tool_shape->tip_radius +
                            std::max(-fp.zmin, 0.0) * group.tool_shape->radius_growth;
        fp.min_x -= grow;
        fp.min_y -= grow;
        fp.max_x += grow;
        fp.max_y += grow;
    }
    return fp;
}

std::optional<Point3D> start_of(const CuttingGroup& group) {
    if (group.pulses) {
        if (group.pulses->points.empty()) {
            return std::nullopt;
        }
        return group.pulses->points.front();
    }
    if (group.paths.empty() || group.paths.front().segments().empty()) {
        return std::nullopt;
    }
    return group.paths.front().segments().front().start;
}

// A line ends at its last end; a loop's last vertex is its last segment's
// start (the closing point is not repeated).
std::optional<Point3D> end_of(const CuttingGroup& group) {
    if (group.pulses) {
        if (group.pulses->points.empty()) {
            return std::nullopt;
        }
        return group.pulses->points.back();
    }
    if (group.paths.empty() || group.paths.back().segments().empty()) {
        return std::nullopt;
    }
    const CuttingPath& last = group.paths.back();
    const CutSegment& segment = last.segments().back();
    return last.is_loop() ? segment.start : segment.end;
}

bool keeps_position(const CuttingGroup& group) {
    return group.clearing_order.has_value() ||
           (group.comment && group.comment->find(kDepthPassMarker) != std::string::npos);
}

// How far from a deep group's footprint an earlier group still holds
// material its tool assembly would meet: the bit's radius at the top of its
// flutes or the shank's, or the collet cone's at the depth the group goes
// below them.
double dependency_margin(const CuttingGroup& group, double flute_length, double depth_below,
                         const std::optional<Collet>& collet) {
    double margin = 0.0;
    if (group.tool_shape) {
        margin = group.tool_shape->radius_above_flutes(flute_length, group.shank_radius);
    }
    if (collet) {
        const double cone =
            std::max(depth_below, 0.0) * std::tan(collet->wall_angle * std::numbers::pi / 180.0) +
            collet->diameter / 2.0;
        margin = std::isnan(margin) ? cone : std::max(margin, cone);
    }
    return margin;
}

std::vector<Entry> entries_of(std::span<const CuttingGroup> run, const CutOutSet& cut_outs,
                              const std::optional<Collet>& collet) {
    std::vector<Entry> entries(run.size());
    for (size_t k = 0; k < run.size(); ++k) {
        const CuttingGroup& group = run[k];
        Entry& e = entries[k];
        e.group = &group;
        e.footprint = footprint_of(group);
        e.start = start_of(group);
        e.end = end_of(group);
        e.keeps_position = keeps_position(group);
        e.cut_out =
            !cut_outs.empty() && group.operation_id && cut_outs.contains(*group.operation_id);
        if (!e.footprint || !group.flute_length) {
            continue;
        }
        const double depth_below = -e.footprint->zmin - *group.flute_length;
        if (!(depth_below > 0.0)) {
            continue;
        }
        const double margin = dependency_margin(group, *group.flute_length, depth_below, collet);
        for (size_t j = 0; j < k; ++j) {
            if (entries[j].footprint && entries[j].footprint->meets(*e.footprint, margin)) {
                e.dependencies.push_back(j);
            }
        }
    }
    return entries;
}

double squared_xy_distance(const Point3D& a, const Point3D& b) {
    const double dx = a.x - b.x;
    const double dy = a.y - b.y;
    return dx * dx + dy * dy;
}

// The groups of one tool (or of none), in the order they joined.
struct Block {
    std::optional<lib_base::Uuid> key;
    std::vector<size_t> members;
};

class ListOrder {
  public:
    ListOrder(const std::vector<Entry>& entries, Point3D& position)
        : entries_(entries),
          position_(position),
          block_of_(entries.size()),
          emitted_(entries.size(), false) {}

    // Appends the list's groups (run indices) to `out` in machining order.
    void order(const std::vector<size_t>& list, std::vector<size_t>& out) {
        if (list.empty()) {
            return;
        }
        if (list.size() == 1) {
            emit(list.front(), out);
            move_to_end_of(list.front());
            return;
        }
        std::vector<Block> blocks = make_blocks(list);
        for (size_t b = 0; b < blocks.size(); ++b) {
            emit_block(blocks[b], b, out);
            move_to_end_of(out.back());
        }
    }

  private:
    std::vector<Block> make_blocks(const std::vector<size_t>& list) {
        std::vector<Block> blocks;
        for (const size_t i : list) {
            const Entry& e = entries_[i];
            size_t lowest = 0;
            for (const size_t d : e.dependencies) {
                if (block_of_[d]) {
                    lowest = std::max(lowest, *block_of_[d]);
                }
            }
            std::optional<size_t> target;
            for (size_t b = lowest; b < blocks.size(); ++b) {
                if (blocks[b].key == e.group->tool_id) {
                    target = b;
                    break;
                }
            }
            if (!target) {
                target = blocks.size();
                blocks.push_back(Block{e.group->tool_id, {}});
            }
            blocks[*target].members.push_back(i);
            block_of_[i] = *target;
        }
        return blocks;
    }

    void emit_block(const Block& block, size_t b, std::vector<size_t>& out) {
        std::vector<size_t> pool;
        for (const size_t i : block.members) {
            if (!entries_[i].keeps_position) {
                pool.push_back(i);
            }
        }
        if (pool.size() < 2) {
            for (const size_t i : block.members) {
                emit(i, out);
            }
            return;
        }
        Point3D walking = position_;
        for (const size_t i : block.members) {
            if (entries_[i].keeps_position) {
                emit(i, out);
                continue;
            }
            const size_t taken = best_of(pool, b, walking);
            emit(pool[taken], out);
            if (entries_[pool[taken]].end) {
                walking = *entries_[pool[taken]].end;
            }
            pool.erase(pool.begin() + static_cast<std::ptrdiff_t>(taken));
        }
    }

    // The ready pool group whose start is nearest the walking position (the
    // earlier on ties); the first of the pool when none is ready.
    size_t best_of(const std::vector<size_t>& pool, size_t b, const Point3D& walking) const {
        std::optional<size_t> best;
        double best_distance = 0.0;
        for (size_t p = 0; p < pool.size(); ++p) {
            if (!ready(pool[p], b)) {
                continue;
            }
            const Entry& e = entries_[pool[p]];
            const double d = e.start ? squared_xy_distance(*e.start, walking)
                                     : std::numeric_limits<double>::infinity();
            if (!best || d < best_distance) {
                best = p;
                best_distance = d;
            }
        }
        return best.value_or(0);
    }

    // Every dependency that lies in block b has been emitted.
    bool ready(size_t i, size_t b) const {
        for (const size_t d : entries_[i].dependencies) {
            if (block_of_[d] == b && !emitted_[d]) {
                return false;
            }
        }
        return true;
    }

    void emit(size_t i, std::vector<size_t>& out) {
        emitted_[i] = true;
        out.push_back(i);
    }

    void move_to_end_of(size_t i) {
        if (entries_[i].end) {
            position_ = *entries_[i].end;
        }
    }

    const std::vector<Entry>& entries_;
    Point3D& position_;
    // The block of this list each group joined; none for groups of other lists.
    std::vector<std::optional<size_t>> block_of_;
    std::vector<bool> emitted_;
};

// The text a group that comes too early records for the group it had to
// follow: its operation name (even an empty one), else its comment.
std::string dependency_text(const CuttingGroup& group) {
    if (group.operation_name) {
        return *group.operation_name;
    }
    return group.comment.value_or(std::string());
}

// Whether `inner` lies within `outer`.
bool encloses(const Footprint& outer, const Footprint& inner) {
    return outer.min_x <= inner.min_x && inner.max_x <= outer.max_x && outer.min_y <= inner.min_y &&
           inner.max_y <= outer.max_y;
}

// Whether the two groups come from one operation (its depth passes).
bool same_operation(const CuttingGroup& a, const CuttingGroup& b) {
    return a.operation_id && b.operation_id && *a.operation_id == *b.operation_id;
}

// The cut-outs in the order they may run: a cut-out within the footprint
// of an enclosing one (a hole drilled through a part, the part's inner
// contour) runs before it, since the enclosing one may cut the part free.
// The enclosing one depends on each it encloses; otherwise run order is
// kept.
std::vector<size_t> nested_first(std::vector<Entry>& entries, std::vector<size_t> cut_out_list,
                                 const CutOutSet& enclosing) {
    if (enclosing.empty()) {
        return cut_out_list;
    }
    std::vector<size_t> nesting(entries.size(), 0);
    for (const size_t i : cut_out_list) {
        for (const size_t j : cut_out_list) {
            const Entry& inner = entries[i];
            const Entry& outer = entries[j];
            const std::optional<lib_base::Uuid>& outer_id = outer.group->operation_id;
            if (i == j || !outer_id || !enclosing.contains(*outer_id) || !inner.footprint ||
                !outer.footprint || same_operation(*inner.group, *outer.group) ||
                !encloses(*outer.footprint, *inner.footprint)) {
                continue;
            }
            // Two equal footprints of different operations: the later one
            // is taken as the outer one.
            if (encloses(*inner.footprint, *outer.footprint) && j < i) {
                continue;
            }
            ++nesting[i];
            entries[j].dependencies.push_back(i);
        }
    }
    std::stable_sort(cut_out_list.begin(), cut_out_list.end(),
                     [&](size_t a, size_t b) { return nesting[a] > nesting[b]; });
    return cut_out_list;
}

void order_run(std::span<const CuttingGroup> run, const CutOutSet& cut_outs,
               const CutOutSet& enclosing, const std::optional<Collet>& collet, Point3D& position,
               std::vector<CuttingGroup>& out) {
    std::vector<Entry> entries = entries_of(run, cut_outs, collet);
    std::vector<size_t> rest;
    std::vector<size_t> cut_out_list;
    for (size_t i = 0; i < entries.size(); ++i) {
        (entries[i].cut_out ? cut_out_list : rest).push_back(i);
    }
    cut_out_list = nested_first(entries, std::move(cut_out_list), enclosing);
    std::vector<size_t> order;
    order.reserve(entries.size());
    ListOrder(entries, position).order(rest, order);
    ListOrder(entries, position).order(cut_out_list, order);

    std::vector<size_t> rank(entries.size());
    for (size_t r = 0; r < order.size(); ++r) {
        rank[order[r]] = r;
    }
    for (const size_t i : order) {
        CuttingGroup copy = *entries[i].group;
        for (const size_t d : entries[i].dependencies) {
            if (rank[d] < rank[i]) {
                continue;
            }
            std::string text = dependency_text(*entries[d].group);
            if (std::find(copy.labels.begin(), copy.labels.end(), text) == copy.labels.end()) {
                copy.labels.push_back(std::move(text));
            }
        }
        out.push_back(std::move(copy));
    }
}

}  // namespace

std::vector<CuttingGroup> cross_operation_ordering(std::span<const CuttingGroup> groups,
                                                   const CutOutSet& cut_outs,
                                                   const std::optional<Collet>& collet,
                                                   Point3D& position, const CutOutSet& enclosing) {
    std::vector<CuttingGroup> out;
    out.reserve(groups.size());
    size_t run_start = 0;
    for (size_t i = 0; i <= groups.size(); ++i) {
        const bool barrier = i < groups.size() && groups[i].pause_message.has_value();
        if (i < groups.size() && !barrier) {
            continue;
        }
        order_run(groups.subspan(run_start, i - run_start), cut_outs, enclosing, collet, position,
                  out);
        if (barrier) {
            out.push_back(groups[i]);
        }
        run_start = i + 1;
    }
    return out;
}

bool cuts_through_stock(const operation::OperationNode& node, double stock_thickness) {
    if (node.as_operation() == nullptr) {
        return false;
    }
    if (const tool::SharedTool t = node.core().tool();
        t && t->tool_class() == tool::ToolClass::Laser) {
        return false;
    }
    const std::optional<double> end_depth = node.core().end_depth();
    return end_depth && *end_depth <= 1e-6 - stock_thickness;
}

CutOutSet cut_out_operations(const std::vector<operation::SharedNode>& operations,
                             double stock_thickness) {
    CutOutSet out;
    for (const operation::SharedNode& node : operations) {
        const auto* contour = dynamic_cast<const operation::ContourOperation*>(node.get());
        const bool outside =
            contour != nullptr && contour->effective_side() == operation::ContourSide::Outside;
        if (outside || cuts_through_stock(*node, stock_thickness)) {
            out.insert(node->id());
        }
    }
    return out;
}

CutOutSet enclosing_cut_outs(const std::vector<operation::SharedNode>& operations,
                             const CutOutSet& cut_outs) {
    CutOutSet out;
    for (const operation::SharedNode& node : operations) {
        if (cut_outs.contains(node->id()) &&
            dynamic_cast<const operation::ContourOperation*>(node.get()) != nullptr) {
            out.insert(node->id());
        }
    }
    return out;
}

}  // namespace rid_uri::generation
