/*
 * Answers the HTTP requests that list, read, delete and create operations of a project, one by one
 * or in a batch. Creation has two stages: build_new_operation turns a body into a detached node
 * with a chosen parent group, and insert_new_operations hands each result to an undoable
 * OperationNodeCommand. Refusals travel as ready responses, in an optional or as the error of an
 * expected, and the first one ends the request. The list and single reads hold the session's
 * write_lock shared and go through its operation cache.
 */
#include "velloran_server/http/operations/operation_routes.hpp"

#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "lib_base/unicode.hpp"
#include "lib_base/uuid.hpp"
#include "rid_uri/operation/operation_factory.hpp"
#include "rid_uri/project/project.hpp"
#include "velloran_server/core/exceptions/capture.hpp"
#include "velloran_server/core/session/operation_records.hpp"
#include "velloran_server/http/operations/operation_tree_command.hpp"
#include "velloran_server/http/operations/properties_object.hpp"
#include "velloran_server/http/operations/request_values.hpp"
#include "velloran_server/http/operations/selector_body.hpp"
#include "velloran_server/http/operations/tabs_body.hpp"
#include "velloran_server/http/operations/wire_kinds.hpp"
#include "velloran_server/http/support/client_text.hpp"
#include "velloran_server/http/support/commands.hpp"
#include "velloran_server/http/support/project_access.hpp"
#include "velloran_server/http/support/request.hpp"
#include "velloran_server/http/support/response.hpp"
#include "velloran_server/http/support/revision.hpp"
#include "velloran_server/http/support/value_limits.hpp"
#include "velloran_server/records/operation_record.hpp"
#include "velloran_server/records/project_record.hpp"
#include "velloran_wire/operation.hpp"

