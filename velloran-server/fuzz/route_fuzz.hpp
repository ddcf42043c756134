#pragma once
// What the route harnesses share: a failed rule stops the run with its
// reason, a request built for a route of one open project, the rules every
// answer keeps (a refusal is a JSON error with its code and a non-empty
// message; no input makes the server fail), whether a body's `path` stays
// inside the working folder, and a seeded library with one project open on
// its router for the library routes.

#include <unistd.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib_base/uuid.hpp"
#include "rid_uri/generation/generation_state.hpp"
#include "rid_uri/library/library_db.hpp"
#include "rid_uri/project/project.hpp"
#include "velloran_server/core/registry/project_registry.hpp"
#include "velloran_server/core/session/project_state.hpp"
#include "velloran_server/http/library/library_access.hpp"
#include "velloran_server/http/library/refs.hpp"
#include "velloran_server/http/support/request.hpp"
#include "velloran_server/records/project_record.hpp"
#include "velloran_server/server/records.hpp"

namespace velloran_server::fuzz {

using Json = nlohmann::ordered_json;

// Stops the run, naming the broken rule; the input is kept by libFuzzer.
[[noreturn]] inline void broken(std::string_view harness, const std::string& rule) {
    std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(harness.size()), harness.data(),
                 rule.c_str());
    std::abort();
}

inline void require(bool condition, std::string_view harness, const std::string& rule) {
    if (!condition)
        broken(harness, rule);
}

// The folder a body's relative paths are read against, for the time of one
// request only: libFuzzer writes its corpus and artifacts by relative paths
// between inputs.
class InFolder {
  public:
    explicit InFolder(const std::filesystem::path& folder)
        : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;
    ~InFolder() { std::filesystem::current_path(previous_); }

  private:
    std::filesystem::path previous_;
};

inline server::ApiRequest route_request(server::Method method, const std::string& project_id,
                                        std::string body,
                                        std::map<std::string, std::string> params = {}) {
    server::ApiRequest request;
    request.method = method;
    request.path = "/projects/" + project_id;
    request.body = std::move(body);
    request.params = std::move(params);
    request.params.emplace("id", project_id);
    return request;
}

// A refusal is one of the client's statuses with a JSON error body whose
// `code` and `message` are non-empty strings; never a server failure.
inline void require_refusal(std::string_view harness, const server::ApiResponse& answer) {
    require(answer.status == 400 || answer.status == 404 || answer.status == 409 ||
                answer.status == 422,
            harness, "answered " + std::to_string(answer.status) + ": " + answer.body);
    const Json body = Json::parse(answer.body, nullptr, false);
    require(!body.is_discarded() && body.is_object(), harness,
            "a refusal that is no JSON object: " + answer.body);
    const auto code = body.find("code");
    const auto message = body.find("message");
    require(code != body.end() && code->is_string() && !code->get<std::string>().empty(), harness,
            "a refusal without a code: " + answer.body);
    require(message != body.end() && message->is_string() && !message->get<std::string>().empty(),
            harness, "a refusal without a message: " + answer.body);
}

// Whether the body's `path` stays inside the working folder: relative and
// never "..", so that no input opens a file of the machine. A body that is
// no object or has no text `path` opens nothing.
inline bool body_path_stays_inside(std::string_view body) {
    const auto object = http::support::parse_json_object_body(body);
    if (!object)
        return true;
    const auto member = object->find("path");
    if (member == object->end() || !member->is_string())
        return true;
    const std::filesystem::path given(member->get<std::string>());
    if (given.has_root_path())
        return false;
    for (const auto& component : given) {
        if (component == "..")
            return false;
    }
    return true;
}

