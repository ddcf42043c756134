#pragma once
// The window's live list of every project the server holds open, whoever
// opened it: seeded by one read of GET /projects and kept by the events of
// the "projects" channel. Two threads: "velloran-projects-replica" alone
// changes the list, "velloran-projects-notify" alone calls the listeners,
// each message with the list as it was right after its own change.

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "lib_base/thread.hpp"
#include "velloran_client/records/project.hpp"
#include "velloran_client/rest/client.hpp"
#include "velloran_client/rest/request.hpp"
#include "velloran_client/subscription/subscription.hpp"

namespace velloran_client::open_projects {

using records::ProjectSummaryDto;

// Called on the notify thread only; a call that throws is logged and the
// next listener is called.
class OpenProjectsListener {
  public:
    virtual ~OpenProjectsListener() = default;
    // The whole list in id order.
    virtual void on_projects(const std::vector<ProjectSummaryDto>& projects) = 0;
    virtual void on_project_created(const ProjectSummaryDto& project) = 0;
    virtual void on_project_renamed(const ProjectSummaryDto& project) = 0;
    virtual void on_project_closed(const std::string& project_id) = 0;
};

struct OpenProjectsCore;

class OpenProjectsReplica {
  public:
    // Subscribes to the projects channel (with the subscription's retries),
    // then reads the list; a failed read closes the subscription. Then the
    // two threads start. `connector` none: the client's event stream.
    [[nodiscard]] static rest::ClientResult<std::unique_ptr<OpenProjectsReplica>> start(
        std::shared_ptr<const rest::ApiClient> client,
        subscription::SubscriptionSettings settings = subscription::SubscriptionSettings(),
        subscription::Connector connector = {});
    // Stops (and joins) both threads.
    ~OpenProjectsReplica();
    OpenProjectsReplica(const OpenProjectsReplica&) = delete;
    OpenProjectsReplica& operator=(const OpenProjectsReplica&) = delete;

    // Delivered from the next message on.
    void add_listener(std::shared_ptr<OpenProjectsListener> listener);
    // Takes out every entry that is this listener object; a message already
    // being delivered may still reach it.
    void remove_listener(const OpenProjectsListener* listener);
    // Every project in id order.
    std::vector<ProjectSummaryDto> snapshot() const;
    const std::shared_ptr<subscription::EventSubscription>& subscription() const;
    // Closes the subscription (the replica thread ends at its Closed after
    // the events before it) and stops the notify thread after the messages
    // before it; both are joined with a bounded wait. Once.
    void stop();

  private:
    explicit OpenProjectsReplica(std::shared_ptr<OpenProjectsCore> core) : core_(std::move(core)) {}

    std::shared_ptr<OpenProjectsCore> core_;
    lib_base::NamedThread notify_thread_;
    lib_base::NamedThread replica_thread_;
    std::once_flag stopped_;
};

}  // namespace velloran_client::open_projects
