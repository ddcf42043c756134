/*
 * Writes a project's setup one section at a time, and saves the project. Each setter builds a JSON
 * body and hands it to one shared PUT, which sends it and waits for the replica like other project
 * writes. Keys mostly come from the wire field tables, so that a body and the record it updates
 * agree on names. Saving takes its own path: it posts, reads back a save record and, in the
 * waiting form, then waits on that record's revision.
 */
#include "velloran_client/rest/setup.hpp"

#include <string>
#include <tuple>
#include <utility>

#include "velloran_client/records/project.hpp"
#include "velloran_client/rest/bodies.hpp"
#include "velloran_client/rest/write.hpp"
#include "velloran_wire/project.hpp"
#include "velloran_wire/setup.hpp"

namespace velloran_client::rest {

namespace wire = velloran_wire;

using records::JsonValue;

namespace {

// The key of a setup member, which its route's body carries it under.
template <auto Member>
constexpr std::string_view kSetupKey = wire::setup_field<Member>().name;
using Project = records::ProjectDto;

// A member of a setup record as a body carries it: an unset optional as
// null, a list as an array.
template <class T>
JsonValue setup_body_value(const T& value) {
    // Relies on the value's own conversion to JSON, so a member of another type needs such a
    // conversion or an overload here.
    return value;
}
template <class T>
JsonValue setup_body_value(const std::optional<T>& value) {
    // This overload is more specialised than the plain one, so an optional member lands here
    // without the caller choosing.
    return optional_value(value);
}
template <class T>
JsonValue setup_body_value(const std::vector<T>& values) {
    // Starting from an array keeps an empty list as [] and not null. Elements go through the
    // overloads declared above, so a list of optionals would carry null for the unset ones; moving
    // those overloads below this one would change which is picked.
    JsonValue out = JsonValue::array();
    for (const T& value : values) {
        out.push_back(setup_body_value(value));
    }
    return out;
}

// Every declared field of a record, in order.
template <class R, class Fields>
JsonValue setup_body(const R& record, const Fields& fields) {
    JsonValue out = JsonValue::object();
    // The fold over the comma operator runs from left to right, which is what puts the fields into
    // the body in their declared order. A record member that the field table does not list is not
    // sent.
    std::apply(
        [&](const auto&... field) {
            ((out[std::string(field.info.name)] = setup_body_value(record.*field.member)), ...);
        },
        fields);
    return out;
}

}  // namespace

// The one way out for the setters. For the project "p1" and the section "stock" the path is
// "/projects/p1/setup/stock". The id and section are inserted as they are, so they must already
// fit into a URL path.
ClientResult<uint64_t> put_project_setup(const ProjectScope& scope, std::string_view section,
                                         const JsonValue& body) {
    std::string path = "/projects/";
    path.append(scope.project_id).append("/setup/").append(section);
    return send_project_write(scope, "PUT", path, body);
}

ClientResult<uint64_t> set_machine(const ProjectScope& scope, std::string_view machine_id) {
    return put_project_setup(scope, "machine",
                             object_with(kSetupKey<&Project::machine_id>, std::string(machine_id)));
}

// Uses the same section as the plain machine change; the added "initial" member is all that tells
// the two apart.
ClientResult<uint64_t> set_starting_machine(const ProjectScope& scope,
                                            std::string_view machine_id) {
    JsonValue body = object_with(kSetupKey<&Project::machine_id>, std::string(machine_id));
    body["initial"] = true;
    return put_project_setup(scope, "machine", body);
}

// An unset material still sends its key, with null, so the body states that there is none. The
// work offsets and the notes follow the same rule.
ClientResult<uint64_t> set_material(const ProjectScope& scope,
                                    const std::optional<std::string>& material) {
    return put_project_setup(scope, "material",
                             object_with(kSetupKey<&Project::material>, optional_value(material)));
}

ClientResult<uint64_t> set_stock(const ProjectScope& scope, const records::Vec3& size) {
    // The vector is the whole body here, not a member under a setup key as in most other setters.
    return put_project_setup(scope, "stock", vec3_value(size));
}

ClientResult<uint64_t> set_xy_zero(const ProjectScope& scope, double x, double y) {
    JsonValue body = JsonValue::object();
    // Both coordinates stand at the top level under literal keys, and are sent together even if
    // only one has changed.
    body["x"] = x;
    body["y"] = y;
    return put_project_setup(scope, "xy-zero", body);
}

ClientResult<uint64_t> set_clearance(const ProjectScope& scope, double clearance) {
    return put_project_setup(scope, "clearance",
                             object_with(kSetupKey<&Project::clearance>, clearance));
}

ClientResult<uint64_t> set_safe_z(const ProjectScope& scope, double safe_z) {
    return put_project_setup(scope, "safe-z", object_with(kSetupKey<&Project::safe_z>, safe_z));
}

ClientResult<uint64_t> set_skim_lifts(const ProjectScope& scope, bool skim_lifts) {
    return put_project_setup(scope, "skim-lifts",
                             object_with(kSetupKey<&Project::skim_lifts>, skim_lifts));
}

ClientResult<uint64_t> set_work_offset(const ProjectScope& scope,
                                       const std::optional<std::string>& offset) {
    return put_project_setup(scope, "work-offset",
                             object_with(kSetupKey<&Project::work_offset>, optional_value(offset)));
}

ClientResult<uint64_t> set_back_work_offset(const ProjectScope& scope,
                                            const std::optional<std::string>& offset) {
    return put_project_setup(
        scope, "back-work-offset",
        object_with(kSetupKey<&Project::back_work_offset>, optional_value(offset)));
}

// The value is passed on as given, so the caller is responsible for its shape.
ClientResult<uint64_t> set_two_sided(const ProjectScope& scope, const JsonValue& two_sided) {
    return put_project_setup(scope, "two-sided",
                             object_with(kSetupKey<&Project::two_sided>, two_sided));
}

ClientResult<uint64_t> set_keep_outs(const ProjectScope& scope,
                                     const std::vector<records::KeepOutDto>& keep_outs) {
    // The body carries the complete list, so a caller that changes one area must pass the others
    // too. An empty vector is sent as [].
    JsonValue list = JsonValue::array();
    for (const records::KeepOutDto& keep_out : keep_outs) {
        list.push_back(keep_out_value(keep_out));
    }
    return put_project_setup(scope, "keep-outs",
                             object_with(kSetupKey<&Project::keep_outs>, std::move(list)));
}

ClientResult<uint64_t> set_waste_areas(const ProjectScope& scope,
                                       const std::vector<records::WasteAreaDto>& waste_areas) {
    // Built like the keep-outs: the full list goes out, and an empty one is sent as [] and not
    // left out.
    JsonValue list = JsonValue::array();
    for (const records::WasteAreaDto& area : waste_areas) {
        list.push_back(waste_area_value(area));
    }
    return put_project_setup(scope, "waste-areas",
                             object_with(kSetupKey<&Project::waste_areas>, std::move(list)));
}

ClientResult<uint64_t> set_notes(const ProjectScope& scope,
                                 const std::optional<std::string>& notes) {
    return put_project_setup(scope, "notes",
                             object_with(kSetupKey<&Project::notes>, optional_value(notes)));
}

// The key comes from the summary fields, not from the setup fields the other setters use.
ClientResult<uint64_t> rename_project(const ProjectScope& scope, std::string_view name) {
    return put_project_setup(
        scope, "name", object_with(wire::summary_field<&Project::name>().name, std::string(name)));
}

ClientResult<uint64_t> set_project_entry_strategy(const ProjectScope& scope,
                                                  const records::EntryStrategyDto& strategy) {
    // The record is wrapped under a literal "strategy" key, whereas the optimization config below
    // is sent unwrapped.
    return put_project_setup(scope, "entry-strategy",
                             object_with("strategy", entry_strategy_value(strategy)));
}

ClientResult<uint64_t> set_optimization(const ProjectScope& scope,
                                        const records::OptimizationConfigDto& config) {
    return put_project_setup(scope, "optimization", optimization_value(config));
}

// The wire table decides which members are sent and under which names, so a new member of the
// record reaches the server only once that table lists it.
JsonValue keep_out_value(const records::KeepOutDto& keep_out) {
    return setup_body(keep_out, wire::keep_out_fields<records::KeepOutDto>());
}

JsonValue waste_area_value(const records::WasteAreaDto& area) {
    return setup_body(area, wire::waste_area_fields<records::WasteAreaDto>());
}

// Its result is used directly as a request body, so the names in the wire table become top-level
// keys.
JsonValue optimization_value(const records::OptimizationConfigDto& config) {
    return setup_body(config, wire::optimization_fields<records::OptimizationConfigDto>());
}

const records::RecordSpec& record_spec(std::type_identity<SaveResponse>) {
    static constexpr records::FieldSpec kFields[] = {
        records::field<&SaveResponse::path>("path"),
        records::field<&SaveResponse::revision>("revision"),
    };
    static constexpr records::RecordSpec kSpec{"SaveResponse", "struct SaveResponse", kFields};
    return kSpec;
}

ClientResult<SaveResponse> post_save_project(const ApiClient& client, std::string_view project_id,
                                             const std::optional<std::string>& target,
                                             bool overwrite) {
    // Without a target the request has no body at all, and the overwrite choice is then not sent
    // either. It counts only together with a path.
    std::optional<JsonValue> body;
    if (target) {
        body = JsonValue::object();
        (*body)["path"] = *target;
        (*body)["overwrite"] = overwrite;
    }
    auto request =
        new_write_request(client, "POST", "/projects/" + std::string(project_id) + ":save", body);
    // Building the request can itself fail; that error is returned before anything is sent.
    if (!request) {
        return std::unexpected(std::move(request.error()));
    }
    auto response = send_with_retries(client, *request);
    if (!response) {
        return std::unexpected(std::move(response.error()));
    }
    return read_record_answer<SaveResponse>(*response);
}

ClientResult<uint64_t> save_project_and_wait(const ProjectScope& scope,
                                             const std::optional<std::string>& target) {
    // Overwrite is fixed to true, so a given target replaces a file already there without asking.
    // Callers that need the choice must use the plain save.
    auto saved = post_save_project(scope.client, scope.project_id, target, true);
    if (!saved) {
        return std::unexpected(std::move(saved.error()));
    }
    // The save is done on the server by now, so an error from this wait concerns the replica and
    // not the saved file.
    return finish_project_write(scope, saved->revision);
}

}  // namespace velloran_client::rest
