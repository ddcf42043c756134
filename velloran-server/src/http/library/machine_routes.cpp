/*
 * Answers the HTTP requests on the library's machines: list, read, create, update, delete, reset,
 * enable, disable and make default. Create and update meet in save_library_machine, which parses
 * and checks the body, stores the machine in one transaction, then announces it and passes it on
 * to projects. Enable, disable and make default share change_machine_state and differ only in the
 * action they hand it. Where a handler looks a machine up, it tells a failed read from a machine
 * that isn't there, and announcements follow the change to the library.
 */
#include "velloran_server/http/library/machine_routes.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "http/library/machine_body.hpp"
#include "rid_uri/library/bookkeeping.hpp"
#include "rid_uri/library/library_db.hpp"
#include "rid_uri/library/rows.hpp"
#include "rid_uri/persistence/statement_runner.hpp"
#include "rid_uri/project/row_writers.hpp"
#include "velloran_server/http/library/machine_record.hpp"
#include "velloran_server/http/support/request.hpp"
#include "velloran_server/http/support/response.hpp"

namespace velloran_server::http::library {

namespace lib = rid_uri::library;
namespace project = rid_uri::project;
using rid_uri::CamError;
using rid_uri::CamResult;
using rid_uri::persistence::Database;
using rid_uri::persistence::SqlValue;
using server::ApiRequest;
using server::ApiResponse;
using support::ErrorCode;

namespace {

constexpr std::string_view kCollection = "/machines";
// The text of the refusal that disabling the default machine meets.
constexpr std::string_view kDefaultMachineRefusal = "default_machine";

// Statement 1 of the write: the machine's first 35 columns inserted, or
// updated in place when the id already has a row. An update in place keeps
// the rows that refer to the machine (tool links, laser marks), which a
// REPLACE would delete through their cascades.
const std::string& machine_upsert() {
    // Built on the first call and kept for the life of the process, so the returned reference
    // stays valid. For the columns id and name the text would be: INSERT INTO machine (id, name)
    // VALUES (?1, ?2) ON CONFLICT(id) DO UPDATE SET name = excluded.name.
    static const std::string sql = [] {
        const auto columns = project::machine_row_columns();
        std::vector<std::string> placeholders;
        std::vector<std::string> updates;
        for (size_t i = 0; i < columns.size(); ++i) {
            // Parameters count from 1 in SQL and from 0 here. Parameter n belongs to column n, so
            // machine_row_values must give its values in the order of machine_row_columns.
            placeholders.push_back(fmt::format("?{}", i + 1));
            // The id is what the conflict is found by, so it is already equal and needs no update.
            if (columns[i] != "id")
                updates.push_back(fmt::format("{0} = excluded.{0}", columns[i]));
        }
        return fmt::format("INSERT INTO machine ({}) VALUES ({}) ON CONFLICT(id) DO UPDATE SET {}",
                           fmt::join(columns, ", "), fmt::join(placeholders, ", "),
                           fmt::join(updates, ", "));
    }();
    return sql;
}

ApiResponse no_such_machine() {
    return support::error_response(404, ErrorCode::NotFound, "no such machine");
}

ApiResponse no_such_machine(const lib_base::Uuid& id) {
    return support::error_response(404, ErrorCode::NotFound, "no such machine: " + id.to_string());
}

// Every word but "created" counts as an update.
core::LibraryAction action_of(std::string_view word) {
    return word == "created" ? core::LibraryAction::Created : core::LibraryAction::Updated;
}

void announce(const LibraryRoutesState& state, core::LibraryAction action,
              const project::Machine& machine) {
    broadcast_machine_event(state.events.get(), action, build_machine_dto(*state.library, machine));
}

// Statements 1 and 2, the enabled mark of a new machine and the metadata
// mark, in one transaction. Gives the machine as stored: an existing
// machine keeps the envelope and fixtures of its row, which a body never
// carries.
CamResult<project::Machine> store_machine(Database& db, project::Machine machine) {
    // Each failure below returns before commit is reached, so the machine, its equipment, the
    // enabled mark and the metadata mark are committed together or not at all.
    auto transaction = rid_uri::persistence::Transaction::savepoint(db, "save_library_machine");
    if (!transaction)
        return std::unexpected(std::move(transaction.error()));
    // Has to be read before the upsert: afterwards the row exists in either case, and a new
    // machine could no longer be told from an old one.
    auto existing = lib::library_machine_by_id(db, machine.id);
    if (!existing)
        return std::unexpected(std::move(existing.error()));
    if (*existing) {
        // The row's values are copied into the machine before it is written, as the upsert would
        // otherwise store the ones a body leaves at their defaults.
        machine.envelope = (*existing)->envelope;
        machine.fixtures = (*existing)->fixtures;
    }
    // One value serves both statements: as the row's id in the upsert and as the last parameter of
    // the equipment update.
    const SqlValue id(lib::uuid_text(machine.id));
    rid_uri::persistence::ConnectionSink runner(db);
    if (auto done = runner.run(machine_upsert(), project::machine_row_values(machine, id)); !done)
        return std::unexpected(std::move(done.error()));
    std::vector<SqlValue> equipment = project::machine_equipment_values(machine);
    equipment.push_back(id);
    // Comes second because it updates the row that the upsert has just made sure of.
    if (auto done = runner.run(project::kMachineEquipmentUpdate, equipment); !done)
        return std::unexpected(std::move(done.error()));
    // Only a new machine is enabled; saving a disabled one leaves it disabled.
    if (!*existing) {
        if (auto enabled = lib::set_machine_enabled(db, machine.id, true); !enabled)
            return std::unexpected(std::move(enabled.error()));
    }
    if (auto marked = lib::mark_library_item_modified(db, "machine", machine.id); !marked)
        return std::unexpected(std::move(marked.error()));
    if (auto committed = transaction->commit(); !committed)
        return std::unexpected(std::move(committed.error()));
    // Returned with the envelope and fixtures filled in, so the callers announce and pass on what
    // the row holds, not merely what was sent.
    return machine;
}

// The shape of enable, disable and make-default: the machine looked up,
// the previous default remembered, the action, then the previous default
// (when another machine) and this machine announced as updated.
template <class Action>
ApiResponse change_machine_state(const LibraryRoutesState& state, const ApiRequest& request,
                                 Action action) {
    const auto id = library_path_id(request);
    if (!id)
        return no_such_machine();
    LibraryService& library = *state.library;
    const auto machine = library_get_machine(library, *id);
    if (!machine)
        return library_read_failure_response(request, machine.error());
    if (!*machine)
        return no_such_machine(*id);
    // Read before the action, as make-default changes it. A failed read is treated as no default:
    // it costs one announcement but doesn't stop the action.
    const auto read_default = library_get_default_machine_id(library);
    const std::optional<lib_base::Uuid> previous =
        read_default ? *read_default : std::optional<lib_base::Uuid>();

    if (std::expected<void, ServerError> done = action(library, *id); !done) {
        // Kind and text must both match. The text is the constant disable_machine puts into its
        // error, so it works as a code between the two and is not shown to the client; other
        // errors are answered as internal ones.
        if (done.error().kind() == ServerError::Kind::InvalidArgument &&
            done.error().to_string() == kDefaultMachineRefusal)
            return support::error_response(
                409, ErrorCode::DefaultMachine,
                "this is the default machine; make another machine the default first");
        return support::internal_error_response(request, done.error());
    }
    // If B becomes the default in place of A, A is announced first and then B, as A's default mark
    // has changed too. When the previous default is the machine itself it is left out, or it would
    // be announced twice. A former default that can't be read is passed over.
    if (previous && *previous != *id) {
        const auto former = library_get_machine(library, *previous);
        if (former && *former)
            announce(state, core::LibraryAction::Updated, **former);
    }
    // `machine` was read before the action, yet its announcement is up to date: build_machine_dto
    // asks the library afresh for the enabled and default marks, the only things these actions are
    // about.
    announce(state, core::LibraryAction::Updated, **machine);
    return no_content_response();
}

}  // namespace

const LibraryDeleteSpec kMachineDeleteSpec = {
    .noun = "machine",
    .entity = core::LibraryEntity::Machine,
    .remove = delete_library_machine,
    // Open projects keep their own copy of the machine.
    .break_references = nullptr,
    .kind = LibraryEntityKind::Machine,
};

// `action` is "created" or "updated" from the handlers below; it decides both the kind of the
// event and the answer to the client.
ApiResponse save_library_machine(const LibraryRoutesState& state, const ApiRequest& request,
                                 const lib_base::Uuid& id, std::string_view action) {
    const auto body = support::parse_json_object_body(request.body);
    if (!body)
        return support::invalid_body_response();
    // The body is checked in full before the database is touched, so a refused one changes
    // nothing.
    auto machine = read_machine_write(*body, id);
    if (!machine)
        return support::validation_refused(machine.error());
    // The callback moves the machine out, so `*machine` mustn't be used after this; what follows
    // works with `*stored`.
    auto stored = state.library->with_connection(
        [&](Database& db) { return store_machine(db, std::move(*machine)); });
    if (!stored)
        return support::internal_error_response(request, library_write_failure(stored.error()));
    // Announced and passed on to projects only after the commit, so nobody hears of a machine that
    // failed to be stored.
    announce(state, action_of(action), *stored);
    propagate_machine_to_projects(state.scope, *stored);
    return library_write_response(action, kCollection, id);
}

ApiResponse list_machines(const LibraryRoutesState& state, const ApiRequest& request) {
    const auto machines = library_get_machines(*state.library);
    if (!machines)
        return library_read_failure_response(request, machines.error());
    std::vector<MachineDto> records;
    records.reserve(machines->size());
    // The record asks the library for its marks and metadata, so the list costs several queries
    // for each machine on top of the one that reads them all.
    for (const project::Machine& machine : *machines)
        records.push_back(build_machine_dto(*state.library, machine));
    std::string body;
    write_machine_list_json(body, records);
    return support::json_response(200, std::move(body));
}

ApiResponse create_machine(const LibraryRoutesState& state, const ApiRequest& request) {
    // The id is newly made, so store_machine finds no row for it, inserts one and enables the
    // machine.
    return save_library_machine(state, request, lib_base::Uuid::new_v4(), "created");
}

ApiResponse get_machine(const LibraryRoutesState& state, const ApiRequest& request) {
    const auto id = library_path_id(request);
    if (!id)
        return no_such_machine();
    const auto machine = library_get_machine(*state.library, *id);
    if (!machine)
        return library_read_failure_response(request, machine.error());
    if (!*machine)
        return no_such_machine(*id);
    std::string body;
    write_machine_json(body, build_machine_dto(*state.library, **machine));
    return support::json_response(200, std::move(body));
}

ApiResponse update_machine(const LibraryRoutesState& state, const ApiRequest& request) {
    const auto id = library_path_id(request);
    if (!id)
        return no_such_machine();
    const auto machine = library_get_machine(*state.library, *id);
    if (!machine)
        return library_read_failure_response(request, machine.error());
    // Keeps an update from creating: store_machine would insert a row for an unknown id. The body
    // that follows replaces the machine as a whole, so an optional member left out goes back to
    // its default and doesn't keep the stored value.
    if (!*machine)
        return no_such_machine(*id);
    return save_library_machine(state, request, *id, "updated");
}

ApiResponse delete_machine(const LibraryRoutesState& state, const ApiRequest& request) {
    return delete_library_entity(state, request, kMachineDeleteSpec);
}

ApiResponse reset_machine(const LibraryRoutesState& state, const ApiRequest& request) {
    // On failure the error is already the finished answer. Of the two no_such_machine overloads,
    // the one that fits the parameter's type is chosen.
    const auto id = reset_shipped_entity(state, request, "machine", no_such_machine);
    if (!id)
        return id.error();
    // Read again after the reset, since the event and the projects need the restored values.
    const auto machine = library_get_machine(*state.library, *id);
    if (!machine)
        return library_read_failure_response(request, machine.error());
    // With no machine left to describe there is nothing to announce, and the reset still counts as
    // done.
    if (!*machine)
        return no_content_response();
    announce(state, core::LibraryAction::Updated, **machine);
    propagate_machine_to_projects(state.scope, **machine);
    return no_content_response();
}

ApiResponse enable_machine(const LibraryRoutesState& state, const ApiRequest& request) {
    return change_machine_state(state, request, [](LibraryService& library, const auto& id) {
        return library_set_machine_enabled(library, id, true);
    });
}

ApiResponse disable_machine(const LibraryRoutesState& state, const ApiRequest& request) {
    return change_machine_state(
        state, request,
        [](LibraryService& library, const lib_base::Uuid& id) -> std::expected<void, ServerError> {
            const auto current = library_get_default_machine_id(library);
            // If the default can't be read the machine isn't disabled, as it might be the default.
            if (!current)
                return std::unexpected(ServerError::engine(current.error()));
            // `*current` is an optional: with no default set it equals no id, and any machine can
            // be disabled.
            if (*current == id)
                return std::unexpected(
                    ServerError::invalid_argument(std::string(kDefaultMachineRefusal)));
            return library_set_machine_enabled(library, id, false);
        });
}

ApiResponse make_default_machine(const LibraryRoutesState& state, const ApiRequest& request) {
    return change_machine_state(
        state, request,
        [](LibraryService& library, const lib_base::Uuid& id) -> std::expected<void, ServerError> {
            // Enabled first, so a disabled machine can be made the default without ending up as a
            // disabled default. It is the other half of the rule by which disable_machine refuses
            // the default.
            if (auto enabled = library_set_machine_enabled(library, id, true); !enabled)
                return enabled;
            const auto stored = library.with_connection(
                [&](Database& db) { return lib::set_default_machine(db, id); });
            if (!stored)
                return std::unexpected(library_write_failure(stored.error()));
            return {};
        });
}

}  // namespace velloran_server::http::library
