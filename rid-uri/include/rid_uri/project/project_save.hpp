#pragma once
// Saving a project into its project file, and the autosave into the file's
// recovery journal.
//
// Every save numbers the project's UUIDs with the file's integers (kept for
// as long as the project stays bound to the file, new ones above any the
// binding ever handed out) and writes the project as keyed row groups:
// uuid map, machine, tools, presets, parts with paths and path groups, the
// operation tree and the project row, then deletes the rows of things that
// are gone and empties two legacy tables.
//
// The explicit save writes in place, in one transaction that also empties
// the journal, when the target is the bound file unchanged since it was
// loaded or saved; otherwise it writes a whole new file beside the target
// (closed and flushed to disk), moves it over the target and flushes the
// folder. The autosave sends the same statements into the journal instead
// and leaves the saved rows and the binding's row ids as they are.
//
// Concurrency: a save and an autosave of one project run one at a time
// under the project's save mutex; the model is read under each owner's
// lock, one value at a time, and no model lock is held while SQL runs. Each
// call opens and closes its own connection.

#include <filesystem>
#include <memory>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "lib_base/uuid.hpp"
#include "rid_uri/error.hpp"
#include "rid_uri/operation/operation_group.hpp"
#include "rid_uri/part/path_group.hpp"
#include "rid_uri/persistence/row_ids.hpp"
#include "rid_uri/persistence/sqlite.hpp"
#include "rid_uri/persistence/statement_runner.hpp"
#include "rid_uri/project/machine.hpp"
#include "rid_uri/project/project.hpp"

namespace rid_uri::project {

// UUIDs in the order first inserted, each once.
class UuidSet {
  public:
    void insert(const lib_base::Uuid& id);
    const std::vector<lib_base::Uuid>& items() const { return items_; }

  private:
    std::vector<lib_base::Uuid> items_;
    std::unordered_set<lib_base::Uuid> seen_;
};

// The group's id, its member path ids in order, then its child groups the
// same way, depth first.
void collect_group_ids(UuidSet& ids, const part::PathGroup& group);
// The node's id, its tool preset id and edge path id when set, its island
// path ids in order, then a group's children the same way, depth first.
void collect_operation_ids(UuidSet& ids, const operation::OperationNode& node);

// Every UUID of the project (machine; tools with their origin ids; presets
// with their tools; parts with their paths by id and their path groups; the
// operation tree below Root), numbered in that order: with a binding a UUID
// it knows keeps its integer and the others count up from its
// next_int_id; without one they count from 1. UUIDs that name nothing in
// the project (a dangling island, say) are numbered all the same.
persistence::UuidMap build_save_uuid_map(const Project& project,
                                         const persistence::SharedFileBinding& previous);

// Writes every table's row groups through `target`, skipping the groups
// unchanged since `previous` (when given), deleting the rows of keys
// `previous` has and this save did not write, then emptying the legacy
// tables operation_property and tool_preset_property. The new row ids, each
// with the digest of its group. The caller owns connection and transaction.
[[nodiscard]] CamResult<persistence::FileRowIds> save_project_tables(
    persistence::StatementRunner& target, const Project& project, const persistence::UuidMap& map,
    const persistence::SharedFileBinding& previous);

// The operation tree below the root group, each top-level node at its
// position without a parent; the root itself has no row.
[[nodiscard]] CamResult<void> save_operation_tree(persistence::SaveContext& context,
                                                  const persistence::UuidMap& map,
                                                  const operation::OperationGroup& root);
// The project row and its setup rows as the one "project" row group.
[[nodiscard]] CamResult<void> save_project_row_entry(persistence::SaveContext& context,
                                                     const persistence::UuidMap& map,
                                                     const Project& project,
                                                     const Machine& machine);

// In one transaction on the open, migrated connection: save_project_tables
// through a connection sink, then the recovery journal emptied, then
// COMMIT; rolled back on any failure.
[[nodiscard]] CamResult<persistence::FileRowIds> commit_project_tables(
    persistence::Database& db, const Project& project, const persistence::UuidMap& map,
    const persistence::SharedFileBinding& binding);

// The explicit save (save and save as). Refuses first, touching no file, a
// preset that lacks a required value: InvalidArgument "Cannot save preset '"
// + name + "': " + the messages joined by "; ". On success the project is
// bound to `target`. A file whose history holds versions this program does
// not know is not saved in place (Storage, naming them); a save to another
// file still works.
[[nodiscard]] CamResult<void> save_project_file(const std::shared_ptr<Project>& project,
                                                const std::filesystem::path& target);

// A whole new project file at `target` holding the project as it is in
// memory, written as a save as to another file writes it (the same preset
// check first, under the project's save mutex), but the project stays
// bound to the file it was bound to: the next save and autosave go where
// they went before. For copies handed out (a bug report), not for saving.
[[nodiscard]] CamResult<void> save_project_copy(const std::shared_ptr<Project>& project,
                                                const std::filesystem::path& target);

// Rewrites the recovery journal of the project's bound file with every
// statement that would bring its saved rows up to the project, in one
// transaction (a failure keeps the previous journal), then gives the
// binding a fresh stamp, unless the project was bound anew meanwhile.
// Storage path + " is not the file the project was last loaded from or
// saved to, or it changed since; save the project to keep its changes" for
// an unbound project or another or changed file, nothing opened.
[[nodiscard]] CamResult<void> autosave_project_file(const std::shared_ptr<Project>& project,
                                                    const std::filesystem::path& path);

// The path with `suffix` appended to its last component ("-wal", "-shm").
std::filesystem::path path_with_suffix(const std::filesystem::path& path, std::string_view suffix);

// Before a new file is moved onto `target`: a "-wal" beside a SQLite target
// is checkpointed into it (so that a crash before the move keeps the
// target's last commit), then the "-wal" and "-shm" files are deleted.
// Storage "Cannot write " + target + ": " + the reason.
[[nodiscard]] CamResult<void> clear_target_side_files(const std::filesystem::path& target);

}  // namespace rid_uri::project
