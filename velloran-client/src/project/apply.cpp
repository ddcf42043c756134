// The replica thread's application of project events: the revision rules,
// the created-entity log, the routing of an event to the reducer of its type
// on a working copy, and the commit. A working copy shares every part and
// operation record with the current state until a reducer replaces one, so
// an event copies only what it changes; the current state is never touched.

#include <algorithm>
#include <cstdint>
#include <expected>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "lib_base/log.hpp"
#include "velloran_client/project/replica.hpp"
#include "velloran_client/records/part.hpp"
#include "velloran_client/records/path.hpp"
#include "velloran_client/reducer/operation.hpp"
#include "velloran_client/reducer/payload.hpp"
#include "velloran_client/reducer/setup.hpp"

namespace velloran_client::project {

namespace {

constexpr std::string_view kLogTarget = "velloran_client::project::replica";

using records::JsonValue;
using reducer::payload_member;
using reducer::value_as_text;
using Reduced = std::expected<void, std::string>;

// Returns the unexpected wrapper itself, so functions with different result types can return it
// directly.
std::unexpected<std::string> malformed(std::string_view label, const records::ReadError& error) {
    return std::unexpected("malformed event payload for " + std::string(label) + ": " +
                           error.message);
}

// The member as text, or the failure naming it when it is absent.
std::expected<std::string, std::string> required_text(const JsonValue& data, std::string_view key) {
    if (!data.is_object() || !data.contains(key)) {
        return std::unexpected("event payload has no " + std::string(key));
    }
    return value_as_text(data.at(std::string(key)));
}

// Replaces every part whose id is `part_id` by an edited copy.
template <class Edit>
void edit_parts(ReplicaState& copy, std::string_view part_id, Edit&& edit) {
    for (size_t i = 0; i < copy.parts.size(); ++i) {
        if (copy.parts[i]->part.id == part_id) {
            // The search above reads without edit(), so the working copy's list is opened for
            // writing just when a part matches.
            PartHandle& handle = copy.parts.edit()[i];
            // The record is still shared with the current state, so it is copied, edited and then
            // swapped into the list. Editing it through the old handle would change a state that
            // readers hold.
            auto part = std::make_shared<records::PartStateDto>(*handle);
            edit(*part);
            handle = std::move(part);
        }
    }
}

// Reads a part with its paths. A payload without "paths" gives a part with an empty path list,
// while a "paths" member that cannot be read fails the whole event.
std::expected<records::PartStateDto, std::string> read_part_state_payload(const JsonValue& data) {
    auto part = records::read_part_value(payload_member(data, "part"));
    if (!part) {
        return malformed("PartDto", part.error());
    }
    records::PartStateDto out{std::move(*part), {}};
    const JsonValue& paths = payload_member(data, "paths");
    if (!data.is_object() || !data.contains("paths")) {
        return out;
    }
    auto read = records::read_path_list_value(paths);
    if (!read) {
        return malformed("PathDto", read.error());
    }
    out.paths = std::move(*read);
    return out;
}

// Handles one changed path, for the single event and for each entry of the list event. An unknown
// part or path changes nothing and still counts as success.
Reduced apply_path_changed(ReplicaState& copy, const JsonValue& change) {
    auto path = records::read_path_value(payload_member(change, "path"));
    if (!path) {
        return malformed("PathDto", path.error());
    }
    auto part_id = required_text(change, "part_id");
    if (!part_id) {
        return std::unexpected(std::move(part_id.error()));
    }
    edit_parts(copy, *part_id, [&](records::PartStateDto& part) {
        for (records::PathDto& existing : part.paths) {
            if (existing.id == path->id) {
                // Copied and not moved, because the edit may run for more than one match.
                existing = *path;
            }
        }
    });
    return {};
}

// The path-group edits: the group id and the edit's own keys first, then
// the part, so a payload lacking both reports the group's key.
Reduced apply_path_group_edit(
    ReplicaState& copy, const JsonValue& data,
    const std::function<void(std::vector<records::PathGroupDto>&)>& edit) {
    auto part_id = required_text(data, "part_id");
    if (!part_id) {
        return std::unexpected(std::move(part_id.error()));
    }
    reducer::apply_to_part_path_groups(copy.parts, *part_id, edit);
    return {};
}

// The key under which a path group's place is remembered: its part's id,
// "/" and its own id.
std::string path_group_key(const JsonValue& data, std::string_view group_id) {
    // Part "p1" and group "g2" give "p1/g2". Creation and deletion must build the same key, or a
    // group restored by an undo would not find its former place.
    const JsonValue& part = payload_member(data, "part_id");
    return (part.is_string() ? part.get<std::string>() : std::string()) + "/" +
           std::string(group_id);
}

// The setup keys, then the group and operation lists the server sends with
// a change of the two-sided setting.
Reduced apply_setup_event(ReplicaState& copy, const JsonValue& data) {
    if (auto applied = reducer::apply_setup_changed(copy.project, data); !applied) {
        return std::unexpected(std::move(applied.error().message));
    }
    // Each list is replaced as a whole when present and left alone when absent. A present but
    // empty list therefore clears it.
    if (reducer::has_member(data, "groups")) {
        auto groups =
            records::read_value<std::vector<records::GroupDto>>(payload_member(data, "groups"));
        if (!groups) {
            return malformed("GroupDto list", groups.error());
        }
        copy.groups = std::move(*groups);
    }
    if (reducer::has_member(data, "operations")) {
        auto operations = records::read_value<std::vector<records::OperationDto>>(
            payload_member(data, "operations"));
        if (!operations) {
            return malformed("OperationDto list", operations.error());
        }
        std::vector<OperationHandle> handles;
        handles.reserve(operations->size());
        for (records::OperationDto& operation : *operations) {
            // Every operation gets a new record of its own, as the handles in the list point to
            // const records that are shared between states.
            handles.push_back(std::make_shared<const records::OperationDto>(std::move(operation)));
        }
        copy.operations = SharedList<records::OperationDto>(std::move(handles));
    }
    return {};
}

// The operation tree's events: offered to each reducer in turn until one
// takes the type.
Reduced reduce_operation_tree(ReplicaState& copy, std::string_view type, const JsonValue& data) {
    reducer::ReduceOutcome outcome = reducer::apply_operation_event(copy, type, data);
    if (std::holds_alternative<reducer::NotMine>(outcome)) {
        outcome = reducer::apply_operations_properties_changed(copy.operations, type, data);
    }
    if (std::holds_alternative<reducer::NotMine>(outcome)) {
        outcome = reducer::apply_group_event(copy, type, data);
    }
    // A type no reducer knows is an error on purpose: the caller then drops the event and
    // reconciles, instead of advancing the revision past a change it did not make.
    if (std::holds_alternative<reducer::NotMine>(outcome)) {
        return std::unexpected("unhandled event: " + std::string(type));
    }
    if (auto* failed = std::get_if<reducer::Failed>(&outcome)) {
        return std::unexpected(std::move(failed->error.message));
    }
    return {};
}

// Applies one event to the working copy. On failure the copy may be half changed, which does no
// harm because the caller discards it. Success without any change is also valid and lets the
// revision advance, so events about unknown parts do not cause a refetch.
Reduced reduce(ReplicaState& copy, const subscription::Event& event) {
    const std::string_view type = event.type;
    const JsonValue& data = event.data;
    if (type == "project.opened" || type == "project.closed") {
        const int64_t clients = reducer::value_as_integer(payload_member(data, "clients"));
        // A count that does not fit 32 bits becomes 0 instead of wrapping: 3'000'000'000 is above
        // the maximum 2'147'483'647 and gives 0.
        copy.project.clients = clients < std::numeric_limits<int32_t>::min() ||
                                       clients > std::numeric_limits<int32_t>::max()
                                   ? 0
                                   : static_cast<int32_t>(clients);
        return {};
    }
    if (type == "project.setup.changed") {
        return apply_setup_event(copy, data);
    }
    // Accepted without a change to the state. The revision still has to advance, or the next event
    // would look like a gap. The preset change also marks the operations for a check through
    // touches_operations.
    if (type == "project.undo.state.changed" || type == "project.tool_preset.changed") {
        return {};
    }
    if (type == "project.persistence.changed") {
        copy.project.dirty = reducer::value_as_flag(payload_member(data, "dirty"));
        const JsonValue& path = payload_member(data, "path");
        // A null path means the project has no file, which is kept distinct from a path with text.
        copy.project.path =
            path.is_null() ? std::nullopt : std::optional<std::string>(value_as_text(path));
        return {};
    }
    if (type == "part.imported") {
        auto part = read_part_state_payload(data);
        if (!part) {
            return std::unexpected(std::move(part.error()));
        }
        // Back in its former place when an undo brings a deleted part back.
        auto& parts = copy.parts.edit();
        const std::optional<size_t> place = copy.removed.take(part->part.id);
        // A part with no remembered place goes to the end. A remembered place is limited to the
        // current size: place 5 in a list of 3 inserts at 3, where the unlimited index would lie
        // outside the vector.
        const size_t at = std::min(place.value_or(parts.size()), parts.size());
        parts.insert(parts.begin() + static_cast<std::ptrdiff_t>(at),
                     std::make_shared<const records::PartStateDto>(std::move(*part)));
        return {};
    }
    if (type == "part.modifiers.changed") {
        auto part = read_part_state_payload(data);
        if (!part) {
            return std::unexpected(std::move(part.error()));
        }
        // Replaces the part in its position, so the order stays. If no part has the id, the event
        // is accepted without effect.
        for (size_t i = 0; i < copy.parts.size(); ++i) {
            if (copy.parts[i]->part.id == part->part.id) {
                copy.parts.edit()[i] =
                    std::make_shared<const records::PartStateDto>(std::move(*part));
                // The part has been moved into the list, so its id must not be compared again.
                break;
            }
        }
        return {};
    }
    if (type == "part.deleted") {
        auto part_id = required_text(data, "part_id");
        if (!part_id) {
            return std::unexpected(std::move(part_id.error()));
        }
        const auto found =
            std::find_if(copy.parts.begin(), copy.parts.end(),
                         [&](const PartHandle& p) { return p->part.id == *part_id; });
        if (copy.parts.end() != found) {
            // The index is taken before edit() and the erase, as either may invalidate `found`. It
            // is what part.imported uses to put the part back.
            copy.removed.remember(*part_id,
                                  static_cast<size_t>(std::distance(copy.parts.begin(), found)));
            std::erase_if(copy.parts.edit(),
                          [&](const PartHandle& p) { return p->part.id == *part_id; });
        }
        return {};
    }
    if (type == "path.renamed") {
        // All three keys are read before any edit, and the order decides which missing key is
        // reported.
        auto name = required_text(data, "name");
        if (!name) {
            return std::unexpected(std::move(name.error()));
        }
        auto part_id = required_text(data, "part_id");
        if (!part_id) {
            return std::unexpected(std::move(part_id.error()));
        }
        auto path_id = required_text(data, "path_id");
        if (!path_id) {
            return std::unexpected(std::move(path_id.error()));
        }
        edit_parts(copy, *part_id, [&](records::PartStateDto& part) {
            for (records::PathDto& path : part.paths) {
                if (path.id == *path_id) {
                    path.name = *name;
                }
            }
        });
        return {};
    }
    if (type == "path.modifier.changed") {
        return apply_path_changed(copy, data);
    }
    if (type == "paths.modifiers.changed") {
        const JsonValue& changes = payload_member(data, "changes");
        // A "changes" member that is no array is accepted as no change. The first bad entry fails
        // the event, and the entries applied before it are discarded along with the copy.
        if (changes.is_array()) {
            for (const JsonValue& change : changes) {
                if (auto applied = apply_path_changed(copy, change); !applied) {
                    return applied;
                }
            }
        }
        return {};
    }
    if (type == "path_group.created") {
        auto group = records::read_path_group_value(payload_member(data, "group"));
        if (!group) {
            return malformed("PathGroupDto", group.error());
        }
        // Built outside the edit because the key needs the payload's part id, while the edit sees
        // nothing but the group list.
        const std::string key = path_group_key(data, group->id);
        return apply_path_group_edit(copy, data, [&](std::vector<records::PathGroupDto>& groups) {
            const std::optional<size_t> place = copy.removed.take(key);
            // The same rule as for parts: the former place if one is remembered, limited to the
            // current size, and otherwise the end.
            const size_t at = std::min(place.value_or(groups.size()), groups.size());
            groups.insert(groups.begin() + static_cast<std::ptrdiff_t>(at), *group);
        });
    }
    if (type == "path_group.renamed") {
        auto group_id = required_text(data, "group_id");
        if (!group_id) {
            return std::unexpected(std::move(group_id.error()));
        }
        auto name = required_text(data, "name");
        if (!name) {
            return std::unexpected(std::move(name.error()));
        }
        return apply_path_group_edit(copy, data, [&](std::vector<records::PathGroupDto>& groups) {
            records::rename_path_group(groups, *group_id, *name);
        });
    }
    if (type == "path_group.deleted") {
        auto group_id = required_text(data, "group_id");
        if (!group_id) {
            return std::unexpected(std::move(group_id.error()));
        }
        const std::string key = path_group_key(data, *group_id);
        return apply_path_group_edit(copy, data, [&](std::vector<records::PathGroupDto>& groups) {
            const auto found = std::ranges::find_if(
                groups, [&](const records::PathGroupDto& g) { return g.id == *group_id; });
            // The place is remembered before the removal, while the index still exists. A group
            // that is not found leaves no memory behind.
            if (found != groups.end()) {
                copy.removed.remember(key,
                                      static_cast<size_t>(std::distance(groups.begin(), found)));
            }
            records::remove_path_group(groups, *group_id);
        });
    }
    if (type == "path_group.changed") {
        auto group_id = required_text(data, "group_id");
        if (!group_id) {
            return std::unexpected(std::move(group_id.error()));
        }
        // The ids replace the group's membership as a whole, so the event carries the full list
        // and not a difference.
        const std::vector<std::string> path_ids =
            reducer::read_id_list(payload_member(data, "path_ids"));
        return apply_path_group_edit(copy, data, [&](std::vector<records::PathGroupDto>& groups) {
            records::set_path_group_members(groups, *group_id, path_ids);
        });
    }
    // Everything not handled above is tried as an operation or group event, and fails there if
    // nobody takes it.
    return reduce_operation_tree(copy, type, data);
}

// The id a creating event records, when it names one.
std::optional<std::string> created_id(const subscription::Event& event) {
    // Imported parts name their id directly in the payload, while groups and operations carry it
    // inside the created record. Other types leave the pointer null and yield no id.
    const JsonValue* value = nullptr;
    if (event.type == "part.imported") {
        value = &payload_member(event.data, "part_id");
    } else if (event.type == "group.created" || event.type == "path_group.created") {
        value = &payload_member(payload_member(event.data, "group"), "id");
    } else if (event.type == "operation.created" || event.type == "operation.duplicated") {
        value = &payload_member(payload_member(event.data, "operation"), "id");
    }
    if (value == nullptr || value->is_null()) {
        return std::nullopt;
    }
    return value_as_text(*value);
}

// Whether an operation holds a path of the part: its edge or an island,
// which the server drops with the part.
bool refers_to_part(const records::OperationDto& operation, std::string_view part_id) {
    // The edge is optional and tested first; the islands are then searched until one lies on the
    // part.
    const auto on_part = [&](const records::PathRefDto& ref) { return ref.part_id == part_id; };
    return (operation.edge && on_part(*operation.edge)) ||
           std::ranges::any_of(operation.islands, on_part);
}

// Whether the operations' server-computed values may now differ from what
// the event carries, so that the watchdog refetches them. Beyond the events
// that change an operation's own settings: a new operation changes the
// validation of the others beside it, a setup change that does not bring
// the operations (the stock) the depths measured from the stock, and a deleted part the edges and
// islands the operations held on its paths.
bool touches_operations(std::string_view type, const ReplicaState& state, const JsonValue& data) {
    if (type == "group.deleted" || type == "operation.group.changed" ||
        type == "group.properties.changed" || type == "operation.enabled.changed" ||
        type == "operation.selector.changed" || type == "project.tool_preset.changed" ||
        type == "operation.tool_preset.changed" || type == "operation.created" ||
        type == "operation.duplicated") {
        return true;
    }
    if (type == "project.setup.changed") {
        // When the event brings the operations, their computed values arrive with it and no
        // refetch is needed.
        return !reducer::has_member(data, "operations");
    }
    if (type == "part.imported" || type == "part.deleted") {
        const JsonValue& part = payload_member(data, "part_id");
        const std::string part_id = part.is_string() ? part.get<std::string>() : std::string();
        for (const OperationHandle& operation : state.operations) {
            // Operations with matched paths may match differently after any import or deletion, so
            // one of them is enough. Direct references matter for a deletion alone.
            if (operation->matched_paths ||
                (type == "part.deleted" && refers_to_part(*operation, part_id))) {
                return true;
            }
        }
    }
    return false;
}

// Whether the parts' server-computed values (their bounds) may now differ
// from what the event carries: a path's modifier (a dogbone, an offset)
// reshapes its part, and the event carries the path alone.
bool touches_parts(std::string_view type) {
    return type == "path.modifier.changed" || type == "paths.modifiers.changed";
}

}  // namespace

// The single entry point for stream items. Jobs go straight to the notify queue; project events
// pass the revision test, are reduced on a copy and are committed under state_mutex. What must
// follow is collected in flags and done after the lock is released, so a reconcile does not run
// with the state locked.
void apply_project_event(ReplicaCore& core, subscription::StreamItem item) {
    if (auto* job = std::get_if<subscription::JobEvent>(&item)) {
        // Job events take no part in the revision rules, so they need no lock and are never
        // dropped as already seen.
        push_notify_message(*core.hub.object, notify::Job{std::move(*job)});
        return;
    }
    auto* event = std::get_if<subscription::Event>(&item);
    if (event == nullptr) {
        return;
    }
    const int64_t r = event->revision;
    const bool snapshot = event->type == "project.snapshot";
    bool reconcile = false;
    bool committed = false;
    bool refresh_parts = false;
    {
        std::lock_guard lock(core.state_mutex);
        // Recorded before the revision test: a lookup finds the entity even
        // when its event turns out to be already seen.
        if (auto id = created_id(*event)) {
            core.created.insert_or_assign(r, std::move(*id));
        }
        // The highest revision seen, kept even if the event is then skipped, found to follow a gap
        // or dropped. It can therefore run ahead of the state's own revision until a reconcile
        // catches up.
        if (r > core.applied_revision) {
            core.applied_revision = r;
        }
        core.changed.notify_all();

        // With the state at 7, an event at 7 or below is already contained and ignored, 8 is
        // applied, and 9 shows that 8 was missed. A snapshot skips both tests because it replaces
        // the state whole.
        const int64_t s = core.state->revision();
        if (!snapshot && r <= s) {
            return;
        }
        if (!snapshot && r > s + 1) {
            lib_base::log::warn(kLogTarget,
                                "gap in event stream for project {}: have rev {}, got {} ({}), "
                                "reconciling",
                                core.project_id, s, r, event->type);
            reconcile = true;
        } else {
            // Decided before the reduction, against the state that still holds a deleted part's
            // references, and before the event is moved into the notification.
            const bool touches = touches_operations(event->type, *core.state, event->data);
            const bool reshapes = touches_parts(event->type);
            std::expected<ReplicaState, std::string> candidate;
            if (snapshot) {
                auto read =
                    records::read_project_state_value(payload_member(event->data, "project"));
                if (read) {
                    candidate = ReplicaState::from_dto(std::move(*read));
                    // A snapshot from the server has no memory of deleted places, so it is carried
                    // over; otherwise an undo after a snapshot would append the part at the end.
                    candidate->removed = core.state->removed;
                } else {
                    candidate = malformed("ProjectStateDto", read.error());
                }
            } else {
                // A cheap copy, since the records are shared until a reducer replaces one.
                ReplicaState copy = *core.state;
                if (auto reduced = reduce(copy, *event); reduced) {
                    // Set after the reduction has succeeded, so a state never claims a revision
                    // whose change it lacks. A snapshot keeps the revision it was read with.
                    copy.project.revision = r;
                    candidate = std::move(copy);
                } else {
                    candidate = std::unexpected(std::move(reduced.error()));
                }
            }
            if (candidate) {
                // Done once here for snapshots and single events alike, so the reducers need not
                // keep the groups' child lists in step themselves.
                rebuild_group_children(*candidate);
                auto next = std::make_shared<const ReplicaState>(std::move(*candidate));
                if (touches) {
                    // Set but never cleared here, so a check requested by an earlier event stays
                    // pending through later ones that do not ask for it.
                    core.watchdog.object->ops_check_pending.store(true);
                }
                core.state = next;
                // Queued while the lock is held, so notifications enter the queue in commit order.
                // The message holds the state that belongs to its event.
                push_notify_message(*core.hub.object,
                                    notify::Event{std::move(next), std::move(*event)});
                core.changed.notify_all();
                committed = true;
                refresh_parts = reshapes;
            } else {
                lib_base::log::warn(kLogTarget,
                                    "dropping unmodelable event {} on project {}, reconciling: {}",
                                    event->type, core.project_id, candidate.error());
                // The current state is left as it was, and the reconcile brings the server's
                // version in place of the event that could not be applied.
                reconcile = true;
            }
        }
    }
    // Exactly one follow-up is chosen. A gap or failed event comes first, then reshaped parts, and
    // a plain commit just schedules a later check. An event already seen returned above and
    // schedules nothing.
    Watchdog& watchdog = *core.watchdog.object;
    if (reconcile) {
        reconcile_project(watchdog, core);
    } else if (refresh_parts) {
        // The server already stands at this revision, so a probe would find
        // nothing to fetch: the pending operations check skips it, and the
        // state read at the same revision is taken for its computed values.
        watchdog.ops_check_pending.store(true);
        reconcile_project(watchdog, core);
    } else if (committed) {
        // A pending operations check uses the short delay, even if an earlier event asked for it;
        // otherwise the next check comes after the watchdog's normal period.
        schedule_reconcile(watchdog, watchdog.ops_check_pending.load()
                                         ? std::optional<Duration>(kOperationsCheckDelay)
                                         : watchdog.period());
    }
}

// Feeds stream items to apply_project_event one at a time, so events are applied in arrival order.
// The shared pointer keeps the core alive while the loop runs.
void replica_thread_loop(const std::shared_ptr<ReplicaCore>& core) {
    for (;;) {
        subscription::StreamItem item = core->subscription->take_item();
        if (std::holds_alternative<subscription::Closed>(item)) {
            return;
        }
        if (std::holds_alternative<subscription::Reconnected>(item)) {
            // A reconnect alone does not refetch at once. If the next event skips revisions, the
            // gap test reconciles immediately; if none comes, the scheduled check covers it.
            schedule_reconcile(*core->watchdog.object, core->watchdog.object->period());
            continue;
        }
        // Tested after the blocking take, so an item that arrives while the replica is being
        // closed is discarded and not applied.
        if (core->closed.load()) {
            return;
        }
        apply_project_event(*core, std::move(item));
    }
}

}  // namespace velloran_client::project
