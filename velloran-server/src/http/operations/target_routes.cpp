// What an operation acts on: its edge and islands, its holding tabs, its
// path selector, and the region it removes as a top-down preview reads it.

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "http/support/replace_value_command.hpp"
#include "lib_polygon/polygon_set.hpp"
#include "rid_uri/operation/contour/contour_generation.hpp"
#include "rid_uri/operation/contour/contour_operation.hpp"
#include "rid_uri/operation/contour/tab_planner.hpp"
#include "rid_uri/operation/contour_like.hpp"
#include "rid_uri/operation/operation.hpp"
#include "rid_uri/operation/operation_core.hpp"
#include "rid_uri/operation/selector_expansion.hpp"
#include "rid_uri/operation/united_footprint.hpp"
#include "rid_uri/path/path_position.hpp"
#include "velloran_server/core/events.hpp"
#include "velloran_server/core/exceptions/capture.hpp"
#include "velloran_server/http/operations/edit_routes.hpp"
#include "velloran_server/http/operations/operation_routes.hpp"
#include "velloran_server/http/operations/region_route.hpp"
#include "velloran_server/http/operations/selector_body.hpp"
#include "velloran_server/http/operations/tabs_body.hpp"
#include "velloran_server/http/support/client_presence.hpp"
#include "velloran_server/http/support/commands.hpp"
#include "velloran_server/http/support/project_access.hpp"
#include "velloran_server/http/support/request.hpp"
#include "velloran_server/http/support/response.hpp"
#include "velloran_server/http/support/revision.hpp"
#include "velloran_server/records/operation_builders.hpp"

namespace velloran_server::http::operations {

namespace {

namespace events = core::events;
using core::ProjectEvent;
using core::session::ProjectSession;
using core::session::ServerError;
using Json = nlohmann::ordered_json;
using lib_base::Uuid;
using rid_uri::operation::OperationGroup;
using rid_uri::operation::SharedNode;
using rid_uri::operation::Tabs;
using rid_uri::selector::PathSelector;
using server::ApiRequest;
using server::ApiResponse;
using support::ErrorCode;
using Events = std::expected<std::vector<ProjectEvent>, ServerError>;

// A refusal of a body the record reader could not read: kept among the
// captured exceptions as well as answered.
ApiResponse refused_and_captured(const ApiRequest& request, const std::string& message) {
    core::exceptions::capture_request_error(request, ServerError::invalid_argument(message));
    return support::validation_refused(message);
}

// The UUID of a {"path_id": "…"} object; none for anything else.
std::optional<Uuid> path_id_of(const Json& value) {
    if (!value.is_object())
        return std::nullopt;
    const auto id = value.find("path_id");
    if (id == value.end() || !id->is_string())
        return std::nullopt;
    // Text that does not parse as a UUID ends up as none, like a missing member, so callers have
    // one failure to handle.
    auto parsed = Uuid::parse(id->get_ref<const std::string&>());
    return parsed ? std::optional<Uuid>(*parsed) : std::nullopt;
}

// The edge and, when the request names them, the islands.
struct Target {
    // None means the operation has no edge once this is written; a request that leaves the edge
    // out is resolved to the present edge before a Target is made.
    std::optional<Uuid> edge;
    // None leaves the islands as they are, while an empty list removes them all.
    std::optional<std::vector<Uuid>> islands;
};

// Replaces an operation's edge and islands as one value. It shares ownership of the node, so the
// node lives at least as long as the command.
class SetTargetCommand final : public support::ReplaceValueCommand<Target> {
  public:
    SetTargetCommand(Target target, SharedNode node)
        : ReplaceValueCommand(std::move(target)), node_(std::move(node)) {}

    std::string description() const override { return "Set target"; }

