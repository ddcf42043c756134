/*
 * Replaces the real tree commands in tests: nothing is sent, and each command appends its name and
 * arguments to one shared list, so a test compares whole strings and sees the order of calls too.
 * The snapshot works the other way and hands back operations the test filled in beforehand.
 * Setting waste areas also keeps the list and the failure callback, so a test can run the callback
 * itself to play a refused write.
 */
#pragma once
// A TreeActions that records each command as one line of text.

#include <string>
#include <vector>

#include "velloran_ui_app/tree/actions.hpp"

namespace velloran_ui_app::tree_actions_support {

class RecordingActions final : public tree::TreeActions {
  public:
    std::vector<std::string> calls;
    // What operations_snapshot answers.
    std::vector<velloran_client::records::OperationDto> operations;

    std::vector<velloran_client::records::OperationDto> operations_snapshot() override {
        // Returns a copy and adds no line to calls, so reads do not disturb an expected command
        // list.
        return operations;
    }
    void delete_operation(std::string_view id) override {
        calls.push_back("delete " + std::string(id));
    }
    void set_operation_enabled(std::string_view id, bool enabled) override {
        calls.push_back((enabled ? "enable " : "disable ") + std::string(id));
    }
    void reorder_operations(const std::vector<std::string>& order) override {
        // No space after the word, because joined puts one before each id: {"a", "b"} gives
        // "reorder a b" and an empty order gives "reorder".
        calls.push_back("reorder" + joined(order));
    }
    void reorder_operations_in_group(std::string_view group,
                                     const std::vector<std::string>& order) override {
        calls.push_back("reorder in " + std::string(group) + ":" + joined(order));
    }
    void move_operation_to_group(std::string_view id,
                                 const std::optional<std::string>& group) override {
        // A move to the top level has no group and reads "move a -> (none)".
        calls.push_back("move " + std::string(id) + " -> " + group.value_or("(none)"));
    }
    void create_group(std::string_view name) override {
        calls.push_back("create group '" + std::string(name) + "'");
    }
    void delete_group(std::string_view id) override {
        calls.push_back("delete group " + std::string(id));
    }
    void rename_group(std::string_view id, std::string_view name) override {
        calls.push_back("rename group " + std::string(id) + " '" + std::string(name) + "'");
    }
    void delete_part(std::string_view id) override {
        calls.push_back("delete part " + std::string(id));
    }
    void rename_path(std::string_view part, std::string_view path, std::string_view name) override {
        calls.push_back("rename path " + std::string(part) + "/" + std::string(path) + " '" +
                        std::string(name) + "'");
    }
    void set_waste_areas(std::vector<velloran_client::records::WasteAreaDto> areas,
                         tree::WasteAreasFailed failed) override {
        // The size is taken before the move below empties the argument.
        calls.push_back("waste areas " + std::to_string(areas.size()));
        waste_areas = std::move(areas);
        waste_failed = std::move(failed);
    }

    // The latest waste-area list and its failure callback.
    std::vector<velloran_client::records::WasteAreaDto> waste_areas;
    tree::WasteAreasFailed waste_failed;

  private:
    static std::string joined(const std::vector<std::string>& ids) {
        std::string out;
        for (const auto& id : ids)
            out += " " + id;
        return out;
    }
};

}  // namespace velloran_ui_app::tree_actions_support