namespace velloran_server::http::operations {

namespace op = rid_uri::operation;
using core::session::ProjectSession;
using lib_base::Uuid;
using nlohmann::ordered_json;
using records::SharedOperationDto;

namespace {

// The members of a create body, each of the kind its declaration gives
// (velloran_wire/operation.hpp); the route reads them one by one below.
struct CreateBody {
    // The struct only serves the kind check in build_new_operation as a type argument; no body is
    // read into it. Its initialisers therefore never reach a node: without an "enabled" key, the
    // node keeps what create_operation gave it.
    std::string type;
    std::string name;
    std::optional<std::string> parent_group_id;
    bool enabled = true;
    std::optional<std::string> tool_preset_id;
    ordered_json edge;
    ordered_json islands;
    ordered_json properties;
    ordered_json selector;
    ordered_json tabs;
};

// The name an operation gets when the body gives none.
constexpr std::string_view kDefaultOperationName = "Untitled";

// A member of the body, none when absent.
const ordered_json* member(const ordered_json& body, std::string_view key) {
    // The pointer aims into body and must not outlive it. A key present with null gives a pointer
    // to a JSON null, not nullptr, so callers test the kind or is_null() as well.
    const auto found = body.find(key);
    return found == body.end() ? nullptr : &*found;
}

// The value must already be known to be a string, since get_ref throws on any other kind.
bool is_blank(const ordered_json& value) {
    return lib_base::unicode::trim_white_space(value.get_ref<const std::string&>()).empty();
}

// The UUID of a `path_id` member: none unless the value is an object whose
// `path_id` is a string holding one.
std::optional<Uuid> path_id_of(const ordered_json& value) {
    if (!value.is_object())
        return std::nullopt;
    const ordered_json* id = member(value, "path_id");
    if (!id || !id->is_string())
        return std::nullopt;
    auto parsed = Uuid::parse(id->get_ref<const std::string&>());
    if (!parsed)
        return std::nullopt;
    return *parsed;
}

// A reading failure answered and recorded: the client sent a body of a
// shape the route cannot read.
server::ApiResponse refuse_captured(const server::ApiRequest& request, std::string message) {
    // The message is copied into the recorded error before it is moved into the response; the
    // reverse order would record an emptied text.
    core::exceptions::capture_request_error(request,
                                            core::session::ServerError::invalid_argument(message));
    return support::validation_refused(std::move(message));
}

// Steps after the kind is made: the body's settings on the detached node.
std::optional<server::ApiResponse> apply_body_settings(const server::ApiRequest& request,
                                                       const ordered_json& body,
                                                       const std::string& type,
                                                       op::OperationNode& node) {
    // The node belongs to no group yet, so a refusal halfway drops a partly filled node and leaves
    // the project as it was. An absent member is skipped, and nullopt at the end means that
    // nothing was refused.
    op::OperationCore& core = node.core();
    if (const ordered_json* enabled = member(body, "enabled"); enabled && enabled->is_boolean())
        core.set_enabled(enabled->get<bool>());
    if (const ordered_json* preset = member(body, "tool_preset_id");
        preset && preset->is_string()) {
        // Only the form of the id is checked here. The preset itself is looked up at insertion, by
        // adopt_library_tool_preset.
        auto id = Uuid::parse(preset->get_ref<const std::string&>());
        if (!id)
            return support::validation_refused("tool_preset_id is not a valid UUID");
        core.set_tool_preset_id(*id);
    }
    if (const ordered_json* edge = member(body, "edge"); edge && !edge->is_null()) {
        // A null edge means none, while {} is refused for want of a path_id. Whether the project
        // holds the path is checked later, by refuse_unknown_paths.
        const auto id = path_id_of(*edge);
        if (!id)
            return support::validation_refused("edge.path_id is missing or invalid");
        core.set_edge_id(*id);
    }
    if (const ordered_json* islands = member(body, "islands"); islands && islands->is_array()) {
        for (const ordered_json& island : *islands) {
            const auto id = path_id_of(island);
            if (!id)
                return support::validation_refused("islands[].path_id is missing or invalid");
            core.add_island(*id);
        }
    }
    if (const ordered_json* properties = member(body, "properties"); properties) {
        // Properties go by name: a sequence names none, and would leave every
        // one at its default.
        if (properties->is_array())
            return support::validation_refused("properties: " +
                                               invalid_type(*properties, "an object"));
        if (properties->is_object()) {
            if (auto applied = apply_properties_object(node, *properties); !applied)
                return support::validation_refused(std::move(applied.error()));
        }
    }
    // Presence alone decides, so a template of null is refused as well.
    if (member(body, "template"))
        return support::validation_refused(
            "template is no longer supported: every operation carries its own selector");
    if (const ordered_json* selector = member(body, "selector"); selector && !selector->is_null()) {
        // The capability is checked before the shape, so a node without selector support gets this
        // answer even for a malformed selector.
        if (!node.capabilities().supports_selector)
            return support::validation_refused(
                "selector is only valid on a selector-capable operation");
        // The selector's reader takes its fields by name or in order.
        if (selector->is_object() || selector->is_array()) {
            auto read = parse_path_selector_value(*selector);
            if (!read)
                return refuse_captured(request, "selector body shape invalid: " + read.error());
            core.set_path_selector(path_selector_from_dto(*read));
        }
    }
    if (const ordered_json* tabs = member(body, "tabs"); tabs && !tabs->is_null()) {
        // Both conditions must hold: the node has the contour interface that stores tabs, and its
        // capabilities allow them.
        op::ContourLike* holder = node.as_contour_like();
        if (!holder || !node.capabilities().supports_tabs)
            return support::validation_refused("operation type " + operation_class_name(type) +
                                               " does not support tabs");
        auto read = parse_tabs_spec_value(*tabs);
        if (!read)
            return refuse_captured(request, "tabs shape invalid: " + read.error());
        // A spec that reads well can still fail to build. That refusal is only answered, while a
        // shape failure above is recorded too.
        auto built = tabs_from_spec(*read);
        if (!built)
            return support::validation_refused(std::move(built.error()));
        holder->set_tabs(std::move(*built));
    }
    return std::nullopt;
}

}  // namespace

// The edge is checked before the islands, and those in their order, so the answer names the first
// unknown path. With no edge and no islands the result is nullopt.
std::optional<server::ApiResponse> refuse_unknown_paths(const rid_uri::project::Project& project,
                                                        const std::optional<Uuid>& edge,
                                                        const std::vector<Uuid>& islands) {
    const auto refuse = [](std::string_view member, const Uuid& id) {
        return support::validation_refused(std::string(member) +
                                           " names no path of this project: " + id.to_string());
    };
    if (edge && !project.find_path(*edge))
        return refuse("edge.path_id", *edge);
    for (const Uuid& island : islands) {
        if (!project.find_path(island))
            return refuse("islands[].path_id", island);
    }
    return std::nullopt;
}

server::ApiResponse list_operations(const OperationRoutesState& state,
                                    const server::ApiRequest& request) {
    auto found = support::project_from_path(*state.registry, request);
    if (!found)
        return std::move(found.error());
    ProjectSession& session = *found->session;
    const auto& project = session.project();
    std::vector<SharedOperationDto> list;
    int64_t revision = 0;
    {
        // Revision and records are read under one shared lock, so the X-Project-Revision header
        // belongs to the list that is sent. Read apart, an edit in between could pair a list with
        // another state's number.
        std::shared_lock read(session.write_lock);
        revision = session.revision();
        core::session::cache_operation_dtos(nullptr, *project->root_group(), *project,
                                            session.operation_cache(), list);
    }
    // The text is built after the lock is released, from the records that list holds, so a writer
    // need not wait for it.
    std::string body;
    records::operations_to_json(body, list);
    return support::set_response_header(support::json_response(200, std::move(body)),
                                        "X-Project-Revision", std::to_string(revision));
}

server::ApiResponse get_operation(const OperationRoutesState& state,
                                  const server::ApiRequest& request) {
    return support::with_operation(
        *state.registry, request,
        [](ProjectSession& session, const std::shared_ptr<op::OperationGroup>& parent,
           const op::SharedNode& node) {
            // Declared outside the lock's scope so that the record outlives it and can be
            // serialised unlocked.
            SharedOperationDto record;
            {
                std::shared_lock read(session.write_lock);
                record = core::session::cached_operation_record(*node, *parent, *session.project(),
                                                                session.operation_cache());
            }
            std::string body;
            records::operation_to_json(body, *record);
            return support::json_response(200, std::move(body));
        });
}

server::ApiResponse delete_operation(const OperationRoutesState& state,
                                     const server::ApiRequest& request) {
    return support::with_operation(
        *state.registry, request,
        [&](ProjectSession& session, const std::shared_ptr<op::OperationGroup>& parent,
            const op::SharedNode& node) {
            // In a two-sided project the group of a side must stay, so it is turned away before a
            // command is made.
            if (auto refused = ensure_not_side_group(*session.project(), *node, "deleted"))
                return std::move(*refused);
            auto applied = support::apply_undoable_command(
                session, std::make_unique<OperationNodeCommand>(node, parent, state.library,
                                                                NodeEdit::Remove));
            if (!applied)
                return support::internal_error_response(request, applied.error().error);
            return support::ack_with_revision(*applied);
        });
}

// The project is only read here: the node is made detached and the parent merely looked up, so
// callers can drop the result on an error. The order matters, because the type creates the node,
// the settings fill it, and the path check reads the filled node.
std::expected<NewOperation, server::ApiResponse> build_new_operation(
    const server::ApiRequest& request, ProjectSession& session, const ordered_json& body) {
    const ordered_json* type = member(body, "type");
    // This runs before the kind check, so a type of 5, null or blanks gets the same answer as a
    // missing one.
    if (!type || !type->is_string() || is_blank(*type))
        return std::unexpected(support::validation_refused("type is required"));
    const std::string& type_text = type->get_ref<const std::string&>();
    const ordered_json* name = member(body, "name");
    if (name && name->is_string())
        if (auto long_name = support::name_too_long("name", name->get_ref<const std::string&>()))
            return std::unexpected(support::validation_refused(*long_name));
    // A missing, null or blank name becomes "Untitled". Trimming only decides blankness: " A " is
    // passed on with its spaces.
    std::string name_text = name && name->is_string() && !is_blank(*name)
                                ? name->get<std::string>()
                                : std::string(kDefaultOperationName);
    NewOperation made;
    // Each operation gets a fresh id from the server. A null result means that the type text is
    // not a known one.
    made.operation = op::create_operation(type_text, Uuid::new_v4(), std::move(name_text));
    if (!made.operation)
        return std::unexpected(support::validation_refused("unknown operation type: " +
                                                           support::quote_client_text(type_text)));
    // A member of another kind is refused, never read as its default.
    if (auto wrong = wrong_wire_kind(body, velloran_wire::operation_create_fields<CreateBody>()))
        return std::unexpected(support::validation_refused(std::move(*wrong)));
    // Follows the kind check, which is why the settings can pass over a value of an unexpected
    // kind without an answer of their own.
    if (auto refused = apply_body_settings(request, body, type_text, *made.operation))
        return std::unexpected(std::move(*refused));

    const auto& project = *session.project();
    // An operation on a path the project does not hold would machine
    // nothing and say nothing.
    const op::OperationCore& core = made.operation->core();
    // The ids come from the node, not from the body, so this check has to follow
    // apply_body_settings.
    if (auto refused = refuse_unknown_paths(project, core.edge_id(), core.island_ids()))
        return std::unexpected(std::move(*refused));
    const ordered_json* parent = member(body, "parent_group_id");
    if (parent && parent->is_string()) {
        const std::string& text = parent->get_ref<const std::string&>();
        auto id = Uuid::parse(text);
        if (!id)
            return std::unexpected(
                support::validation_refused("parent_group_id is not a valid UUID"));
        // The search includes the root group, so the root's own id is a valid parent. The id of an
        // operation that is not a group counts as unknown.
        made.parent = find_group_in_tree(project.root_group(), *id);
        if (!made.parent)
            return std::unexpected(support::validation_refused("unknown parent_group_id: " +
                                                               support::quote_client_text(text)));
        // Kept for insert_new_operations, which quotes it if the group is gone by then. Left
        // unset, it marks a parent that was chosen by default.
        made.parent_text = text;
    } else {
        // An absent or null parent_group_id puts the operation in the top side group, or directly
        // under the root when there is no such group.
        made.parent = rid_uri::project::side_group(project, op::Side::Top);
        if (!made.parent)
            made.parent = project.root_group();
    }
    return made;
}

// Operations go in by list order, each as an undoable command of its own. The first failure ends
// the loop: of three where the second fails, the first stays applied and the third is not tried.
server::ApiResponse insert_new_operations(std::shared_ptr<library::LibraryService> library,
                                          const server::ApiRequest& request,
                                          ProjectSession& session,
                                          std::vector<NewOperation> operations) {
    std::optional<int64_t> last;
    for (NewOperation& made : operations) {
        // Only operation and parent are moved out of made; parent_text stays readable for the
        // error path below.
        auto applied = support::apply_undoable_command(
            session,
            std::make_unique<OperationNodeCommand>(
                std::move(made.operation), std::move(made.parent), library, NodeEdit::Insert));
        if (applied) {
            last = *applied;
            continue;
        }
        // OperationNodeCommand::insert reports a vanished parent as not found. That is the
        // client's error only if the client named the group; for a default parent it is answered
        // as an internal error.
        const auto& error = applied.error().error;
        // The group the body named was deleted after the body was read.
        if (made.parent_text && error.kind() == core::session::ServerError::Kind::NotFound)
            return support::validation_refused("unknown parent_group_id: " +
                                               support::quote_client_text(*made.parent_text));
        return support::internal_error_response(request, error);
    }
    // An empty list applies nothing and leaves last unset, so the session itself supplies the
    // revision to acknowledge.
    return last ? support::ack_with_revision(*last) : support::ack_with_revision(session);
}

server::ApiResponse create_operation(const OperationRoutesState& state,
                                     const server::ApiRequest& request) {
    auto found = support::project_from_path(*state.registry, request);
    if (!found)
        return std::move(found.error());
    const auto body = support::parse_json_object_body(request.body);
    if (!body)
        return support::invalid_body_response();
    auto made = build_new_operation(request, *found->session, *body);
    if (!made)
        return std::move(made.error());
    std::vector<NewOperation> list;
    // A list of one lets the single route share the insertion and its error answers with the batch
    // route.
    list.push_back(std::move(*made));
    return insert_new_operations(state.library, request, *found->session, std::move(list));
}

server::ApiResponse create_operations_batch(const OperationRoutesState& state,
                                            const server::ApiRequest& request) {
    auto found = support::project_from_path(*state.registry, request);
    if (!found)
        return std::move(found.error());
    const auto body = support::parse_json_object_body(request.body);
    if (!body)
        return support::invalid_body_response();
    const ordered_json* elements = member(*body, "operations");
    if (!elements || !elements->is_array())
        return support::validation_refused("operations must be an array");
    std::vector<NewOperation> list;
    list.reserve(elements->size());
    // All elements are built before the first is inserted, so a refusal at the third of three adds
    // none of them. It also means that parent_group_id is resolved against the tree as it stood
    // before the batch, and cannot name a group that the same batch adds.
    for (const ordered_json& element : *elements) {
        if (!element.is_object())
            return support::validation_refused("each operations[] item must be an object");
        auto made = build_new_operation(request, *found->session, element);
        if (!made)
            return std::move(made.error());
        list.push_back(std::move(*made));
    }
    return insert_new_operations(state.library, request, *found->session, std::move(list));
}

}  // namespace velloran_server::http::operations
