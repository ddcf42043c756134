#include "velloran_server/http/operations/entry_strategy_body.hpp"

#include <optional>

#include "http/operations/request_fields.hpp"
#include "lib_base/number_text.hpp"
#include "velloran_server/http/support/client_text.hpp"

namespace velloran_server::http::operations {

using Json = nlohmann::ordered_json;
using rid_uri::property::EntryStrategy;

namespace {

constexpr double kDefaultRampAngle = 3.0;
// The steepest ramp: a plunge straight down.
constexpr double kMaxRampAngle = 90.0;

// The member's value, none when it is absent or null.
const Json* member(const Json& object, std::string_view key) {
    if (!object.is_object())
        return nullptr;
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return nullptr;
    return &*found;
}

// The kinds that carry an angle, by their lower-case names.
std::optional<EntryStrategy::Kind> angled_kind(std::string_view name) {
    if (name == "ramp")
        return EntryStrategy::Kind::Ramp;
    if (name == "slot")
        return EntryStrategy::Kind::Slot;
    if (name == "helix")
        return EntryStrategy::Kind::Helix;
    return std::nullopt;
}

}  // namespace

std::expected<EntryStrategy, std::string> parse_entry_strategy(const Json& object) {
    std::optional<std::string> type;
    if (const Json* value = member(object, "type")) {
        if (!value->is_string())
            return std::unexpected("type must be a string");
        type = value->get<std::string>();
    }
    double angle = kDefaultRampAngle;
    if (const Json* value = member(object, "ramp_angle")) {
        const auto number = fields::number_value(*value);
        if (!number)
            return std::unexpected("ramp_angle must be a number");
        angle = *number;
    }
    const std::string name = fields::lower_ascii(type.value_or(""));
    if (name == "plunge")
        return EntryStrategy::plunge();
    const auto kind = angled_kind(name);
    if (!kind)
        return std::unexpected("entry strategy type must be plunge | ramp | slot | helix, got: " +
                               (type ? support::quote_client_text(*type) : "null"));
    if (!(angle > 0.0))
        return std::unexpected("Ramp angle must be positive, got: " +
                               lib_base::format_plain(angle));
    // Steeper than straight down is no angle a tool can enter by.
    if (!(angle <= kMaxRampAngle))
        return std::unexpected("ramp_angle must be above 0 and at most 90 degrees, got: " +
                               lib_base::format_number_text(angle));
    return EntryStrategy{*kind, angle};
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
    auto entry = parse_entry_strategy(value);
    if (!entry)
        return std::unexpected("invalid " + std::string(kOpEntryStrategyKey) + ": " +
                               entry.error());
    node.core().set_entry_strategy(*entry);
    return {};
}

}  // namespace velloran_server::http::operations
