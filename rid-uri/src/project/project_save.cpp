/*
 * Saves a project to a SQLite file by one of three routes: patching the file it is bound to,
 * building a new file under a temporary name and moving it over the target, or recording the
 * statements in the bound file's recovery journal. The three routes share build_save_uuid_map,
 * which numbers the ids, and save_project_tables, which runs the writers against whichever sink it
 * is given. The binding carries the ids and row keys of the last load or save into the next one.
 * Each entry point holds the project's save mutex throughout.
 */
#include "rid_uri/project/project_save.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "rid_uri/check/missing_values.hpp"
#include "rid_uri/persistence/journal_sink.hpp"
#include "rid_uri/persistence/project_file.hpp"
#include "rid_uri/project/keep_out.hpp"
#include "rid_uri/project/operation_rows.hpp"
#include "rid_uri/project/part_rows.hpp"
#include "rid_uri/project/row_writers.hpp"
#include "rid_uri/tool/tool_row_writers.hpp"

namespace rid_uri::project {
namespace {

using persistence::ConnectionSink;
using persistence::Database;
using persistence::FileRowIds;
using persistence::JournalSink;
using persistence::RowKey;
using persistence::RowKind;
using persistence::SaveContext;
using persistence::SharedFileBinding;
using persistence::SqlValue;
using persistence::StatementRunner;
using persistence::TableColumn;
using persistence::UuidMap;

// REPLACE lets an in-place save write an id pair that the file already holds without failing on
// the existing key.
constexpr std::string_view kUuidMapInsert =
    "INSERT OR REPLACE INTO uuid_map (int_id, uuid) VALUES (?1, ?2)";

CamError storage_error(std::string message) {
    return CamError::storage(std::move(message));
}

CamError cannot_write(const std::filesystem::path& target, std::string_view reason) {
    return storage_error(fmt::format("Cannot write {}: {}", target.string(), reason));
}

// The preset check that comes before any file is touched: the first preset
// with a critical missing value ends the save.
CamResult<void> check_presets(const Project& project) {
    for (const tool::SharedToolPreset& preset : project.tool_preset_snapshot()) {
        tool::SharedTool tool;
        // A preset without a tool id is checked with a null tool, so missing_values has to cope
        // with that case.
        if (const std::optional<Uuid>& tool_id = preset->tool_id()) {
            tool = project.find_tool(*tool_id);
        }
        std::vector<std::string> messages;
        for (const check::ValidationIssue& issue : check::missing_values(*preset, tool.get())) {
            // Issues below critical do not stop a save. The critical ones of one preset are
            // gathered first, so two of them, A and B, are reported together as "A; B".
            if (issue.severity == check::Severity::Critical) {
                messages.push_back(issue.message);
            }
        }
        if (!messages.empty()) {
            return std::unexpected(CamError::invalid_argument(fmt::format(
                "Cannot save preset '{}': {}", preset->name(), fmt::join(messages, "; "))));
        }
    }
    return {};
}

// A file a newer program wrote may hold columns this one does not know,
// which an INSERT OR REPLACE of its rows would reset: such a file is
// neither patched nor journaled.
CamResult<void> refuse_unknown_versions(const std::filesystem::path& path,
                                        const persistence::MigrationRun& run) {
    if (run.unknown_versions.empty()) {
        return {};
    }
    return std::unexpected(storage_error(fmt::format(
        "{} was written by a newer version of Velloran (schema versions {} are unknown here); "
        "save the project to a new file to keep its changes",
        path.string(), fmt::join(run.unknown_versions, ", "))));
}

// Opens the file and brings it to the current schema; with `in_place`, a
// file of a newer program is refused.
CamResult<Database> open_for_save(const std::filesystem::path& path, bool in_place) {
    auto db = persistence::open_project_db(path);
    if (!db) {
        return std::unexpected(std::move(db.error()));
    }
    // The migrations also run on the empty temporary file of a new save, which is how that file
    // gets its tables.
    auto run = persistence::run_migrations(*db, persistence::project_migrations());
    if (!run) {
        return std::unexpected(std::move(run.error()));
    }
    // A new-file save skips the refusal because its temporary file has a fresh unique name and
    // holds no rows from another program.
    if (in_place) {
        if (auto refused = refuse_unknown_versions(path, *run); !refused) {
            return std::unexpected(std::move(refused.error()));
        }
    }
    return std::move(*db);
}

// Row keys are integers for mapped ids and text for others, such as the "project" key. The value
// is bound with its own type so that the comparison in the DELETE matches the stored one.
SqlValue stored_id_value(const persistence::StoredId& id) {
    return std::holds_alternative<int64_t>(id) ? SqlValue(std::get<int64_t>(id))
                                               : SqlValue(std::get<std::string>(id));
}

// The rows of every key the previous save or open had and this save did
// not write: the own row, then the dependent rows.
CamResult<void> delete_stale_rows(SaveContext& context) {
    // Without an earlier binding the file is new and has nothing to remove.
    if (!context.previous) {
        return {};
    }
    for (const auto& [key, digest] : context.previous->row_ids()) {
        // If the previous save held tools 7 and 9 and this one wrote just 7, the walk skips 7 and
        // deletes the rows of 9.
        if (context.new_row_ids.contains(key)) {
            continue;
        }
        const TableColumn own = persistence::own_rows(key.kind);
        // Table and column names come from the fixed kind table only.
        const SqlValue value = stored_id_value(key.id);
        if (auto deleted = context.target.run(
                fmt::format("DELETE FROM {} WHERE {} = ?1", own.table, own.column),
                std::span<const SqlValue>(&value, 1));
            !deleted) {
            return deleted;
        }
        if (auto dependents = persistence::delete_dependent_rows(
                context.target, persistence::dependent_rows(key.kind), key.id);
            !dependents) {
            return dependents;
        }
    }
    return {};
}

CamResult<void> save_uuid_map_rows(SaveContext& context, const UuidMap& map) {
    for (const Uuid& id : map.uuids()) {
        // Each writer looks up its integer id in the map, and an id that is not there ends the
        // save. Whatever a writer refers to must therefore be collected by build_save_uuid_map
        // first.
        auto int_id = map.int_id_of(id);
        if (!int_id) {
            return std::unexpected(std::move(int_id.error()));
        }
        const std::array<SqlValue, 2> row = {SqlValue(*int_id), SqlValue(id.to_string())};
        auto written = persistence::write_keyed_row_group(
            context, RowKey{*int_id, RowKind::UuidMap},
            [&row](StatementRunner& runner) { return runner.run(kUuidMapInsert, row); });
        if (!written) {
            return written;
        }
    }
    return {};
}

CamResult<void> save_tools(SaveContext& context, const UuidMap& map, const Project& project) {
    for (const tool::SharedTool& tool : project.tools()) {
        auto id = map.int_id_of(tool->id());
        if (!id) {
            return std::unexpected(std::move(id.error()));
        }
        auto written = persistence::write_keyed_row_group(
            context, RowKey{*id, RowKind::Tool},
            [&](StatementRunner& runner) { return tool::write_tool_rows(map, *tool, runner); });
        if (!written) {
            return written;
        }
    }
    return {};
}

CamResult<void> save_presets(SaveContext& context, const UuidMap& map, const Project& project) {
    // The preset list is fetched as a snapshot here and again in check_presets and
    // build_save_uuid_map. A preset that the map did not see fails its lookup below.
    for (const tool::SharedToolPreset& preset : project.tool_preset_snapshot()) {
        auto id = map.int_id_of(preset->id());
        if (!id) {
            return std::unexpected(std::move(id.error()));
        }
        auto written = persistence::write_keyed_row_group(
            context, RowKey{*id, RowKind::ToolPreset}, [&](StatementRunner& runner) {
                return tool::write_tool_preset_row(map, *preset, runner);
            });
        if (!written) {
            return written;
        }
    }
    return {};
}

// open(2) and fsync(2) of a file or folder; the reason of a failure.
std::optional<std::string> sync_path(const std::filesystem::path& path, bool directory) {
    // Read-only access is enough for fsync, and a folder cannot be opened for writing at all.
    // O_DIRECTORY makes the open fail if the path is not a folder.
    const int flags = O_RDONLY | O_CLOEXEC | (directory ? O_DIRECTORY : 0);
    const int fd = ::open(path.c_str(), flags);
    if (fd < 0) {
        return std::string(std::strerror(errno));
    }
    // The result is inverted compared with CamResult: an empty optional means success. The reason
    // is copied before close, which may overwrite errno.
    std::optional<std::string> failure;
    if (::fsync(fd) != 0) {
        failure = std::strerror(errno);
    }
    ::close(fd);
    return failure;
}

// Looks at the entry itself and does not follow links, so a dangling link counts as present. A
// path whose status cannot be read counts as absent.
bool exists_here(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::symlink_status(path, error).type() !=
               std::filesystem::file_type::not_found &&
           !error;
}

bool is_sqlite_file(const std::filesystem::path& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        return false;
    }
    static constexpr char kMagic[16] = "SQLite format 3";  // with its NUL
    std::array<char, 16> head{};
    std::ifstream in(path, std::ios::binary);
    // A file shorter than 16 bytes fails the read and so does not count as a database; an empty
    // file is one such case.
    return in.read(head.data(), head.size()) && std::memcmp(head.data(), kMagic, 16) == 0;
}

// A TRUNCATE checkpoint of the log on `db`; fails when another connection
// keeps it from completing, or with the write that did not fit.
CamResult<void> fold_log(Database& db) {
    auto stmt = db.prepare("PRAGMA wal_checkpoint(TRUNCATE)");
    if (!stmt) {
        return std::unexpected(std::move(stmt.error()));
    }
    auto row = stmt->step();
    if (!row) {
        return std::unexpected(std::move(row.error()));
    }
    auto busy = stmt->value_at(0);
    if (!busy) {
        return std::unexpected(std::move(busy.error()));
    }
    if (*busy != SqlValue(int64_t{0})) {
        return std::unexpected(storage_error("database is locked"));
    }
    return {};
}

// Runs a TRUNCATE checkpoint of `target`'s log into it.
CamResult<void> checkpoint(const std::filesystem::path& target) {
    auto db = Database::open(target);
    if (!db) {
        return std::unexpected(std::move(db.error()));
    }
    // Gives another connection time to release its lock before the checkpoint reports the database
    // as busy.
    if (auto waited = db->set_busy_timeout(persistence::kProjectBusyTimeout); !waited) {
        return waited;
    }
    return fold_log(*db);
}

// Cleanup after a failed save. Errors are ignored so that the caller can return the failure that
// led here, and files that were never created do no harm.
void remove_temporary_files(const std::filesystem::path& temp) {
    for (const std::string_view suffix : {"", "-wal", "-shm"}) {
        std::error_code ignored;
        std::filesystem::remove(path_with_suffix(temp, suffix), ignored);
    }
}

// The temporary file sits in the target's own folder, so the later rename stays on one file system
// and can replace the target in a single step. For "a.db" the name is "a.db.<uuid>.tmp", which
// keeps two saves from sharing a file.
std::filesystem::path temporary_path(const std::filesystem::path& target) {
    const std::string name = target.has_filename() ? target.filename().string() : std::string();
    return target.parent_path() /
           fmt::format("{}.{}.tmp", name, lib_base::Uuid::new_v4().to_string());
}

CamResult<void> save_in_place(const std::shared_ptr<Project>& project,
                              const std::filesystem::path& target,
                              const SharedFileBinding& binding) {
    // The map and row ids outlive the block because the binding needs them, while the block closes
    // the connection before the binding is created from the target.
    FileRowIds row_ids;
    UuidMap map;
    {
        auto db = open_for_save(target, true);
        if (!db) {
            return std::unexpected(std::move(db.error()));
        }
        // Passing the binding keeps the integer ids the file already uses, so unchanged objects
        // stay under their old keys.
        map = build_save_uuid_map(*project, binding);
        auto written = commit_project_tables(*db, *project, map, binding);
        if (!written) {
            return std::unexpected(std::move(written.error()));
        }
        row_ids = std::move(*written);
    }
    // Reached after the commit has succeeded. On an earlier failure the project keeps its old
    // binding, which still describes the rows in the file.
    project->set_file_binding(
        persistence::ProjectFileBinding::create(target, map, std::move(row_ids)));
    return {};
}

// Steps of a new-file save up to the move; the caller cleans up after a
// failure.
CamResult<void> write_and_move(const Project& project, const std::filesystem::path& target,
                               const std::filesystem::path& temp, UuidMap& map,
                               FileRowIds& row_ids) {
    // No previous binding: ids are numbered afresh from 1, even when the project came from another
    // file.
    map = build_save_uuid_map(project, nullptr);
    {
        auto db = open_for_save(temp, false);
        if (!db) {
            return std::unexpected(std::move(db.error()));
        }
        // A null binding also means that delete_stale_rows has nothing to compare with and returns
        // at once.
        auto written = commit_project_tables(*db, project, map, nullptr);
        if (!written) {
            return std::unexpected(std::move(written.error()));
        }
        row_ids = std::move(*written);
        // The log folded into the file here rather than by the close, which
        // would keep the reason to itself: a checkpoint that finds the disk
        // full says so.
        if (auto folded = fold_log(*db); !folded) {
            return std::unexpected(cannot_write(
                target, "the new file's log was not folded into it: " + folded.error().message()));
        }
    }
    // What is left beside the file would not move with it.
    if (exists_here(path_with_suffix(temp, "-wal"))) {
        return std::unexpected(cannot_write(target, "the new file's log was not folded into it"));
    }
    // The data must reach the disk before the rename. Otherwise a power loss could leave the
    // target's name pointing at a file with missing content, after the old one is gone.
    if (auto failed = sync_path(temp, false)) {
        return std::unexpected(cannot_write(target, *failed));
    }
    // Done as late as possible, right before the move: a failure in any earlier step leaves the
    // target and its side files untouched.
    if (auto cleared = clear_target_side_files(target); !cleared) {
        return cleared;
    }
    std::error_code error;
    std::filesystem::rename(temp, target, error);
    if (error) {
        return std::unexpected(cannot_write(target, error.message()));
    }
    return {};
}

// A new file at `target`, bound to the project when `bind` is set.
CamResult<void> save_new_file(const std::shared_ptr<Project>& project,
                              const std::filesystem::path& target, bool bind) {
    const std::filesystem::path temp = temporary_path(target);
    UuidMap map;
    FileRowIds row_ids;
    // Nothing has replaced the target when this fails, so removing the temporary files is the
    // whole cleanup.
    if (auto moved = write_and_move(*project, target, temp, map, row_ids); !moved) {
        remove_temporary_files(temp);
        return moved;
    }
    // Syncing the folder makes the rename itself durable. The new file already stands at the
    // target by now, so a failure here returns an error without removing it and leaves the
    // project's binding as it was.
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    if (auto failed = sync_path(folder, true)) {
        return std::unexpected(cannot_write(target, *failed));
    }
    if (bind) {
        project->set_file_binding(
            persistence::ProjectFileBinding::create(target, map, std::move(row_ids)));
    }
    return {};
}

}  // namespace