// A scratch folder named for its harness, removed when the run ends.
struct ScratchFolder {
    std::filesystem::path folder;
    explicit ScratchFolder(std::string_view name)
        : folder(std::filesystem::temp_directory_path() /
                 (std::string(name) + "-" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(folder);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

// The seed data's router and its Hardwood.
inline constexpr const char* kShippedMachine = "d0000002-0000-0000-0000-000000000001";
inline constexpr const char* kHardwood = "d0000001-0000-0000-0000-000000000002";
// An id the seeded library does not hold.
inline constexpr const char* kUnknownEntry = "70000000-0000-4000-8000-000000000009";

using LibraryHandler = server::ApiResponse (*)(const http::library::LibraryRoutesState&,
                                               const server::ApiRequest&);

// A seeded library in a scratch folder and one project open on its router:
// the library routes' state, laid afresh from the seeded copy by lay().
struct LibraryProject {
    std::string_view harness;
    std::vector<std::string> tables;
    ScratchFolder scratch;
    std::filesystem::path seeded = scratch.folder / "seeded.db";
    std::filesystem::path working = scratch.folder / "library.db";
    std::shared_ptr<http::library::LibraryService> library;
    std::shared_ptr<core::registry::ProjectRegistry> registry;
    std::shared_ptr<core::session::ProjectSession> session;
    std::string id;
    http::library::LibraryRoutesState state;

    // `tables` are those whose rows library_rows() reads.
    LibraryProject(std::string_view harness_name, std::initializer_list<const char*> table_names)
        : harness(harness_name),
          tables(table_names.begin(), table_names.end()),
          scratch("velloran-" + std::string(harness_name)) {
        {
            auto db = rid_uri::library::open_library(seeded);
            require(db.has_value(), harness, "the seeded library");
        }
        lay();
    }

    // A fresh copy of the seeded library and a project on its router.
    void lay() {
        state = {};
        library.reset();
        session.reset();
        registry.reset();
        std::error_code ignored;
        for (const char* suffix : {"", "-wal", "-shm", "-journal"})
            std::filesystem::remove(working.string() + suffix, ignored);
        std::filesystem::copy_file(seeded, working);
        auto db = rid_uri::library::open_library(working);
        require(db.has_value(), harness, "the working library");
        library = std::make_shared<http::library::LibraryService>(std::move(*db));
        auto machine = library_machine(*lib_base::Uuid::parse(kShippedMachine));
        require(machine.has_value(), harness, "the seeded router");
        auto project = rid_uri::project::Project::create(
            "Fuzz", "Hardwood", rid_uri::project::Vec3{600, 300, 18}, *machine);
        project->generation_state()->set_auto_generate(false);
        registry = std::make_shared<core::registry::ProjectRegistry>(30000);
        auto registered = registry->register_new_project(project);
        id = registered.id;
        session = registered.session;
        state = http::library::make_library_routes_state(library, registry, nullptr);
    }

    std::optional<rid_uri::project::Machine> library_machine(const lib_base::Uuid& machine) {
        auto found = http::library::library_get_machine(*library, machine);
        require(found.has_value(), harness, "a machine read failed");
        return *found;
    }

    // Every row of the tables the routes write, as text.
    std::string library_rows() {
        return library->with_connection([&](rid_uri::persistence::Database& db) {
            std::string out;
            for (const std::string& table : tables) {
                auto stmt = db.prepare("SELECT * FROM " + table + " ORDER BY 1");
                require(stmt.has_value(), harness, "a library read failed");
                while (true) {
                    auto more = stmt->step();
                    require(more.has_value(), harness, "a library read failed");
                    if (!*more)
                        break;
                    for (int c = 0; c < stmt->column_count(); ++c) {
                        const auto value = stmt->value_at(c);
                        require(value.has_value(), harness, "a library read failed");
                        std::visit(
                            [&](const auto& v) {
                                using V = std::decay_t<decltype(v)>;
                                if constexpr (std::is_same_v<V, std::string>)
                                    out += v;
                                else if constexpr (std::is_same_v<V, int64_t> ||
                                                   std::is_same_v<V, double>)
                                    out += std::to_string(v);
                                else if constexpr (std::is_same_v<V, std::vector<uint8_t>>)
                                    out += std::to_string(v.size());
                            },
                            *value);
                        out += '|';
                    }
                    out += '\n';
                }
            }
            return out;
        });
    }

    // The whole project record without what every change moves.
    std::string project_text() const {
        auto read = core::session::build_project_state(id, *session);
        read.project.summary.revision = 0;
        read.project.summary.dirty = false;
        std::string text;
        records::project_state_to_json(text, read);
        return text;
    }

    server::ApiResponse call(LibraryHandler handler, server::Method method,
                             std::optional<std::string> entry, std::string body) const {
        server::ApiRequest request;
        request.method = method;
        request.path = "/library";
        if (entry)
            request.params.emplace("id", *entry);
        request.body = std::move(body);
        return handler(state, request);
    }

    // The id a create answered under Location.
    lib_base::Uuid created_id(const server::ApiResponse& answer) const {
        for (const auto& [name, value] : answer.headers) {
            if (name != "Location")
                continue;
            const auto parsed = lib_base::Uuid::parse(value.substr(value.rfind('/') + 1));
            require(parsed.has_value(), harness, "a Location without an id: " + value);
            return *parsed;
        }
        broken(harness, "a create answered without Location");
    }

    // The entry's record as its GET answers it, which must be a JSON object.
    Json get_record(LibraryHandler get, const lib_base::Uuid& entry) const {
        const server::ApiResponse answer = call(get, server::Method::Get, entry.to_string(), {});
        require(answer.status == 200, harness, "an accepted write does not read back");
        const Json record = Json::parse(answer.body, nullptr, false);
        require(!record.is_discarded() && record.is_object(), harness,
                "a record that is no JSON object: " + answer.body);
        return record;
    }
};

}  // namespace velloran_server::fuzz
