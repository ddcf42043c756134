#pragma once
// The reducer of "project.setup.changed": the setup keys of the payload,
// written into the project record of a working copy.

#include "velloran_client/records/project.hpp"
#include "velloran_client/reducer/state_ops.hpp"

namespace velloran_client::reducer {

// Visits the 17 setup keys in a fixed order (name, machine_id, material,
// stock, clearance, safe_z, skim_lifts, xy_zero, z_datum, work_offset,
// back_work_offset, two_sided, notes, entry_strategy, optimization,
// waste_areas, keep_outs), whatever their order in the payload; each present
// key sets its field, texts and numbers read leniently, records and lists
// replacing the field whole. The first record or list that does not read
// ends the call with its failure (keys before it already written).
Reduced<> apply_setup_changed(records::ProjectDto& project, const JsonValue& data);

}  // namespace velloran_client::reducer
