#pragma once
// The reducer of "project.setup.changed": the setup keys of the payload,
// written into the project record of a working copy.

#include "velloran_client/records/project.hpp"
#include "velloran_client/reducer/state_ops.hpp"

namespace velloran_client::reducer {

// Visits `name`, then the setup keys in the order of their declaration
// (velloran_wire/setup.hpp, project_setup_fields), whatever their order in
// the payload; each present key sets its field, texts and numbers read
// leniently, a flag only as a boolean, records and lists replacing the
// field whole. The first record or list that does not read
// ends the call with its failure (keys before it already written).
Reduced<> apply_setup_changed(records::ProjectDto& project, const JsonValue& data);

}  // namespace velloran_client::reducer
