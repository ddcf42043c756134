/*
 * Assembles the whole server from its configuration and hands it back as one BuiltServer, or
 * returns the first error that stops the build. The project registry comes first; the event hub,
 * the background threads, the job manager and the routes are then built around it and share it.
 * Hooks on the registry connect opened projects to autosave and closed ones to the event hub and
 * the job manager. Background threads sit in BackgroundTask holders that stop them on destruction,
 * so an early return also ends those already started.
 */
#include "velloran_server/server/build.hpp"

#include <cstdlib>
#include <system_error>

#include <fmt/core.h>

#include "lib_base/log.hpp"
#include "lib_base/unicode.hpp"
#include "lib_base/uuid.hpp"
#include "rid_uri/gcode/generation_run.hpp"
#include "rid_uri/library/library_db.hpp"
#include "velloran_server/core/exceptions/capture.hpp"
#include "velloran_server/core/projects/project_store.hpp"
#include "velloran_server/core/reapers/reapers.hpp"
#include "velloran_server/http/filters/call_log.hpp"
#include "velloran_server/http/filters/idempotency.hpp"
#include "velloran_server/http/toolpaths/job_manager.hpp"
#include "velloran_server/server/routes.hpp"
#include "velloran_server/ws/heartbeat.hpp"

namespace velloran_server::server {

using core::exceptions::ServerError;
using launch::duration_text;

namespace {

// Returning std::unexpected lets a check in build_server leave with a single return, whatever the
// success type is.
std::unexpected<ServerError> refuse(std::string message) {
    return std::unexpected(ServerError::invalid_argument(std::move(message)));
}

// Keeps the cause's text inside a new storage error, so the message says both which step failed
// and why.
std::unexpected<ServerError> library_failure(const rid_uri::CamError& cause) {
    return std::unexpected(ServerError::engine(
        rid_uri::CamError::storage(fmt::format("open library failed: {}", cause.to_string()))));
}

// Removes what an earlier run left in the staging folder. A file of that
// name is not removed; the build goes on either way.
void empty_staging_folder(const std::filesystem::path& folder) {
    std::error_code ec;
    // symlink_status looks at the link itself. Plain status would follow it, and a link to a
    // folder would then take the remove_all branch.
    const auto status = std::filesystem::symlink_status(folder, ec);
    // A missing folder is the ordinary case and needs no warning. A status that cannot be read
    // ends here too, without one.
    if (ec || !std::filesystem::exists(status))
        return;
    if (std::filesystem::is_directory(status)) {
        // Removes the folder itself along with its contents, so whoever stages a file later must
        // be ready to create it.
        std::filesystem::remove_all(folder, ec);
    } else if (std::filesystem::is_symlink(status)) {
        std::filesystem::remove(folder, ec);  // the link only, never what it points at
    } else {
        // Nothing failed in the system here; the error is made up so that the one warning below
        // covers this case as well.
        ec = std::make_error_code(std::errc::not_a_directory);
    }
    if (ec) {
        lib_base::log::warn(kServerTarget, "could not empty the import staging folder {}: {}",
                            folder.string(), ec.message());
    }
}

// An unset variable gives nullopt and one set to nothing gives an empty view. The view points into
// the environment's own storage, so use it before anything changes that variable.
std::optional<std::string_view> environment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr)
        return std::nullopt;
    return std::string_view(value);
}

// The heartbeat thread, or an empty holder (logged) when it cannot start.
BackgroundTask start_heartbeat_task(std::shared_ptr<ws::EventHub> hub) {
    auto settings = std::make_shared<ws::HeartbeatSettings>();
    settings->hub = std::move(hub);
    auto task = ws::start_heartbeat(std::move(settings));
    // A thread that cannot start does not fail the build: the caller gets an empty holder whose
    // running() is false.
    if (!task) {
        lib_base::log::error(ws::kHeartbeatTarget, "cannot start velloran-ws-heartbeat: {}",
                             task.error().message());
        return {};
    }
    return BackgroundTask(std::move(*task));
}

