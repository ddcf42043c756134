#include "rid_uri/operation/selector_expansion.hpp"

#include <cassert>
#include <cmath>
#include <unordered_set>
#include <utility>

#include "rid_uri/selector/matched_regions.hpp"

namespace rid_uri::operation {

std::vector<SelectorMatch> selector_matches(const selector::PathSelector& rule,
                                            const std::vector<part::SharedPart>& parts) {
    std::vector<SelectorMatch> matched;
    for (const part::SharedPart& part : parts) {
        if (!rule.matches_part_name(part->name())) {
            continue;
        }
        for (const auto& [id, p] : part->paths()) {
            if (rule.matches_path(*p)) {
                matched.push_back({part, p});
            }
        }
    }
    return matched;
}

std::vector<path::PathPtr> selector_matched_paths(const OperationNode& node) {
    std::vector<path::PathPtr> matched;
    const std::optional<selector::PathSelector> rule = node.core().path_selector();
    if (!rule) {
        return matched;
    }
    const auto project = node.project();
    if (!project) {
        return matched;
    }
    for (SelectorMatch& match : selector_matches(*rule, project->parts())) {
        matched.push_back(std::move(match.path));
    }
    return matched;
}

std::optional<double> tab_distance_to_edge(const rid_uri::Point3D& position,
                                           const OperationNode& node) {
    const path::PathPtr edge = node.edge();
    if (!edge) {
        return std::nullopt;
    }
    const auto nearest = edge->closest_position(position.x, position.y);
    if (!nearest) {
        return std::nullopt;
    }
    const path::SharedSegments segments = edge->segments();
    if (!segments) {
        return std::nullopt;
    }
    const auto point = path::point_on_path(*nearest, *segments);
    if (!point) {
        return std::nullopt;
    }
    return std::hypot(position.x - point->x, position.y - point->y);
}

namespace {

// The paths' ids in order, each once.
std::vector<Uuid> distinct_ids(const std::vector<path::PathPtr>& paths) {
    std::vector<Uuid> ids;
    ids.reserve(paths.size());
    std::unordered_set<Uuid> seen;
    seen.reserve(paths.size());
    for (const path::PathPtr& p : paths) {
        if (p && seen.insert(p->id()).second) {
            ids.push_back(p->id());
        }
    }
    return ids;
}

// Deals each manual tab position to the copy whose edge passes nearest (the
// earlier of equally near copies); a copy that gets none loses its tabs.
void share_manual_tabs(const std::vector<std::shared_ptr<Operation>>& copies) {
    if (copies.empty()) {
        return;
    }
    const ContourLike* first_view = copies.front()->as_contour_like();
    if (first_view == nullptr) {
        return;
    }
    const std::optional<Tabs> template_tabs = first_view->tabs();
    if (!template_tabs || template_tabs->mode != TabMode::Manual) {
        return;
    }
    std::vector<std::vector<rid_uri::Point3D>> received(copies.size());
    for (const rid_uri::Point3D& position : template_tabs->manual_positions) {
        std::optional<size_t> best;
        double best_distance = 0.0;
        for (size_t i = 0; i < copies.size(); ++i) {
            const auto distance = tab_distance_to_edge(position, *copies[i]);
            if (distance && (!best || *distance < best_distance)) {
                best = i;
                best_distance = *distance;
            }
        }
        if (best) {
            received[*best].push_back(position);
        }
    }
    for (size_t i = 0; i < copies.size(); ++i) {
        ContourLike* view = copies[i]->as_contour_like();
        if (view == nullptr) {
            continue;
        }
        if (received[i].empty()) {
            view->set_tabs(std::nullopt);
            continue;
        }
        Tabs own = *template_tabs;
        own.mode = TabMode::Manual;
        own.manual_positions = std::move(received[i]);
        view->set_tabs(std::move(own));
    }
}

}  // namespace

std::vector<std::shared_ptr<Operation>> expand_selector_matches(const Operation& operation) {
    std::vector<std::shared_ptr<Operation>> copies;
    const std::vector<path::PathPtr> matched = selector_matched_paths(operation);
    if (matched.empty()) {
        return copies;
    }
    std::vector<selector::MatchedRegion> regions;
    if (operation.works_on_regions()) {
        regions = selector::group_matched_paths(matched);
    } else {
        for (const path::PathPtr& p : matched) {
            regions.push_back({p, {}});
        }
    }
    const std::string name = operation.name();
    const auto project = operation.project();
    // Each copy answers to the operation's group (without being one of its
    // children), so that values it inherits from the group reach it.
    const std::weak_ptr<OperationGroup> parent = operation.core().parent();
    for (const selector::MatchedRegion& region : regions) {
        const SharedNode node = operation.duplicate();
        Operation* as_op = node->as_operation();
        // A kind's duplicate is of its own kind, so an operation's is one.
        assert(as_op != nullptr);
        std::shared_ptr<Operation> copy(node, as_op);
        copy->core().set_path_selector(std::nullopt);
        copy->core().set_name(name);
        copy->set_project(project);
        copy->core().set_parent(parent);
        copy->clear_islands();
        copy->set_edge(region.edge.get());
        // All at once: a pour around thousands of clearances gives one
        // region with thousands of islands, which one add each would copy
        // and search again per island.
        copy->core().set_island_ids(distinct_ids(region.islands));
        copies.push_back(std::move(copy));
    }
    share_manual_tabs(copies);
    return copies;
}

}  // namespace rid_uri::operation
