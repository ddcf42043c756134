/*
 * Answers the path routes: listing and querying a part's paths, reading geometry for a path, a
 * part or a whole project, and renaming a path. Handlers resolve what the request names first,
 * turn paths into plain records or ids, and write JSON from those with an emitter. The path list
 * and the part and project geometry are read under a shared hold of the session's write_lock,
 * released before the text is built. Renaming goes through a command that acts on the path stored
 * in the base part, not on the one the addressed part presents.
 */
#include "velloran_server/http/paths/path_routes.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include "http/support/replace_value_command.hpp"
#include "json/emitter.hpp"
#include "lib_base/unicode.hpp"
#include "velloran_server/core/events.hpp"
#include "velloran_server/http/operations/selector_body.hpp"
#include "velloran_server/http/paths/path_resolution.hpp"
#include "velloran_server/http/support/commands.hpp"
#include "velloran_server/http/support/project_access.hpp"
#include "velloran_server/http/support/request.hpp"
#include "velloran_server/http/support/response.hpp"
#include "velloran_server/http/support/revision.hpp"
#include "velloran_server/http/support/value_limits.hpp"
#include "velloran_server/records/part_builders.hpp"
#include "velloran_server/records/part_record.hpp"

namespace velloran_server::http::paths {

namespace events = core::events;
namespace part = rid_uri::part;
namespace path = rid_uri::path;
using core::ProjectEvent;
using core::session::ProjectSession;
using core::session::ServerError;
using Json = nlohmann::ordered_json;
using server::ApiRequest;
using server::ApiResponse;
using Events = std::expected<std::vector<ProjectEvent>, ServerError>;

namespace {

records::Vec3 vec3_of(const rid_uri::Point3D& p) {
    return {p.x, p.y, p.z};
}

// Writes the same six keys for lines and arcs. A value the segment lacks becomes null instead of
// being left out, so a reader can count on each key being there.
template <class E>
void write_segment(E& e, const PathSegmentDto& segment) {
    const auto point = [&](std::string_view key, const std::optional<records::Vec3>& value) {
        e.key(key);
        if (!value) {
            e.null();
            return;
        }
        e.begin_object();
        e.key("x");
        e.number(value->x);
        e.key("y");
        e.number(value->y);
        e.key("z");
        e.number(value->z);
        e.end_object();
    };
    e.begin_object();
    e.key("type");
    e.string(segment.arc ? "arc" : "line");
    point("start", segment.start);
    point("end", segment.end);
    point("center", segment.center);
    e.key("clockwise");
    if (segment.clockwise)
        e.boolean(*segment.clockwise);
    else
        e.null();
    e.key("radius");
    if (segment.radius)
        e.number(*segment.radius);
    else
        e.null();
    e.end_object();
}

// The one shape for geometry, used for a single path and for each entry of a map. A path without
// segments gives an object with an empty segments array.
template <class E>
void write_geometry(E& e, const std::vector<PathSegmentDto>& segments) {
    e.begin_object();
    e.key("segments");
    e.begin_array();
    for (const auto& segment : segments)
        write_segment(e, segment);
    e.end_array();
    e.end_object();
}

ApiResponse geometry_map_response(const GeometryMap& map) {
    std::string body;
    geometry_map_to_json(body, map);
    return support::json_response(200, std::move(body));
}

// The route's path id of a query member: a string naming a path this part
// presents; none otherwise.
path::PathPtr query_path(const part::Part& owner, const Json& value) {
    // Tested first because get_ref throws when the value is not a string.
    if (!value.is_string())
        return nullptr;
    const auto id = lib_base::Uuid::parse(value.get_ref<const std::string&>());
    return id ? owner.path(*id) : nullptr;
}

// Treats a missing member and an explicit null alike, so a body with bbox set to null counts as
// having no bbox. The pointer refers into body and must not outlive it.
const Json* present(const Json& body, std::string_view key) {
    const auto it = body.find(key);
    if (it == body.end() || it->is_null())
        return nullptr;
    return &*it;
}

// The first coordinate of `bbox`'s corners outside the lengths a part holds.
std::optional<std::string> box_out_of_range(const Json& value) {
    // Runs only on a value query_box has accepted: at() throws when a corner is missing.
    for (const char* corner : {"min", "max"}) {
        const Json& point = value.at(corner);
        for (const char* axis : {"x", "y", "z"}) {
            const auto it = point.find(axis);
            // Of use for z, which query_box does not ask for: a z that is absent or not a number
            // is passed over, while a numeric one is held to the same range as x and y.
            if (it == point.end() || !it->is_number())
                continue;
            if (auto out = support::length_out_of_range(std::string("bbox.") + corner + "." + axis,
                                                        it->get<double>()))
                return out;
        }
    }
    return std::nullopt;
}

// The query box of `bbox`: min x, min y, max x, max y as given.
std::optional<part::BoundingBox> query_box(const Json& value) {
    // Reads one corner, which counts only when it is an object with numeric x and y. Either corner
    // failing leaves the whole box unset, and query_paths turns that into a refusal.
    const auto corner = [&](std::string_view key) -> std::optional<std::pair<double, double>> {
        const auto it = value.find(key);
        if (it == value.end() || !it->is_object())
            return std::nullopt;
        const auto x = it->find("x");
        const auto y = it->find("y");
        if (x == it->end() || y == it->end() || !x->is_number() || !y->is_number())
            return std::nullopt;
        return std::pair{x->get<double>(), y->get<double>()};
    };
    if (!value.is_object())
        return std::nullopt;
    const auto min = corner("min");
    const auto max = corner("max");
    if (!min || !max)
        return std::nullopt;
    return part::BoundingBox{min->first, min->second, max->first, max->second};
}

// Gives ReplaceValueCommand the reading and writing of a path's name. It keeps the path it was
// handed for both, and the part id just to fill the event.
class RenamePathCommand final : public support::ReplaceValueCommand<std::optional<std::string>> {
  public:
    RenamePathCommand(std::string name, path::PathPtr path, lib_base::Uuid part_id)
        : ReplaceValueCommand(std::move(name)), path_(std::move(path)), part_id_(part_id) {}