// The duration on the steady clock, saturating at its largest value.
std::chrono::steady_clock::duration steady_duration(const launch::Duration& duration) {
    using Rep = std::chrono::steady_clock::rep;
    // One second is held back so that the nanoseconds can still be added. On a 64-bit nanosecond
    // clock the maximum is 9223372036 whole seconds, so the limit is 9223372035, and adding up to
    // 999999999 nanoseconds stays in range.
    constexpr auto kMaxSeconds = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::duration::max())
            .count() -
        1);
    // Tested before the conversion below, where a larger count would overflow the signed
    // arithmetic.
    if (duration.seconds > kMaxSeconds)
        return std::chrono::steady_clock::duration::max();
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::seconds(static_cast<Rep>(duration.seconds)) +
        std::chrono::nanoseconds(duration.nanos));
}

// The autosave thread, and the hook that attaches every project the
// registry opens to it. The hook holds the autosaver weakly: dropping the
// build's reference stops the thread.
std::shared_ptr<core::autosave::Autosaver> start_autosave_task(
    const launch::ServerConfig& config, core::registry::ProjectRegistry& registry) {
    auto autosaver = core::autosave::start_autosave(steady_duration(config.autosave_delay),
                                                    core::autosave::write_autosave);
    // Captures a weak pointer because the registry keeps the hook; a strong one would keep the
    // autosaver alive as long as the registry.
    registry.set_project_opened_hook(
        [weak = std::weak_ptr<core::autosave::Autosaver>(autosaver)](
            const std::shared_ptr<core::session::ProjectSession>& session) {
            // Once the autosaver is gone the lock fails, and a project opened after that is simply
            // not attached.
            if (const auto autosaver = weak.lock())
                core::autosave::attach_autosave(*autosaver, session);
        });
    return autosaver;
}

BackgroundTask start_reaper_task(const launch::ServerConfig& config,
                                 std::shared_ptr<core::registry::ProjectRegistry> registry) {
    auto reaper = std::make_shared<core::reapers::IdleReaper>();
    reaper->registry = std::move(registry);
    // The idle limit and the sweep interval are separate: a project is noticed at the first sweep
    // after its limit has passed, so eviction can come later than the limit by up to about one
    // interval.
    reaper->idle_timeout_ms = config.idle_ttl.saturating_millis();
    reaper->sweep_interval = steady_duration(config.reaper_sweep_interval);
    auto task = core::reapers::start_idle_reaper(std::move(reaper));
    if (!task) {
        lib_base::log::error(core::reapers::kReapersTarget, "cannot start {}: {}",
                             core::reapers::kReaperThreadName, task.error().message());
        return {};
    }
    return BackgroundTask(std::move(*task));
}

BackgroundTask start_grace_task(const launch::ServerConfig& config,
                                std::shared_ptr<core::registry::ProjectRegistry> registry) {
    auto sweep = std::make_shared<core::reapers::DisconnectGraceSweep>();
    sweep->registry = std::move(registry);
    // Only the interval is set here. The grace period itself was given to the registry when
    // build_server created it.
    sweep->sweep_interval = steady_duration(config.grace_sweep_interval);
    auto task = core::reapers::start_disconnect_grace_sweep(std::move(sweep));
    if (!task) {
        lib_base::log::error(core::reapers::kReapersTarget, "cannot start {}: {}",
                             core::reapers::kGraceThreadName, task.error().message());
        return {};
    }
    return BackgroundTask(std::move(*task));
}

}  // namespace

// The slot lives on the heap because it holds a mutex, which cannot be moved. Moving a
// BackgroundTask moves just the pointer, and the slot keeps its address.
BackgroundTask::BackgroundTask(lib_service::PeriodicTask task)
    : slot_(std::make_unique<lib_service::PeriodicSlot>()) {
    slot_->task.emplace(std::move(task));
}

BackgroundTask& BackgroundTask::operator=(BackgroundTask&& other) noexcept {
    if (this != &other) {
        // The task held so far has to be stopped before its slot is replaced. The self-assignment
        // test above matters for the same reason: without it, assigning a holder to itself would
        // stop its own task.
        stop();
        slot_ = std::move(other.slot_);
    }
    return *this;
}

BackgroundTask::~BackgroundTask() {
    stop();
}

bool BackgroundTask::running() const {
    // A holder that was default-constructed or moved from has no slot, and so no mutex to lock.
    if (!slot_)
        return false;
    std::lock_guard lock(slot_->mutex);
    return slot_->task.has_value();
}

// Does nothing on an empty holder, so the destructor can run after a move.
void BackgroundTask::stop() {
    if (slot_)
        lib_service::stop_periodic_task(*slot_);
}

