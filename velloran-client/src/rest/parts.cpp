/*
 * Imports parts into a project and edits their modifiers and paths, sending each change as a
 * project write that yields a revision. The import functions record the replica's revision, send
 * the source, then look in the replica for the part or parts that appeared up to the acknowledged
 * revision. Warnings from the server are appended to a vector the caller may supply. Modifier
 * edits share one body builder, and their paths are built up from part_path.
 */
#include "velloran_client/rest/parts.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

#include "velloran_client/project/replica.hpp"
#include "velloran_client/rest/bodies.hpp"

namespace velloran_client::rest {

namespace {

using records::JsonValue;

// Writes the three keys whether or not they are set, so a pivot is sent as a complete object. Both
// arms for the anchor are wrapped in JsonValue because a name and a null have no common type
// otherwise.
JsonValue pivot_value(const records::PivotDto& pivot) {
    JsonValue out = JsonValue::object();
    out["anchor"] =
        pivot.anchor ? JsonValue(records::to_string(*pivot.anchor)) : JsonValue(nullptr);
    out["x"] = optional_value(pivot.x);
    out["y"] = optional_value(pivot.y);
    return out;
}

// The markers become an array even when there are none. Style and cut side go out as the names
// that to_string gives them, not as numbers.
JsonValue path_modifier_value(const records::PathModifierDto& modifier) {
    JsonValue markers = JsonValue::array();
    for (const records::Vec3& marker : modifier.corner_markers) {
        markers.push_back(vec3_value(marker));
    }
    JsonValue out = JsonValue::object();
    out["style"] = records::to_string(modifier.style);
    out["diameter"] = modifier.diameter;
    out["cut_side"] = records::to_string(modifier.cut_side);
    out["fillet_ratio"] = modifier.fillet_ratio;
    out["corner_markers"] = std::move(markers);
    return out;
}

// A modifier is addressed by its position in the part's list and not by an id, so the index has to
// match the list as the server holds it: index 0 of part "a" in "p1" is
// "/projects/p1/parts/a/modifiers/0".
std::string modifier_path(std::string_view project_id, std::string_view part_id, size_t index) {
    return part_path(project_id, part_id) + "/modifiers/" + std::to_string(index);
}

}  // namespace

std::string part_path(std::string_view project_id, std::string_view part_id) {
    std::string path = "/projects/";
    path.append(project_id).append("/parts/").append(part_id);
    return path;
}

std::string path_item_path(std::string_view project_id, std::string_view part_id,
                           std::string_view path_id) {
    return part_path(project_id, part_id) + "/paths/" + std::string(path_id);
}

// The source text goes under exactly one key, chosen by its form: "content" for the data itself,
// otherwise "path". Unset options are left out. expected_revision is not part of the body;
// request_part_import passes it to the sender separately.
JsonValue part_import_body(const ImportSource& source, const ImportOptions& options) {
    JsonValue out = JsonValue::object();
    out[source.form == ImportSource::Form::Content ? "content" : "path"] = source.text;
    if (options.name) {
        out["name"] = *options.name;
    }
    // False is the server's default for both flags, and stays unsaid.
    if (options.preserve_position) {
        out["preserve_position"] = true;
    }
    if (options.split_top_level_groups) {
        out["split_top_level_groups"] = true;
    }
    if (options.contour_mode) {
        out["contour_mode"] = *options.contour_mode;
    }
    return out;
}

// The kind is joined with a colon as an action on the parts collection. The full acknowledgement
// is returned because the import functions need its warnings as well as its revision.
ClientResult<RevisionAck> request_part_import(const ProjectScope& scope, std::string_view kind,
                                              const ImportSource& source,
                                              const ImportOptions& options) {
    std::string path = "/projects/";
    path.append(scope.project_id).append("/parts:").append(kind);
    return send_project_write_for_ack(scope, "POST", path, part_import_body(source, options),
                                      options.expected_revision);
}

namespace {

// The acknowledged revision, the answer's warnings handed to the caller
// that asked for them.
ClientResult<int64_t> imported_revision(ClientResult<RevisionAck> answer,
                                        std::vector<std::string>* warnings) {
    if (!answer) {
        return std::unexpected(std::move(answer.error()));
    }
    // A null pointer means the caller does not want the warnings. Otherwise they are added behind
    // whatever the vector already holds, so one vector can gather the warnings of several imports.
    // A failed request leaves it untouched.
    if (warnings) {
        std::ranges::move(answer->warnings, std::back_inserter(*warnings));
    }
    return replica_revision_of(answer->revision);
}

}  // namespace

// Returns the one part the import created, as the replica holds it. The warnings are handed over
// before the search, so the caller has them whatever the search returns.
ClientResult<records::PartStateDto> import_part(const project::ProjectReplica& replica,
                                                std::string_view kind, const ImportSource& source,
                                                std::vector<std::string>* warnings) {
    // Has to come before the request, so that revision_before marks the state without the new
    // part.
    const CreatingWrite write = begin_creating_write(replica);
    auto revision = imported_revision(request_part_import(write.scope, kind, source), warnings);
    if (!revision) {
        return std::unexpected(std::move(revision.error()));
    }
    return project::find_created_part(write.replica, write.revision_before, *revision);
}

// The drill flag selects only the import kind: true reads the source as Excellon, false as Gerber.
ClientResult<records::PartStateDto> import_pcb_part(const project::ProjectReplica& replica,
                                                    const ImportSource& source, bool drill,
                                                    std::vector<std::string>* warnings) {
    return import_part(replica, drill ? kImportExcellon : kImportGerber, source, warnings);
}

// One SVG can yield several parts here, one reason this does not go through import_part: that
// passes no options and looks for a single part.
ClientResult<std::vector<records::PartStateDto>> import_svg_split(
    const project::ProjectReplica& replica, const ImportSource& source,
    std::vector<std::string>* warnings) {
    const CreatingWrite write = begin_creating_write(replica);
    ImportOptions options;
    options.split_top_level_groups = true;
    auto revision =
        imported_revision(request_part_import(write.scope, kImportSvg, source, options), warnings);
    if (!revision) {
        return std::unexpected(std::move(revision.error()));
    }
    // Gathers the parts created between the two revisions, where import_part asks for one.
    return project::collect_created_parts(write.replica, write.revision_before, *revision);
}

void write_axis_field(JsonValue& object, records::FlipAxis axis) {
    object["axis"] = records::to_string(axis);
}

// Type, label and enabled are always written, the rest only when set. The tests ask whether a
// value is present, not whether it is non-zero, so a translate_x of 0 is still sent. The same body
// serves both adding and updating a modifier.
JsonValue part_modifier_body(const records::PartModifierDto& modifier) {
    JsonValue out = JsonValue::object();
    out["type"] = modifier.type;
    out["label"] = modifier.label;
    out["enabled"] = modifier.enabled;
    if (modifier.translate_x) {
        out["translate_x"] = *modifier.translate_x;
    }
    if (modifier.translate_y) {
        out["translate_y"] = *modifier.translate_y;
    }
    if (modifier.scale) {
        out["scale"] = *modifier.scale;
    }
    if (modifier.rotation) {
        out["rotation"] = *modifier.rotation;
    }
    if (modifier.pivot) {
        out["pivot"] = pivot_value(*modifier.pivot);
    }
    if (modifier.axis) {
        write_axis_field(out, *modifier.axis);
    }
    return out;
}

// Leaves the method and path to the caller, which is how push and update share it: POST to the
// list adds a modifier, PATCH to an index changes one.
ClientResult<std::optional<RevisionAck>> send_part_modifier(
    const ApiClient& client, std::string_view method, std::string_view path,
    const records::PartModifierDto& modifier) {
    return send_write_for_ack(client, method, path, part_modifier_body(modifier));
}

ClientResult<uint64_t> push_part_modifier(const ProjectScope& scope, std::string_view part_id,
                                          const records::PartModifierDto& modifier) {
    return finish_project_write(
        scope, send_part_modifier(scope.client, "POST",
                                  part_path(scope.project_id, part_id) + "/modifiers", modifier));
}

// Although this is a PATCH, type, label and enabled are sent each time, so the caller must pass
// their current values and not just the field that changed.
ClientResult<uint64_t> update_part_modifier(const ProjectScope& scope, std::string_view part_id,
                                            size_t index,
                                            const records::PartModifierDto& modifier) {
    return finish_project_write(
        scope, send_part_modifier(scope.client, "PATCH",
                                  modifier_path(scope.project_id, part_id, index), modifier));
}

// Names the modifier by index alone and sends no body, so nothing in the request says which
// modifier the caller expected to find there.
ClientResult<uint64_t> remove_part_modifier(const ProjectScope& scope, std::string_view part_id,
                                            size_t index) {
    return send_project_write(scope, "DELETE", modifier_path(scope.project_id, part_id, index),
                              std::nullopt);
}

ClientResult<uint64_t> delete_part(const ProjectScope& scope, std::string_view part_id) {
    return send_project_write(scope, "DELETE", part_path(scope.project_id, part_id), std::nullopt);
}

// Uses POST to a "rename" segment below the path, with the new name as the body's only key.
ClientResult<uint64_t> rename_path(const ProjectScope& scope, std::string_view part_id,
                                   std::string_view path_id, std::string_view name) {
    JsonValue body = JsonValue::object();
    body["name"] = std::string(name);
    return send_project_write(scope, "POST",
                              path_item_path(scope.project_id, part_id, path_id) + "/rename",
                              std::move(body));
}

// Sends the complete list in one PUT, in the order given. An empty vector is sent as an empty
// "modifiers" array, not as a missing key.
ClientResult<uint64_t> set_path_modifiers(const ProjectScope& scope, std::string_view part_id,
                                          std::string_view path_id,
                                          const std::vector<records::PathModifierDto>& modifiers) {
    JsonValue list = JsonValue::array();
    for (const records::PathModifierDto& modifier : modifiers) {
        list.push_back(path_modifier_value(modifier));
    }
    JsonValue body = JsonValue::object();
    body["modifiers"] = std::move(list);
    return send_project_write(scope, "PUT",
                              path_item_path(scope.project_id, part_id, path_id) + "/modifiers",
                              std::move(body));
}

}  // namespace velloran_client::rest
