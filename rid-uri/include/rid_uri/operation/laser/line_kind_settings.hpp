#pragma once
// The settings by property key of the laser kinds that burn lines: fill,
// engrave and contour. Each holds the shared line settings beside its own
// record, each behind its own lock.

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "rid_uri/operation/contour/contour_settings.hpp"
#include "rid_uri/operation/contour_like.hpp"
#include "rid_uri/operation/laser/line_settings.hpp"
#include "rid_uri/operation/operation_core.hpp"
#include "rid_uri/operation/operation_settings.hpp"

namespace rid_uri::operation {

enum class LaserFillPattern : uint8_t { Raster = 0, Concentric = 1, Auto = 2 };
// "RASTER", "CONCENTRIC", "AUTO".
std::span<const std::string_view> laser_fill_pattern_names();

struct FillSettings {
    double hatch_angle = 0.0;            // degrees
    std::optional<double> line_spacing;  // mm
    LaserFillPattern pattern = LaserFillPattern::Raster;
    double concentric_below = 3.0;    // mm
    std::optional<int32_t> pulse_ms;  // milliseconds
};

// Each laser kind's settings hold the operation's core (which outlives
// them): its events, and its presets and project for the effective values.
class LaserFillSettings final : public OperationSettings {
  public:
    explicit LaserFillSettings(const OperationCore& core) : core_(core) {}

    FillSettings fill() const;
    const LaserLine& line() const { return line_; }
    void copy_from(const LaserFillSettings& source);
    int32_t effective_power() const { return effective_laser_power(core_, line_); }

    std::vector<std::string_view> keys() const override;
    std::vector<std::string_view> nullable_keys() const override;
    std::vector<std::string_view> resolved_keys() const override {
        return {"power", "numPasses", "zStep"};
    }
    property::OptionalValue get(std::string_view key) const override;
    property::OptionalValue resolved(std::string_view key) const override;
    [[nodiscard]] CamResult<void> set(std::string_view key, property::OptionalValue value) override;
    std::optional<std::vector<std::string>> values(std::string_view key) const override;
    // endDepth, vFeedRate, rpm.
    std::vector<property::PropertyDescriptor> extra_descriptors() const override;
    static std::vector<property::PropertyDescriptor> own_descriptors();

  private:
    const OperationCore& core_;
    mutable std::mutex mutex_;
    FillSettings fill_;
    LaserLine line_;
};

class LaserEngraveSettings final : public OperationSettings {
  public:
    explicit LaserEngraveSettings(const OperationCore& core) : core_(core) {}

    const LaserLine& line() const { return line_; }
    void copy_from(const LaserEngraveSettings& source) { line_.copy_from(source.line_); }
    int32_t effective_power() const { return effective_laser_power(core_, line_); }

    std::vector<std::string_view> keys() const override {
        return {"power", "numPasses", "zStep", "laserSpeed"};
    }
    std::vector<std::string_view> nullable_keys() const override { return {"numPasses", "zStep"}; }
    std::vector<std::string_view> resolved_keys() const override {
        return {"power", "numPasses", "zStep"};
    }
    property::OptionalValue get(std::string_view key) const override;
    property::OptionalValue resolved(std::string_view key) const override;
    [[nodiscard]] CamResult<void> set(std::string_view key, property::OptionalValue value) override;
    std::optional<std::vector<std::string>> values(std::string_view key) const override;
    std::vector<property::PropertyDescriptor> extra_descriptors() const override;
    static std::vector<property::PropertyDescriptor> own_descriptors();

  private:
    const OperationCore& core_;
    LaserLine line_;
};

struct LaserContourState {
    std::optional<double> cut_depth_per_pass;  // mm
    std::optional<int32_t> extra_passes;
    std::optional<ContourSide> side;
    std::optional<double> offset;  // mm
    std::optional<Tabs> tabs;
};

class LaserContourSettings final : public OperationSettings, public ContourLike {
  public:
    explicit LaserContourSettings(const OperationCore& core) : core_(core) {}

    LaserContourState state() const;
    const LaserLine& line() const { return line_; }
    void copy_from(const LaserContourSettings& source);
    int32_t effective_power() const { return effective_laser_power(core_, line_); }
    // The own passes; else, with no end depth, the stock (plus the start
    // depth) over the cut depth per pass (own, else the preset's), rounded
    // up, plus the extra passes; else the engrave rule.
    std::optional<int32_t> effective_num_passes() const;
    // With passes and an end depth below 0: |start - end| / passes when that
    // is above 0; else the line Z step.
    double depth_per_pass() const;

    std::optional<Tabs> tabs() const override;
    void set_tabs(std::optional<Tabs> tabs) override;

    std::vector<std::string_view> keys() const override;
    std::vector<std::string_view> nullable_keys() const override;
    std::vector<std::string_view> resolved_keys() const override {
        return {"power", "numPasses", "zStep"};
    }
    property::OptionalValue get(std::string_view key) const override;
    property::OptionalValue resolved(std::string_view key) const override;
    [[nodiscard]] CamResult<void> set(std::string_view key, property::OptionalValue value) override;
    std::optional<std::vector<std::string>> values(std::string_view key) const override;
    std::vector<property::PropertyDescriptor> extra_descriptors() const override;
    static std::vector<property::PropertyDescriptor> own_descriptors();

  private:
    const OperationCore& core_;
    mutable std::mutex mutex_;
    LaserContourState state_;
    LaserLine line_;
};

}  // namespace rid_uri::operation
