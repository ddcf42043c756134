#include "velloran_ui_app/controllers/keep_out.hpp"

#include <fmt/format.h>

#include <functional>
#include <string>
#include <utility>

#include "lib_base/unicode.hpp"
#include "velloran_ui_app/form_number.hpp"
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

FormField line(std::string_view key, std::string label, const FormValues& values) {
    return form_field_new(key, FieldKind::Text, label, value_of(values, key));
}

}  // namespace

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

std::expected<records::KeepOutDto, std::string> keep_out_from_answer(const FormValues& values) {
    records::KeepOutDto keep_out;
    keep_out.name = std::string(lib_base::unicode::trim_white_space(value_of(values, kName)));
    const bool circle = value_of(values, kShape) == kCircle;
    const std::string_view point = circle ? "Centre" : "Corner";
    // In the form's order; the first number refused is the answer.
    struct Number {
        std::string_view key;
        std::string field;
        double* into;
    };
    std::vector<Number> numbers = {
        {kX0, fmt::format("{} X", point), &keep_out.x0},
        {kY0, fmt::format("{} Y", point), &keep_out.y0},
    };
    if (circle) {
        numbers.push_back({kRadius, "Radius", &keep_out.radius});
    } else {
        numbers.push_back({kX1, "Far corner X", &keep_out.x1});
        numbers.push_back({kY1, "Far corner Y", &keep_out.y1});
    }
    numbers.push_back({kBottom, "Bottom", &keep_out.bottom});
    numbers.push_back({kTop, "Top", &keep_out.top});
    numbers.push_back({kMargin, "Margin", &keep_out.margin});
    for (const Number& number : numbers) {
        const std::expected<double, std::string> read =
            read_number_field(values, number.key, number.field);
        if (!read)
            return std::unexpected(read.error());
        *number.into = *read;
    }
    keep_out.shape = circle ? "CIRCLE" : "RECTANGLE";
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
        std::expected<records::KeepOutDto, std::string> keep_out = keep_out_from_answer(*values);
        if (!keep_out) {
            if (dialogs)
                dialogs->show_error(std::string(kNotKeptPrefix) + keep_out.error());
            return;
        }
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
