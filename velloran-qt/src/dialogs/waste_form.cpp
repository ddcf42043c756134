/*
 * Builds the request that shows the "Mark Waste" form: a free-text depth and an inside or outside
 * choice that is open only when exactly one path is being marked. The request carries the starting
 * values and a callback that makes the rows again from the values it is given, so the path count
 * is settled once while the row contents follow the values.
 */
#include "velloran_qt/waste_form.hpp"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "velloran_ui_app/controllers/waste.hpp"

namespace velloran_qt::waste_form {

namespace {

namespace waste = velloran_ui_app::controllers::waste;

// A missing key reads as empty text, so the form can open without any initial values.
std::string value_of(const dialogs::FormValues& values, std::string_view key) {
    const auto found = values.find(key);
    return found == values.end() ? std::string() : found->second;
}

}  // namespace

std::vector<FormField> waste_form_rows(bool single_path, const dialogs::FormValues& values) {
    FormField depth = form_field_new(waste::kDepthKey, FieldKind::Text,
                                     "Depth (mm):", value_of(values, waste::kDepthKey));
    depth.tooltip = "How far down from the stock top the waste goes.";
    FormField side = choice_field(
        waste::kSideKey,
        "Waste:", {std::string(waste::kInsideLabel), std::string(waste::kOutsideLabel)},
        single_path ? value_of(values, waste::kSideKey) : std::string(waste::kInsideLabel));
    // With several paths the row is locked on the inside label, whatever the values hold.
    side.enabled = single_path;
    side.tooltip = single_path ? "Inside the path, or the stock outside it."
                               : "Nested paths fill even-odd: the outermost is waste, the next "
                                 "one in is not.";
    return {std::move(depth), std::move(side)};
}

dialogs::FormRequest waste_form_request(size_t path_count, dialogs::FormValues initial) {
    // A count of 0 is treated like several paths.
    const bool single = path_count == 1;
    dialogs::FormRequest request;
    request.title = "Mark Waste";
    request.accept_text = "Mark";
    request.fields =
        std::make_shared<const std::function<std::vector<FormField>(const dialogs::FormValues&)>>(
            [single](const dialogs::FormValues& values) {
                return waste_form_rows(single, values);
            });
    request.values = std::move(initial);
    return request;
}

}  // namespace velloran_qt::waste_form
