/*
 * Decodes pieces of event payloads into records and applies them to ordered lists of shared
 * operations and parts. Readers return a Malformed error instead of throwing a bad shape at the
 * caller, and they name the record or key at fault. Edits never write through a handle already in
 * a list: the record is copied, the copy is changed and then takes over the slot, so whoever still
 * holds the old handle keeps seeing the old content. Group nesting is not stored as a tree; it
 * follows from parent ids plus list order, which insertion has to keep.
 */
#include "velloran_client/reducer/state_ops.hpp"

#include <memory>
#include <utility>

#include "velloran_client/reducer/payload.hpp"

namespace velloran_client::reducer {

ReduceError missing_key(std::string_view key) {
    return ReduceError{ReduceErrorKind::Malformed, "event payload has no " + std::string(key)};
}

ReduceError malformed(std::string_view record, std::string_view fault) {
    return ReduceError{
        ReduceErrorKind::Malformed,
        "malformed event payload for " + std::string(record) + ": " + std::string(fault)};
}

bool has_member(const JsonValue& payload, std::string_view key) {
    // The object test comes first, so that an array, a scalar or null counts as having no member.
    return payload.is_object() && payload.contains(key);
}

Reduced<std::string> required_text(const JsonValue& payload, std::string_view key) {
    if (!has_member(payload, key)) {
        return std::unexpected(missing_key(key));
    }
    // A key that is present with a null value passes the test above; value_as_text decides what
    // becomes of it.
    return value_as_text(payload_member(payload, key));
}

Reduced<records::OperationDto> read_operation_value(const JsonValue& value) {
    auto read = records::read_value<records::OperationDto>(value);
    if (!read) {
        return std::unexpected(malformed("OperationDto", read.error().message));
    }
    return std::move(*read);
}

Reduced<records::EntryStrategyDto> read_entry_strategy_value(const JsonValue& value) {
    auto read = records::entry_strategy_from_value(value);
    if (!read) {
        return std::unexpected(malformed("EntryStrategyDto", read.error().message));
    }
    return std::move(*read);
}

// The keys are views into the records' own ids, so the map is usable only while those records live
// and keep their ids. With duplicate ids the later record wins.
std::unordered_map<std::string_view, const records::OperationDto*> index_operations_by_id(
    std::span<const OperationHandle> operations) {
    std::unordered_map<std::string_view, const records::OperationDto*> index;
    index.reserve(operations.size());
    for (const OperationHandle& operation : operations) {
        index.insert_or_assign(operation->id, operation.get());
    }
    return index;
}

namespace {

// Whether `record` lies in the subtree below `parent` (the record itself
// may be a direct child). The walk is bounded by the list's length, so a
// cycle of parent links ends it as if at a root.
bool descends_from(const records::OperationDto& record, std::string_view parent,
                   const std::unordered_map<std::string_view, const records::OperationDto*>& index,
                   size_t bound) {
    const records::OperationDto* current = &record;
    for (size_t step = 0; step <= bound; ++step) {
        if (!current->parent_group_id) {
            return false;
        }
        if (*current->parent_group_id == parent) {
            return true;
        }
        const auto found = index.find(*current->parent_group_id);
        if (found == index.end()) {
            return false;
        }
        current = found->second;
    }
    return false;
}

}  // namespace

void insert_operation(std::vector<OperationHandle>& operations, OperationHandle record) {
    if (!record->parent_group_id) {
        operations.push_back(std::move(record));
        return;
    }
    // Stays valid after the handle is moved, because the string belongs to the record and not to
    // the handle.
    const std::string& parent = *record->parent_group_id;
    size_t at = 0;
    while (at < operations.size() && operations[at]->id != parent) {
        ++at;
    }
    if (at == operations.size()) {
        operations.push_back(std::move(record));
        return;
    }
    // Skips the parent's whole subtree, so the new record becomes its last child. With A, B (in
    // A), C (in B), D and a new record in A, the position moves from 1 past B and C and stops at
    // D: the record goes in at 3. A parent id not in the list puts the record at the end.
    const auto index = index_operations_by_id(operations);
    ++at;
    while (at < operations.size() &&
           descends_from(*operations[at], parent, index, operations.size())) {
        ++at;
    }
    operations.insert(operations.begin() + static_cast<std::ptrdiff_t>(at), std::move(record));
}

// Only the first match is replaced, and null means no match. The pointer leads into the copy now
// held by the list, so it must not be used once that slot is replaced again.
records::OperationDto* edit_first_operation(OperationList& operations, std::string_view id) {
    for (size_t i = 0; i < operations.size(); ++i) {
        if (operations[i]->id == id) {
            auto copy = std::make_shared<records::OperationDto>(*operations[i]);
            records::OperationDto* editable = copy.get();
            operations.edit()[i] = std::move(copy);
            return editable;
        }
    }
    return nullptr;
}

void edit_each_operation(OperationList& operations, std::string_view id,
                         const std::function<void(records::OperationDto&)>& edit) {
    for (size_t i = 0; i < operations.size(); ++i) {
        if (operations[i]->id == id) {
            auto copy = std::make_shared<records::OperationDto>(*operations[i]);
            // The edit runs before the copy enters the list, so an edit that throws leaves this
            // slot as it was.
            edit(*copy);
            operations.edit()[i] = std::move(copy);
        }
    }
}

// A value that is no object changes nothing and still succeeds. Ids without an operation are
// passed over, but their maps must be readable too. Entries are applied as they are read, so those
// before a malformed one are already in the list when the error returns.
Reduced<> apply_resolved_values(OperationList& operations, const JsonValue& value) {
    if (!value.is_object()) {
        return {};
    }
    for (const auto& [id, values] : value.items()) {
        auto map = records::read_payload_map(&values, "resolved");
        if (!map) {
            return std::unexpected(ReduceError{ReduceErrorKind::Malformed, std::move(map.error())});
        }
        edit_each_operation(operations, id, [&map](records::OperationDto& operation) {
            // Copied, not moved, since several operations may carry the same id and each needs the
            // full map.
            operation.resolved = *map;
        });
    }
    return {};
}

void apply_to_part_path_groups(
    PartList& parts, std::string_view part_id,
    const std::function<void(std::vector<records::PathGroupDto>&)>& change) {
    for (size_t i = 0; i < parts.size(); ++i) {
        if (parts[i]->part.id == part_id) {
            auto copy = std::make_shared<records::PartStateDto>(*parts[i]);
            change(copy->part.path_groups);
            parts.edit()[i] = std::move(copy);
        }
    }
}

}  // namespace velloran_client::reducer
