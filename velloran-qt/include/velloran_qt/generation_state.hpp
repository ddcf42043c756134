#pragma once
// What the generation panel shows, as the logic sends it: the state of
// toolpath generation for the current project. Plain data; no Qt.

#include <cstdint>
#include <string>
#include <vector>

namespace velloran_qt {

// A label's colour code: 1 green, 2 orange, 3 red, 4 blue, 5 grey; any
// other value is the palette's own colour.
using Tone = uint8_t;

inline constexpr Tone kToneGreen = 1;
inline constexpr Tone kToneOrange = 2;
inline constexpr Tone kToneRed = 3;
inline constexpr Tone kToneBlue = 4;
inline constexpr Tone kToneGrey = 5;

struct GenerationIssue {
    // One issue as the user reads it.
    std::string text{};
    uint8_t critical = 0;
};

struct GenerationPanelState {
    std::string title{};
    Tone title_tone = 0;
    // A dimmed second line; empty for none.
    std::string detail{};
    // Non-zero when at least one issue is critical.
    uint8_t any_critical = 0;
    std::vector<GenerationIssue> issues{};
};

}  // namespace velloran_qt
