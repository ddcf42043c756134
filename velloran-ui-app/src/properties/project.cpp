/*
 * Builds the rows for the project itself, from stock and setup to toolpath generation and
 * optimization. build_project_panel calls one helper per section; each appends a heading and then
 * its rows to the same vector, so the order of the calls is the order on screen. Most rows show
 * the project record, while the generation section shows the app's preferences. The code here only
 * reads: an editable row has a key such as "stock.x" to name the value it stands for, and unset
 * values are given words or an empty text for display. The choice of stock zero is not stored as
 * such but worked out from the numbers.
 */
#include "velloran_ui_app/properties/project.hpp"

#include <cmath>
#include <utility>

#include "velloran_ui_app/properties/helpers.hpp"

namespace velloran_ui_app::properties {

namespace {

// Far below any length that matters on a machine, yet wide enough to absorb the rounding of a
// fraction times a stock size.
constexpr double kZeroTolerance = 1e-9;  // mm

constexpr std::string_view kZeroTooltip =
    "Where X0 Y0 is on the stock, where you zero the machine. The drawing stays where it is about "
    "the zero and the stock moves under it.";
constexpr std::string_view kClearanceTooltip =
    "How far above the material the tool comes down at rapid speed before each cut; it feeds the "
    "rest of the way at the plunge rate. 0 rapids right down to the material. Lasers ignore it.";
constexpr std::string_view kSkimTooltip =
    "When on, the tool moves between cuts in an operation by rising as it goes, the clearance over "
    "the material on its way, instead of lifting straight up, crossing and coming down. When off, "
    "it lifts straight up the same height before it crosses.";
constexpr std::string_view kWorkOffsetTooltip =
    "The work coordinate system the programs select, where you set the X, Y and Z zero on the "
    "machine. Default: a Haas program selects G54; GRBL, grblHAL and LinuxCNC programs select none "
    "and run in whichever is active.";
constexpr std::string_view kBackOffsetTooltip =
    "The work offset the back's programs select, for a job flipped in a vise and zeroed again. On "
    "pins the board goes back in the same place, so the back shares the front's.";
constexpr std::string_view kTurnTooltip =
    "Cut both faces of the stock: it turns over end for end, about a line along Y, on two dowels "
    "in the machine's spoilboard pin row. The pins are the widest pair of the row the stock takes, "
    "centred on it. Work in the Top group is cut before the turn, work in Bottom after it.";
constexpr std::string_view kPinsTooltip =
    "Where the pins sit on the stock. They follow the machine's pin row (Machines, Alignment pins) "
    "and the stock's size; turn two-sided off and on again after changing either.";
constexpr std::string_view kPinOperationsTooltip =
    "Pin Holes bores both holes through the stock with a router bit, or traces them with a laser. "
    "Pin Check, optional and for a laser only, marks a ring and ticks round each hole and stops, "
    "so the laser's zero can be checked before each side.";
constexpr std::string_view kKeepOutTooltip =
    "A place no move of the program goes, the tool's shank and collet included: a clamp, a vise "
    "jaw, a tool setter.";
constexpr std::string_view kEntryTooltip =
    "How the tool goes down into the material. Every operation that sets no entry strategy of its "
    "own, through its preset or group, uses this one.";
constexpr std::string_view kExecutionTooltip =
    "How operation toolpaths are computed: 'serial' runs one operation at a time, 'parallel' "
    "computes them concurrently. Affects generation time only \u2014 not what is cut or how the "
    "canvas refreshes.";
constexpr std::string_view kAutoTooltip =
    "When on, editing a project automatically regenerates toolpaths in the background after you "
    "pause editing. When off, the last-generated toolpaths stay shown (and go stale) until you "
    "regenerate manually.";
constexpr std::string_view kDebounceTooltip =
    "How long to wait after your last edit before an automatic regeneration starts, so a burst of "
    "edits triggers a single run. Only applies when 'Auto-regenerate on edit' is on; it does not "
    "affect canvas or tree refresh.";
constexpr std::string_view kGenerationNote =
    "These apply to every project and are saved with the app's preferences, not the project.";

// The empty key marks a row that takes no edits, so a refused write is not pinned to a heading by
// the fallback in show_refusal.
FormField heading(std::string_view label) {
    return form_field_new({}, FieldKind::Heading, label, {});
}

FormField text_row(std::string_view key, std::string_view label, std::string value) {
    return form_field_new(key, FieldKind::Text, label, std::move(value));
}

// The box carries its own words across the whole row: as a label it would
// hold the label column as wide as the longest of them, and cut the
// machine's and the material's names in the fields beside.
FormField check_row(std::string_view key, std::string_view text, bool checked) {
    return form_field_check_box(key, text, checked);
}

// Has no key either, so it displays a value without offering it for editing; a button added to it
// brings its own id.
FormField note_row(std::string_view label, std::string value) {
    return form_field_new({}, FieldKind::Note, label, std::move(value));
}

// Takes the row by value and hands it back, so it can wrap a row while that is being built.
FormField with_tooltip(FormField row, std::string_view tooltip) {
    row.tooltip = std::string(tooltip);
    return row;
}

// Gives the text of the selected choice, which has to be one of the labels two_sided_rows offers.
// The first entry of kTurnChoices stands for a project that is not two-sided, so that entry must
// stay first.
std::string turn_label(const records::ProjectDto& project) {
    if (project.two_sided) {
        for (const TurnChoice& choice : kTurnChoices) {
            if (choice.turn == project.two_sided->turn) {
                return std::string(choice.label);
            }
        }
    }
    return std::string(kTurnChoices[0].label);
}

// A rectangle from X10 Y20 to X60 Y50, with bottom 0 and top 25, reads "50 x 30 at X10 Y20, 0 to
// 25 mm". For a circle, x0 and y0 are the point shown beside the radius.
std::string keep_out_text(const records::KeepOutDto& keep_out) {
    std::string shape;
    if (keep_out.shape == "RECTANGLE") {
        shape = format_number(keep_out.x1 - keep_out.x0) + " x " +
                format_number(keep_out.y1 - keep_out.y0) + " at X" + format_number(keep_out.x0) +
                " Y" + format_number(keep_out.y0);
    } else if (keep_out.shape == "CIRCLE") {
        shape = "radius " + format_number(keep_out.radius) + " at X" + format_number(keep_out.x0) +
                " Y" + format_number(keep_out.y0);
    } else {
        // Any other shape is taken to follow a path, so it has no size or position of its own to
        // print.
        shape = "inside its path";
    }
    return shape + ", " + format_number(keep_out.bottom) + " to " + format_number(keep_out.top) +
           " mm";
}

void stock_rows(std::vector<FormField>& rows, const records::ProjectDto& project) {
    rows.push_back(heading("Stock"));
    rows.push_back(text_row("stock.x", "X (mm)", format_number(project.stock.x)));
    rows.push_back(text_row("stock.y", "Y (mm)", format_number(project.stock.y)));
    rows.push_back(text_row("stock.z", "Z (mm)", format_number(project.stock.z)));
    std::vector<std::string> zeros;
    for (const StockZeroPreset& preset : kStockZeroPresets) {
        zeros.emplace_back(preset.label);
    }
    // Added after the presets because stock_zero_label returns this very label when none of them
    // fits, and the selected text should be among the options.
    zeros.emplace_back(kCustomZero);
    rows.push_back(with_tooltip(choice_field("stock.zero", "X/Y zero", std::move(zeros),
                                             std::string(stock_zero_label(project))),
                                kZeroTooltip));
    // Both distances are shown whichever choice is selected above, so a preset's actual numbers
    // can be read and a custom zero typed in.
    rows.push_back(
        text_row("stock.zero_x", "Zero from left (mm)", format_number(project.xy_zero.x)));
    rows.push_back(
        text_row("stock.zero_y", "Zero from front (mm)", format_number(project.xy_zero.y)));
}

void setup_rows(std::vector<FormField>& rows, const PanelSnapshot& snapshot) {
    const records::ProjectDto& project = snapshot.project;
    rows.push_back(heading("Setup"));
    rows.push_back(text_row("project.name", "Name", project.name));
    std::vector<std::string> machines;
    std::string machine;
    // The names are listed in the snapshot's order, and the selected one is looked up separately,
    // so a project without a machine still gets the full list.
    for (const records::MachineDto& entry : snapshot.machines) {
        machines.push_back(entry.name);
    }
    // Matched by id, shown by name; an unknown id selects nothing.
    for (const records::MachineDto& entry : snapshot.machines) {
        if (project.machine_id && entry.id == *project.machine_id) {
            machine = entry.name;
            break;
        }
    }
    rows.push_back(choice_field("project.machine", "Machine", std::move(machines), machine));
    // The stored material name is passed as it is, without a check that material_names still holds
    // it; an unset one selects an empty text.
    rows.push_back(choice_field("project.material", "Material", snapshot.material_names,
                                project.material.value_or(std::string())));
    rows.push_back(text_row("project.safe_z", "Safe Z (mm)", format_number(project.safe_z)));
    rows.push_back(with_tooltip(
        text_row("project.clearance", "Clearance (mm)", format_number(project.clearance)),
        kClearanceTooltip));
    rows.push_back(with_tooltip(
        check_row("project.skim_lifts", "Skim lifts over the material", project.skim_lifts),
        kSkimTooltip));
    // The label is empty, so the placeholder set next is what tells the user what the box is for.
    FormField notes = form_field_new("project.notes", FieldKind::MultiLine, {},
                                     project.notes.value_or(std::string()));
    notes.placeholder = "Notes";
    rows.push_back(std::move(notes));
}

void work_offset_rows(std::vector<FormField>& rows, const records::ProjectDto& project) {
    rows.push_back(heading("Work Offset"));
    // "Default" is written twice on purpose: as the first option and as the text for an unset
    // offset. The two must be the same words, or an unset offset would select something the list
    // does not offer.
    rows.push_back(with_tooltip(
        choice_field("work_offset.front", "Work offset", work_offset_options("Default"),
                     project.work_offset.value_or("Default")),
        kWorkOffsetTooltip));
    // The back has an offset of its own only when the job is turned over. Its unset state reads
    // "Same as front", again matching the first option exactly.
    if (project.two_sided) {
        rows.push_back(
            with_tooltip(choice_field("work_offset.back", "Back work offset",
                                      work_offset_options("Same as front"),
                                      project.back_work_offset.value_or("Same as front")),
                         kBackOffsetTooltip));
    }
}

// The turn choice is there for every project, since it is what switches two-sided work on; the pin
// rows follow only once it is on.
void two_sided_rows(std::vector<FormField>& rows, const records::ProjectDto& project) {
    rows.push_back(heading("Two-Sided"));
    std::vector<std::string> turns;
    for (const TurnChoice& choice : kTurnChoices) {
        turns.emplace_back(choice.label);
    }
    rows.push_back(with_tooltip(
        choice_field("two_sided.turn", "Two-sided", std::move(turns), turn_label(project)),
        kTurnTooltip));
    // Needed before the dereference below, as two_sided is an optional and is empty for a
    // one-sided project.
    if (!project.two_sided) {
        return;
    }
    const records::TwoSidedDto& two_sided = *project.two_sided;
    std::string pins;
    for (const records::Vec2& pin : two_sided.pins) {
        // Separates the pins by two spaces without a leading gap: two pins at 10, 50 and 190, 50
        // read "(10, 50)  (190, 50)".
        if (!pins.empty()) {
            pins += "  ";
        }
        pins += "(" + format_number(pin.x) + ", " + format_number(pin.y) + ")";
    }
    rows.push_back(with_tooltip(note_row("Pins (mm)", std::move(pins)), kPinsTooltip));
    // Spacing and hole size are notes without a key, so they are shown but not edited here.
    rows.push_back(note_row("Pin spacing (mm)", format_number(two_sided.pitch)));
    rows.push_back(note_row("Pin holes (mm)", format_number(two_sided.hole_diameter)));
    // One row for two buttons. Each call takes the row by move and returns it, so the result has
    // to be assigned back before the next button is added.
    FormField operations = note_row("Pin operations", {});
    operations =
        form_field_with_button(std::move(operations), "two_sided.add_pins", "Add Pin Holes", true);
    operations =
        form_field_with_button(std::move(operations), "two_sided.add_check", "Add Pin Check", true);
    rows.push_back(with_tooltip(std::move(operations), kPinOperationsTooltip));
}

void keep_out_rows(std::vector<FormField>& rows, const records::ProjectDto& project) {
    rows.push_back(heading("Keep-outs"));
    for (const records::KeepOutDto& keep_out : project.keep_outs) {
        // The button id ends in the keep-out's own id, not its place in the list, so it still
        // names the right one after others are added or removed.
        rows.push_back(form_field_with_button(note_row(keep_out.name, keep_out_text(keep_out)),
                                              "keep_out.remove." + keep_out.id, "Remove", true));
    }
    // Stands after the list and is present without any keep-out too, so the section is never just
    // a heading.
    rows.push_back(with_tooltip(
        form_field_with_button(note_row({}, {}), "keep_out.add", "Add Keep-out...", true),
        kKeepOutTooltip));
}

void entry_rows(std::vector<FormField>& rows, const records::ProjectDto& project) {
    rows.push_back(heading("Entry Strategy"));
    // A project without a strategy shows "Helix". From here on the displayed text is what counts,
    // so the option names and the comparison with "Plunge" below must keep the same spelling.
    const std::string selected =
        project.entry_strategy ? humanize_enum(project.entry_strategy->type) : "Helix";
    rows.push_back(with_tooltip(choice_field("project.entry.type", "Strategy",
                                             {"Plunge", "Ramp", "Slot", "Helix"}, selected),
                                kEntryTooltip));
    // Stays empty when no angle is set, so the field does not pass off a made-up number as a
    // stored one.
    std::string angle;
    if (project.entry_strategy && project.entry_strategy->ramp_angle) {
        angle = format_number(*project.entry_strategy->ramp_angle);
    }
    FormField angle_row = text_row("project.entry.angle", "Ramp Angle (\u00b0)", std::move(angle));
    // A plunge goes straight down and has no ramp, so the field is disabled then. The stored angle
    // is still shown in it, and Ramp, Slot and Helix leave it open for editing.
    angle_row.enabled = selected != "Plunge";
    rows.push_back(std::move(angle_row));
}

// Takes the preferences and not the project, because these values are shared by all projects; the
// muted note below says so to the user.
void generation_rows(std::vector<FormField>& rows, const prefs::Preferences& preferences) {
    rows.push_back(heading("Generation (all projects)"));
    FormField note = note_row({}, std::string(kGenerationNote));
    note.muted = true;
    rows.push_back(std::move(note));
    std::vector<std::string> executions = {"serial", "parallel"};
    const std::string& execution = preferences.generation_execution;
    // A stored value outside the two known ones is added as a third option, so the list can show
    // what is really set instead of an unrelated choice. With "serial" or "parallel" stored, the
    // list stays at two.
    if (execution != "serial" && execution != "parallel") {
        executions.push_back(execution);
    }
    rows.push_back(with_tooltip(choice_field("generation.execution", "Generation concurrency",
                                             std::move(executions), execution),
                                kExecutionTooltip));
    rows.push_back(with_tooltip(
        check_row("generation.auto", "Auto-regenerate on edit", preferences.generation_auto),
        kAutoTooltip));
    rows.push_back(with_tooltip(text_row("generation.debounce", "Auto-regen delay (ms)",
                                         std::to_string(preferences.generation_debounce_ms)),
                                kDebounceTooltip));
}

// Mirrors the optimization record field by field, with no unset values to handle; lengths are in
// millimetres and the arc angle in degrees.
void optimization_rows(std::vector<FormField>& rows, const records::OptimizationConfigDto& opt) {
    rows.push_back(heading("Optimization"));
    rows.push_back(check_row("opt.cross_op", "Cross-operation ordering",
                             opt.cross_operation_ordering_enabled));
    rows.push_back(text_row("opt.collinear_tol", "Collinear tolerance (mm)",
                            format_number(opt.collinear_tolerance)));
    rows.push_back(
        text_row("opt.arc_xy", "Arc fit XY tol (mm)", format_number(opt.arc_fit_xy_tolerance)));
    rows.push_back(
        text_row("opt.arc_z", "Arc fit Z tol (mm)", format_number(opt.arc_fit_z_tolerance)));
    rows.push_back(text_row("opt.arc_len", "Arc fit min length (mm)",
                            format_number(opt.arc_fit_min_arc_length)));
    rows.push_back(text_row("opt.arc_angle", "Arc fit min angle (deg)",
                            format_number(opt.arc_fit_min_arc_angle)));
    rows.push_back(check_row("opt.auto_voxel", "Auto voxel resolution", opt.auto_voxel_resolution));
    // Stays editable while the resolution is automatic: the value is kept
    // for when it is switched back.
    rows.push_back(
        text_row("opt.voxel", "Voxel resolution (mm)", format_number(opt.voxel_resolution)));
}

}  // namespace

// The first entry is the caller's wording for "no offset set", followed by the six work offsets
// G54 to G59. Callers fall back to the same wording for an unset value, so the two have to be kept
// alike.
std::vector<std::string> work_offset_options(std::string_view first) {
    return {std::string(first), "G54", "G55", "G56", "G57", "G58", "G59"};
}

// Works the choice out from the stock size and the zero, since no preset is stored. On stock 200
// by 100 a zero at 100, 50 matches a preset with fractions 0.5 and 0.5. Widening the stock to 240
// alone moves that preset's X to 120, so the same zero no longer matches it.
std::string_view stock_zero_label(const records::ProjectDto& project) {
    for (const StockZeroPreset& preset : kStockZeroPresets) {
        // Both axes have to agree with the same preset. If several fit, as on stock of size 0, the
        // first in the table is returned.
        if (std::abs(preset.x_fraction * project.stock.x - project.xy_zero.x) < kZeroTolerance &&
            std::abs(preset.y_fraction * project.stock.y - project.xy_zero.y) < kZeroTolerance) {
            return preset.label;
        }
    }
    return kCustomZero;
}

// Stock comes first, so the list opens with a heading of its own. Only setup_rows gets the whole
// snapshot, as it needs the machine and material lists; the other helpers get just the record they
// show.
std::vector<FormField> build_project_panel(const PanelSnapshot& snapshot) {
    const records::ProjectDto& project = snapshot.project;
    std::vector<FormField> rows;
    stock_rows(rows, project);
    setup_rows(rows, snapshot);
    work_offset_rows(rows, project);
    two_sided_rows(rows, project);
    keep_out_rows(rows, project);
    entry_rows(rows, project);
    generation_rows(rows, snapshot.preferences);
    optimization_rows(rows, project.optimization);
    return rows;
}

}  // namespace velloran_ui_app::properties
