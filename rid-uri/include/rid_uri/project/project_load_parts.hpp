#pragma once
// Loading a project file's geometry: each part with its paths (segments,
// attributes and dogbone stacks), its path-group tree and its transform and
// flip stack; then the waste areas and keep-outs. Every step only reads
// (SELECT) on the caller's connection; ids go through the file's uuid map.
//
// A failure names the row it met ("... [path row 12]", "... [part row 7]",
// "... [keep_out row 2]"); what was being built is released with it.

#include "lib_base/uuid.hpp"
#include "rid_uri/error.hpp"
#include "rid_uri/part/part.hpp"
#include "rid_uri/persistence/row_ids.hpp"
#include "rid_uri/persistence/sqlite.hpp"
#include "rid_uri/project/project.hpp"

namespace rid_uri::project {

// The part's paths by id, as stored (not yet cleaned): each base path with
// its attributes, wrapped in its dogbone modifiers, the lowest sort order
// innermost. Path rows whose id does not map are skipped.
[[nodiscard]] CamResult<part::PathMap> load_paths(persistence::Database& db,
                                                  const persistence::UuidMap& map,
                                                  const lib_base::Uuid& part_id);

// Every part row in (sort order, id) order: its paths loaded and cleaned by
// simplify_paths, its path groups and its modifier stack, the outermost
// layer added to the project. Rows without a mapped id are skipped.
[[nodiscard]] CamResult<void> load_project_parts(persistence::Database& db,
                                                 const persistence::UuidMap& map, Project& project);

// The waste areas, each checked as WasteArea::create checks it, replacing
// the project's list; on a failure the list stays as it was.
[[nodiscard]] CamResult<void> load_waste_areas(persistence::Database& db,
                                               const persistence::UuidMap& map, Project& project);

// The keep-outs, each checked by validate_keep_out, replacing the project's
// list; on a failure the list stays as it was.
[[nodiscard]] CamResult<void> load_keep_outs(persistence::Database& db,
                                             const persistence::UuidMap& map, Project& project);

}  // namespace rid_uri::project
