#pragma once
// The part import routes: a file the server reads (`path`) or a document
// sent inline (`content`) turned into parts of the open project as one
// undoable step, in five formats that differ only in their loader.
//
// Inline content is staged as "part.<extension>" in a fresh
// "vl-import<32 hex>" folder inside the server's import staging folder for
// the time of the request (loaders read files only); the folder is removed
// after the loader returns, whatever it returned. A caller-given name is
// handed to the loader as the part's name, never made a file's name.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "rid_uri/error.hpp"
#include "rid_uri/loader/pcb_load.hpp"
#include "velloran_server/core/registry/project_registry.hpp"
#include "velloran_server/server/records.hpp"

namespace velloran_server::http::paths {

struct ImportState {
    std::shared_ptr<core::registry::ProjectRegistry> registry;
    // The server's import staging folder; made when first needed.
    std::filesystem::path import_staging;
};

// The part's name a request gives, if any (else the loader names the part
// after the file it reads).
using PartName = std::optional<std::string>;

// A format's loader: (file, part name, preserve_position,
// split_top_level_groups) to the parts it read and what it skipped.
using ImportLoader = std::function<rid_uri::CamResult<rid_uri::loader::LoadedParts>(
    const std::filesystem::path& file, const PartName& part_name, bool preserve_position,
    bool split_top_level_groups)>;

// The name as one plain component, as a part's name from `name` is made:
// "/", "\", NUL and the other control characters become "_".
std::string sanitize_import_name(std::string_view name);

// The common handler: project and If-Match, the body's members, staging,
// the loader, then one command for all the parts it gave ("Import part" for
// one; "Import <file name>" or "Import <format>" for several). Answers 200
// {"revision": n, "warnings": [...]} with X-Project-Revision, where
// `warnings` lists what the file holds that the loader did not draw.
server::ApiResponse import_part_from_request(const ImportState& state,
                                             const server::ApiRequest& request,
                                             std::string_view format, std::string_view extension,
                                             const ImportLoader& loader);

// POST /projects/{id}/parts:import-dxf, -svg, -step, -gerber, -excellon.
server::ApiResponse import_dxf(const ImportState& state, const server::ApiRequest& request);
server::ApiResponse import_svg(const ImportState& state, const server::ApiRequest& request);
// Reads `contour_mode` before anything else: a text that is not blank and
// not one of the three names answers 422, even for an unknown project.
server::ApiResponse import_step(const ImportState& state, const server::ApiRequest& request);
server::ApiResponse import_gerber(const ImportState& state, const server::ApiRequest& request);
server::ApiResponse import_excellon(const ImportState& state, const server::ApiRequest& request);

}  // namespace velloran_server::http::paths
