#pragma once
// The project records an open session answers with: the summary line of
// the open-projects list, the project's own settings (`ProjectDto`) and the
// whole project at one revision (`ProjectStateDto`: getProject, newProject,
// openProject and the event stream's project.snapshot).

#include <cstdint>
#include <optional>
#include <string>

#include "velloran_server/core/session/project_session.hpp"
#include "velloran_server/records/project_record.hpp"

namespace velloran_server::core::session {

// The save location as display text (ill-formed UTF-8 as U+FFFD); none for
// a project never saved nor opened from a file.
std::optional<std::string> save_path_string(const ProjectSession& session);

// The summary's fields read one by one, without the write lock: a summary
// taken while a command runs can mix values from before and after it.
records::ProjectSummaryDto project_summary(const std::string& id, ProjectSession& session);

// The summary's fields, then each setting of the project under one short
// lock of the project's own. `machine_id` is the machine's id; the caller
// of the defaults record clears it.
records::ProjectDto build_project_dto(const std::string& id, ProjectSession& session);

// The whole project under the session's write lock held shared, so the
// record shows one revision: the parts with their import sources and
// paths, the groups, the operation records (through the session's cache)
// and the project record.
records::ProjectStateDto build_project_state(const std::string& id, ProjectSession& session);

}  // namespace velloran_server::core::session
