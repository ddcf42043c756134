#include "velloran_ui_app/services/tabs.hpp"

#include <algorithm>
#include <utility>

#include "lib_base/log.hpp"
#include "lib_ui_kit/task_thread.hpp"
#include "lib_ui_kit/ui_timer.hpp"
#include "velloran_client/client_error.hpp"

namespace velloran_ui_app::services::tabs {

namespace project = velloran_client::project;
namespace records = velloran_client::records;
namespace rest = velloran_client::rest;

namespace {

// Tab numbers of the whole process.
std::atomic<uint64_t> next_tab_id{1};

// Subscribes to `source` a forwarder into `target` that holds the target
// weakly, so the tab's copy follows the session's value while it exists.
template <typename T>
lib_ui_kit::SubscriptionId forward_into(lib_ui_kit::Observable<T>& source,
                                        const std::shared_ptr<lib_ui_kit::Observable<T>>& target) {
    const lib_ui_kit::SubscriptionId id =
        source.subscribe([weak = std::weak_ptr(target)](const T& value) {
            if (auto strong = weak.lock())
                strong->set(value);
        });
    // A change between the first read and the subscription is not lost.
    target->set(source.get());
    return id;
}

void close_replica_after_failure(project::ProjectReplica& replica) {
    if (auto closed = project::close_project_replica(*replica.core); !closed) {
        lib_base::log::warn(kLogTarget, "closing project {} failed: {}", replica.project_id,
                            velloran_client::fmt_client_error(closed.error()));
    }
}

}  // namespace

ProjectTab::ProjectTab(Private, uint64_t id, std::shared_ptr<SessionHandle> session,
                       selection::Selection selection, std::optional<std::string> path)
    : id(id),
      session(std::move(session)),
      selection(std::move(selection)),
      modified(std::make_shared<lib_ui_kit::Observable<bool>>(this->session->dirty->get())),
      name(std::make_shared<lib_ui_kit::Observable<std::string>>(this->session->name->get())),
      path_(std::move(path)) {
    modified_forwarder_ = forward_into(*this->session->dirty, modified);
    name_forwarder_ = forward_into(*this->session->name, name);
}

ProjectTab::~ProjectTab() {
    session->dirty->unsubscribe(modified_forwarder_);
    session->name->unsubscribe(name_forwarder_);
}

std::optional<std::string> ProjectTab::path() const {
    std::lock_guard lock(path_mutex_);
    return path_;
}

void ProjectTab::set_path(std::optional<std::string> path) {
    std::lock_guard lock(path_mutex_);
    path_ = std::move(path);
}

std::shared_ptr<TabsService> TabsService::create(
    lib_ui_kit::Executor ui_executor, std::shared_ptr<const rest::ApiClient> client,
    std::optional<lib_ui_kit::Executor> mutations_executor) {
    return std::make_shared<TabsService>(Private{}, std::move(ui_executor), std::move(client),
                                         std::move(mutations_executor));
}

TabsService::TabsService(Private, lib_ui_kit::Executor ui_executor,
                         std::shared_ptr<const rest::ApiClient> client,
                         std::optional<lib_ui_kit::Executor> mutations_executor)
    : ui_executor(std::move(ui_executor)),
      tabs(std::make_shared<lib_ui_kit::ObservableList<TabHandle>>()),
      active(std::make_shared<lib_ui_kit::Observable<OptionalTab>>(std::nullopt)),
      client(std::move(client)),
      mutations_executor(std::move(mutations_executor)) {}

TabHooks TabsService::hooks() const {
    std::lock_guard lock(hooks_mutex_);
    return hooks_;
}

void TabsService::update_hooks(const std::function<void(TabHooks&)>& change) {
    std::lock_guard lock(hooks_mutex_);
    change(hooks_);
}

TabResult<TabHandle> TabsService::open_tab(project::ProjectReplica replica,
                                           std::optional<std::string> path) {
    auto thread = lib_ui_kit::spawn_task_thread("velloran-reconcile");
    if (!thread) {
        close_replica_after_failure(replica);
        return std::unexpected(thread.error().message());
    }
    std::shared_ptr<lib_ui_kit::UiTimer> timer = lib_ui_kit::ui_timer();
    if (!timer) {
        lib_ui_kit::stop_task_thread(**thread);
        close_replica_after_failure(replica);
        return std::unexpected(std::string(kNoTimer));
    }

    velloran_ui_session::handle::SessionSetup setup;
    setup.project_id = replica.project_id;
    setup.client = replica.client;
    setup.replica = std::move(replica);
    setup.ui_executor = ui_executor;
    setup.mutation_executor = mutations_executor;
    setup.scheduler = std::move(timer);
    setup.task_thread = *thread;
    std::shared_ptr<SessionHandle> session =
        velloran_ui_session::handle::open_session_handle(std::move(setup));

    selection::Selection selection = selection::Selection::create();
    selection.parts_source->set([weak = std::weak_ptr(session)] {
        std::vector<records::PartDto> parts;
        if (auto strong = weak.lock()) {
            for (records::PartStateDto& state : strong->parts->items())
                parts.push_back(std::move(state.part));
        }
        return parts;
    });

    auto tab =
        std::make_shared<ProjectTab>(ProjectTab::Private{}, next_tab_id.fetch_add(1),
                                     std::move(session), std::move(selection), std::move(path));
    tabs->push(tab);
    if (const auto hook = hooks().on_tab_opened)
        (*hook)(tab);
    activate_tab(tab);
    return tab;
}

std::optional<size_t> TabsService::index_of(uint64_t id) const {
    const std::vector<TabHandle> listed = tabs->items();
    const auto found = std::find_if(listed.begin(), listed.end(),
                                    [id](const TabHandle& tab) { return tab->id == id; });
    if (found == listed.end())
        return std::nullopt;
    return static_cast<size_t>(found - listed.begin());
}

void TabsService::activate_tab(const TabHandle& tab) {
    if (!tab || !index_of(tab->id))
        return;
    const OptionalTab before = active->get();
    const bool changed = !before || !*before || (*before)->id != tab->id;
    active->set(tab);
    if (!changed)
        return;
    if (const auto hook = hooks().on_tab_activated)
        (*hook)(tab);
}

void TabsService::close_tab(const TabHandle& tab) {
    if (!tab)
        return;
    const std::optional<size_t> index = index_of(tab->id);
    if (!index)
        return;
    // The list changes only through this service, so the entry at the
    // index is still this tab unless another close took it meanwhile.
    {
        const std::optional<TabHandle> there = tabs->get(*index);
        if (!there || (*there)->id != tab->id)
            return;
        tabs->remove(*index);
    }
    lib_base::log::info(kLogTarget, "closing project {} ({})", tab->name->get(),
                        tab->session->project_id());
    tab->session->close();
    if (const auto hook = hooks().on_tab_closed)
        (*hook)(tab);

    const OptionalTab current = active->get();
    if (current && *current && (*current)->id == tab->id) {
        const size_t n = tabs->len();
        const size_t next = n == 0 ? 0 : std::min(n - 1, *index);
        if (const std::optional<TabHandle> successor = tabs->get(next))
            activate_tab(*successor);
        else
            active->set(std::nullopt);
    }
    lib_base::log::info(kLogTarget, "closed project {}", tab->name->get());
}

void TabsService::request_close_tab(const TabHandle& tab) {
    if (!tab)
        return;
    const bool dirty = project::replica_project(*tab->session->core().replica.core).dirty;
    const auto confirm = hooks().confirm_tab_close;
    if (!confirm || !dirty) {
        close_tab(tab);
        return;
    }
    (*confirm)(tab, [service = shared_from_this(), tab](bool close) {
        if (close)
            service->close_tab(tab);
    });
}

OptionalTab TabsService::find_tab(std::string_view project_id) const {
    for (const TabHandle& tab : tabs->items()) {
        if (tab->session->project_id() == project_id)
            return tab;
    }
    return std::nullopt;
}

TabResult<std::shared_ptr<const rest::ApiClient>> TabsService::api_client() const {
    if (!client)
        return std::unexpected(std::string(kNoServer));
    return client;
}

ActiveSessionSlot::ActiveSessionSlot(std::string title)
    : title(std::make_shared<lib_ui_kit::Observable<std::string>>(std::move(title))),
      modified(std::make_shared<lib_ui_kit::Observable<bool>>(false)) {}

std::shared_ptr<SessionHandle> ActiveSessionSlot::session() const {
    std::lock_guard lock(session_mutex_);
    return session_;
}

void ActiveSessionSlot::set_session(std::shared_ptr<SessionHandle> session) {
    std::shared_ptr<SessionHandle> previous;
    std::lock_guard lock(session_mutex_);
    previous = std::exchange(session_, std::move(session));
}

std::optional<ActiveSessionSlot::TitleBinding> ActiveSessionSlot::take_title_binding() {
    std::lock_guard lock(title_mutex_);
    return std::exchange(title_binding_, std::nullopt);
}

void ActiveSessionSlot::set_title_binding(TitleBinding binding) {
    std::lock_guard lock(title_mutex_);
    title_binding_ = std::move(binding);
}

TabResult<std::shared_ptr<SessionHandle>> active_session(const ActiveSessionSlot& slot) {
    if (auto session = slot.session())
        return session;
    return std::unexpected(std::string(kNoProjectOpen));
}

}  // namespace velloran_ui_app::services::tabs
