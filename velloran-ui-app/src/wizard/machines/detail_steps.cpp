/*
 * Runs the wizard pages that ask for one machine's name, travel, feeds, spindle, coolant and
 * controller. On each page load_values turns stored answers or defaults into field texts, fields
 * builds the rows from those texts, and commit writes them back to the context under the same
 * keys. Between load and commit the values live only as text, so check boxes travel as "true" or
 * "false" and numbers are parsed again at commit. Tables of keys, labels, defaults and ranges are
 * shared by these methods, which keeps checking and storing to the same limits.
 */
#include "velloran_ui_app/wizard/machines/detail_steps.hpp"

#include <array>
#include <string>
#include <utility>

#include "lib_base/unicode.hpp"
#include "velloran_ui_app/controllers/library/tool_form.hpp"
#include "velloran_ui_app/wizard/machines/answers.hpp"
#include "velloran_ui_app/wizard/machines/setup_rules.hpp"
#include "velloran_ui_app/wizard/material/data.hpp"
#include "velloran_ui_app/wizard/material/fields.hpp"

namespace velloran_ui_app::wizard::machines {
namespace {

using controllers::library::format_field_number;
using material::data_number;
using material::data_text;
using material::data_whole;
using material::parse_decimal_field;
using material::parse_whole_field;

constexpr std::string_view kTrue = "true";
constexpr std::string_view kFalse = "false";

// A missing key and an empty text look the same to callers. The view points into values, so it
// must not outlive that map or a change to the entry.
std::string_view text_of(const FieldValues& values, std::string_view key) {
    const auto found = values.find(key);
    return found == values.end() ? std::string_view() : std::string_view(found->second);
}

// Only the exact text "true" counts as ticked; a missing key, an empty text or "TRUE" reads as
// unticked.
bool ticked(const FieldValues& values, std::string_view key) {
    return text_of(values, key) == kTrue;
}

std::string bool_text(bool value) {
    return std::string(value ? kTrue : kFalse);
}

FormField heading(std::string_view text) {
    return form_field_new("", FieldKind::Heading, text, "");
}

FormField note(std::string_view text) {
    FormField row = form_field_new("", FieldKind::Note, "", std::string(text));
    row.muted = true;
    return row;
}

FormField line_edit(const FieldValues& values, std::string_view key, std::string_view label) {
    return form_field_new(key, FieldKind::Text, label, std::string(text_of(values, key)));
}

FormField check_box(const FieldValues& values, std::string_view key, std::string_view text) {
    FormField row = form_field_new(key, FieldKind::CheckBox, text, "");
    row.checked = ticked(values, key);
    return row;
}

// One number of the work-area page: loaded, shown, checked and committed
// from this row.
struct AreaRow {
    std::string_view key;
    std::string_view label;
    // Shown when the wizard data holds no number for the key. It must itself lie within min and
    // max, or the untouched page would fail its own check.
    double fallback;
    double min;
    double max;
};

// The order matters: fields picks rows by index to place them under two headings, and
// WorkAreaStep::validate compares index 3, the feed rate, with index 4, the cutting rate. A new
// row needs a place in fields too, or it would be checked and stored without being shown.
constexpr std::array<AreaRow, 5> kAreaRows = {{
    {kWorkAreaXKey, "X Travel (mm)", 300, 10, 5000},
    {kWorkAreaYKey, "Y Travel (mm)", 300, 10, 5000},
    {kWorkAreaZKey, "Z Travel (mm)", 100, 0, 2000},
    {kMaxFeedRateKey, "Max Feed Rate (mm/min)", 5000, 100, 50000},
    {kMaxCuttingRateKey, "Max Cutting Rate (mm/min)", 3000, 100, 20000},
}};

FormField area_edit(const FieldValues& values, const AreaRow& row) {
    return line_edit(values, row.key, std::string(row.label) + ":");
}

// The spindle page's numbers: whole RPM bounds and the spin-up time.
struct WholeRange {
    std::string_view key;
    std::string_view label;
    int32_t fallback;
    int32_t min;
    int32_t max;
};

// The two ranges overlap, so being in range does not put the bounds in order: 20000 as minimum and
// 5000 as maximum both pass their own check, and SpindleStep::validate has to compare them.
constexpr WholeRange kMinRpm{kMinRpmKey, "Min RPM", 10000, 0, 50000};
constexpr WholeRange kMaxRpm{kMaxRpmKey, "Max RPM", 30000, 1000, 100000};
constexpr AreaRow kSpinUp{kSpinUpTimeKey, "Spin-up Time", 2, 0, 30};

struct CoolantBox {
    std::string_view key;
    bool fallback;
};

// Drives loading and storing; the rows in CoolantStep::fields are written out by hand, so a new
// entry needs a row there as well.
constexpr std::array<CoolantBox, 3> kCoolantBoxes = {{
    {kMistCoolantKey, true},
    {kAirCoolantKey, true},
    {kToolChangeKey, false},
}};

// These texts are at once the choices shown, the values accepted by validate and the texts stored,
// so changing one leaves answers stored under the old text failing validation.
constexpr std::array<std::string_view, 4> kDialects = {"grbl", "grblhal", "linuxcnc", "haas"};
constexpr std::array<std::string_view, 2> kUnits = {"MM", "INCH"};

template <size_t N>
std::vector<std::string> options_of(const std::array<std::string_view, N>& texts) {
    return {texts.begin(), texts.end()};
}

template <size_t N>
bool one_of(std::string_view text, const std::array<std::string_view, N>& texts) {
    for (std::string_view known : texts)
        if (known == text)
            return true;
    return false;
}

}  // namespace

// In machine setup the pages always show; under another host they belong to the hand-made machine
// and show only while the Other box is ticked.
bool MachineDetailStep::is_visible(const WizardContext& context) const {
    if (host_ == MachineStepHost::MachineSetup)
        return true;
    return is_data_ticked(context.data, kOtherKey);
}

FieldValues BasicInfoStep::load_values(const WizardContext& context) const {
    return {{std::string(kMachineNameKey), data_text(context.data, kMachineNameKey).value_or("")}};
}

std::vector<FormField> BasicInfoStep::fields(const FieldValues& values) const {
    FormField name = line_edit(values, kMachineNameKey, "Machine Name:");
    name.placeholder = "e.g., Shapeoko 4, Onefinity Woodworker";
    return {
        heading("Machine Information"),
        note("Enter a name for your CNC machine. This name will be used to identify the machine "
             "in the application."),
        std::move(name),
    };
}

// Trims before testing, so a name of blanks alone is refused just like an empty one.
StepCheck BasicInfoStep::validate(FieldValues values) const {
    if (lib_base::unicode::trim_white_space(text_of(values, kMachineNameKey)).empty())
        return engine::one_step_error("Machine Name", "Machine Name is required");
    return {};
}

void BasicInfoStep::commit(const FieldValues& values, WizardContext& context) const {
    context.set_text(kMachineNameKey,
                     lib_base::unicode::trim_white_space(text_of(values, kMachineNameKey)));
}

// A stored number is shown as it stands, even outside the row's range; the range is applied when
// the page is validated.
FieldValues WorkAreaStep::load_values(const WizardContext& context) const {
    FieldValues values;
    for (const AreaRow& row : kAreaRows)
        values.emplace(row.key, format_field_number(
                                    data_number(context.data, row.key).value_or(row.fallback)));
    return values;
}

std::vector<FormField> WorkAreaStep::fields(const FieldValues& values) const {
    return {
        heading("Work Area Dimensions"),
        note("Enter the maximum travel in each axis. These values define the safe operating "
             "envelope for your machine."),
        area_edit(values, kAreaRows[0]),
        area_edit(values, kAreaRows[1]),
        area_edit(values, kAreaRows[2]),
        heading("Feed Rate Limits"),
        note("Enter the maximum speeds for rapid moves and cutting operations."),
        area_edit(values, kAreaRows[3]),
        area_edit(values, kAreaRows[4]),
    };
}

StepCheck WorkAreaStep::validate(FieldValues values) const {
    // Holds the parsed numbers by row index so that two of them can be compared after the loop;
    // that comparison is reached only when all five have parsed.
    std::array<double, kAreaRows.size()> read{};
    for (size_t i = 0; i < kAreaRows.size(); ++i) {
        const AreaRow& row = kAreaRows[i];
        auto value = parse_decimal_field(values, row.key, row.label, row.min, row.max);
        if (!value)
            return std::move(value.error());
        read[i] = *value;
    }
    // Equal rates pass: 5000 and 5000 is accepted, while a feed rate of 5000 with a cutting rate
    // of 6000 is refused. No field is named because the rule spans two of them.
    if (read[4] > read[3])
        return engine::one_step_error(std::nullopt,
                                      "Max cutting rate should not exceed max feed rate");
    return {};
}

// Parses again because validate keeps no numbers. A text that does not parse is skipped, which
// leaves the earlier answer in the context.
void WorkAreaStep::commit(const FieldValues& values, WizardContext& context) const {
    for (const AreaRow& row : kAreaRows)
        if (auto value = parse_decimal_field(values, row.key, row.label, row.min, row.max))
            context.set_number(row.key, *value);
}

FieldValues SpindleStep::load_values(const WizardContext& context) const {
    const auto whole = [&](const WholeRange& range) {
        return std::to_string(data_whole(context.data, range.key).value_or(range.fallback));
    };
    return {
        {std::string(kSpindleControlKey),
         bool_text(data_bool(context.data, kSpindleControlKey).value_or(true))},
        {std::string(kMinRpmKey), whole(kMinRpm)},
        {std::string(kMaxRpmKey), whole(kMaxRpm)},
        {std::string(kSpinUpTimeKey),
         format_field_number(data_number(context.data, kSpinUpTimeKey).value_or(kSpinUp.fallback))},
    };
}

std::vector<FormField> SpindleStep::fields(const FieldValues& values) const {
    // Read from the values passed in, not from stored data, so calling fields again after the box
    // changes gives RPM rows that match it.
    const bool variable = ticked(values, kSpindleControlKey);
    FormField min_rpm = line_edit(values, kMinRpmKey, "Min RPM:");
    min_rpm.enabled = variable;
    FormField max_rpm = line_edit(values, kMaxRpmKey, "Max RPM:");
    max_rpm.enabled = variable;
    return {
        heading("Spindle Configuration"),
        note("Configure your spindle settings. If your spindle has variable speed control (VFD), "
             "enable it below and set the RPM range."),
        check_box(values, kSpindleControlKey, "Variable speed spindle (VFD control)"),
        note("Set the minimum and maximum RPM your spindle can achieve."),
        std::move(min_rpm),
        std::move(max_rpm),
        note("Spin-up time is how long to wait after starting the spindle before beginning a "
             "cut. This allows the spindle to reach operating speed."),
        line_edit(values, kSpinUpTimeKey, "Spin-up Time (seconds):"),
    };
}

StepCheck SpindleStep::validate(FieldValues values) const {
    // The RPM texts are checked only for a variable spindle. With the box unticked their rows are
    // disabled, and an error there could not be corrected by the user.
    if (ticked(values, kSpindleControlKey)) {
        auto min = parse_whole_field(values, kMinRpm.key, kMinRpm.label, kMinRpm.min, kMinRpm.max);
        if (!min)
            return std::move(min.error());
        auto max = parse_whole_field(values, kMaxRpm.key, kMaxRpm.label, kMaxRpm.min, kMaxRpm.max);
        if (!max)
            return std::move(max.error());
        // Equal bounds are refused too: 10000 and 10000 leaves no range, while 10000 and 10001
        // passes.
        if (*max <= *min)
            return engine::one_step_error(std::nullopt,
                                          "Maximum RPM must be greater than minimum RPM");
    }
    auto spin_up =
        parse_decimal_field(values, kSpinUp.key, kSpinUp.label, kSpinUp.min, kSpinUp.max);
    if (!spin_up)
        return std::move(spin_up.error());
    return {};
}

void SpindleStep::commit(const FieldValues& values, WizardContext& context) const {
    set_data_bool(context, kSpindleControlKey, ticked(values, kSpindleControlKey));
    // Runs with the box unticked as well. Valid RPM texts are then still stored and come back if
    // the box is ticked again later; machine_definition_from_answers ignores them meanwhile.
    for (const WholeRange& range : {kMinRpm, kMaxRpm})
        if (auto value = parse_whole_field(values, range.key, range.label, range.min, range.max))
            context.set_whole(range.key, *value);
    if (auto value =
            parse_decimal_field(values, kSpinUp.key, kSpinUp.label, kSpinUp.min, kSpinUp.max))
        context.set_number(kSpinUp.key, *value);
}

FieldValues CoolantStep::load_values(const WizardContext& context) const {
    FieldValues values;
    for (const CoolantBox& box : kCoolantBoxes)
        values.emplace(box.key, bool_text(data_bool(context.data, box.key).value_or(box.fallback)));
    return values;
}

std::vector<FormField> CoolantStep::fields(const FieldValues& values) const {
    return {
        heading("Coolant Configuration"),
        note("Select the coolant options available on your machine. These settings determine "
             "which G-code commands are used for coolant control."),
        check_box(values, kMistCoolantKey, "Mist Coolant (M7) - Fog/mist spray system"),
        check_box(values, kAirCoolantKey, "Air Blast (M8) - Compressed air for chip clearing"),
        note("Note: If you don't have coolant systems installed, you can leave both options "
             "unchecked. G-code will not include coolant commands."),
        heading("Tool Changer"),
        note("If your machine has an automatic tool changer, enable the option below. This allows "
             "multi-tool projects to export as a single G-code file with M6 tool change "
             "commands."),
        check_box(values, kToolChangeKey, "Supports automatic tool changes (M6)"),
        note("If disabled, multi-tool projects will export as separate G-code files, one per "
             "tool."),
    };
}

// Stores false for an unticked box instead of leaving the key out; otherwise load_values would
// fall back to the default, and an unticked mist box would come back ticked.
void CoolantStep::commit(const FieldValues& values, WizardContext& context) const {
    for (const CoolantBox& box : kCoolantBoxes)
        set_data_bool(context, box.key, ticked(values, box.key));
}

// The defaults must be members of kDialects and kUnits, or an untouched page would not pass
// validate.
FieldValues ControllerStep::load_values(const WizardContext& context) const {
    return {
        {std::string(kGcodeDialectKey), data_text(context.data, kGcodeDialectKey).value_or("grbl")},
        {std::string(kGcodeUnitsKey), data_text(context.data, kGcodeUnitsKey).value_or("MM")},
    };
}

std::vector<FormField> ControllerStep::fields(const FieldValues& values) const {
    FormField dialect = choice_field(kGcodeDialectKey, "G-code dialect:", options_of(kDialects),
                                     std::string(text_of(values, kGcodeDialectKey)));
    dialect.tooltip =
        "grbl: hobby routers and lasers (GRBL 1.1). grblhal: grblHAL boards. linuxcnc: LinuxCNC "
        "and controls that read its G-code. haas: Haas mills; programs carry an O-number, tool "
        "length offsets (G43 H) and the work offset.";
    FormField units = choice_field(kGcodeUnitsKey, "Program units:", options_of(kUnits),
                                   std::string(text_of(values, kGcodeUnitsKey)));
    units.tooltip =
        "MM writes G21 programs; INCH writes G20 programs with lengths and feeds in inches. "
        "Projects are always drawn in millimetres.";
    return {
        heading("Controller"),
        note("Which controller runs the machine, and the units it expects programs in."),
        std::move(dialect),
        std::move(units),
    };
}

// Checks against the lists because load_values passes on whatever text was stored, which may not
// be among the choices.
StepCheck ControllerStep::validate(FieldValues values) const {
    const auto dialect = values.find(kGcodeDialectKey);
    if (dialect == values.end() || !one_of(dialect->second, kDialects))
        return engine::one_step_error("G-code dialect", "Choose a G-code dialect");
    const auto units = values.find(kGcodeUnitsKey);
    if (units == values.end() || !one_of(units->second, kUnits))
        return engine::one_step_error("Program units", "Choose the program units");
    return {};
}

// Relies on validate having run: a missing key would be handed to set_text as an empty text here.
void ControllerStep::commit(const FieldValues& values, WizardContext& context) const {
    context.set_text(kGcodeDialectKey, text_of(values, kGcodeDialectKey));
    context.set_text(kGcodeUnitsKey, text_of(values, kGcodeUnitsKey));
}

// The steps are given one host, on which MachineDetailStep::is_visible decides. They can be const
// because the answers live in the context, not in the step.
std::vector<std::shared_ptr<const engine::WizardStep>> machine_detail_steps(MachineStepHost host) {
    return {
        std::make_shared<const BasicInfoStep>(host),  std::make_shared<const WorkAreaStep>(host),
        std::make_shared<const SpindleStep>(host),    std::make_shared<const CoolantStep>(host),
        std::make_shared<const ControllerStep>(host),
    };
}

}  // namespace velloran_ui_app::wizard::machines
