/*
 * Loads what a snapshot needs beyond its own records and applies the result to the handle's
 * observables. refresh_session does the blocking part: it gathers path geometry and the tool pool,
 * reusing what earlier passes remembered, then posts a SessionRefresh to the UI executor. There
 * apply_session_refresh compares revisions, reconciles the lists, swaps in the geometry and runs
 * the completion. The geometry memory, the tool pool, the applied revision and the path map each
 * have their own mutex, as passes and readers may meet on different threads.
 */
#include "velloran_ui_session/refresh.hpp"

#include <map>

#include "velloran_client/records/path_geometry.hpp"
#include "velloran_client/records/undo_state.hpp"
#include "velloran_client/rest/library.hpp"
#include "velloran_client/rest/parts.hpp"
#include "velloran_ui_session/compare.hpp"

namespace velloran_ui_session::handle {

namespace {

// GET of `path` read as one T; none on any failure (the refresh's reads
// fall back silently and a later pass tries again).
template <class T>
std::optional<T> read_quietly(const rest::ApiClient& client, const std::string& path) {
    auto record = rest::get_record<T>(client, path);
    if (!record)
        return std::nullopt;
    return std::move(*record);
}

// The part's geometry answer: path id to segments, or none on any failure
// (an empty 2xx body among them).
std::optional<std::map<std::string, Segments>> read_part_geometry(const rest::ApiClient& client,
                                                                  std::string_view project_id,
                                                                  std::string_view part_id) {
    auto response = rest::send_get(client, rest::part_path(project_id, part_id) + "/geometry");
    if (!response || !rest::is_success(response->status) || response->body.empty())
        return std::nullopt;
    auto value = records::read_json_text(response->body);
    if (!value || !value->is_object())
        return std::nullopt;
    std::map<std::string, Segments> out;
    for (const auto& [path_id, entry] : value->items()) {
        auto geometry = records::read_value<records::PathGeometryDto>(entry);
        // One unreadable entry discards the whole answer, so the caller never works with a part's
        // geometry that is silently incomplete.
        if (!geometry)
            return std::nullopt;
        out.emplace(path_id, std::move(geometry->segments));
    }
    return out;
}

// Two missing modifiers count as equal, one missing does not. A field left out of this comparison
// would let stale geometry be reused when it changes.
bool same_layer(const std::optional<records::PartModifierDto>& a,
                const std::optional<records::PartModifierDto>& b) {
    if (!a || !b)
        return !a && !b;
    return a->type == b->type && a->enabled == b->enabled && a->translate_x == b->translate_x &&
           a->translate_y == b->translate_y && a->scale == b->scale && a->rotation == b->rotation &&
           a->pivot == b->pivot && a->axis == b->axis;
}

// A set, so duplicates and the order of operations play no part when refresh_session compares it
// with the last one.
std::set<std::string> referenced_presets(const project::ReplicaState& state) {
    std::set<std::string> out;
    for (const auto& operation : state.operations) {
        if (operation->tool_preset_id)
            out.insert(*operation->tool_preset_id);
    }
    for (const auto& group : state.groups) {
        if (group.tool_preset_id)
            out.insert(*group.tool_preset_id);
    }
    return out;
}

}  // namespace

// Walks both base chains in step and compares layer by layer. With two layers against three, the
// loop ends after two equal steps with one side left over, and the result is false.
bool same_modifier_chain(const records::PartDto& a, const records::PartDto& b) {
    const records::PartDto* x = &a;
    const records::PartDto* y = &b;
    while (x && y) {
        if (!same_layer(x->modifier, y->modifier))
            return false;
        x = x->base ? &*x->base : nullptr;
        y = y->base ? &*y->base : nullptr;
    }
    return !x && !y;
}

// The name is left out on purpose of reuse: a renamed path keeps its remembered segments and costs
// no read. The base paths are compared the same way down to the end, and chains of different depth
// are unequal.
bool same_path_ignoring_name(const records::PathDto& a, const records::PathDto& b) {
    if (a.id != b.id || a.closed != b.closed || a.attributes != b.attributes ||
        a.modifier != b.modifier || a.direction != b.direction || a.length != b.length)
        return false;
    if (!a.base || !b.base)
        return !a.base && !b.base;
    return same_path_ignoring_name(*a.base, *b.base);
}

// Returns the segments of the paths in the given parts, taken from memory where nothing that
// shapes them has changed and read from the server otherwise. A path whose segments cannot be had
// is missing from the result.
SegmentMap load_part_geometry(SessionHandle::GeometryMemory& memory,
                              std::span<const project::PartHandle> parts,
                              std::string_view project_id, const rest::ApiClient& client) {
    // Held through the reads as well, so passes run one after the other and each compares with the
    // complete memory of the one before.
    std::lock_guard lock(memory.mutex);
    SegmentMap result;
    for (const project::PartHandle& part : parts) {
        const auto remembered = memory.parts.find(part->part.id);
        // A changed modifier chain rules out reuse for all paths of the part, even for those whose
        // own records are equal.
        const bool unchanged = remembered != memory.parts.end() &&
                               same_modifier_chain(remembered->second.part, part->part);
        // Read at most once per part per pass, on the first path that needs it.
        bool read = false;
        std::optional<std::map<std::string, Segments>> answer;
        for (const records::PathDto& path : part->paths) {
            if (unchanged && !memory.segments.empty()) {
                const auto& old_paths = remembered->second.paths;
                const auto old_path =
                    std::find_if(old_paths.begin(), old_paths.end(),
                                 [&](const records::PathDto& p) { return p.id == path.id; });
                const auto old_segments = memory.segments.find(path.id);
                // Reuse needs three things: the path was there in the last pass, it is equal but
                // for its name, and its segments were loaded then. After a failed read the last
                // one is missing, so the next pass asks again.
                if (old_path != old_paths.end() && same_path_ignoring_name(*old_path, path) &&
                    old_segments != memory.segments.end()) {
                    result.insert_or_assign(path.id, old_segments->second);
                    continue;
                }
            }
            if (!read) {
                // The flag is set whatever the outcome, so a failed read is not repeated for each
                // further path of the part. With five changed paths there is one request, not
                // five.
                answer = read_part_geometry(client, project_id, part->part.id);
                read = true;
            }
            if (!answer)
                continue;
            const auto entry = answer->find(path.id);
            if (entry != answer->end())
                result.insert_or_assign(path.id, entry->second);
        }
    }
    // The memory is rebuilt from this pass alone, so parts and paths that are gone drop out. This
    // has to wait until the loop is done, because the loop still looks into the old entries.
    memory.parts.clear();
    for (const project::PartHandle& part : parts)
        memory.parts.insert_or_assign(part->part.id, *part);
    memory.segments = result;
    return result;
}

// First fill of the handle, made without waiting for an event. It blocks on the server, so it
// belongs on the background executor.
void run_startup_refresh(const std::weak_ptr<SessionHandle>& weak) {
    auto handle = weak.lock();
    if (!handle)
        return;
    const SessionCore& core = handle->core();
    std::optional<records::UndoStateDto> undo =
        read_quietly<records::UndoStateDto>(*core.client, "/projects/" + core.project_id + "/undo");
    // Taken after the undo read, so changes that reached the replica during that request are
    // already in it.
    project::SharedState snapshot = core.replica.core->current_state();
    refresh_session(handle, std::move(snapshot), std::move(undo), [] {});
}

// Blocks on network reads in the calling thread and leaves the observables to the task it posts.
// That task holds the handle strongly, so the handle lives until the refresh has been applied or
// discarded.
void refresh_session(const std::shared_ptr<SessionHandle>& handle, project::SharedState snapshot,
                     std::optional<records::UndoStateDto> undo_state, lib_ui_kit::Task completion) {
    const SessionCore& core = handle->core();
    SegmentMap geometry = load_part_geometry(handle->geometry_memory, snapshot->parts.handles(),
                                             core.project_id, *core.client);
    std::set<std::string> preset_ids = referenced_presets(*snapshot);
    SessionRefresh refresh;
    {
        SessionHandle::ToolPool& pool = handle->tool_pool;
        std::lock_guard lock(pool.mutex);
        // The first pass always reads, since no recorded set differs from an empty one. After
        // that, going from presets {a, b} to {a, c} reads again, while another operation using a
        // does not.
        if (!pool.preset_ids || *pool.preset_ids != preset_ids) {
            auto presets = rest::fetch_project_tool_presets(*core.client, core.project_id);
            auto tools = rest::fetch_project_tools(*core.client, core.project_id);
            pool.tool_presets =
                presets ? std::move(*presets) : std::vector<records::ToolPresetDto>();
            pool.tools = tools ? std::move(*tools) : std::vector<records::ToolDto>();
            // Recorded after a failed read too: an unchanged set reads nothing.
            pool.preset_ids = std::move(preset_ids);
        }
        refresh.tool_presets = pool.tool_presets;
        refresh.tools = pool.tools;
    }
    refresh.undo_state = std::move(undo_state);
    refresh.handle = handle;
    // Moved last of its uses: the geometry and the preset ids above were read from the snapshot
    // while this function still held it.
    refresh.snapshot = std::move(snapshot);
    refresh.path_geometry = std::move(geometry);
    refresh.completion = std::move(completion);
    handle->ui_executor(
        [refresh = std::move(refresh)]() mutable { apply_session_refresh(std::move(refresh)); });
}

// Applies a loaded refresh, or skips it when a newer one came first. It writes the observables, so
// it is meant to run on the UI executor.
void apply_session_refresh(SessionRefresh refresh) {
    SessionHandle& handle = *refresh.handle;
    bool apply = true;
    {
        std::lock_guard lock(handle.applied_revision.mutex);
        // Strictly older revisions are skipped. After 5, a refresh with 4 changes nothing, while
        // another with 5 is applied again, since its geometry or tools may be newer than its
        // revision tells.
        if (refresh.snapshot->revision() < handle.applied_revision.revision) {
            apply = false;
        } else {
            handle.applied_revision.revision = refresh.snapshot->revision();
        }
    }
    if (apply) {
        sync_tool_pool(*handle.tool_presets, *handle.tools, refresh.tool_presets, refresh.tools);
        apply_project_snapshot(handle, *refresh.snapshot);
        {
            std::lock_guard lock(handle.path_geometry.mutex);
            handle.path_geometry.map = std::move(refresh.path_geometry);
        }
        // The value read at startup fills a gap and no more: if an undo event has already set the
        // observable, that one is newer and stays.
        if (refresh.undo_state && !handle.undo_state->get())
            handle.undo_state->set(std::move(refresh.undo_state));
    }
    // Runs for a skipped refresh too; otherwise the debouncer's pending count would not return to
    // 0.
    if (refresh.completion)
        refresh.completion();
}

// Matches items by key and uses the comparison functions to tell changed ones from equal ones.
// Both tool pool paths end here, so they treat the lists alike.
void sync_tool_pool(lib_ui_kit::ObservableList<records::ToolPresetDto>& tool_presets,
                    lib_ui_kit::ObservableList<records::ToolDto>& tools,
                    std::span<const records::ToolPresetDto> presets,
                    std::span<const records::ToolDto> fresh_tools) {
    tool_presets.reconcile(
        presets, [](const records::ToolPresetDto& p) { return key_of(p); }, same_tool_preset);
    tools.reconcile(
        fresh_tools, [](const records::ToolDto& t) { return key_of(t); }, same_tool);
}

namespace {

// Clears a selection whose item is no longer in the list. Nothing is set when the item is still
// there, so a valid selection causes no notification.
template <class T>
void prune_selection(lib_ui_kit::Observable<std::optional<std::string>>& selection,
                     const lib_ui_kit::ObservableList<T>& list) {
    const std::optional<std::string> selected = selection.get();
    if (!selected)
        return;
    for (const T& item : list.items()) {
        if (key_of(item) == *selected)
            return;
    }
    selection.set(std::nullopt);
}

// The handles' records, copied for reconcile.
template <class T>
std::vector<T> copies(const project::SharedList<T>& list) {
    std::vector<T> out;
    out.reserve(list.size());
    for (const auto& item : list)
        out.push_back(*item);
    return out;
}

}  // namespace

// Carries the snapshot's records into the observables. Parts and operations are shared handles and
// are copied into plain records first; groups are stored as records and go in directly.
void apply_project_snapshot(SessionHandle& handle, const project::ReplicaState& state) {
    const auto parts = copies(state.parts);
    handle.parts->reconcile(
        std::span<const records::PartStateDto>(parts),
        [](const records::PartStateDto& p) { return key_of(p); }, same_part_state);
    const auto operations = copies(state.operations);
    handle.operations->reconcile(
        std::span<const records::OperationDto>(operations),
        [](const records::OperationDto& o) { return key_of(o); }, same_operation);
    handle.groups->reconcile(
        std::span<const records::GroupDto>(state.groups),
        [](const records::GroupDto& g) { return key_of(g); }, same_group);
    handle.dirty->set(state.project.dirty);
    handle.name->set(state.project.name);
    handle.project->set(state.project);
    // Must follow the reconciles, because each selection is checked against the list as it now
    // stands.
    prune_selection(*handle.selected_part, *handle.parts);
    prune_selection(*handle.selected_operation, *handle.operations);
    prune_selection(*handle.selected_group, *handle.groups);
}

}  // namespace velloran_ui_session::handle
