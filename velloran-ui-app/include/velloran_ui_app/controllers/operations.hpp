#pragma once
// The operation commands of the tool bar, the menus and the chords: an
// "op:" action makes operations of one kind on the selected paths (a path
// nested inside another selected path becomes an island of it when the
// kind supports islands), after the user picked a tool preset; and the
// selected operations are duplicated on the server.
//
// Threads: add_operation_of_kind and duplicate_selected_operations run on
// the GUI thread and never wait for the server. The kind's resolution and
// the creation requests run on the tab's task thread (or at once without
// one), the preset pick and the finish on the GUI thread, each stage
// handing the next a record it owns. `creating` is the only state shared
// between commands: of two picks requested back to back only the first is
// shown.

#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velloran_client/records/operation_type.hpp"
#include "velloran_client/records/path_geometry.hpp"
#include "velloran_client/records/path_ref.hpp"
#include "velloran_ui_app/controllers/preset_picker.hpp"
#include "velloran_ui_app/selection/selection.hpp"
#include "velloran_ui_app/services/dialogs.hpp"
#include "velloran_ui_app/services/status.hpp"
#include "velloran_ui_app/services/tabs.hpp"

namespace velloran_ui_app::controllers::operations {

namespace records = velloran_client::records;

inline constexpr std::string_view kLogTarget = "velloran_ui_app::controllers::operations";
inline constexpr std::string_view kNoProject = "Open a project before creating an operation.";
inline constexpr std::string_view kSelectPaths =
    "Select one or more paths before creating an operation.";
inline constexpr std::string_view kCouldNotCreate = "Could not create operation: ";
inline constexpr std::string_view kUnknownType = "Unknown operation type: ";

// The ASCII letters and digits of the text, in order, A to Z lowered.
[[nodiscard]] std::string normalise_kind_name(std::string_view text);

// The type whose id is the kind exactly; else the first whose id, or else
// whose display name, normalised equals the normalised kind.
[[nodiscard]] std::optional<records::OperationTypeDto> resolve_operation_type(
    std::span<const records::OperationTypeDto> types, std::string_view kind);

// min x, min y, max x, max y.
using Box = std::array<double, 4>;

// The union of the segments' extents, coordinates that are not numbers
// ignored; (0, 0)-(0, 0) without a segment.
[[nodiscard]] Box path_box(std::span<const records::PathSegmentDto> segments);

// Whether `inner` lies within `outer` and covers strictly less area.
[[nodiscard]] bool box_inside(const Box& inner, const Box& outer);

// The indices of the boxes inside the box at `index`, in order.
[[nodiscard]] std::vector<size_t> nested_islands(std::span<const Box> boxes, size_t index);

// What one new operation is made on: its edge and the islands it leaves.
struct OperationTarget {
    std::optional<records::PathRefDto> edge;
    std::vector<records::PathRefDto> islands;
    friend bool operator==(const OperationTarget&, const OperationTarget&) = default;
};

// The targets of a kind over the selected paths (in selection order) and
// their boxes: none selected gives one target without geometry; one path,
// or a kind without islands, one target per path; otherwise every path not
// inside another selected path's box, each with the paths inside its box as
// islands (not level by level: a path inside two outer paths is an island
// of both).
[[nodiscard]] std::vector<OperationTarget> operation_targets(
    std::span<const records::PathRefDto> paths, std::span<const Box> boxes, bool supports_islands);

// The names of the operations one click makes, one per target: the kind's
// display name alone for one; for several, numbered from 1 in target order,
// each followed by " (Ø" and its hole's width ")" where a width is given
// (a drill's: "Drill 2 (Ø3)"), so that the tree tells them apart.
[[nodiscard]] std::vector<std::string> operation_names(
    std::string_view display_name, std::span<const std::optional<double>> widths);

// What the commands reach; copies share everything.
struct OperationCommands {
    std::shared_ptr<services::tabs::ActiveSessionSlot> active;
    std::shared_ptr<selection::SelectionSlot> selection;
    std::shared_ptr<services::dialogs::Dialogs> dialogs;
    std::shared_ptr<services::status::StatusSink> status;
    // Replaced by every creation; read by the preset picker.
    std::shared_ptr<session::OperationTypes> operation_types;
    preset_picker::PickerSources picker;
    // Set while the preset pick of a new operation is open.
    std::shared_ptr<std::atomic<bool>> creating = std::make_shared<std::atomic<bool>>(false);
};

// The "op:" action with the text after the prefix.
void add_operation_of_kind(const OperationCommands& commands, std::string_view kind);

// One duplicate per operation id, in order, on the tab's task thread;
// "Duplicated operation" in the status line after each, a failure in an
// error box. Nothing without a tab.
void duplicate_operations(const OperationCommands& commands, std::span<const std::string> ids);

// duplicate_operations over the active tab's selected operations.
void duplicate_selected_operations(const OperationCommands& commands);

}  // namespace velloran_ui_app::controllers::operations
