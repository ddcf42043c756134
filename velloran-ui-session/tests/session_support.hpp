#pragma once
// What the session tests share: a GUI executor the test pumps by hand on
// its own thread, a transport that writes down every request the handle
// sends, and a session handle over a replica of the built server (or over
// a bare replica core, for the scripted server).

#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "lib_ui_kit/task.hpp"
#include "test_support.hpp"
#include "velloran_client/rest/client.hpp"
#include "velloran_ui_session/handle.hpp"

namespace velloran_ui_session::testing {

using namespace std::chrono_literals;
namespace records = velloran_client::records;
namespace project = velloran_client::project;
namespace rest = velloran_client::rest;
using handle::SessionHandle;

// The GUI thread of a test: tasks queue up until the test runs them.
class ManualGui {
  public:
    lib_ui_kit::Executor executor() {
        // Weak, as the window's queue is owned by the application: tasks
        // still queued (holding their handle) die with the test's GUI.
        return [weak = std::weak_ptr<Queue>(queue_)](lib_ui_kit::Task task) {
            if (auto queue = weak.lock())
                queue->post(std::move(task));
        };
    }
    // Runs every task queued now and those they queue; how many ran.
    size_t pump() { return queue_->pump(); }
    // Pumps until `done` holds (false after 30 s).
    bool pump_until(const std::function<bool()>& done) {
        return lib_service::testing::wait_until([&] {
            pump();
            return done();
        });
    }

  private:
    struct Queue {
        std::mutex mutex;
        std::deque<lib_ui_kit::Task> tasks;
        void post(lib_ui_kit::Task task) {
            std::lock_guard lock(mutex);
            tasks.push_back(std::move(task));
        }
        size_t pump() {
            size_t ran = 0;
            for (;;) {
                lib_ui_kit::Task task;
                {
                    std::lock_guard lock(mutex);
                    if (tasks.empty())
                        return ran;
                    task = std::move(tasks.front());
                    tasks.pop_front();
                }
                task();
                ++ran;
            }
        }
    };
    std::shared_ptr<Queue> queue_ = std::make_shared<Queue>();
};

// "<METHOD> <path>" of every request, in the order sent.
class RequestLog final : public rest::HttpTransport {
  public:
    RequestLog(std::shared_ptr<const rest::HttpTransport> inner, std::string origin)
        : inner_(std::move(inner)), origin_(std::move(origin)) {}
    std::expected<rest::HttpResponse, std::string> execute(
        const rest::PreparedRequest& request) const override {
        {
            std::lock_guard lock(mutex_);
            lines_.push_back(request.method + " " + request.url.substr(origin_.size()));
        }
        return inner_->execute(request);
    }
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // The lines from `from` on.
    std::vector<std::string> since(size_t from) const {
        std::lock_guard lock(mutex_);
        return {lines_.begin() + static_cast<std::ptrdiff_t>(std::min(from, lines_.size())),
                lines_.end()};
    }
    size_t size() const {
        std::lock_guard lock(mutex_);
        return lines_.size();
    }

  private:
    std::shared_ptr<const rest::HttpTransport> inner_;
    std::string origin_;
    mutable std::mutex mutex_;
    mutable std::vector<std::string> lines_;
};

// A client of `base_url` (the window's options unless given) whose
// requests go into the returned log.
inline std::pair<std::shared_ptr<rest::ApiClient>, std::shared_ptr<RequestLog>> logged_client(
    const std::string& base_url, rest::ClientOptions options = rest::window_client_options()) {
    auto client =
        std::make_shared<rest::ApiClient>(*rest::new_api_client(base_url, std::move(options)));
    auto log = std::make_shared<RequestLog>(client->transport, client->origin);
    client->transport = log;
    client->sleep = [](rest::Duration) {};
    return {client, log};
}

}  // namespace velloran_ui_session::testing

#include "fake_server.hpp"
#include "replica_support.hpp"

namespace velloran_ui_session::testing {

// A handle over a replica core that stands at `revision` with no server
// stream behind it, its client talking to `server`.
struct ScriptedSession {
    std::shared_ptr<rest::ApiClient> client;
    std::shared_ptr<RequestLog> log;
    std::shared_ptr<project::ReplicaCore> core;
    std::shared_ptr<SessionHandle> handle;
};

inline ScriptedSession scripted_session(const velloran_client::testing::FakeServer& server,
                                        ManualGui& gui, int64_t revision,
                                        std::optional<lib_ui_kit::Executor> mutations = {}) {
    ScriptedSession out;
    std::tie(out.client, out.log) = logged_client(server.url());
    auto state = project::testing::state_at(revision);
    const std::string id = state.project.id;
    out.core = project::testing::bare_core(std::move(state));
    handle::SessionSetup setup;
    setup.project_id = id;
    setup.client = out.client;
    setup.replica = project::ProjectReplica{id, out.client, out.core};
    setup.ui_executor = gui.executor();
    setup.mutation_executor = std::move(mutations);
    out.handle = handle::open_session_handle(std::move(setup));
    return out;
}

// The requests of one method and path prefix, in order.
inline std::vector<velloran_client::testing::SeenRequest> requests_to(
    const velloran_client::testing::FakeServer& server, std::string_view method,
    std::string_view target) {
    std::vector<velloran_client::testing::SeenRequest> out;
    for (auto& request : server.requests()) {
        if (request.method == method && request.target == target)
            out.push_back(std::move(request));
    }
    return out;
}

}  // namespace velloran_ui_session::testing
