#pragma once
// The one way the tree, its menus and the waste-marking commands change the
// project. Every command copies its arguments, hands one server write to the
// active project's task thread and returns at once: nothing in the tree
// changes here, the change comes back through the replica. Commands never
// fail to their caller; a failure is one warning line (or, for the waste
// areas, one call of the callback).

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velloran_client/records/operation.hpp"
#include "velloran_client/records/setup.hpp"

namespace velloran_ui_app::tree {

// Called once, on the GUI thread, with the text of a refused write.
using WasteAreasFailed = std::move_only_function<void(std::string text)>;

class TreeActions {
  public:
    virtual ~TreeActions() = default;

    // A copy of the active project's operations list (groups included);
    // empty when no project is active.
    virtual std::vector<velloran_client::records::OperationDto> operations_snapshot() = 0;
    virtual void delete_operation(std::string_view operation_id) = 0;
    virtual void set_operation_enabled(std::string_view operation_id, bool enabled) = 0;
    // The complete new order of the top level: a full permutation of it.
    virtual void reorder_operations(const std::vector<std::string>& order) = 0;
    // The complete new order of the group's children.
    virtual void reorder_operations_in_group(std::string_view group_id,
                                             const std::vector<std::string>& order) = 0;
    // None: to the top level.
    virtual void move_operation_to_group(std::string_view operation_id,
                                         const std::optional<std::string>& group_id) = 0;
    virtual void create_group(std::string_view name) = 0;
    virtual void delete_group(std::string_view group_id) = 0;
    virtual void rename_group(std::string_view group_id, std::string_view name) = 0;
    virtual void delete_part(std::string_view part_id) = 0;
    virtual void rename_path(std::string_view part_id, std::string_view path_id,
                             std::string_view name) = 0;
    // The complete list; `failed` is released uncalled on success.
    virtual void set_waste_areas(std::vector<velloran_client::records::WasteAreaDto> waste_areas,
                                 WasteAreasFailed failed) = 0;
};

}  // namespace velloran_ui_app::tree
