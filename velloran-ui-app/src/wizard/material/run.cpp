/*
 * Requests a tuning grid from the server, opens the grid's project and later writes that project
 * or its G-code to a file the user picks. The opened run goes into a slot, while status text and
 * flags go into a mutex-guarded state that the page reads as a copy. Saving is a chain: the dialog
 * is asked, its answer starts a detached thread, and that thread runs the worker named in the file
 * spec. State is written before the refresh callback is called, so a redraw finds the new text.
 */
#include "velloran_ui_app/wizard/material/run.hpp"

#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "lib_base/log.hpp"
#include "lib_base/unicode.hpp"
#include "velloran_client/client_error.hpp"
#include "velloran_client/project/replica.hpp"
#include "velloran_client/rest/project_write.hpp"
#include "velloran_client/rest/setup.hpp"
#include "velloran_client/rest/write.hpp"
#include "velloran_ui_app/wizard/material/job_wait.hpp"

namespace velloran_ui_app::wizard::material {
namespace {

namespace project = velloran_client::project;
namespace records = velloran_client::records;
namespace rest = velloran_client::rest;

// Gives the first part of the suggested file name. Bridges mode yields the singular "bridge", and
// the return after the switch covers a value that matches no enumerator.
std::string_view file_word(TuningGridMode mode) {
    switch (mode) {
        case TuningGridMode::Engrave:
            return "engrave";
        case TuningGridMode::Cut:
            return "cut";
        case TuningGridMode::Speed:
            return "speed";
        case TuningGridMode::Depth:
            return "depth";
        case TuningGridMode::Bridges:
            return "bridge";
    }
    return "grid";
}

// Runs `body` on a new unnamed thread that nobody joins; the reason when
// the system refuses one.
template <class Body>
std::optional<std::string> start_detached(Body body) {
    // The try covers the launch alone: std::thread throws std::system_error when no thread can be
    // started, while `body` itself runs outside this block. Nothing can wait for a detached
    // thread, so `body` has to own or share whatever it uses.
    try {
        std::thread(std::move(body)).detach();
        return std::nullopt;
    } catch (const std::system_error& e) {
        return fmt::format("cannot start a thread: {}", e.what());
    }
}

}  // namespace

// Clears `ready` together with the text and leaves `exporting` as it was. run_tuning_grid uses it
// for failures, so an earlier "ready" does not outlast a failed request.
void GridRunState::set_status(std::string text) {
    std::lock_guard lock(mutex_);
    view_.status = std::move(text);
    view_.ready = false;
}

// Leaves `ready` alone, because saving a file does not change whether the grid is ready. An empty
// `exporting` means keep the flag: a project save passes nullopt and so cannot end the busy mark
// of a G-code export.
void GridRunState::set_message(std::string text, std::optional<bool> exporting) {
    std::lock_guard lock(mutex_);
    view_.status = std::move(text);
    if (exporting)
        view_.exporting = *exporting;
}

void GridRunState::set_ready(std::string text) {
    std::lock_guard lock(mutex_);
    view_.status = std::move(text);
    view_.ready = true;
}

// Returns a copy made under the lock, so the text and flags in it belong together and can be read
// after the lock is gone.
GridRunState::View GridRunState::view() const {
    std::lock_guard lock(mutex_);
    return view_;
}

rest::ClientResult<records::MaterialTuningGridResponse> request_tuning_grid(
    const rest::ApiClient& client, const MaterialTuningGridRequest& request) {
    // One Idempotency-Key for this generation: the retries of the send
    // reuse the prepared request and with it the key.
    auto prepared = rest::new_write_request(client, "POST", rest::kMaterialTuningGrid,
                                            rest::material_tuning_grid_body(request));
    if (!prepared)
        return std::unexpected(std::move(prepared.error()));
    // The prepared request is passed as it stands; building a new one for another try would give
    // it a new key.
    auto answer = rest::send_with_retries(client, *prepared);
    if (!answer)
        return std::unexpected(std::move(answer.error()));
    return rest::read_record_answer<records::MaterialTuningGridResponse>(*answer);
}

void run_tuning_grid(MaterialTuningGridRequest request,
                     std::shared_ptr<const rest::ApiClient> client,
                     std::shared_ptr<GridRunState> state, std::shared_ptr<TuningGridSlot> slot,
                     engine::WizardRefresh refresh) {
    // The lambda gathers the steps that can fail into one result, so a failed request and a failed
    // project open share the single error path below.
    auto opened = [&]() -> rest::ClientResult<std::shared_ptr<const GridRun>> {
        auto grid = request_tuning_grid(*client, request);
        if (!grid)
            return std::unexpected(std::move(grid.error()));
        auto replica = project::open_project_replica(client, grid->project_id, true);
        if (!replica)
            return std::unexpected(std::move(replica.error()));
        return std::make_shared<const GridRun>(std::move(*replica), std::move(grid->mode),
                                               std::move(grid->cells));
    }();
    // A failure returns before the slot is touched, so a run it already holds stays there.
    if (!opened) {
        state->set_status(std::string(kGridFailedPrefix) +
                          velloran_client::fmt_client_error(opened.error()));
        refresh();
        return;
    }
    // The cell count has to be read before the next statement, which moves the pointer out of
    // `opened`.
    state->set_ready(fmt::format("Grid ready: {} cells. Save/run it, then click Next.",
                                 (*opened)->cells.size()));
    // Whatever run the slot hands back on replacement is passed on to be closed, and the refresh
    // follows once both state and slot are updated.
    close_grid_run(slot->replace(std::move(*opened)));
    refresh();
}

// Collects what differs between the two file kinds, so the dialog and thread code can serve both.
// Cut mode with the Project action suggests "cut-tune.vlrn"; Bridges mode with the G-code action
// suggests "bridge-tune.nc". The two words at the end complete the messages "Saved {} to {}" and
// "{} failed: {}".
GridFileSpec grid_file_spec(GridFileAction action, TuningGridMode mode) {
    if (action == GridFileAction::Project) {
        return GridFileSpec{
            .action = action,
            .title = "Save grid project",
            .filter = services::dialogs::file_filter_new("Velloran", {"*.vlrn"}),
            .default_name = fmt::format("{}-tune.{}", file_word(mode), "vlrn"),
            .progress = "Saving project…",
            .saved_word = "project",
            .failed_word = "Save",
            .worker = save_grid_project,
        };
    }
    return GridFileSpec{
        .action = action,
        .title = "Save grid G-code",
        .filter = services::dialogs::file_filter_new("G-code", {"*.nc"}),
        .default_name = fmt::format("{}-tune.{}", file_word(mode), "nc"),
        .progress = "Generating G-code…",
        .saved_word = "G-code",
        .failed_word = "G-code export",
        .worker = export_grid_gcode,
    };
}

std::expected<void, std::string> save_grid_project(const GridRun& grid,
                                                   const std::filesystem::path& path) {
    // A run without a client cannot be saved, so this is checked before a scope is built from the
    // replica. Errors leave as plain text because that is the form the calling task prints.
    if (!grid.replica.client)
        return std::unexpected(std::string("the grid project is not open"));
    const auto saved = rest::save_project_and_wait(rest::ProjectScope::of(grid.replica),
                                                   lib_base::unicode::lossy_utf8(path.string()));
    if (!saved)
        return std::unexpected(velloran_client::fmt_client_error(saved.error()));
    return {};
}

void ask_grid_file(services::dialogs::Dialogs& dialogs, const TuningGridSlot& slot,
                   std::shared_ptr<GridRunState> state, GridFileSpec spec,
                   engine::WizardRefresh refresh) {
    // With no current run, no dialog opens. Otherwise the shared pointer is held until the dialog
    // answers, so the file is written from the run that was current when the user asked, even if
    // the slot is replaced meanwhile.
    auto grid = slot.current();
    if (!grid)
        return;
    // These are taken out before the call because the lambda's capture moves `spec`, and C++ does
    // not fix the order in which arguments are evaluated.
    const std::string_view title = spec.title;
    std::string name = spec.default_name;
    services::dialogs::FileFilter filter = spec.filter;
    dialogs.ask_save_file(
        title, std::move(name), std::move(filter),
        [state = std::move(state), spec = std::move(spec), refresh = std::move(refresh),
         grid = std::move(grid)](std::optional<std::filesystem::path> path) {
            on_grid_file_chosen(std::move(path), state, spec, refresh, grid);
        });
}

void on_grid_file_chosen(std::optional<std::filesystem::path> path,
                         std::shared_ptr<GridRunState> state, GridFileSpec spec,
                         engine::WizardRefresh refresh, std::shared_ptr<const GridRun> grid) {
    // An empty path leaves the state and its message untouched.
    if (!path || !grid)
        return;
    const bool gcode = spec.action == GridFileAction::Gcode;
    // The progress text must be set before the thread starts; set afterwards, it could overwrite
    // the final message of a fast worker.
    state->set_message(std::string(spec.progress),
                       gcode ? std::optional<bool>(true) : std::nullopt);
    refresh();
    // Copied now because `spec` moves into the thread's closure, while a refused start still needs
    // the word. `state` and `refresh` are captured by copy for the same reason.
    const std::string failed_word(spec.failed_word);
    auto refused =
        start_detached([path = std::move(*path), spec = std::move(spec), grid, state, refresh]() {
            run_grid_file_task(path, spec, *grid, *state, refresh);
        });
    // No task ran, so nothing else will lower the exporting flag raised above; it has to be
    // lowered here.
    if (refused) {
        state->set_message(fmt::format("{} failed: {}", failed_word, *refused),
                           gcode ? std::optional<bool>(false) : std::nullopt);
        refresh();
    }
}

// Runs on the detached thread and stays in the worker until the file is done. The message shows
// the file name without its folder, for example "Saved G-code to cut-tune.nc".
void run_grid_file_task(const std::filesystem::path& path, const GridFileSpec& spec,
                        const GridRun& grid, GridRunState& state,
                        const engine::WizardRefresh& refresh) {
    const auto done = spec.worker(grid, path);
    const std::string text =
        done ? fmt::format("Saved {} to {}", spec.saved_word,
                           lib_base::unicode::lossy_utf8(path.filename().string()))
             : fmt::format("{} failed: {}", spec.failed_word, done.error());
    const bool gcode = spec.action == GridFileAction::Gcode;
    // Success and failure both end the export, so the flag falls in either case.
    state.set_message(text, gcode ? std::optional<bool>(false) : std::nullopt);
    refresh();
}

}  // namespace velloran_ui_app::wizard::material
