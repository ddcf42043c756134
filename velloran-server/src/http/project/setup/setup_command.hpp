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

#include "http/support/replace_value_command.hpp"
#include "rid_uri/project/project.hpp"
#include "velloran_server/core/events.hpp"
#include "velloran_server/core/session/project_session.hpp"
#include "velloran_server/http/project/setup/setup_routes.hpp"
#include "velloran_server/server/records.hpp"

namespace velloran_server::http::project::setup {

// One setting of type T: the value the request asked for, and the value it
// replaced, read from the project at the first apply and kept for every
// later undo and redo (the edit commands' own template). Each apply and
// revert gives one project.setup.changed event {key: the value now in
// force}. Neither can fail.
template <typename T>
class SetupFieldCommand final : public support::ReplaceValueCommand<T> {
  public:
    struct Field {
        std::string description;
        std::string key;
        std::function<T(const rid_uri::project::Project&)> get;
        std::function<void(rid_uri::project::Project&, T)> set;
        std::function<nlohmann::ordered_json(const T&)> to_json;
    };

    SetupFieldCommand(T value, Field field)
        : support::ReplaceValueCommand<T>(std::move(value)), field_(std::move(field)) {}

    std::string description() const override { return field_.description; }

  private:
    std::expected<T, core::session::ServerError> read(
        core::session::ProjectSession& session) const override {
        return field_.get(*session.project());
    }

    std::expected<std::vector<core::ProjectEvent>, core::session::ServerError> write(
        core::session::ProjectSession& session, const T& value) override {
        field_.set(*session.project(), value);
        core::events::SetupChanged changed;
        changed.changes.emplace_back(field_.key, field_.to_json(value));
        std::vector<core::ProjectEvent> events;
        events.emplace_back(std::move(changed));
        return events;
    }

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