// Reads a whole number of milliseconds and falls back to the default for anything else. " +250 "
// gives 250 ms, while "-5", "1.5", "250ms" and "0" all give the default.
std::chrono::milliseconds slow_request_threshold(std::optional<std::string_view> value) {
    if (!value || !lib_base::unicode::is_valid_utf8(*value))
        return kDefaultSlowRequestThreshold;
    std::string_view text = lib_base::unicode::trim_white_space(*value);
    // Only one plus sign is dropped; in "++5" the second one fails the digit test below.
    if (text.starts_with('+'))
        text.remove_prefix(1);
    // Catches a value that was blank, and also a lone "+", which has become empty by now.
    if (text.empty())
        return kDefaultSlowRequestThreshold;
    uint64_t number = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return kDefaultSlowRequestThreshold;
        const auto digit = static_cast<uint64_t>(c - '0');
        // Tests for overflow before multiplying. With 1844674407370955161 read so far, a next
        // digit 5 gives exactly UINT64_MAX and passes; a 6 lowers the limit to 1844674407370955160
        // and is refused.
        if (number > (UINT64_MAX - digit) / 10)
            return kDefaultSlowRequestThreshold;
        number = number * 10 + digit;
    }
    if (number == 0)
        return kDefaultSlowRequestThreshold;
    // A number that fits 64 unsigned bits but not the signed millisecond count is cut to the
    // maximum, whereas one too long for 64 bits has already become the default.
    constexpr auto kMaxMillis = static_cast<uint64_t>(std::chrono::milliseconds::max().count());
    return std::chrono::milliseconds(static_cast<int64_t>(std::min(number, kMaxMillis)));
}

// Derives the folder from the database's name: "/data/library.db" gives "/data/library-staging",
// beside the database. Databases in the same folder whose names differ only in the extension share
// one staging folder.
std::filesystem::path import_staging_folder(const std::filesystem::path& library_db) {
    const auto stem = library_db.stem();
    // An in-memory database has no place on disk, yet ":memory:" would pass as a file name, so it
    // is tested by itself. A path ending in a separator has no file name and also takes the
    // fallback.
    if (library_db.native() != ":memory:" && library_db.has_filename() && !stem.empty()) {
        return library_db.parent_path() / (stem.string() + "-staging");
    }
    // The fresh UUID makes each call return a different folder, so compute the path once per
    // server and pass it on, as build_server does.
    return std::filesystem::temp_directory_path() /
           ("velloran-staging-" + lib_base::new_uuid_string());
}

