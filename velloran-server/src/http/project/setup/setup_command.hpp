#pragma once
// The command of every setup route that changes one setting, and the last
// step those routes share.

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "rid_uri/project/project.hpp"
#include "velloran_server/core/events.hpp"
#include "velloran_server/core/session/project_session.hpp"
#include "velloran_server/http/project/setup/setup_routes.hpp"
#include "velloran_server/server/records.hpp"

namespace velloran_server::http::project::setup {

// One setting of type T: the value the request asked for, and the value it
// replaced, read from the project at the first apply (so that a change
// landing between the request's reading and its apply is what an undo
// restores) and kept for every later undo and redo. Each apply and revert
// gives one project.setup.changed event {key: the value now in force}.
// Neither can fail.
template <typename T>
class SetupFieldCommand final : public core::session::UndoableCommand {
  public:
    struct Field {
        std::string description;
        std::string key;
        std::function<T(const rid_uri::project::Project&)> get;
        std::function<void(rid_uri::project::Project&, T)> set;
        std::function<nlohmann::ordered_json(const T&)> to_json;
    };

    SetupFieldCommand(T value, Field field) : new_(std::move(value)), field_(std::move(field)) {}

    std::string description() const override { return field_.description; }

    std::expected<std::vector<core::ProjectEvent>, core::session::ServerError> apply(
        core::session::ProjectSession& session) override {
        rid_uri::project::Project& project = *session.project();
        if (!old_)
            old_ = field_.get(project);
        field_.set(project, new_);
        return event_of(new_);
    }

    std::expected<std::vector<core::ProjectEvent>, core::session::ServerError> revert(
        core::session::ProjectSession& session) override {
        rid_uri::project::Project& project = *session.project();
        T restored = old_ ? *old_ : field_.get(project);
        field_.set(project, restored);
        return event_of(restored);
    }

  private:
    std::vector<core::ProjectEvent> event_of(const T& value) const {
        core::events::SetupChanged changed;
        changed.changes.emplace_back(field_.key, field_.to_json(value));
        std::vector<core::ProjectEvent> events;
        events.emplace_back(std::move(changed));
        return events;
    }

    T new_;
    std::optional<T> old_;
    Field field_;
};

// The request's If-Match value, if any.
std::optional<std::string> if_match(const server::ApiRequest& request);

// Applies the command (If-Match tested again under the write lock) and
// answers RevisionAck with X-Project-Revision, the 409 of a revision that
// moved meanwhile, or 500 "setup failed: " and the error text.
server::ApiResponse apply_setup_command_and_ack(const server::ApiRequest& request,
                                                core::session::ProjectSession& session,
                                                SetupCommand command);

}  // namespace velloran_server::http::project::setup
