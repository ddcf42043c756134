#pragma once
// The settings a kind adds to the common ones, reached by property key. A
// kind answers its view through OperationNode::settings; the common property
// operations hand it only the keys it lists.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rid_uri/error.hpp"
#include "rid_uri/property/property_descriptor.hpp"
#include "rid_uri/property/property_value.hpp"

namespace rid_uri::operation {

class OperationSettings {
  public:
    virtual ~OperationSettings() = default;

    // The kind's own keys, in a fixed order.
    virtual std::vector<std::string_view> keys() const = 0;
    // The keys that may be cleared.
    virtual std::vector<std::string_view> nullable_keys() const { return {}; }
    // The keys whose resolved value is `resolved` rather than `get`.
    virtual std::vector<std::string_view> resolved_keys() const { return {}; }
    // The stored value; none when unset.
    virtual property::OptionalValue get(std::string_view) const { return std::nullopt; }
    // The value with the kind's own fallback applied.
    virtual property::OptionalValue resolved(std::string_view) const { return std::nullopt; }
    // Converts, stores under the kind's lock and fires the key's event.
    [[nodiscard]] virtual CamResult<void> set(std::string_view key, property::OptionalValue value);
    // The enum names the key accepts.
    virtual std::optional<std::vector<std::string>> values(std::string_view) const {
        return std::nullopt;
    }
    // Descriptors of the common keys the kind adds to its property list.
    virtual std::vector<property::PropertyDescriptor> extra_descriptors() const { return {}; }
};

}  // namespace rid_uri::operation
