#include "velloran_server/core/projects/project_store.hpp"

#include <fmt/core.h>

#include "rid_uri/loader/project_open.hpp"
#include "rid_uri/project/project_save.hpp"
#include "velloran_server/core/projects/disk_failure.hpp"

namespace velloran_server::core::projects {

rid_uri::CamResult<std::shared_ptr<rid_uri::project::Project>> ProjectStore::load(
    const std::filesystem::path& path) const {
    auto project = rid_uri::loader::open_project_file(path);
    if (!project) {
        return std::unexpected(rid_uri::CamError::storage(fmt::format(
            "project load failed: {} ({})", path.string(), project.error().to_string())));
    }
    return project;
}

rid_uri::CamResult<void> ProjectStore::save(
    const std::shared_ptr<rid_uri::project::Project>& project,
    const std::filesystem::path& path) const {
    auto saved = rid_uri::project::save_project_file(project, path);
    if (!saved)
        return std::unexpected(with_disk_failure(path, std::move(saved.error())));
    return saved;
}

}  // namespace velloran_server::core::projects
