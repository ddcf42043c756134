/*
 * Handles the HTTP requests that open, close, save, create, describe and list projects, turning
 * each one into checks, a change to the registry or a session, and a JSON answer. Opening and
 * creating both end in a session kept by the shared registry, which the other handlers then look
 * up by id. A session counts its clients and subscribers, holds the lock of its file and carries a
 * dirty flag, and these decide whether a close or save is refused. Refusals travel as finished
 * responses inside `std::expected` or `std::optional`, so a handler returns them unchanged. Where
 * both session locks are needed, `journal_lock` is taken before `write_lock`, and new code must
 * keep that order.
 */
#include "velloran_server/http/project/project_routes.hpp"

#include <algorithm>
#include <array>
#include <fstream>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <utility>
#include <variant>

#include "lib_base/ascii.hpp"
#include "lib_base/log.hpp"
#include "lib_base/unicode.hpp"
#include "rid_uri/generation/generation_state.hpp"
#include "rid_uri/generation/scheduler.hpp"
#include "rid_uri/library/rows.hpp"
#include "rid_uri/loader/project_open.hpp"
#include "rid_uri/loader/project_open_read_only.hpp"
#include "velloran_server/core/projects/disk_failure.hpp"
#include "velloran_server/core/projects/project_file_lock.hpp"
#include "velloran_server/core/projects/project_paths.hpp"
#include "velloran_server/core/recovery/recovery_journal.hpp"
#include "velloran_server/core/session/project_state.hpp"
#include "velloran_server/http/project/project_file_checks.hpp"
#include "velloran_server/http/support/client_text.hpp"
#include "velloran_server/http/support/commands.hpp"
#include "velloran_server/http/support/project_access.hpp"
#include "velloran_server/http/support/request.hpp"
#include "velloran_server/http/support/response.hpp"
#include "velloran_server/http/support/revision.hpp"
#include "velloran_server/http/support/value_limits.hpp"
#include "velloran_server/records/project_record.hpp"