void UuidSet::insert(const lib_base::Uuid& id) {
    // Duplicates are dropped and the order of first insertion is kept. That order decides the
    // numbers handed out later, which a walk over a hash set would not keep steady.
    if (seen_.insert(id).second) {
        items_.push_back(id);
    }
}

void collect_group_ids(UuidSet& ids, const part::PathGroup& group) {
    ids.insert(group.id());
    // Member ids are collected as well as the group's own, since a member need not be among the
    // paths gathered earlier.
    for (const Uuid& member : group.members()) {
        ids.insert(member);
    }
    for (const std::shared_ptr<part::PathGroup>& child : group.children()) {
        collect_group_ids(ids, *child);
    }
}

void collect_operation_ids(UuidSet& ids, const operation::OperationNode& node) {
    ids.insert(node.id());
    // Preset, edge and island ids are references to other objects. They are added even if nothing
    // else in the project holds them, because writing the operation needs a number for each.
    if (const std::optional<Uuid> preset = node.tool_preset_id()) {
        ids.insert(*preset);
    }
    if (const std::optional<Uuid> edge = node.core().edge_id()) {
        ids.insert(*edge);
    }
    for (const Uuid& island : node.core().island_ids()) {
        ids.insert(island);
    }
    if (const operation::OperationGroup* group = node.as_group()) {
        for (const operation::SharedNode& child : group->children()) {
            collect_operation_ids(ids, *child);
        }
    }
}

