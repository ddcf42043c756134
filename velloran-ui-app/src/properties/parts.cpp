/*
 * Shows a part with its chain of modifiers and turns a click or edit on those rows into effects.
 * build_part_panel writes a position and an action into the key of each layer control, and
 * part_modifier_effect takes such a key apart again and checks it against the current chain. Both
 * read the chain through part_modifier_chain, which is what makes a position mean the same layer
 * in both. The snapshot is never changed here: a change leaves as a PanelEffect, and a key that
 * does not fit gives an empty list.
 */
#include "velloran_ui_app/properties/parts.hpp"

#include <string>
#include <utility>

#include "velloran_ui_app/properties/helpers.hpp"

namespace velloran_ui_app::properties {

namespace {

// Used both to write the keys in layer_key and to take them apart in part_modifier_effect, so the
// key format has to change in both places at once.
constexpr std::string_view kModifierPrefix = "modifier.";

// Position 2 with action "up" gives "modifier.2.up". The position counts from 0 in the chain as
// drawn, so a key kept across a reorder can name another layer.
std::string layer_key(size_t position, std::string_view action) {
    return std::string(kModifierPrefix) + std::to_string(position) + "." + std::string(action);
}

// Points into the snapshot, and is null when no part has the id.
const records::PartStateDto* find_part(const PanelSnapshot& snapshot, std::string_view id) {
    for (const records::PartStateDto& part : snapshot.parts) {
        if (part.part.id == id) {
            return &part;
        }
    }
    return nullptr;
}

}  // namespace

std::string part_modifier_description(const records::PartModifierDto& modifier) {
    // Every type other than "flip" is described as a transform, and every axis other than Y reads
    // as X.
    if (modifier.type == "flip") {
        const bool y = modifier.axis == records::FlipAxis::Y;
        return std::string("Flip \u2014 ") + (y ? "Y" : "X") + " axis";
    }
    // Unset values read as the ones that change nothing: move 0, 0, scale 1 and rotation 0.
    return "Transform \u2014 move (" + format_number(modifier.translate_x.value_or(0.0)) + ", " +
           format_number(modifier.translate_y.value_or(0.0)) + "), scale " +
           format_number(modifier.scale.value_or(1.0)) + ", rot " +
           format_number(modifier.rotation.value_or(0.0)) + "\u00b0";
}

std::vector<FormField> build_part_panel(const records::PartStateDto& state) {
    const records::PartDto& part = state.part;
    std::vector<FormField> rows;
    rows.push_back(form_field_new({}, FieldKind::Note, "Name", part.name));
    rows.push_back(
        form_field_new({}, FieldKind::Note, "Size (mm)",
                       format_length(part.width) + " \u00d7 " + format_length(part.height)));
    rows.push_back(
        form_field_new({}, FieldKind::Note, "Paths", std::to_string(state.paths.size())));
    rows.push_back(form_field_new({}, FieldKind::Heading, "Modifiers", {}));
    const std::vector<records::PartModifierDto> layers = part_modifier_chain(part);
    if (layers.empty()) {
        FormField none = form_field_new({}, FieldKind::Note, {}, "(none)");
        none.muted = true;
        rows.push_back(std::move(none));
    }
    for (size_t i = 0; i < layers.size(); ++i) {
        const records::PartModifierDto& layer = layers[i];
        // The row's own key is the "enabled" action, so ticking the box comes back as that action,
        // while the buttons bring their own ids.
        FormField row = form_field_new(layer_key(i, "enabled"), FieldKind::CheckBox,
                                       part_modifier_description(layer), {});
        row.checked = layer.enabled;
        row.muted = !layer.enabled;
        // The first layer cannot go up and the last cannot go down; a single layer has both arrows
        // disabled.
        row = form_field_with_button(std::move(row), layer_key(i, "up"), "\u2191", i != 0);
        row = form_field_with_button(std::move(row), layer_key(i, "down"), "\u2193",
                                     i + 1 < layers.size());
        row = form_field_with_button(std::move(row), layer_key(i, "edit"), "Edit", true);
        row = form_field_with_button(std::move(row), layer_key(i, "remove"), "\u2715", true);
        rows.push_back(std::move(row));
    }
    // A row without key or text that just holds the two add buttons, below the last layer or the
    // "(none)" note.
    FormField add = form_field_new({}, FieldKind::Note, {}, {});
    add = form_field_with_button(std::move(add), "modifier.add_transform", "Add Transform\u2026",
                                 true);
    add = form_field_with_button(std::move(add), "modifier.add_flip", "Add Flip\u2026", true);
    rows.push_back(std::move(add));
    return rows;
}

std::vector<PanelEffect> part_modifier_effect(const PanelSnapshot& snapshot,
                                              std::string_view part_id, std::string_view key,
                                              std::string_view /*value*/) {
    const records::PartStateDto* part = find_part(snapshot, part_id);
    if (part == nullptr) {
        return {};
    }
    std::string id = part->part.id;
    // Has to come before the key is split: "modifier.add_flip" starts with the prefix too, but its
    // rest, "add_flip", has no dot and would be dropped below.
    if (key == "modifier.add_transform" || key == "modifier.add_flip") {
        return {
            PanelEffect{PanelEffect::AddPartModifier{std::move(id), key == "modifier.add_flip"}}};
    }
    if (!key.starts_with(kModifierPrefix)) {
        return {};
    }
    // For "modifier.2.up" the rest is "2.up", the dot is at 1, the index is 2 and the action is
    // "up".
    const std::string_view rest = key.substr(kModifierPrefix.size());
    const size_t dot = rest.find('.');
    if (dot == std::string_view::npos) {
        return {};
    }
    const std::optional<uint64_t> index = parse_key_index(rest.substr(0, dot));
    const std::vector<records::PartModifierDto> layers = part_modifier_chain(part->part);
    // Rejects text that is no number and a position past the end, as a key from a longer chain may
    // have. With 3 layers, 0 to 2 pass, and layers[*index] is valid from here on.
    if (!index || *index >= layers.size()) {
        return {};
    }
    const std::string_view action = rest.substr(dot + 1);
    if (action == "up") {
        // Checked again although the button is disabled there: the index is unsigned, so 0 - 1
        // would wrap to a huge position.
        if (*index == 0) {
            return {};
        }
        // A swap is two replacements, both read from the old chain: for index 2, place 2 gets old
        // layer 1 and place 1 gets old layer 2. They must travel in one effect, since half a swap
        // would hold one layer twice and lose the other.
        return {PanelEffect{PanelEffect::UpdatePartModifiers{
            std::move(id), {{*index, layers[*index - 1]}, {*index - 1, layers[*index]}}}}};
    }
    if (action == "down") {
        if (*index + 1 >= layers.size()) {
            return {};
        }
        // The same swap towards the end: index 0 puts old layer 1 at place 0 and old layer 0 at
        // place 1.
        return {PanelEffect{PanelEffect::UpdatePartModifiers{
            std::move(id), {{*index, layers[*index + 1]}, {*index + 1, layers[*index]}}}}};
    }
    if (action == "edit") {
        return {PanelEffect{PanelEffect::EditPartModifier{std::move(id), *index}}};
    }
    if (action == "remove") {
        return {PanelEffect{PanelEffect::RemovePartModifier{std::move(id), *index}}};
    }
    if (action == "enabled") {
        // The box toggles the layer's current state; the text is not read.
        records::PartModifierDto toggled = layers[*index];
        // The whole layer is sent back, so the copy carries its type, move, scale and the rest
        // over unchanged.
        toggled.enabled = !toggled.enabled;
        return {PanelEffect{
            PanelEffect::UpdatePartModifiers{std::move(id), {{*index, std::move(toggled)}}}}};
    }
    return {};
}

}  // namespace velloran_ui_app::properties
