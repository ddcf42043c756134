/*
 * Keeps a local map of the server's open projects and tells listeners about changes. The replica
 * thread applies each stream event to the map under projects_mutex and queues a message holding
 * the change together with the full list after it; the notify thread then calls the listeners, so
 * they run outside the map's lock and do not delay the stream. A reconnect replaces the whole map
 * from a fresh fetch. Stopping closes the subscription, queues a Stop and joins both threads with
 * a time limit.
 */
#include "velloran_client/open_projects/open_projects.hpp"

#include <condition_variable>
#include <deque>
#include <map>
#include <optional>
#include <utility>
#include <variant>

#include "lib_base/log.hpp"
#include "velloran_client/message_queue.hpp"
#include "velloran_client/reducer/payload.hpp"
#include "velloran_client/rest/projects.hpp"

namespace velloran_client::open_projects {

namespace {

constexpr std::string_view kLogTarget = "velloran_client::open_projects";

using ProjectList = std::vector<ProjectSummaryDto>;

// The messages carry the list as it stood after their change, so on_projects matches the callback
// before it even if the map has moved on since.
struct ProjectCreated {
    ProjectSummaryDto project;
    ProjectList list;
};
struct ProjectRenamed {
    ProjectSummaryDto project;
    ProjectList list;
};
struct ProjectClosed {
    std::string project_id;
    ProjectList list;
};
// Sent after a reseed, when the single changes are unknown; listeners get just the list.
struct ProjectsListed {
    ProjectList list;
};
// Ends notify_loop.
struct Stop {};
using Message = std::variant<ProjectCreated, ProjectRenamed, ProjectClosed, ProjectsListed, Stop>;

}  // namespace

// Owned jointly by the handle and both thread lambdas, so a thread that outlasts its bounded join
// still has valid state.
struct OpenProjectsCore {
    std::shared_ptr<const rest::ApiClient> client;
    std::shared_ptr<subscription::EventSubscription> subscription;
    mutable std::mutex projects_mutex;
    // Keyed by project id, which also fixes the order of every list handed out.
    std::map<std::string, ProjectSummaryDto> projects;
    mutable std::shared_mutex listeners_mutex;
    std::vector<std::shared_ptr<OpenProjectsListener>> listeners;
    MessageQueue<Message> queue;

    // Copies the projects under the lock, in id order and not in the order they were opened.
    ProjectList list() const {
        std::lock_guard lock(projects_mutex);
        ProjectList out;
        out.reserve(projects.size());
        for (const auto& [id, project] : projects) {
            out.push_back(project);
        }
        return out;
    }

    void replace(const ProjectList& fetched) {
        // Built before the lock is taken, so readers wait for no more than the assignment. If an
        // id occurs twice, the later entry wins.
        std::map<std::string, ProjectSummaryDto> seeded;
        for (const ProjectSummaryDto& project : fetched) {
            seeded.insert_or_assign(project.id, project);
        }
        std::lock_guard lock(projects_mutex);
        projects = std::move(seeded);
    }

    void push(Message message) { queue.push(std::move(message)); }

    Message take() { return queue.take(); }

    // Calls `call` on every listener, each inside its own guard.
    template <class Call>
    void each_listener(Call&& call) {
        // Calling on a copy lets a callback add or remove listeners without deadlock and keeps
        // each listener alive during its call.
        std::vector<std::shared_ptr<OpenProjectsListener>> copy;
        {
            std::shared_lock lock(listeners_mutex);
            copy = listeners;
        }
        for (const auto& listener : copy) {
            try {
                call(*listener);
            } catch (...) {
                lib_base::log::warn(kLogTarget, "open-projects listener panicked");
            }
        }
    }

    void apply_event(const subscription::ProjectsEvent& event) {
        // Both types store the project by id in the same way: a rename of an unknown project adds
        // it, and a repeated creation replaces the entry. They differ just in the callback that
        // follows.
        if (event.type == "project.created" || event.type == "project.renamed") {
            const records::JsonValue* member =
                event.data.is_object() && event.data.contains("project") ? &event.data["project"]
                                                                         : nullptr;
            // A missing member is passed on as a null value, so the reader's result decides that
            // case too and no separate branch is needed.
            auto read =
                records::read_value<ProjectSummaryDto>(member ? *member : records::JsonValue());
            if (!read) {
                lib_base::log::warn(kLogTarget, "dropping malformed {}: {}", event.type,
                                    read.error().message);
                return;
            }
            {
                std::lock_guard lock(projects_mutex);
                projects.insert_or_assign(read->id, *read);
            }
            // list() takes projects_mutex itself, so the block above must have released it. The
            // replica thread makes all changes once it runs, so nothing slips in between.
            ProjectList now = list();
            if (event.type == "project.created") {
                push(ProjectCreated{std::move(*read), std::move(now)});
            } else {
                push(ProjectRenamed{std::move(*read), std::move(now)});
            }
            return;
        }
        if (event.type == "project.closed") {
            const std::string id = event.data.is_object() && event.data.contains("project_id")
                                       ? reducer::value_as_text(event.data["project_id"])
                                       : std::string();
            bool removed = false;
            {
                std::lock_guard lock(projects_mutex);
                removed = projects.erase(id) > 0;
            }
            // Announced just when an entry was really removed, so a repeated close or one for an
            // unknown id stays silent.
            if (removed) {
                push(ProjectClosed{id, list()});
            }
        }
    }

