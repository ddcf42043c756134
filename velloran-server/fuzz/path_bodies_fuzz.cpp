// libFuzzer harness of the geometry routes' body readers: the dogbone layer
// of a path, a path's layer stack, the batch of stacks, the path query, a
// part modifier pushed or replaced at an index (and removed there), a path
// rename and a path group made or given a member. The first byte picks the
// route (and for the single-path routes the path); for the index routes
// the text up to the first line feed is the index; the rest is the body.
//
// Oracles: every answer is 200 or a refusal with its code and message; a
// refusal leaves the revision, the undo history and every record of the
// project as they were; an accepted write is one step whose undo gives
// back every record; a query answers the part's own paths in map order,
// all of them when it names no filter. Layers read from a body and written
// as their records read back as the same records.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "lib_base/uuid.hpp"
#include "rid_uri/part/base_part.hpp"
#include "rid_uri/part/path_group.hpp"
#include "rid_uri/path/path.hpp"
#include "rid_uri/project/project.hpp"
#include "route_fuzz.hpp"
#include "velloran_server/core/registry/project_registry.hpp"
#include "velloran_server/http/paths/part_modifiers.hpp"
#include "velloran_server/http/paths/path_groups.hpp"
#include "velloran_server/http/paths/path_modifiers.hpp"
#include "velloran_server/http/paths/path_routes.hpp"
#include "velloran_server/http/support/commands.hpp"
#include "velloran_server/http/support/request.hpp"
#include "velloran_server/records/part_builders.hpp"
#include "velloran_server/records/part_record.hpp"

namespace {

namespace fuzz = velloran_server::fuzz;
namespace paths = velloran_server::http::paths;
namespace records = velloran_server::records;
namespace part = rid_uri::part;
namespace path = rid_uri::path;
using fuzz::Json;
using rid_uri::Point3D;
using velloran_server::server::ApiRequest;
using velloran_server::server::ApiResponse;
using velloran_server::server::Method;

constexpr std::string_view kHarness = "path_bodies_fuzz";

// Paths of the plate, in map order ("f…" first: its first half is negative).
constexpr const char* kPathIds[] = {
    "f0000000-0000-4000-8000-000000000001",  // a closed square
    "00000000-0000-4000-8000-000000000002",  // a closed square inside it
    "10000000-0000-4000-8000-000000000003",  // an open line
    "20000000-0000-4000-8000-000000000004",  // a full circle
};
constexpr const char* kPlate = "40000000-0000-4000-8000-000000000006";
constexpr const char* kLayered = "50000000-0000-4000-8000-000000000007";
constexpr const char* kLayeredPath = "30000000-0000-4000-8000-000000000005";
constexpr const char* kGroup = "60000000-0000-4000-8000-000000000008";

lib_base::Uuid uuid(const char* text) {
    return *lib_base::Uuid::parse(text);
}

path::PathPtr base_path(const char* id, path::SegmentList segments, bool closed) {
    return std::make_shared<path::BasePath>(path::BasePath(
        uuid(id), std::string("p"), std::make_shared<path::SegmentList>(std::move(segments)),
        std::make_shared<path::AttributeMap>(path::AttributeMap{{"layer", "copper"}}), closed));
}

path::PathPtr square(const char* id, double x0, double y0, double side) {
    const Point3D corners[] = {
        {x0, y0, 0}, {x0 + side, y0, 0}, {x0 + side, y0 + side, 0}, {x0, y0 + side, 0}};
    path::SegmentList segments;
    for (size_t i = 0; i < 4; ++i)
        segments.push_back(path::PathSegment::line(corners[i], corners[(i + 1) % 4]));
    return base_path(id, std::move(segments), true);
}

struct Fixture {
    std::shared_ptr<velloran_server::core::registry::ProjectRegistry> registry =
        std::make_shared<velloran_server::core::registry::ProjectRegistry>(30000);
    std::shared_ptr<velloran_server::core::session::ProjectSession> session;
    std::string id;

