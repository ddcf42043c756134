/*
 * Keeps the current tuning grid in a slot guarded by a mutex and closes the grid's project when
 * the grid is given up. Readers receive a shared pointer, so a grid in use outlives its
 * replacement in the slot.
 */
#include "velloran_ui_app/wizard/material/grid.hpp"

#include "lib_base/log.hpp"
#include "velloran_client/client_error.hpp"

namespace velloran_ui_app::wizard::material {

GridRun::~GridRun() {
    if (replica.core)
        (void)velloran_client::project::close_project_replica(*replica.core);
}

std::shared_ptr<const GridRun> TuningGridSlot::current() const {
    std::lock_guard lock(mutex_);
    return grid_;
}

std::vector<GridCellDto> TuningGridSlot::cells() const {
    const auto grid = current();
    return grid ? grid->cells : std::vector<GridCellDto>();
}

std::shared_ptr<const GridRun> TuningGridSlot::replace(std::shared_ptr<const GridRun> grid) {
    std::lock_guard lock(mutex_);
    // The old grid leaves through the return value, so it is not destroyed under the lock, where
    // its destructor would close a project.
    std::swap(grid, grid_);
    return grid;
}

std::shared_ptr<const GridRun> TuningGridSlot::take() {
    return replace(nullptr);
}

void close_grid_run(std::shared_ptr<const GridRun> grid) {
    if (!grid || !grid->replica.core)
        return;
    if (auto closed = velloran_client::project::close_project_replica(*grid->replica.core); !closed)
        lib_base::log::warn(kRunLogTarget, "cannot close the tuning grid project: {}",
                            velloran_client::fmt_client_error(closed.error()));
}

void close_tuning_grid_project(TuningGridSlot& slot) {
    close_grid_run(slot.take());
}

}  // namespace velloran_ui_app::wizard::material
