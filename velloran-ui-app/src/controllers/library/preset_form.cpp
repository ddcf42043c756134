#include "velloran_ui_app/controllers/library/preset_form.hpp"

#include <utility>

#include "velloran_ui_app/controllers/library/manager.hpp"

namespace velloran_ui_app::controllers::library {
namespace {

constexpr std::string_view kLeadTip =
    "How contours and pocket walls come onto the wall and leave it, so the tool does not dwell "
    "on the finished wall.";
constexpr std::string_view kBridgeTip =
    "The thinnest strip of this material the bit leaves standing that way without it snapping; "
    "the Bit Tuning wizard measures it.";

FormField heading(std::string_view label) {
    return form_field_new({}, FieldKind::Heading, label, {});
}

FormField with_tooltip(FormField row, std::string_view tooltip) {
    row.tooltip = std::string(tooltip);
    return row;
}

// Ticked only by exactly "true"; the box carries no text of its own.
FormField check_box(std::string_view key, std::string_view label, const FormValues& values) {
    FormField row = form_field_new(key, FieldKind::CheckBox, label, {});
    row.checked = form_flag(form_text(values, key));
    return row;
}

void add_laser_rows(std::vector<FormField>& rows, const FormValues& v) {
    rows.push_back(heading("Laser"));
    rows.push_back(values_choice_field("laser_mode", "Mode:", {"cut", "engrave"}, v));
    rows.push_back(values_text_field("laser_feed", "Speed (mm/min):", v));
    rows.push_back(values_text_field("laser_power", "Power (S-value):", v));
    rows.push_back(with_tooltip(
        values_text_field("cut_depth", "Depth per pass (mm):", v),
        "How deep the beam cuts each pass. With a depth per pass, a contour cuts enough passes "
        "to go through the stock, and the pass count here is not used."));
    rows.push_back(values_text_field("passes", "Passes:", v));
    rows.push_back(values_text_field("z_step", "Z Step per pass (mm):", v));
}

void add_cutting_rows(std::vector<FormField>& rows, const FormValues& v) {
    rows.push_back(heading("Feed Rates"));
    rows.push_back(values_text_field("h_feed", "Horizontal (mm/min):", v));
    rows.push_back(values_text_field("v_feed", "Vertical (mm/min):", v));
    rows.push_back(heading("Cutting Parameters"));
    rows.push_back(values_text_field("rpm", "Spindle RPM:", v));
    rows.push_back(values_text_field("depth_of_cut", "Depth of Cut (mm):", v));
    rows.push_back(values_text_field("stepover", "Stepover (fraction):", v));
    rows.push_back(values_text_field("chipload", "Chipload (mm/tooth):", v));
    rows.push_back(check_box("use_chipload_feed", "Derive feed from chipload", v));
    rows.push_back(
        values_choice_field("direction", "Cut Direction:", {"climb", "conventional"}, v));
    rows.push_back(values_choice_field("entry", "Entry Strategy:", {"plunge", "ramp", "helix"}, v));
    // Stored texts as they are: no trimming, no case folding.
    const std::string entry = form_text(v, "entry");
    FormField ramp = values_text_field("ramp_angle", "Ramp Angle (\u00B0):", v);
    ramp.enabled = entry == "ramp" || entry == "helix";
    rows.push_back(std::move(ramp));
    rows.push_back(heading("Finishing"));
    rows.push_back(values_text_field("finish_pass", "Finish Pass (mm):", v));
    rows.push_back(check_box("spring_pass", "Spring Pass", v));
    rows.push_back(check_box("clear_shoulders", "Clear Shoulders", v));
    rows.push_back(with_tooltip(values_choice_field("lead_type", "Lead Moves:",
                                                    {"none", "arc", "tangent", "perpendicular"}, v),
                                kLeadTip));
    const bool leads = form_text(v, "lead_type") != "none";
    const auto lead_row = [&](std::string_view key, std::string_view label,
                              std::string_view tooltip) {
        FormField row = with_tooltip(values_text_field(key, label, v), tooltip);
        row.enabled = leads;
        return row;
    };
    rows.push_back(lead_row("lead_radius", "Lead Radius (mm):",
                            "The radius of an arc lead; blank for the tool's radius."));
    rows.push_back(lead_row("lead_length", "Lead Length (mm):",
                            "The straight part of a lead: before an arc (blank for none), or the "
                            "whole line (blank for the tool's radius)."));
    rows.push_back(lead_row("lead_overlap", "Overlap (mm):",
                            "How far a wall cut carries on past its start before it leads off."));
    rows.push_back(heading("Coolant"));
    rows.push_back(values_choice_field("coolant", "Coolant Mode:", {"off", "mist", "flood"}, v));
    rows.push_back(heading("Thinnest Bridges"));
    rows.push_back(with_tooltip(values_text_field("bridge_x", "Along X (mm):", v), kBridgeTip));
    rows.push_back(with_tooltip(values_text_field("bridge_y", "Along Y (mm):", v), kBridgeTip));
    rows.push_back(with_tooltip(values_text_field("bridge_xy", "Diagonal (mm):", v), kBridgeTip));
}

}  // namespace

std::vector<FormField> build_preset_form(
    bool laser, const FormValues& values,
    const std::optional<std::vector<std::string>>& material_names) {
    std::vector<FormField> rows;
    rows.reserve(laser ? 12 : 31);
    rows.push_back(heading("Preset Details"));
    rows.push_back(values_text_field("name", "Name:", values));
    if (material_names) {
        std::string materials = form_text(values, "materials");
        if (materials.empty())
            materials = "Any";
        rows.push_back(form_field_with_button(
            form_field_new({}, FieldKind::Note, "Materials:", std::move(materials)),
            kEditMaterialsButton, "Edit...", true));
    } else {
        rows.push_back(with_tooltip(values_text_field("materials", "Materials:", values),
                                    "The materials this preset suits, separated by commas; blank "
                                    "for any."));
    }
    rows.push_back(with_tooltip(values_text_field("also_materials", "Also for:", values),
                                "Other materials this preset suits, separated by commas, such as "
                                "Plywood, MDF. The picker offers it under each of them."));
    if (laser)
        add_laser_rows(rows, values);
    else
        add_cutting_rows(rows, values);
    FormField save = form_field_with_button(form_field_new({}, FieldKind::Note, {}, {}),
                                            kSavePresetButton, "Save Preset", true);
    save.below_tabs = true;
    rows.push_back(std::move(save));
    return rows;
}

}  // namespace velloran_ui_app::controllers::library