std::expected<BuiltServer, ServerError> build_server(
    const launch::ServerConfig& config, std::chrono::steady_clock::time_point started) {
    // 1. The first thing the build does.
    if (config.disconnect_grace.is_zero())
        return refuse("disconnect grace must be positive");

    // The generation workers run the engine's generation: a toolpath job
    // of any project this server opens goes through it.
    rid_uri::gcode::install_generation_run();

    // 2. The open projects and the event hub over them.
    auto registry = std::make_shared<core::registry::ProjectRegistry>(
        config.disconnect_grace.saturating_millis());
    // The hub is created over the registry, so the registry has to exist first.
    auto events = ws::EventHub::create(registry);

    // 3-4. The library: opened (created when missing), migrated, foreign keys
    // on, then the seed sections it has not received, in one savepoint.
    auto db = rid_uri::library::open_library(config.library_db);
    // Leaves before the autosave, heartbeat and sweep threads are started, so there are none of
    // these to stop.
    if (!db)
        return library_failure(db.error());
    // 5.
    auto library = std::make_shared<library::LibraryService>(std::move(*db));

    // 6. From here on every captured exception of the process lands here.
    auto exceptions = std::make_shared<core::exceptions::ExceptionStore>();
    // The broadcaster needs the event hub, which is why this follows step 2.
    core::exceptions::install_exception_hub(exceptions, ws::captured_exception_broadcaster(events));

    // 7. Every project the registry opens from here on schedules its
    // journal writes; closed projects are announced on the projects channel.
    auto autosave = start_autosave_task(config, *registry);
    // Closed-project hooks are added, not set: the job manager adds its own further down.
    registry->add_project_closed_hook(ws::project_closed_broadcaster(events));

    // 8.
    BackgroundTask heartbeat = start_heartbeat_task(events);

    // 9-10.
    if (config.idle_ttl.is_zero())
        return refuse("idleTtl must be positive");
    // Checked before the reaper starts, so no sweep runs with a zero interval. On a refusal the
    // local heartbeat holder is destroyed, which stops its thread.
    if (config.reaper_sweep_interval.is_zero())
        return refuse("sweepInterval must be positive");
    BackgroundTask project_reaper = start_reaper_task(config, registry);
    lib_base::log::info(
        kServerTarget,
        "Idle-project reaper active: evicts subscriber-less, saved, clean projects after {} idle "
        "(swept every {})",
        duration_text(config.idle_ttl), duration_text(config.reaper_sweep_interval));

    // 11-12.
    if (config.grace_sweep_interval.is_zero())
        return refuse("sweepInterval must be positive");
    BackgroundTask disconnect_sweep = start_grace_task(config, registry);
    lib_base::log::info(kServerTarget,
                        "Disconnect-grace sweep active: closes projects orphaned by a disconnect "
                        "after {} grace (swept every {})",
                        duration_text(config.disconnect_grace),
                        duration_text(config.grace_sweep_interval));

    // 13-14. The Idempotency-Key store.
    if (config.idempotency_max_entries == 0) {
        // Both limits are checked before the cache is constructed, so it is created only with at
        // least one entry and a lifetime above zero.
        return refuse(
            fmt::format("maxEntries must be positive, got: {}", config.idempotency_max_entries));
    }
    if (config.idempotency_ttl.is_zero()) {
        return refuse(
            fmt::format("ttl must be positive, got: {}", duration_text(config.idempotency_ttl)));
    }
    auto idempotency = std::make_shared<http::filters::IdempotencyCache>(
        std::make_shared<http::filters::SystemClock>(), config.idempotency_ttl.saturating_millis(),
        config.idempotency_max_entries);

    // 15.
    const auto threshold = slow_request_threshold(environment("VELLORAN_SLOW_REQUEST_MS"));
    lib_base::log::info(kServerTarget, "Request timing active: slow-request threshold {}ms",
                        threshold.count());

    // 16. Emptied once per build, before any route can use it; not created.
    auto staging = import_staging_folder(config.library_db);
    // Has to stay ahead of assemble_routes, which is given this same path; emptying it later could
    // delete files of an import in progress.
    empty_staging_folder(staging);

    // 17-18. The toolpath jobs: events to the hub while it exists; a closed
    // project's jobs are forgotten.
    auto jobs = std::make_shared<http::toolpaths::JobManager>(
        [weak = std::weak_ptr<ws::EventHub>(events)](const std::string& project_id,
                                                     const core::ProjectEvent& event) {
            // The job manager holds the hub weakly, so it does not prolong the hub's life. An
            // event that arrives after the hub is gone is dropped.
            if (const auto hub = weak.lock())
                ws::send_event_to_subscribers(*hub, project_id, event);
        },
        lib_service::server_clock());
    registry->add_project_closed_hook(jobs->close_hook());
    auto api = std::make_shared<ApiState>();
    // Created before the routes are assembled because the routes and the ApiState must share this
    // one log; the route components below copy the pointer from `api`.
    api->call_log = std::make_shared<http::filters::CallLog>();
    api->routes = assemble_routes(RouteComponents{
        .started = started,
        .exceptions = exceptions,
        .registry = registry,
        .store = std::make_shared<const core::projects::ProjectStore>(),
        .events = events,
        .library = library,
        .jobs = jobs,
        .call_log = api->call_log,
        .library_db = config.library_db,
        .import_staging = staging,
    });
    api->slow_request_threshold = threshold;
    api->idempotency = std::move(idempotency);

    // The moves come last, after the routes have taken their own copies of the shared pointers.
    // Initializers follow the members' declaration order and members are destroyed in reverse, so
    // the heartbeat, the reaper and the disconnect sweep stop before the autosaver, library,
    // registry and event hub are released. Keep that order when adding a member that owns a
    // thread.
    return BuiltServer{
        .api = std::move(api),
        .events = std::move(events),
        .registry = std::move(registry),
        .library = std::move(library),
        .exceptions = std::move(exceptions),
        .import_staging = std::move(staging),
        .max_body_bytes = config.max_body_bytes,
        .autosave = std::move(autosave),
        .disconnect_sweep = std::move(disconnect_sweep),
        .project_reaper = std::move(project_reaper),
        .heartbeat = std::move(heartbeat),
    };
}

}  // namespace velloran_server::server
