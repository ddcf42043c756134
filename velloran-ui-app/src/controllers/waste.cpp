#include "velloran_ui_app/controllers/waste.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "lib_base/number_text.hpp"
#include "lib_base/unicode.hpp"
#include "velloran_ui_app/properties/helpers.hpp"

namespace velloran_ui_app::controllers::waste {

WasteValues waste_form_values(const records::ProjectDto& project) {
    WasteValues values;
    values.emplace(kDepthKey, properties::format_number(project.stock.z));
    values.emplace(kSideKey, kInsideLabel);
    return values;
}

std::optional<records::WasteAreaDto> waste_area_from_answer(const WasteValues& values,
                                                            std::span<const std::string> path_ids) {
    if (path_ids.empty())
        return std::nullopt;
    const auto depth_text = values.find(kDepthKey);
    const std::optional<double> depth = lib_base::parse_decimal(lib_base::unicode::trim_white_space(
        depth_text == values.end() ? std::string_view{} : std::string_view(depth_text->second)));
    if (!depth || !std::isfinite(*depth) || *depth <= 0.0)
        return std::nullopt;
    records::WasteAreaDto area;
    area.path_ids.assign(path_ids.begin(), path_ids.end());
    area.end_depth = -*depth;
    const auto side = values.find(kSideKey);
    const bool outside =
        path_ids.size() == 1 && side != values.end() && side->second == kOutsideLabel;
    area.side = outside ? "OUTSIDE" : "INSIDE";
    return area;
}

std::vector<records::WasteAreaDto> waste_areas_without(std::span<const records::WasteAreaDto> areas,
                                                       std::span<const std::string> path_ids) {
    std::vector<records::WasteAreaDto> kept;
    for (const records::WasteAreaDto& area : areas) {
        const bool holds = std::ranges::any_of(area.path_ids, [&](const std::string& id) {
            return std::ranges::find(path_ids, id) != path_ids.end();
        });
        if (!holds)
            kept.push_back(area);
    }
    return kept;
}

std::vector<records::WasteAreaDto> waste_areas_with(std::span<const records::WasteAreaDto> areas,
                                                    records::WasteAreaDto area) {
    std::vector<records::WasteAreaDto> list = waste_areas_without(areas, area.path_ids);
    list.push_back(std::move(area));
    return list;
}

}  // namespace velloran_ui_app::controllers::waste
