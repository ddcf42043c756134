// How the tool enters an operation's cut: its own entry strategy and its
// entry point, each set or cleared as one undoable step.

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "http/support/replace_value_command.hpp"
#include "rid_uri/operation/operation_core.hpp"
#include "velloran_server/core/events.hpp"
#include "velloran_server/http/operations/edit_routes.hpp"
#include "velloran_server/http/operations/entry_strategy_body.hpp"
#include "velloran_server/http/operations/request_values.hpp"
#include "velloran_server/http/support/commands.hpp"
#include "velloran_server/http/support/project_access.hpp"
#include "velloran_server/http/support/request.hpp"
#include "velloran_server/http/support/response.hpp"
#include "velloran_server/http/support/revision.hpp"
#include "velloran_server/http/support/value_limits.hpp"
#include "velloran_server/records/operation_builders.hpp"

namespace velloran_server::http::operations {

namespace {

namespace events = core::events;
using core::ProjectEvent;
using core::session::ProjectSession;
using core::session::ServerError;
using rid_uri::Point3D;
using rid_uri::operation::OperationGroup;
using rid_uri::operation::OperationParams;
using rid_uri::operation::SharedNode;
using rid_uri::property::EntryStrategy;
using server::ApiRequest;
using server::ApiResponse;
using support::ErrorCode;
using Events = std::expected<std::vector<ProjectEvent>, ServerError>;

// Supplies the two halves of a value replacement for an operation's own entry strategy: read
// fetches the current value and write stores one. The new value goes to the base class and the
// node is kept here, so the command still has its target when it is undone.
class SetEntryStrategyCommand final
    : public support::ReplaceValueCommand<std::optional<EntryStrategy>> {
  public:
    SetEntryStrategyCommand(std::optional<EntryStrategy> entry, SharedNode node)
        : ReplaceValueCommand(std::move(entry)), operation_(std::move(node)) {}

    std::string description() const override { return "Set entry strategy"; }

  private:
    // An empty optional is a proper answer, meaning that the operation has no strategy of its own;
    // a failure would travel in the expected instead.
    std::expected<std::optional<EntryStrategy>, ServerError> read(ProjectSession&) const override {
        return operation_->core().read_param(&OperationParams::entry_strategy);
    }
    // Stores the value it is handed rather than a member, so the same code can put in the new
    // strategy or put back the old one. The event describes the value just written.
    Events write(ProjectSession&, const std::optional<EntryStrategy>& entry) override {
        operation_->core().set_entry_strategy(entry);
        events::OperationEntryStrategyChanged event;
        event.operation_id = operation_->id().to_string();
        // When the strategy is cleared, op_entry_strategy keeps its default, which is how the
        // event tells a clear from a set.
        if (entry)
            event.op_entry_strategy = records::entry_strategy_dto(*entry);
        return std::vector<ProjectEvent>{std::move(event)};
    }

    SharedNode operation_;
};

// The entry point's counterpart of SetEntryStrategyCommand, with the same split into read and
// write; an empty optional stands for no entry point.
class SetEntryPointCommand final : public support::ReplaceValueCommand<std::optional<Point3D>> {
  public:
    SetEntryPointCommand(std::optional<Point3D> point, SharedNode node)
        : ReplaceValueCommand(point), operation_(std::move(node)) {}

    std::string description() const override { return "Set entry point"; }

  private:
    std::expected<std::optional<Point3D>, ServerError> read(ProjectSession&) const override {
        return operation_->core().entry_point();
    }
    // The event is built from the argument, not read back from the node, so its coordinates are
    // those passed to set_entry_point.
    Events write(ProjectSession&, const std::optional<Point3D>& point) override {
        operation_->core().set_entry_point(point);
        events::OperationEntryPointChanged event;
        event.operation_id = operation_->id().to_string();
        if (point)
            event.entry_point = records::Vec3{point->x, point->y, point->z};
        return std::vector<ProjectEvent>{std::move(event)};
    }