    Fixture() {
        auto project =
            rid_uri::project::Project::create("Fuzz", "Oak", rid_uri::project::Vec3{300, 200, 12},
                                              rid_uri::project::Machine::create("M"));
        part::PathMap plate;
        const Point3D start{55, 50, 0};
        for (auto p :
             {square(kPathIds[0], 0, 0, 100), square(kPathIds[1], 10, 10, 10),
              base_path(kPathIds[2], {path::PathSegment::line({200, 0, 0}, {210, 0, 0})}, false),
              base_path(kPathIds[3],
                        {path::PathSegment::arc_from_end_points(start, start, {50, 50, 0}, false)},
                        true)})
            plate.emplace(p->id(), p);
        auto base = std::make_shared<part::BasePart>(uuid(kPlate), "plate", plate);
        base->add_path_group(std::make_shared<part::PathGroup>(uuid(kGroup), "group"));
        project->add_part(base);
        part::PathMap other;
        other.emplace(uuid(kLayeredPath), square(kLayeredPath, 500, 500, 10));
        project->add_part(std::make_shared<part::BasePart>(uuid(kLayered), "layered", other));
        auto registered = registry->register_new_project(project);
        id = registered.id;
        session = registered.session;
        // Two layers on the second part, so that the index routes find some.
        for (const char* layer : {R"({"type":"transform","scale":2,"translate_x":3,"rotation":30})",
                                  R"({"type":"flip","axis":"X","pivot":{"anchor":"TOP_LEFT"}})"}) {
            const auto pushed = paths::push_part_modifier(
                *registry, fuzz::route_request(Method::Post, id, layer, {{"partId", kLayered}}));
            fuzz::require(pushed.status == 200, kHarness, "the fixture's layer: " + pushed.body);
        }
    }

    // Every record a client can read of the project's parts and paths, the
    // parts in list order or (`by_id`) in id order: a part modifier edit
    // and its undo each move the part last.
    std::string records_text(bool by_id = false) const {
        std::string text;
        std::shared_lock read(session->write_lock);
        auto parts = session->project()->parts();
        if (by_id)
            std::sort(parts.begin(), parts.end(),
                      [](const auto& a, const auto& b) { return a->id() < b->id(); });
        for (const auto& each : parts) {
            records::part_to_json(text, records::part_record(*each, std::nullopt));
            records::path_dtos_to_json(text, records::path_dtos(each->paths()));
        }
        paths::geometry_map_to_json(text, [&] {
            paths::GeometryMap map;
            for (const auto& each : parts) {
                for (auto& entry : paths::part_geometry_map(each->paths()))
                    map.push_back(std::move(entry));
            }
            return map;
        }());
        return text;
    }

