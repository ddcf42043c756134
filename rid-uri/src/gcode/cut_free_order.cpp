#include "rid_uri/gcode/cut_free_order.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "rid_uri/generation/cross_operation_ordering.hpp"
#include "rid_uri/operation/contour/contour_operation.hpp"
#include "rid_uri/operation/operation_group.hpp"
#include "rid_uri/operation/pause/pause_operation.hpp"
#include "rid_uri/operation/tree_checks.hpp"
#include "rid_uri/path/region.hpp"

namespace rid_uri::gcode {
namespace {

// Regions sharing less than this (mm²) only touch.
constexpr double kOverlapArea = 1e-6;

// Tabs that keep the part in the sheet: placed, and of some width and height.
bool holding(const std::optional<operation::Tabs>& tabs) {
    if (!tabs || tabs->mode == operation::TabMode::Off || !(tabs->width > 0.0) ||
        !(tabs->height > 0.0)) {
        return false;
    }
    return tabs->mode == operation::TabMode::Auto ? tabs->auto_count > 0
                                                  : !tabs->manual_positions.empty();
}

// An enabled operation of the tree, with what is known of it lazily.
struct Known {
    operation::SharedNode node;
    bool frees = false;
    std::optional<std::optional<lib_polygon::PolygonSet>> freed;
    std::optional<std::optional<lib_polygon::PolygonSet>> cut;

    // What its edge encloses, for an operation that frees a part.
    const std::optional<lib_polygon::PolygonSet>& freed_region() {
        if (!freed) {
            freed.emplace();
            if (const path::PathPtr edge = node->edge()) {
                lib_polygon::PolygonSet shape = path::paths_to_region(*edge, {});
                if (!shape.empty()) {
                    *freed = std::move(shape);
                }
            }
        }
        return *freed;
    }
    // What it cuts.
    const std::optional<lib_polygon::PolygonSet>& cut_region() {
        if (!cut) {
            cut.emplace();
            if (auto footprint = node->footprint();
                footprint && *footprint && !(*footprint)->empty()) {
                *cut = std::move(**footprint);
            }
        }
        return *cut;
    }
};

class Finder {
  public:
    explicit Finder(const project::Project& project) {
        const double thickness = project.stock_thickness();
        for (const operation::SharedNode& node :
             operation::enabled_leaf_nodes(project.root_group()->children())) {
            Known k{node, false, {}, {}};
            if (const auto* contour =
                    dynamic_cast<const operation::ContourOperation*>(node.get())) {
                k.frees =
                    generation::cuts_through_stock(*node, thickness) && !holding(contour->tabs());
            }
            any_frees_ = any_frees_ || k.frees;
            known_.push_back(std::move(k));
        }
    }

    bool any_frees() const { return any_frees_; }

    // The programs' groups: a through cut frees its part with its last group
    // (depth passes before it leave the part held).
    void from_programs(std::span<const toolpath::plan::Toolpath> programs) {
        for (const toolpath::plan::Toolpath& program : programs) {
            std::vector<std::pair<size_t, size_t>> last;
            for (size_t i = 0; i < program.group_spans.size(); ++i) {
                const std::optional<size_t> at = find(program.group_spans[i].operation_id);
                if (!at || !known_[*at].frees) {
                    continue;
                }
                auto it = std::find_if(last.begin(), last.end(),
                                       [&](const auto& entry) { return entry.first == *at; });
                if (it == last.end()) {
                    last.emplace_back(*at, i);
                } else {
                    it->second = i;
                }
            }
            for (size_t i = 0; i < program.group_spans.size(); ++i) {
                const std::optional<size_t> at = find(program.group_spans[i].operation_id);
                if (!at) {
                    continue;
                }
                for (const auto& [through, end] : last) {
                    if (end < i) {
                        consider(through, *at);
                    }
                }
            }
        }
    }

    // The tree's order: as it runs without cross-operation ordering; with
    // it, only across a pause.
    void from_tree(const project::Project& project, bool ordering) {
        const std::vector<operation::SharedNode> nodes =
            operation::enabled_leaf_nodes(project.root_group()->children());
        // The freeing operations seen so far, each with the pauses seen
        // before it.
        std::vector<std::pair<size_t, size_t>> seen;
        size_t pauses = 0;
        for (const operation::SharedNode& node : nodes) {
            if (dynamic_cast<const operation::PauseOperation*>(node.get()) != nullptr) {
                ++pauses;
                continue;
            }
            const std::optional<size_t> at = find(node->id().bytes());
            if (!at) {
                continue;
            }
            for (const auto& [through, before] : seen) {
                if (!ordering || before < pauses) {
                    consider(through, *at);
                }
            }
            if (known_[*at].frees) {
                seen.emplace_back(*at, pauses);
            }
        }
    }

    std::vector<CutFreeFinding> findings() && { return std::move(found_); }

  private:
    std::optional<size_t> find(const std::optional<std::array<uint8_t, 16>>& id) const {
        if (!id) {
            return std::nullopt;
        }
        for (size_t k = 0; k < known_.size(); ++k) {
            if (known_[k].node->id().bytes() == *id) {
                return k;
            }
        }
        return std::nullopt;
    }

    void consider(size_t through, size_t later) {
        if (through == later) {
            return;
        }
        CutFreeFinding finding{known_[later].node->display_name(),
                               known_[through].node->display_name()};
        if (std::find(found_.begin(), found_.end(), finding) != found_.end() ||
            !inside(through, later)) {
            return;
        }
        found_.push_back(std::move(finding));
    }

    // Whether what `later` cuts meets what `through` frees.
    bool inside(size_t through, size_t later) {
        const auto& freed = known_[through].freed_region();
        const auto& cut = known_[later].cut_region();
        if (!freed || !cut) {
            return false;
        }
        const lib_polygon::BoundingBox p = freed->bounds();
        const lib_polygon::BoundingBox q = cut->bounds();
        if (p.min_x > q.max_x || q.min_x > p.max_x || p.min_y > q.max_y || q.min_y > p.max_y) {
            return false;
        }
        auto common = freed->intersection_checked(cut->polygons());
        if (!common) {
            return false;
        }
        double area = 0.0;
        for (const lib_polygon::Polygon& ring : common->polygons()) {
            area += ring.signed_area();
        }
        return std::fabs(area) > kOverlapArea;
    }

    std::vector<Known> known_;
    bool any_frees_ = false;
    std::vector<CutFreeFinding> found_;
};

}  // namespace

std::vector<CutFreeFinding> cut_free_findings(const project::Project& project,
                                              std::span<const toolpath::plan::Toolpath> programs) {
    Finder finder(project);
    if (!finder.any_frees()) {
        return {};
    }
    finder.from_programs(programs);
    // A two-sided job runs each face's operations in a pass of its own: the
    // tree's order is not the order they run in, which only its programs
    // tell.
    if (!project.is_two_sided()) {
        finder.from_tree(project, project.optimization().cross_operation_ordering_enabled);
    }
    return std::move(finder).findings();
}

std::string cut_free_message(const CutFreeFinding& finding) {
    return fmt::format("{} runs after {}, which cuts the part free: the part may have moved",
                       finding.later, finding.first);
}

}  // namespace rid_uri::gcode
