#pragma once
// The property panel's inputs and its single entry point: what the panel is
// for (the selection), the read-only copy of the client state a build reads
// (the snapshot) and the panel-local state kept between rebuilds of one
// selection (the draft). Building is a pure function of the three.

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "velloran_client/records/group.hpp"
#include "velloran_client/records/library.hpp"
#include "velloran_client/records/machine.hpp"
#include "velloran_client/records/operation.hpp"
#include "velloran_client/records/operation_type.hpp"
#include "velloran_client/records/part.hpp"
#include "velloran_client/records/path.hpp"
#include "velloran_client/records/project.hpp"
#include "velloran_ui_app/form_field.hpp"
#include "velloran_ui_app/prefs/preferences.hpp"

namespace velloran_ui_app::properties {

namespace records = velloran_client::records;

// What the panel shows; the variants keep this order.
struct PanelSelection {
    struct Project {
        friend bool operator==(const Project&, const Project&) = default;
    };
    struct NoPanel {
        friend bool operator==(const NoPanel&, const NoPanel&) = default;
    };
    struct Operation {
        std::string id;
        friend bool operator==(const Operation&, const Operation&) = default;
    };
    // Two or more, in selection order.
    struct Operations {
        std::vector<std::string> ids;
        friend bool operator==(const Operations&, const Operations&) = default;
    };
    struct Group {
        std::string id;
        friend bool operator==(const Group&, const Group&) = default;
    };
    struct Part {
        std::string id;
        friend bool operator==(const Part&, const Part&) = default;
    };
    struct Path {
        std::string part_id;
        std::string path_id;
        friend bool operator==(const Path&, const Path&) = default;
    };
    struct Tool {
        std::string id;
        friend bool operator==(const Tool&, const Tool&) = default;
    };
    using Value = std::variant<Project, NoPanel, Operation, Operations, Group, Part, Path, Tool>;
    Value value;
    friend bool operator==(const PanelSelection&, const PanelSelection&) = default;
};

// A copy of the client state taken for one build: each list consistent in
// itself, not across lists.
struct PanelSnapshot {
    records::ProjectDto project;
    // Switched on, plus the project's own machine, in library order.
    std::vector<records::MachineDto> machines;
    std::vector<records::PartStateDto> parts;
    // Every node of the operation tree, groups included (type "group").
    std::vector<records::OperationDto> operations;
    std::vector<records::GroupDto> groups;
    std::vector<records::ToolDto> tools;
    std::vector<records::ToolPresetDto> tool_presets;
    // Sorted, without duplicates or blank names.
    std::vector<std::string> material_names;
    std::vector<records::OperationTypeDto> operation_types;
    prefs::Preferences preferences;
    // The selection cells as they were read.
    std::vector<std::string> selected_operations;
    std::vector<std::string> selected_paths;
    std::optional<std::string> selected_group;
    std::optional<std::string> selected_part;
};

// The holding-tab rows' texts by row key: "tabs.mode", "tabs.count",
// "tabs.width", "tabs.height" and "tabs.split_faces" ("true"/"false").
using TabsTexts = std::map<std::string, std::string, std::less<>>;

// Holding-tab texts the user gave one operation that are not stored yet.
// The server takes the mode, count, width and height as one record and
// refuses an incomplete one, so the panel holds what is typed until the
// mode's fields are all there (saying what is missing), then sends the
// whole record; kept until that record is stored, refused, or the
// selection moves.
struct HeldTabs {
    std::string operation_id;
    // Only the rows the user edited; the others show what is stored.
    TabsTexts texts;
    // The complete record has been sent.
    bool sent = false;
    friend bool operator==(const HeldTabs&, const HeldTabs&) = default;
};

// A write of the panel the server refused: its message stands at the row
// that was edited (the row with that key, or the row carrying that
// button) until the next edit or a change of selection.
struct RefusedWrite {
    std::string key;
    std::string message;
    friend bool operator==(const RefusedWrite&, const RefusedWrite&) = default;
};

struct PanelDraft {
    std::optional<HeldTabs> held_tabs;
    // The add-dogbone form's texts, by key.
    std::map<std::string, std::string> dogbone_values;
    std::optional<RefusedWrite> refused;
    friend bool operator==(const PanelDraft&, const PanelDraft&) = default;
};

// Nothing held or refused and the add-dogbone form's defaults: the draft at start-up
// and after every change of selection.
[[nodiscard]] PanelDraft initial_panel_draft();

// The rows of the panel in display order; empty without a snapshot. Every
// row sits on a tab: rows before the first heading get a "General" one.
[[nodiscard]] std::vector<FormField> build_property_panel(const PanelSelection& selection,
                                                          const PanelSnapshot* snapshot,
                                                          const PanelDraft& draft);

// The first entry of `types` of that type text, or null.
[[nodiscard]] const records::OperationTypeDto* find_operation_type(
    const std::vector<records::OperationTypeDto>& types, std::string_view type);
// The first operation node with that id, or null.
[[nodiscard]] const records::OperationDto* find_operation(
    const std::vector<records::OperationDto>& operations, std::string_view id);

}  // namespace velloran_ui_app::properties
