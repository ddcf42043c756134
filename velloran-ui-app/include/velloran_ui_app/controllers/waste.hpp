#pragma once
// Waste areas as the window marks and unmarks them: the "Mark Waste" form,
// its answer turned into one area, and the project's list with an area
// merged in or with some paths' areas taken out. Every write sends the
// whole list, so these give the whole new list. The list functions are pure
// (any thread); the window actions run on the GUI thread and write on the
// tab's task thread.

#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velloran_client/records/project.hpp"
#include "velloran_client/records/setup.hpp"
#include "velloran_ui_app/controllers/editors.hpp"
#include "velloran_ui_app/form_field.hpp"
#include "velloran_ui_app/services/dialogs.hpp"

namespace velloran_ui_app::controllers::waste {

namespace records = velloran_client::records;

inline constexpr std::string_view kDepthKey = "waste.depth";
inline constexpr std::string_view kSideKey = "waste.side";
inline constexpr std::string_view kInsideLabel = "Inside";
inline constexpr std::string_view kOutsideLabel = "Outside";
inline constexpr std::string_view kLogTarget = "velloran_ui_app::controllers::waste";
// The write's name in its failure's log line.
inline constexpr std::string_view kSetWasteAreasTask = "set the waste areas";
// Put before the error's text when a waste write fails.
inline constexpr std::string_view kNotMarkedPrefix = "The waste was not marked: ";

// A form's values by key.
using WasteValues = services::dialogs::FormValues;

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

// The two rows for the current values; a missing value gives an empty
// text. With several paths the side stays "Inside" and cannot be changed:
// nested paths fill even-odd, and only one path has an outside.
[[nodiscard]] std::vector<FormField> waste_form_rows(bool single_path, const WasteValues& values);

// The request for marking `path_count` paths, starting from `initial`.
[[nodiscard]] services::dialogs::FormRequest waste_form_request(size_t path_count,
                                                                WasteValues initial);

// Replaces the project's list on the tab's task thread (the task "set the
// waste areas"); a failure shows "The waste was not marked: <error>" in an
// error box.
void write_waste_areas(std::shared_ptr<velloran_ui_session::handle::SessionHandle> session,
                       std::vector<records::WasteAreaDto> areas,
                       std::shared_ptr<services::dialogs::Dialogs> dialogs);

// The window action "mark-waste": the form over the selected paths; the
// answer writes the list as it was when the form opened with the new area
// merged in. Nothing without a selected path, or where
// editors::editor_target finds nothing.
void mark_selection_as_waste(const editors::EditorContext& context);

// The window action "unmark-waste": the list without the areas of the
// selected paths, written at once (unchanged when none held them).
void unmark_selection_as_waste(const editors::EditorContext& context);

}  // namespace velloran_ui_app::controllers::waste
