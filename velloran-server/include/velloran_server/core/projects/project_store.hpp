#pragma once
// How the server reads project files into memory and writes them back: a
// load that opens, migrates, reads and binds a file, and a save. The store
// keeps no state, no connection and no cache; each call opens and closes
// the file itself, so it is safe from any thread and from several requests
// at once. The routes decide when a file is read or written (recovery
// prompts, save-as, overwrite checks, the dirty flag).

#include <filesystem>
#include <memory>

#include "rid_uri/error.hpp"
#include "rid_uri/project/project.hpp"

namespace velloran_server::core::projects {

class ProjectStore {
  public:
    // A new project bound to the file at `path`, the journal not replayed (the
    // open route decides about it first). Every failure is a Storage error
    // "project load failed: <path> (<cause>)", a missing file's cause being
    // "File not found: <path>"; nothing partial is returned.
    [[nodiscard]] rid_uri::CamResult<std::shared_ptr<rid_uri::project::Project>> load(
        const std::filesystem::path& path) const;

    // The explicit save to `path`, its error unchanged. The caller holds the
    // session's journal_lock and the read side of its write lock.
    [[nodiscard]] rid_uri::CamResult<void> save(
        const std::shared_ptr<rid_uri::project::Project>& project,
        const std::filesystem::path& path) const;
};

}  // namespace velloran_server::core::projects