// Gives each id the project writes an integer. With a previous binding, known ids keep their
// number and new ones continue from its counter. If A was 1, B was 2 and the counter is 3, a
// project now holding B and C maps B to 2 and C to 3. A's number 1 is not handed to C, so its old
// rows can be recognised as stale.
UuidMap build_save_uuid_map(const Project& project, const SharedFileBinding& previous) {
    UuidSet ids;
    // Inserted first, so the machine gets number 1 in a new file.
    ids.insert(project.machine()->id);
    for (const tool::SharedTool& tool : project.tools()) {
        ids.insert(tool->id());
        for (const Uuid& origin : tool->origin_ids()) {
            ids.insert(origin);
        }
    }
    for (const tool::SharedToolPreset& preset : project.tool_preset_snapshot()) {
        ids.insert(preset->id());
        // The tool a preset names may no longer be in the project, so its id is collected
        // separately from the tools above.
        if (const std::optional<Uuid>& tool_id = preset->tool_id()) {
            ids.insert(*tool_id);
        }
    }
    for (const part::SharedPart& part : project.parts()) {
        ids.insert(part->id());
        // The paths and groups the parts walk writes: the base part's.
        const part::Part& base = base_part_of(*part);
        for (const auto& [path_id, path] : base.paths()) {
            ids.insert(path_id);
        }
        for (const std::shared_ptr<part::PathGroup>& group : base.path_groups()) {
            collect_group_ids(ids, *group);
        }
    }
    // The root group's own id is not collected, which matches save_operation_tree: it writes the
    // root's children and no row for the root.
    for (const operation::SharedNode& node : project.root_group()->children()) {
        collect_operation_ids(ids, *node);
    }
    // Waste areas and keep-outs may name a path no part holds (its part was
    // deleted): its id is written all the same, so that the save succeeds
    // and the setting reads back as it was set.
    for (const WasteArea& area : project.waste_areas()) {
        for (const Uuid& path_id : area.path_ids) {
            ids.insert(path_id);
        }
    }
    for (const KeepOut& keep_out : project.keep_outs()) {
        if (const auto* shape = std::get_if<KeepOutPath>(&keep_out.shape)) {
            ids.insert(shape->path_id);
        }
    }

    UuidMap map;
    int64_t next = previous ? previous->next_int_id() : 1;
    for (const Uuid& id : ids.items()) {
        if (previous) {
            const auto kept = previous->int_by_uuid().find(id);
            if (kept != previous->int_by_uuid().end()) {
                map.insert(kept->second, id);
                continue;
            }
        }
        map.insert(next++, id);
    }
    // The counter is handed on because the map's entries alone may not show it. If the counter was
    // 3 and just the id numbered 1 is left, the highest entry is 1 although 2 has been given out
    // before.
    map.reserve_below(next);
    return map;
}

