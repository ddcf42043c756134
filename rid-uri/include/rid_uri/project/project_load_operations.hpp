#pragma once
// Loading a project file's operation rows into the project's operation tree:
// one group or operation per row with its common settings, islands, kind
// columns, holding tabs, laser image, surface source and path selector; then
// every child hung under its parent group in row order and every top-level
// node handed to the project. Every step only reads (SELECT) on the caller's
// connection; ids go through the file's uuid map.
//
// A failure carries its message and then the row it met ("Unknown operation
// type: Pocket [operation row 7]"); the nodes built so far are released with
// it, and the project is left as it was.

#include <optional>
#include <vector>

#include "lib_base/uuid.hpp"
#include "rid_uri/error.hpp"
#include "rid_uri/operation/contour_like.hpp"
#include "rid_uri/operation/laser/engraving_image.hpp"
#include "rid_uri/operation/laser/picture_store.hpp"
#include "rid_uri/operation/operation_node.hpp"
#include "rid_uri/persistence/row_ids.hpp"
#include "rid_uri/persistence/row_reader.hpp"
#include "rid_uri/persistence/sqlite.hpp"
#include "rid_uri/point3d.hpp"
#include "rid_uri/project/project.hpp"

namespace rid_uri::project {

// Every row of `operation` in (sort order, integer id) order, then the tree
// assembled and its top-level nodes added with Project::add_operation. A row
// whose id does not map is skipped; a node whose parent is missing, is no
// group or would sit below itself is left out with its children.
[[nodiscard]] CamResult<void> load_operations(persistence::Database& db,
                                              const persistence::UuidMap& map, Project& project);

// The columns of the node's concrete kind (a "helical_contour" row reads the
// contour's), stored through the kind's setters; tabs for the contour and
// laser contour; the surface settings for the surface kinds. Kinds without
// columns of their own read nothing.
[[nodiscard]] CamResult<void> read_kind_columns(persistence::Database& db,
                                                const persistence::UuidMap& map,
                                                const persistence::RowReader& row,
                                                operation::OperationNode& node);

// The columns of laser fill, halftone, raster and stippling, and for the
// three picture kinds their image (none when the file has none), shared
// through the project's pictures: rows that store the same PNG bytes get
// one picture, decoded once; a picture past the pictures' budget fails.
[[nodiscard]] CamResult<void> read_laser_image_columns(persistence::Database& db,
                                                       const persistence::UuidMap& map,
                                                       const persistence::RowReader& row,
                                                       operation::OperationNode& node,
                                                       operation::PictureStore& pictures);

// The tab settings of a contour or laser contour row: none for a NULL
// tab_mode; OFF tabs; AUTO tabs; MANUAL tabs at the stored positions, or AUTO
// tabs (at least one) when none is stored. Another mode text fails with
// "Unknown tab mode: " and the text.
[[nodiscard]] CamResult<std::optional<operation::Tabs>> read_tab_columns(
    persistence::Database& db, const persistence::UuidMap& map, const persistence::RowReader& row,
    const lib_base::Uuid& operation_id);

// The operation's manual tab positions in sort order; NULL coordinates 0.
[[nodiscard]] CamResult<std::vector<rid_uri::Point3D>> read_manual_tab_positions(
    persistence::Database& db, const persistence::UuidMap& map, const lib_base::Uuid& operation_id);

// The operation's stored picture decoded; none when it has no image row. A
// stored value that is no BLOB fails as the database layer words it; the
// decoder's errors are passed on unchanged.
[[nodiscard]] CamResult<std::optional<operation::EngravingImage>> load_operation_image(
    persistence::Database& db, const persistence::UuidMap& map, const lib_base::Uuid& operation_id);
// The same picture taken from `pictures` when it holds one of the same PNG
// bytes, else decoded and kept there (refused past the pictures' budget);
// null when the operation has no image row.
[[nodiscard]] CamResult<operation::SharedEngravingImage> load_shared_operation_image(
    persistence::Database& db, const persistence::UuidMap& map, const lib_base::Uuid& operation_id,
    operation::PictureStore& pictures);

}  // namespace rid_uri::project