    size_t undo_depth() const {
        std::shared_lock read(session->write_lock);
        return session->history.undo.size();
    }
};

Fixture& fixture() {
    static Fixture instance;
    return instance;
}

enum class Route : uint8_t {
    SetModifier,
    SetModifiers,
    SetModifiersBatch,
    Query,
    PushPartModifier,
    UpdatePartModifier,
    RemovePartModifier,
    RenamePath,
    CreatePathGroup,
    AddPathToGroup,
    Count
};

bool is_write(Route route) {
    return route != Route::Query;
}

// A part layer read from a body, written as its record and read again,
// gives the same record.
void check_part_modifier_round_trip(std::string_view body) {
    const auto record = paths::read_part_modifier_body(body);
    if (!record)
        return;
    records::PartDto holder;
    holder.modifier = *record;
    const Json written = records::part_to_value(holder)["modifier"];
    const auto again = paths::read_part_modifier_body(written.dump());
    fuzz::require(again.has_value(), kHarness,
                  "a written part layer does not read: " + written.dump());
    holder.modifier = *again;
    fuzz::require(records::part_to_value(holder)["modifier"] == written, kHarness,
                  "a part layer reads back as another: " + written.dump());
}

// The same for a dogbone layer.
void check_path_modifier_round_trip(std::string_view body) {
    const auto object = velloran_server::http::support::parse_json_object_body(body);
    if (!object)
        return;
    const auto modifier = paths::parse_path_modifier(*object);
    if (!modifier) {
        fuzz::require(!modifier.error().empty(), kHarness, "a dogbone refusal without a message");
        return;
    }
    records::PathDto holder;
    holder.id = kPathIds[0];
    holder.modifier = *modifier;
    const Json written = records::path_to_value(holder)["modifier"];
    const auto again = paths::parse_path_modifier(written);
    fuzz::require(again.has_value(), kHarness,
                  "a written dogbone layer does not read: " + written.dump());
    holder.modifier = *again;
    fuzz::require(records::path_to_value(holder)["modifier"] == written, kHarness,
                  "a dogbone layer reads back as another: " + written.dump());
}

// The query's ids are the plate's own, in map order, all of them when the
// body names no filter.
void check_query_answer(std::string_view body, const ApiResponse& answer) {
    const Json ids = Json::parse(answer.body, nullptr, false);
    fuzz::require(!ids.is_discarded() && ids.contains("path_ids") && ids["path_ids"].is_array(),
                  kHarness, "a query answer without path_ids: " + answer.body);
    size_t next = 0;
    for (const Json& id : ids["path_ids"]) {
        while (next < std::size(kPathIds) && id != kPathIds[next])
            ++next;
        fuzz::require(next < std::size(kPathIds), kHarness,
                      "a query answer out of map order or of another part: " + answer.body);
        ++next;
    }
    const auto query = velloran_server::http::support::parse_json_object_body(body);
    const bool no_filter = query && !query->contains("bbox") &&
                           !query->contains("contained_in_path_id") &&
                           !query->contains("contains_path_id") && !query->contains("selector");
    if (no_filter)
        fuzz::require(ids["path_ids"].size() == std::size(kPathIds), kHarness,
                      "a query without a filter left paths out: " + answer.body);
}

ApiResponse call(Route route, uint8_t pick, std::string_view rest) {
    Fixture& f = fixture();
    const char* path_id = kPathIds[pick % std::size(kPathIds)];
    std::string body(rest);
    switch (route) {
        case Route::SetModifier:
            return paths::set_path_modifier(
                *f.registry, fuzz::route_request(Method::Put, f.id, body,
                                                 {{"partId", kPlate}, {"pathId", path_id}}));
        case Route::SetModifiers:
            return paths::set_path_modifiers(
                *f.registry, fuzz::route_request(Method::Put, f.id, body,
                                                 {{"partId", kPlate}, {"pathId", path_id}}));
        case Route::SetModifiersBatch:
            return paths::set_path_modifiers_batch(*f.registry,
                                                   fuzz::route_request(Method::Post, f.id, body));
        case Route::Query:
            return paths::query_paths(
                *f.registry, fuzz::route_request(Method::Post, f.id, body, {{"partId", kPlate}}));
        case Route::PushPartModifier:
            return paths::push_part_modifier(
                *f.registry, fuzz::route_request(Method::Post, f.id, body,
                                                 {{"partId", pick % 2 == 0 ? kPlate : kLayered}}));
        case Route::UpdatePartModifier:
        case Route::RemovePartModifier: {
            const size_t line = rest.find('\n');
            const std::string index(rest.substr(0, line));
            body =
                line == std::string_view::npos ? std::string() : std::string(rest.substr(line + 1));
            const auto request = fuzz::route_request(
                route == Route::UpdatePartModifier ? Method::Patch : Method::Delete, f.id, body,
                {{"partId", kLayered}, {"index", index}});
            return route == Route::UpdatePartModifier
                       ? paths::update_part_modifier(*f.registry, request)
                       : paths::remove_part_modifier(*f.registry, request);
        }
        case Route::RenamePath:
            return paths::rename_path(
                *f.registry, fuzz::route_request(Method::Post, f.id, body,
                                                 {{"partId", kPlate}, {"pathId", path_id}}));
        case Route::CreatePathGroup:
            return paths::create_path_group(
                *f.registry, fuzz::route_request(Method::Post, f.id, body, {{"partId", kPlate}}));
        case Route::AddPathToGroup:
            return paths::add_path_to_path_group(
                *f.registry, fuzz::route_request(Method::Post, f.id, body,
                                                 {{"partId", kPlate}, {"groupId", kGroup}}));
        case Route::Count:
            break;
    }
    fuzz::broken(kHarness, "no such route");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const auto route = static_cast<Route>(data[0] % static_cast<uint8_t>(Route::Count));
    const uint8_t pick = static_cast<uint8_t>(data[0] / static_cast<uint8_t>(Route::Count));
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);

    check_part_modifier_round_trip(rest);
    check_path_modifier_round_trip(rest);

    Fixture& f = fixture();
    const int64_t revision = f.session->revision();
    const size_t depth = f.undo_depth();
    const std::string before = f.records_text();
    const std::string before_by_id = f.records_text(true);
    const ApiResponse answer = call(route, pick, rest);
    if (answer.status != 200) {
        fuzz::require_refusal(kHarness, answer);
        fuzz::require(f.session->revision() == revision && f.undo_depth() == depth, kHarness,
                      "a refusal moved the revision or the history: " + answer.body);
        fuzz::require(f.records_text() == before, kHarness,
                      "a refusal changed the project: " + answer.body);
        return 0;
    }
    if (!is_write(route)) {
        check_query_answer(rest, answer);
        fuzz::require(f.session->revision() == revision && f.records_text() == before, kHarness,
                      "a query changed the project");
        return 0;
    }
    if (f.undo_depth() == depth) {
        // An answer without a step (a member already there) changes nothing.
        fuzz::require(f.session->revision() == revision && f.records_text() == before, kHarness,
                      "an answer without a step changed the project: " + answer.body);
        return 0;
    }
    fuzz::require(f.undo_depth() == depth + 1, kHarness, "a write made more than one step");
    const auto undone = velloran_server::http::support::undo_last_command(*f.session);
    fuzz::require(undone.has_value(), kHarness, "an accepted write does not undo");
    fuzz::require(f.records_text(true) == before_by_id, kHarness,
                  "an undone write left the project changed: " + std::string(rest));
    return 0;
}
