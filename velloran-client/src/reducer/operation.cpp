// The operation events. The tree is only each record's parent link and the
// list order, which is also the order of siblings, so placing and reordering
// keep every subtree contiguous behind its root.

#include "velloran_client/reducer/operation.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "velloran_client/reducer/payload.hpp"

namespace velloran_client::reducer {

namespace {

using records::OperationDto;
using Index = std::unordered_map<std::string_view, const OperationDto*>;

Failed failed(ReduceError error) {
    return Failed{std::move(error)};
}

// Turns the error-or-nothing result of a helper into the outcome type that the event functions
// return.
ReduceOutcome outcome(Reduced<> result) {
    if (!result) {
        return failed(std::move(result.error()));
    }
    return Applied{};
}

// The parent a record names, followed through the index; null at a root or
// at a parent that names no record.
const OperationDto* parent_of(const OperationDto& record, const Index& index) {
    if (!record.parent_group_id) {
        return nullptr;
    }
    const auto found = index.find(*record.parent_group_id);
    return found == index.end() ? nullptr : found->second;
}

// "operation_order.changed" inside group G: the listed children of G move
// with their subtrees, as one run in the listed order, where the first of
// them stood.
void reorder_children(OperationList& operations, std::string_view group,
                      const std::vector<std::string>& order) {
    // With no ids listed there is no child to move, so the index is not built.
    if (order.empty()) {
        return;
    }
    // The index, the keys and the buckets all refer to ids or records owned by the current
    // handles. The list is therefore left alone until the new order is complete, and replaced in
    // one step at the end.
    const Index index = index_operations_by_id(operations.handles());
    const std::unordered_set<std::string_view> listed(order.begin(), order.end());
    // Each record's key: the listed direct child of G whose subtree holds it.
    const auto key_of = [&](const OperationDto& record) -> std::optional<std::string_view> {
        const OperationDto* current = &record;
        // The walk is bounded by the list size, so parent links that form a cycle end with no key
        // instead of looping forever.
        for (size_t step = 0; step <= operations.size() && current != nullptr; ++step) {
            if (!current->parent_group_id) {
                return std::nullopt;
            }
            // Tested on the record itself before climbing. With A a listed child of G and B inside
            // A, B's parent is A, so the walk moves up to A, finds G as its parent and returns A:
            // B travels with A. An unlisted child of G gives no key, and neither does its subtree
            // unless G turns up nearer to the record.
            if (*current->parent_group_id == group) {
                if (!listed.contains(current->id)) {
                    return std::nullopt;
                }
                return std::string_view(current->id);
            }
            current = parent_of(*current, index);
        }
        return std::nullopt;
    };
    // Slot i belongs to operation i. The second loop below relies on this pairing, so exactly one
    // key is pushed per operation, empty or not.
    std::vector<std::optional<std::string_view>> keys;
    keys.reserve(operations.size());
    std::unordered_map<std::string_view, std::vector<OperationHandle>> buckets;
    for (const OperationHandle& operation : operations) {
        keys.push_back(key_of(*operation));
        if (keys.back()) {
            // Filled in list order, so a parent that stands before its descendants still does so
            // after the move.
            buckets[*keys.back()].push_back(operation);
        }
    }
    // None of the listed ids is a child of this group, so the list stays as it is and edit() is
    // not called.
    if (buckets.empty()) {
        return;
    }
    std::vector<OperationHandle> out;
    out.reserve(operations.size());
    bool emitted = false;
    // Records without a key keep their relative order, and the whole run goes in at the first
    // keyed one. For G, A, B, C with order [C, A]: G is copied, A triggers the run C, A, then B is
    // copied and C is skipped, giving G, C, A, B.
    for (size_t i = 0; i < operations.size(); ++i) {
        if (!keys[i]) {
            out.push_back(operations[i]);
            continue;
        }
        if (emitted) {
            continue;
        }
        emitted = true;
        // A bucket's key is one of the listed ids, so this loop empties all buckets and no record
        // is lost. Listed ids without a bucket are passed over.
        for (const std::string& id : order) {
            const auto bucket = buckets.find(id);
            if (bucket == buckets.end()) {
                continue;
            }
            for (OperationHandle& handle : bucket->second) {
                out.push_back(std::move(handle));
            }
            // The handles were moved out above. Erasing the bucket makes a repeated id in `order`
            // find nothing, instead of appending empty handles.
            buckets.erase(bucket);
        }
    }
    operations.edit() = std::move(out);
}

// "operation_order.changed" at the top level: the listed roots first, in
// their order, each with its whole subtree; then the other roots in their
// order of first appearance. Every subtree ends up contiguous.
void reorder_roots(OperationList& operations, const std::vector<std::string>& order) {
    const Index index = index_operations_by_id(operations.handles());
    // Climbs to the topmost record that can be reached. A record whose parent id names nothing
    // counts as a root itself, so it is kept and can be ordered like one.
    const auto root_of = [&](const OperationDto& record) -> std::string_view {
        const OperationDto* current = &record;
        // The step limit ends the climb when parent links form a cycle; the record reached by then
        // serves as the root.
        for (size_t step = 0; step < operations.size(); ++step) {
            const OperationDto* parent = parent_of(*current, index);
            if (parent == nullptr) {
                break;
            }
            current = parent;
        }
        return current->id;
    };
    // The vector keeps the roots in order of first appearance, which the final loop needs, while
    // bucket_of finds a root's slot by id.
    std::vector<std::pair<std::string_view, std::vector<OperationHandle>>> buckets;
    std::unordered_map<std::string_view, size_t> bucket_of;
    for (const OperationHandle& operation : operations) {
        const std::string_view root = root_of(*operation);
        // buckets.size() is the slot a new root is about to get, so the number stored here has to
        // be followed at once by the emplace_back below.
        auto [found, added] = bucket_of.try_emplace(root, buckets.size());
        if (added) {
            buckets.emplace_back(root, std::vector<OperationHandle>{});
        }
        buckets[found->second].second.push_back(operation);
    }
    std::vector<OperationHandle> out;
    out.reserve(operations.size());
    std::vector<bool> taken(buckets.size(), false);
    // Appends a subtree at most once. Its handles are moved out, so a second pass over the same
    // bucket, from a repeated id or from the final loop, would append empty handles.
    const auto take = [&](size_t b) {
        if (taken[b]) {
            return;
        }
        taken[b] = true;
        for (OperationHandle& handle : buckets[b].second) {
            out.push_back(std::move(handle));
        }
    };
    // An id that is unknown or not a root has no bucket and is ignored. With roots A (child A1), B
    // and C and the order [C], C is taken first and the loop after this one adds A, A1 and B,
    // giving C, A, A1, B.
    for (const std::string& id : order) {
        if (const auto found = bucket_of.find(id); found != bucket_of.end()) {
            take(found->second);
        }
    }
    for (size_t b = 0; b < buckets.size(); ++b) {
        take(b);
    }
    operations.edit() = std::move(out);
}

// An optional record member: absent or null clears, anything else is read
// by `read` and fails naming `record`.
template <class T>
Reduced<std::optional<T>> optional_record(const JsonValue& payload, std::string_view key,
                                          std::string_view record) {
    const JsonValue& value = payload_member(payload, key);
    if (value.is_null()) {
        return std::optional<T>();
    }
    auto read = records::read_value<T>(value);
    if (!read) {
        return std::unexpected(malformed(record, read.error().message));
    }
    return std::optional<T>(std::move(*read));
}

// The change one field event makes to its record (found by
// "operation_id"); the effective-flag map of "operation.enabled.changed"
// and the "resolved" of "operation.group.changed" are applied apart.
Reduced<> change_field(OperationDto& record, std::string_view type, const JsonValue& payload) {
    // Values whose reading can fail are read into a local and assigned after the check, so a
    // malformed member leaves its own field unchanged. The flags are read leniently and cannot
    // fail.
    if (type == "operation.renamed") {
        auto name = required_text(payload, "name");
        if (!name) {
            return std::unexpected(std::move(name.error()));
        }
        record.name = std::move(*name);
    } else if (type == "operation.enabled.changed") {
        record.enabled = value_as_flag(payload_member(payload, "enabled"));
    } else if (type == "operation.surface.changed") {
        record.surface_attached = value_as_flag(payload_member(payload, "surface_attached"));
    } else if (type == "operation.image.changed") {
        record.image_attached = value_as_flag(payload_member(payload, "image_attached"));
    } else if (type == "operation.properties.changed") {
        // The same reader serves each entry of "operations.properties.changed", so a change to it
        // affects the single and the batch event alike.
        auto applied = records::apply_operation_properties_event(record, payload);
        if (!applied) {
            return std::unexpected(
                ReduceError{ReduceErrorKind::Malformed, fmt_client_error(applied.error())});
        }
    } else if (type == "operation.entry_point.changed") {
        const JsonValue& value = payload_member(payload, "entry_point");
        // payload_member gives null for an absent key as well, so leaving out `entry_point` clears
        // it just as an explicit null does.
        if (value.is_null()) {
            record.entry_point.reset();
        } else {
            auto point = records::decode_vec3_payload(value);
            if (!point) {
                return std::unexpected(ReduceError{ReduceErrorKind::Malformed, point.error()});
            }
            record.entry_point = *point;
        }
    } else if (type == "operation.entry_strategy.changed") {
        const JsonValue& value = payload_member(payload, "op_entry_strategy");
        if (value.is_null()) {
            record.op_entry_strategy.reset();
        } else {
            auto strategy = read_entry_strategy_value(value);
            if (!strategy) {
                return std::unexpected(std::move(strategy.error()));
            }
            record.op_entry_strategy = std::move(*strategy);
        }
    } else if (type == "operation.tool_preset.changed") {
        const JsonValue& id = payload_member(payload, "tool_preset_id");
        // The preset id is written on every such event, and a missing one clears it.
        record.tool_preset_id =
            id.is_null() ? std::nullopt : std::optional<std::string>(value_as_text(id));
        // Unlike the id, `resolved` is optional: when it is absent or not an object, the record
        // keeps its present map. When given, it replaces the map whole, with no merging of keys.
        if (const JsonValue& resolved = payload_member(payload, "resolved"); resolved.is_object()) {
            auto map = records::read_payload_map(&resolved, "resolved");
            if (!map) {
                return std::unexpected(
                    ReduceError{ReduceErrorKind::Malformed, std::move(map.error())});
            }
            record.resolved = std::move(*map);
        }
    } else if (type == "operation.target.changed") {
        // Without `edge` in the payload the record's edge is cleared, while without `islands` the
        // record's islands are kept.
        auto edge = optional_record<records::PathRefDto>(payload, "edge", "PathRefDto");
        if (!edge) {
            return std::unexpected(std::move(edge.error()));
        }
        record.edge = std::move(*edge);
        // has_member is needed because payload_member would report an absent list and a null one
        // alike.
        if (has_member(payload, "islands")) {
            auto islands = records::read_value<std::vector<records::PathRefDto>>(
                payload_member(payload, "islands"));
            if (!islands) {
                return std::unexpected(malformed("PathRefDto", islands.error().message));
            }
            record.islands = std::move(*islands);
        }
    } else if (type == "operation.tabs.changed") {
        auto tabs = optional_record<records::TabsSpecDto>(payload, "tabs", "TabsSpecDto");
        if (!tabs) {
            return std::unexpected(std::move(tabs.error()));
        }
        record.tabs = std::move(*tabs);
    } else if (type == "operation.selector.changed") {
        auto selector =
            optional_record<records::PathSelectorDto>(payload, "selector", "PathSelectorDto");
        if (!selector) {
            return std::unexpected(std::move(selector.error()));
        }
        record.selector = std::move(*selector);
    } else {
        // Reached when kFieldEvents lists a type that has no branch above.
        return std::unexpected(
            ReduceError{ReduceErrorKind::Unhandled, "unhandled op field: " + std::string(type)});
    }
    return {};
}

// Has to match the branches of change_field. A type with a branch but no entry here would come
// back as NotMine, and one with an entry but no branch would fail as Unhandled once its record is
// found.
constexpr std::array<std::string_view, 11> kFieldEvents = {
    "operation.renamed",
    "operation.enabled.changed",
    "operation.surface.changed",
    "operation.image.changed",
    "operation.properties.changed",
    "operation.entry_point.changed",
    "operation.entry_strategy.changed",
    "operation.tool_preset.changed",
    "operation.target.changed",
    "operation.tabs.changed",
    "operation.selector.changed",
};

bool is_field_event(std::string_view type) {
    for (std::string_view name : kFieldEvents) {
        if (name == type) {
            return true;
        }
    }
    return false;
}

// Finds the record and hands it to change_field, then applies the flags that the event carries for
// other nodes.
ReduceOutcome field_event(OperationList& operations, std::string_view type,
                          const JsonValue& payload) {
    auto id = required_text(payload, "operation_id");
    if (!id) {
        return failed(std::move(id.error()));
    }
    // An id that names no record is not an error: the event counts as applied, and the member it
    // would have changed is not even read.
    if (OperationDto* record = edit_first_operation(operations, *id)) {
        if (auto changed = change_field(*record, type, payload); !changed) {
            return failed(std::move(changed.error()));
        }
    }
    // Switching one node can change whether others are in effect, so this event carries a map from
    // id to effective flag. It is applied even when the switched node itself was not found.
    if (type == "operation.enabled.changed") {
        if (const JsonValue& effective = payload_member(payload, "effective_enabled");
            effective.is_object()) {
            for (const auto& [node, value] : effective.items()) {
                const bool flag = value_as_flag(value);
                // The flag is captured by value and given to every record with this id, whereas
                // the field change above goes to the first match.
                edit_each_operation(operations, node,
                                    [flag](OperationDto& op) { op.effective_enabled = flag; });
            }
        }
    }
    return Applied{};
}

}  // namespace

ReduceOutcome apply_operation_event(ReplicaState& state, std::string_view type,
                                    const JsonValue& payload) {
    OperationList& operations = state.operations;
    // A duplicate arrives as a complete record, so it is inserted exactly like a new one and
    // nothing is copied from the source operation.
    if (type == "operation.created" || type == "operation.duplicated") {
        auto record = read_operation_value(payload_member(payload, "operation"));
        if (!record) {
            return failed(std::move(record.error()));
        }
        insert_operation(operations.edit(),
                         std::make_shared<const OperationDto>(std::move(*record)));
        return Applied{};
    }
    if (type == "operation.deleted") {
        auto id = required_text(payload, "operation_id");
        if (!id) {
            return failed(std::move(id.error()));
        }
        // Looks for a match first, so that edit() is called only when there is something to erase.
        if (operations.end() !=
            std::find_if(operations.begin(), operations.end(),
                         [&](const OperationHandle& op) { return op->id == *id; })) {
            std::erase_if(operations.edit(),
                          [&](const OperationHandle& op) { return op->id == *id; });
        }
        return Applied{};
    }
    if (type == "operation.group.changed") {
        auto id = required_text(payload, "operation_id");
        if (!id) {
            return failed(std::move(id.error()));
        }
        const JsonValue& parent = payload_member(payload, "parent_group_id");
        // An empty optional makes the operation a root. The value is built before the search and
        // moved into the record on the first match.
        std::optional<std::string> parent_id =
            parent.is_null() ? std::nullopt : std::optional<std::string>(value_as_text(parent));
        std::vector<OperationHandle>* list = nullptr;
        for (size_t i = 0; i < operations.size(); ++i) {
            if (operations[i]->id == *id) {
                // Everything after this call works through `list` rather than through references
                // taken from `operations` earlier. The index still holds, because nothing has been
                // removed yet.
                list = &operations.edit();
                // Records are shared and read-only, so the new parent goes into a copy. The copy
                // has to be taken before the erase below drops the handle it is read from.
                auto moved = std::make_shared<OperationDto>(*(*list)[i]);
                moved->parent_group_id = std::move(parent_id);
                list->erase(list->begin() + static_cast<std::ptrdiff_t>(i));
                // Changing the parent link alone would leave the record at its old place among the
                // siblings, so it is taken out and inserted again under its new parent.
                insert_operation(*list, std::move(moved));
                // The erase and insert have shifted the positions, so the scan must not go on;
                // only the first match is moved.
                break;
            }
        }
        // Runs whether or not the operation was found, so the resolved values of other operations
        // still arrive. A failure here comes after the move has been made.
        return outcome(apply_resolved_values(operations, payload_member(payload, "resolved")));
    }
    if (type == "operation_order.changed") {
        const std::vector<std::string> order = read_id_list(payload_member(payload, "order"));
        const JsonValue& group = payload_member(payload, "group_id");
        // A null or absent group_id means the top level. The two functions treat unlisted records
        // differently: at the top level unlisted roots go behind the listed ones, inside a group
        // unlisted children keep their relative order around the moved run.
        if (group.is_null()) {
            reorder_roots(operations, order);
        } else {
            reorder_children(operations, value_as_text(group), order);
        }
        return Applied{};
    }
    // Tested before field_event, so that a foreign type ends as NotMine below and not as an error
    // about a missing operation_id.
    if (is_field_event(type)) {
        return field_event(operations, type, payload);
    }
    return NotMine{};
}

// Applies a batch of property changes in array order, each entry shaped like the payload of a
// single properties event. Two entries for one operation therefore build on each other.
ReduceOutcome apply_operations_properties_changed(OperationList& operations, std::string_view type,
                                                  const JsonValue& payload) {
    if (type != "operations.properties.changed") {
        return NotMine{};
    }
    const JsonValue& changes = payload_member(payload, "changes");
    // A missing or non-array `changes` is treated as an empty batch.
    if (!changes.is_array()) {
        return Applied{};
    }
    for (const JsonValue& change : changes) {
        // An entry without a usable id fails the whole event, and the entries before it stay
        // applied.
        auto id = required_text(change, "operation_id");
        if (!id) {
            return failed(std::move(id.error()));
        }
        OperationDto* record = edit_first_operation(operations, *id);
        // An unknown operation is passed over and the rest of the batch still applies.
        if (record == nullptr) {
            continue;
        }
        if (auto applied = records::apply_operation_properties_event(*record, change); !applied) {
            return failed(
                ReduceError{ReduceErrorKind::Malformed, fmt_client_error(applied.error())});
        }
    }
    return Applied{};
}

}  // namespace velloran_client::reducer
