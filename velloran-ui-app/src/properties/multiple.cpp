/*
 * Builds the panels for several selected operations and for a group, and turns group edits and
 * resets into effects for the caller to carry out. The multiple panel is made by building each
 * operation's own panel and keeping the editable rows found in all of them. The group panel offers
 * the fields of kBulkFields, whose keys tie a row, its reset button and the edited property
 * together. Edits give one effect per child operation, while resets gather their changes into a
 * single batch. The snapshot is only read, so a panel shows a change once it is built from a newer
 * snapshot.
 */
#include "velloran_ui_app/properties/multiple.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "velloran_ui_app/form_number.hpp"
#include "velloran_ui_app/properties/helpers.hpp"
#include "velloran_ui_app/properties/operation_panel.hpp"
#include "velloran_ui_app/properties/resets.hpp"
#include "velloran_ui_app/properties/writes.hpp"

namespace velloran_ui_app::properties {

namespace {

// Rows that several operations can share: editable, not the name or the
// tabs mode (which is remembered per operation), and carrying no button
// but resets (a pick names one operation's geometry).
bool mergeable(const FormField& row) {
    // Headings and notes built without a key are dropped here.
    if (row.key.empty() || row.key == "op.name" || row.key == "tabs.mode") {
        return false;
    }
    if (row.kind != FieldKind::Text && row.kind != FieldKind::CheckBox &&
        row.kind != FieldKind::Choice) {
        return false;
    }
    // A row without buttons passes too, as all_of holds for an empty list.
    return std::ranges::all_of(row.buttons,
                               [](const FieldButton& b) { return b.id.starts_with("reset."); });
}

// A check box keeps its state in checked, not in value, so comparing value alone would take a
// ticked and an unticked box for equal.
std::string merge_value(const FormField& row) {
    if (row.kind == FieldKind::CheckBox) {
        return row.checked ? "true" : "false";
    }
    return row.value;
}

// The kind must match as well as the key, since a text and a choice under one key could not share
// one editor. The pointer leads into rows and is good only while that vector stays unchanged.
const FormField* matching_row(const std::vector<FormField>& rows, const FormField& candidate) {
    for (const FormField& row : rows) {
        if (row.key == candidate.key && row.kind == candidate.kind) {
            return &row;
        }
    }
    return nullptr;
}

size_t changed_count(const PanelSnapshot& snapshot, const records::OperationDto& operation) {
    const auto* type = find_operation_type(snapshot.operation_types, operation.type);
    return changed_properties(operation, type).size();
}

// The selected operations in selection order, each looked up once; null
// for an id no operation has. A selection of many in a large project would
// otherwise search the whole list again for every one.
std::vector<const records::OperationDto*> selected_operations(const PanelSnapshot& snapshot,
                                                              const std::vector<std::string>& ids) {
    // The keys are views of the ids inside the snapshot, so no text is copied. The map is gone
    // before the snapshot can be.
    std::unordered_map<std::string_view, const records::OperationDto*> by_id;
    by_id.reserve(snapshot.operations.size());
    for (const records::OperationDto& operation : snapshot.operations) {
        // The first of equal ids wins, as a search from the front finds it.
        by_id.try_emplace(operation.id, &operation);
    }
    std::vector<const records::OperationDto*> found;
    found.reserve(ids.size());
    for (const std::string& id : ids) {
        const auto at = by_id.find(id);
        // The null keeps the result the same length and order as ids, so the caller can count an
        // unknown id as a panel.
        found.push_back(at == by_id.end() ? nullptr : at->second);
    }
    return found;
}

}  // namespace

std::vector<FormField> build_operations_panel(const PanelSnapshot& snapshot,
                                              const std::vector<std::string>& ids,
                                              const PanelDraft& draft) {
    const std::vector<const records::OperationDto*> operations = selected_operations(snapshot, ids);
    std::vector<std::vector<FormField>> panels;
    panels.reserve(ids.size());
    for (const records::OperationDto* operation : operations) {
        // An unknown id gets an empty panel instead of being skipped. As no row can match in it,
        // the merged panel then offers no shared rows to edit.
        panels.push_back(operation != nullptr ? build_operation_panel(snapshot, *operation, draft)
                                              : std::vector<FormField>{});
    }
    std::vector<FormField> rows;
    rows.push_back(
        form_field_new({}, FieldKind::Heading, std::to_string(ids.size()) + " operations", {}));
    if (panels.empty()) {
        return rows;
    }
    // The first operation's panel sets the order of the rows, and also the label, choices and
    // tooltip of each merged row.
    for (const FormField& candidate : panels.front()) {
        if (!mergeable(candidate)) {
            continue;
        }
        std::vector<const FormField*> matches;
        for (size_t i = 1; i < panels.size(); ++i) {
            const FormField* match = matching_row(panels[i], candidate);
            if (match == nullptr) {
                // One panel without the row is enough to drop it, so the search ends and the count
                // below comes out short.
                break;
            }
            matches.push_back(match);
        }
        // The candidate itself accounts for the + 1. Three operations need two matches, and a
        // single id needs none, so all its mergeable rows pass.
        if (matches.size() + 1 != panels.size()) {
            continue;
        }
        const std::string value = merge_value(candidate);
        const bool uniform = std::ranges::all_of(
            matches, [&](const FormField* match) { return merge_value(*match) == value; });
        FormField merged = candidate;
        if (merged.buttons.empty()) {
            // The reset of any one operation stands for all of them.
            for (const FormField* match : matches) {
                if (!match->buttons.empty()) {
                    merged.buttons.push_back(match->buttons.front());
                    break;
                }
            }
        }
        if (!uniform) {
            // Both value and checked are emptied whatever the kind, so the first operation's
            // setting is not shown as if it were common to all.
            merged.value.clear();
            merged.checked = false;
            merged.placeholder = "(differs)";
        }
        rows.push_back(std::move(merged));
    }
    // Sums over operations, not over distinct properties: two operations that each changed the
    // same property count as 2. An empty type list leaves the total at 0.
    size_t total = 0;
    if (!snapshot.operation_types.empty()) {
        for (const records::OperationDto* operation : operations) {
            if (operation != nullptr) {
                total += changed_count(snapshot, *operation);
            }
        }
    }
    return insert_changed_row(std::move(rows), total);
}

// Finds the bulk fields that at least one direct child operation has changed. Operations inside
// nested groups are not looked at, because operation_direct_children drops the nested group's id.
std::vector<BulkField> overridden_bulk_fields(const PanelSnapshot& snapshot,
                                              const records::GroupDto& group) {
    const std::vector<std::string> children =
        operation_direct_children(snapshot.groups, group.child_ids);
    std::vector<BulkField> overridden;
    for (const BulkField& field : kBulkFields) {
        const std::string property(field.property);
        // A span of one key limits the comparison to this property. It points at the local string,
        // which must outlive the any_of call below.
        const std::span<const std::string> keys(&property, 1);
        const bool changed = std::ranges::any_of(children, [&](const std::string& id) {
            const records::OperationDto* operation = find_operation(snapshot.operations, id);
            if (operation == nullptr) {
                return false;
            }
            const auto* type = find_operation_type(snapshot.operation_types, operation->type);
            return !changed_properties(*operation, type, keys).empty();
        });
        if (changed) {
            overridden.push_back(field);
        }
    }
    return overridden;
}

std::vector<FormField> build_group_panel(const PanelSnapshot& snapshot,
                                         const records::GroupDto& group) {
    std::string name;
    // A group's name is taken from the node of type "group" in the operation list, since GroupDto
    // is used here for its id and children. With no such node, or an empty name, the id stands in.
    for (const records::OperationDto& node : snapshot.operations) {
        if (node.id == group.id && node.type == "group") {
            name = node.name;
            break;
        }
    }
    if (name.empty()) {
        name = group.id;
    }
    std::vector<FormField> rows;
    rows.push_back(form_field_new({}, FieldKind::Heading, "Group", {}));
    rows.push_back(form_field_new({}, FieldKind::Note, "Name", std::move(name)));
    rows.push_back(
        form_field_new({}, FieldKind::Note, "Operations", std::to_string(group.child_ids.size())));
    rows.push_back(form_field_with_button(form_field_new({}, FieldKind::Note, "Tool Preset", {}),
                                          "group.preset", "Change...", true));
    FormField auto_optimize =
        form_field_new("group.auto_optimize", FieldKind::CheckBox, "Auto-optimize", {});
    auto_optimize.checked = group.auto_optimize;
    rows.push_back(std::move(auto_optimize));
    rows.push_back(form_field_new({}, FieldKind::Heading, "Bulk Edit", {}));
    const std::vector<BulkField> overridden = overridden_bulk_fields(snapshot, group);
    for (const BulkField& field : kBulkFields) {
        // The row starts empty even when the children agree on a value: typing here writes to all
        // of them and does not report what they hold.
        FormField row = form_field_new(field.key, FieldKind::Text, field.label, {});
        const bool is_overridden =
            std::ranges::any_of(overridden, [&](const BulkField& o) { return o.key == field.key; });
        if (is_overridden) {
            // The part after "reset." is the field's key, the same text that reset_group compares
            // with its key_rest.
            row = form_field_with_button(std::move(row), "reset." + std::string(field.key), "R",
                                         true);
        }
        rows.push_back(std::move(row));
    }
    // Counts overridden fields, not operations: one field changed in five children adds 1.
    return insert_changed_row(std::move(rows), overridden.size());
}

}  // namespace velloran_ui_app::properties

