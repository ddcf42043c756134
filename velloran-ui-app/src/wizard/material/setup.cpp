/*
 * Builds the first page of the material wizard, where the user picks a tool, names the material
 * and gives a depth or thickness. Router and laser share all of the code; a table of texts, limits
 * and a context key holds most of the difference, and a filter on tool kind the rest. The tool
 * list is rebuilt from the library for each operation, so loading, showing, checking and
 * committing see the library as it is at that moment. The form identifies a tool by its displayed
 * text, while the context stores its id.
 */
#include "velloran_ui_app/wizard/material/setup.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "lib_base/unicode.hpp"
#include "velloran_client/library/replica.hpp"
#include "velloran_ui_app/controllers/library/tool_form.hpp"
#include "velloran_ui_app/wizard/material/data.hpp"
#include "velloran_ui_app/wizard/material/fields.hpp"

namespace velloran_ui_app::wizard::material {
namespace {

namespace records = velloran_client::records;

// What differs between the router and the laser page.
struct VariantTexts {
    std::string_view note;
    std::string_view tool_label;
    // Names the field in a validation error, while the label before it, with its colon, stands
    // beside the input. The depth label and depth name split the same way.
    std::string_view tool_field;
    std::string_view tool_error;
    std::string_view depth_label;
    std::string_view depth_name;
    double depth_min;
    // The context entry that receives the number. The form field is called "thickness" in both
    // variants, so this key alone decides whether a pocket depth or a material thickness is
    // stored.
    std::string_view depth_key;
};

// The upper limit in millimetres for both variants; the lower one comes from the variant.
constexpr double kDepthMax = 25;
// Shown when the context has no number under the variant's key.
constexpr double kDepthShown = 3;

constexpr VariantTexts kRouter{
    "Pick the bit you'll be tuning, name the material, and say how deep the test pockets go. The "
    "wizard generates three grids you'll cut in a scrap of the material: pockets over feed and "
    "spindle speed, then over feed and depth of cut, then thinner and thinner strips along X, Y "
    "and diagonally. The settings that come out best, and the thinnest strips that held, become "
    "this bit's preset for the material.",
    "Router bit:",
    "Router bit",
    "Pick a router bit. If your library has none, add one in the tool editor first.",
    "Pocket depth (mm):",
    "Pocket depth",
    0.5,
    kPocketDepthKey,
};

constexpr VariantTexts kLaser{
    "Pick the laser tool you'll be tuning for, name the material you're cutting, and tell the "
    "wizard how thick it is. The wizard generates a small test grid you'll run on a scrap of the "
    "material \u2014 the cells that cut/engrave cleanly become the presets for this material.",
    "Laser tool:",
    "Laser tool",
    "Pick a laser tool. If your library has no laser tools, add one in the tool editor first.",
    "Material thickness (mm):",
    "Thickness",
    0.1,
    kThicknessKey,
};

const VariantTexts& texts(MaterialSetupVariant variant) {
    return variant == MaterialSetupVariant::Router ? kRouter : kLaser;
}

// The laser page takes a single kind, while the router page takes whatever is not excluded. A tool
// kind added later would therefore appear on the router page unless it is ruled out here.
bool offered(const records::ToolDto& tool, MaterialSetupVariant variant) {
    if (variant == MaterialSetupVariant::Laser)
        return tool.kind == "laser";
    return tool.kind != "laser" && tool.kind != "drag_engraver";
}

// A missing key and an empty text look the same to the caller. The view points into `values` and
// must not outlive it.
std::string_view text_of(const FieldValues& values, std::string_view key) {
    const auto found = values.find(key);
    return found == values.end() ? std::string_view() : std::string_view(found->second);
}

}  // namespace

std::vector<SetupToolChoice> setup_tool_choices(std::span<const records::ToolDto> tools,
                                                MaterialSetupVariant variant) {
    std::vector<SetupToolChoice> choices;
    for (const records::ToolDto& tool : tools) {
        if (!offered(tool, variant))
            continue;
        // The name is looked up just when the properties form an object; a missing or non-text
        // name becomes an empty string and the tool stays in the list.
        const auto name_member =
            tool.properties.is_object() ? tool.properties.find("name") : tool.properties.end();
        const std::string name = name_member != tool.properties.end() && name_member->is_string()
                                     ? name_member->get<std::string>()
                                     : std::string();
        // Numbers repeated names by counting the earlier choices that start with the same name.
        // Three tools named "Bit" become "Bit", "Bit (2)" and "Bit (3)": the prefix test lets "Bit
        // (2)" count towards the third. The number follows list order, so it can change when the
        // library does.
        const auto before = std::ranges::count_if(
            choices, [&](const SetupToolChoice& choice) { return choice.text.starts_with(name); });
        choices.push_back({before == 0 ? name : fmt::format("{} ({})", name, before + 1), tool});
    }
    return choices;
}

// Each missing link, from the machines to the library snapshot, gives an empty list and no error.
// The page can then still be drawn, and validate tells the user that a tool is needed.
std::vector<SetupToolChoice> MaterialSetupStep::choices() const {
    if (!context_.machines)
        return {};
    const auto connection = context_.machines->connection();
    if (!connection || !connection->library)
        return {};
    // The snapshot is shared and never changed: read it without the lock.
    const auto snapshot = velloran_client::library::library_snapshot(*connection->library->core());
    if (!snapshot)
        return {};
    return setup_tool_choices(snapshot->tools, variant_);
}

FieldValues MaterialSetupStep::load_values(const WizardContext& context) const {
    const VariantTexts& variant = texts(variant_);
    const auto list = choices();
    std::string tool;
    const auto stored = data_text(context.data, kToolIdKey);
    // Translates the stored id back into its current text. If the id is absent or its tool is no
    // longer offered, the first choice is preselected; with no choices the field stays empty.
    const auto match = std::ranges::find_if(
        list, [&](const SetupToolChoice& choice) { return stored && choice.tool.id == *stored; });
    if (match != list.end())
        tool = match->text;
    else if (!list.empty())
        tool = list.front().text;
    return FieldValues{
        {"tool", std::move(tool)},
        {"name", data_text(context.data, kNameKey).value_or("")},
        {"thickness", controllers::library::format_field_number(
                          data_number(context.data, variant.depth_key).value_or(kDepthShown))},
    };
}

std::vector<FormField> MaterialSetupStep::fields(const FieldValues& values) const {
    const VariantTexts& variant = texts(variant_);
    std::vector<std::string> options;
    // The texts can be moved out because this list is a temporary made for the loop, which keeps
    // it alive until the loop ends.
    for (SetupToolChoice& choice : choices())
        options.push_back(std::move(choice.text));
    FormField note = form_field_new("", FieldKind::Note, "", std::string(variant.note));
    note.muted = true;
    FormField name = form_field_new("name", FieldKind::Text,
                                    "Material name:", std::string(text_of(values, "name")));
    name.placeholder = "e.g. 3mm Craft Plywood, 1/8\" Cherry, Cardstock";
    return {
        form_field_new("", FieldKind::Heading, "Material Setup", ""),
        std::move(note),
        choice_field("tool", variant.tool_label, std::move(options),
                     std::string(text_of(values, "tool"))),
        std::move(name),
        form_field_new("thickness", FieldKind::Text, variant.depth_label,
                       std::string(text_of(values, "thickness"))),
    };
}

// Checks tool, name and depth in page order and returns the first error.
StepCheck MaterialSetupStep::validate(FieldValues values) const {
    const VariantTexts& variant = texts(variant_);
    const std::string_view tool = text_of(values, "tool");
    const auto list = choices();
    // Compares with a freshly built list, so a tool that left the library after the page was drawn
    // is rejected.
    if (std::ranges::none_of(list, [&](const SetupToolChoice& c) { return c.text == tool; }))
        return engine::one_step_error(std::string(variant.tool_field),
                                      std::string(variant.tool_error));
    // A name made of white space alone counts as missing.
    if (lib_base::unicode::trim_white_space(text_of(values, "name")).empty())
        return engine::one_step_error("Material name", "Material name is required");
    // The lower limit depends on the variant: 0.3 lies within the laser range of 0.1 to 25 but
    // below the router minimum of 0.5.
    if (auto depth = parse_decimal_field(values, "thickness", variant.depth_name, variant.depth_min,
                                         kDepthMax);
        !depth)
        return depth.error();
    return {};
}

// Stores the tool's id and not its text, because the text depends on the other tools in the list.
void MaterialSetupStep::commit(const FieldValues& values, WizardContext& context) const {
    const VariantTexts& variant = texts(variant_);
    const std::string_view tool = text_of(values, "tool");
    const auto list = choices();
    const auto match =
        std::ranges::find_if(list, [&](const SetupToolChoice& c) { return c.text == tool; });
    // Without a match the old id is removed, so the context does not keep a tool the form no
    // longer names.
    if (match != list.end())
        context.set_text(kToolIdKey, match->tool.id);
    else
        context.remove(kToolIdKey);
    // Trimmed again here, since validate trims just for its check and leaves the form value as
    // typed.
    context.set_text(kNameKey, lib_base::unicode::trim_white_space(text_of(values, "name")));
    // If the depth does not parse, the number already stored under the variant's key stays.
    if (auto depth = parse_decimal_field(values, "thickness", variant.depth_name, variant.depth_min,
                                         kDepthMax))
        context.set_number(variant.depth_key, *depth);
}

}  // namespace velloran_ui_app::wizard::material
