#pragma once
// The drill's own setting, the peck depth, by property key.

#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "rid_uri/operation/operation_settings.hpp"
#include "rid_uri/property/property_change.hpp"

namespace rid_uri::operation {

class DrillSettings final : public OperationSettings {
  public:
    // Events fire on the operation's change support, which outlives this.
    explicit DrillSettings(const property::PropertyChangeSupport& events) : events_(events) {}

    std::optional<double> peck_depth() const;
    void copy_from(const DrillSettings& source);

    std::vector<std::string_view> keys() const override { return {"peckDepth"}; }
    std::vector<std::string_view> nullable_keys() const override { return {"peckDepth"}; }
    property::OptionalValue get(std::string_view key) const override;
    [[nodiscard]] CamResult<void> set(std::string_view key, property::OptionalValue value) override;
    std::vector<property::PropertyDescriptor> extra_descriptors() const override;
    // The descriptors of the kind's own keys.
    static std::vector<property::PropertyDescriptor> own_descriptors();

  private:
    const property::PropertyChangeSupport& events_;
    mutable std::mutex mutex_;
    std::optional<double> peck_depth_;
};

}  // namespace rid_uri::operation
