#include "velloran_ui_app/controllers/library/new_tools.hpp"

#include <cmath>
#include <numbers>

#include "velloran_ui_app/controllers/library/manager.hpp"
#include "velloran_ui_app/controllers/library/tool_form.hpp"
#include "velloran_ui_app/controllers/library/writes.hpp"

namespace velloran_ui_app::controllers::library {

std::vector<std::string> add_tool_labels() {
    std::vector<std::string> labels;
    for (const ToolKindTexts& kind : kToolKinds)
        labels.emplace_back(kind.display_name);
    return labels;
}

ToolKind kind_of_add_tool_label(std::string_view label) {
    for (const ToolKindTexts& kind : kToolKinds)
        if (kind.display_name == label)
            return kind.kind;
    return ToolKind::FlatEndmill;
}

namespace {

// The height at which flanks of `angle` (the included angle, degrees) that
// start at `tip` wide reach the shank's width, rounded down to 0.01 mm: a
// new tapered bit as tall as it can be and no wider than its own shank.
double height_at_shank(double tip, double angle, double shank) {
    const double half_tan = std::tan(angle / 2.0 * std::numbers::pi / 180.0);
    return std::floor((shank - tip) / (2.0 * half_tan) * 100.0) / 100.0;
}

}  // namespace

ToolRecord tool_template(ToolKind kind) {
    ToolRecord tool;
    tool.kind = kind;
    tool.name = "New " + std::string(tool_kind_display_name(kind));
    tool.manual_tool_change = false;
    switch (kind) {
        case ToolKind::FlatEndmill:
        case ToolKind::BallEndmill:
            tool.diameter = 6.0;
            tool.height = 25.0;
            tool.shank_width = 6.0;
            tool.flutes = 2;
            break;
        case ToolKind::VBit:
            tool.angle = 60.0;
            tool.tip_diameter = 0.1;
            tool.shank_width = 6.0;
            tool.height = height_at_shank(0.1, 60.0, 6.0);
            tool.flutes = 2;
            break;
        case ToolKind::TaperedBallEndmill:
            tool.tip_diameter = 1.0;
            tool.taper_angle = 15.0;
            tool.shank_width = 6.0;
            // The ball's radius, then the taper up to the shank.
            tool.height = 0.5 + height_at_shank(1.0, 15.0, 6.0);
            tool.flutes = 2;
            break;
        case ToolKind::BurrEndmill:
            tool.diameter = 2.0;
            tool.height = 8.0;
            tool.shank_width = 6.0;
            tool.flutes = 1;
            break;
        case ToolKind::Drill:
            tool.diameter = 6.0;
            tool.angle = 118.0;
            tool.height = 40.0;
            tool.shank_width = 6.0;
            tool.flutes = 2;
            break;
        case ToolKind::Laser:
            tool.laser = LaserBlock{.model_name = std::nullopt,
                                    .spot_size_x = 0.1,
                                    .spot_size_y = 0.1,
                                    .max_power = 1000,
                                    .cutting_height = 0.0};
            break;
        case ToolKind::DragEngraver:
            tool.angle = 60.0;
            tool.tip_diameter = 0.1;
            tool.height = 3.0;
            tool.shank_width = 6.35;
            tool.spring_loaded = false;
            break;
    }
    return tool;
}

void answer_add_tool(const std::shared_ptr<ToolLibraryModel>& model,
                     std::optional<FormValues> answer) {
    if (!answer)
        return;
    create_tool_from_template(model, kind_of_add_tool_label(form_text(*answer, "kind")));
}

void create_tool_from_template(const std::shared_ptr<ToolLibraryModel>& model, ToolKind kind) {
    create_tool_from_form(model, tool_template(kind));
}

void create_tool_from_form(const std::shared_ptr<ToolLibraryModel>& model, const ToolRecord& tool) {
    start_library_write(model, create_tool_write(tool_write_body(tool)));
}

}  // namespace velloran_ui_app::controllers::library
