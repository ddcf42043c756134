#include "velloran_ui_app/properties/dogbones.hpp"

#include <algorithm>
#include <cmath>

#include "lib_base/number_text.hpp"
#include "lib_base/unicode.hpp"

namespace velloran_ui_app::properties {
namespace {

std::string_view text_of(const DogboneValues& values, std::string_view key) {
    const auto found = values.find(key);
    return found == values.end() ? std::string_view{} : std::string_view(found->second);
}

// The trimmed text as a number; inf and nan read here so that the
// finiteness tests, not the reader, refuse them.
std::optional<double> read_number(const DogboneValues& values, std::string_view key) {
    return lib_base::parse_decimal_or_non_finite(
        lib_base::unicode::trim_white_space(text_of(values, key)));
}

}  // namespace

std::optional<records::PathModifierDto> parse_dogbone_values(const DogboneValues& values) {
    const std::optional<double> diameter = read_number(values, kDogboneDiameterKey);
    if (!diameter || !std::isfinite(*diameter) || *diameter <= 0.0)
        return std::nullopt;
    const std::optional<double> fillet = read_number(values, kDogboneFilletKey);
    if (!fillet || !std::isfinite(*fillet) || *fillet < 0.0 || *fillet >= 0.5)
        return std::nullopt;
    records::PathModifierDto layer;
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
    while (current && current->modifier) {
        entries.push_back(*current->modifier);
        current = current->base ? &*current->base : nullptr;
    }
    std::ranges::reverse(entries);
    return entries;
}

}  // namespace velloran_ui_app::properties
