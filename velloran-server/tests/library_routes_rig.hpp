/*
 * Lets a test call a library route handler in-process and see its effect from three sides: the
 * answer, the stored rows and the events. call() passes a state built on the same library,
 * registry and hub that the rig holds, so what a handler writes can be read back through the rig
 * at once. Project events land in heard through a listener on each session, while library frames
 * gather in the connection's outbox. new_library_events() reads that outbox past a running mark,
 * so a test takes the frames of its setup calls before it counts those of the call it checks.
 */
#pragma once
// The library routes' test rig: a seeded library in a scratch folder, two
// open projects (the first on the shipped router, both on Hardwood) with
// the events each hears, a connection on the library channel, and the
// routes called directly with a path id, a body and a query.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "lib_service/outbox.hpp"
#include "project_file_support.hpp"
#include "rid_uri/library/library_db.hpp"
#include "rid_uri/library/rows.hpp"
#include "velloran_server/core/registry/project_registry.hpp"
#include "velloran_server/http/library/refs.hpp"
#include "velloran_server/ws/event_hub.hpp"

namespace velloran_server::testing {

namespace lib = http::library;
namespace project = rid_uri::project;
using Json = nlohmann::ordered_json;
using lib_base::Uuid;
using rid_uri::persistence::Database;
using server::ApiRequest;
using server::ApiResponse;
using server::Method;

// The shipped router of the seed data and one shipped material.
inline const Uuid kShippedMachine = Uuid::parse("d0000002-0000-0000-0000-000000000001").value();
// Used as an id by the material routes; the projects refer to the same material by its name,
// "Hardwood".
inline const Uuid kHardwood = Uuid::parse("d0000001-0000-0000-0000-000000000002").value();

// Accepts and drops whatever it is sent, since the tests read frames from the outbox's queue and
// not from a socket.
class NullSink final : public lib_service::OutboxSink {
  public:
    std::expected<void, std::string> send(const lib_service::SharedText&) override { return {}; }
    void close(uint16_t, std::string_view) override {}
};

// One project event as the session's listener received it, with the revision it carried.
struct Heard {
    std::string type;
    int64_t revision = 0;
    Json data;
};

// A seeded library, two open projects (the first on the shipped router and
// Hardwood, the second on its own machine and Hardwood) and a connection
// on the library channel.
struct Rig {
    // Declared first so that it is destroyed last: the database file inside it must outlive the
    // library that has it open.
    testing::ScratchDir dir{"library-routes"};
    std::shared_ptr<core::registry::ProjectRegistry> registry =
        std::make_shared<core::registry::ProjectRegistry>(30000);
    std::shared_ptr<ws::EventHub> hub = ws::EventHub::create(registry);
    ws::SharedConnection listener;
    std::shared_ptr<lib::LibraryService> library;
    lib::LibraryRoutesState state;
    std::vector<std::string> ids;
    std::vector<std::shared_ptr<core::session::ProjectSession>> sessions;
    // Two empty lists, one per project, in place before the constructor attaches the listeners
    // that index them.
    std::vector<std::vector<Heard>> heard{2};

    Rig() {
        auto db = rid_uri::library::open_library(dir.file("library.db"));
        EXPECT_TRUE(db) << db.error().to_string();
        library = std::make_shared<lib::LibraryService>(std::move(*db));
        state = lib::make_library_routes_state(library, registry, hub);
        listener = std::make_shared<ws::HubConnection>(
            lib_service::Outbox::create(std::make_shared<NullSink>(), lib_service::kOutboxCapacity),
            hub->now());
        hub->insert_connection(1, listener);
        // Joined before the first route call, so frames from a test's own setup calls are heard
        // too.
        hub->join_channel(ws::Channel::Library, listener);
        for (int i = 0; i < 2; ++i) {
            auto made = testing::new_project("P" + std::to_string(i));
            made->set_material("Hardwood");
            // Only project 0 gets the library's machine, so a machine route can be seen to touch
            // one project and leave the other alone.
            if (i == 0)
                made->set_machine(*library_machine(kShippedMachine));
            // Material and machine are set before the listener is attached below, so heard starts
            // empty.
            auto registered = registry->register_new_project(made);
            ids.push_back(registered.id);
            sessions.push_back(registered.session);
            registered.session->set_event_listener(
                std::make_shared<const core::session::EventListener>(
                    [this, i](const core::session::SharedEvent& event, int64_t revision) {
                        // The listener holds the rig's address and its own copy of i; the rig must
                        // stay where it was built while a session can still emit.
                        heard[i].push_back(
                            {core::event_type_name(*event), revision, core::event_data(*event)});
                    }));
        }
    }

