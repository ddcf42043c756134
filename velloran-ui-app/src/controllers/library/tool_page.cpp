/*
 * Builds the rows of a tool's page from top to bottom: the shelf check boxes, the details, the
 * dimensions of its kind, the save button and the list of its presets. The field contents come
 * from the form values, while the stored tool supplies its id, kind and maker. Row keys are the
 * link to the rest of the form: tool_form_values fills the same keys and tool_form_texts reads
 * them back.
 */
#include "velloran_ui_app/controllers/library/tool_page.hpp"

#include <utility>

#include "velloran_ui_app/controllers/library/list.hpp"
#include "velloran_ui_app/controllers/library/manager.hpp"
#include "velloran_ui_app/controllers/library/tool_kind.hpp"
#include "velloran_ui_app/controllers/preset_picker.hpp"

namespace velloran_ui_app::controllers::library {
namespace {

namespace records = velloran_client::records;

// Both members are views, so they must refer to text that outlives the row, as the string literals
// below do.
struct TextRow {
    std::string_view key;
    std::string_view label;
};

// The dimension rows of each kind but the drag engraver, which has a check
// box among its rows.
std::vector<TextRow> dimension_rows(ToolKind kind) {
    switch (kind) {
        case ToolKind::TaperedBallEndmill:
            return {{"tip_diameter", "Tip Diameter (mm):"},
                    {"taper_angle", "Taper Angle (deg):"},
                    {"height", "Height (mm):"},
                    {"shank_width", "Shank Width (mm):"}};
        case ToolKind::VBit:
            return {{"v_angle", "V-Angle (deg):"},
                    {"tip_diameter", "Tip Diameter (mm):"},
                    {"height", "Height (mm):"},
                    {"shank_width", "Shank Width (mm):"}};
        // Kinds share keys under different labels: here "v_angle" is the point angle and "height"
        // the flute length. A new label needs no new key, but a new key would also have to be
        // filled and read by the form code.
        case ToolKind::Drill:
            return {{"diameter", "Diameter (mm):"},
                    {"v_angle", "Point Angle (deg):"},
                    {"height", "Flute Length (mm):"},
                    {"shank_width", "Shank Width (mm):"}};
        case ToolKind::Laser:
            return {{"max_power", "Max Power (S-value):"},
                    {"spot_x", "Spot Size X (mm):"},
                    {"spot_y", "Spot Size Y (mm):"},
                    {"cutting_height", "Cutting Height (mm):"}};
        // The cutting height uses the key "height" because a drag engraver's record keeps it
        // there; "cutting_height" belongs to the laser block.
        case ToolKind::DragEngraver:
            return {{"v_angle", "Angle (deg):"},
                    {"tip_diameter", "Tip Diameter (mm):"},
                    {"height", "Cutting Height (mm):"},
                    {"shank_width", "Shank Width (mm):"}};
        case ToolKind::FlatEndmill:
        case ToolKind::BallEndmill:
        case ToolKind::BurrEndmill:
            break;
    }
    return {{"diameter", "Diameter (mm):"},
            {"height", "Height (mm):"},
            {"shank_width", "Shank Width (mm):"}};
}

// The state goes into `checked`; the text value stays empty.
FormField check_box(std::string_view key, std::string_view label, bool checked) {
    FormField row = form_field_new(key, FieldKind::CheckBox, label, {});
    row.checked = checked;
    return row;
}

}  // namespace

// An unknown kind gets the rows of a flat endmill, since parse_tool_kind falls back to that. The
// texts shown are those in `values`, so a field can differ from the stored property until the tool
// is saved.
std::vector<FormField> tool_page_rows(const records::ToolDto& tool,
                                      std::span<const records::ToolPresetDto> presets,
                                      const ToolShelf& shelf, const FormValues& values) {
    const ToolKind kind = parse_tool_kind(tool.kind);
    // The shelf's sets are searched by exact text, so hidden_kinds must hold this same group label
    // and hidden_makers the same maker label.
    const std::string group(tool_kind_group_label(kind));
    const std::string maker = tool_maker_label(tool);
    std::vector<FormField> rows;

    // The shelf: the tool's own "offered" is moot while its kind or maker
    // is hidden.
    FormField favourite =
        check_box("shelf.favourite", "Favourite", shelf.favourites.contains(tool.id));
    favourite.tooltip = "Listed first in the preset picker";
    rows.push_back(std::move(favourite));
    // The shelf stores what is hidden, so the box shows the opposite: a tool missing from
    // hidden_tools is checked.
    FormField offered = check_box("shelf.offered", "Offered in the preset picker",
                                  !shelf.hidden_tools.contains(tool.id));
    // Only the box is disabled, its check mark is left alone: a tool that is not hidden itself but
    // whose maker is hidden shows a checked box that cannot be changed.
    offered.enabled = !shelf.hidden_kinds.contains(group) && !shelf.hidden_makers.contains(maker);
    rows.push_back(std::move(offered));

    // The details; the kind cannot be changed here.
    rows.push_back(form_field_new({}, FieldKind::Heading, "Tool Details", {}));
    rows.push_back(values_text_field("name", "Name:", values));
    rows.push_back(
        form_field_new({}, FieldKind::Note, "Type:", std::string(tool_kind_display_name(kind))));
    rows.push_back(values_text_field("tool_number", "Tool Number:", values));
    rows.push_back(values_text_field("manufacturer", "Manufacturer:", values));
    rows.push_back(values_text_field("part_number", "Part Number:", values));
    rows.push_back(
        check_box("manual", "Manual tool change", form_flag(form_text(values, "manual"))));

    // The dimensions of the kind.
    if (kind == ToolKind::DragEngraver) {
        // Taken from the form values, not the stored tool, so the width field follows the check
        // box as it stands in the form. While disabled, the field still shows its text.
        const bool spring = form_flag(form_text(values, "spring"));
        rows.push_back(check_box("spring", "Spring-loaded (fixed scratch width)", spring));
        FormField scribe = values_text_field("scribe", "Nominal Scribe Width (mm):", values);
        scribe.enabled = spring;
        rows.push_back(std::move(scribe));
    }
    for (const TextRow& dimension : dimension_rows(kind))
        rows.push_back(values_text_field(dimension.key, dimension.label, values));
    // The same kinds as takes_form_flutes in the form checks. If the two differed, a flutes text
    // could be shown and ignored, or parsed without a row to correct it in.
    if (kind != ToolKind::Laser && kind != ToolKind::DragEngraver)
        rows.push_back(values_text_field("flutes", "Flutes:", values));
    rows.push_back(values_text_field("overall_height", "Overall Height (mm):", values));

    // The save button stands apart from the sections; it is offered even
    // while a write runs.
    FormField save = form_field_with_button(form_field_new({}, FieldKind::Note, {}, {}), "save",
                                            "Save Tool", true);
    save.below_tabs = true;
    rows.push_back(std::move(save));

    rows.push_back(form_field_new({}, FieldKind::Heading, "Presets for this tool:", {}));
    // The note is then the last row of the page, as there is nothing to sort or list.
    if (presets.empty()) {
        FormField none = form_field_new({}, FieldKind::Note, {},
                                        "No presets defined. Use 'Add Preset' to create one.");
        none.muted = true;
        rows.push_back(std::move(none));
        return rows;
    }
    // Sorting works in place and the span is read-only, so the presets are copied first.
    std::vector<records::ToolPresetDto> ordered(presets.begin(), presets.end());
    preset_picker::sort_presets_for_display(ordered);
    // Each button carries the library item id of its preset, which tells the rows apart when one
    // is pressed.
    for (const records::ToolPresetDto& preset : ordered)
        rows.push_back(
            form_field_with_button(form_field_new({}, FieldKind::Note, {}, preset_line(preset)),
                                   *library_item_id(PresetSelection{preset.id}), "Open", true));
    return rows;
}

}  // namespace velloran_ui_app::controllers::library
