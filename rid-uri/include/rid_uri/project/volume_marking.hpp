#pragma once
// The marking stage's project pass for one side of a run's stock: the
// surface waste first, then kWasteBit in every waste area down to its depth.

#include "rid_uri/error.hpp"
#include "rid_uri/generation/stock_model.hpp"
#include "rid_uri/operation/operation_core.hpp"

namespace rid_uri::project {

class Project;

// Marks the project's waste into the stock of `side`. On the back of a
// two-sided job each area is mirrored about the pins and sits at the bottom
// of the turned stock (from −T up to −T − end depth). An area whose region
// is empty is skipped; the first region that cannot be built ends the pass
// with its error, the areas after it unmarked.
[[nodiscard]] CamResult<void> mark_volumes(const Project& project,
                                           const generation::StockModel& stock,
                                           operation::Side side);

}  // namespace rid_uri::project
