#pragma once
// The session refresh: reads what the replica does not carry (every path's
// exact geometry, the project's tool pool, once the undo state) on the tab's
// task thread, reading again only what changed, and applies the result with
// the snapshot it was computed from to the handle's observables on the GUI
// thread, in revision order. Reads never fail the pass: each falls back as
// its function says, and a later pass tries again.

#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "velloran_ui_session/handle.hpp"

namespace velloran_ui_session::handle {

// One pass's result, moved to the GUI thread in one task.
struct SessionRefresh {
    std::vector<records::ToolPresetDto> tool_presets;
    std::vector<records::ToolDto> tools;
    std::optional<records::UndoStateDto> undo_state;
    std::shared_ptr<SessionHandle> handle;
    project::SharedState snapshot;
    SegmentMap path_geometry;
    lib_ui_kit::Task completion;
};

// Reads the undo state (none on any failure), then refresh_session on the
// replica's current state; nothing when the handle is gone.
void run_startup_refresh(const std::weak_ptr<SessionHandle>& weak);

// Geometry, then the tool pool (read again only when the set of referenced
// preset ids changed; a failed read is an empty list), then posts
// apply_session_refresh to the GUI executor.
void refresh_session(const std::shared_ptr<SessionHandle>& handle, project::SharedState snapshot,
                     std::optional<records::UndoStateDto> undo_state, lib_ui_kit::Task completion);

// Every path's segments for the parts given: a part whose modifier chain
// (labels aside) and path (names aside) are unchanged since the last pass
// reuses its segments; other paths take their part's answer, read at most
// once per part. A path of a failed read, or missing from its answer, gets
// no entry and is read again next pass. Holds the memory's lock throughout.
SegmentMap load_part_geometry(SessionHandle::GeometryMemory& memory,
                              std::span<const project::PartHandle> parts,
                              std::string_view project_id, const rest::ApiClient& client);

// On the GUI thread: a refresh older than the last applied one is dropped
// whole; otherwise the tool pool, the snapshot's lists and values, the
// published geometry and (when none is held yet) the undo state. The
// completion runs in every case, once.
void apply_session_refresh(SessionRefresh refresh);

// The tool pool's lists brought in line with fresh copies, by id.
void sync_tool_pool(lib_ui_kit::ObservableList<records::ToolPresetDto>& tool_presets,
                    lib_ui_kit::ObservableList<records::ToolDto>& tools,
                    std::span<const records::ToolPresetDto> presets,
                    std::span<const records::ToolDto> fresh_tools);

// The handle's parts, operations and groups reconciled with the state, then
// `dirty`, `name` and `project`, then each selection cleared when its item
// is gone (after all three lists are current).
void apply_project_snapshot(SessionHandle& handle, const project::ReplicaState& state);

// The part's modifier layers from the top down to the bare part, equal when
// of the same length and equal layer by layer, labels aside.
bool same_modifier_chain(const records::PartDto& a, const records::PartDto& b);
// Equal on everything but `name`, down through `base`.
bool same_path_ignoring_name(const records::PathDto& a, const records::PathDto& b);

}  // namespace velloran_ui_session::handle
