#pragma once
// The six material routes of the library: list, create, read, replace,
// delete and reset to the shipped default. A material is an id, a name and
// an optional category; projects name their material, so a changed material
// is not pushed into them, but a forced delete clears it from the projects
// that name it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib_base/uuid.hpp"
#include "rid_uri/library/rows.hpp"
#include "velloran_server/http/library/refs.hpp"
#include "velloran_server/server/records.hpp"

namespace velloran_server::http::library {

// `MaterialDto` (the API's `Material`): id, name, category ("wood", ...,
// null for none), meta.
struct MaterialDto {
    std::string id;
    std::string name;
    std::optional<std::string> category;
    records::LibraryMeta meta;
};

// Never fails; takes the library lock for the metadata lookups, so the
// caller must not hold it.
MaterialDto build_material_dto(LibraryService& library, const rid_uri::library::Material& material);
void write_material_json(std::string& out, const MaterialDto& record);
nlohmann::ordered_json material_dto_to_value(const MaterialDto& record);

// The body's category: one of the six names in any ASCII letter case;
// anything else (absent, null, another kind, an unknown or padded name) is
// none, never a refusal.
std::optional<rid_uri::library::MaterialCategory> read_material_category(
    const nlohmann::ordered_json& body);

// The material's delete step: its row and its metadata, in one transaction.
[[nodiscard]] std::expected<void, ServerError> delete_library_material(LibraryService& library,
                                                                       const lib_base::Uuid& id);
// The forced delete's step in the open projects: each named project's
// material emptied, with project.setup.changed {"material": null}.
void clear_project_materials(core::registry::ProjectRegistry& registry,
                             const std::vector<Reference>& references);

extern const LibraryDeleteSpec kMaterialDeleteSpec;

server::ApiResponse list_materials(const LibraryRoutesState& state,
                                   const server::ApiRequest& request);
server::ApiResponse create_material(const LibraryRoutesState& state,
                                    const server::ApiRequest& request);
server::ApiResponse get_material(const LibraryRoutesState& state,
                                 const server::ApiRequest& request);
server::ApiResponse update_material(const LibraryRoutesState& state,
                                    const server::ApiRequest& request);
server::ApiResponse delete_material(const LibraryRoutesState& state,
                                    const server::ApiRequest& request);
server::ApiResponse reset_material(const LibraryRoutesState& state,
                                   const server::ApiRequest& request);

}  // namespace velloran_server::http::library