namespace velloran_ui_app::properties {

namespace {

// Collects the changed properties of every known id into one effect, so a reset of many operations
// goes out together. Unknown ids and operations without changes add no entry, and when nothing is
// left the result is empty instead of an effect with an empty batch.
std::vector<PanelEffect> batched_resets(const PanelSnapshot& snapshot,
                                        const std::vector<std::string>& ids,
                                        std::optional<std::span<const std::string>> keys) {
    PanelEffect::SetOperationsProperties batch;
    for (const std::string& id : ids) {
        const records::OperationDto* operation = find_operation(snapshot.operations, id);
        if (operation == nullptr) {
            continue;
        }
        const auto* type = find_operation_type(snapshot.operation_types, operation->type);
        PropertyMap changed = changed_properties(*operation, type, keys);
        if (!changed.empty()) {
            batch.updates.emplace_back(id, std::move(changed));
        }
    }
    if (batch.updates.empty()) {
        return {};
    }
    return {PanelEffect{std::move(batch)}};
}

}  // namespace

// The button and the check box act on the group itself, while a bulk field is written to each
// direct child. An unknown key or a text that does not parse gives no effects, so no child is
// changed.
std::vector<PanelEffect> group_edit(const PanelSnapshot& snapshot, const records::GroupDto& group,
                                    std::string_view key, std::string_view value) {
    if (key == "group.preset") {
        return {PanelEffect{PanelEffect::OpenGroupPresetPicker{group.id}}};
    }
    if (key == "group.auto_optimize") {
        PropertyMap map = PropertyMap::object();
        // Any text but "true" switches the option off.
        map["auto_optimize"] = value == "true";
        return {PanelEffect{PanelEffect::SetGroupProperties{group.id, std::move(map)}}};
    }
    const auto field = std::ranges::find(kBulkFields, key, &BulkField::key);
    if (field == kBulkFields.end()) {
        return {};
    }
    records::JsonValue number;
    // The speed goes out as a JSON integer and the other fields as decimals, so "12000" is sent as
    // 12000 and not 12000.0.
    if (field->property == "rpm") {
        const auto integer = parse_integer_text(value);
        if (!integer) {
            return {};
        }
        // Not negative: an unsigned JSON integer, as the server's own.
        number = *integer >= 0 ? records::JsonValue(static_cast<uint64_t>(*integer))
                               : records::JsonValue(*integer);
    } else {
        const auto decimal = parse_finite_number(value);
        if (!decimal) {
            return {};
        }
        number = *decimal;
    }
    std::vector<PanelEffect> effects;
    // The number was parsed once above, so every child gets the same value. A group without direct
    // operations gives an empty list.
    for (const std::string& id : operation_direct_children(snapshot.groups, group.child_ids)) {
        PropertyMap map = PropertyMap::object();
        map[std::string(field->property)] = number;
        effects.push_back(PanelEffect{PanelEffect::SetOperationProperties{id, std::move(map)}});
    }
    return effects;
}

// Passes nullopt as the keys, so the reset is not narrowed to the bulk fields as in reset_group.
std::vector<PanelEffect> reset_operations(const PanelSnapshot& snapshot,
                                          const std::vector<std::string>& ids) {
    return batched_resets(snapshot, ids, std::nullopt);
}

// Without key_rest all bulk fields are reset, otherwise only the one with that key. The key names
// the row, so it is translated to the property name before the comparison. A key_rest that matches
// no field goes on as an empty list, which is distinct from nullopt.
std::vector<PanelEffect> reset_group(const PanelSnapshot& snapshot,
                                     const std::vector<std::string>& ids,
                                     std::optional<std::string_view> key_rest) {
    std::vector<std::string> keys;
    for (const BulkField& field : kBulkFields) {
        if (!key_rest || *key_rest == field.key) {
            keys.emplace_back(field.property);
        }
    }
    return batched_resets(snapshot, ids, std::span<const std::string>(keys));
}

}  // namespace velloran_ui_app::properties
