/*
 * Turns the JSON form of an entry strategy into the engine's value, and can store the result on an
 * operation node. parse_entry_strategy reads the type and the angle, maps the type's word to a
 * kind and checks the angle's range for kinds that carry one. apply_op_entry_strategy wraps it for
 * a node: null clears the strategy, an object is parsed and then set. Errors come back as text,
 * and the node is written after parsing has succeeded.
 */
#include "velloran_server/http/operations/entry_strategy_body.hpp"

#include <optional>

#include "http/operations/request_fields.hpp"
#include "lib_base/number_text.hpp"
#include "velloran_server/http/support/client_text.hpp"
#include "velloran_server/records/operation_record.hpp"
#include "velloran_wire/entry_strategy.hpp"

namespace velloran_server::http::operations {

using Json = nlohmann::ordered_json;
using records::EntryStrategyDto;
using rid_uri::property::EntryStrategy;

namespace {

namespace wire = velloran_wire;

// The steepest ramp: a plunge straight down.
constexpr double kMaxRampAngle = 90.0;

// Both keys come from the wire declaration by member pointer, so lookups and refusal texts follow
// a change of name there.
constexpr std::string_view kTypeKey = wire::entry_strategy_field<&EntryStrategyDto::type>().name;
constexpr std::string_view kAngleKey =
    wire::entry_strategy_field<&EntryStrategyDto::ramp_angle>().name;

// The member's value, none when it is absent or null.
const Json* member(const Json& object, std::string_view key) {
    // A non-object counts as having no members. The pointer returned below refers into the
    // caller's JSON and lasts no longer than it.
    if (!object.is_object())
        return nullptr;
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return nullptr;
    return &*found;
}

// The declared words, as a refusal lists them: "plunge | ramp | slot | helix".
std::string type_words() {
    std::string words;
    for (const std::string_view word : wire::kEntryTypeWords)
        words += (words.empty() ? "" : " | ") + std::string(word);
    return words;
}

// The engine's kind of a kind that carries an angle.
EntryStrategy::Kind angled_kind(records::EntryType type) {
    using records::EntryType;
    // Plunge has no angle and would fall through to Helix here, so the caller must settle it
    // before asking.
    switch (type) {
        case EntryType::Ramp:
            return EntryStrategy::Kind::Ramp;
        case EntryType::Slot:
            return EntryStrategy::Kind::Slot;
        case EntryType::Helix:
        case EntryType::Plunge:
            break;
    }
    return EntryStrategy::Kind::Helix;
}

}  // namespace

std::expected<EntryStrategy, std::string> parse_entry_strategy(const Json& object) {
    std::optional<std::string> type;
    if (const Json* value = member(object, kTypeKey)) {
        if (!value->is_string())
            return std::unexpected(std::string(kTypeKey) + " must be a string");
        type = value->get<std::string>();
    }
    // An absent or null angle keeps this default; a value of another type is refused, whatever the
    // entry type.
    double angle = wire::kDefaultRampAngle;
    if (const Json* value = member(object, kAngleKey)) {
        const auto number = fields::number_value(*value);
        if (!number)
            return std::unexpected(std::string(kAngleKey) + " must be a number");
        angle = *number;
    }
    // Lowercased first, so "Ramp" and "ramp" name the same kind.
    const auto kind =
        records::parse_wire<records::EntryType>(fields::lower_ascii(type.value_or("")));
    if (!kind)
        return std::unexpected("entry strategy type must be " + type_words() +
                               ", got: " + (type ? support::quote_client_text(*type) : "null"));
    // Returns before the range checks: a plunge with a ramp_angle of -5 is taken and the angle
    // dropped, though a ramp_angle that is no number was refused above.
    if (*kind == records::EntryType::Plunge)
        return EntryStrategy::plunge();
    // Written as a negated comparison so that NaN is refused too, along with 0 and -3. Of the
    // larger values, 90 passes the next check and 90.5 does not.
    if (!(angle > 0.0))
        return std::unexpected("Ramp angle must be positive, got: " +
                               lib_base::format_plain(angle));
    // Steeper than straight down is no angle a tool can enter by.
    if (!(angle <= kMaxRampAngle))
        return std::unexpected("ramp_angle must be above 0 and at most 90 degrees, got: " +
                               lib_base::format_number_text(angle));
    return EntryStrategy{angled_kind(*kind), angle};
}

std::expected<void, std::string> apply_op_entry_strategy(rid_uri::operation::OperationNode& node,
                                                         const Json& value) {
    if (value.is_null()) {
        node.core().set_entry_strategy(std::nullopt);
        return {};
    }
    if (!value.is_object())
        return std::unexpected(std::string(kOpEntryStrategyKey) +
                               " must be an EntryStrategy object or null");
    // Parsed in full before the setter is called, so a refused object leaves the node's strategy
    // as it was.
    auto entry = parse_entry_strategy(value);
    if (!entry)
        return std::unexpected("invalid " + std::string(kOpEntryStrategyKey) + ": " +
                               entry.error());
    node.core().set_entry_strategy(*entry);
    return {};
}

}  // namespace velloran_server::http::operations
