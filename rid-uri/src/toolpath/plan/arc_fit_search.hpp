#pragma once
// The arc fitting with a choice of how span ends are searched, so that the
// doubling search can be measured against testing every end in turn, and
// checked against the plain form of its definition.

#include <optional>
#include <span>
#include <vector>

#include "rid_uri/toolpath/plan/arc_fit.hpp"

namespace rid_uri::toolpath::plan {

// Doubling: steps of 2, 4, 8, ... from each success, then one by one up to
// the first failing step. Linear: every end in turn from the nearest.
// DoublingFitted: the doubling search with every span's circle fitted and
// measured in full, never judged from the growing sums of a level chain or
// from sliding windows, and the partition searched over every node it
// reaches, without the lower bounds that leave most nodes out.
enum class ReachSearch : uint8_t { Doubling, Linear, DoublingFitted };

std::vector<CuttingGroup> fit_cut_arcs_with(const std::optional<ArcFitSettings>& settings,
                                            std::vector<CuttingGroup> groups, ReachSearch search);
std::optional<FittedChain> fit_polyline_with(const ArcFitSettings& settings,
                                             std::span<const Point3D> chain, ReachSearch search);

}  // namespace rid_uri::toolpath::plan
