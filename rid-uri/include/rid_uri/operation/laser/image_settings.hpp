#pragma once
// The settings by property key of the laser kinds that burn images: raster,
// halftone and stippling. They hold every value themselves and never ask a
// tool preset.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "rid_uri/operation/operation_settings.hpp"
#include "rid_uri/property/property_change.hpp"

namespace rid_uri::operation {

// The picture an image kind burns, attached through its own route.
struct EngravingImage;
using SharedEngravingImage = std::shared_ptr<const EngravingImage>;

enum class DitherMethod : uint8_t { None = 0, FloydSteinberg = 1, Atkinson = 2, Ordered = 3 };
// "NONE", "FLOYD_STEINBERG", "ATKINSON", "ORDERED".
std::span<const std::string_view> dither_method_names();

struct RasterSettings {
    SharedEngravingImage image;
    double dpmm = 10.0;  // dots per mm
    int32_t min_power = 0;
    int32_t max_power = 255;
    bool bidirectional = true;
};

struct HalftoneSettings {
    SharedEngravingImage image;
    double dpmm = 10.0;
    DitherMethod dither_method = DitherMethod::FloydSteinberg;
    bool bidirectional = true;
    int32_t power = 255;
};

struct StipplingSettings {
    SharedEngravingImage image;
    double dpmm = 10.0;
    int32_t relaxation_iterations = 30;
    int32_t power = 255;
    uint64_t seed = 0;
    int32_t min_pulse_ms = 5;
    int32_t max_pulse_ms = 40;
};

// The seed a new stippling operation starts with. It is a constant, not the
// clock: the same job gives the same dots every time it is made. The project
// file keeps each operation's seed, and a copy takes its original's.
inline constexpr uint64_t kNewStipplingSeed = 0;

// The three records share one shape: the kind's settings behind one lock,
// events on the operation's change support (which outlives them). No key
// has a resolved value of its own; `set` takes no range check.
class LaserRasterSettings final : public OperationSettings {
  public:
    explicit LaserRasterSettings(const property::PropertyChangeSupport& events) : events_(events) {}

    RasterSettings settings() const;
    // The previous picture.
    SharedEngravingImage set_image(SharedEngravingImage image);
    void copy_from(const LaserRasterSettings& source);

    std::vector<std::string_view> keys() const override {
        return {"minPower", "maxPower", "dpmm", "bidirectional"};
    }
    property::OptionalValue get(std::string_view key) const override;
    [[nodiscard]] CamResult<void> set(std::string_view key, property::OptionalValue value) override;
    // endDepth, vFeedRate, rpm.
    std::vector<property::PropertyDescriptor> extra_descriptors() const override;
    static std::vector<property::PropertyDescriptor> own_descriptors();

  private:
    const property::PropertyChangeSupport& events_;
    mutable std::mutex mutex_;
    RasterSettings settings_;
};

class LaserHalftoneSettings final : public OperationSettings {
  public:
    explicit LaserHalftoneSettings(const property::PropertyChangeSupport& events)
        : events_(events) {}

    HalftoneSettings settings() const;
    // The previous picture.
    SharedEngravingImage set_image(SharedEngravingImage image);
    void copy_from(const LaserHalftoneSettings& source);

    std::vector<std::string_view> keys() const override {
        return {"power", "dpmm", "ditherMethod", "bidirectional"};
    }
    std::vector<std::string_view> resolved_keys() const override { return {"power"}; }
    property::OptionalValue get(std::string_view key) const override;
    property::OptionalValue resolved(std::string_view key) const override { return get(key); }
    [[nodiscard]] CamResult<void> set(std::string_view key, property::OptionalValue value) override;
    std::optional<std::vector<std::string>> values(std::string_view key) const override;
    std::vector<property::PropertyDescriptor> extra_descriptors() const override;
    static std::vector<property::PropertyDescriptor> own_descriptors();

  private:
    const property::PropertyChangeSupport& events_;
    mutable std::mutex mutex_;
    HalftoneSettings settings_;
};

class LaserStipplingSettings final : public OperationSettings {
  public:
    // The seed starts as kNewStipplingSeed.
    explicit LaserStipplingSettings(const property::PropertyChangeSupport& events);

    StipplingSettings settings() const;
    // The previous picture.
    SharedEngravingImage set_image(SharedEngravingImage image);
    // "seed" with the old and new seed when it changed.
    void set_seed(uint64_t seed);
    void copy_from(const LaserStipplingSettings& source);

    std::vector<std::string_view> keys() const override {
        return {"power", "dpmm", "relaxationIterations", "minPulseMs", "maxPulseMs"};
    }
    std::vector<std::string_view> resolved_keys() const override { return {"power"}; }
    property::OptionalValue get(std::string_view key) const override;
    property::OptionalValue resolved(std::string_view key) const override { return get(key); }
    [[nodiscard]] CamResult<void> set(std::string_view key, property::OptionalValue value) override;
    std::vector<property::PropertyDescriptor> extra_descriptors() const override;
    static std::vector<property::PropertyDescriptor> own_descriptors();

  private:
    const property::PropertyChangeSupport& events_;
    mutable std::mutex mutex_;
    StipplingSettings settings_;
};

}  // namespace rid_uri::operation
