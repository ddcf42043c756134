#pragma once
// The cutting order of inside-out OFFSET clearing: from a start point to the
// nearest outermost stretch, and before any stretch every stretch nested in
// it, always the nearest next.

#include <cstddef>
#include <optional>
#include <vector>

#include "rid_uri/error.hpp"
#include "rid_uri/operation/pocket/clearing/stretch_tree.hpp"
#include "rid_uri/toolpath/plan/seg.hpp"

namespace rid_uri::operation::pocket::clearing {

using Stretch = std::vector<toolpath::plan::CuttingPath>;

// The stretches in cutting order from `start` (the tree's own start when
// none is given; nothing when neither is).
[[nodiscard]] CamResult<std::vector<Stretch>> order_stretches(const StretchTree& tree,
                                                              std::optional<Point3D> start);
// The same, joined into one cut list.
[[nodiscard]] CamResult<Stretch> ordered_stretch_cuts(const StretchTree& tree,
                                                      std::optional<Point3D> start);

// The candidate whose outermost ring passes nearest to `position` (the first
// of equally near ones), removed from `candidates`; none when no candidate
// can be measured.
[[nodiscard]] CamResult<std::optional<std::size_t>> take_nearest_stretch(
    const std::vector<StretchNode>& nodes, std::vector<std::size_t>& candidates,
    const Point3D& position);

// Node `index` with everything nested in it, nearest first, appended to
// `out`; `position` moves to where the last cut ends.
[[nodiscard]] CamResult<void> visit_stretch(const StretchTree& tree, std::size_t index,
                                            Point3D& position, std::vector<Stretch>& out);

// Where a cut ends: a loop's last vertex before it closes, a line's last
// point; none for a cut without segments.
std::optional<Point3D> cut_end_point(const toolpath::plan::CuttingPath& cut);

}  // namespace rid_uri::operation::pocket::clearing
