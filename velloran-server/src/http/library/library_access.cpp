/*
 * Gives the library routes their database reads, one machine write, and the mapping from failures
 * to HTTP answers. Each database operation runs as a callback on the connection that the library
 * service supplies. Errors from reads are all turned into storage errors, while the write keeps
 * invalid arguments apart so that they can be answered as a refused request. The small helpers at
 * the end read the path id and build the answers for writes.
 */
#include "velloran_server/http/library/library_access.hpp"

#include "rid_uri/library/bookkeeping.hpp"
#include "rid_uri/library/library_db.hpp"
#include "velloran_server/http/support/response.hpp"

namespace velloran_server::http::library {

namespace lib = rid_uri::library;
using rid_uri::CamError;
using rid_uri::CamResult;
using rid_uri::persistence::Database;

namespace {

// The result, its error made a read failure.
template <class T>
CamResult<T> as_read(CamResult<T> result) {
    // The original kind of the error is dropped on purpose of the mapping: even an invalid
    // argument met during a read comes out as a storage error.
    if (!result)
        return std::unexpected(library_read_failure(result.error()));
    return result;
}

// Every row `sql` answers, each read by `from_row`.
template <class T, class FromRow>
CamResult<std::vector<T>> read_rows(Database& db, const char* sql, FromRow from_row) {
    // The result is all or nothing: a failure at any row discards the rows read so far, and a
    // query without rows gives an empty vector.
    auto stmt = db.prepare(sql);
    if (!stmt)
        return std::unexpected(std::move(stmt.error()));
    std::vector<T> out;
    while (true) {
        // A step has three outcomes: an error, false when the rows are used up, and true when a
        // row is ready for from_row.
        auto more = stmt->step();
        if (!more)
            return std::unexpected(std::move(more.error()));
        if (!*more)
            return out;
        auto item = from_row(*stmt);
        if (!item)
            return std::unexpected(std::move(item.error()));
        out.push_back(std::move(*item));
    }
}

}  // namespace

CamError library_read_failure(const CamError& error) {
    return CamError::storage("read failed: " + error.to_string());
}

ServerError library_write_failure(const CamError& error) {
    // An invalid argument passes on its bare message. Any other kind becomes an engine error
    // around a storage error whose text starts with "write failed: ". The kind chosen here decides
    // the answer in library_write_error_response.
    if (error.kind() == CamError::Kind::InvalidArgument)
        return ServerError::invalid_argument(error.message());
    return ServerError::engine(CamError::storage("write failed: " + error.to_string()));
}

CamResult<std::optional<rid_uri::project::Machine>> library_get_machine(LibraryService& library,
                                                                        const Uuid& id) {
    return as_read(
        library.with_connection([&](Database& db) { return lib::library_machine_by_id(db, id); }));
}

CamResult<rid_uri::tool::SharedTool> library_get_tool(LibraryService& library, const Uuid& id) {
    return as_read(
        library.with_connection([&](Database& db) -> CamResult<rid_uri::tool::SharedTool> {
            auto stmt = db.prepare("SELECT * FROM tool WHERE id = ?1");
            if (!stmt)
                return std::unexpected(std::move(stmt.error()));
            // The index 1 matches the ?1 in the SQL; binding the id keeps it out of the statement
            // text.
            if (auto bound = lib::bind_uuid(*stmt, 1, id); !bound)
                return std::unexpected(std::move(bound.error()));
            auto row = stmt->step();
            if (!row)
                return std::unexpected(std::move(row.error()));
            // An unknown id is a success with an empty SharedTool, so the caller has to test for
            // it before using the tool.
            if (!*row)
                return rid_uri::tool::SharedTool();
            auto tool = lib::tool_from_row(*stmt);
            if (!tool)
                return std::unexpected(std::move(tool.error()));
            // The row holds only part of a tool. The details are loaded into the same object
            // before it is returned, and a failure there fails the whole lookup.
            lib::LibraryLoad load{db, {}};
            if (auto details = lib::load_library_tool_details(load, **tool); !details)
                return std::unexpected(std::move(details.error()));
            return std::move(*tool);
        }));
}

CamResult<std::vector<rid_uri::project::Machine>> library_get_machines(LibraryService& library) {
    return as_read(library.with_connection([](Database& db) {
        // The order comes from the SQL, so the list is sorted by name; the order of machines with
        // equal names is not fixed.
        return read_rows<rid_uri::project::Machine>(db, "SELECT * FROM machine ORDER BY name",
                                                    lib::machine_from_row);
    }));
}

CamResult<std::vector<lib::Material>> library_get_materials(LibraryService& library) {
    return as_read(library.with_connection([](Database& db) {
        return read_rows<lib::Material>(db, "SELECT * FROM material ORDER BY name",
                                        lib::material_from_row);
    }));
}

CamResult<std::optional<lib::Material>> library_get_material(LibraryService& library,
                                                             const Uuid& id) {
    return as_read(
        library.with_connection([&](Database& db) -> CamResult<std::optional<lib::Material>> {
            // The statement is local to the callback, so it is destroyed before with_connection
            // returns.
            auto stmt = db.prepare("SELECT * FROM material WHERE id = ?1");
            if (!stmt)
                return std::unexpected(std::move(stmt.error()));
            if (auto bound = lib::bind_uuid(*stmt, 1, id); !bound)
                return std::unexpected(std::move(bound.error()));
            auto row = stmt->step();
            if (!row)
                return std::unexpected(std::move(row.error()));
            // No row means an unknown id, returned as an empty optional and not as an error.
            if (!*row)
                return std::optional<lib::Material>();
            auto material = lib::material_from_row(*stmt);
            if (!material)
                return std::unexpected(std::move(material.error()));
            return std::optional<lib::Material>(std::move(*material));
        }));
}

CamResult<rid_uri::tool::SharedToolPreset> library_get_preset(LibraryService& library,
                                                              const Uuid& id) {
    return as_read(
        library.with_connection([&](Database& db) { return lib::library_preset_by_id(db, id); }));
}

CamResult<std::vector<rid_uri::tool::SharedTool>> library_get_tools(LibraryService& library) {
    return as_read(library.with_connection([](Database& db) {
        // Each call starts with a fresh load state, so nothing loaded by an earlier call is
        // reused.
        lib::LibraryLoad load{db, {}};
        return lib::load_library_tools(load);
    }));
}

CamResult<std::vector<rid_uri::tool::SharedToolPreset>> library_get_presets_of_tool(
    LibraryService& library, const Uuid& tool_id) {
    return as_read(library.with_connection(
        [&](Database& db) { return lib::library_presets_of_tool(db, tool_id); }));
}

CamResult<std::vector<std::vector<rid_uri::tool::SharedToolPreset>>> library_get_presets_of_tools(
    LibraryService& library, std::span<const Uuid> tool_ids) {
    // All the ids are handled in one callback, so a list of tools needs one use of the connection
    // and not one for each tool.
    return as_read(library.with_connection(
        [&](Database& db) { return lib::library_presets_of_tools(db, tool_ids); }));
}

CamResult<std::optional<Uuid>> library_get_default_machine_id(LibraryService& library) {
    return as_read(
        library.with_connection([](Database& db) { return lib::get_default_machine(db); }));
}

CamResult<bool> library_is_default(LibraryService& library, std::string_view entity_type,
                                   const Uuid& id) {
    auto origin = as_read(library.with_connection(
        [&](Database& db) { return lib::library_item_origin(db, entity_type, id); }));
    if (!origin)
        return std::unexpected(std::move(origin.error()));
    // The result holds an optional text: an item without an origin gives false, as does any origin
    // other than exactly "default". A failed read is reported as an error, never as false.
    return origin->has_value() && **origin == "default";
}

std::expected<void, ServerError> library_set_machine_enabled(LibraryService& library,
                                                             const Uuid& id, bool enabled) {
    // The lookup and the change run in the same callback, on the same connection. The lookup comes
    // first so that an unknown id becomes an invalid argument, which library_write_failure keeps
    // as such, instead of being passed to the change.
    const auto done = library.with_connection([&](Database& db) -> CamResult<void> {
        auto machine = lib::library_machine_by_id(db, id);
        if (!machine)
            return std::unexpected(std::move(machine.error()));
        if (!*machine)
            return std::unexpected(
                CamError::invalid_argument("no machine with id " + id.to_string()));
        return lib::set_machine_enabled(db, id, enabled);
    });
    if (!done)
        return std::unexpected(library_write_failure(done.error()));
    return {};
}

std::optional<Uuid> library_path_id(const server::ApiRequest& request) {
    // A missing id and one that does not parse both give nullopt, so the caller cannot tell them
    // apart.
    const auto it = request.params.find("id");
    if (it == request.params.end())
        return std::nullopt;
    const auto id = Uuid::parse(it->second);
    if (!id)
        return std::nullopt;
    return *id;
}

server::ApiResponse no_content_response() {
    server::ApiResponse response;
    response.status = 204;
    return response;
}

server::ApiResponse library_write_response(std::string_view action, std::string_view collection,
                                           const Uuid& id) {
    server::ApiResponse response = no_content_response();
    // Only the exact action "created" adds the header: the collection "/machines" gives
    // "/machines/" followed by the id. The status stays 204 in that case too.
    if (action == "created")
        response.headers.emplace_back("Location", std::string(collection) + "/" + id.to_string());
    return response;
}

server::ApiResponse library_write_error_response(const ServerError& error,
                                                 const server::ApiRequest& request) {
    // Only an invalid argument is answered as a refused validation; every other kind becomes an
    // internal error, for which the request is passed along.
    if (error.kind() == ServerError::Kind::InvalidArgument)
        return support::validation_refused(error.to_string());
    return support::internal_error_response(request, error);
}

}  // namespace velloran_server::http::library
