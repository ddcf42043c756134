#pragma once
// Waste areas as the window marks and unmarks them: the answer of the
// "Mark Waste" form turned into one area, and the project's list with an
// area merged in or with some paths' areas taken out. Every write sends the
// whole list, so these give the whole new list. Pure functions, any thread.

#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velloran_client/records/project.hpp"
#include "velloran_client/records/setup.hpp"

namespace velloran_ui_app::controllers::waste {

namespace records = velloran_client::records;

inline constexpr std::string_view kDepthKey = "waste.depth";
inline constexpr std::string_view kSideKey = "waste.side";
inline constexpr std::string_view kInsideLabel = "Inside";
inline constexpr std::string_view kOutsideLabel = "Outside";
// Put before the error's text when a waste write fails.
inline constexpr std::string_view kNotMarkedPrefix = "The waste was not marked: ";

// A form's values by key.
using WasteValues = std::map<std::string, std::string, std::less<>>;

// What the form starts with: the stock's thickness as the depth (a whole
// number without a point) and "Inside".
[[nodiscard]] WasteValues waste_form_values(const records::ProjectDto& project);

// The area the answer describes over `path_ids`, or none when the depth is
// not a finite number above zero. The depth is stored negated, below the
// stock top. Only a single path can keep the stock outside it: with several
// the side is "INSIDE" whatever the answer says.
[[nodiscard]] std::optional<records::WasteAreaDto> waste_area_from_answer(
    const WasteValues& values, std::span<const std::string> path_ids);

// The areas, in their order, without every area that holds any of the ids
// (its other paths go with it).
[[nodiscard]] std::vector<records::WasteAreaDto> waste_areas_without(
    std::span<const records::WasteAreaDto> areas, std::span<const std::string> path_ids);

// The areas with `area` last, replacing whole every area that shares a path
// with it.
[[nodiscard]] std::vector<records::WasteAreaDto> waste_areas_with(
    std::span<const records::WasteAreaDto> areas, records::WasteAreaDto area);

}  // namespace velloran_ui_app::controllers::waste