CamResult<void> save_operation_tree(SaveContext& context, const UuidMap& map,
                                    const operation::OperationGroup& root) {
    const std::vector<operation::SharedNode> children = root.children();
    // The index is what preserves the order of the children, and nullopt marks them as having no
    // parent group, since the root is not stored.
    for (size_t i = 0; i < children.size(); ++i) {
        if (auto saved = save_operation_node(context, map, children[i], static_cast<int64_t>(i),
                                             std::nullopt);
            !saved) {
            return saved;
        }
    }
    return {};
}

CamResult<void> save_project_row_entry(SaveContext& context, const UuidMap& map,
                                       const Project& project, const Machine& machine) {
    // There is one project row, under a fixed text key, so it needs no number from the map and
    // each save writes the same key again.
    return persistence::write_keyed_row_group(
        context, RowKey{std::string("project"), RowKind::Project},
        [&](StatementRunner& runner) { return write_project_row(map, project, machine, runner); });
}

// Runs the full sequence of writers against `target`, which may be a connection or a journal. It
// opens no transaction itself, so the caller must hold one; otherwise a failure halfway would
// leave the earlier steps in the file.
CamResult<FileRowIds> save_project_tables(StatementRunner& target, const Project& project,
                                          const UuidMap& map, const SharedFileBinding& previous) {
    SaveContext context{target, {}, previous};
    // The machine is fetched once and used for both its own row and the project row, so the two
    // agree.
    const SharedMachine machine = project.machine();
    const auto steps = [&]() -> CamResult<void> {
        if (auto done = save_uuid_map_rows(context, map); !done) {
            return done;
        }
        auto machine_id = map.int_id_of(machine->id);
        if (!machine_id) {
            return std::unexpected(std::move(machine_id.error()));
        }
        if (auto done = persistence::write_keyed_row_group(
                context, RowKey{*machine_id, RowKind::Machine},
                [&](StatementRunner& runner) { return write_machine_row(map, *machine, runner); });
            !done) {
            return done;
        }
        if (auto done = save_tools(context, map, project); !done) {
            return done;
        }
        if (auto done = save_presets(context, map, project); !done) {
            return done;
        }
        if (auto done = save_parts(context, map, project); !done) {
            return done;
        }
        if (auto done = save_operation_tree(context, map, *project.root_group()); !done) {
            return done;
        }
        if (auto done = save_project_row_entry(context, map, project, *machine); !done) {
            return done;
        }
        // Comes after the last writer, when new_row_ids is complete.
        if (auto done = delete_stale_rows(context); !done) {
            return done;
        }
        // Two legacy tables a saved file always leaves empty.
        if (auto done = target.run("DELETE FROM operation_property", {}); !done) {
            return done;
        }
        return target.run("DELETE FROM tool_preset_property", {});
    };
    if (auto done = steps(); !done) {
        return std::unexpected(std::move(done.error()));
    }
    // The keys written by this save become the previous keys of the next one, once the caller has
    // put them in a binding.
    return std::move(context.new_row_ids);
}