    SharedNode operation_;
};

}  // namespace

// Checks run from the node to the body to the revision, and the command is built last. A refusal
// on the way therefore leaves the operation and its undo history as they were.
ApiResponse set_operation_entry_strategy(Registry& registry, const ApiRequest& request) {
    return support::with_operation(
        registry, request,
        [&](ProjectSession& session, const std::shared_ptr<OperationGroup>&,
            const SharedNode& node) -> ApiResponse {
            if (!node->as_operation())
                return support::validation_refused("groups have no per-operation entry strategy");
            const auto body = support::parse_json_object_body(request.body);
            if (!body)
                return support::invalid_body_response();
            // A missing key and a null differ: {} is refused, while {"strategy": null} clears the
            // strategy.
            const auto strategy = body->find("strategy");
            if (strategy == body->end())
                return support::validation_refused(
                    R"(body must contain a "strategy" (EntryStrategy or null))");
            // Stays empty for a null, and the command then writes that emptiness as a clear.
            std::optional<EntryStrategy> entry;
            if (!strategy->is_null()) {
                // Tested before parsing because parse_entry_strategy treats the members of a
                // non-object as absent: a bare "ramp" would be answered with a complaint about a
                // missing type.
                if (!strategy->is_object())
                    return support::validation_refused(
                        "invalid entry strategy: the strategy must be an object");
                auto parsed = parse_entry_strategy(*strategy);
                if (!parsed)
                    return support::validation_refused("invalid entry strategy: " + parsed.error());
                entry = *parsed;
            }
            // Compared after the body has been checked, so a malformed body sent with a stale
            // revision gets the validation refusal, not the conflict.
            if (auto conflict = support::check_if_match(request.headers, session))
                return std::move(*conflict);
            return support::apply_command_and_ack(
                request, session, std::make_unique<SetEntryStrategyCommand>(entry, node));
        });
}

// Follows the same order as set_operation_entry_strategy. The difference lies in the value: a
// point is read leniently by read_vec3 and then narrowed by the shape checks below.
ApiResponse set_operation_entry_point(Registry& registry, const ApiRequest& request) {
    return support::with_operation(
        registry, request,
        [&](ProjectSession& session, const std::shared_ptr<OperationGroup>&,
            const SharedNode& node) -> ApiResponse {
            if (!node->as_operation())
                return support::validation_refused("groups have no entry point");
            const auto body = support::parse_json_object_body(request.body);
            if (!body)
                return support::invalid_body_response();
            // As with the strategy, the key must be there: {"point": null} clears the point and {}
            // is refused.
            const auto point = body->find("point");
            if (point == body->end())
                return support::validation_refused(R"(body must contain a "point" (Vec3 or null))");
            std::optional<Point3D> entry;
            if (!point->is_null()) {
                // An entry point names a place: all three coordinates, given
                // by name or as an array of exactly three numbers.
                auto read = read_vec3(*point);
                // Narrows what read_vec3 accepted: [1, 2, 3, 4] is refused for its length of 4. An
                // earlier error is kept, because the test needs a successful read.
                if (read && point->is_array() && point->size() != 3)
                    read = std::unexpected(invalid_length(point->size(), "3 elements"));
                // The first missing name wins. Once read holds an error the condition fails for
                // the later names, so {"x": 1} that got past read_vec3 is reported for y and not
                // for z.
                for (const char* name : {"x", "y", "z"})
                    if (read && point->is_object() && !point->contains(name))
                        read = std::unexpected(fmt::format("missing field `{}`", name));
                // A refused value is the client's mistake, not a fault to
                // record.
                if (!read)
                    return support::validation_refused("point must be a Vec3 or null: " +
                                                       read.error());
                // Runs after the error return above, since it dereferences read. Coordinates are
                // tested in the order x, y, z and the first one out of range is named with its
                // path, such as point.y.
                for (const auto& [name, value] :
                     {std::pair{"point.x", read->x}, {"point.y", read->y}, {"point.z", read->z}})
                    if (auto out = support::length_out_of_range(name, value))
                        return support::validation_refused(*out);
                entry = Point3D{read->x, read->y, read->z};
            }
            if (auto conflict = support::check_if_match(request.headers, session))
                return std::move(*conflict);
            return support::apply_command_and_ack(
                request, session, std::make_unique<SetEntryPointCommand>(entry, node));
        });
}

}  // namespace velloran_server::http::operations
