/*
 * Keeps what is selected (paths, part, operations, group) in shared observable cells and holds the
 * rules that tie those cells together. Copies of a Selection share the same cells, which is why
 * const methods can change the selection. Most selecting methods clear everything first and then
 * fill in their own cells; the toggles keep the list they work on. Path changes finish in
 * sync_path_selection, which derives the current path and the matching part. PartsSource and
 * SelectionSlot guard a replaceable function and a replaceable Selection with a mutex, and hand
 * out copies so that callers work outside the lock.
 */
#include "velloran_ui_app/selection/selection.hpp"

#include <algorithm>
#include <unordered_set>

namespace velloran_ui_app::selection {

// Starts with a function that yields no parts, so fetch works before set has been called.
PartsSource::PartsSource()
    : function_(
          std::make_shared<const PartsFunction>([] { return std::vector<records::PartDto>{}; })) {}

// After the swap, shared holds the old function. It is declared before the lock, so it is
// destroyed after the mutex is released, and whatever the function captured may do work of its own
// on destruction.
void PartsSource::set(PartsFunction function) {
    auto shared = std::make_shared<const PartsFunction>(std::move(function));
    std::lock_guard lock(mutex_);
    function_.swap(shared);
}

std::vector<records::PartDto> PartsSource::fetch() const {
    std::shared_ptr<const PartsFunction> function;
    {
        std::lock_guard lock(mutex_);
        // The copied pointer keeps the function alive through the call below, even if set replaces
        // it meanwhile, and the call runs without the lock, so it may use this source itself.
        function = function_;
    }
    if (!function || !*function)
        return {};
    return (*function)();
}

namespace {

// g++ 12 sees an uninitialised string in an Observable built straight from
// std::nullopt; an empty optional made here by name is the same value.
std::shared_ptr<lib_ui_kit::Observable<OptionalId>> empty_id_cell() {
    OptionalId none;
    return std::make_shared<lib_ui_kit::Observable<OptionalId>>(std::move(none));
}

}  // namespace

Selection Selection::create() {
    Selection s;
    s.selected_paths = std::make_shared<lib_ui_kit::Observable<IdList>>(IdList{});
    s.selected_part = empty_id_cell();
    s.selected_operations = std::make_shared<lib_ui_kit::Observable<IdList>>(IdList{});
    s.current_operation = empty_id_cell();
    s.selected_group = empty_id_cell();
    s.current_path = empty_id_cell();
    s.parts_source = std::make_shared<PartsSource>();
    return s;
}

// Keeps the first occurrence of each id and the given order, so {b, a, b} becomes {b, a}. The
// order matters because first_of picks the current item. The views in seen point into ids, which
// outlives them.
IdList without_duplicates(const IdList& ids) {
    IdList out;
    out.reserve(ids.size());
    std::unordered_set<std::string_view> seen;
    for (const std::string& id : ids)
        if (seen.insert(id).second)
            out.push_back(id);
    return out;
}

namespace {

OptionalId first_of(const IdList& ids) {
    if (ids.empty())
        return std::nullopt;
    return ids.front();
}

IdList sorted_unique(IdList ids) {
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

// Removes `id` where present, else appends it.
IdList toggled(IdList ids, std::string_view id) {
    const auto found = std::find(ids.begin(), ids.end(), id);
    if (found != ids.end())
        ids.erase(found);
    else
        ids.emplace_back(id);
    return ids;
}

}  // namespace

void Selection::clear_selection() const {
    selected_paths->set({});
    selected_part->set(std::nullopt);
    current_operation->set(std::nullopt);
    selected_operations->set({});
    selected_group->set(std::nullopt);
    current_path->set(std::nullopt);
}

void Selection::select_path(std::string_view id) const {
    clear_selection();
    selected_paths->set({std::string(id)});
    sync_path_selection();
}

// Doesn't call clear_selection, as that would lose the paths to toggle. Only the operation and
// group cells are emptied here; the part and current path are rewritten by the sync.
void Selection::toggle_path(std::string_view id) const {
    current_operation->set(std::nullopt);
    selected_operations->set({});
    selected_group->set(std::nullopt);
    selected_paths->set(toggled(selected_paths->get(), id));
    sync_path_selection();
}

void Selection::select_paths(const IdList& ids) const {
    clear_selection();
    selected_paths->set(without_duplicates(ids));
    sync_path_selection();
}

void Selection::select_operation(std::string_view id) const {
    clear_selection();
    current_operation->set(std::string(id));
    selected_operations->set({std::string(id)});
}

void Selection::toggle_operation(std::string_view id) const {
    selected_paths->set({});
    selected_part->set(std::nullopt);
    selected_group->set(std::nullopt);
    current_path->set(std::nullopt);
    IdList operations = toggled(selected_operations->get(), id);
    // The current operation is the first in the list, not the one just toggled: adding b to {a}
    // leaves a current, and removing a from {a, b} makes b current.
    current_operation->set(first_of(operations));
    selected_operations->set(std::move(operations));
}

void Selection::select_operations(const IdList& ids) const {
    clear_selection();
    IdList operations = without_duplicates(ids);
    current_operation->set(first_of(operations));
    selected_operations->set(std::move(operations));
}

// Sets the part directly instead of deriving it from the paths, so it stays selected even when it
// has no paths or isn't found among the parts.
void Selection::select_part(std::string_view part_id) const {
    clear_selection();
    selected_part->set(std::string(part_id));
    const std::vector<records::PartDto> parts = fetch_parts();
    const auto part = std::find_if(parts.begin(), parts.end(),
                                   [&](const records::PartDto& p) { return p.id == part_id; });
    if (part != parts.end())
        selected_paths->set(part->path_ids);
    current_path->set(first_of(selected_paths->get()));
}

void Selection::select_group(std::string_view group_id) const {
    clear_selection();
    selected_group->set(std::string(group_id));
}

// Selects a part exactly when the selected paths are all of its paths, whatever their order. For a
// part with paths {p2, p1}, selecting p1 matches no such part, and toggling p2 on as well selects
// it. If several parts match, the first wins.
void Selection::sync_path_selection() const {
    const IdList paths = selected_paths->get();
    current_path->set(first_of(paths));
    // Without this early return, an empty selection would match a part that has no paths.
    if (paths.empty()) {
        selected_part->set(std::nullopt);
        return;
    }
    const IdList wanted = sorted_unique(paths);
    OptionalId match;
    for (const records::PartDto& part : fetch_parts()) {
        if (sorted_unique(part.path_ids) == wanted) {
            match = part.id;
            break;
        }
    }
    selected_part->set(std::move(match));
}

// Returns a copy, so the caller's handles stay valid after the slot is given another selection.
std::optional<Selection> SelectionSlot::get() const {
    std::lock_guard lock(mutex_);
    return selection_;
}

void SelectionSlot::set(std::optional<Selection> selection) {
    {
        std::lock_guard lock(mutex_);
        selection_.swap(selection);
    }
    // The previous handles are released here, outside the lock.
}

std::optional<Selection> active_selection(const SelectionSlot& slot) {
    return slot.get();
}

void set_active_selection(SelectionSlot& slot, std::optional<Selection> selection) {
    slot.set(std::move(selection));
}

void deselect_all(const SelectionSlot& slot) {
    if (const std::optional<Selection> selection = slot.get())
        selection->clear_selection();
}

}  // namespace velloran_ui_app::selection
