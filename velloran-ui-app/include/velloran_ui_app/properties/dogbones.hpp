#pragma once
// The dogbone layers of a path as the window reads and writes them: the
// form's four texts turned into one layer, and the layers of a path's
// chain listed innermost first. Pure functions, any thread.

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velloran_client/records/path.hpp"

namespace velloran_ui_app::properties {

namespace records = velloran_client::records;

inline constexpr std::string_view kDogboneKindKey = "dogbone.kind";
inline constexpr std::string_view kDogboneDiameterKey = "dogbone.diameter";
inline constexpr std::string_view kDogboneSideKey = "dogbone.side";
inline constexpr std::string_view kDogboneFilletKey = "dogbone.fillet";

struct DogboneKindText {
    std::string_view text;
    records::DogboneStyle style;
};

// The kind choice of the dogbone forms, in its order.
inline constexpr std::array<DogboneKindText, 5> kDogboneKinds = {{
    {"Long wall", records::DogboneStyle::LongWall},
    {"Short wall", records::DogboneStyle::ShortWall},
    {"Horizontal", records::DogboneStyle::Horizontal},
    {"Vertical", records::DogboneStyle::Vertical},
    {"Corner", records::DogboneStyle::Corner},
}};
inline constexpr std::string_view kDogboneInside = "Inside";
inline constexpr std::string_view kDogboneOutside = "Outside";

using DogboneValues = std::map<std::string, std::string, std::less<>>;

// One new layer on every corner from the form's texts, or none when the
// diameter is not a finite number above 0 or the fillet ratio not a finite
// number in [0, 0.5). An unknown kind is a long wall, an unknown side
// inside.
[[nodiscard]] std::optional<records::PathModifierDto> parse_dogbone_values(
    const DogboneValues& values);

// The dogbone layers of the path's chain, the one next to the bare path
// first, the path's own last.
[[nodiscard]] std::vector<records::PathModifierDto> path_dogbone_entries(
    const records::PathDto& path);

}  // namespace velloran_ui_app::properties
