#pragma once
// The V-carve's own settings by property key: the flat bottom and the
// tolerances of the medial-axis approximation.

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "rid_uri/operation/operation_settings.hpp"
#include "rid_uri/path/path.hpp"
#include "rid_uri/property/property_change.hpp"

namespace rid_uri::operation {

enum class ToleranceMode : uint8_t { Strict = 0, Normal = 1, Smooth = 2, Custom = 3 };
// "STRICT", "NORMAL", "SMOOTH", "CUSTOM".
std::span<const std::string_view> tolerance_mode_names();

struct VCarveKeys {
    bool flat_bottom = false;
    std::optional<ToleranceMode> tolerance_mode;   // unset behaves as NORMAL
    std::optional<double> z_tolerance;             // mm
    std::optional<double> max_z_raise;             // mm
    std::optional<double> significance_threshold;  // mm
    std::optional<double> floor_stepover;          // fraction of the V-bit's width
};

// The shape a layer of a layered carve works on, in place of the edge and
// island ids.
struct LayerShape {
    path::PathPtr edge;
    std::vector<path::PathPtr> islands;
};

class VCarveSettings final : public OperationSettings {
  public:
    explicit VCarveSettings(const property::PropertyChangeSupport& events) : events_(events) {}

    VCarveKeys state() const;
    // The stored mode, unset included (the project file writes it so).
    std::optional<ToleranceMode> tolerance_mode() const;
    // The keys of `source` (not its layer shape or rough floor), holding its
    // lock and then this one's.
    void copy_from(const VCarveSettings& source);

    // Set only on the layers a layered plan makes; no event.
    std::optional<LayerShape> layer_shape() const;
    void set_layer_shape(std::optional<LayerShape> shape);
    // Set by planning on a layer that a deeper layer follows: its flat floor
    // is cut rough, at the ordinary stepover and depth of cut. No event.
    bool rough_floor() const;
    void set_rough_floor(bool rough);

    std::vector<std::string_view> keys() const override;
    std::vector<std::string_view> nullable_keys() const override;
    property::OptionalValue get(std::string_view key) const override;
    [[nodiscard]] CamResult<void> set(std::string_view key, property::OptionalValue value) override;
    std::optional<std::vector<std::string>> values(std::string_view key) const override;
    static std::vector<property::PropertyDescriptor> own_descriptors();

  private:
    const property::PropertyChangeSupport& events_;
    mutable std::mutex mutex_;
    VCarveKeys state_;
    std::optional<LayerShape> layer_shape_;
    bool rough_floor_ = false;
};

}  // namespace rid_uri::operation
