/*
 * Turns levels of rings into a tree of stretches, each a chain of rings that links up without
 * branching. Rings first find a parent in the previous level, then chains climb from deeper rings
 * to shallower ones, and last each node is hung under the node that holds its outermost ring's
 * parent. The child counts must be complete before any chain is built, because they decide where
 * chains start and stop.
 */
#include "rid_uri/operation/pocket/clearing/stretch_tree.hpp"

#include <utility>

#include "rid_uri/cancellation.hpp"
#include "ring_geometry.hpp"

namespace rid_uri::operation::pocket::clearing {

// Climbs from `start` through parents that have exactly one child. If a level 1 ring has two
// children, the chains from below stop at level 2 and the level 1 ring starts a chain of its own.
// The result holds at least `start`, even if that is out of range.
std::vector<std::size_t> ring_chain(std::span<const RingEntry> entries, std::size_t start) {
    std::vector<std::size_t> chain{start};
    while (chain.back() < entries.size()) {
        const std::optional<std::size_t> parent = entries[chain.back()].parent;
        if (!parent || *parent >= entries.size() || entries[*parent].child_count != 1) {
            break;
        }
        chain.push_back(*parent);
    }
    return chain;
}

CamResult<StretchTree> build_stretch_tree(std::span<const RingLevel> levels, double tool_radius,
                                          const lib_polygon::Execution& execution) {
    std::vector<RingEntry> entries;
    for (std::size_t level = 0; level < levels.size(); ++level) {
        for (const path::BasePath& ring : levels[level]) {
            // Empty rings are left out, so an index into entries is not a ring's place in its
            // level.
            if (ring.segment_span().empty()) {
                continue;
            }
            RingEntry entry{ring.with_segments(path::SegmentList(ring.segment_span().begin(),
                                                                 ring.segment_span().end())),
                            level, ring.is_clockwise(), std::nullopt, 0};
            entries.push_back(std::move(entry));
        }
    }

    // Each ring's parent: the nearest ring of the previous level that runs
    // the same way, measured from the ring's first vertex.
    for (std::size_t e = 0; e < entries.size(); ++e) {
        if (entries[e].level == 0) {
            continue;
        }
        if (auto go_on = check_cancelled(); !go_on) {
            return std::unexpected(std::move(go_on.error()));
        }
        auto start = ring_point_at(entries[e].path, 0.0);
        if (!start) {
            return std::unexpected(std::move(start.error()));
        }
        std::optional<std::size_t> best;
        double best_distance = 0.0;
        for (std::size_t c = 0; c < entries.size(); ++c) {
            // A ring with no match here stays without a parent and its chain ends as a root.
            if (entries[c].level + 1 != entries[e].level ||
                entries[c].clockwise != entries[e].clockwise) {
                continue;
            }
            auto nearest = ring_closest_point(entries[c].path, *start);
            if (!nearest) {
                return std::unexpected(std::move(nearest.error()));
            }
            const double d = distance_3d(nearest->point, *start);
            // On equal distances the earlier ring stays the parent.
            if (!best || d < best_distance) {
                best = c;
                best_distance = d;
            }
        }
        if (best) {
            entries[e].parent = best;
            ++entries[*best].child_count;
        }
    }

    std::vector<std::size_t> chain_starts;
    for (std::size_t e = 0; e < entries.size(); ++e) {
        // Leaves and branching rings start chains. A ring with one child is reached from that
        // child instead, so each ring lands in exactly one chain.
        if (entries[e].child_count != 1) {
            chain_starts.push_back(e);
        }
    }

    const lib_polygon::OffsetOptions options = ring_offset_options(execution);
    StretchTree tree;
    std::vector<std::vector<std::size_t>> chains;
    for (const std::size_t start : chain_starts) {
        if (auto go_on = check_cancelled(); !go_on) {
            return std::unexpected(std::move(go_on.error()));
        }
        std::vector<std::size_t> chain = ring_chain(entries, start);
        auto cuts = link_ring_chain(entries, chain, tool_radius, options);
        if (!cuts) {
            return std::unexpected(std::move(cuts.error()));
        }
        StretchNode node;
        node.cuts = std::move(*cuts);
        // The chain's last ring is its outermost, and its path stands for the whole node when
        // distances to it are measured.
        const std::size_t outermost = chain.back();
        if (outermost < entries.size()) {
            const path::BasePath& ring = entries[outermost].path;
            node.path = ring.with_segments(
                path::SegmentList(ring.segment_span().begin(), ring.segment_span().end()));
        }
        tree.nodes.push_back(std::move(node));
        // nodes, chains and chain_starts share one index; the linking below depends on it.
        chains.push_back(std::move(chain));
    }

    for (std::size_t l = 0; l < tree.nodes.size(); ++l) {
        const std::size_t last = chains[l].back();
        if (last >= entries.size() || !entries[last].parent) {
            continue;
        }
        const std::size_t parent = *entries[last].parent;
        for (std::size_t m = 0; m < tree.nodes.size(); ++m) {
            // The chain stopped because this parent has several children, so the parent is itself
            // a chain start and can be found here.
            if (chain_starts[m] == parent) {
                tree.nodes[l].has_parent = true;
                tree.nodes[m].children.push_back(l);
                break;
            }
        }
    }

    std::optional<std::size_t> deepest;
    for (const std::size_t start : chain_starts) {
        // The strict comparison keeps the first ring of the deepest level, whose first vertex
        // becomes the tree's default start.
        if (!deepest || entries[start].level > entries[*deepest].level) {
            deepest = start;
        }
    }
    if (deepest) {
        auto start = ring_point_at(entries[*deepest].path, 0.0);
        if (!start) {
            return std::unexpected(std::move(start.error()));
        }
        tree.start = *start;
    }
    return tree;
}

}  // namespace rid_uri::operation::pocket::clearing
