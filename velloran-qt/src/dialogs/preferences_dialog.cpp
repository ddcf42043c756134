#include "velloran_qt/preferences_dialog.hpp"

#include <array>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "lib_base/number_text.hpp"
#include "velloran_ui_app/form_number.hpp"

namespace velloran_qt::preferences_dialog {
namespace {

using dialogs::FormValues;
using velloran_ui_app::prefs::Theme;

constexpr std::string_view kFollowSystem = "Follow the System";

std::string theme_option(Theme theme) {
    switch (theme) {
        case Theme::Light:
            return "Light";
        case Theme::Dark:
            return "Dark";
        case Theme::System:
            break;
    }
    return std::string(kFollowSystem);
}

std::string value_of(const FormValues& values, std::string_view key) {
    auto it = values.find(key);
    return it != values.end() ? it->second : std::string();
}

// A number of millimetres the dialog accepts: finite and above 0.
std::optional<double> millimetres(std::string_view text) {
    const std::optional<double> value = velloran_ui_app::parse_finite_number(text);
    if (!value || !(*value > 0.0)) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

FormValues preferences_initial_values(const Preferences& p) {
    FormValues values;
    values.emplace("theme", theme_option(p.theme));
    values.emplace("grid-spacing", lib_base::format_plain(p.grid_spacing));
    values.emplace("stock-width", lib_base::format_plain(p.default_stock_x));
    values.emplace("stock-height", lib_base::format_plain(p.default_stock_y));
    values.emplace("stock-thickness", lib_base::format_plain(p.default_stock_z));
    values.emplace("update-check", p.update_check_enabled ? "true" : "false");
    return values;
}

std::vector<FormField> preferences_form_fields(const FormValues& values) {
    std::vector<FormField> rows;
    rows.push_back(form_field_new("", FieldKind::Heading, "Appearance", ""));
    FormField theme = choice_field("theme", "Theme:", {std::string(kFollowSystem), "Light", "Dark"},
                                   value_of(values, "theme"));
    theme.tooltip = "Follow the System tracks the desktop's light or dark mode as it changes.";
    rows.push_back(std::move(theme));
    rows.push_back(form_field_new("", FieldKind::Heading, "Canvas", ""));
    rows.push_back(form_field_new("grid-spacing", FieldKind::Text,
                                  "Grid spacing (mm):", value_of(values, "grid-spacing")));
    rows.push_back(form_field_new("", FieldKind::Heading, "New Projects", ""));
    rows.push_back(form_field_new("stock-width", FieldKind::Text,
                                  "Stock width (mm):", value_of(values, "stock-width")));
    rows.push_back(form_field_new("stock-height", FieldKind::Text,
                                  "Stock height (mm):", value_of(values, "stock-height")));
    rows.push_back(form_field_new("stock-thickness", FieldKind::Text,
                                  "Stock thickness (mm):", value_of(values, "stock-thickness")));
    rows.push_back(form_field_new("", FieldKind::Heading, "Updates", ""));
    FormField update = form_field_new("update-check", FieldKind::CheckBox,
                                      "Check for a newer release at start", "");
    update.checked = value_of(values, "update-check") == "true";
    rows.push_back(std::move(update));
    return rows;
}

void apply_preferences_answer(PreferencesController& controller, dialogs::DialogService& dialogs,
                              const std::optional<FormValues>& answer) {
    if (!answer) {
        return;
    }
    constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kNumbers = {{
        {"grid-spacing", "grid spacing"},
        {"stock-width", "stock width"},
        {"stock-height", "stock height"},
        {"stock-thickness", "stock thickness"},
    }};
    std::array<double, 4> numbers{};
    for (size_t i = 0; i < kNumbers.size(); ++i) {
        const std::optional<double> value = millimetres(value_of(*answer, kNumbers[i].first));
        if (!value) {
            dialogs.show_error(
                fmt::format("The {} must be a number of millimetres above 0.", kNumbers[i].second));
            return;
        }
        numbers[i] = *value;
    }
    const std::string theme = value_of(*answer, "theme");
    controller.set_theme(theme == "Light"  ? Theme::Light
                         : theme == "Dark" ? Theme::Dark
                                           : Theme::System);
    controller.set_grid_spacing(numbers[0]);
    controller.set_default_stock(numbers[1], numbers[2], numbers[3]);
    controller.set_update_check_enabled(value_of(*answer, "update-check") == "true");
}

void open_preferences_dialog(std::shared_ptr<PreferencesController> controller,
                             std::shared_ptr<dialogs::DialogService> dialogs) {
    dialogs::FormRequest request;
    request.title = "Preferences";
    request.accept_text = "Save";
    request.fields =
        std::make_shared<const std::function<std::vector<FormField>(const FormValues&)>>(
            preferences_form_fields);
    request.values = preferences_initial_values(controller->current_preferences());
    request.tabbed = true;
    auto* service = dialogs.get();
    service->open_form_dialog(std::move(request),
                              [controller = std::move(controller),
                               dialogs = std::move(dialogs)](std::optional<FormValues> answer) {
                                  apply_preferences_answer(*controller, *dialogs, answer);
                              });
}

}  // namespace velloran_qt::preferences_dialog
