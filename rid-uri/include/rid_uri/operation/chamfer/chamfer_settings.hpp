#pragma once
// The chamfer's own settings by property key: the depth and the side of the
// edge. The side's key is "side", its event "chamferSide".

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "rid_uri/operation/operation_settings.hpp"
#include "rid_uri/property/property_change.hpp"

namespace rid_uri::operation {

enum class ChamferSide : uint8_t { Outside = 0, Inside = 1 };
// "OUTSIDE", "INSIDE".
std::span<const std::string_view> chamfer_side_names();

struct ChamferState {
    std::optional<double> depth;  // mm
    std::optional<ChamferSide> side;
};

class ChamferSettings final : public OperationSettings {
  public:
    explicit ChamferSettings(const property::PropertyChangeSupport& events) : events_(events) {}

    ChamferState state() const;
    void copy_from(const ChamferSettings& source);

    std::vector<std::string_view> keys() const override { return {"chamferDepth", "side"}; }
    property::OptionalValue get(std::string_view key) const override;
    [[nodiscard]] CamResult<void> set(std::string_view key, property::OptionalValue value) override;
    std::optional<std::vector<std::string>> values(std::string_view key) const override;
    static std::vector<property::PropertyDescriptor> own_descriptors();

  private:
    const property::PropertyChangeSupport& events_;
    mutable std::mutex mutex_;
    ChamferState state_;
};

}  // namespace rid_uri::operation
