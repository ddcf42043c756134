/*
 * Gives checked access to parsed instances: a value is resolved to its reference, the reference to
 * an entity, the entity to a record and the record to an argument. Each step returns an error
 * instead of a null pointer when something is missing. The pointers handed out point into the
 * model's own storage, so they hold only while that storage lives unchanged.
 */
#include "lib_step/step_model.hpp"

namespace lib_step {

std::string StepError::to_string() const {
    return (kind == Kind::InvalidArgument ? "invalid argument: " : "STEP parse error: ") + message;
}

bool operator==(const StepValue& a, const StepValue& b) {
    return a.value_ == b.value_;
}

StepResult<const StepValue*> StepRecord::argument(size_t index) const {
    if (index >= args.size()) {
        return std::unexpected(
            StepError::parse(name + " has no argument " + std::to_string(index)));
    }
    return &args[index];
}

StepResult<const StepValue::List*> StepValue::as_list() const {
    if (const List* list = get<List>()) {
        return list;
    }
    return std::unexpected(StepError::parse("expected a list"));
}

// The first record of that name wins if an entity holds several. Names are compared exactly,
// including case.
StepResult<const StepRecord*> StepEntity::record(std::string_view name) const {
    for (const StepRecord& r : records) {
        if (r.name == name) {
            return &r;
        }
    }
    return std::unexpected(StepError::parse("entity #" + std::to_string(id) + " has no " +
                                            std::string(name) + " record"));
}

// Keeps the error's kind and puts the place in front of its message, so to_string still chooses
// the right prefix.
StepError StepEntity::locate(const StepError& error, std::string_view role) const {
    return {error.kind, "line " + std::to_string(line) + ": " + std::string(role) + " #" +
                            std::to_string(id) + ": " + error.message};
}

std::string StepEntity::where() const {
    std::string names;
    for (const StepRecord& r : records) {
        names += (names.empty() ? "" : " ") + r.name;
    }
    if (records.size() > 1)
        names = "(" + names + ")";
    return "line " + std::to_string(line) + ": #" + std::to_string(id) + " = " + names;
}

bool StepEntity::has_record(std::string_view name) const {
    for (const StepRecord& r : records) {
        if (r.name == name)
            return true;
    }
    return false;
}

StepResult<const StepRecord*> StepEntity::single_record() const {
    if (records.size() != 1) {
        return std::unexpected(StepError::parse("entity #" + std::to_string(id) + " is complex"));
    }
    return &records.front();
}

StepResult<const StepEntity*> StepModel::entity(uint32_t id) const {
    const auto it = entities_.find(id);
    if (it == entities_.end()) {
        return std::unexpected(StepError::parse("no entity #" + std::to_string(id)));
    }
    return &it->second;
}

// Follows one reference only. A value of another kind and a number with no instance fail with
// different messages.
StepResult<const StepEntity*> StepModel::resolve(const StepValue& value) const {
    const auto* ref = value.get<StepValue::Reference>();
    if (!ref) {
        return std::unexpected(StepError::parse("expected an entity reference"));
    }
    return entity(ref->id);
}

StepResult<const StepEntity*> StepModel::resolve_argument(const StepRecord& record,
                                                          size_t index) const {
    auto arg = record.argument(index);
    if (!arg) {
        return std::unexpected(arg.error());
    }
    return resolve(**arg);
}

}  // namespace lib_step