CamResult<FileRowIds> commit_project_tables(Database& db, const Project& project,
                                            const UuidMap& map, const SharedFileBinding& binding) {
    auto transaction = persistence::Transaction::begin(db);
    if (!transaction) {
        return std::unexpected(std::move(transaction.error()));
    }
    // The lambda limits the sink's lifetime, so it is gone before the journal is cleared and the
    // transaction commits.
    CamResult<FileRowIds> row_ids = [&] {
        ConnectionSink sink(db);
        return save_project_tables(sink, project, map, binding);
    }();
    if (!row_ids) {
        return row_ids;
    }
    // Clearing the journal in the same transaction as the rows means that a crash leaves either
    // the old rows with their journal or the new rows without one, never new rows with an outdated
    // journal.
    if (auto cleared = persistence::clear_recovery_journal(db); !cleared) {
        return std::unexpected(std::move(cleared.error()));
    }
    if (auto committed = transaction->commit(); !committed) {
        return std::unexpected(std::move(committed.error()));
    }
    return row_ids;
}

CamResult<void> save_project_file(const std::shared_ptr<Project>& project,
                                  const std::filesystem::path& target) {
    std::lock_guard save_lock(project->save_mutex());
    if (auto checked = check_presets(*project); !checked) {
        return checked;
    }
    // Read under the lock, so a save that was running before has already stored its binding.
    const SharedFileBinding binding = project->file_binding();
    // Patching in place requires that the target is the bound file and still matches the binding.
    // If it does not, the stored keys say nothing reliable about its rows, and the file is
    // replaced as a whole.
    if (binding && binding->matches_file(target)) {
        return save_in_place(project, target, binding);
    }
    return save_new_file(project, target, true);
}

