#include "velloran_server/core/registry/project_registry.hpp"

#include "lib_base/uuid.hpp"
#include "rid_uri/generation/generation_state.hpp"
#include "velloran_server/core/projects/project_file_lock.hpp"

namespace velloran_server::core::registry {

namespace {

std::chrono::steady_clock::duration debounce_duration(std::chrono::milliseconds debounce) {
    using Duration = std::chrono::steady_clock::duration;
    // Milliseconds reach further than the clock's finer ticks: a debounce
    // beyond the clock's range is held at its end instead of wrapping.
    constexpr auto kLongest =
        std::chrono::duration_cast<std::chrono::milliseconds>(Duration::max());
    if (debounce >= kLongest)
        return Duration::max();
    if (debounce <= std::chrono::milliseconds::zero())
        return Duration::zero();
    return std::chrono::duration_cast<Duration>(debounce);
}

}  // namespace

void GenerationPreferences::apply_to(rid_uri::project::Project& project) const {
    project.set_execution(execution);
    project.set_auto_generate_toolpaths(auto_generate);
    project.generation_state()->set_debounce(debounce_duration(debounce));
}

int64_t wall_clock_ms() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    return ms < 0 ? 0 : ms;
}

std::string new_project_id() {
    return "p_" + lib_base::Uuid::new_v4().simple().substr(0, 12);
}

ProjectRegistry::ProjectRegistry(int64_t disconnect_grace_ms, Clock clock)
    : clock_(std::move(clock)), disconnect_grace_ms_(disconnect_grace_ms) {}

RegisteredProject ProjectRegistry::register_new_project(
    std::shared_ptr<rid_uri::project::Project> project) {
    std::string id = new_project_id();
    auto session = session::new_project_session(std::move(project));
    session->clients.fetch_add(1);
    session->last_access.store(clock_());
    {
        std::lock_guard open_close(open_close_mutex_);
        std::unique_lock write(sessions_mutex_);
        sessions_[id] = session;
    }
    notify_project_opened(session);
    return {std::move(id), std::move(session), true};
}

std::optional<RegisteredProject> ProjectRegistry::find_open_project_by_path(
    const std::filesystem::path& path) {
    // Asked before the lock: the file system may be slow.
    const std::optional<projects::FileIdentity> identity = projects::file_identity(path);
    std::lock_guard open_close(open_close_mutex_);
    std::string id;
    std::shared_ptr<ProjectSession> session;
    if (const auto entry = path_index_.find(path); entry != path_index_.end()) {
        id = entry->second;
        std::shared_lock read(sessions_mutex_);
        if (const auto it = sessions_.find(id); it != sessions_.end())
            session = it->second;
        else
            path_index_.erase(entry);  // stale: its project left the table
    }
    if (!session && identity) {
        // The same file under another name: a link, or another spelling.
        std::shared_lock read(sessions_mutex_);
        for (const auto& [open_id, open] : sessions_) {
            if (projects::held_file_identity(*open) == identity) {
                id = open_id;
                session = open;
                break;
            }
        }
    }
    if (!session)
        return std::nullopt;
    session->clients.fetch_add(1);
    session->last_access.store(clock_());
    session->grace_deadline_ms.store(0);
    return RegisteredProject{id, std::move(session), false};
}

std::shared_ptr<ProjectSession> ProjectRegistry::find_open_project(std::string_view id) {
    std::shared_lock read(sessions_mutex_);
    if (const auto it = sessions_.find(std::string(id)); it != sessions_.end())
        return it->second;
    return nullptr;
}

std::shared_ptr<ProjectSession> ProjectRegistry::lookup_open_project(std::string_view id) {
    std::shared_ptr<ProjectSession> session = find_open_project(id);
    if (session)
        session->last_access.store(clock_());
    return session;
}

std::vector<std::pair<std::string, std::shared_ptr<ProjectSession>>>
ProjectRegistry::snapshot_open_projects() {
    std::lock_guard open_close(open_close_mutex_);
    std::shared_lock read(sessions_mutex_);
    return {sessions_.begin(), sessions_.end()};
}