    // Empty when the library has no such row; a database error throws from value() instead of
    // passing for a missing machine.
    std::optional<project::Machine> library_machine(const Uuid& id) {
        return library->with_connection(
            [&](Database& db) { return rid_uri::library::library_machine_by_id(db, id).value(); });
    }
    int64_t revision(size_t i) {
        // The revision is read under the session's state lock, so it is not caught halfway through
        // a change.
        std::lock_guard lock(sessions[i]->state_mutex);
        return sessions[i]->log.revision;
    }
    // Every row of the tables the routes write, as text.
    std::string library_rows() {
        return library->with_connection([](Database& db) {
            std::string out;
            for (const char* table :
                 {"machine", "machine_enabled", "library_version", "library_metadata", "material",
                  "tool", "tool_preset", "tool_origin_id", "tool_machine"}) {
                // Sorting by the first column keeps two dumps of unchanged tables comparable as
                // plain text.
                auto stmt =
                    db.prepare(std::string("SELECT * FROM ") + table + " ORDER BY 1").value();
                while (stmt.step().value()) {
                    for (int c = 0; c < stmt.column_count(); ++c) {
                        const auto value = stmt.value_at(c).value();
                        // A null matches none of these branches and adds only the bar, so it looks
                        // like empty text here; column() tells the two apart.
                        if (const auto* text = std::get_if<std::string>(&value))
                            out += *text;
                        else if (const auto* n = std::get_if<int64_t>(&value))
                            out += std::to_string(*n);
                        else if (const auto* r = std::get_if<double>(&value))
                            out += std::to_string(*r);
                        out += "|";
                    }
                    out += "\n";
                }
            }
            return out;
        });
    }
    // One stored column of a machine, as SQL gives it.
    rid_uri::persistence::SqlValue column(const Uuid& id, const std::string& name) {
        return library->with_connection([&](Database& db) {
            // A column name cannot be bound as a parameter, so it is joined into the text; the id
            // is bound. The machine must exist, or the step expectation fails.
            auto stmt = db.prepare("SELECT " + name + " FROM machine WHERE id = ?1").value();
            EXPECT_TRUE(stmt.bind_text(1, id.to_string()));
            EXPECT_TRUE(stmt.step().value());
            return stmt.value_at(0).value();
        });
    }
    // The rows of a table that refer to the machine.
    int64_t links_of(const Uuid& id, const std::string& table) {
        return library->with_connection([&](Database& db) {
            auto stmt =
                db.prepare("SELECT count(*) FROM " + table + " WHERE machine_id = ?1").value();
            EXPECT_TRUE(stmt.bind_text(1, id.to_string()));
            EXPECT_TRUE(stmt.step().value());
            // The value is looked up by the column name SQLite gives an unnamed expression, which
            // is its text in the query.
            return stmt.integer("count(*)").value().value_or(-1);
        });
    }
    void exec(const std::string& sql) {
        // ASSERT_TRUE returns from the lambda alone: a failing statement marks the test failed,
        // but the caller runs on.
        library->with_connection([&](Database& db) { ASSERT_TRUE(db.execute(sql)) << sql; });
    }
    // The library frames queued since the last call.
    std::vector<Json> new_library_events() {
        std::vector<Json> out;
        const auto queued = listener->outbox()->queued();
        // Frames stay in the queue after being read, so the mark is an index: with 3 queued and 2
        // taken, only the third is parsed.
        for (size_t i = taken_; i < queued.size(); ++i)
            out.push_back(Json::parse(queued[i].text.str()));
        taken_ = queued.size();
        return out;
    }

    // No path matching takes place, so the path is the same for each route. Without an id the
    // parameter is left out altogether, which is not the same as an empty one.
    ApiResponse call(ApiResponse (*route)(const lib::LibraryRoutesState&, const ApiRequest&),
                     Method method, std::optional<std::string> id, std::string body = {},
                     std::optional<std::string> query = std::nullopt) {
        ApiRequest request;
        request.method = method;
        request.path = "/library";
        if (id)
            request.params.emplace("id", *id);
        request.body = std::move(body);
        request.query = std::move(query);
        return route(state, request);
    }

  private:
    size_t taken_ = 0;
};

// Parsing throws on an empty body, so a success answer without content cannot pass for an error.
inline Json error_of(const ApiResponse& answer) {
    return Json::parse(answer.body);
}

// Gives the first header whose name matches exactly, including case.
inline std::optional<std::string> header(const ApiResponse& answer, std::string_view name) {
    for (const auto& [key, value] : answer.headers) {
        if (key == name)
            return value;
    }
    return std::nullopt;
}

}  // namespace velloran_server::testing
