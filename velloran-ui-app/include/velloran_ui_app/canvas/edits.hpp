#pragma once
// The canvas's edit port: what the canvas's pointer and key handling reads
// of the active project and the edits it makes by pointing (moving a part,
// placing an entry point, choosing an operation's paths, a path's dogbone
// corners, holding tabs). Every write runs as a small labelled task on the
// session's own task thread, so the pointer handler never waits for the
// server; a failed edit is logged as "cannot <label>: <error>" and dropped,
// and an applied one reaches the canvas through the session's cells.
//
// Concurrency: the reads copy under the cells' own locks and may be called
// from any thread. Writes posted to the session's task thread run there one
// after another in posting order, each waiting for its own revision.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velloran_client/records/operation.hpp"
#include "velloran_client/records/part.hpp"
#include "velloran_client/records/path.hpp"
#include "velloran_client/records/path_geometry.hpp"
#include "velloran_client/rest/operation_calls.hpp"
#include "velloran_ui_app/canvas/records.hpp"

namespace velloran_ui_app::canvas::model {

using velloran_client::rest::OperationTarget;

class CanvasEdits {
  public:
    virtual ~CanvasEdits() = default;

    // ---- reads ---------------------------------------------------------
    virtual std::vector<records::PartStateDto> parts() const = 0;
    // From the session's geometry cache (no server read); none when absent.
    virtual std::optional<std::vector<records::PathSegmentDto>> path_segments(
        std::string_view path_id) const = 0;
    virtual std::vector<records::OperationDto> operations() const = 0;
    // False for an id the user hid from the canvas.
    virtual bool is_shown(std::string_view id) const = 0;

    // ---- writes, each returning once its task is posted -----------------
    // "move the part": the modifier becomes the part's outermost layer.
    virtual void move_part_new_layer(std::string_view part_id,
                                     const records::PartModifierDto& modifier) const = 0;
    // "move the part": replaces layer `index` (0 the innermost).
    virtual void move_part_edit_layer(std::string_view part_id, size_t index,
                                      const records::PartModifierDto& modifier) const = 0;
    // "set the entry point"
    virtual void set_entry_point(std::string_view operation_id,
                                 const records::Vec3& point) const = 0;
    // "set the operation's paths": only the members given are sent.
    virtual void set_operation_paths(std::string_view operation_id,
                                     const OperationTarget& target) const = 0;
    // "set the dogbone corners": the path's whole stack, innermost first.
    virtual void set_dogbone_corners(std::string_view part_id, std::string_view path_id,
                                     const std::vector<records::PathModifierDto>& stack) const = 0;
    // "place the tabs"
    virtual void place_tabs(std::string_view operation_id,
                            const records::TabsSpecDto& tabs) const = 0;
};

// What one gesture step works with: the port, the tab's selection (the
// window's selection and interaction cells) and the pending picks.
struct CanvasEditContext {
    std::shared_ptr<const CanvasEdits> edits;
    selection::Selection selection;
    std::shared_ptr<PendingCanvasEdits> pick_cell;
};

// The port over a copy of the binding, and the context around it.
CanvasEditContext new_canvas_editor(const CanvasBinding& binding);

}  // namespace velloran_ui_app::canvas::model