  private:
    // The islands are filled in even when the request named none, so writing this value back
    // restores both parts.
    std::expected<Target, ServerError> read(ProjectSession&) const override {
        const auto& core = node_->core();
        return Target{core.edge_id(), core.island_ids()};
    }
    Events write(ProjectSession& session, const Target& target) override {
        auto& core = node_->core();
        // Written unconditionally, so an empty edge clears the stored one.
        core.set_edge_id(target.edge);
        if (target.islands)
            core.set_island_ids(*target.islands);
        const auto& project = *session.project();
        events::OperationTargetChanged event;
        event.operation_id = node_->id().to_string();
        // The event is built from the core after the setters have run, so it reports the islands
        // in force even when this write did not touch them.
        if (const auto edge = core.edge_id())
            event.edge = records::path_ref_for_id(project, *edge);
        // An island whose path yields no reference is left out of the event, though its id stays
        // on the operation.
        for (const auto& island : core.island_ids())
            if (auto ref = records::path_ref_for_id(project, island))
                event.islands.push_back(std::move(*ref));
        return std::vector<ProjectEvent>{std::move(event)};
    }

    SharedNode node_;
};

// The value is optional although the constructor takes plain Tabs: a node may have no tabs, and
// that state must be readable and writable too.
class SetTabsCommand final : public support::ReplaceValueCommand<std::optional<Tabs>> {
  public:
    SetTabsCommand(Tabs tabs, SharedNode node)
        : ReplaceValueCommand(std::move(tabs)), node_(std::move(node)) {}

    std::string description() const override { return "Set tabs"; }

  private:
    std::expected<std::optional<Tabs>, ServerError> read(ProjectSession&) const override {
        // A node without a contour-like view reads as having no tabs; it is write that refuses
        // such a node.
        if (const auto* view = node_->as_contour_like())
            return view->tabs();
        return std::nullopt;
    }
    Events write(ProjectSession&, const std::optional<Tabs>& tabs) override {
        // Checked before anything changes, so a refusal leaves the node untouched and sends no
        // event.
        auto* view = node_->as_contour_like();
        if (!view)
            return std::unexpected(
                ServerError::invalid_state(node_->id().to_string() + " takes no tabs"));
        view->set_tabs(tabs);
        events::OperationTabsChanged event;
        event.operation_id = node_->id().to_string();
        // With no tabs the event still goes out, its tabs member left unset.
        if (tabs)
            event.tabs = records::tabs_spec_record(*tabs);
        return std::vector<ProjectEvent>{std::move(event)};
    }

    SharedNode node_;
};

// Replaces an operation's path selector, where none is a value of its own and means no selector.
class SetSelectorCommand final : public support::ReplaceValueCommand<std::optional<PathSelector>> {
  public:
    SetSelectorCommand(std::optional<PathSelector> selector, SharedNode node)
        : ReplaceValueCommand(std::move(selector)), node_(std::move(node)) {}

    std::string description() const override { return "Set selector"; }

  private:
    std::expected<std::optional<PathSelector>, ServerError> read(ProjectSession&) const override {
        return node_->core().path_selector();
    }
    Events write(ProjectSession&, const std::optional<PathSelector>& selector) override {
        auto& core = node_->core();
        core.set_path_selector(selector);
        events::OperationSelectorChanged event;
        event.operation_id = node_->id().to_string();
        // Read back from the core rather than taken from the argument, so the event describes what
        // the operation now holds.
        if (const auto stored = core.path_selector())
            event.selector = records::path_selector_record(*stored);
        return std::vector<ProjectEvent>{std::move(event)};
    }

