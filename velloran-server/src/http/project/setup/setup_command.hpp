#pragma once
// The command of every setup route that changes one setting, and the last
// step those routes share.

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "http/support/replace_value_command.hpp"
#include "lib_base/log.hpp"
#include "rid_uri/project/project.hpp"
#include "velloran_server/core/events.hpp"
#include "velloran_server/core/session/project_session.hpp"
#include "velloran_server/http/operations/request_values.hpp"
#include "velloran_server/http/project/setup/setup_routes.hpp"
#include "velloran_server/http/support/commands.hpp"
#include "velloran_server/http/support/response.hpp"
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
    [[nodiscard]] std::expected<T, core::session::ServerError> read(
        core::session::ProjectSession& session) const override {
        return field_.get(*session.project());
    }

    [[nodiscard]] std::expected<std::vector<core::ProjectEvent>, core::session::ServerError> write(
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

// A whole list of one kind (keep-outs, waste areas) put in one step: the
// list it replaces is read at the first apply and kept for every later undo
// and redo. `put` installs a list, putting `fallback` back and giving the
// project's refusal (InvalidArgument) when an entry is refused, and gives
// the event.
template <typename T>
class ReplaceListCommand final : public core::session::UndoableCommand {
  public:
    using List = std::vector<T>;
    using Put =
        std::function<std::expected<std::vector<core::ProjectEvent>, core::session::ServerError>(
            rid_uri::project::Project&, const List& list, const List& fallback)>;

    ReplaceListCommand(std::string description, List list,
                       std::function<List(const rid_uri::project::Project&)> get, Put put)
        : description_(std::move(description)),
          new_(std::move(list)),
          get_(std::move(get)),
          put_(std::move(put)) {}

    std::string description() const override { return description_; }

    [[nodiscard]] std::expected<std::vector<core::ProjectEvent>, core::session::ServerError> apply(
        core::session::ProjectSession& session) override {
        rid_uri::project::Project& project = *session.project();
        if (!old_)
            old_ = get_(project);
        return put_(project, new_, *old_);
    }

    [[nodiscard]] std::expected<std::vector<core::ProjectEvent>, core::session::ServerError> revert(
        core::session::ProjectSession& session) override {
        return put_(*session.project(), old_.value_or(List{}), new_);
    }

  private:
    std::string description_;
    List new_;
    std::optional<List> old_;
    std::function<List(const rid_uri::project::Project&)> get_;
    Put put_;
};

// The list under `key` of a request body: every element read (`read` gives
// its fields or the refusal) before any is checked (`check` gives the
// project's entry or the refusal); the first refusal answers.
template <typename T, typename Read, typename Check>
[[nodiscard]] std::expected<std::vector<T>, server::ApiResponse> read_setup_list(
    const nlohmann::ordered_json& body, const std::string& key, Read read, Check check) {
    const auto list = body.find(key);
    if (list == body.end())
        return std::unexpected(support::error_response(400, support::ErrorCode::ValidationFailed,
                                                       "missing required field: " + key));
    if (!list->is_array())
        return std::unexpected(support::validation_refused(
            key + ": " + operations::invalid_type(*list, "a sequence")));
    std::vector<std::remove_cvref_t<decltype(*read(*list))>> fields;
    for (const nlohmann::ordered_json& element : *list) {
        auto one = read(element);
        if (!one)
            return std::unexpected(support::validation_refused(key + ": " + one.error()));
        fields.push_back(std::move(*one));
    }
    std::vector<T> entries;
    for (const auto& one : fields) {
        auto entry = check(one);
        if (!entry)
            return std::unexpected(support::validation_refused(entry.error()));
        entries.push_back(std::move(*entry));
    }
    return entries;
}

// The request's If-Match value, if any.
std::optional<std::string> if_match(const server::ApiRequest& request);

// Applies the command (If-Match tested again under the write lock) and
// answers RevisionAck with X-Project-Revision, the 409 of a revision that
// moved meanwhile, 422 with the project's refusal of a list entry, or 500
// "setup failed: " and the error text.
server::ApiResponse apply_setup_command_and_ack(const server::ApiRequest& request,
                                                core::session::ProjectSession& session,
                                                SetupCommand command);
// The same answers for a command already applied (or refused).
server::ApiResponse setup_command_ack(
    const server::ApiRequest& request,
    const std::expected<int64_t, support::CommandFailure>& applied);

}  // namespace velloran_server::http::project::setup
