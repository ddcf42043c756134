/*
 * Walks the stretch tree and lists its stretches in cutting order, children before their parent,
 * so that inner rings come before the ones around them. visit_nearest_first and visit_stretch call
 * each other down the tree and share one position, which moves on with each stretch that is cut.
 * The choice is greedy: it takes the nearest candidate each time and does not look for the
 * shortest route overall.
 */
#include "rid_uri/operation/pocket/clearing/stretches.hpp"

#include <utility>

#include "ring_geometry.hpp"

namespace rid_uri::operation::pocket::clearing {

namespace {

// Visits the candidates, always the nearest to where the last cut ended.
[[nodiscard]] CamResult<void> visit_nearest_first(const StretchTree& tree,
                                                  std::vector<std::size_t> candidates,
                                                  Point3D& position, std::vector<Stretch>& out) {
    for (;;) {
        // Each pass takes one entry out of this call's own candidate list, so the loop ends and
        // the tree stays unchanged.
        auto next = take_nearest_stretch(tree.nodes, candidates, position);
        if (!next) {
            return std::unexpected(std::move(next.error()));
        }
        if (!*next) {
            return {};
        }
        auto visited = visit_stretch(tree, **next, position, out);
        if (!visited) {
            return visited;
        }
    }
}

}  // namespace

// Has no value for a cut without segments, in which case visit_stretch leaves the position where
// it was.
std::optional<Point3D> cut_end_point(const toolpath::plan::CuttingPath& cut) {
    const auto segments = cut.segments();
    if (segments.empty()) {
        return std::nullopt;
    }
    return cut.is_loop() ? segments.back().start : segments.back().end;
}

// Measures to the closest point of each node's outermost ring, not to where its cuts begin. The
// chosen entry is removed from candidates, and an empty result means that none can be chosen.
CamResult<std::optional<std::size_t>> take_nearest_stretch(const std::vector<StretchNode>& nodes,
                                                           std::vector<std::size_t>& candidates,
                                                           const Point3D& position) {
    std::optional<std::size_t> best_slot;
    double best_distance = 0.0;
    for (std::size_t slot = 0; slot < candidates.size(); ++slot) {
        const std::size_t index = candidates[slot];
        // Such entries stay in the list but can never be picked, so they do not keep the caller's
        // loop going.
        if (index >= nodes.size() || !nodes[index].path) {
            continue;
        }
        auto nearest = ring_closest_point(*nodes[index].path, position);
        if (!nearest) {
            return std::unexpected(std::move(nearest.error()));
        }
        const double d = distance_3d(nearest->point, position);
        if (!best_slot || d < best_distance) {
            best_slot = slot;
            best_distance = d;
        }
    }
    if (!best_slot) {
        return std::optional<std::size_t>{};
    }
    const std::size_t chosen = candidates[*best_slot];
    // Erasing in place keeps the order of the rest, which decides ties because the earlier slot
    // wins.
    candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(*best_slot));
    return std::optional<std::size_t>{chosen};
}

// The children go first and move the position, so this stretch starts its turn from wherever the
// last of them ended. An index out of range does nothing and counts as success.
CamResult<void> visit_stretch(const StretchTree& tree, std::size_t index, Point3D& position,
                              std::vector<Stretch>& out) {
    if (index >= tree.nodes.size()) {
        return {};
    }
    const StretchNode& node = tree.nodes[index];
    auto inner = visit_nearest_first(tree, node.children, position, out);
    if (!inner) {
        return inner;
    }
    // A node without cuts adds no stretch, though its children have already been listed.
    if (!node.cuts.empty()) {
        if (const std::optional<Point3D> end = cut_end_point(node.cuts.back())) {
            position = *end;
        }
        out.push_back(node.cuts);
    }
    return {};
}

CamResult<std::vector<Stretch>> order_stretches(const StretchTree& tree,
                                                std::optional<Point3D> start) {
    std::vector<Stretch> stretches;
    // A start given by the caller wins over the tree's own. With neither, as for a tree without
    // rings, the result is an empty list and not an error.
    std::optional<Point3D> from = start ? start : tree.start;
    if (!from) {
        return stretches;
    }
    Point3D position = *from;
    std::vector<std::size_t> candidates;
    for (std::size_t i = 0; i < tree.nodes.size(); ++i) {
        // Only roots are offered here; the other nodes are reached through their parents.
        if (!tree.nodes[i].has_parent) {
            candidates.push_back(i);
        }
    }
    auto walked = visit_nearest_first(tree, std::move(candidates), position, stretches);
    if (!walked) {
        return std::unexpected(std::move(walked.error()));
    }
    return stretches;
}

// Joins the ordered stretches into one list, after which the borders between them can no longer be
// told.
CamResult<Stretch> ordered_stretch_cuts(const StretchTree& tree, std::optional<Point3D> start) {
    auto stretches = order_stretches(tree, start);
    if (!stretches) {
        return std::unexpected(std::move(stretches.error()));
    }
    Stretch cuts;
    for (Stretch& stretch : *stretches) {
        cuts.insert(cuts.end(), std::make_move_iterator(stretch.begin()),
                    std::make_move_iterator(stretch.end()));
    }
    return cuts;
}

}  // namespace rid_uri::operation::pocket::clearing
