#pragma once
// One row of the list that the pick and manager dialogs draw: a plain
// record that crosses from the logic to the widgets.

#include <cstdint>
#include <string>

#include "velloran_ui_app/services/dialogs.hpp"

namespace velloran_qt {

// A level that does not fit in 32 bits.
inline constexpr uint32_t kDeepestListLevel = 4294967295U;

struct ListRow {
    // Kept as the item's user data.
    std::string id;
    std::string text;
    // 0 at the top; a level more than one below the previous row's nests
    // the row directly under that row.
    uint32_t level = 0;
    // Non-zero: weight 700, else 400.
    uint8_t bold = 0;
    // The font's QFont::Style: 0 normal, 1 italic, 2 oblique.
    uint8_t style = 0;
    // Non-zero: the row can become the selection.
    uint8_t selectable = 0;

    friend bool operator==(const ListRow&, const ListRow&) = default;
};

using velloran_ui_app::services::dialogs::ManagerButton;

}  // namespace velloran_qt
