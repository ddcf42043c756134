#pragma once
// The server's table of open projects: ids, the shared sessions under them,
// the files they were opened from, the server-wide generation preferences,
// and the hooks run as projects open and close.
//
// Lock order: a file's opening lock, then the open/close lock (over the
// path index), then the sessions lock. The opening-lock table's own mutex
// is held only to find, add or remove an entry, never with another lock.
// The sessions lock is taken for writing only inside the open/close lock;
// lookups by id take only its read side. The hook slots and the
// preferences have locks of their own; callables are copied under them and
// called after, never inside the open/close lock.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lib_polygon/execution.hpp"
#include "rid_uri/project/project.hpp"
#include "velloran_server/core/session/project_session.hpp"

namespace velloran_server::core::registry {

inline constexpr std::string_view kRegistryTarget = "velloran_server::core::registry";

using session::ProjectSession;

// The server-wide generation settings, copied into every project as it is
// registered.
struct GenerationPreferences {
    lib_polygon::Execution execution = lib_polygon::Execution::available();
    bool auto_generate = false;
    std::chrono::milliseconds debounce{1000};

    // Execution strategy (no event), the auto-generate flag (fires
    // "autoGenerateToolpaths"), then the debounce (no event).
    void apply_to(rid_uri::project::Project& project) const;
};

// Open files by path, compared component by component.
using PathIndex = std::map<std::filesystem::path, std::string>;

// A registered or found project.
struct RegisteredProject {
    std::string id;
    std::shared_ptr<ProjectSession> session;
    // Registered by this call, rather than found open.
    bool opened = false;
};

// Wall-clock milliseconds since 1970, 0 before it.
int64_t wall_clock_ms();

// "p_" and the first 12 hexadecimal digits of a fresh random version-4 UUID.
std::string new_project_id();

class ProjectRegistry {
  public:
    using Clock = std::function<int64_t()>;
    using OpenedHook = std::function<void(const std::shared_ptr<ProjectSession>&)>;
    using ClosedHook = std::function<void(const std::string& id)>;

    // `disconnect_grace_ms` is positive (the build refuses zero before).
    explicit ProjectRegistry(int64_t disconnect_grace_ms, Clock clock = wall_clock_ms);

    int64_t now_ms() const { return clock_(); }
    int64_t disconnect_grace_ms() const { return disconnect_grace_ms_; }

    // Registers a project without a file: `clients` 1, last access now;
    // the opened hook runs once.
    RegisteredProject register_new_project(std::shared_ptr<rid_uri::project::Project> project);
    // The open project of that file: one more client, last access now, a
    // pending grace close cancelled; no hook. A stale index entry is
    // removed and answers nothing.
    std::optional<RegisteredProject> find_open_project_by_path(const std::filesystem::path& path);
    // The open project of that id, exactly as given; stamps its last access.
    std::shared_ptr<ProjectSession> lookup_open_project(std::string_view id);
    // The open project of that id, without stamping its last access.
    std::shared_ptr<ProjectSession> find_open_project(std::string_view id);
    // A copy of the table of open projects.
    std::vector<std::pair<std::string, std::shared_ptr<ProjectSession>>> snapshot_open_projects();

    // The lock of a first open of the file at `path`, shared by every open
    // of that file while the entry lives (made when there is none). Held
    // while the file loads and is registered, so that it loads once.
    std::shared_ptr<std::mutex> opening_lock(const std::filesystem::path& path);
    // Removes the entry of `path` when it is still `lock`.
    void release_opening_lock(const std::filesystem::path& path,
                              const std::shared_ptr<std::mutex>& lock);
    // Entries of the opening-lock table.
    size_t opening_lock_count();
    // Registers a session loaded from `path` under `id`: its table entry and
    // the file's index entry (replacing an earlier one). The caller then
    // runs notify_project_opened.
    void register_opened_project(const std::string& id, std::shared_ptr<ProjectSession> session,
                                 const std::filesystem::path& path);

    // After a save to another file: `old`'s index entry goes when it names
    // `id`, and `target` names `id` (replacing an earlier entry).
    void move_indexed_file(const std::string& id, const std::optional<std::filesystem::path>& old,
                           const std::filesystem::path& target);

    // Records the file an open project was opened from or saved to: its save
    // location and the index entry (an earlier file of it leaves the index).
    void record_save_location(const std::string& id, ProjectSession& session,
                              const std::filesystem::path& path);

    // Runs `work` with the path index under the open/close lock; removals
    // and holder-count changes happen inside it.
    template <typename Work>
    decltype(auto) with_open_close_lock(Work&& work) {
        std::lock_guard lock(open_close_mutex_);
        return work(path_index_);
    }

    // Takes the project out of the table and its file out of `index`, which
    // the caller holds through with_open_close_lock, and lets go of the
    // file's lock: a reopen at once finds it free.
    void remove_project(PathIndex& index, const std::string& id, const ProjectSession& session);

    void set_project_opened_hook(OpenedHook hook);
    void add_project_closed_hook(ClosedHook hook);
    // Copies the preferences into the project, then runs the opened hook.
    void notify_project_opened(const std::shared_ptr<ProjectSession>& session);
    // Runs every closed hook with the id, in the order they were added.
    void notify_project_closed(const std::string& id);

    GenerationPreferences generation_preferences() const;
    void set_generation_preferences(GenerationPreferences preferences);

  private:
    const Clock clock_;
    const int64_t disconnect_grace_ms_;
    std::mutex open_close_mutex_;
    PathIndex path_index_;  // guarded by open_close_mutex_
    std::mutex opening_locks_mutex_;
    std::map<std::filesystem::path, std::shared_ptr<std::mutex>> opening_locks_;
    std::shared_mutex sessions_mutex_;
    std::unordered_map<std::string, std::shared_ptr<ProjectSession>> sessions_;
    std::shared_mutex opened_hook_mutex_;
    std::shared_ptr<const OpenedHook> opened_hook_;
    std::shared_mutex closed_hooks_mutex_;
    std::vector<std::shared_ptr<const ClosedHook>> closed_hooks_;
    mutable std::shared_mutex preferences_mutex_;
    GenerationPreferences preferences_;
};

}  // namespace velloran_server::core::registry
