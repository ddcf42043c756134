#include "velloran_ui_app/context/context.hpp"

#include <utility>

#include "lib_base/log.hpp"

namespace velloran_ui_app::context {

std::optional<std::shared_ptr<lib_ui_kit::TaskThread>> start_context_task_thread(
    std::string name, const TaskThreadStarter& starter) {
    auto started = starter ? starter(name) : lib_ui_kit::spawn_task_thread(name);
    if (!started) {
        lib_base::log::error(kLogTarget, "cannot start {}: {}", name, started.error().message());
        return std::nullopt;
    }
    return std::move(*started);
}

LazyTaskThread::LazyTaskThread(std::string name, TaskThreadStarter starter)
    : name_(std::move(name)), starter_(std::move(starter)) {}

std::optional<std::shared_ptr<lib_ui_kit::TaskThread>> LazyTaskThread::force() {
    std::call_once(once_, [this] {
        auto thread = start_context_task_thread(name_, starter_);
        std::lock_guard lock(mutex_);
        thread_ = std::move(thread);
        initialised_ = true;
    });
    std::lock_guard lock(mutex_);
    return thread_;
}

bool LazyTaskThread::initialised() const {
    std::lock_guard lock(mutex_);
    return initialised_;
}

void LazyTaskThread::stop() {
    std::optional<std::shared_ptr<lib_ui_kit::TaskThread>> thread;
    {
        std::lock_guard lock(mutex_);
        thread = thread_;
    }
    if (thread && *thread)
        lib_ui_kit::stop_task_thread(**thread);
}

lib_ui_kit::Executor executor_or_inline(
    const std::optional<std::shared_ptr<lib_ui_kit::TaskThread>>& thread) {
    if (thread && *thread)
        return lib_ui_kit::background_executor(*thread);
    return [](lib_ui_kit::Task task) { task(); };
}

std::optional<services::ServerConnection> ConnectionSlot::get() const {
    std::lock_guard lock(mutex_);
    return connection_;
}

void ConnectionSlot::set(std::optional<services::ServerConnection> connection) {
    std::lock_guard lock(mutex_);
    connection_ = std::move(connection);
}

std::shared_ptr<const velloran_client::rest::ApiClient> ConnectionSlot::client() const {
    std::lock_guard lock(mutex_);
    return connection_ ? connection_->client : nullptr;
}

std::shared_ptr<velloran_client::library::LibraryReplica> ConnectionSlot::library() const {
    std::lock_guard lock(mutex_);
    return connection_ ? connection_->library : nullptr;
}

bool ExperimentalFeatures::enable(std::string name) {
    std::lock_guard lock(mutex_);
    return names_.insert(std::move(name)).second;
}

bool ExperimentalFeatures::enabled(std::string_view name) const {
    std::lock_guard lock(mutex_);
    return names_.contains(name);
}

std::set<std::string, std::less<>> ExperimentalFeatures::names() const {
    std::lock_guard lock(mutex_);
    return names_;
}

AppContext::AppContext(std::filesystem::path data_dir, std::shared_ptr<prefs::SettingsStore> store,
                       std::shared_ptr<prefs::PreferencesController> preferences,
                       TaskThreadStarter starter)
    : data_dir(std::move(data_dir)),
      store(std::move(store)),
      preferences(std::move(preferences)),
      project_mutations(std::string(kProjectMutationsThread), starter),
      library(std::string(kLibraryThread), starter) {}

}  // namespace velloran_ui_app::context
