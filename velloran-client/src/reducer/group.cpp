// The group events. A group is its override record in the group list and its
// node in the operation list under one id; the node carries the name and the
// place in the tree, the record the overrides. Child lists are not kept
// here: the applier rebuilds them from the operations after every event.

#include <limits>
#include <memory>
#include <optional>
#include <unordered_set>
#include <utility>

#include "velloran_client/reducer/operation.hpp"
#include "velloran_client/reducer/payload.hpp"

namespace velloran_client::reducer {

namespace {

using records::GroupDto;

Failed failed(ReduceError error) {
    return Failed{std::move(error)};
}

// JSON null becomes an empty optional, which is how a payload clears an override. Other values go
// through value_as_text, so the number 7 is kept as the text "7".
std::optional<std::string> optional_text(const JsonValue& value) {
    return value.is_null() ? std::nullopt : std::optional<std::string>(value_as_text(value));
}

// Null clears here too. A text that does not read as a number is no error: value_as_number gives
// 0, so "abc" sets the override to 0.0 instead of leaving it empty.
std::optional<double> optional_number(const JsonValue& value) {
    return value.is_null() ? std::nullopt : std::optional<double>(value_as_number(value));
}

// Gives three states: empty for no override, and true or false for an override in either
// direction.
std::optional<bool> optional_flag(const JsonValue& value) {
    return value.is_null() ? std::nullopt : std::optional<bool>(value_as_flag(value));
}

// The server stores a fractional speed cut toward zero and sends the value
// as it was given, so a fraction within range is cut the same way here;
// anything beyond 32 bits is 0.
int32_t rpm_value(const JsonValue& value) {
    // Both 32-bit limits fit a double exactly, so the range test below compares without rounding.
    constexpr double kLow = std::numeric_limits<int32_t>::min();
    constexpr double kHigh = std::numeric_limits<int32_t>::max();
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // Widening each limit by one, exclusive, admits the fractions whose cut value still fits:
        // 2147483647.9 becomes 2147483647, while 2147483648.0 gives 0. The test has to come before
        // the cast, because casting an out-of-range double to an integer is undefined. NaN fails
        // the comparisons and also ends as 0.
        return number > kLow - 1.0 && number < kHigh + 1.0 ? static_cast<int32_t>(number) : 0;
    }
    // value_as_integer gives 0 for a float, hence the separate branch above. A text must be whole
    // digits: "1800" gives 1800, but "1800.5" gives 0.
    const int64_t number = value_as_integer(value);
    return number < std::numeric_limits<int32_t>::min() ||
                   number > std::numeric_limits<int32_t>::max()
               ? 0
               : static_cast<int32_t>(number);
}

// The override keys in their fixed order, each applied when present.
Reduced<> apply_overrides(GroupDto& group, const JsonValue& properties) {
    // Separates an absent key (nullptr) from a key that holds null (a pointer to the null value).
    // payload_member folds the two together, and using it here would clear the overrides that the
    // event does not mention.
    const auto present = [&](std::string_view key) -> const JsonValue* {
        const auto found = properties.find(key);
        return found == properties.end() ? nullptr : &*found;
    };
    if (const JsonValue* v = present("tool_preset_id")) {
        group.tool_preset_id = optional_text(*v);
    }
    if (const JsonValue* v = present("h_feed_rate")) {
        group.h_feed_rate = optional_number(*v);
    }
    if (const JsonValue* v = present("v_feed_rate")) {
        group.v_feed_rate = optional_number(*v);
    }
    if (const JsonValue* v = present("depth_of_cut")) {
        group.depth_of_cut = optional_number(*v);
    }
    if (const JsonValue* v = present("stepover")) {
        group.stepover = optional_number(*v);
    }
    if (const JsonValue* v = present("rpm")) {
        group.rpm = v->is_null() ? std::nullopt : std::optional<int32_t>(rpm_value(*v));
    }
    if (const JsonValue* v = present("direction")) {
        group.direction = optional_text(*v);
    }
    if (const JsonValue* v = present("coolant")) {
        group.coolant = optional_text(*v);
    }
    if (const JsonValue* v = present("finish_pass")) {
        group.finish_pass = optional_number(*v);
    }
    if (const JsonValue* v = present("spring_pass")) {
        group.spring_pass = optional_flag(*v);
    }
    if (const JsonValue* v = present("clear_shoulders")) {
        group.clear_shoulders = optional_flag(*v);
    }
    if (const JsonValue* v = present("expanded")) {
        // Null does not clear this key or auto_optimize: value_as_flag turns it into false.
        group.expanded = value_as_flag(*v);
    }
    if (const JsonValue* v = present("auto_optimize")) {
        group.auto_optimize = value_as_flag(*v);
    }
    if (const JsonValue* v = present("entry_strategy")) {
        if (v->is_null()) {
            group.entry_strategy.reset();
        } else {
            // The one override whose reading can fail. The failure returns at once, so the keys
            // handled above are already written and the lead keys are not reached.
            auto strategy = read_entry_strategy_value(*v);
            if (!strategy) {
                return std::unexpected(std::move(strategy.error()));
            }
            group.entry_strategy = std::move(*strategy);
        }
    }
    if (const JsonValue* v = present("lead_type")) {
        group.lead_type = optional_text(*v);
    }
    if (const JsonValue* v = present("lead_radius")) {
        group.lead_radius = optional_number(*v);
    }
    if (const JsonValue* v = present("lead_length")) {
        group.lead_length = optional_number(*v);
    }
    if (const JsonValue* v = present("lead_overlap")) {
        group.lead_overlap = optional_number(*v);
    }
    return {};
}

// Both halves are read before either list is touched, so a malformed node or group leaves the
// state as it was and no half of a group is added alone.
ReduceOutcome group_created(ReplicaState& state, const JsonValue& payload) {
    auto node = read_operation_value(payload_member(payload, "node"));
    if (!node) {
        return failed(std::move(node.error()));
    }
    auto group = records::read_group_value(payload_member(payload, "group"));
    if (!group) {
        return failed(malformed("GroupDto", group.error().message));
    }
    state.groups.push_back(std::move(*group));
    insert_operation(state.operations.edit(),
                     std::make_shared<const records::OperationDto>(std::move(*node)));
    return Applied{};
}

// The new name goes to the node in the operation list; state.groups is not touched. An id that
// matches no node still ends as Applied.
ReduceOutcome group_renamed(ReplicaState& state, const JsonValue& payload) {
    auto name = required_text(payload, "name");
    if (!name) {
        return failed(std::move(name.error()));
    }
    auto id = required_text(payload, "group_id");
    if (!id) {
        return failed(std::move(id.error()));
    }
    edit_each_operation(state.operations, *id,
                        [&name](records::OperationDto& node) { node.name = *name; });
    return Applied{};
}

// Removes both halves of the group, then turns the operations listed as detached into roots.
// Children that the payload does not list keep their parent link, so the list decides who is
// released, not a search of the tree.
ReduceOutcome group_deleted(ReplicaState& state, const JsonValue& payload) {
    auto id = required_text(payload, "group_id");
    if (!id) {
        return failed(std::move(id.error()));
    }
    const std::vector<std::string> detached =
        read_id_list(payload_member(payload, "detached_operation_ids"));
    std::erase_if(state.groups, [&](const GroupDto& group) { return group.id == *id; });
    std::erase_if(state.operations.edit(),
                  [&](const OperationHandle& node) { return node->id == *id; });
    // Holds views into `detached`, which therefore has to stay alive and unchanged until the loop
    // below is done.
    const std::unordered_set<std::string_view> moved(detached.begin(), detached.end());
    std::vector<OperationHandle>& operations = state.operations.edit();
    for (OperationHandle& operation : operations) {
        // An operation that is already a root is skipped, which spares a copy that would change
        // nothing.
        if (moved.contains(operation->id) && operation->parent_group_id) {
            // The record behind a handle is shared and read-only, so the change is made on a copy
            // that then replaces the handle. Other holders of the old handle keep seeing the old
            // parent.
            auto copy = std::make_shared<records::OperationDto>(*operation);
            copy->parent_group_id.reset();
            operation = std::move(copy);
        }
    }
    return Applied{};
}

// Overrides are written into the group record first, then the values resolved from them are
// applied to the operations.
ReduceOutcome group_properties_changed(ReplicaState& state, const JsonValue& payload) {
    auto id = required_text(payload, "group_id");
    if (!id) {
        return failed(std::move(id.error()));
    }
    // A missing, null or non-object `properties` skips the overrides but does not fail the event;
    // `resolved` is still applied below.
    if (const JsonValue& properties = payload_member(payload, "properties");
        properties.is_object()) {
        for (GroupDto& group : state.groups) {
            if (group.id == *id) {
                if (auto applied = apply_overrides(group, properties); !applied) {
                    return failed(std::move(applied.error()));
                }
            }
        }
    }
    if (auto applied = apply_resolved_values(state.operations, payload_member(payload, "resolved"));
        !applied) {
        return failed(std::move(applied.error()));
    }
    return Applied{};
}

}  // namespace

// Picks the handler by exact type. NotMine says that the type is not a group event and that the
// state was not touched, which differs from Applied, returned also when an id matched nothing.
ReduceOutcome apply_group_event(ReplicaState& state, std::string_view type,
                                const JsonValue& payload) {
    if (type == "group.created") {
        return group_created(state, payload);
    }
    if (type == "group.renamed") {
        return group_renamed(state, payload);
    }
    if (type == "group.deleted") {
        return group_deleted(state, payload);
    }
    if (type == "group.properties.changed") {
        return group_properties_changed(state, payload);
    }
    return NotMine{};
}

}  // namespace velloran_client::reducer
