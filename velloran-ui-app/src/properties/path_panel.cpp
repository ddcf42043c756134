/*
 * Shows a path with its dogbones and a small form for adding one, and turns edits on those rows
 * into effects. The form's texts live in the PanelDraft: build_path_panel reads them,
 * path_dogbone_effect stores each edit there, and "dogbone.add" parses them into a new entry.
 * Existing entries are addressed by their place in path_dogbone_entries, which both functions
 * call, so the places agree as long as the path has not changed. A change to the entries is sent
 * as the complete new list, not as a difference.
 */
#include "velloran_ui_app/properties/path_panel.hpp"

#include <array>
#include <string>
#include <utility>

#include "lib_base/unicode.hpp"
#include "velloran_ui_app/properties/dogbones.hpp"
#include "velloran_ui_app/properties/helpers.hpp"

namespace velloran_ui_app::properties {

namespace {

// Starts the form's own keys as well as the entry keys, so the prefix alone does not tell the two
// apart.
constexpr std::string_view kDogbonePrefix = "dogbone.";

// By `DogboneStyle` and by `CutSide`, in their order.
constexpr std::array<std::string_view, 5> kStyleLabels = {"Corner", "Horizontal", "Vertical",
                                                          "Long wall", "Short wall"};
// Reordering either enum or either table without the other would put wrong words on the entries
// without any compile error.
constexpr std::array<std::string_view, 2> kSideLabels = {"Inside", "Outside"};

// Uses find because the draft is const here, and a key without a stored value has to read as an
// empty field.
std::string draft_text(const PanelDraft& draft, std::string_view key) {
    const auto found = draft.dogbone_values.find(std::string(key));
    return found == draft.dogbone_values.end() ? std::string() : found->second;
}

// Entry 0 with "pick" gives "dogbone.0.pick", which path_dogbone_effect splits at the dot after
// the index.
std::string entry_key(size_t index, std::string_view action) {
    return std::string(kDogbonePrefix) + std::to_string(index) + "." + std::string(action);
}

// Searches the paths of all parts and returns the first match, the same one path_rows displays.
// The pointer is into the snapshot.
const records::PathDto* find_path(const PanelSnapshot& snapshot, std::string_view id) {
    for (const records::PartStateDto& part : snapshot.parts) {
        for (const records::PathDto& path : part.paths) {
            if (path.id == id) {
                return &path;
            }
        }
    }
    return nullptr;
}

std::string corner_text(size_t corners) {
    // An entry without corner markers applies to all corners, so an empty list means the widest
    // choice and not none.
    if (corners == 0) {
        return "All corners";
    }
    if (corners == 1) {
        return "1 corner";
    }
    return std::to_string(corners) + " corners";
}

// The dogbones given here become the path's full list, so callers must pass the entries they want
// to keep too.
PanelEffect set_modifiers(std::string_view part_id, std::string_view path_id,
                          std::vector<records::PathModifierDto> dogbones) {
    return PanelEffect{PanelEffect::SetPathModifiers{std::string(part_id), std::string(path_id),
                                                     std::move(dogbones)}};
}

}  // namespace

std::string dogbone_entry_text(const records::PathModifierDto& dogbone) {
    // The enum values serve as table indexes. One past the table leaves its label empty instead of
    // reading out of bounds.
    const auto style = static_cast<size_t>(dogbone.style);
    const auto side = static_cast<size_t>(dogbone.cut_side);
    // Style 0, side 0, diameter 3 and two markers read "Corner — Ø3, Inside, 2 corners".
    return std::string(style < kStyleLabels.size() ? kStyleLabels[style] : "") + " \u2014 \u00d8" +
           format_number(dogbone.diameter) + ", " +
           std::string(side < kSideLabels.size() ? kSideLabels[side] : "") + ", " +
           corner_text(dogbone.corner_markers.size());
}

std::vector<FormField> build_path_panel(const records::PathDto& path, const PanelDraft& draft) {
    std::vector<FormField> rows;
    // White space is trimmed for the test only: a name of blanks counts as unnamed, while a real
    // name is shown with its own spacing.
    const bool named = path.name && !lib_base::unicode::trim_white_space(*path.name).empty();
    rows.push_back(form_field_new({}, FieldKind::Note, "Name", named ? *path.name : "(unnamed)"));
    rows.push_back(form_field_new({}, FieldKind::Note, "Closed", path.closed ? "Yes" : "No"));
    // The direction is optional, and without one the row is left out rather than shown empty.
    if (path.direction) {
        rows.push_back(
            form_field_new({}, FieldKind::Note, "Direction", humanize_enum(*path.direction)));
    }
    rows.push_back(form_field_new({}, FieldKind::Note, "Length (mm)", format_length(path.length)));
    rows.push_back(form_field_new({}, FieldKind::Heading, "Dogbones", {}));
    const std::vector<records::PathModifierDto> entries = path_dogbone_entries(path);
    if (entries.empty()) {
        FormField none = form_field_new({}, FieldKind::Note, {}, "(none)");
        none.muted = true;
        rows.push_back(std::move(none));
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        FormField row = form_field_new({}, FieldKind::Note, {}, dogbone_entry_text(entries[i]));
        row = form_field_with_button(std::move(row), entry_key(i, "pick"), "Pick\u2026", true);
        // Reset clears the picked corners, so it is disabled while the entry has none and already
        // reads "All corners".
        row = form_field_with_button(std::move(row), entry_key(i, "reset"), "Reset",
                                     !entries[i].corner_markers.empty());
        row = form_field_with_button(std::move(row), entry_key(i, "remove"), "\u2715", true);
        rows.push_back(std::move(row));
    }
    std::vector<std::string> kinds;
    for (const DogboneKindText& kind : kDogboneKinds) {
        kinds.emplace_back(kind.text);
    }
    // From here on the rows are the add form. Their texts come from the draft and not from the
    // path, so they do not describe an existing dogbone.
    rows.push_back(choice_field(kDogboneKindKey, "Kind", std::move(kinds),
                                draft_text(draft, kDogboneKindKey)));
    rows.push_back(form_field_new(kDogboneDiameterKey, FieldKind::Text, "Diameter (mm)",
                                  draft_text(draft, kDogboneDiameterKey)));
    rows.push_back(choice_field(kDogboneSideKey, "Material",
                                {std::string(kDogboneInside), std::string(kDogboneOutside)},
                                draft_text(draft, kDogboneSideKey)));
    rows.push_back(form_field_new(kDogboneFilletKey, FieldKind::Text, "Fillet ratio",
                                  draft_text(draft, kDogboneFilletKey)));
    // Just a carrier for the button; its id is matched by path_dogbone_effect before any index is
    // parsed.
    rows.push_back(form_field_with_button(form_field_new({}, FieldKind::Note, {}, {}),
                                          "dogbone.add", "Add dogbone", true));
    return rows;
}

std::vector<PanelEffect> path_dogbone_effect(const PanelSnapshot& snapshot,
                                             std::string_view part_id, std::string_view path_id,
                                             PanelDraft& draft, std::string_view key,
                                             std::string_view value) {
    const records::PathDto* path = find_path(snapshot, path_id);
    if (path == nullptr) {
        return {};
    }
    // A copy to edit: the snapshot stays as it is, and the changed copy goes out in the effect.
    std::vector<records::PathModifierDto> entries = path_dogbone_entries(*path);
    // The form's own keys come first, so "dogbone.fillet" is never an index.
    if (key == "dogbone.add") {
        // Copies the values, so the draft keeps its texts and the same dogbone settings can be
        // added again at once.
        const DogboneValues values(draft.dogbone_values.begin(), draft.dogbone_values.end());
        std::optional<records::PathModifierDto> added = parse_dogbone_values(values);
        // Values that do not parse add nothing, and the draft still holds what was typed.
        if (!added) {
            return {};
        }
        entries.push_back(std::move(*added));
        return {set_modifiers(part_id, path->id, std::move(entries))};
    }
    if (key == kDogboneKindKey || key == kDogboneSideKey || key == kDogboneFilletKey ||
        key == kDogboneDiameterKey) {
        // The text is stored as typed, even if it is no valid number; it is parsed when
        // "dogbone.add" arrives.
        draft.dogbone_values[std::string(key)] = std::string(value);
        // One Nothing effect, not an empty list: the edit was taken into the draft, whereas an
        // empty list is what an unknown key or a failed lookup gives.
        return {PanelEffect{PanelEffect::Nothing{}}};
    }
    if (!key.starts_with(kDogbonePrefix)) {
        return {};
    }
    const std::string_view rest = key.substr(kDogbonePrefix.size());
    const size_t dot = rest.find('.');
    if (dot == std::string_view::npos) {
        return {};
    }
    const std::optional<uint64_t> index = parse_key_index(rest.substr(0, dot));
    // With 2 entries, 0 and 1 pass. The erase and the element access below rely on this check.
    if (!index || *index >= entries.size()) {
        return {};
    }
    const std::string_view action = rest.substr(dot + 1);
    if (action == "pick") {
        // Changes no entry yet: it starts a pick that names the path and the entry's place, so
        // that place must still mean the same entry when the corners are applied.
        return {PanelEffect{
            PanelEffect::StartPick{PickMode{PickMode::DogboneCorners{path->id, *index}}}}};
    }
    if (action == "remove") {
        // Later entries move down by one, so keys built before the removal no longer fit and the
        // rows must be rebuilt.
        entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(*index));
        return {set_modifiers(part_id, path->id, std::move(entries))};
    }
    if (action == "reset") {
        // No markers means all corners, so this widens the entry back to the whole path while its
        // style, side and diameter stay.
        entries[*index].corner_markers.clear();
        return {set_modifiers(part_id, path->id, std::move(entries))};
    }
    return {};
}

}  // namespace velloran_ui_app::properties