CamResult<void> save_project_copy(const std::shared_ptr<Project>& project,
                                  const std::filesystem::path& target) {
    std::lock_guard save_lock(project->save_mutex());
    if (auto checked = check_presets(*project); !checked) {
        return checked;
    }
    // Unbound: the project stays tied to its earlier file, and the next ordinary save goes there
    // and not to the copy.
    return save_new_file(project, target, false);
}

CamResult<void> autosave_project_file(const std::shared_ptr<Project>& project,
                                      const std::filesystem::path& path) {
    // Unlike the two saves above, this one skips check_presets, so a project with an incomplete
    // preset can still be journaled.
    std::lock_guard save_lock(project->save_mutex());
    const SharedFileBinding binding = project->file_binding();
    // The journal is meaningful just on top of the rows it was made against, so there is no
    // fallback to a new file here: an unbound project or a changed file is an error.
    if (!binding || !binding->matches_file(path)) {
        return std::unexpected(storage_error(fmt::format(
            "{} is not the file the project was last loaded from or saved to, or it changed "
            "since; save the project to keep its changes",
            path.string())));
    }
    {
        auto db = open_for_save(path, true);
        if (!db) {
            return std::unexpected(std::move(db.error()));
        }
        auto transaction = persistence::Transaction::begin(*db);
        if (!transaction) {
            return std::unexpected(std::move(transaction.error()));
        }
        // Drops the previous autosave's entries so that the journal holds one complete set. Since
        // this shares the transaction with the new entries, a failure before the commit keeps the
        // old journal.
        if (auto cleared = persistence::clear_recovery_journal(*db); !cleared) {
            return cleared;
        }
        // Built from the binding so that the journaled statements use the same integer ids as the
        // rows already in the file.
        const UuidMap map = build_save_uuid_map(*project, binding);
        {
            JournalSink journal(*db, 0);
            // The row ids describe the journal, not the file's rows: the
            // binding keeps those of the last load or save.
            auto journaled = save_project_tables(journal, *project, map, binding);
            if (!journaled) {
                return std::unexpected(std::move(journaled.error()));
            }
        }
        // Until this point the table rows have not been written by the autosave; what is committed
        // is the journal.
        if (auto committed = transaction->commit(); !committed) {
            return committed;
        }
    }
    // A save that ran since has bound the project to what it wrote.
    project->replace_file_binding(binding, binding->restamped());
    return {};
}

std::filesystem::path path_with_suffix(const std::filesystem::path& path, std::string_view suffix) {
    std::filesystem::path out = path;
    out += std::string(suffix);
    return out;
}

CamResult<void> clear_target_side_files(const std::filesystem::path& target) {
    const std::filesystem::path wal = path_with_suffix(target, "-wal");
    // Committed changes may still be in the log alone. They are folded into the old target first,
    // so that it stays complete if the move that follows fails. A log beside something that is not
    // a database has nowhere to go and is simply removed below.
    if (exists_here(wal) && is_sqlite_file(target)) {
        if (auto folded = checkpoint(target); !folded) {
            return std::unexpected(cannot_write(target, folded.error().message()));
        }
    }
    // Side files left under this name would be taken by SQLite as belonging to the new file after
    // the move, although they describe the old one.
    for (const std::string_view suffix : {"-wal", "-shm"}) {
        const std::filesystem::path side = path_with_suffix(target, suffix);
        if (!exists_here(side)) {
            continue;
        }
        std::error_code error;
        std::filesystem::remove(side, error);
        if (error) {
            return std::unexpected(cannot_write(target, error.message()));
        }
    }
    return {};
}

}  // namespace rid_uri::project
