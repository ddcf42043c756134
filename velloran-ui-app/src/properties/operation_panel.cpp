/*
 * Lays out the property panel of one operation as a list of form rows. The id overload finds the
 * operation and hands it to the main builder, which looks up the type, the edge's name and any
 * held tab texts once and then adds the rows in a fixed order. Optional sections go through two
 * steps: section_shown decides whether one appears, and operation_section_rows adds its rows. The
 * text helpers for tags and selectors turn stored optional values into what an edit field shows.
 * The builders only read the snapshot and the draft.
 */
#include "velloran_ui_app/properties/operation_panel.hpp"

#include <algorithm>

#include "lib_base/number_text.hpp"
#include "velloran_ui_app/properties/helpers.hpp"
#include "velloran_ui_app/properties/writes.hpp"

namespace velloran_ui_app::properties {

namespace {

// This property is shown with the entry strategy, apart from the other descriptors. The name
// decides both which rows are picked and whether that section appears.
constexpr std::string_view kEntriesInWaste = "entriesInWaste";

// Headings and notes carry no key, so they are not taken for editable rows when panels are merged.
FormField heading(std::string_view label) {
    return form_field_new({}, FieldKind::Heading, label, {});
}

FormField note(std::string_view label, std::string value) {
    return form_field_new({}, FieldKind::Note, label, std::move(value));
}

FormField line_edit(std::string_view key, std::string_view label, std::string value) {
    return form_field_new(key, FieldKind::Text, label, std::move(value));
}

// An operation whose type is unknown has no descriptors, hence false for null.
bool has_descriptor(const records::OperationTypeDto* type, std::string_view name) {
    if (type == nullptr) {
        return false;
    }
    const auto named = [&](const records::PropertyDescriptorDto& d) { return d.name == name; };
    return std::ranges::any_of(type->required_properties, named) ||
           std::ranges::any_of(type->optional_properties, named);
}

// The rows of the descriptors named `entriesInWaste` (when `entries_in_waste`)
// or of every other descriptor, required first.
void descriptor_rows(std::vector<FormField>& rows, const records::OperationDto& operation,
                     const records::OperationTypeDto* type, bool entries_in_waste) {
    if (type == nullptr) {
        return;
    }
    for (const auto* list : {&type->required_properties, &type->optional_properties}) {
        for (const records::PropertyDescriptorDto& descriptor : *list) {
            // The two modes split the descriptors without overlap. With entries_in_waste false
            // every other name passes; with true just that one does. Each descriptor is therefore
            // offered in one place, not twice.
            if ((descriptor.name == kEntriesInWaste) != entries_in_waste) {
                continue;
            }
            // property_row may give nothing, and then the descriptor adds no row.
            if (auto row = property_row(operation, type, descriptor)) {
                rows.push_back(std::move(*row));
            }
        }
    }
}

// A section appears when the type supports it or when the operation already holds data for it. The
// second test keeps stored data visible even if the type is unknown or does not list the
// capability.
bool section_shown(const records::OperationDto& operation, const records::OperationTypeDto* type,
                   OperationSection section) {
    // Stands in for the capabilities of an unknown type. It must be declared before the reference
    // below and live as long, since that reference may bind to it.
    const records::OperationCapabilitiesDto none;
    const records::OperationCapabilitiesDto& capabilities =
        type != nullptr ? type->capabilities : none;
    switch (section) {
        case OperationSection::Image:
            return operation.type == "laser_raster" || operation.type == "laser_halftone" ||
                   operation.type == "laser_stippling" || operation.image_attached;
        case OperationSection::Tabs:
            return capabilities.supports_tabs || operation.tabs.has_value();
        case OperationSection::Entry:
            // The last test matters for a type that has the waste property but no entry strategy:
            // the general descriptor rows leave that property out, so without this section it
            // would be shown nowhere.
            return has_descriptor(type, records::kOpEntryStrategyKey) ||
                   operation.op_entry_strategy.has_value() || has_descriptor(type, kEntriesInWaste);
        case OperationSection::Edge:
            return operation.edge.has_value() || capabilities.requires_edge;
        case OperationSection::Islands:
            return !operation.islands.empty() || capabilities.supports_islands;
        case OperationSection::Selector:
            return operation.selector.has_value() || capabilities.supports_selector;
    }
    return false;
}

// Gives the preset's name, or "(none)" when no preset is set. If the preset is not in the
// snapshot, or its properties hold no text under "name", the id is shown, so the user still sees
// that one is set.
std::string tool_preset_text(const PanelSnapshot& snapshot,
                             const records::OperationDto& operation) {
    if (!operation.tool_preset_id) {
        return "(none)";
    }
    for (const records::ToolPresetDto& preset : snapshot.tool_presets) {
        if (preset.id != *operation.tool_preset_id) {
            continue;
        }
        const records::JsonValue& properties = preset.properties;
        if (properties.is_object()) {
            const auto name = properties.find("name");
            if (name != properties.end() && name->is_string()) {
                return name->get<std::string>();
            }
        }
        // The preset was found but has no usable name. Leaving the loop leads to the id below.
        break;
    }
    return *operation.tool_preset_id;
}

// Gives nullopt only when there is no edge. Otherwise there is always a text: the path's display
// name if some part holds the path, else the path id.
std::optional<std::string> edge_text(const PanelSnapshot& snapshot,
                                     const records::OperationDto& operation) {
    if (!operation.edge) {
        return std::nullopt;
    }
    const auto name_in = [&](const records::PartStateDto& part) -> std::optional<std::string> {
        for (size_t i = 0; i < part.paths.size(); ++i) {
            if (part.paths[i].id == operation.edge->path_id) {
                // The index within the part numbers an unnamed path, so the one at index 2 reads
                // "Path 3".
                return path_display_name(part.paths[i], i);
            }
        }
        return std::nullopt;
    };
    // The edge names its part: look there first, so a panel of many
    // operations does not search every path of the project for each.
    for (const records::PartStateDto& part : snapshot.parts) {
        if (part.part.id == operation.edge->part_id) {
            if (auto name = name_in(part)) {
                return name;
            }
            break;
        }
    }
    // Reached when the named part is absent or does not hold the path. The path may then be found
    // under another part, and the first one that has it gives the name.
    for (const records::PartStateDto& part : snapshot.parts) {
        if (auto name = name_in(part)) {
            return name;
        }
    }
    return operation.edge->path_id;
}

void selector_rows(std::vector<FormField>& rows, const records::OperationDto& operation) {
    struct SelectorRow {
        std::string_view key;
        std::string_view label;
        std::string_view tooltip;
    };
    // Each key must be one that selector_field_text tests for, as an unlisted one would show the
    // exclude tags there.
    static constexpr SelectorRow kRows[] = {
        {"sel.name_include", "Name include", "Shell-style glob on the path name, e.g. circle*"},
        {"sel.name_exclude", "Name exclude", "Shell-style glob on the path name to exclude"},
        {"sel.part_name_include", "Part name include",
         "Shell-style glob on the owning part's name"},
        {"sel.part_name_exclude", "Part name exclude",
         "Shell-style glob on the owning part's name"},
        {"sel.include_tags", "Include tags",
         "Tag criteria as key=glob, comma-separated (e.g. layer=cut*)"},
        {"sel.exclude_tags", "Exclude tags",
         "Tag criteria to exclude as key=glob, comma-separated"},
    };
    rows.push_back(heading("Selector"));
    for (const SelectorRow& spec : kRows) {
        FormField row =
            line_edit(spec.key, spec.label, selector_field_text(operation.selector, spec.key));
        row.tooltip = spec.tooltip;
        rows.push_back(std::move(row));
    }
}

void entry_rows(std::vector<FormField>& rows, const records::OperationDto& operation,
                const records::OperationTypeDto* type) {
    const auto& strategy = operation.op_entry_strategy;
    // The stored type is humanized to match the choices below: "ramp" becomes "Ramp". An operation
    // without a strategy of its own shows "Inherit".
    const std::string current = strategy ? humanize_enum(strategy->type) : std::string("Inherit");
    rows.push_back(heading("Entry Strategy"));
    rows.push_back(choice_field("entry.type", "Strategy",
                                {"Inherit", "Plunge", "Ramp", "Slot", "Helix"}, current));
    // A stored angle is shown even when the strategy does not use it, and the field is then merely
    // disabled.
    FormField angle = line_edit(
        "entry.angle", "Ramp Angle (°)",
        strategy && strategy->ramp_angle ? format_number(*strategy->ramp_angle) : std::string());
    // Names the strategies without an angle instead of those with one, so a type outside the
    // listed choices leaves the field enabled.
    angle.enabled = current != "Plunge" && current != "Inherit";
    rows.push_back(std::move(angle));
    // With true this adds just the waste property, which the main builder skipped.
    descriptor_rows(rows, operation, type, true);
}

// Shows the tab settings, with the user's held texts passed along when there are any. The texts in
// shown decide what the fields say, while the stored record decides how many manual tabs are
// counted.
void tabs_rows(std::vector<FormField>& rows, const records::OperationDto& operation,
               const std::optional<HeldTabs>& held) {
    const auto& stored = operation.tabs;
    // Points into held, so it is good only as long as the caller's context.
    const TabsTexts* held_texts = held ? &held->texts : nullptr;
    const TabsTexts shown = shown_tabs_texts(operation, held_texts);
    // The result of find is used directly, so shown must contain every key asked for here: mode,
    // count, width, height and split_faces.
    const auto text = [&](std::string_view key) { return shown.find(key)->second; };
    const std::string mode = text("tabs.mode");
    rows.push_back(heading("Holding Tabs"));
    FormField mode_row = choice_field("tabs.mode", "Mode", {"off", "auto", "manual"}, mode);
    // Said while the user's texts wait for the rest of the record.
    if (held && !held->sent) {
        mode_row.problem = tabs_waiting_text(operation, held->texts);
    }
    rows.push_back(std::move(mode_row));
    rows.push_back(line_edit("tabs.count", "Count", text("tabs.count")));
    rows.push_back(line_edit("tabs.width", "Width (mm)", text("tabs.width")));
    rows.push_back(line_edit("tabs.height", "Height (mm)", text("tabs.height")));
    // The count follows what is stored, not the mode the user just picked.
    const size_t placed =
        stored && stored->mode == "manual" && stored->positions ? stored->positions->size() : 0;
    FormField manual =
        form_field_with_button(note("Manual tabs", std::to_string(placed) + " placed"),
                               "tabs.place", "Place on canvas…", mode == "manual");
    manual.tooltip = "Click points on the stock to place holding tabs; ESC ends.";
    rows.push_back(std::move(manual));
    FormField split =
        form_field_new("tabs.split_faces", FieldKind::CheckBox, "Split across faces", {});
    split.checked = text("tabs.split_faces") == "true";
    split.enabled = mode != "off";
    split.tooltip =
        "On a two-sided board, cut a through-cut in Top from each face to the stock less the tab "
        "height, leaving every other tab at the front face and the rest at the back, so the part "
        "is held at both faces.";
    rows.push_back(std::move(split));
}

}  // namespace

// Writes the tags in the form that the tag fields' tooltips describe, such as "layer=cut*,
// side=top". No tags and an empty map both give an empty text.
std::string tags_text(const std::optional<records::StringMap>& tags) {
    std::string text;
    if (!tags) {
        return text;
    }
    for (const auto& [key, value] : *tags) {
        // The separator goes before each pair but the first, so none trails at the end.
        if (!text.empty()) {
            text += ", ";
        }
        text += key;
        text += '=';
        text += value;
    }
    return text;
}

// Reads one selector field by its row key. A missing selector and a missing pattern both give an
// empty text, so the rows look the same for either.
std::string selector_field_text(const std::optional<records::PathSelectorDto>& selector,
                                std::string_view key) {
    if (!selector) {
        return {};
    }
    const auto pattern = [](const std::optional<std::string>& text) {
        return text.value_or(std::string());
    };
    if (key == "sel.name_include") {
        return pattern(selector->name_include);
    }
    if (key == "sel.name_exclude") {
        return pattern(selector->name_exclude);
    }
    if (key == "sel.part_name_include") {
        return pattern(selector->part_name_include);
    }
    if (key == "sel.part_name_exclude") {
        return pattern(selector->part_name_exclude);
    }
    if (key == "sel.include_tags") {
        return tags_text(selector->include_tags);
    }
    // Every key not tested above ends here, so a new selector row needs its own test before this
    // line.
    return tags_text(selector->exclude_tags);
}

// Adds the rows of one section without asking whether it should appear; the caller decides that
// first. The context must already be filled, as the edge, entry and tabs sections take their data
// from it.
void operation_section_rows(std::vector<FormField>& rows, const records::OperationDto& operation,
                            const OperationSectionContext& context, OperationSection section) {
    switch (section) {
        case OperationSection::Image: {
            FormField row = form_field_with_button(
                note("Image", operation.image_attached ? "Attached" : "(none)"), "image.choose",
                "Choose...", true);
            row.tooltip = "A PNG; dark pixels burn, light ones are left.";
            rows.push_back(std::move(row));
            return;
        }
        case OperationSection::Edge:
            // The edge text was worked out beforehand because this function has no snapshot to
            // search.
            rows.push_back(form_field_with_button(
                note("Edge", context.edge_text.value_or("(none)")), "edge.pick", "Pick...", true));
            return;
        case OperationSection::Islands:
            rows.push_back(form_field_with_button(
                note("Islands", std::to_string(operation.islands.size()) + " selected"),
                "islands.pick", "Pick...", true));
            return;
        case OperationSection::Selector:
            selector_rows(rows, operation);
            return;
        case OperationSection::Entry:
            entry_rows(rows, operation, context.type);
            return;
        case OperationSection::Tabs:
            tabs_rows(rows, operation, context.held_tabs);
            return;
    }
}

// An id that no operation has gives an empty panel, without even the heading.
std::vector<FormField> build_operation_panel(const PanelSnapshot& snapshot,
                                             std::string_view operation_id,
                                             const PanelDraft& draft) {
    const records::OperationDto* found = find_operation(snapshot.operations, operation_id);
    if (found == nullptr) {
        return {};
    }
    return build_operation_panel(snapshot, *found, draft);
}

// Callers that already hold the operation use this overload and spare the search by id, as the
// panel of several operations does for each one.
std::vector<FormField> build_operation_panel(const PanelSnapshot& snapshot,
                                             const records::OperationDto& operation,
                                             const PanelDraft& draft) {
    std::vector<FormField> rows;
    OperationSectionContext context;
    context.type = find_operation_type(snapshot.operation_types, operation.type);
    context.edge_text = edge_text(snapshot, operation);
    // Held texts belong to one operation, but the same draft is passed for every operation of a
    // selection. Without the id test, one operation's unsent tabs would show up in all the others.
    if (draft.held_tabs && draft.held_tabs->operation_id == operation.id) {
        context.held_tabs = draft.held_tabs;
    }

    rows.push_back(heading("Operation"));
    rows.push_back(line_edit("op.name", "Name", operation.name));
    // An unknown type still gets a readable name from its stored one: "laser_raster" reads "Laser
    // Raster".
    rows.push_back(note("Type", context.type != nullptr ? context.type->display_name
                                                        : humanize_enum_or_empty(operation.type)));
    FormField enabled = form_field_new("op.enabled", FieldKind::CheckBox, "Enabled", {});
    enabled.checked = operation.enabled;
    rows.push_back(std::move(enabled));
    rows.push_back(
        form_field_with_button(note("Tool Preset", tool_preset_text(snapshot, operation)),
                               "op.preset", "Change...", true));
    // With false the waste property is left out here, and the entry section adds it later.
    descriptor_rows(rows, operation, context.type, false);

    // The sections are split into two loops so that the entry point row, which is always present,
    // stands between them. The order in each list is the order on screen.
    for (const OperationSection section :
         {OperationSection::Image, OperationSection::Edge, OperationSection::Islands}) {
        if (section_shown(operation, context.type, section)) {
            operation_section_rows(rows, operation, context, section);
        }
    }
    // Both decimals are kept here, unlike in format_length: a point at 1.5 and 2 reads "(1.50,
    // 2.00)".
    const std::string entry_point =
        operation.entry_point
            ? "(" + lib_base::format_fixed_half_up(operation.entry_point->x, 2) + ", " +
                  lib_base::format_fixed_half_up(operation.entry_point->y, 2) + ")"
            : std::string("(none)");
    rows.push_back(form_field_with_button(note("Entry Point", entry_point), "entry_point.pick",
                                          "Pick...", true));
    for (const OperationSection section :
         {OperationSection::Selector, OperationSection::Entry, OperationSection::Tabs}) {
        if (section_shown(operation, context.type, section)) {
            operation_section_rows(rows, operation, context, section);
        }
    }
    return rows;
}

}  // namespace velloran_ui_app::properties
