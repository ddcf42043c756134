#pragma once
// The parts of an open project over the server: importing a drawing or PCB
// file as a new part, the modifier layers that move, turn, scale or mirror a
// whole part, deleting parts, and the edits of single paths. Ids go into
// paths as given, unescaped: they come from the server's own records.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "velloran_client/records/field.hpp"
#include "velloran_client/records/part.hpp"
#include "velloran_client/records/path.hpp"
#include "velloran_client/rest/client.hpp"
#include "velloran_client/rest/project_write.hpp"
#include "velloran_client/rest/request.hpp"
#include "velloran_client/rest/write.hpp"

namespace velloran_client::rest {

// "/projects/{project_id}/parts/{part_id}".
std::string part_path(std::string_view project_id, std::string_view part_id);
// part_path + "/paths/{path_id}".
std::string path_item_path(std::string_view project_id, std::string_view part_id,
                           std::string_view path_id);

// Where the server finds the document: a file it can read itself, or the
// whole text inline (for a caller that shares no file system with it).
struct ImportSource {
    enum class Form : uint8_t { Path, Content };
    Form form = Form::Path;
    std::string text;

    static ImportSource file(std::string path) { return {Form::Path, std::move(path)}; }
    static ImportSource content(std::string text) { return {Form::Content, std::move(text)}; }
};

struct ImportOptions {
    std::optional<int64_t> expected_revision;  // sent as If-Match
    std::optional<std::string> name;           // the part's name
    // STEP: "HORIZONTAL_FLATS_BY_Z", "ALL_PLANAR_FACES" or "OUTLINE_ONLY".
    std::optional<std::string> contour_mode;
    // Keep the file's coordinates instead of moving the part to the origin.
    bool preserve_position = false;
    // SVG: one part per top-level group.
    bool split_top_level_groups = false;
};

// The suffixes after "parts:".
inline constexpr std::string_view kImportDxf = "import-dxf";
inline constexpr std::string_view kImportSvg = "import-svg";
inline constexpr std::string_view kImportStep = "import-step";
inline constexpr std::string_view kImportGerber = "import-gerber";
inline constexpr std::string_view kImportExcellon = "import-excellon";

// The source member, then "name", "preserve_position", "split_top_level_groups"
// and "contour_mode", each only when given or set.
records::JsonValue part_import_body(const ImportSource& source, const ImportOptions& options);

// POST /projects/{project_id}/parts:<kind>: the revision the import reached
// and the reader's warnings (a face skipped, a curve approximated).
[[nodiscard]] ClientResult<RevisionAck> request_part_import(const ProjectScope& scope,
                                                            std::string_view kind,
                                                            const ImportSource& source,
                                                            const ImportOptions& options = {});
// The imports with their result, each found through the replica's log of
// created entities once the replica has applied the acknowledged revision;
// the answer's warnings are appended to `warnings` when it is given:
// a drawing of `kind` ("import-dxf", "import-svg", "import-step") without
// options, as one new part;
[[nodiscard]] ClientResult<records::PartStateDto> import_part(
    const project::ProjectReplica& replica, std::string_view kind, const ImportSource& source,
    std::vector<std::string>* warnings = nullptr);
// a Gerber layer, or an Excellon drill file when `drill` is set;
[[nodiscard]] ClientResult<records::PartStateDto> import_pcb_part(
    const project::ProjectReplica& replica, const ImportSource& source, bool drill,
    std::vector<std::string>* warnings = nullptr);
// an SVG drawing split into one part per top-level group: every part the
// import created, in the order of their revisions.
[[nodiscard]] ClientResult<std::vector<records::PartStateDto>> import_svg_split(
    const project::ProjectReplica& replica, const ImportSource& source,
    std::vector<std::string>* warnings = nullptr);

// The member "axis" of a modifier body.
void write_axis_field(records::JsonValue& object, records::FlipAxis axis);
// "type", "label", "enabled"; then each optional member only when given, a
// pivot always with its three members ("anchor", "x", "y", null when unset).
records::JsonValue part_modifier_body(const records::PartModifierDto& modifier);

// A modifier layer written with the caller's method and path; none for an
// empty 2xx answer.
[[nodiscard]] ClientResult<std::optional<RevisionAck>> send_part_modifier(
    const ApiClient& client, std::string_view method, std::string_view path,
    const records::PartModifierDto& modifier);

// POST part/modifiers: a new top layer.
[[nodiscard]] ClientResult<uint64_t> push_part_modifier(const ProjectScope& scope,
                                                        std::string_view part_id,
                                                        const records::PartModifierDto& modifier);
// PATCH part/modifiers/<index>, the layer from 0 at the bottom.
[[nodiscard]] ClientResult<uint64_t> update_part_modifier(const ProjectScope& scope,
                                                          std::string_view part_id, size_t index,
                                                          const records::PartModifierDto& modifier);
// DELETE part/modifiers/<index>.
[[nodiscard]] ClientResult<uint64_t> remove_part_modifier(const ProjectScope& scope,
                                                          std::string_view part_id, size_t index);
[[nodiscard]] ClientResult<uint64_t> delete_part(const ProjectScope& scope,
                                                 std::string_view part_id);
[[nodiscard]] ClientResult<uint64_t> rename_path(const ProjectScope& scope,
                                                 std::string_view part_id, std::string_view path_id,
                                                 std::string_view name);
// PUT path/modifiers: the path's dogbone layers, bottom first.
[[nodiscard]] ClientResult<uint64_t> set_path_modifiers(
    const ProjectScope& scope, std::string_view part_id, std::string_view path_id,
    const std::vector<records::PathModifierDto>& modifiers);

}  // namespace velloran_client::rest