namespace velloran_server::http::project {

namespace {

namespace engine = rid_uri::project;
namespace events = core::events;
namespace exceptions = core::exceptions;
namespace recovery = core::recovery;
namespace registry = core::registry;
namespace session = core::session;
namespace support = http::support;
using core::ProjectEvent;
using core::projects::file_identity;
using core::projects::held_file_identity;
using core::projects::held_file_read_only;
using core::projects::hold_project_file;
using core::projects::normalize_project_path;
using core::projects::path_display_text;
using core::projects::ProjectFileLock;
using core::projects::string_field_or;
using exceptions::ServerError;
using server::ApiRequest;
using server::ApiResponse;
using session::ProjectSession;
using support::ErrorCode;

// None means that the client said nothing about recovery. It is a real choice and not an error:
// with unsaved changes in the journal it makes the open stop and ask.
enum class RecoveryChoice : uint8_t { None, Restore, Discard };

// A JSON answer of that status whose body is the record's compact text.
ApiResponse write_project_state_response(const records::ProjectStateDto& state, uint16_t status) {
    std::string body;
    records::project_state_to_json(body, state);
    return support::json_response(status, std::move(body));
}

// Unicode white space counts as blank. Saving and creating use this to tell a body that was left
// out, which is allowed, from one that is there but cannot be parsed, which is refused.
bool is_blank(std::string_view text) {
    return lib_base::unicode::trim_white_space(text).empty();
}

// Only the boolean true counts.
bool flag_is_true(const nlohmann::ordered_json* body, std::string_view key) {
    // A null pointer stands for a body that is absent or could not be parsed, so a flag is off
    // unless it was clearly given.
    if (body == nullptr)
        return false;
    const auto it = body->find(key);
    // The type is tested before the value is taken, because `get<bool>` throws on another JSON
    // type. A member such as "force": 1 or "force": "true" therefore reads as false.
    return it != body->end() && it->is_boolean() && it->get<bool>();
}

// The result has two layers. An empty optional is a value that was not understood, which
// `open_project` answers with 422, while None is a member left out or null. The comparison is
// exact, so "restore" is accepted and "Restore" is not.
std::optional<RecoveryChoice> recovery_choice(const nlohmann::ordered_json& body) {
    const auto it = body.find("recovery");
    if (it == body.end() || it->is_null())
        return RecoveryChoice::None;
    if (it->is_string()) {
        const auto& text = it->get_ref<const std::string&>();
        if (text == "restore")
            return RecoveryChoice::Restore;
        if (text == "discard")
            return RecoveryChoice::Discard;
    }
    return std::nullopt;
}

ServerError engine_error(rid_uri::CamError error) {
    return ServerError::engine(std::move(error));
}

// A failed first open: the prepared answer (409) or the error of the load.
using OpenFailure = std::variant<ApiResponse, ServerError>;

// The library's copy of the project's machine replaces its own, when the
// library has one of that id; a failed lookup keeps the project's own.
void refresh_machine(const LifecycleState& state, engine::Project& project) {
    if (!state.library)
        return;
    // The id comes from the machine stored in the project, and it is kept in a local so that the
    // lookup does not touch the project.
    const lib_base::Uuid id = project.machine()->id;
    auto found = state.library->with_connection([&](rid_uri::persistence::Database& db) {
        return rid_uri::library::library_machine_by_id(db, id);
    });
    // `found` is tested twice: the outer test is whether the library could be read, the inner one
    // whether it has a machine of that id. Only when both hold is the project's machine replaced.
    if (found && *found)
        project.set_machine(std::move(**found));
}

// A project loaded from `path` as a new session of one client, holding the
// file's lock.
registry::RegisteredProject register_loaded(const LifecycleState& state,
                                            const std::filesystem::path& path,
                                            std::shared_ptr<engine::Project> project,
                                            std::optional<ProjectFileLock> file_lock) {
    // The machine is refreshed before the session exists, so nobody who finds the session sees the
    // older machine from the file.
    refresh_machine(state, *project);
    auto& registry = *state.registry;
    std::string id = registry::new_project_id();
    auto session = session::new_project_session(std::move(project), path);
    // The lock moves into the session here and stays there as long as the session holds the file.
    // An empty optional is passed on as it is when no lock could be had.
    hold_project_file(*session, std::move(file_lock));
    // The opener is the first client. The count and the access time are set before the session is
    // registered, because from then on other requests can find it and close it.
    session->clients.store(1);
    session->last_access.store(registry.now_ms());
    registry.register_opened_project(id, session, path);
    // The final `true` is the `opened` member, which makes `open_project` answer 201, announce the
    // project and consider generation.
    return registry::RegisteredProject{std::move(id), std::move(session), true};
}

// The extensions of the drawings the part import reads.
constexpr std::array<std::string_view, 12> kDrawingExtensions{".dxf", ".svg", ".step", ".stp",
                                                              ".gbr", ".ger", ".gtl",  ".gbl",
                                                              ".gko", ".drl", ".xln",  ".exc"};

// A file that is there and is no SQLite database is no project: a drawing
// opened instead of imported is the user's mistake, said with what to do.
std::optional<ApiResponse> refuse_non_project(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::array<char, 16> head{};
    if (!in)
        return std::nullopt;  // missing: the loader says
    // An empty file is left to the loader; a shorter start than the header is
    // no database.
    if (!in.read(head.data(), head.size()) && in.gcount() == 0)
        return std::nullopt;
    // The length is given because the header ends in a zero byte. A view built from the literal
    // alone would stop before that byte and be 15 characters long, and it could never equal the 16
    // bytes read.
    static constexpr std::string_view kSqliteHeader("SQLite format 3\0", 16);
    // `head` starts as zeros, so a file of 5 bytes is compared as those bytes followed by 11 zeros
    // and does not match.
    if (std::string_view(head.data(), head.size()) == kSqliteHeader)
        return std::nullopt;
    const std::string name = path_display_text(path.filename());
    // The list holds lower-case extensions with their dot, so PART.DXF becomes ".dxf" and is
    // found. An extension added to the list must be written the same way.
    const std::string extension = lib_base::ascii::to_lower(path.extension().string());
    const bool drawing = std::find(kDrawingExtensions.begin(), kDrawingExtensions.end(),
                                   extension) != kDrawingExtensions.end();
    return support::validation_refused(
        drawing ? name + " is a drawing, not a project: use File \u25b8 Import"
                : name + " is not a Velloran project file");
}

// A save that failed: a disk found full (or read-only) is the user's to mend,
// answered 507 (or 409) naming the file, and not recorded as a fault of the
// server; any other failure is one.
ApiResponse save_failure(const ApiRequest& request, const std::filesystem::path& target,
                         rid_uri::CamError error) {
    // Only a storage error can be blamed on the disk. When `disk_failure` finds no cause for it,
    // control falls through to the internal error at the end.
    if (error.kind() == rid_uri::CamError::Kind::Storage) {
        if (const auto cause = core::projects::disk_failure(target, error.to_string())) {
            nlohmann::ordered_json details = nlohmann::ordered_json::object();
            details["path"] = path_display_text(target);
            // The status hangs on the wording of the cause: a text ending in " is full" gives 507,
            // any other cause gives 409. Changing that wording in `disk_failure` would change the
            // status sent here.
            const bool full = cause->ends_with(" is full");
            return support::error_dto_response(
                full ? 507 : 409,
                support::ErrorDto{full ? ErrorCode::InsufficientStorage : ErrorCode::Conflict,
                                  "save failed: " + error.message(), std::move(details),
                                  std::nullopt});
        }
    }
    return support::internal_error_with_message(request,
                                                "save failed: ", engine_error(std::move(error)));
}

// Loads the file (asking its journal first) and registers it, with the
// file's lock held by the session. Runs under the file's opening lock.
std::expected<registry::RegisteredProject, OpenFailure> load_and_register(
    const LifecycleState& state, const std::filesystem::path& path, RecoveryChoice choice,
    bool& restored) {
    // The checks run in a fixed order: the path, the lock, the file's header, then the journal.
    // Each refusal returns before the registry is touched, so a failed open leaves no session
    // behind.
    if (auto refused = refuse_unopenable_project(path))
        return std::unexpected(std::move(*refused));
    // Another server's project: refused before anything reads the file.
    std::optional<ProjectFileLock> file_lock;
    // Only a lock held elsewhere stops the open. After any other refusal `file_lock` stays empty
    // and loading goes on, giving a session that holds no lock.
    if (auto held = ProjectFileLock::acquire(path)) {
        file_lock = std::move(*held);
    } else if (held.error().refusal == ProjectFileLock::Refusal::HeldElsewhere) {
        nlohmann::ordered_json details = nlohmann::ordered_json::object();
        details["path"] = path_display_text(path);
        return std::unexpected(support::error_dto_response(
            409, support::ErrorDto{ErrorCode::Conflict, held.error().message, std::move(details),
                                   std::nullopt}));
    }
    if (auto refused = refuse_non_project(path))
        return std::unexpected(std::move(*refused));
    // This branch comes before the journal is looked at, so the recovery choice has no effect here
    // and `restored` keeps the caller's false.
    if (file_lock && file_lock->read_only()) {
        // Nothing on a read-only disk can be written, its journal neither
        // replayed nor emptied: the file opens as it was last saved.
        auto project = rid_uri::loader::open_project_file_read_only(path);
        if (!project)
            return std::unexpected(
                engine_error(rid_uri::CamError::storage("project load failed: " + path.string() +
                                                        " (" + project.error().to_string() + ")")));
        lib_base::log::info(registry::kRegistryTarget, "Opened {} read-only: its disk is read-only",
                            path.string());
        return register_loaded(state, path, std::move(*project), std::move(file_lock));
    }
    // Again two layers: the outer one says whether the journal could be read, the inner bool
    // whether it holds changes. A journal that cannot be read fails the open instead of counting
    // as empty.
    const auto has_changes = recovery::read_recovery_journal(path);
    if (!has_changes)
        return std::unexpected(engine_error(rid_uri::CamError::storage(has_changes.error())));
    rid_uri::CamResult<std::shared_ptr<engine::Project>> project;
    // Nothing has been loaded or emptied at this point. The client can repeat the request with a
    // choice and find the journal as it was.
    if (*has_changes && choice == RecoveryChoice::None) {
        nlohmann::ordered_json details = nlohmann::ordered_json::object();
        details["path"] = path_display_text(path);
        return std::unexpected(support::error_dto_response(
            409, support::ErrorDto{ErrorCode::RecoveryAvailable,
                                   "the project file holds unsaved changes in its recovery "
                                   "journal; open again with recovery: restore to keep them or "
                                   "discard to drop them",
                                   std::move(details), std::nullopt}));
    }
    // Asking to restore when the journal holds nothing is no error: it falls to the ordinary load
    // below.
    if (*has_changes && choice == RecoveryChoice::Restore) {
        project = rid_uri::loader::replay_recovery_journal(path);
    } else {
        // With changes present, only Discard gets this far, since None has returned above and
        // Restore took the other branch. That is why emptying needs no test of the choice.
        if (*has_changes)
            recovery::empty_recovery_journal(path);
        project = state.loader(path);
    }
    if (!project)
        return std::unexpected(engine_error(std::move(project.error())));
    // What counts is what was done and not what was asked: restore on an empty journal leaves this
    // false, and the session is not marked dirty.
    restored = *has_changes && choice == RecoveryChoice::Restore;
    return register_loaded(state, path, std::move(*project), std::move(file_lock));
}

ApiResponse summary_response(uint16_t status, const std::string& id, ProjectSession& session) {
    std::string body;
    records::project_summary_to_json(body, session::project_summary(id, session));
    return support::json_response(status, std::move(body));
}

// Gives back one client reference under the open/close lock; whether the
// project left the registry with it.
bool release_client(registry::ProjectRegistry& registry, const std::string& id) {
    // The count is lowered, judged and acted on inside one hold of the open/close lock, so the
    // decision to remove and the removal itself are one step for everyone else who takes that
    // lock.
    return registry.with_open_close_lock([&](registry::PathIndex& index) {
        // The session is looked up again because the caller found it without this lock, and
        // another close may have removed it since. Then there is nothing to give back.
        const auto session = registry.find_open_project(id);
        if (!session)
            return false;
        int32_t clients = session->clients.load();
        // A failed exchange writes the current count into `clients`, so the loop tries again with
        // a fresh value. If the count falls to 0 meanwhile, the loop ends, where a plain
        // subtraction would take it to -1.
        while (clients > 0 && !session->clients.compare_exchange_weak(clients, clients - 1)) {
        }
        // Subscribers keep a project open as well. With 0 clients and 1 subscriber the sum is 1
        // and the project stays registered.
        if (session->clients.load() + session->subscribers.load() != 0)
            return false;
        registry.remove_project(index, id, *session);
        return true;
    });
}

// The stock member of a new-project body: the default without one, none
// (422) for anything but positive numbers x, y, z.
std::optional<engine::Vec3> stock_member(const nlohmann::ordered_json* body) {
    // The default size in x, y and z. `get_project_defaults` repeats these numbers, so the two
    // must be changed together.
    constexpr engine::Vec3 kDefaultStock{100, 100, 20};
    if (body == nullptr)
        return kDefaultStock;
    const auto it = body->find("stock");
    if (it == body->end() || it->is_null())
        return kDefaultStock;
    if (!it->is_object())
        return std::nullopt;
    double values[3] = {0, 0, 0};
    const char* keys[3] = {"x", "y", "z"};
    for (int i = 0; i < 3; ++i) {
        // All three members are needed once a stock object is given: {"x": 50, "y": 40} is refused
        // for its missing z, and no default fills the gap.
        const auto member = it->find(keys[i]);
        if (member == it->end() || !member->is_number())
            return std::nullopt;
        values[i] = member->get<double>();
        // Written as a negated comparison so that NaN is refused too; `values[i] <= 0` would be
        // false for NaN and let it through. The upper limit is checked later, in `new_project`.
        if (!(values[i] > 0))
            return std::nullopt;
    }
    return engine::Vec3{values[0], values[1], values[2]};
}

// The machine a new project starts on: the library machine the body names
// (`machine_id`, or `machineId` as the first clients spelled it; 404 when
// the library cannot give it), else the library's machine for a project that
// names none (its default machine, else the shipped router). None keeps the
// placeholder: a server without a library, or a library holding neither.
std::expected<std::optional<engine::Machine>, ApiResponse> starting_machine(
    const LifecycleState& state, const ApiRequest& request, const nlohmann::ordered_json* body) {
    // Points into `body`, so it is valid only as long as the caller keeps the parsed body.
    const nlohmann::ordered_json* named = nullptr;
    // The first spelling with a value wins. A `machine_id` of null counts as not given, and
    // `machineId` is then still looked at.
    for (const char* key : {"machine_id", "machineId"}) {
        if (body == nullptr || named != nullptr)
            break;
        if (const auto it = body->find(key); it != body->end() && !it->is_null())
            named = &*it;
    }
    if (named != nullptr) {
        const std::string text = named->is_string() ? named->get<std::string>() : std::string();
        const auto refuse = [&] {
            return std::unexpected(support::error_response(
                404, ErrorCode::NotFound, "no machine: " + support::quote_client_text(text)));
        };
        const auto id = lib_base::Uuid::parse(text);
        // Without a library no id can be resolved, so even a well-formed one gets the 404.
        if (!id || !state.library)
            return refuse();
        auto machine = state.library->with_connection([&](rid_uri::persistence::Database& db) {
            return rid_uri::library::library_machine_by_id(db, *id);
        });
        // A library that cannot be read and one without this machine give the same 404. That
        // differs from the unnamed case below, where a failed read is reported as an internal
        // error.
        if (!machine || !*machine)
            return refuse();
        return std::move(*machine);
    }
    if (!state.library)
        return std::optional<engine::Machine>();
    auto chosen = state.library->with_connection([](rid_uri::persistence::Database& db) {
        return rid_uri::library::library_new_project_machine(db);
    });
    if (!chosen)
        return std::unexpected(support::internal_error_with_message(
            request, "could not read the library: ", engine_error(std::move(chosen.error()))));
    return std::move(*chosen);
}

}  // namespace

// Makes the project in memory only; the caller decides whether it is registered. Without a machine
// it gets a placeholder named "Unconfigured", whose id `get_project_defaults` leaves out of its
// answer.
std::shared_ptr<engine::Project> build_new_project(std::string name, engine::Vec3 stock,
                                                   std::optional<engine::Machine> machine) {
    return engine::Project::create(
        std::move(name), "", stock,
        machine ? std::move(*machine) : engine::Machine::create("Unconfigured"));
}

void publish_project_opened(ProjectSession& session) {
    // Delivered by the publication; the event log may refuse it.
    static_cast<void>(support::publish_event(
        session, ProjectEvent(events::ProjectOpened{session.clients.load()})));
}

// Joins the session already open for the path or loads the file into a new one. The path is looked
// up once without a lock, which is enough for an open project, and again under the path's opening
// lock before anything is loaded.
ApiResponse open_project(const LifecycleState& state, const ApiRequest& request) {
    const auto body = support::parse_json_object_body(request.body);
    if (!body) {
        return support::invalid_body_response();
    }
    const auto text = path_member(&*body, "path");
    // The outer layer is a finished refusal for a bad member, the inner one says whether the
    // member was there at all.
    if (!text)
        return std::move(text.error());
    if (!*text)
        return support::error_response(400, ErrorCode::ValidationFailed,
                                       "missing required field: path");
    const std::filesystem::path path = normalize_project_path(**text);
    // The choice is checked on each request but used only by a load. If the project is already
    // open, a valid choice is accepted and has no effect.
    const auto choice = recovery_choice(*body);
    if (!choice) {
        return support::error_response(422, ErrorCode::ValidationFailed,
                                       "recovery must be restore | discard");
    }
    const bool include_state = flag_is_true(&*body, "include_state");

    auto& registry = *state.registry;
    auto found = registry.find_open_project_by_path(path);
    bool restored = false;
    if (!found) {
        const auto opening = registry.opening_lock(path);
        std::unique_lock file_lock(*opening);
        // Say requests A and B both miss at the first lookup. A gets the lock and loads the file
        // while B waits; B then finds A's session here instead of loading the file a second time.
        found = registry.find_open_project_by_path(path);
        if (!found) {
            auto attempt = load_and_register(state, path, *choice, restored);
            // Released after failure as well as success, and only once the load has ended, so a
            // successful load is already registered and can be found by its path.
            registry.release_opening_lock(path, opening);
            if (attempt)
                registry.notify_project_opened(attempt->session);
            // Unlocked before the answer is built, so requests waiting for the same path need not
            // wait for that too.
            file_lock.unlock();
            if (!attempt) {
                if (auto* prepared = std::get_if<ApiResponse>(&attempt.error()))
                    return std::move(*prepared);
                return support::internal_error_with_message(
                    request, "failed to load project: ", std::get<ServerError>(attempt.error()));
            }
            found = std::move(*attempt);
        }
    }
    const bool created = found->opened;
    // A plain reference, valid because `found` keeps hold of the session until the handler
    // returns.
    ProjectSession& session = *found->session;

    // Restored changes count as unsaved. With the flag set, `close_project` refuses to drop the
    // last reference without force until a save clears it, and the event tells the listeners about
    // the new state.
    if (restored) {
        session.dirty.exchange(true);
        events::PersistenceChanged changed;
        changed.dirty = true;
        changed.path = session::save_path_string(session);
        auto published = support::publish_event(session, ProjectEvent(std::move(changed)));
        if (!published) {
            return support::internal_error_with_message(
                request, "failed to restore project: ", published.error());
        }
    }
    publish_project_opened(session);
    // Only the request that opened the file announces it and may start generation. A client
    // joining an open project causes just the ProjectOpened event above.
    if (created) {
        announce_project_created(state.events.get(), found->id, session);
        const auto& generation = session.project()->generation_state();
        if (generation->auto_generate())
            rid_uri::generation::schedule_generation(generation, false);
    }
    const uint16_t status = created ? 201 : 200;
    ApiResponse answer =
        include_state
            ? write_project_state_response(session::build_project_state(found->id, session), status)
            : summary_response(status, found->id, session);
    // The answer says that the file could only be opened for reading.
    if (held_file_read_only(session)) {
        // The last closing brace is the end of the outer object, so {"id":"a"} becomes
        // {"id":"a","read_only":true}. The leading comma relies on the body having at least one
        // member, and the body must be an object.
        if (const size_t end = answer.body.rfind('}'); end != std::string::npos)
            answer.body.insert(end, ",\"read_only\":true");
    }
    return answer;
}

ApiResponse close_project(const LifecycleState& state, const ApiRequest& request) {
    auto found = support::project_from_path(*state.registry, request);
    if (!found)
        return std::move(found.error());
    const auto body = support::parse_json_object_body(request.body);
    // A body that cannot be parsed is treated like none, which means without force; it never fails
    // the close by itself.
    const bool force = flag_is_true(body ? &*body : nullptr, "force");
    ProjectSession& session = *found->session;

    // These counts are a snapshot used for the refusals and the event. `release_client` reads them
    // again under its lock before it decides about removal.
    const int32_t clients = session.clients.load();
    if (clients == 0) {
        return support::error_response(409, ErrorCode::Conflict,
                                       "project has no open reference to close (held by "
                                       "subscribers)");
    }
    // Widened to 64 bits before adding, so the sum cannot overflow.
    const int64_t total = int64_t{clients} + session.subscribers.load();
    // Only the last reference is guarded. With 1 client and 1 subscriber the total is 2, so a
    // dirty project may be closed by that client because the subscriber still keeps it open.
    if (total == 1 && session.dirty.load() && !force) {
        return support::error_response(409, ErrorCode::UnsavedChanges,
                                       "project has unsaved changes; save first or pass "
                                       "force=true");
    }
    if (total - 1 > 0) {
        // Sent before the reference is given back, so the count is lowered by hand: closing with 3
        // clients announces 2.
        static_cast<void>(
            support::publish_event(session, ProjectEvent(events::ProjectClosed{clients - 1})));
    } else if (const auto location = session::session_save_path(session)) {
        // The last reference is going and the project is either unchanged or closed with force, so
        // its journal is emptied. Left in place, changes in it would make the next open answer
        // that recovery is available.
        std::lock_guard journal(session.journal_lock);
        std::shared_lock write(session.write_lock);
        recovery::empty_recovery_journal(*location);
    }

    // True only when this call removed the project, so the log line and the notice are left out
    // while others still hold it.
    if (release_client(*state.registry, found->id)) {
        lib_base::log::info(registry::kRegistryTarget,
                            "Closed project {}, last reference released ({})", found->id,
                            "HTTP :close");
        state.registry->notify_project_closed(found->id);
    }
    ApiResponse response;
    response.status = 204;
    return response;
}

// Settles the target first, refuses what must not be written over, then writes the file, and only
// afterwards updates the session's lock, path and dirty flag and the registry's index. A failed
// write returns before any of these change.
ApiResponse save_project(const LifecycleState& state, const ApiRequest& request) {
    auto found = support::project_for_write(*state.registry, request);
    if (!found)
        return std::move(found.error());
    ProjectSession& session = *found->session;
    const auto body = support::parse_json_object_body(request.body);
    // A body that cannot be read is no request to save in place.
    if (!body && !is_blank(request.body))
        return support::invalid_body_response();
    const nlohmann::ordered_json* members = body ? &*body : nullptr;
    const auto text = path_member(members, "path");
    if (!text)
        return std::move(text.error());

    // Empty for a project never saved. It is kept for the whole handler, because the session's
    // path is replaced further down and the old one is still needed after that.
    const std::optional<std::filesystem::path> old = session::session_save_path(session);
    std::filesystem::path target;
    if (!*text) {
        if (!old) {
            nlohmann::ordered_json details = nlohmann::ordered_json::object();
            details["requires_path"] = true;
            return support::error_dto_response(
                409, support::ErrorDto{ErrorCode::UnsavedChanges,
                                       "project has no save path; supply 'path' for save-as",
                                       std::move(details), std::nullopt});
        }
        target = *old;
    } else {
        target = normalize_project_path(**text);
        std::error_code error;
        // The `std::error_code` form keeps a failed look at the target from throwing. The target
        // is not compared with `old`, so naming the project's own existing file also needs
        // overwrite.
        const bool exists = std::filesystem::exists(std::filesystem::status(target, error));
        if (exists && !flag_is_true(members, "overwrite")) {
            nlohmann::ordered_json details = nlohmann::ordered_json::object();
            details["path"] = path_display_text(target);
            return support::error_dto_response(
                409, support::ErrorDto{ErrorCode::FileExists,
                                       "target file already exists; set 'overwrite': true to "
                                       "replace",
                                       std::move(details), std::nullopt});
        }
    }

    // `old` is optional, and an empty one equals no path. A project opened read-only can therefore
    // still be saved under another path.
    if (target == old && held_file_read_only(session)) {
        nlohmann::ordered_json details = nlohmann::ordered_json::object();
        details["path"] = path_display_text(target);
        return support::error_dto_response(
            409, support::ErrorDto{ErrorCode::Conflict,
                                   path_display_text(target) +
                                       " is on a read-only disk and cannot be saved there; save "
                                       "the project with a path in a writable folder",
                                   std::move(details), std::nullopt});
    }
    if (auto refused = refuse_unwritable_target(target))
        return std::move(*refused);
    // A file another project of this server holds is not written over: said
    // with the project that holds it, which the user can close here.
    if (const auto identity = file_identity(target);
        identity && held_file_identity(session) != identity) {
        // Files are compared by identity and not by path, and the session's own entry is skipped,
        // so a project is never refused on account of itself.
        for (const auto& [other_id, other] : state.registry->snapshot_open_projects()) {
            if (other.get() == &session || held_file_identity(*other) != identity)
                continue;
            nlohmann::ordered_json details = nlohmann::ordered_json::object();
            details["path"] = path_display_text(target);
            details["project_id"] = other_id;
            return support::error_dto_response(
                409,
                support::ErrorDto{
                    ErrorCode::Conflict,
                    path_display_text(target) + " is open in this server as project " + other_id +
                        " (" + support::quote_client_text(other->project()->name()) +
                        "); close it there first, or save this project under another name",
                    std::move(details), std::nullopt});
        }
    }
    // A file another server holds is not written over.
    if (held_file_identity(session) != file_identity(target)) {
        // Tried only when the session does not hold the target already. This lock lives just for
        // the `if` statement; the one the session keeps is taken after the save.
        if (auto held = ProjectFileLock::acquire(target);
            !held && held.error().refusal == ProjectFileLock::Refusal::HeldElsewhere) {
            nlohmann::ordered_json details = nlohmann::ordered_json::object();
            details["path"] = path_display_text(target);
            return support::error_dto_response(
                409, support::ErrorDto{ErrorCode::Conflict, held.error().message,
                                       std::move(details), std::nullopt});
        }
    }

    // Read before the locks are taken, so an edit that slips in between counts as newer than the
    // file. The worst outcome is a project still marked dirty although its changes were written.
    const int64_t revision_before = session.revision();
    {
        const std::unique_lock journal(session.journal_lock);
        const std::shared_lock write(session.write_lock);
        // Both guards are handed to the saver, so the journal and the shared write lock stay held
        // for the whole write.
        if (auto saved = state.saver(session.project(), target, journal, write); !saved)
            return save_failure(request, target, std::move(saved.error()));
    }
    // A save to a new file (another target, or the file replaced whole)
    // leaves a new file: the session holds that one from now on.
    if (held_file_identity(session) != file_identity(target)) {
        auto held = ProjectFileLock::acquire(target);
        // The file is already written, so failing to get its lock does not fail the save; the
        // session then holds none, and the lock of the former file is replaced either way.
        hold_project_file(session,
                          held ? std::optional<ProjectFileLock>(std::move(*held)) : std::nullopt);
    }

    std::optional<std::expected<session::LoggedEvent, ServerError>> published;
    {
        // Exclusive this time, where the write above took it shared, because the path and the
        // dirty flag change together. Between the two holds the lock was free, so an edit may have
        // come in.
        std::unique_lock write(session.write_lock);
        session.set_save_path(target);
        // If the revision was 7 before the save and is 8 now, the newer edit may not be in the
        // file: the project stays dirty and no event says that it is clean.
        if (session.revision() == revision_before) {
            session.dirty.exchange(false);
            events::PersistenceChanged changed;
            changed.dirty = false;
            changed.path = path_display_text(target);
            published = support::publish_event(session, ProjectEvent(std::move(changed)));
        }
    }
    // `published` has three states: empty when an edit came in during the save, an error when the
    // event was refused, or the logged event. The error is answered here, after the write lock is
    // gone.
    if (published) {
        if (!*published)
            return support::internal_error_with_message(request,
                                                        "save failed: ", published->error());
    }

    // True for a first save as well as for a save under another path.
    const bool moved = !old || *old != target;
    if (moved) {
        state.registry->move_indexed_file(found->id, old, target);
        // The project now lives at the target, so the old file's journal is emptied; otherwise
        // opening the old file later could offer changes that belong to the moved project.
        if (old)
            recovery::empty_recovery_journal(*old);
        announce_project_renamed(state.events.get(), found->id, session);
    }
    // The acknowledgement carries the revision of the save's own event, which a later edit cannot
    // shift. Without an event it falls back to the session's current revision.
    if (published)
        return support::ack_with_revision((*published)->revision);
    return support::ack_with_revision(session);
}

// All members are checked and the machine is found before the project is built, so a refused
// request leaves nothing in the registry.
ApiResponse new_project(const LifecycleState& state, const ApiRequest& request) {
    const auto body = support::parse_json_object_body(request.body);
    if (!body && !is_blank(request.body))
        return support::error_response(400, ErrorCode::ValidationFailed, "invalid JSON body");
    const nlohmann::ordered_json* members = body ? &*body : nullptr;
    std::string name = string_field_or(members, "name", "Untitled");
    if (auto long_name = support::project_name_too_long(name))
        return support::error_response(422, ErrorCode::ValidationFailed, *long_name);
    const auto stock = stock_member(members);
    if (!stock) {
        return support::error_response(422, ErrorCode::ValidationFailed,
                                       "stock requires positive numeric x, y, z");
    }
    // `stock_member` has made sure that the sizes are positive; this tests each against the
    // allowed range and names the first one outside it.
    for (const auto& [member, size] :
         {std::pair{"stock.x", stock->x}, {"stock.y", stock->y}, {"stock.z", stock->z}})
        if (auto out = support::distance_out_of_range(member, size))
            return support::error_response(422, ErrorCode::ValidationFailed, *out);
    auto machine = starting_machine(state, request, members);
    if (!machine)
        return std::move(machine.error());
    auto project = build_new_project(std::move(name), *stock, std::move(*machine));

    // Registered first, because the events and the answer need the session and the id that the
    // registry gives out.
    auto registered = state.registry->register_new_project(std::move(project));
    publish_project_opened(*registered.session);
    announce_project_created(state.events.get(), registered.id, *registered.session);
    return write_project_state_response(
        session::build_project_state(registered.id, *registered.session), 201);
}

// Builds a real project and session through the same functions as `new_project` but never
// registers them, so nothing is opened and the model is gone when the handler returns.
ApiResponse get_project_defaults(const LifecycleState& state, const ApiRequest& request) {
    auto machine = starting_machine(state, request, nullptr);
    if (!machine)
        return std::move(machine.error());
    // Asked before the machine is moved into the project, since the optional is no longer to be
    // relied on afterwards.
    const bool from_library = machine->has_value();
    // The name and the size repeat the defaults used by `new_project` and `stock_member`. If one
    // side changes without the other, this answer no longer describes what a new project gets.
    auto model = session::new_project_session(
        build_new_project("Untitled", {100, 100, 20}, std::move(*machine)));
    auto record = session::build_project_dto("", *model);
    // The placeholder's own id means nothing outside this model; a library
    // machine's is the one a client can look up.
    if (!from_library)
        record.machine_id = std::nullopt;
    std::string body;
    records::project_dto_to_json(body, record);
    return support::json_response(200, std::move(body));
}

ApiResponse list_open_projects(registry::ProjectRegistry& registry, const ApiRequest&) {
    std::string body = "[";
    bool first = true;
    // Works on a snapshot of the registry. With no project open the loop adds nothing and the body
    // is "[]".
    for (const auto& [id, session] : registry.snapshot_open_projects()) {
        if (!first)
            body += ',';
        first = false;
        records::project_summary_to_json(body, session::project_summary(id, *session));
    }
    body += ']';
    return support::json_response(200, std::move(body));
}

// Answers with the full state and puts the session's revision in a header, so a client can read it
// without parsing the body.
ApiResponse get_project(registry::ProjectRegistry& registry, const ApiRequest& request) {
    auto found = support::project_from_path(registry, request);
    if (!found)
        return std::move(found.error());
    const auto state = session::build_project_state(found->id, *found->session);
    auto response = write_project_state_response(state, 200);
    const int64_t revision = found->session->revision();
    return support::set_response_header(std::move(response), "X-Project-Revision",
                                        std::to_string(revision));
}

}  // namespace velloran_server::http::project
