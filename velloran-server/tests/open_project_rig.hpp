#pragma once
// An open project for the tests that call the edit routes directly: the
// project registered in a registry of its own, the events it publishes
// heard in order, and its undo stack read and stepped as the undo routes
// step it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "rid_uri/project/project.hpp"
#include "velloran_server/core/events.hpp"
#include "velloran_server/core/registry/project_registry.hpp"
#include "velloran_server/core/session/project_session.hpp"
#include "velloran_server/http/support/commands.hpp"
#include "velloran_server/server/records.hpp"

namespace velloran_server::testing {

class OpenProjectRig {
  public:
    using Json = nlohmann::ordered_json;

    OpenProjectRig() = default;
    // The event listener holds the rig's address.
    OpenProjectRig(const OpenProjectRig&) = delete;
    OpenProjectRig& operator=(const OpenProjectRig&) = delete;

    std::shared_ptr<core::registry::ProjectRegistry> registry =
        std::make_shared<core::registry::ProjectRegistry>(30000);
    std::string id;
    std::shared_ptr<core::session::ProjectSession> session;
    // Type and data of every event heard, in order.
    std::vector<std::pair<std::string, Json>> heard;

    // A route of an open project, as the router calls it.
    using ProjectRoute = server::ApiResponse (*)(core::registry::ProjectRegistry&,
                                                 const server::ApiRequest&);

    // The route called as the router calls it for the operation `node` of
    // the project, with that body and those headers.
    server::ApiResponse call(ProjectRoute route, const rid_uri::operation::SharedNode& node,
                             std::string body, std::vector<server::Header> headers = {}) {
        server::ApiRequest request;
        request.params = {{"id", id}, {"opId", node->id().to_string()}};
        request.body = std::move(body);
        request.headers = std::move(headers);
        return route(*registry, request);
    }

    int64_t revision() { return session->revision(); }
    size_t undo_depth() {
        std::shared_lock lock(session->write_lock);
        return session->history.undo.size();
    }
    std::string undo_label() {
        std::shared_lock lock(session->write_lock);
        return session->history.undo.front()->description();
    }
    void undo() { ASSERT_TRUE(http::support::undo_last_command(*session)); }
    void redo() { ASSERT_TRUE(http::support::redo_last_command(*session)); }
    // The data of the one event heard since the last call.
    Json only_event(const std::string& type) {
        EXPECT_EQ(heard.size(), 1u);
        if (heard.empty())
            return Json();
        EXPECT_EQ(heard.front().first, type);
        Json data = heard.front().second;
        heard.clear();
        return data;
    }

  protected:
    // Registers the project and hears its events whose type begins with one
    // of the prefixes.
    void open(std::shared_ptr<rid_uri::project::Project> project,
              std::vector<std::string> prefixes = {"operation"}) {
        auto registered = registry->register_new_project(std::move(project));
        id = registered.id;
        session = registered.session;
        session->set_event_listener(std::make_shared<const core::session::EventListener>(
            [this, prefixes = std::move(prefixes)](const core::session::SharedEvent& event,
                                                   int64_t) {
                const std::string type = core::event_type_name(*event);
                for (const std::string& prefix : prefixes) {
                    if (type.starts_with(prefix)) {
                        heard.emplace_back(type, core::event_data(*event));
                        return;
                    }
                }
            }));
    }
};

inline nlohmann::ordered_json body_of(const server::ApiResponse& answer) {
    return nlohmann::ordered_json::parse(answer.body);
}

// A refusal leaves the revision, the undo stack and the listeners alone.
inline void expect_refused(OpenProjectRig& rig, const server::ApiResponse& answer, uint16_t status,
                           const std::string& message) {
    EXPECT_EQ(answer.status, status) << answer.body;
    EXPECT_EQ(body_of(answer)["message"], message);
    EXPECT_EQ(rig.revision(), 0);
    EXPECT_EQ(rig.undo_depth(), 0u);
    EXPECT_TRUE(rig.heard.empty());
}

}  // namespace velloran_server::testing
