#pragma once
// A generated test grid and the slot through which a grid run page hands it
// to the result page after it. The grid is a project the server built; the
// window follows it with a replica of its own, which is closed (and the
// project released on the server) when the grid is replaced, when the
// wizard closes, or at the latest when the last reference to it goes.
//
// Threads: the slot's lock guards only which grid it holds; a reader takes
// a reference under it and copies the cells after releasing it. A grid is
// never changed once stored. Closing talks to the server and runs with no
// lock held.

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "velloran_client/project/replica.hpp"
#include "velloran_client/records/tuning_grid.hpp"

namespace velloran_ui_app::wizard::material {

inline constexpr std::string_view kRunLogTarget = "velloran_ui_app::wizard::material::run";

using velloran_client::records::GridCellDto;

// One generated grid: its project's replica, the mode the server answered
// and its cells in the answer's order.
struct GridRun {
    GridRun(velloran_client::project::ProjectReplica replica, std::string mode,
            std::vector<GridCellDto> cells)
        : replica(std::move(replica)), mode(std::move(mode)), cells(std::move(cells)) {}
    GridRun(const GridRun&) = delete;
    GridRun& operator=(const GridRun&) = delete;
    // Closes the replica when nobody closed it before; an error is ignored.
    ~GridRun();

    const velloran_client::project::ProjectReplica replica;
    const std::string mode;
    const std::vector<GridCellDto> cells;
};

class TuningGridSlot {
  public:
    // The grid held now, or none.
    [[nodiscard]] std::shared_ptr<const GridRun> current() const;
    // A copy of the current grid's cells; none without a grid.
    [[nodiscard]] std::vector<GridCellDto> cells() const;
    // Stores `grid` and returns the one it replaced.
    [[nodiscard]] std::shared_ptr<const GridRun> replace(std::shared_ptr<const GridRun> grid);
    // Empties the slot; the grid it held.
    [[nodiscard]] std::shared_ptr<const GridRun> take();

  private:
    mutable std::mutex mutex_;
    std::shared_ptr<const GridRun> grid_;
};

// Closes the grid's replica and releases its project on the server (only
// the first close of a replica does anything); a failure is logged as a
// warning. Nothing for none.
void close_grid_run(std::shared_ptr<const GridRun> grid);

// Takes the slot's grid out, leaving it empty, then closes it. A second
// call finds the slot empty and does nothing.
void close_tuning_grid_project(TuningGridSlot& slot);

}  // namespace velloran_ui_app::wizard::material
