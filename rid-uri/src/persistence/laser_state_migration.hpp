#pragma once
// The code migration that moves the laser operations' state text into
// columns of their own and their images into operation_image.

#include "rid_uri/error.hpp"
#include "rid_uri/persistence/sqlite.hpp"

namespace rid_uri::persistence {

[[nodiscard]] CamResult<void> migrate_laser_state_props(Database& db);

}  // namespace rid_uri::persistence