    // Catches up on changes missed while disconnected. If the fetch fails, the map keeps its old
    // contents and nobody is notified.
    void reseed() {
        auto fetched = rest::fetch_open_projects(*client);
        if (!fetched) {
            lib_base::log::warn(kLogTarget, "open-projects reseed after reconnect failed: {}",
                                fmt_client_error(fetched.error()));
            return;
        }
        replace(*fetched);
        push(ProjectsListed{list()});
    }

    // Runs until the subscription reports Closed. A reseed runs on this thread too, so events
    // behind it wait and are applied to the fresh map.
    void replica_loop() {
        for (;;) {
            const subscription::StreamItem item = subscription->take_item();
            if (const auto* event = std::get_if<subscription::ProjectsEvent>(&item)) {
                apply_event(*event);
            } else if (std::holds_alternative<subscription::Reconnected>(item)) {
                reseed();
            } else if (std::holds_alternative<subscription::Closed>(item)) {
                return;
            }
        }
    }

    void notify_loop() {
        for (;;) {
            Message message = take();
            if (std::holds_alternative<Stop>(message)) {
                return;
            }
            // Points into `message`, which lives until the end of the iteration and so outlasts
            // the on_projects call below.
            const ProjectList* now = nullptr;
            if (auto* created = std::get_if<ProjectCreated>(&message)) {
                each_listener(
                    [&](OpenProjectsListener& l) { l.on_project_created(created->project); });
                now = &created->list;
            } else if (auto* renamed = std::get_if<ProjectRenamed>(&message)) {
                each_listener(
                    [&](OpenProjectsListener& l) { l.on_project_renamed(renamed->project); });
                now = &renamed->list;
            } else if (auto* closed = std::get_if<ProjectClosed>(&message)) {
                each_listener(
                    [&](OpenProjectsListener& l) { l.on_project_closed(closed->project_id); });
                now = &closed->list;
            } else {
                now = &std::get<ProjectsListed>(message).list;
            }
            // Runs for every message but Stop, after the callback for the single change.
            each_listener([&](OpenProjectsListener& l) { l.on_projects(*now); });
        }
    }
};

// Subscribes before fetching, so projects opened or closed during the fetch are still delivered as
// events. Those the fetched list already reflects change nothing in the map when applied again.
rest::ClientResult<std::unique_ptr<OpenProjectsReplica>> OpenProjectsReplica::start(
    std::shared_ptr<const rest::ApiClient> client, subscription::SubscriptionSettings settings,
    subscription::Connector connector) {
    auto subscribed =
        connector ? subscription::subscribe_with_retries(std::move(connector),
                                                         subscription::SubscriptionKey::projects(),
                                                         std::move(settings))
                  : subscription::subscribe_with_retries(
                        *client, subscription::SubscriptionKey::projects(), std::move(settings));
    if (!subscribed) {
        return std::unexpected(std::move(subscribed.error()));
    }
    auto fetched = rest::fetch_open_projects(*client);
    if (!fetched) {
        // From here a failure must end the running subscription before the error is returned.
        subscription::close_subscription(**subscribed);
        return std::unexpected(std::move(fetched.error()));
    }
    auto core = std::make_shared<OpenProjectsCore>();
    core->client = std::move(client);
    core->subscription = std::move(*subscribed);
    // The map is seeded before either thread starts, so the first event finds a complete list and
    // snapshot() is never empty for want of a fetch.
    core->replace(*fetched);
    std::unique_ptr<OpenProjectsReplica> replica(new OpenProjectsReplica(core));
    replica->notify_thread_ = lib_base::NamedThread(
        "velloran-projects-notify", [core](const lib_base::StopSignal&) { core->notify_loop(); });
    replica->replica_thread_ = lib_base::NamedThread(
        "velloran-projects-replica", [core](const lib_base::StopSignal&) { core->replica_loop(); });
    return replica;
}

OpenProjectsReplica::~OpenProjectsReplica() {
    stop();
}

void OpenProjectsReplica::add_listener(std::shared_ptr<OpenProjectsListener> listener) {
    std::unique_lock lock(core_->listeners_mutex);
    core_->listeners.push_back(std::move(listener));
}

// Matches by address. A round of calls already running on its own copy of the list can still reach
// the listener after this returns.
void OpenProjectsReplica::remove_listener(const OpenProjectsListener* listener) {
    std::unique_lock lock(core_->listeners_mutex);
    std::erase_if(core_->listeners, [&](const auto& entry) { return entry.get() == listener; });
}

std::vector<ProjectSummaryDto> OpenProjectsReplica::snapshot() const {
    return core_->list();
}

const std::shared_ptr<subscription::EventSubscription>& OpenProjectsReplica::subscription() const {
    return core_->subscription;
}

// call_once makes repeated calls, such as an explicit stop followed by the destructor, do the work
// once. A concurrent caller waits until the first has finished.
void OpenProjectsReplica::stop() {
    std::call_once(stopped_, [this] {
        // The closed subscription ends replica_loop and the Stop ends notify_loop; both signals go
        // out before the joins that depend on them.
        subscription::close_subscription(*core_->subscription);
        core_->push(Stop{});
        constexpr auto kBound = std::chrono::seconds(5);
        // Each join has its own bound, so stopping takes up to about ten seconds if both threads
        // are stuck, for example in a listener.
        replica_thread_.join_for(kBound);
        notify_thread_.join_for(kBound);
    });
}

}  // namespace velloran_client::open_projects