    std::string description() const override { return "Rename path"; }

  private:
    std::expected<std::optional<std::string>, ServerError> read(ProjectSession&) const override {
        // The bare path's own name: a dogbone layer answers a display
        // name that is not what set_name stores.
        return without_layers(path_)->name();
    }
    Events write(ProjectSession&, const std::optional<std::string>& name) override {
        // set_name gets the optional itself, so a path that had no name can be put back to having
        // none. The event carries plain text, and there the missing name becomes an empty string.
        path_->set_name(name);
        std::vector<ProjectEvent> out;
        out.push_back(ProjectEvent(
            events::PathRenamed{part_id_.to_string(), path_->id().to_string(), name.value_or("")}));
        return out;
    }

    path::PathPtr path_;
    lib_base::Uuid part_id_;
};

}  // namespace

std::vector<PathSegmentDto> path_segment_records(const path::Path& source) {
    // Kept in a local for the whole loop, since the loop's references point into it.
    const path::SharedSegments segments = source.segments();
    std::vector<PathSegmentDto> out;
    out.reserve(segments->size());
    for (const path::PathSegment& segment : *segments) {
        PathSegmentDto record;
        record.start = vec3_of(segment.start);
        record.end = vec3_of(segment.end);
        // For a line, center, clockwise and radius stay unset, and write_segment later writes them
        // as null.
        if (segment.is_arc()) {
            record.arc = true;
            record.center = vec3_of(segment.center);
            // The sign of sweep gives the direction: -1.5 is clockwise, while 1.5 is not.
            record.clockwise = segment.sweep < 0.0;
            record.radius = segment.radius;
        }
        out.push_back(record);
    }
    return out;
}

// Keeps the order in which the part's map is walked. Each path pointer is dereferenced untested,
// so the map must hold no null.
GeometryMap part_geometry_map(const part::PathMap& paths) {
    GeometryMap out;
    out.reserve(paths.size());
    for (const auto& [id, p] : paths)
        out.emplace_back(id.to_string(), path_segment_records(*p));
    return out;
}

void path_geometry_to_json(std::string& out, const std::vector<PathSegmentDto>& segments) {
    json::TextEmitter e(out);
    write_geometry(e, segments);
}

// Writes the ids as keys in the order given and does not merge repeats, so the caller must pass
// each id once. get_project_geometry merges its parts' entries for this reason.
void geometry_map_to_json(std::string& out, const GeometryMap& map) {
    json::TextEmitter e(out);
    e.begin_object();
    for (const auto& [id, segments] : map) {
        e.key(id);
        write_geometry(e, segments);
    }
    e.end_object();
}

ApiResponse list_paths(core::registry::ProjectRegistry& registry, const ApiRequest& request) {
    auto found = support::part_from_path(registry, request);
    if (!found)
        return std::move(found.error());
    // Declared outside the locked block so the records outlive the lock and the JSON is written
    // without holding it.
    std::vector<records::PathDto> dtos;
    {
        // No command is half applied while the paths are read.
        std::shared_lock read(found->session->write_lock);
        dtos = records::path_dtos(found->part->paths());
    }
    std::string body;
    records::path_dtos_to_json(body, dtos);
    return support::json_response(200, std::move(body));
}

// Picks candidates by at most one of three geometric members, narrows them with the optional
// selector, and answers with ids alone, in the order the part returned the candidates.
ApiResponse query_paths(core::registry::ProjectRegistry& registry, const ApiRequest& request) {
    auto found = support::part_from_path(registry, request);
    if (!found)
        return std::move(found.error());
    const part::Part& owner = *found->part;

    // An empty or blank body leaves this an empty object, which sets no filter and so answers with
    // the ids of the part's full path_list().
    Json query = Json::object();
    const std::string text = lib_base::unicode::lossy_utf8(request.body);
    if (!lib_base::unicode::trim_white_space(text).empty()) {
        auto body = support::parse_json_object_body(text);
        if (!body)
            return support::invalid_body_response();
        query = std::move(*body);
    }

    const Json* bbox = present(query, "bbox");
    const Json* inside_of = present(query, "contained_in_path_id");
    const Json* holding = present(query, "contains_path_id");
    // Each test counts as 0 or 1, so bbox together with contains_path_id adds up to 2 and is
    // refused. Members that are null were already dropped by present().
    if (int(bbox != nullptr) + int(inside_of != nullptr) + int(holding != nullptr) > 1)
        return support::validation_refused(
            "at most one of bbox/contained_in_path_id/contains_path_id may be set");

    std::vector<path::PathPtr> candidates;
    if (bbox != nullptr) {
        // The shape is checked before the range, because the range check relies on both corners
        // being there.
        const auto box = query_box(*bbox);
        if (!box)
            return support::validation_refused("bbox requires {min:{x,y,z}, max:{x,y,z}}");
        if (auto out = box_out_of_range(*bbox))
            return support::validation_refused(std::move(*out));
        candidates = owner.paths_in_bounds(*box);
    } else if (inside_of != nullptr) {
        // Looked up on this part alone, so a well-formed id of another part's path is refused like
        // an unknown one.
        const path::PathPtr container = query_path(owner, *inside_of);
        if (!container)
            return support::validation_refused(
                "contained_in_path_id is not a known path on this part");
        candidates = owner.paths_inside(*container);
    } else if (holding != nullptr) {
        const path::PathPtr inner = query_path(owner, *holding);
        if (!inner)
            return support::validation_refused("contains_path_id is not a known path on this part");
        candidates = owner.paths_containing(*inner);
    } else {
        candidates = owner.path_list();
    }

    // Works on top of whichever candidates were chosen above, so a bbox and a selector together
    // keep the paths that satisfy both. Without a selector each candidate passes.
    std::optional<rid_uri::selector::PathSelector> selector;
    if (const Json* value = present(query, "selector")) {
        auto dto = operations::parse_path_selector_value(*value);
        if (!dto)
            return support::validation_refused("selector body shape invalid: " + dto.error());
        selector = operations::path_selector_from_dto(*dto);
    }

    std::string body;
    json::TextEmitter e(body);
    e.begin_object();
    e.key("path_ids");
    e.begin_array();
    for (const auto& candidate : candidates) {
        if (!selector || selector->matches_path(*candidate))
            e.string(candidate->id().to_string());
    }
    e.end_array();
    e.end_object();
    return support::json_response(200, std::move(body));
}

ApiResponse get_path(core::registry::ProjectRegistry& registry, const ApiRequest& request) {
    return with_path(registry, request,
                     [](ProjectSession&, const part::SharedPart&, const path::PathPtr& p) {
                         std::string body;
                         records::path_to_json(body, records::path_dto(*p));
                         return support::json_response(200, std::move(body));
                     });
}

ApiResponse get_path_geometry(core::registry::ProjectRegistry& registry,
                              const ApiRequest& request) {
    // Uses the same segment records and writer as the geometry maps, so a path's geometry has one
    // form whether it is asked for alone or within a part.
    return with_path(registry, request,
                     [](ProjectSession&, const part::SharedPart&, const path::PathPtr& p) {
                         std::string body;
                         path_geometry_to_json(body, path_segment_records(*p));
                         return support::json_response(200, std::move(body));
                     });
}

ApiResponse get_part_geometry(core::registry::ProjectRegistry& registry,
                              const ApiRequest& request) {
    auto found = support::part_from_path(registry, request);
    if (!found)
        return std::move(found.error());
    GeometryMap map;
    {
        std::shared_lock read(found->session->write_lock);
        map = part_geometry_map(found->part->paths());
    }
    return geometry_map_response(map);
}

ApiResponse get_project_geometry(core::registry::ProjectRegistry& registry,
                                 const ApiRequest& request) {
    auto found = support::project_from_path(registry, request);
    if (!found)
        return std::move(found.error());
    GeometryMap map;
    {
        std::shared_lock read(found->session->write_lock);
        // Maps an id's text to its slot in the result. An id met again in a later part replaces
        // the earlier geometry but keeps the first position: parts giving a, b and then b, c yield
        // a, b, c, with b's segments from the second part.
        std::map<std::string, size_t> place;
        for (const auto& each : found->session->project()->parts()) {
            for (auto& entry : part_geometry_map(each->paths())) {
                // map.size() is the slot a new entry is about to take, so the push must follow at
                // once. For an id already known, try_emplace leaves the stored slot as it was.
                const auto [it, fresh] = place.try_emplace(entry.first, map.size());
                if (fresh)
                    map.push_back(std::move(entry));
                else
                    map[it->second].second = std::move(entry.second);
            }
        }
    }
    return geometry_map_response(map);
}

// Checks the body, then the If-Match header, then finds the stored path. Nothing changes until the
// command is applied, so a refusal at any step leaves the project as it was.
ApiResponse rename_path(core::registry::ProjectRegistry& registry, const ApiRequest& request) {
    return with_path(
        registry, request,
        [&](ProjectSession& session, const part::SharedPart& owner,
            const path::PathPtr& p) -> ApiResponse {
            const auto body = support::parse_json_object_body(request.body);
            if (!body)
                return support::invalid_body_response();
            const auto name = body->find("name");
            // The type is tested before get_ref, which would throw on another kind of value.
            // Trimming serves the blank test only: a name sent with spaces around it is passed on
            // with them.
            if (name == body->end() || !name->is_string() ||
                lib_base::unicode::trim_white_space(name->get_ref<const std::string&>()).empty())
                return support::validation_refused("name must be a non-blank string");
            if (auto long_name =
                    support::name_too_long("name", name->get_ref<const std::string&>()))
                return support::validation_refused(*long_name);
            // Comes after the body checks, so a request with both a bad name and a stale revision
            // is told about the name.
            if (auto conflict = support::check_if_match(request.headers, session))
                return std::move(*conflict);
            // p is the path as the addressed part presents it, perhaps through modifiers, so the
            // path to rename is looked up by the same id in the base part. The id was resolved a
            // moment ago, which is why a miss here counts as an internal error and not as a bad
            // request.
            auto stored = base_part_path(owner, p->id());
            if (!stored)
                return support::internal_error_response(
                    request, ServerError::invalid_state("no base path " + p->id().to_string()));
            // The command gets the id of the part named in the request, so the rename event names
            // that part even when the path is stored in a base part beneath it.
            return support::apply_command_and_ack(
                request, session,
                std::make_unique<RenamePathCommand>(name->get<std::string>(), std::move(*stored),
                                                    owner->id()));
        });
}

}  // namespace velloran_server::http::paths
