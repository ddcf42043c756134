#pragma once
// Whether a project's toolpath still matches the project: one signal per
// project, derived from the engine's generation status, the project's
// current job and the session's event log since that job started.
//
// Nothing is held across the computation: the job's mutex, the session's
// state mutex and the generation state's locks are each taken for one read,
// so the members may come from slightly different moments.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "velloran_server/http/toolpaths/job_manager.hpp"
#include "velloran_server/records/setup_record.hpp"

namespace velloran_server::http::toolpaths {

enum class Freshness : uint8_t { None, Computing, Ready, Stale, Failed };
// "none", "computing", "ready", "stale", "failed".
std::string_view to_string(Freshness freshness);

struct ToolpathStatus {
    std::optional<records::JobDto> job;
    Freshness state = Freshness::None;
    std::optional<std::string> last_job_id;
    // Set only in state Failed.
    std::optional<std::string> error;
    // The voxel edge (mm) the next generation will use.
    double effective_voxel_resolution = 0.0;
    // The session's revision as read for the decision.
    int64_t revision = 0;
};

// The freshness of an open project. Makes the project's job state (and its
// listeners) on the first read, without making a job.
ToolpathStatus toolpath_status(JobManager& jobs, const std::string& project_id,
                               const std::shared_ptr<core::session::ProjectSession>& session);

}  // namespace velloran_server::http::toolpaths
