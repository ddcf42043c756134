#pragma once
// Holding tabs as request bodies carry them: read into the body record,
// checked against what their mode needs and made into the engine's tabs;
// and the class-style name of an operation type that a refusal of tabs
// shows.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "rid_uri/operation/contour_like.hpp"
#include "velloran_server/records/operation_record.hpp"

namespace velloran_server::http::operations {

// The tabs body as sent: the request form of the tabs record, where every
// setting may be missing and the mode is still the client's text (the
// answer's `records::TabsSpecDto` holds settled tabs).
struct TabsSpecBody {
    std::string mode;  // empty when absent
    std::optional<int32_t> count;
    std::optional<double> width;   // mm
    std::optional<double> height;  // mm
    std::optional<std::vector<records::Vec3>> positions;
    bool split_faces = false;
};

// An object whose members `mode` (a string), `count` (an integer of 32
// bits), `width` and `height` (numbers), `positions` (points as read_vec3
// reads them) and `split_faces` (a boolean) fill the body, other members
// skipped; or an array of at most six of these values in that order.
// Null leaves `count`, `width`, `height` and `positions` unset and is
// refused for `mode` and `split_faces`. Refusals in the common wording:
// "struct TabsSpecDto" for the body, "a string", "i32", "f64", "a boolean"
// and those of a point list for the fields, the invalid-length text for
// seven elements or more.
[[nodiscard]] std::expected<TabsSpecBody, std::string> parse_tabs_spec_value(
    const nlohmann::ordered_json& value);

// The most tabs an operation takes, counted or placed.
inline constexpr size_t kMaxTabCount = 10000;

// The engine's tabs for the body's mode, in any letter case:
//   off     everything zero or empty, whatever else the body holds
//   auto    count, width and height, no positions ("auto tabs require
//           count, width, height"; "auto tabs count must be >= 0")
//   manual  the positions in order, their number as the count, width and
//           height ("manual tabs require non-empty positions, width,
//           height")
// Any other mode: "tabs.mode must be one of off/auto/manual". Then an
// automatic count from 1 to kMaxTabCount, width and height above 0 and at
// most 10^6 mm, positions within ±10^6 mm and at most kMaxTabCount of
// them, each refusal naming the member and its range.
[[nodiscard]] std::expected<rid_uri::operation::Tabs, std::string> tabs_from_spec(
    const TabsSpecBody& spec);

// "PocketOperation", "LaserFillOperation", …: the display name of the
// operation type without its spaces, then "Operation"; "OperationGroup"
// for "group" and every type text the table lacks (compared exactly).
std::string operation_class_name(std::string_view type);

}  // namespace velloran_server::http::operations
