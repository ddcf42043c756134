#pragma once
// The work of a grid run page on threads of its own: the grid worker, which
// has the server build the test grid as a new project, opens a replica of it
// and puts it into the page's slot (closing the grid it replaced), and the
// two file actions of the page, which save the grid project or export its
// G-code into a file the user chose. Every outcome reaches the page through
// its GridRunState and the wizard's refresh.
//
// Threads: one unnamed, detached thread per generation and per answered
// file dialog; nobody waits for them. The state's lock and the slot's lock
// are never held together, and neither is held while the server is called.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "velloran_client/records/tuning_grid.hpp"
#include "velloran_client/rest/client.hpp"
#include "velloran_client/rest/request.hpp"
#include "velloran_client/rest/tuning_grid.hpp"
#include "velloran_ui_app/services/dialogs.hpp"
#include "velloran_ui_app/wizard/engine.hpp"
#include "velloran_ui_app/wizard/material/data.hpp"
#include "velloran_ui_app/wizard/material/grid.hpp"

namespace velloran_ui_app::wizard::material {

using velloran_client::rest::MaterialTuningGridRequest;

inline constexpr std::string_view kGridFailedPrefix = "Grid generation failed: ";

// The status of one grid's page, shared by the page and the threads it
// starts.
class GridRunState {
  public:
    struct View {
        std::string status;
        // A grid was generated (and no new generation started since).
        bool ready = false;
        // A G-code export of this grid runs.
        bool exporting = false;
        friend bool operator==(const View&, const View&) = default;
    };

    // A new status; the grid is no longer ready.
    void set_status(std::string text);
    // A file action's text; `exporting` when given. `ready` stays.
    void set_message(std::string text, std::optional<bool> exporting = std::nullopt);
    // The generation succeeded: its text, and the grid is ready.
    void set_ready(std::string text);
    [[nodiscard]] View view() const;

  private:
    mutable std::mutex mutex_;
    View view_;
};

// The grid worker's exchange with the server: POST /material-tuning-grid
// (one Idempotency-Key per generation, kept by the retries) and the answer
// read as the grid.
[[nodiscard]] velloran_client::rest::ClientResult<
    velloran_client::records::MaterialTuningGridResponse>
request_tuning_grid(const velloran_client::rest::ApiClient& client,
                    const MaterialTuningGridRequest& request);

// The grid worker: the request, the grid project's replica, then either
// "Grid ready: N cells. …" with the grid stored in the slot (and the grid
// it replaced closed) or "Grid generation failed: <error>" with the slot
// untouched; the refresh is called once at the end.
void run_tuning_grid(MaterialTuningGridRequest request,
                     std::shared_ptr<const velloran_client::rest::ApiClient> client,
                     std::shared_ptr<GridRunState> state, std::shared_ptr<TuningGridSlot> slot,
                     engine::WizardRefresh refresh);

// The two buttons of a grid run page.
enum class GridFileAction : uint8_t { Project, Gcode };

inline constexpr std::string_view kSaveProjectKey = "save-project";
inline constexpr std::string_view kSaveGcodeKey = "save-gcode";

// A file action's worker: success, or the error text.
using GridFileWorker =
    std::function<std::expected<void, std::string>(const GridRun&, const std::filesystem::path&)>;

// The texts and the worker of a file action; the default file name is the
// mode's ("bridge-tune.nc").
struct GridFileSpec {
    GridFileAction action;
    std::string_view title;
    services::dialogs::FileFilter filter;
    std::string default_name;
    std::string_view progress;
    std::string_view saved_word;
    std::string_view failed_word;
    GridFileWorker worker;
};

[[nodiscard]] GridFileSpec grid_file_spec(GridFileAction action, TuningGridMode mode);

// The project worker: the server saves the grid project to `path`
// (overwriting), then the replica catches up with the save. The project
// stays open.
[[nodiscard]] std::expected<void, std::string> save_grid_project(const GridRun& grid,
                                                                 const std::filesystem::path& path);

// Opens the save dialog for the slot's grid and returns at once; nothing
// without a grid. The answer starts the file task on its own thread.
void ask_grid_file(services::dialogs::Dialogs& dialogs, const TuningGridSlot& slot,
                   std::shared_ptr<GridRunState> state, GridFileSpec spec,
                   engine::WizardRefresh refresh);

// The dialog's answer: none does nothing; a path sets the progress text and
// starts the file task.
void on_grid_file_chosen(std::optional<std::filesystem::path> path,
                         std::shared_ptr<GridRunState> state, GridFileSpec spec,
                         engine::WizardRefresh refresh, std::shared_ptr<const GridRun> grid);

// The file task: the worker, then "Saved <what> to <file name>" or
// "<what> failed: <error>", then the refresh.
void run_grid_file_task(const std::filesystem::path& path, const GridFileSpec& spec,
                        const GridRun& grid, GridRunState& state,
                        const engine::WizardRefresh& refresh);

}  // namespace velloran_ui_app::wizard::material