std::shared_ptr<std::mutex> ProjectRegistry::opening_lock(const std::filesystem::path& path) {
    std::lock_guard lock(opening_locks_mutex_);
    auto& entry = opening_locks_[path];
    if (!entry)
        entry = std::make_shared<std::mutex>();
    return entry;
}

void ProjectRegistry::release_opening_lock(const std::filesystem::path& path,
                                           const std::shared_ptr<std::mutex>& lock) {
    std::lock_guard guard(opening_locks_mutex_);
    if (const auto it = opening_locks_.find(path); it != opening_locks_.end() && it->second == lock)
        opening_locks_.erase(it);
}

size_t ProjectRegistry::opening_lock_count() {
    std::lock_guard lock(opening_locks_mutex_);
    return opening_locks_.size();
}

void ProjectRegistry::register_opened_project(const std::string& id,
                                              std::shared_ptr<ProjectSession> session,
                                              const std::filesystem::path& path) {
    std::lock_guard open_close(open_close_mutex_);
    {
        std::unique_lock write(sessions_mutex_);
        sessions_[id] = std::move(session);
    }
    path_index_[path] = id;
}

void ProjectRegistry::move_indexed_file(const std::string& id,
                                        const std::optional<std::filesystem::path>& old,
                                        const std::filesystem::path& target) {
    std::lock_guard open_close(open_close_mutex_);
    if (old) {
        if (const auto it = path_index_.find(*old); it != path_index_.end() && it->second == id)
            path_index_.erase(it);
    }
    path_index_[target] = id;
}

void ProjectRegistry::record_save_location(const std::string& id, ProjectSession& session,
                                           const std::filesystem::path& path) {
    std::lock_guard open_close(open_close_mutex_);
    if (const auto earlier = session.save_path(); earlier && *earlier != path) {
        if (const auto it = path_index_.find(*earlier); it != path_index_.end() && it->second == id)
            path_index_.erase(it);
    }
    session.set_save_path(path);
    path_index_[path] = id;
}

void ProjectRegistry::remove_project(PathIndex& index, const std::string& id,
                                     const ProjectSession& session) {
    {
        std::unique_lock write(sessions_mutex_);
        sessions_.erase(id);
    }
    if (const auto path = session::session_save_path(session))
        index.erase(*path);
    // The file is let go by the close itself, under the lock an open of
    // the same file takes too: a job, an autosave or an event task may hold
    // the session a while longer, and the process's own lock would then
    // refuse a reopen as if another server held the file.
    projects::hold_project_file(session, std::nullopt);
}

void ProjectRegistry::set_project_opened_hook(OpenedHook hook) {
    std::unique_lock lock(opened_hook_mutex_);
    opened_hook_ = std::make_shared<const OpenedHook>(std::move(hook));
}

void ProjectRegistry::add_project_closed_hook(ClosedHook hook) {
    std::unique_lock lock(closed_hooks_mutex_);
    closed_hooks_.push_back(std::make_shared<const ClosedHook>(std::move(hook)));
}

void ProjectRegistry::notify_project_opened(const std::shared_ptr<ProjectSession>& session) {
    generation_preferences().apply_to(*session->project());
    std::shared_ptr<const OpenedHook> hook;
    {
        std::shared_lock lock(opened_hook_mutex_);
        hook = opened_hook_;
    }
    if (hook && *hook)
        (*hook)(session);
}

void ProjectRegistry::notify_project_closed(const std::string& id) {
    std::vector<std::shared_ptr<const ClosedHook>> hooks;
    {
        std::shared_lock lock(closed_hooks_mutex_);
        hooks = closed_hooks_;
    }
    for (const auto& hook : hooks)
        (*hook)(id);
}

GenerationPreferences ProjectRegistry::generation_preferences() const {
    std::shared_lock lock(preferences_mutex_);
    return preferences_;
}

void ProjectRegistry::set_generation_preferences(GenerationPreferences preferences) {
    std::unique_lock lock(preferences_mutex_);
    preferences_ = preferences;
}

}  // namespace velloran_server::core::registry
