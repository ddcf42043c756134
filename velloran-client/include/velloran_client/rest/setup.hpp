#pragma once
// A project's setup written section by section (one PUT per section with a
// small body) and saving the project to its file, in place or under a new
// path. Ids go into paths as given, unescaped.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "velloran_client/records/field.hpp"
#include "velloran_client/records/group.hpp"
#include "velloran_client/records/path_ref.hpp"
#include "velloran_client/records/setup.hpp"
#include "velloran_client/rest/client.hpp"
#include "velloran_client/rest/project_write.hpp"
#include "velloran_client/rest/request.hpp"

namespace velloran_client::rest {

// PUT /projects/{project_id}/setup/<section> with the body, no If-Match:
// the revision the section's write reached.
[[nodiscard]] ClientResult<uint64_t> put_project_setup(const ProjectScope& scope,
                                                       std::string_view section,
                                                       const records::JsonValue& body);

// The window's sections, each with the body it builds.
[[nodiscard]] ClientResult<uint64_t> set_machine(const ProjectScope& scope,
                                                 std::string_view machine_id);
// The machine a project starts with ("initial": true): an untouched project
// takes it with no undo entry and stays unmodified, any other as an edit.
[[nodiscard]] ClientResult<uint64_t> set_starting_machine(const ProjectScope& scope,
                                                          std::string_view machine_id);
// None: no material.
[[nodiscard]] ClientResult<uint64_t> set_material(const ProjectScope& scope,
                                                  const std::optional<std::string>& material);
// Width, depth and height, mm.
[[nodiscard]] ClientResult<uint64_t> set_stock(const ProjectScope& scope,
                                               const records::Vec3& size);
// From the stock's front-left corner, mm.
[[nodiscard]] ClientResult<uint64_t> set_xy_zero(const ProjectScope& scope, double x, double y);
[[nodiscard]] ClientResult<uint64_t> set_clearance(const ProjectScope& scope, double clearance);
[[nodiscard]] ClientResult<uint64_t> set_safe_z(const ProjectScope& scope, double safe_z);
[[nodiscard]] ClientResult<uint64_t> set_skim_lifts(const ProjectScope& scope, bool skim_lifts);
// "G54", ...; none: the dialect's default.
[[nodiscard]] ClientResult<uint64_t> set_work_offset(const ProjectScope& scope,
                                                     const std::optional<std::string>& offset);
// None: the project's work offset.
[[nodiscard]] ClientResult<uint64_t> set_back_work_offset(const ProjectScope& scope,
                                                          const std::optional<std::string>& offset);
// The settings object as given, copied; null for a one-sided project.
[[nodiscard]] ClientResult<uint64_t> set_two_sided(const ProjectScope& scope,
                                                   const records::JsonValue& two_sided);
[[nodiscard]] ClientResult<uint64_t> set_keep_outs(
    const ProjectScope& scope, const std::vector<records::KeepOutDto>& keep_outs);
[[nodiscard]] ClientResult<uint64_t> set_waste_areas(
    const ProjectScope& scope, const std::vector<records::WasteAreaDto>& waste_areas);
// None: no notes.
[[nodiscard]] ClientResult<uint64_t> set_notes(const ProjectScope& scope,
                                               const std::optional<std::string>& notes);
[[nodiscard]] ClientResult<uint64_t> rename_project(const ProjectScope& scope,
                                                    std::string_view name);
[[nodiscard]] ClientResult<uint64_t> set_project_entry_strategy(
    const ProjectScope& scope, const records::EntryStrategyDto& strategy);
[[nodiscard]] ClientResult<uint64_t> set_optimization(const ProjectScope& scope,
                                                      const records::OptimizationConfigDto& config);

// The section bodies that carry records.
records::JsonValue keep_out_value(const records::KeepOutDto& keep_out);
records::JsonValue waste_area_value(const records::WasteAreaDto& waste_area);
records::JsonValue optimization_value(const records::OptimizationConfigDto& config);

// The answer of a save.
struct SaveResponse {
    std::string path;  // the saved file, when the answer names it
    uint64_t revision = 0;
    friend bool operator==(const SaveResponse&, const SaveResponse&) = default;
};

const records::RecordSpec& record_spec(std::type_identity<SaveResponse>);

// POST /projects/{project_id}:save: in place without a target (no body),
// else {"path", "overwrite"}. An existing target without overwrite is
// refused with "file_exists"; a project never saved, saved in place, with
// "unsaved_changes".
[[nodiscard]] ClientResult<SaveResponse> post_save_project(const ApiClient& client,
                                                           std::string_view project_id,
                                                           const std::optional<std::string>& target,
                                                           bool overwrite);

// post_save_project with overwrite set: the revision the save reached.
[[nodiscard]] ClientResult<uint64_t> save_project_and_wait(
    const ProjectScope& scope, const std::optional<std::string>& target);

}  // namespace velloran_client::rest
