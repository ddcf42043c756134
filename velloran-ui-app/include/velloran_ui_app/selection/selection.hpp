#pragma once
// What the user has picked in one open project: paths (with the part they
// make up), operations, or one operation group, never two of these kinds at
// once. The tree highlights it, the canvas draws and changes it, the panels
// show its current item and operation creation works on its paths.
//
// Concurrency: each cell is its own observable with its own lock; an
// operation sets several cells one after another, each notifying its
// listeners on the calling thread outside that cell's lock, so a listener of
// one cell may see the others not yet updated. `fetch_parts` calls the parts
// source outside the slot's lock.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib_ui_kit/observable.hpp"
#include "velloran_client/records/part.hpp"

namespace velloran_ui_app::selection {

namespace records = velloran_client::records;

using IdList = std::vector<std::string>;
using OptionalId = std::optional<std::string>;
// Gives the project's parts as they are now.
using PartsFunction = std::function<std::vector<records::PartDto>()>;

// Where the selection reads the parts it needs; the tab points it at its
// project's parts list.
class PartsSource {
  public:
    PartsSource();
    void set(PartsFunction function);
    // Calls a copy of the function taken under the lock, outside it.
    std::vector<records::PartDto> fetch() const;

  private:
    mutable std::mutex mutex_;
    std::shared_ptr<const PartsFunction> function_;
};

// The seven shared cells of one project's selection. Copies share the cells.
struct Selection {
    std::shared_ptr<lib_ui_kit::Observable<IdList>> selected_paths;
    std::shared_ptr<lib_ui_kit::Observable<OptionalId>> selected_part;
    std::shared_ptr<lib_ui_kit::Observable<IdList>> selected_operations;
    std::shared_ptr<lib_ui_kit::Observable<OptionalId>> current_operation;
    std::shared_ptr<lib_ui_kit::Observable<OptionalId>> selected_group;
    // Always the first selected path, or none.
    std::shared_ptr<lib_ui_kit::Observable<OptionalId>> current_path;
    std::shared_ptr<PartsSource> parts_source;

    // Every cell empty, and a parts source that gives no parts.
    static Selection create();

    void clear_selection() const;
    void select_path(std::string_view id) const;
    void toggle_path(std::string_view id) const;
    void select_paths(const IdList& ids) const;
    void select_operation(std::string_view id) const;
    void toggle_operation(std::string_view id) const;
    void select_operations(const IdList& ids) const;
    // The part and, when the parts source knows it, all its paths.
    void select_part(std::string_view part_id) const;
    void select_group(std::string_view group_id) const;
    // current_path from the paths, and the part whose paths are exactly the
    // selected ones (the first such part the source lists).
    void sync_path_selection() const;
    std::vector<records::PartDto> fetch_parts() const { return parts_source->fetch(); }
};

// The active project's selection, or none while no project is open: read by
// every controller that acts on what is selected.
class SelectionSlot {
  public:
    std::optional<Selection> get() const;
    void set(std::optional<Selection> selection);

  private:
    mutable std::mutex mutex_;
    std::optional<Selection> selection_;
};

// The slot's selection under its lock, or none.
std::optional<Selection> active_selection(const SelectionSlot& slot);
// Replaces the slot's content; the previous handles are released.
void set_active_selection(SelectionSlot& slot, std::optional<Selection> selection);
// Clears the active project's selection; nothing without one.
void deselect_all(const SelectionSlot& slot);

// `ids` without repeats, each at its first place.
IdList without_duplicates(const IdList& ids);

}  // namespace velloran_ui_app::selection
