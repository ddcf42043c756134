#include "velloran_ui_app/controllers/keep_out.hpp"

#include <cmath>
#include <functional>
#include <string>
#include <utility>

#include "lib_base/number_text.hpp"
#include "lib_base/unicode.hpp"
#include "velloran_ui_app/properties/helpers.hpp"
#include "velloran_ui_app/properties/write_task.hpp"

namespace velloran_ui_app::controllers::keep_out {
namespace {

constexpr std::string_view kName = "keep_out.name";
constexpr std::string_view kShape = "keep_out.shape";
constexpr std::string_view kX0 = "keep_out.x0";
constexpr std::string_view kY0 = "keep_out.y0";
constexpr std::string_view kX1 = "keep_out.x1";
constexpr std::string_view kY1 = "keep_out.y1";
constexpr std::string_view kRadius = "keep_out.radius";
constexpr std::string_view kBottom = "keep_out.bottom";
constexpr std::string_view kTop = "keep_out.top";
constexpr std::string_view kMargin = "keep_out.margin";
constexpr std::string_view kCircle = "Circle";

std::string value_of(const FormValues& values, std::string_view key) {
    const auto found = values.find(key);
    return found == values.end() ? std::string() : found->second;
}

std::optional<double> number_of(const FormValues& values, std::string_view key) {
    return parse_finite_number(value_of(values, key));
}

FormField line(std::string_view key, std::string label, const FormValues& values) {
    return form_field_new(key, FieldKind::Text, label, value_of(values, key));
}

}  // namespace

std::optional<double> parse_finite_number(std::string_view text) {
    const std::optional<double> number =
        lib_base::parse_decimal_or_non_finite(lib_base::unicode::trim_white_space(text));
    if (!number || !std::isfinite(*number))
        return std::nullopt;
    return number;
}

std::vector<FormField> keep_out_form_rows(const FormValues& values) {
    const bool circle = value_of(values, kShape) == kCircle;
    const std::string first = circle ? "Centre" : "Corner";
    const std::string second = circle ? "Unused" : "Far corner";
    std::vector<FormField> rows;
    rows.push_back(line(kName, "Name:", values));
    rows.push_back(
        choice_field(kShape, "Shape:", {"Rectangle", "Circle"}, value_of(values, kShape)));
    rows.push_back(line(kX0, first + " X (mm):", values));
    rows.push_back(line(kY0, first + " Y (mm):", values));
    rows.push_back(line(kX1, second + " X (mm):", values));
    rows.back().enabled = !circle;
    rows.push_back(line(kY1, second + " Y (mm):", values));
    rows.back().enabled = !circle;
    rows.push_back(line(kRadius, "Radius (mm):", values));
    rows.back().enabled = circle;
    rows.push_back(line(kBottom, "Bottom (mm):", values));
    rows.back().tooltip = "Its bottom's height above the spoilboard.";
    rows.push_back(line(kTop, "Top (mm):", values));
    rows.back().tooltip = "Its top's height above the spoilboard; links go over it.";
    rows.push_back(line(kMargin, "Margin (mm):", values));
    rows.back().tooltip = "How far round it the tool also keeps clear.";
    return rows;
}

FormRequest keep_out_form_request(const records::ProjectDto& project) {
    FormRequest request{
        .title = "Keep Out",
        .accept_text = "Keep Out",
        .rows = std::make_shared<const std::function<std::vector<FormField>(const FormValues&)>>(
            &keep_out_form_rows),
        .values = {},
        .flags = 0};
    request.values = {{std::string(kBottom), "0"},
                      {std::string(kMargin), "2"},
                      {std::string(kName), "Clamp"},
                      {std::string(kRadius), "10"},
                      {std::string(kShape), "Rectangle"},
                      {std::string(kTop), properties::format_number(project.stock.z + 10.0)},
                      {std::string(kX0), "0"},
                      {std::string(kX1), "20"},
                      {std::string(kY0), "0"},
                      {std::string(kY1), "20"}};
    return request;
}

std::optional<records::KeepOutDto> keep_out_from_answer(const FormValues& values) {
    records::KeepOutDto keep_out;
    keep_out.name = std::string(lib_base::unicode::trim_white_space(value_of(values, kName)));
    const auto bottom = number_of(values, kBottom);
    const auto top = number_of(values, kTop);
    const auto margin = number_of(values, kMargin);
    const auto x0 = number_of(values, kX0);
    const auto y0 = number_of(values, kY0);
    if (!bottom || !top || !margin || !x0 || !y0)
        return std::nullopt;
    keep_out.bottom = *bottom;
    keep_out.top = *top;
    keep_out.margin = *margin;
    keep_out.x0 = *x0;
    keep_out.y0 = *y0;
    if (value_of(values, kShape) == kCircle) {
        const auto radius = number_of(values, kRadius);
        if (!radius)
            return std::nullopt;
        keep_out.shape = "CIRCLE";
        keep_out.radius = *radius;
    } else {
        const auto x1 = number_of(values, kX1);
        const auto y1 = number_of(values, kY1);
        if (!x1 || !y1)
            return std::nullopt;
        keep_out.shape = "RECTANGLE";
        keep_out.x1 = *x1;
        keep_out.y1 = *y1;
    }
    keep_out.frame = "WORK";
    return keep_out;
}

void write_keep_outs(std::vector<records::KeepOutDto> keep_outs,
                     std::shared_ptr<SessionHandle> session,
                     std::shared_ptr<services::dialogs::Dialogs> dialogs) {
    properties::post_write_task(
        {.write = [keep_outs = std::move(keep_outs)](
                      SessionHandle& handle) { return handle.set_keep_outs(keep_outs); },
         .session = std::move(session),
         .name = std::string(kSetKeepOutsTask),
         .log_target = kLogTarget,
         .failed = editors::show_failure_later(std::move(dialogs), kNotKeptPrefix)});
}

FormAnswer accept_keep_out_form(std::vector<records::KeepOutDto> keep_outs,
                                std::shared_ptr<SessionHandle> session,
                                std::shared_ptr<services::dialogs::Dialogs> dialogs) {
    return [keep_outs = std::move(keep_outs), session = std::move(session),
            dialogs = std::move(dialogs)](std::optional<FormValues> values) mutable {
        if (!values)
            return;
        std::optional<records::KeepOutDto> keep_out = keep_out_from_answer(*values);
        if (!keep_out)
            return;
        keep_outs.push_back(std::move(*keep_out));
        write_keep_outs(std::move(keep_outs), std::move(session), std::move(dialogs));
    };
}

void open_keep_out_editor(const editors::EditorContext& context) {
    std::optional<editors::EditorTarget> target = editors::editor_target(context);
    if (!target)
        return;
    const records::ProjectDto project = target->session->project->get();
    context.dialogs->ask_form(
        keep_out_form_request(project),
        accept_keep_out_form(project.keep_outs, std::move(target->session), context.dialogs));
}

}  // namespace velloran_ui_app::controllers::keep_out
