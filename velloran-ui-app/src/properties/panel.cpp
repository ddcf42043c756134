/*
 * Turns the current selection into the list of form rows that the property panel shows.
 * build_property_panel is the entry: section_rows picks a builder by the kind of selection, small
 * lookups resolve the selected id in the snapshot, and the section builders make the rows. A
 * refused write held in the draft is then pinned to one of those rows, and last a heading is put
 * in front if the list lacks one. The rows are built afresh on each call from the snapshot and
 * draft, so no state is kept here between calls.
 */
#include "velloran_ui_app/properties/panel.hpp"

#include <algorithm>

#include "velloran_ui_app/properties/helpers.hpp"
#include "velloran_ui_app/properties/multiple.hpp"
#include "velloran_ui_app/properties/operation_panel.hpp"
#include "velloran_ui_app/properties/parts.hpp"
#include "velloran_ui_app/properties/path_panel.hpp"
#include "velloran_ui_app/properties/project.hpp"
#include "velloran_ui_app/properties/resets.hpp"
#include "velloran_ui_app/properties/tool_panel.hpp"

namespace velloran_ui_app::properties {

namespace {

// The builder is handed the id as it is, even if the snapshot has no such operation; the count
// then stays 0 and insert_changed_row still gets the rows.
std::vector<FormField> operation_rows(const PanelSnapshot& snapshot, const std::string& id,
                                      const PanelDraft& draft) {
    std::vector<FormField> rows = build_operation_panel(snapshot, id, draft);
    size_t changed = 0;
    if (const records::OperationDto* operation = find_operation(snapshot.operations, id)) {
        // Null when the snapshot has no entry for this operation's type. The pointer is passed on
        // unchecked, so changed_properties must go on accepting null.
        const auto* type = find_operation_type(snapshot.operation_types, operation->type);
        changed = changed_properties(*operation, type).size();
    }
    return insert_changed_row(std::move(rows), changed);
}

std::vector<FormField> group_rows(const PanelSnapshot& snapshot, const std::string& id) {
    for (const records::GroupDto& group : snapshot.groups) {
        if (group.id == id) {
            return build_group_panel(snapshot, group);
        }
    }
    // No group of that id gives no rows, and build_property_panel then adds neither a message nor
    // a heading.
    return {};
}

std::vector<FormField> part_rows(const PanelSnapshot& snapshot, const std::string& id) {
    for (const records::PartStateDto& part : snapshot.parts) {
        if (part.part.id == id) {
            return build_part_panel(part);
        }
    }
    return {};
}

// The first path of that id in any part: the selection's part id is not
// what finds it.
std::vector<FormField> path_rows(const PanelSnapshot& snapshot, const std::string& id,
                                 const PanelDraft& draft) {
    for (const records::PartStateDto& part : snapshot.parts) {
        for (const records::PathDto& path : part.paths) {
            if (path.id == id) {
                return build_path_panel(path, draft);
            }
        }
    }
    return {};
}

std::vector<FormField> tool_rows(const PanelSnapshot& snapshot, const std::string& id) {
    for (const records::ToolDto& tool : snapshot.tools) {
        if (tool.id == id) {
            // The pocket is worked out here from the project and its machines, because the tool
            // builder gets the tool alone and no snapshot.
            return build_tool_panel(
                tool, machine_pocket_of_tool(snapshot.project, snapshot.machines, tool));
        }
    }
    return {};
}

std::vector<FormField> section_rows(const PanelSelection& selection, const PanelSnapshot& snapshot,
                                    const PanelDraft& draft) {
    using S = PanelSelection;
    return std::visit(
        [&](const auto& variant) -> std::vector<FormField> {
            using V = std::decay_t<decltype(variant)>;
            // Tested at compile time, once per alternative, so a branch may use a member such as
            // ids or path_id that the other alternatives lack.
            if constexpr (std::is_same_v<V, S::Operation>) {
                return operation_rows(snapshot, variant.id, draft);
            } else if constexpr (std::is_same_v<V, S::Operations>) {
                return build_operations_panel(snapshot, variant.ids, draft);
            } else if constexpr (std::is_same_v<V, S::Group>) {
                return group_rows(snapshot, variant.id);
            } else if constexpr (std::is_same_v<V, S::Project>) {
                return build_project_panel(snapshot);
            } else if constexpr (std::is_same_v<V, S::Part>) {
                return part_rows(snapshot, variant.id);
            } else if constexpr (std::is_same_v<V, S::Path>) {
                return path_rows(snapshot, variant.path_id, draft);
            } else if constexpr (std::is_same_v<V, S::Tool>) {
                return tool_rows(snapshot, variant.id);
            } else {
                // An alternative without a branch above compiles and shows an empty panel. A new
                // kind of selection needs its own branch here, and the compiler will not ask for
                // it.
                return {};
            }
        },
        selection.value);
}

// The server's message at the row that was edited: the row of that key,
// else the row carrying that button, else the first editable row.
void show_refusal(std::vector<FormField>& rows, const RefusedWrite& refused) {
    auto row = std::ranges::find(rows, refused.key, &FormField::key);
    if (row == rows.end()) {
        // A refused "modifier.1.up" is no row's key, since that layer's row is keyed
        // "modifier.1.enabled", but one of the row's buttons carries it, so the message lands on
        // the right layer.
        row = std::ranges::find_if(rows, [&](const FormField& r) {
            return std::ranges::find(r.buttons, refused.key, &FieldButton::id) != r.buttons.end();
        });
    }
    if (row == rows.end()) {
        // Headings and notes with an empty key take no edits, so they are passed over. If no row
        // has a key either, the message is not shown at all.
        row = std::ranges::find_if(rows, [](const FormField& r) { return !r.key.empty(); });
    }
    if (row == rows.end()) {
        return;
    }
    row->problem = "Not stored: " + refused.message;
}

}  // namespace

PanelDraft initial_panel_draft() {
    // The dogbone form starts from its default values, which the path panel shows until
    // path_dogbone_effect overwrites them; the two optional fields start unset.
    return PanelDraft{std::nullopt, default_dogbone_values(), std::nullopt};
}

// The result points into the given vector, so it holds only while that vector is neither changed
// nor destroyed. Null means no entry has the type; among duplicates the first wins.
const records::OperationTypeDto* find_operation_type(
    const std::vector<records::OperationTypeDto>& types, std::string_view type) {
    for (const records::OperationTypeDto& entry : types) {
        if (entry.type == type) {
            return &entry;
        }
    }
    return nullptr;
}

// Borrowed from the vector in the same way as find_operation_type's result, and null for an
// unknown id.
const records::OperationDto* find_operation(const std::vector<records::OperationDto>& operations,
                                            std::string_view id) {
    for (const records::OperationDto& operation : operations) {
        if (operation.id == id) {
            return &operation;
        }
    }
    return nullptr;
}

std::vector<FormField> build_property_panel(const PanelSelection& selection,
                                            const PanelSnapshot* snapshot,
                                            const PanelDraft& draft) {
    if (snapshot == nullptr) {
        return {};
    }
    std::vector<FormField> rows = section_rows(selection, *snapshot, draft);
    // Done before the heading is inserted, so the search sees the section's own rows and nothing
    // added here.
    if (draft.refused) {
        show_refusal(rows, *draft.refused);
    }
    // Every row sits on a tab: what comes before the first heading gets one.
    const auto first_in_tabs =
        std::ranges::find_if(rows, [](const FormField& row) { return !row.below_tabs; });
    // A list that opens with the note "Name" gets "General" in front; one that opens with the
    // heading "Stock" stays as it is. A list made up of below_tabs rows alone gets no heading. The
    // insert invalidates first_in_tabs, so it must not be used afterwards.
    if (first_in_tabs != rows.end() && first_in_tabs->kind != FieldKind::Heading) {
        rows.insert(rows.begin(), form_field_new({}, FieldKind::Heading, "General", {}));
    }
    return rows;
}

}  // namespace velloran_ui_app::properties
