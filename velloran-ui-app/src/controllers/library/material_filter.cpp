#include "velloran_ui_app/controllers/library/material_filter.hpp"

#include <algorithm>
#include <utility>

#include "lib_base/unicode.hpp"
#include "velloran_ui_app/controllers/library/manager.hpp"
#include "velloran_ui_app/properties/refresh.hpp"

namespace velloran_ui_app::controllers::library {
namespace {

constexpr std::string_view kTickPrefix = "m:";
constexpr std::string_view kFilterKey = "filter";
constexpr std::string_view kNoneTicked = "none: the preset suits any material";

std::string tick_key(std::string_view name) {
    std::string key(kTickPrefix);
    key.append(name);
    return key;
}

}  // namespace

std::vector<std::string> offered_material_names(const std::vector<std::string>& library_names,
                                                std::string_view materials) {
    std::vector<std::string> offered = library_names;
    for (std::string& name : split_material_list(materials)) {
        if (std::ranges::find(library_names, name) == library_names.end())
            offered.push_back(std::move(name));
    }
    return offered;
}

bool material_is_ticked(const FormValues& values, std::string_view name) {
    return form_flag(form_text(values, tick_key(name)));
}

std::vector<FormField> material_filter_rows(const std::vector<std::string>& offered,
                                            const FormValues& values) {
    const std::string typed = form_text(values, kFilterKey);
    const std::string filter =
        lib_base::unicode::to_lowercase(lib_base::unicode::trim_white_space(typed));
    std::vector<FormField> rows;
    rows.push_back(form_field_new({}, FieldKind::Heading, "The materials this preset suits:", {}));
    rows.push_back(form_field_new(kFilterKey, FieldKind::Text, "Filter:", typed));
    size_t ticked = 0;
    for (const std::string& name : offered) {
        const bool on = material_is_ticked(values, name);
        ticked += on ? 1 : 0;
        // A ticked name never hides behind the filter.
        if (!on && !filter.empty() &&
            lib_base::unicode::to_lowercase(name).find(filter) == std::string::npos)
            continue;
        FormField box = form_field_new(tick_key(name), FieldKind::CheckBox, name, {});
        box.checked = on;
        rows.push_back(std::move(box));
    }
    rows.push_back(form_field_new({}, FieldKind::Note, "Ticked:",
                                  ticked == 0 ? std::string(kNoneTicked) : std::to_string(ticked)));
    return rows;
}

std::string ticked_materials(const std::vector<std::string>& offered, const FormValues& values) {
    std::vector<std::string> ticked;
    for (const std::string& name : offered)
        if (material_is_ticked(values, name))
            ticked.push_back(name);
    return join_material_list(ticked);
}

void open_material_filter(const std::shared_ptr<ToolLibraryModel>& model,
                          std::string_view materials) {
    const auto& dialogs = model->dialogs();
    if (!dialogs)
        return;
    const OptionalConnection& connection = model->connection();
    std::vector<std::string> library_names = properties::library_material_names(
        connection && *connection ? (*connection)->library.get() : nullptr);
    std::vector<std::string> offered = offered_material_names(library_names, materials);

    services::dialogs::FormValues initial;
    for (const std::string& name : split_material_list(materials))
        initial.insert_or_assign(tick_key(name), "true");

    services::dialogs::FormRequest request{
        .title = "Materials",
        .accept_text = "OK",
        .rows = std::make_shared<
            const std::function<std::vector<FormField>(const services::dialogs::FormValues&)>>(
            [offered = std::move(offered)](const services::dialogs::FormValues& values) {
                return material_filter_rows(offered, values);
            }),
        .values = std::move(initial),
        .flags = 0,
    };
    dialogs->ask_form(std::move(request), [model, library_names = std::move(library_names),
                                           opened = std::string(materials)](
                                              std::optional<services::dialogs::FormValues> answer) {
        apply_material_filter(*model, library_names, opened, std::move(answer));
    });
}

void apply_material_filter(ToolLibraryModel& model, const std::vector<std::string>& library_names,
                           std::string_view opened_materials, std::optional<FormValues> answer) {
    if (!answer)
        return;
    model.store_form_value(
        "materials",
        ticked_materials(offered_material_names(library_names, opened_materials), *answer));
}

}  // namespace velloran_ui_app::controllers::library