    SharedNode node_;
};

Json point_json(const lib_polygon::Vec2& point) {
    return Json{{"x", point.x}, {"y", point.y}};
}

// The wire form of a region: each polygon's vertices, and its arcs one per
// edge (null for a straight edge) when it has any.
Json region_json(const lib_polygon::PolygonSet& region) {
    Json polygons = Json::array();
    for (const auto& polygon : region.polygons()) {
        Json vertices = Json::array();
        for (const auto& vertex : polygon.vertices())
            vertices.push_back(point_json(vertex));
        Json arcs = Json::array();
        // The arcs run parallel to the vertices, entry i belonging to edge i. A four-sided polygon
        // with one curved edge sends four entries, three of them null, whereas a polygon without
        // arcs sends an empty list. A reader must therefore accept either length.
        if (!polygon.edge_arcs().empty()) {
            for (size_t i = 0; i < polygon.vertices().size(); ++i) {
                const auto arc = polygon.edge_arc(i);
                arcs.push_back(arc.is_active() ? Json{{"center", point_json(arc.center)},
                                                      {"clockwise", arc.clockwise}}
                                               : Json());
            }
        }
        polygons.push_back(Json{{"vertices", std::move(vertices)}, {"edge_arcs", std::move(arcs)}});
    }
    return Json{{"polygons", std::move(polygons)}};
}

// One tab's place as the preview shows it, gathered by append_path_markers and turned into JSON by
// tab_positions_json.
struct TabMarker {
    rid_uri::Point3D position;  // Z is 0
    // Becomes the marker's "origin" on the wire: "auto" when true, "manual" when false.
    bool automatic = false;
};

// The tabs along one path, each at its planned distance from the start.
rid_uri::CamResult<void> append_path_markers(const rid_uri::path::Path& path, const Tabs& tabs,
                                             std::vector<TabMarker>& out) {
    // The planner works in distances along the path, so length and closedness go in here and each
    // distance is turned back into a point below.
    auto distances = rid_uri::operation::tab_positions(path, tabs, path.length(), path.closed());
    if (!distances)
        return std::unexpected(std::move(distances.error()));
    const auto segments = path.segments();
    for (const double distance : *distances) {
        // Two steps lead from distance to point: first the place on the segments, then its
        // coordinates. Either can fail, and a failure ends the whole run, with markers already
        // appended left in out.
        auto position = rid_uri::path::position_at_distance(*segments, path.closed(), distance);
        if (!position)
            return std::unexpected(std::move(position.error()));
        auto point = rid_uri::path::point_on_path(*position, *segments);
        if (!point)
            return std::unexpected(std::move(point.error()));
        // Only X and Y are kept, since the markers serve a flat view. The origin comes from the
        // mode, so all markers of one call share it.
        out.push_back({.position = {point->x, point->y, 0.0},
                       .automatic = tabs.mode == rid_uri::operation::TabMode::Auto});
    }
    return {};
}

// Where the node's tabs fall: a contour along the loops it cuts (its edge
// when those cannot be made, such as without a tool), any other kind along
// its edge; nothing without an edge.
rid_uri::CamResult<std::vector<TabMarker>> tab_markers(
    const rid_uri::operation::OperationNode& node, const Tabs& tabs) {
    std::vector<TabMarker> markers;
    const auto edge = node.edge();
    if (!edge)
        return markers;
    // Only a contour has offset loops to follow; other kinds skip this block and use the edge
    // itself.
    if (const auto* contour = dynamic_cast<const rid_uri::operation::ContourOperation*>(&node)) {
        const auto params = rid_uri::operation::contour_pass_params(
            *contour, rid_uri::operation::ContourFace::Whole);
        // Both branches of the conditional must have the same type, so a failure of the parameters
        // is wrapped as a failed loops result. One test below then covers both failures.
        const auto loops =
            params ? rid_uri::operation::contour_offset_paths(*edge, *params,
                                                              node.core().entry_point())
                   : std::expected<std::vector<rid_uri::path::BasePath>, rid_uri::CamError>(
                         std::unexpected(params.error()));
        // An error in the parameters or the loops is dropped on purpose and control falls through
        // to the edge. An error while placing tabs on loops that were made is returned instead.
        if (loops) {
            // The same settings are planned afresh on each loop, so a contour with two loops gets
            // markers from both.
            for (const auto& loop : *loops)
                if (auto added = append_path_markers(loop, tabs, markers); !added)
                    return std::unexpected(std::move(added.error()));
            return markers;
        }
    }
    if (auto added = append_path_markers(*edge, tabs, markers); !added)
        return std::unexpected(std::move(added.error()));
    return markers;
}

// Width and height are written once for the whole list, not per marker, so all markers are drawn
// at one size.
Json tab_positions_json(const std::vector<TabMarker>& markers, const Tabs& tabs) {
    Json list = Json::array();
    for (const auto& marker : markers)
        list.push_back(
            Json{{"position", {{"x", marker.position.x}, {"y", marker.position.y}, {"z", 0.0}}},
                 {"origin", marker.automatic ? "auto" : "manual"}});
    return Json{{"markers", std::move(list)}, {"width", tabs.width}, {"height", tabs.height}};
}

// The answer for "nothing to show": status 204 with no body, which a client can tell from an
// error.
ApiResponse no_content() {
    ApiResponse response;
    response.status = 204;
    return response;
}

}  // namespace

// Sets the edge, the islands or both from a partial body. The body is validated first, then the
// revision the client expects, and only then is a command applied, so a refused request changes
// nothing.
ApiResponse set_operation_target(Registry& registry, const ApiRequest& request) {
    return support::with_operation(
        registry, request,
        [&](ProjectSession& session, const std::shared_ptr<OperationGroup>&,
            const SharedNode& node) -> ApiResponse {
            const auto body = support::parse_json_object_body(request.body);
            if (!body)
                return support::invalid_body_response();
            std::optional<Uuid> edge;
            // Only the ids the body names are held against the project's
            // paths: the edge it keeps may name a path deleted since.
            std::optional<Uuid> named_edge;
            // Three cases: a missing "edge" keeps the present one, null clears it, and an object
            // with a path_id replaces it. Only the last sets named_edge.
            if (const auto given = body->find("edge"); given == body->end()) {
                edge = node->core().edge_id();
            } else if (!given->is_null()) {
                edge = path_id_of(*given);
                if (!edge)
                    return support::validation_refused("edge.path_id is missing or invalid");
                named_edge = edge;
            }
            std::optional<std::vector<Uuid>> islands;
            if (const auto given = body->find("islands"); given != body->end()) {
                if (!given->is_array())
                    return support::validation_refused("islands must be an array");
                // Engaged before the loop so that an empty array counts as "remove all islands"
                // and not as "not given".
                islands.emplace();
                for (const auto& island : *given) {
                    const auto id = path_id_of(island);
                    // One bad entry refuses the whole list; no shortened list is stored.
                    if (!id)
                        return support::validation_refused(
                            "islands[].path_id is missing or invalid");
                    islands->push_back(*id);
                }
            }
            // Islands the body left out are passed as an empty list, so the stored ones are not
            // checked, just like a kept edge.
            if (auto refused = refuse_unknown_paths(*session.project(), named_edge,
                                                    islands.value_or(std::vector<Uuid>{})))
                return std::move(*refused);
            // Comes after the body checks, so a bad body is reported as such even when the
            // client's revision is stale too.
            if (auto conflict = support::check_if_match(request.headers, session))
                return std::move(*conflict);
            return support::apply_command_and_ack(
                request, session,
                std::make_unique<SetTargetCommand>(Target{edge, std::move(islands)}, node));
        });
}

// Replaces the tabs settings as a whole: nothing is merged from the stored tabs, so a body must
// carry all that its mode needs.
ApiResponse set_operation_tabs(Registry& registry, const ApiRequest& request) {
    return support::with_operation(
        registry, request,
        [&](ProjectSession& session, const std::shared_ptr<OperationGroup>&,
            const SharedNode& node) -> ApiResponse {
            // Both conditions are needed: the capability says whether the type takes tabs, and the
            // view is what SetTabsCommand writes through.
            if (!node->capabilities().supports_tabs || !node->as_contour_like())
                return support::validation_refused(
                    "operation type " +
                    operation_class_name(records::operation_record_type(*node)) +
                    " does not support tabs");
            const auto body = support::parse_json_object_body(request.body);
            if (!body)
                return support::invalid_body_response();
            const auto spec = parse_tabs_spec_value(*body);
            // A body of the wrong shape is captured as well as refused; the value errors from
            // tabs_from_spec below are only answered.
            if (!spec)
                return refused_and_captured(request, "tabs body shape invalid: " + spec.error());
            auto tabs = tabs_from_spec(*spec);
            if (!tabs)
                return support::validation_refused(tabs.error());
            if (auto conflict = support::check_if_match(request.headers, session))
                return std::move(*conflict);
            return support::apply_command_and_ack(
                request, session, std::make_unique<SetTabsCommand>(std::move(*tabs), node));
        });
}

// Follows the same order as the tabs route: capability, shape, revision, command.
ApiResponse set_operation_selector(Registry& registry, const ApiRequest& request) {
    return support::with_operation(
        registry, request,
        [&](ProjectSession& session, const std::shared_ptr<OperationGroup>&,
            const SharedNode& node) -> ApiResponse {
            // Tested before the body is read, so an operation without selector support gives this
            // refusal whatever was sent.
            if (!node->capabilities().supports_selector)
                return support::validation_refused(
                    "selector can only be set on a selector-capable operation (selector, "
                    "laser_fill)");
            const auto body = support::parse_json_object_body(request.body);
            if (!body)
                return support::invalid_body_response();
            const auto dto = parse_path_selector_value(*body);
            if (!dto)
                return refused_and_captured(request, "selector body shape invalid: " + dto.error());
            if (auto conflict = support::check_if_match(request.headers, session))
                return std::move(*conflict);
            // The conversion may yield no selector, which the command then stores as none.
            return support::apply_command_and_ack(
                request, session,
                std::make_unique<SetSelectorCommand>(path_selector_from_dto(*dto), node));
        });
}

// Answers where the tabs fall, from the session's cache when it can. The work runs between two
// short shared locks: the first looks in the cache and notes the revision, the second stores the
// result if that revision still holds.
ApiResponse get_operation_tab_positions(Registry& registry, const ApiRequest& request) {
    return support::with_operation(
        registry, request,
        [&](ProjectSession& session, const std::shared_ptr<OperationGroup>&,
            const SharedNode& node) -> ApiResponse {
            const auto* view = node->as_contour_like();
            // A node that is not contour-like is treated like one without tabs and gets 204, not a
            // refusal.
            const auto own = view ? view->tabs() : std::nullopt;
            if (!own || own->mode == rid_uri::operation::TabMode::Off)
                return no_content();
            const std::string key = node->id().to_string();
            auto& cache = session.operation_cache();
            int64_t revision = 0;
            {
                std::shared_lock lock(session.write_lock);
                // Two levels of optional: an empty outer one means nothing is cached, while an
                // empty inner one is a cached finding that there are no markers. The second must
                // answer 204 here, or it would be computed again on each request.
                if (auto cached = cache.tab_positions(key)) {
                    if (!*cached)
                        return no_content();
                    return support::json_response(200, (**cached)->dump());
                }
                // Taken under the same lock as the cache miss, so it names the state from which
                // the computation starts.
                revision = session.revision();
            }
            // Computed with no lock of the session held, as the region is.
            std::optional<std::optional<core::session::OperationRecordCache::Answer>> answer;
            {
                std::vector<TabMarker> markers;
                const auto* operation = node->as_operation();
                // With a selector the tabs belong to the matched paths, so the node is expanded
                // and the markers of the copies are joined.
                if (operation && operation->has_selector()) {
                    // Each matched path's copy shows its own tabs, in match order.
                    for (const auto& copy :
                         rid_uri::operation::expand_selector_matches(*operation)) {
                        const auto* copy_view = copy->as_contour_like();
                        const auto tabs = copy_view ? copy_view->tabs() : std::nullopt;
                        // A copy without tabs is skipped and does not end the loop, so the others
                        // still show theirs.
                        if (!tabs || tabs->mode == rid_uri::operation::TabMode::Off)
                            continue;
                        auto found = tab_markers(*copy, *tabs);
                        // One copy that fails fails the whole answer; nothing is cached then, and
                        // the next request tries again.
                        if (!found)
                            return support::internal_error_response(
                                request, ServerError::engine(std::move(found.error())));
                        markers.insert(markers.end(), found->begin(), found->end());
                    }
                } else {
                    auto found = tab_markers(*node, *own);
                    if (!found)
                        return support::internal_error_response(
                            request, ServerError::engine(std::move(found.error())));
                    markers = std::move(*found);
                }
                std::optional<core::session::OperationRecordCache::Answer> built;
                // No markers leaves built empty, which is stored below as well, so an empty
                // finding is remembered too.
                if (!markers.empty())
                    built = std::make_shared<const Json>(tab_positions_json(markers, *own));
                std::shared_lock lock(session.write_lock);
                // If the revision was 41 at the start and is 42 now, the result may mix both
                // states. It is still sent to this client, but not stored for later ones.
                if (session.revision() == revision)
                    cache.store_tab_positions(key, built);
                // Moved only after the store above, which still needs built.
                answer = std::move(built);
            }
            // The outer optional is filled by now, so only the inner one is tested: empty means no
            // markers.
            if (!*answer)
                return no_content();
            return support::json_response(200, (**answer)->dump());
        });
}

// Computes the united footprint until the deadline passes or the client leaves. There are three
// outcomes: a region as JSON, an empty optional for an operation with no footprint, or a finished
// error response that the caller sends as it is.
std::expected<std::optional<std::shared_ptr<const Json>>, ApiResponse> bounded_region(
    const ApiRequest& request, const rid_uri::operation::OperationNode& node,
    std::chrono::steady_clock::time_point deadline) {
    // Set by the callback so that, after a cancellation, the message can tell a lost client from a
    // spent time limit.
    bool client_left = false;
    const rid_uri::operation::KeepGoing keep_going = [&] {
        // Asked before the clock, so when both apply the client's leaving is the reason given.
        if (support::client_gone()) {
            client_left = true;
            return false;
        }
        // The steady clock does not jump when the system time is set, so the limit measures real
        // elapsed time.
        return std::chrono::steady_clock::now() < deadline;
    };
    auto footprint = rid_uri::operation::united_footprint(node, keep_going);
    if (!footprint) {
        // Cancellation is the expected end of a run that was stopped and becomes a refusal with
        // advice; other kinds are reported as engine errors.
        if (footprint.error().kind() != rid_uri::CamError::Kind::Cancelled)
            return std::unexpected(support::internal_error_response(
                request, ServerError::engine(std::move(footprint.error()))));
        // Nobody reads the answer of a client that went; it is the same
        // refusal.
        const std::string why = client_left ? "the client closed its connection"
                                            : "it would take longer than " +
                                                  std::to_string(kRegionTimeLimit.count()) + " s";
        return std::unexpected(support::validation_refused(
            "the region of " + node.display_name() + " was not computed: " + why +
            "; narrow its path selector or split it into smaller operations"));
    }
    // Having no footprint is a valid result, not an error; the caller answers it with 204 and
    // caches it.
    if (!*footprint)
        return std::optional<std::shared_ptr<const Json>>{};
    return std::optional<std::shared_ptr<const Json>>{
        std::make_shared<const Json>(region_json(**footprint))};
}

// Uses the same pattern as the tab positions: look in the cache under a shared lock, compute
// without it, then store under the lock if the revision is unchanged.
ApiResponse get_operation_region(Registry& registry, const ApiRequest& request) {
    return support::with_operation(
        registry, request,
        [&](ProjectSession& session, const std::shared_ptr<OperationGroup>&,
            const SharedNode& node) -> ApiResponse {
            const std::string key = node->id().to_string();
            auto& cache = session.operation_cache();
            // Cached and fresh results both go through this lambda, so a client cannot see a
            // difference between them.
            const auto answer = [](const std::optional<std::shared_ptr<const Json>>& region) {
                if (!region)
                    return no_content();
                return support::json_response(200, (*region)->dump());
            };
            int64_t revision = 0;
            {
                // Held only for the lookup and the revision; the early return releases it, as does
                // the end of the block, before the long computation starts.
                std::shared_lock lock(session.write_lock);
                if (auto cached = cache.region(key))
                    return answer(*cached);
                revision = session.revision();
            }
            // The engine's model guards each value it holds, so the
            // footprint reads the operation and the paths as they stand
            // while commands go on; only an answer of an unchanged project
            // is kept.
            auto region =
                bounded_region(request, *node, std::chrono::steady_clock::now() + kRegionTimeLimit);
            // Leaves before the store below, so a time-out or an engine error is never cached and
            // a later request computes the region again.
            if (!region)
                return std::move(region.error());
            {
                std::shared_lock lock(session.write_lock);
                // A command that ran in the meantime makes the result unfit to keep, since it may
                // describe a project that has since changed.
                if (session.revision() == revision)
                    cache.store_region(key, *region);
            }
            // Sent even when it was not stored, so a busy project delays caching but not the
            // answer.
            return answer(*region);
        });
}

}  // namespace velloran_server::http::operations
