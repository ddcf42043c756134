#pragma once
// The settings by property key of the two-sided job's pin kinds and of the
// program pause. Every key may be cleared; none falls back to a preset.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rid_uri/operation/operation_settings.hpp"
#include "rid_uri/property/property_change.hpp"

namespace rid_uri::operation {

struct PinHolesKeys {
    std::optional<double> overcut;  // mm below the stock
    std::optional<int32_t> power;   // laser S value
    std::optional<int32_t> passes;
};

class PinHolesSettings final : public OperationSettings {
  public:
    explicit PinHolesSettings(const property::PropertyChangeSupport& events) : events_(events) {}

    PinHolesKeys state() const;
    void copy_from(const PinHolesSettings& source);

    std::vector<std::string_view> keys() const override { return {"overcut", "power", "passes"}; }
    std::vector<std::string_view> nullable_keys() const override { return keys(); }
    property::OptionalValue get(std::string_view key) const override;
    // Every key but overcut and power is taken as passes (only the kind's
    // keys reach it).
    [[nodiscard]] CamResult<void> set(std::string_view key, property::OptionalValue value) override;
    // stepover, coolant.
    std::vector<property::PropertyDescriptor> extra_descriptors() const override;
    static std::vector<property::PropertyDescriptor> own_descriptors();

  private:
    const property::PropertyChangeSupport& events_;
    mutable std::mutex mutex_;
    PinHolesKeys state_;
};

// The pin check's stop message while `message` is unset or blank.
inline constexpr std::string_view kPinCheckDefaultMessage =
    "Check each ring sits evenly round its pin hole. If not, re-zero and restart.";
// The pin check marks' power while `power` is unset.
inline constexpr int32_t kPinCheckDefaultPower = 60;

struct PinCheckKeys {
    std::optional<int32_t> power;  // laser S value of the marks
    std::optional<std::string> message;
};

class PinCheckSettings final : public OperationSettings {
  public:
    explicit PinCheckSettings(const property::PropertyChangeSupport& events) : events_(events) {}

    PinCheckKeys state() const;
    void copy_from(const PinCheckSettings& source);

    std::vector<std::string_view> keys() const override { return {"power", "message"}; }
    std::vector<std::string_view> nullable_keys() const override { return keys(); }
    property::OptionalValue get(std::string_view key) const override;
    // Every key but power is taken as the message.
    [[nodiscard]] CamResult<void> set(std::string_view key, property::OptionalValue value) override;
    // coolant.
    std::vector<property::PropertyDescriptor> extra_descriptors() const override;
    static std::vector<property::PropertyDescriptor> own_descriptors();

  private:
    const property::PropertyChangeSupport& events_;
    mutable std::mutex mutex_;
    PinCheckKeys state_;
};

class PauseSettings final : public OperationSettings {
  public:
    explicit PauseSettings(const property::PropertyChangeSupport& events) : events_(events) {}

    std::optional<std::string> message() const;
    void copy_from(const PauseSettings& source);

    std::vector<std::string_view> keys() const override { return {"message"}; }
    std::vector<std::string_view> nullable_keys() const override { return keys(); }
    // Nothing to inherit: the resolved message is none (the default
    // `resolved`).
    std::vector<std::string_view> resolved_keys() const override { return keys(); }
    property::OptionalValue get(std::string_view key) const override;
    // Every value it receives is the message.
    [[nodiscard]] CamResult<void> set(std::string_view key, property::OptionalValue value) override;
    static std::vector<property::PropertyDescriptor> own_descriptors();

  private:
    const property::PropertyChangeSupport& events_;
    mutable std::mutex mutex_;
    std::optional<std::string> message_;
};

}  // namespace rid_uri::operation
