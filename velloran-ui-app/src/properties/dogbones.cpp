/*
 * Converts between the dogbone form's texts and modifier records: one function reads the typed
 * values into a single layer, the other lists the layers already on a path.
 */
#include "velloran_ui_app/properties/dogbones.hpp"

#include <algorithm>

#include "velloran_ui_app/form_number.hpp"

namespace velloran_ui_app::properties {
namespace {

// A missing key reads as an empty text. The view points into the map and must not outlive it.
std::string_view text_of(const DogboneValues& values, std::string_view key) {
    const auto found = values.find(key);
    return found == values.end() ? std::string_view{} : std::string_view(found->second);
}

}  // namespace

std::optional<records::PathModifierDto> parse_dogbone_values(const DogboneValues& values) {
    const std::optional<double> diameter =
        parse_finite_number(text_of(values, kDogboneDiameterKey));
    if (!diameter || *diameter <= 0.0)
        return std::nullopt;
    const std::optional<double> fillet = parse_finite_number(text_of(values, kDogboneFilletKey));
    // Zero is allowed and one half is not: 0.49 passes, 0.5 gives nullopt.
    if (!fillet || *fillet < 0.0 || *fillet >= 0.5)
        return std::nullopt;
    records::PathModifierDto layer;
    // Stays in force when the kind text matches no entry.
    layer.style = records::DogboneStyle::LongWall;
    const std::string_view kind = text_of(values, kDogboneKindKey);
    for (const DogboneKindText& entry : kDogboneKinds)
        if (entry.text == kind)
            layer.style = entry.style;
    layer.cut_side = text_of(values, kDogboneSideKey) == kDogboneOutside ? records::CutSide::Outside
                                                                         : records::CutSide::Inside;
    layer.diameter = *diameter;
    layer.fillet_ratio = *fillet;
    return layer;
}

std::vector<records::PathModifierDto> path_dogbone_entries(const records::PathDto& path) {
    std::vector<records::PathModifierDto> entries;
    const records::PathDto* current = &path;
    // The walk runs from the outermost layer down to the base, so the list is reversed to put the
    // innermost layer first.
    while (current && current->modifier) {
        entries.push_back(*current->modifier);
        current = current->base ? &*current->base : nullptr;
    }
    std::ranges::reverse(entries);
    return entries;
}

}  // namespace velloran_ui_app::properties
